// The page API package (web/fennic-api): its own tests, run by node (the
// module outside the shell, its mapping of functions to commands, the
// errors it rejects with), its type declarations and their agreement with
// the one description of the page commands. Its behaviour against the real
// bridge is checked in BridgeWindow.
#include <gtest/gtest.h>

#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kRoot = FENNIC_SOURCE_DIR;
const fs::path kModule = kRoot / "web/fennic-api";

// Every test file of the folder: a failing test fails the run.
TEST(BridgeApiModule, ItsNodeTestsPass) {
    test::TempDir tmp;
    test::ChildProcess node(test::node_binary(), {"--test", (kModule / "test").string() + "/"}, {},
                            tmp / "output.txt");
    const auto status = node.wait_for_exit(60s);
    const std::string output = test::read_file(tmp / "output.txt");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("# fail 0"), std::string::npos) << output;
}

// The package's declarations: test/types/accepted.ts must compile and every
// marked line of test/types/refused.ts must be an error (the checker fails
// on a marked line that compiles). The checker is the package's own pinned
// development dependency (`npm ci` in web/fennic-api).
TEST(BridgeApiModule, TypesAcceptRightCallsAndRefuseWrongOnes) {
    const auto tsc = kModule / "node_modules/typescript/bin/tsc";
    if (!fs::exists(tsc)) GTEST_SKIP() << "no type checker: run npm ci in web/fennic-api";
    test::TempDir tmp;
    test::ChildProcess check(test::node_binary(), {tsc.string(), "-p", (kModule / "test/types").string()}, {},
                             tmp / "output.txt");
    EXPECT_EQ(check.wait_for_exit(120s), 0) << test::read_file(tmp / "output.txt");
}

// The package's types of the program's commands are what the description
// that the command table is built from gives: a command described, renamed
// or given other arguments on one side only fails here.
TEST(BridgeApiModule, ItsCommandTypesAreThoseOfTheCommandDescription) {
    test::TempDir tmp;
    test::ChildProcess check(test::node_binary(), {(kRoot / "scripts/page-commands.mjs").string(), "--check"}, {},
                             tmp / "output.txt");
    EXPECT_EQ(check.wait_for_exit(60s), 0) << test::read_file(tmp / "output.txt");
}

}  // namespace
}  // namespace fennic
