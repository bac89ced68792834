#pragma once
// Whole-file reads and crash-safe whole-file replacement. Errors read
// "{system message} (os error {code})".
// Implementations: Linux: sys/posix/durable_file.cpp; Windows: sys/win32/durable_file.cpp.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic::sys {

// The whole content of the file at `path` (links followed).
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes` so that a crash, a kill or a full
// disk at any moment leaves either the old file or the complete new one:
// the bytes go to a new temporary file in the same folder, which is flushed
// to disk and then renamed over `path`; the folder is flushed afterwards.
// On failure the temporary file is removed and `path` is left as it was.
// A link at `path` is followed and its target replaced; a replaced file keeps
// its permission bits. The folder must exist.
Result<void> replace_file_durably(const std::filesystem::path& path, std::string_view bytes);

// A folder held open, so that what happens inside it is done by name in that
// very folder and no link can redirect it elsewhere.
class OpenFolder {
public:
    struct Native;
    explicit OpenFolder(std::unique_ptr<Native> native);
    OpenFolder(OpenFolder&&) noexcept;
    OpenFolder& operator=(OpenFolder&&) = delete;
    ~OpenFolder();
    const Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

// Opens `base` (which must exist; a link there is followed, it is the
// caller's choice of folder) and then, one after the other, each folder of
// `parts` inside it, creating those that are missing. A part that is a link
// is refused, never followed, so the folder reached is always beneath `base`.
// The parts are single names: no separators, no "." or "..".
Result<OpenFolder> open_folder_beneath(const std::filesystem::path& base, const std::vector<std::string>& parts);

// replace_file_durably for the file `name` directly inside `folder`, with
// one difference: a link at `name` is refused, not followed.
Result<void> replace_file_durably_in(const OpenFolder& folder, const std::string& name, std::string_view bytes);

}  // namespace fennic::sys
