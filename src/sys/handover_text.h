#pragma once
// The text a second launch hands to the running instance: its current folder,
// a vertical bar, then its command-line arguments (program path first) joined
// with vertical bars. There is no escaping, so a bar inside a folder name or
// an argument reads as a separator on the other side. The same text travels
// on every platform; only the transport differs.
// Implementations: both platforms: sys/handover_text.cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fennic::sys {

// The message tag that marks a hand-over; messages with another tag are
// answered and ignored.
inline constexpr std::uint32_t kHandOverTag = 1542;

// The names of the single-instance objects, all derived from the identifier.
// Linux names its socket after the mutex; Windows uses all three.
struct InstanceNames {
    std::string mutex;         // "{identifier}-sim"
    std::string window_class;  // "{identifier}-sic"
    std::string window_title;  // "{identifier}-siw"
};
InstanceNames instance_names(std::string_view identifier);

// Messages larger than this, NUL included, are refused unread: a stranger
// must not make the instance buffer megabytes. A command line may still be
// longer (Linux allows about 2 MiB of arguments), so the sender cuts its
// text to fit rather than have the running instance refuse it.
inline constexpr std::size_t kMaxHandOverBytes = 1024 * 1024;

// "cwd|arg0|arg1…" followed by one NUL byte: the bytes that are sent. A
// text that would pass kMaxHandOverBytes is cut to fit, at the end of a
// UTF-8 character: the arguments past the limit are lost, the launch is
// still handed over.
std::string build_handover_bytes(std::string_view cwd, const std::vector<std::string>& args);

struct HandOver {
    std::string cwd;
    std::vector<std::string> args;
};

// Reads received bytes: everything up to the first NUL (all of them when
// there is none), invalid UTF-8 replaced by U+FFFD, split at every vertical
// bar; the first piece is the folder, the rest are the arguments.
HandOver split_handover_bytes(std::string_view bytes);

}  // namespace fennic::sys
