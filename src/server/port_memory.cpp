/*
 * Keeps a port number in a small text file and chooses the port for a start from it. Reading
 * treats every problem as "nothing remembered", so a bad file only leads to the lowest free port,
 * while writing reports its errors.
 */
#include "server/port_memory.h"

#include <system_error>

#include "server/port_selection.h"
#include "sys/durable_file.h"
#include "sys/paths.h"

namespace fennic::server {
namespace fs = std::filesystem;

namespace {

// Takes a wide number so that the test comes before narrowing: 70536 cut to 16 bits would be 5000
// and pass.
bool in_range(unsigned port) { return port >= kFirstPort && port <= kLastPort; }

// More than any valid text; a larger file is garbled and is not read.
constexpr std::uintmax_t kLongestText = 16;

}  // namespace

std::optional<std::uint16_t> choose_port(std::optional<std::uint16_t> remembered,
                                         const std::function<bool(std::uint16_t)>& is_free) {
    if (remembered && in_range(*remembered) && is_free(*remembered)) return remembered;
    // With 5003 remembered but taken, the ports asked are 5003, 5000, 5001, 5002, 5004 and so on.
    for (unsigned port = kFirstPort; port <= kLastPort; ++port) {
        // A remembered port that was taken a moment ago is not asked again.
        if (remembered && port == *remembered) continue;
        if (is_free(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
    }
    return std::nullopt;
}

std::string remembered_port_text(std::uint16_t port) { return std::to_string(port) + "\n"; }

std::optional<std::uint16_t> parse_remembered_port(std::string_view text) {
    // Removes one line feed only; "5003\r\n" is refused at the '\r'.
    if (text.ends_with('\n')) text.remove_suffix(1);
    // Written without leading zeros; anything else was not written here.
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!in_range(value)) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

fs::path remembered_port_path(const fs::path& app_local_data) { return app_local_data / kRememberedPortFileName; }

std::optional<std::uint16_t> read_remembered_port(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    // The size is checked before reading, so a huge file is never loaded.
    const auto size = fs::file_size(file, ec);
    if (ec || size > kLongestText) return std::nullopt;
    auto text = sys::read_whole_file(file);
    if (!text) return std::nullopt;
    return parse_remembered_port(*text);
}

Result<void> remember_port(const fs::path& file, std::uint16_t port) {
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(file.parent_path(), ec);
    if (ec) return make_error("Failed to create " + sys::path_to_text(file.parent_path()) + " (" + ec.message() + ")");
    return sys::replace_file_durably(file, remembered_port_text(port));
}

}  // namespace fennic::server
