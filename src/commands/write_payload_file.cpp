/*
 * Creates the needed folders and then replaces the file durably, turning each failure into a
 * message that names the stage. One variant takes a plain path; the other first opens the
 * sub-folders beneath a given folder and writes there.
 */
#include "commands/write_payload_file.h"

#include <string_view>
#include <system_error>

#include "sys/durable_file.h"
#include "sys/system_error.h"

namespace fennic::commands {
namespace fs = std::filesystem;

Result<void> write_payload_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // A bare file name has an empty parent, which leaves nothing to create.
    if (const fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return make_error("Failed to create parent directory: " + sys::system_error_text(ec));
    }
    // The view carries the length, so zero bytes in the payload do not end it.
    auto written = sys::replace_file_durably(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) return make_error("Failed to write file: " + written.error());
    return {};
}

Result<void> write_payload_file_beneath(const fs::path& folder, const std::vector<std::string>& folders,
                                        const std::string& name, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error("Failed to create parent directory: " + sys::system_error_text(ec));
    auto opened = sys::open_folder_beneath(folder, folders);
    if (!opened) return make_error("Failed to create parent directory: " + opened.error());
    // Writes by bare name into the folder just opened, so the full path is not put together again.
    auto written = sys::replace_file_durably_in(
        *opened, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) return make_error("Failed to write file: " + written.error());
    return {};
}

}  // namespace fennic::commands
