// Entries of an update archive: never crash, and an accepted path stays
// inside the folder (relative, no ".." part).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/archive_entry_check.h"

// Builds one entry from the input, the first byte choosing its type and the rest its path and link
// target, and aborts when check_archive_entry accepts a path that breaks the rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    fennic::update::ArchiveEntry entry;
    entry.type = static_cast<fennic::update::EntryType>(data[0] % 5);
    const auto nul = rest.find('\0');
    // Without a NUL, substr(0, npos) takes all the rest as path and the link target stays unset.
    entry.path = std::string(rest.substr(0, nul));
    if (nul != std::string_view::npos) entry.link_target = std::string(rest.substr(nul + 1));
    const auto checked = fennic::update::check_archive_entry(entry);
    if (!checked) return 0;
    const std::string& path = *checked;
    if (path.empty() || path.front() == '/' || path.find('\\') == 0) std::abort();
    std::size_t start = 0;
    // With "a/", start reaches 2, the size, where substr still gives an empty last part.
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        if (path.substr(start, end - start) == "..") std::abort();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}
