// What a second launch (or anybody who can reach the instance socket) sends:
// the frame reader fed in arbitrary pieces, the text split, the arguments
// formatted for the log. Never crashes; the log text is valid UTF-8.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/single_instance.h"
#include "sys/handover_text.h"
#include "sys/posix/handover_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses how the rest is cut into reads.
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
    fennic::sys::HandOverFrameReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += piece) reader.feed(bytes.substr(at, piece));
    if (reader.state() == fennic::sys::HandOverFrameReader::State::Complete &&
        reader.message().data.size() > fennic::sys::kMaxHandOverBytes)
        std::abort();

    const auto handover = fennic::sys::split_handover_bytes(bytes);
    const std::string line = fennic::app::format_args_for_log(handover.args) + handover.cwd;
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) std::abort();
    return 0;
}
