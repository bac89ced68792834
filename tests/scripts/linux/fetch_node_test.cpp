// scripts/fetch-node.sh shares one cache folder between every build and test
// that runs at the same time: runs that find it empty all end with the
// checked runtime, none with a folder that another run removed or replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(FENNIC_SOURCE_DIR);

std::string pinned_version() {
    std::ifstream record(kSource / "packaging" / "node-runtime");
    for (std::string key, value; record >> key;) {
        if (key == "version" && record >> value) return value;
        record.ignore(1 << 16, '\n');
    }
    return {};
}

TEST(FetchNode, RunsSharingAnEmptyCacheAllGetTheCheckedRuntime) {
    const std::string version = pinned_version();
    ASSERT_FALSE(version.empty());
    test::TempDir dir;
    const int runs = 12;
    // Each run reads the whole node it was given at once (strip) and starts
    // it, as stage-demo.sh and the tests do; only a run that got through
    // all of it writes down the version.
    const std::string command =
        "cd '" + dir.path().string() + "' && for i in $(seq " + std::to_string(runs) + "); do " +
        "( p=$(bash '" + (kSource / "scripts" / "fetch-node.sh").string() +
        "' node-linux-x64 '" + (dir / "cache").string() + "') && strip --strip-unneeded -o /dev/null \"$p\" && "
        "\"$p\" -p process.versions.node >version.$i ) >&2 & done; wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 1; i <= runs; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(test::read_file(dir / ("version." + std::to_string(i))), version + "\n");
    }
    // Nothing of the runs' own work is left beside the runtime.
    for (const auto& entry : fs::directory_iterator(dir / "cache")) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "node-linux-x64-" + version || name.starts_with(".lock-")) << name;
    }
}

}  // namespace
}  // namespace fennic
