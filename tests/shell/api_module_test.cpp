// The page API module's own tests (web/fennic-api/test), run by node: the
// module outside the shell and its mapping of functions to commands. Its
// behaviour against the real bridge is checked in BridgeWindow.
#include <gtest/gtest.h>

#include "support/processes.h"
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

}  // namespace
}  // namespace fennic
