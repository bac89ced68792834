#include "server/discovery.h"

#include <gtest/gtest.h>

#include "app/startup_log.h"
#include "support/temp_dir.h"

namespace fennic::server {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// A resource layout described by relative paths: "f:" makes a file, "d:" a
// folder. "R" is the resource folder, "P" the project folder.
struct Layout {
    const char* name;
    std::vector<std::string> entries;
    bool resource_available;
    std::string expect_node;    // relative path, or empty when the runtime search fails
    std::string expect_script;  // relative path, or empty when the server search fails
    std::string expect_error;   // with R and P standing for the two folders
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

class DiscoveryLayouts : public ::testing::TestWithParam<Layout> {};

std::string expand(std::string text, const fs::path& root) {
    for (const auto& [token, dir] : {std::pair{"{R}", "R"}, std::pair{"{P}", "P"}}) {
        for (auto pos = text.find(token); pos != std::string::npos; pos = text.find(token)) {
            text.replace(pos, 3, (root / dir).string());
        }
    }
    return text;
}

TEST_P(DiscoveryLayouts, FindsTheRightPlacesOrNamesEveryPlaceItLooked) {
    const Layout& layout = GetParam();
    TempDir tmp;
    ScopedEnv log_dir("TMPDIR", tmp.path().c_str());
    fs::create_directories(tmp / "R");
    fs::create_directories(tmp / "P");
    for (const auto& entry : layout.entries) {
        const fs::path target = tmp.path() / entry.substr(2);
        if (entry.starts_with("f:")) write_file(target, "x");
        if (entry.starts_with("d:")) fs::create_directories(target);
    }
    const std::optional<fs::path> resource =
        layout.resource_available ? std::optional<fs::path>(tmp / "R") : std::nullopt;

    auto node = find_node_runtime(resource, tmp / "P");
    auto script = find_server_script(resource, tmp / "P");
    if (!layout.expect_node.empty()) {
        ASSERT_TRUE(node.ok()) << node.error();
        EXPECT_EQ(*node, tmp.path() / layout.expect_node);
    }
    if (!layout.expect_script.empty()) {
        ASSERT_TRUE(script.ok()) << script.error();
        EXPECT_EQ(*script, tmp.path() / layout.expect_script);
    }

    auto bundle = discover_bundle(resource, tmp / "P", app::append_startup_log);
    if (layout.expect_error.empty()) {
        ASSERT_TRUE(bundle.ok()) << bundle.error();
        EXPECT_EQ(bundle->node, (tmp.path() / layout.expect_node).string());
        EXPECT_EQ(bundle->server_script, (tmp.path() / layout.expect_script).string());
        EXPECT_EQ(bundle->server_dir, (tmp.path() / layout.expect_script).parent_path().string());
        EXPECT_EQ(read_file(app::startup_log_path()), "start_server: node=" + bundle->node + " server_script=" +
                                                          bundle->server_script +
                                                          " server_dir=" + bundle->server_dir + "\n");
    } else {
        ASSERT_FALSE(bundle.ok());
        EXPECT_EQ(bundle.error(), expand(layout.expect_error, tmp.path()));
        EXPECT_FALSE(fs::exists(app::startup_log_path())) << "discovery logs only on success";
    }
}

const std::string kNoRuntime = "Unable to find Node runtime required by Kestrin package (runtime/node/node). Candidates: ";
const std::string kSearched =
    "Next standalone output is incomplete (requires server.js and .next/static). Searched: ";

INSTANTIATE_TEST_SUITE_P(
    Discovery, DiscoveryLayouts,
    ::testing::Values(
        Layout{"complete_under_resource",
               {"f:R/runtime/node/node", "f:R/.next/standalone/server.js", "d:R/.next/standalone/.next/static"},
               true, "R/runtime/node/node", "R/.next/standalone/server.js", ""},
        Layout{"directory_named_node_loses_to_a_later_file",
               {"d:R/runtime/node/node", "f:R/node", "f:R/standalone/server.js", "d:R/standalone/.next/static"},
               true, "R/node", "R/standalone/server.js", ""},
        Layout{"first_candidate_beats_up_folder",
               {"f:R/runtime/node/node", "f:R/_up_/runtime/node/node", "f:R/server.js", "d:R/.next/static"}, true,
               "R/runtime/node/node", "R/server.js", ""},
        Layout{"partial_root_passed_over_for_a_complete_later_one",
               {"f:R/node", "f:R/.next/standalone/server.js", "f:R/standalone/server.js",
                "d:R/standalone/.next/static"},
               true, "R/node", "R/standalone/server.js", ""},
        Layout{"project_folder_is_searched_last",
               {"f:P/runtime/node/node", "f:P/.next/standalone/server.js", "d:P/.next/standalone/.next/static"},
               true, "P/runtime/node/node", "P/.next/standalone/server.js", ""},
        Layout{"no_resource_folder_lists_only_the_project",
               {}, false, "", "", kNoRuntime + "{P}/runtime/node/node (exists=false)"},
        Layout{"no_runtime_lists_every_candidate_with_existence",
               {"d:R/runtime/node/node"}, true, "", "",
               kNoRuntime + "{R}/runtime/node/node (exists=true) | {R}/_up_/runtime/node/node (exists=false) | "
                            "{R}/node (exists=false) | {R}/_up_/node (exists=false) | "
                            "{P}/runtime/node/node (exists=false)"},
        Layout{"runtime_message_wins_when_both_are_missing",
               {}, true, "", "",
               kNoRuntime + "{R}/runtime/node/node (exists=false) | {R}/_up_/runtime/node/node (exists=false) | "
                            "{R}/node (exists=false) | {R}/_up_/node (exists=false) | "
                            "{P}/runtime/node/node (exists=false)"},
        Layout{"nothing_found_lists_all_seven_roots",
               {"f:R/node"}, true, "R/node", "",
               kSearched + "{R}/.next/standalone; {R}/_up_/.next/standalone; {R}/standalone; "
                           "{R}/_up_/standalone; {R}; {R}/_up_; {P}/.next/standalone"},
        Layout{"incomplete_outputs_in_search_order",
               {"f:R/node", "f:R/.next/standalone/server.js", "d:R/_up_/.next"}, true, "R/node", "",
               "Found incomplete Next standalone outputs: {R}/.next/standalone; {R}; {R}/_up_"},
        Layout{"server_js_as_a_folder_is_incomplete",
               {"f:R/node", "d:R/standalone/server.js", "d:R/standalone/.next/static"}, true, "R/node", "",
               "Found incomplete Next standalone outputs: {R}/standalone"},
        Layout{"static_as_a_file_is_incomplete",
               {"f:R/node", "f:R/standalone/server.js", "f:R/standalone/.next/static"}, true, "R/node", "",
               "Found incomplete Next standalone outputs: {R}/standalone"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Discovery, LinksAreFollowedToTheirTargets) {
    TempDir tmp;
    ScopedEnv log_dir("TMPDIR", tmp.path().c_str());
    write_file(tmp / "real-node", "x");
    fs::create_directories(tmp / "R" / "runtime" / "node");
    fs::create_symlink(tmp / "real-node", tmp / "R" / "runtime" / "node" / "node");
    fs::create_symlink(tmp / "nowhere", tmp / "R" / "node");  // broken link counts as absent
    auto node = find_node_runtime(tmp / "R", tmp / "P");
    ASSERT_TRUE(node.ok()) << node.error();
    EXPECT_EQ(*node, tmp / "R" / "runtime" / "node" / "node");
}

struct SimplifyCase {
    std::string in;
    std::string out;
};

TEST(Discovery, SimplifyPathRemovesOneExtendedPrefix) {
    const SimplifyCase cases[] = {
        {R"(\\?\C:\App\runtime\node\node.exe)", R"(C:\App\runtime\node\node.exe)"},
        {R"(\\?\UNC\host\share\App)", R"(\\host\share\App)"},
        {R"(\\?\unc\host\share)", R"(unc\host\share)"},  // only upper-case UNC is a share prefix
        {R"(\\?\\\?\C:\x)", R"(\\?\C:\x)"},               // only one prefix is removed
        {R"(C:\plain)", R"(C:\plain)"},
        {"/usr/lib/app", "/usr/lib/app"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(simplify_path(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace fennic::server
