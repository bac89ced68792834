#pragma once
// A released program run as its user runs it: unpacked from the release's
// zip and started with a home, data, config and cache folder of the user's
// and a temporary folder, on a test's display.
#include <filesystem>
#include <string>

#include "support/linux/processes.h"

namespace fennic::test {

// The one file of a release folder whose name ends so; throws when there
// is none or more than one.
std::filesystem::path release_artifact(const std::filesystem::path& release, const std::string& ending);

// Unpacks the release's Linux zip into `folder` and gives its program.
std::filesystem::path unpack_release_zip(const std::filesystem::path& release, const std::filesystem::path& folder);

// The program's environment: HOME is `home`, the XDG data, config and cache
// folders are home/data, home/config and home/cache, TMPDIR is `tmp`, and
// the display; then `more`.
EnvList released_program_environment(const std::string& display, const std::filesystem::path& home,
                                     const std::filesystem::path& tmp, const EnvList& more);

}  // namespace fennic::test
