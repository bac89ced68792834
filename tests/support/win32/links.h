#pragma once
// Links for tests of the Win32 file code: a junction (a folder mount point,
// which any user may make) and a symbolic link.
#include <filesystem>
#include <string>

namespace fennic::test {

// Each answers false, with the reason in `why`, where the system cannot make
// the link for this user (Wine 8 makes none at all); the tests that need one
// are then skipped with that reason.

// Makes `link` a new junction leading to the folder `target`; on failure
// false and the reason in `why`.
bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target, std::string& why);

// Makes `link` a symbolic link to `target` (a folder link when `folder`).
bool make_symlink(const std::filesystem::path& link, const std::filesystem::path& target, bool folder,
                  std::string& why);

}  // namespace fennic::test
