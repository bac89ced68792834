/*
 * Prepares a released program for a test: picks the zip out of the release folder by the end of
 * its name, unpacks it with the unzip tool and builds the environment to start it with. Failures
 * to find or unpack the zip are thrown as exceptions.
 */
#include "support/linux/released_program.h"

#include <stdexcept>
#include <vector>

#include "support/linux/minisign_tool.h"

namespace fennic::test {

namespace fs = std::filesystem;

fs::path release_artifact(const fs::path& release, const std::string& ending) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(release)) {
        if (entry.path().filename().string().ends_with(ending)) found.push_back(entry.path());
    }
    // Directory order is unspecified, so with two matches the first would be an arbitrary choice.
    if (found.size() != 1) throw std::runtime_error("expected one *" + ending + " in " + release.string());
    return found.front();
}

fs::path unpack_release_zip(const fs::path& release, const fs::path& folder) {
    fs::create_directories(folder);
    const int status =
        run_program({"unzip", "-q", release_artifact(release, "_linux-x86_64.zip").string(), "-d", folder.string()});
    if (status != 0) throw std::runtime_error("unzip of the release in " + release.string() + " failed");
    return folder / "fennic";
}

EnvList released_program_environment(const std::string& display, const fs::path& home, const fs::path& tmp,
                                     const EnvList& more) {
    // Only paths are put together here, no folder is created: a home of /t/h gives /t/h/data for
    // XDG_DATA_HOME.
    EnvList environment = {{"DISPLAY", display},
                           {"HOME", home.string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"XDG_CACHE_HOME", (home / "cache").string()},
                           {"TMPDIR", tmp.string()},
                           {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
    // Appended, not merged: a name that is also set above stands in the list twice, with the entry
    // from `more` last.
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

}  // namespace fennic::test
