#include "sys/handover_text.h"

#include "common/text.h"

namespace fennic::sys {

InstanceNames instance_names(std::string_view identifier) {
    const std::string id(identifier);
    return InstanceNames{id + "-sim", id + "-sic", id + "-siw"};
}

std::string build_handover_bytes(std::string_view cwd, const std::vector<std::string>& args) {
    std::string bytes(cwd);
    bytes += '|';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i != 0) bytes += '|';
        bytes += args[i];
    }
    if (bytes.size() + 1 > kMaxHandOverBytes) {
        std::size_t end = kMaxHandOverBytes - 1;
        // Back to the start of the character that the limit falls in.
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0u) == 0x80u) --end;
        bytes.resize(end);
    }
    bytes += '\0';
    return bytes;
}

HandOver split_handover_bytes(std::string_view bytes) {
    const auto nul = bytes.find('\0');
    const std::string text = to_valid_utf8(bytes.substr(0, nul));

    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    // A piece is stored before the end is tested, so even empty input yields one and front() below
    // is valid.
    while (true) {
        const auto bar = text.find('|', start);
        pieces.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    HandOver handover;
    handover.cwd = std::move(pieces.front());
    handover.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return handover;
}

}  // namespace fennic::sys
