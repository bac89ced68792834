/*
 * Runs the search for the Node runtime and the Next standalone output against real files in a
 * temporary folder. Each table row is laid out on disk, then searched three times: for the runtime
 * alone, for the server script alone, and for both through discover_bundle. The row's one set of
 * expectations serves all three, so the separate searches and the bundle have to agree, down to
 * the error text and the startup log. Two smaller tests cover symbolic links and the removal of
 * the extended path prefix.
 */
#include "server/discovery.h"

#include <gtest/gtest.h>

#include "app/startup_log.h"
#include "support/temp_dir.h"
#include "sys/paths.h"
#include "sys/system_traits.h"

namespace fennic::server {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// The app's runtime package, as its names give it.
const std::string kPackage = "Orrel Notes";

// A resource layout described by relative paths with "/" between parts: "f:"
// makes a file, "d:" a folder. "R" is the resource folder, "P" the project
// folder, and NODE the runtime's file name on this system.
struct Layout {
    const char* name;
    // The two-character prefix is cut off before the path is used; an entry with neither prefix
    // would create nothing.
    std::vector<std::string> entries;
    // When false the searches get no resource folder, though R still exists on disk.
    bool resource_available;
    std::string expect_node;    // relative path, or empty when the runtime search fails
    std::string expect_script;  // relative path, or empty when the server search fails
    // Empty means the bundle must be found, and then both paths above have to be set, since the
    // bundle is compared with them.
    std::string expect_error;   // with R and P standing for the two folders
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Layout's namespace; a
// failing row is then shown by its name.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

class DiscoveryLayouts : public ::testing::TestWithParam<Layout> {};

// A relative layout path under `root`, in the system's own spelling.
fs::path under(const fs::path& root, std::string relative) {
    // Only an upper-case NODE at the very end is replaced: where the runtime is called "node",
    // "R/runtime/node/NODE" becomes "R/runtime/node/node", and the folder in the middle is
    // untouched.
    if (relative.ends_with("NODE")) relative.replace(relative.size() - 4, 4, sys::program_file_name("node"));
    return (root / fs::path(relative)).make_preferred();
}

// Each "{relative path}" in a message becomes that path under `root`, as
// the message spells paths.
std::string expand(std::string text, const fs::path& root) {
    // Every "{" in a template needs its "}", as the loop does not check for a missing one.
    for (auto open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
        // For "{R/NODE}" at position 0, close is 7: the 6 characters between the braces name the
        // path, and all 8 are replaced.
        const auto close = text.find('}', open);
        const std::string path = sys::path_to_text(under(root, text.substr(open + 1, close - open - 1)));
        text.replace(open, close - open + 1, path);
        // The search resumes behind the inserted path, so a brace inside the temporary folder's
        // own name is never taken for a placeholder.
        open += path.size();
    }
    return text;
}

TEST_P(DiscoveryLayouts, FindsTheRightPlacesOrNamesEveryPlaceItLooked) {
    const Layout& layout = GetParam();
    TempDir tmp;
    // Set before discover_bundle can log, so the log read below belongs to this row alone. Being
    // declared after tmp, it is destroyed before the folder is.
    ScopedEnv log_dir(test::temp_dir_variable(), tmp.path().string().c_str());
    fs::create_directories(tmp / "R");
    fs::create_directories(tmp / "P");
    for (const auto& entry : layout.entries) {
        const fs::path target = under(tmp.path(), entry.substr(2));
        // Rows do not list the parent folders of their files, so they rely on write_file to make
        // them.
        if (entry.starts_with("f:")) write_file(target, "x");
        if (entry.starts_with("d:")) fs::create_directories(target);
    }
    const std::optional<fs::path> resource =
        layout.resource_available ? std::optional<fs::path>(tmp / "R") : std::nullopt;

    auto node = find_node_runtime(resource, tmp / "P", kPackage);
    auto script = find_server_script(resource, tmp / "P");
    // An empty expectation is not checked here; that failure shows in the bundle's error below.
    if (!layout.expect_node.empty()) {
        ASSERT_TRUE(node.ok()) << node.error();
        EXPECT_EQ(*node, under(tmp.path(), layout.expect_node));
    }
    if (!layout.expect_script.empty()) {
        ASSERT_TRUE(script.ok()) << script.error();
        EXPECT_EQ(*script, under(tmp.path(), layout.expect_script));
    }

    auto bundle = discover_bundle(resource, tmp / "P", kPackage, app::append_startup_log);
    if (layout.expect_error.empty()) {
        ASSERT_TRUE(bundle.ok()) << bundle.error();
        EXPECT_EQ(bundle->node, sys::path_to_text(under(tmp.path(), layout.expect_node)));
        EXPECT_EQ(bundle->server_script, sys::path_to_text(under(tmp.path(), layout.expect_script)));
        // The server's folder is the one holding the script: R/standalone for
        // R/standalone/server.js.
        EXPECT_EQ(bundle->server_dir, sys::path_to_text(under(tmp.path(), layout.expect_script).parent_path()));
        // The whole file is compared, so a second line would fail the row too. The two separate
        // searches are given no logger and add nothing.
        EXPECT_EQ(read_file(app::startup_log_path()), "start_server: node=" + bundle->node + " server_script=" +
                                                          bundle->server_script +
                                                          " server_dir=" + bundle->server_dir + "\n");
    } else {
        ASSERT_FALSE(bundle.ok());
        EXPECT_EQ(bundle.error(), expand(layout.expect_error, tmp.path()));
        EXPECT_FALSE(fs::exists(app::startup_log_path())) << "discovery logs only on success";
    }
}

// The package name is spelled out again here and has to change together with kPackage.
const std::string kNoRuntime =
    "Unable to find Node runtime required by Orrel Notes package (" + runtime_relative_name() + "). Candidates: ";
// Expected when no root holds even a part of the output; a root with some part gives the "Found
// incomplete" message instead.
const std::string kSearched =
    "Next standalone output is incomplete (requires server.js and .next/static). Searched: ";

// The order inside each message is the search order, so reordering candidates breaks these rows.
// "exists" reports mere presence: a folder at the runtime's path says true and is still refused. A
// root counts as incomplete with server.js or just a .next folder: in
// incomplete_outputs_in_search_order, R/.next/standalone has the script, while R and R/_up_ are
// listed for their .next alone. Row names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Discovery, DiscoveryLayouts,
    ::testing::Values(
        Layout{"complete_under_resource",
               {"f:R/runtime/node/NODE", "f:R/.next/standalone/server.js", "d:R/.next/standalone/.next/static"},
               true, "R/runtime/node/NODE", "R/.next/standalone/server.js", ""},
        Layout{"directory_named_node_loses_to_a_later_file",
               {"d:R/runtime/node/NODE", "f:R/NODE", "f:R/standalone/server.js", "d:R/standalone/.next/static"},
               true, "R/NODE", "R/standalone/server.js", ""},
        Layout{"first_candidate_beats_up_folder",
               {"f:R/runtime/node/NODE", "f:R/_up_/runtime/node/NODE", "f:R/server.js", "d:R/.next/static"}, true,
               "R/runtime/node/NODE", "R/server.js", ""},
        Layout{"partial_root_passed_over_for_a_complete_later_one",
               {"f:R/NODE", "f:R/.next/standalone/server.js", "f:R/standalone/server.js",
                "d:R/standalone/.next/static"},
               true, "R/NODE", "R/standalone/server.js", ""},
        Layout{"project_folder_is_searched_last",
               {"f:P/runtime/node/NODE", "f:P/.next/standalone/server.js", "d:P/.next/standalone/.next/static"},
               true, "P/runtime/node/NODE", "P/.next/standalone/server.js", ""},
        Layout{"no_resource_folder_lists_only_the_project",
               {}, false, "", "", kNoRuntime + "{P/runtime/node/NODE} (exists=false)"},
        Layout{"no_runtime_lists_every_candidate_with_existence",
               {"d:R/runtime/node/NODE"}, true, "", "",
               kNoRuntime + "{R/runtime/node/NODE} (exists=true) | {R/_up_/runtime/node/NODE} (exists=false) | "
                            "{R/NODE} (exists=false) | {R/_up_/NODE} (exists=false) | "
                            "{P/runtime/node/NODE} (exists=false)"},
        Layout{"runtime_message_wins_when_both_are_missing",
               {}, true, "", "",
               kNoRuntime + "{R/runtime/node/NODE} (exists=false) | {R/_up_/runtime/node/NODE} (exists=false) | "
                            "{R/NODE} (exists=false) | {R/_up_/NODE} (exists=false) | "
                            "{P/runtime/node/NODE} (exists=false)"},
        Layout{"nothing_found_lists_all_seven_roots",
               {"f:R/NODE"}, true, "R/NODE", "",
               kSearched + "{R/.next/standalone}; {R/_up_/.next/standalone}; {R/standalone}; "
                           "{R/_up_/standalone}; {R}; {R/_up_}; {P/.next/standalone}"},
        Layout{"incomplete_outputs_in_search_order",
               {"f:R/NODE", "f:R/.next/standalone/server.js", "d:R/_up_/.next"}, true, "R/NODE", "",
               "Found incomplete Next standalone outputs: {R/.next/standalone}; {R}; {R/_up_}"},
        Layout{"server_js_as_a_folder_is_incomplete",
               {"f:R/NODE", "d:R/standalone/server.js", "d:R/standalone/.next/static"}, true, "R/NODE", "",
               "Found incomplete Next standalone outputs: {R/standalone}"},
        Layout{"static_as_a_file_is_incomplete",
               {"f:R/NODE", "f:R/standalone/server.js", "f:R/standalone/.next/static"}, true, "R/NODE", "",
               "Found incomplete Next standalone outputs: {R/standalone}"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Discovery, LinksAreFollowedToTheirTargets) {
    TempDir tmp;
    ScopedEnv log_dir(test::temp_dir_variable(), tmp.path().string().c_str());
    const std::string node_file = sys::program_file_name("node");
    write_file(tmp / "real-node", "x");
    fs::create_directories(tmp / "R" / "runtime" / "node");
    std::error_code error;
    // The error_code overload keeps a refusal from throwing, so a system that does not permit
    // links skips the test.
    fs::create_symlink(tmp / "real-node", tmp / "R" / "runtime" / "node" / node_file, error);
    if (error) GTEST_SKIP() << "this system makes no links here: " << error.message();
    fs::create_symlink(tmp / "nowhere", tmp / "R" / node_file);  // broken link counts as absent
    auto node = find_node_runtime(tmp / "R", tmp / "P", kPackage);
    ASSERT_TRUE(node.ok()) << node.error();
    // The result is the link's own path, not real-node: the target only decides whether the
    // candidate counts as a file.
    EXPECT_EQ(*node, tmp / "R" / "runtime" / "node" / node_file);
}

struct SimplifyCase {
    std::string in;
    std::string out;
};

// The function works on text alone, so the Windows spellings are checked on every system. A share
// gets its two leading backslashes back, while a path without the prefix, or an empty one, comes
// out unchanged.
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
