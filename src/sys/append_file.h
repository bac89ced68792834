#pragma once
// A file opened for appending only: created when missing, never truncated,
// never followed through a symbolic link, private to the user when created.
// Only a regular file owned by the user is opened; anything else planted at
// the name (a FIFO, a device, another user's file) is refused without
// waiting on it.
// Implementations: Linux: sys/posix/append_file.cpp; Windows: sys/win32/append_file.cpp.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace fennic::sys {

class AppendFile {
public:
    static std::optional<AppendFile> open(const std::filesystem::path& path);
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&&) = delete;
    AppendFile(const AppendFile&) = delete;
    ~AppendFile();

    // Appends all bytes at the current end of the file.
    bool append(std::string_view bytes);

    struct Native;  // the platform's open file

private:
    explicit AppendFile(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace fennic::sys
