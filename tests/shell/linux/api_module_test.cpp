// The page API module's own tests (web/fennic-api/test), run by node: the
// module outside the shell and its mapping of functions to commands. Its
// behaviour against the real bridge is checked in BridgeWindow.
#include <gtest/gtest.h>

#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic {
namespace {

using namespace std::chrono_literals;

TEST(BridgeApiModule, ItsNodeTestsPass) {
    test::TempDir tmp;
    const auto module = std::filesystem::path(FENNIC_SOURCE_DIR) / "web/fennic-api";
    test::ChildProcess node(test::node_binary(), {"--test", (module / "test/index.test.js").string()}, {},
                            tmp / "output.txt");
    EXPECT_EQ(node.wait_for_exit(60s), 0) << test::read_file(tmp / "output.txt");
    const std::string output = test::read_file(tmp / "output.txt");
    EXPECT_NE(output.find("# pass 4"), std::string::npos) << output;
    EXPECT_NE(output.find("# fail 0"), std::string::npos) << output;
}

// The module's type declarations: typical calls compile, calls with wrong
// arguments for a known command do not (test/types-check.ts marks them).
// The type checker is the demo's (scripts/build-demo.sh installs it).
TEST(BridgeApiModule, TypesAcceptRightCallsAndRefuseWrongOnes) {
    const auto root = std::filesystem::path(FENNIC_SOURCE_DIR);
    const auto tsc = root / "web/demo/node_modules/typescript/bin/tsc";
    if (!std::filesystem::exists(tsc)) GTEST_SKIP() << "no type checker: run scripts/build-demo.sh";
    test::TempDir tmp;
    test::ChildProcess check(test::node_binary(),
                             {tsc.string(), "--noEmit", "--strict", "--target", "es2022", "--module", "esnext",
                              "--moduleResolution", "bundler", "--lib", "es2022,dom",
                              (root / "web/fennic-api/test/types-check.ts").string()},
                             {}, tmp / "output.txt");
    EXPECT_EQ(check.wait_for_exit(120s), 0) << test::read_file(tmp / "output.txt");
}

}  // namespace
}  // namespace fennic
