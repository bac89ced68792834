// Discovery on Windows paths with real files: a resource folder given in the
// extended-length form finds the bundle there, reports and logs its three
// paths without the prefix, and names the prefixed places in its failures.
#include "server/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup_log.h"
#include "support/temp_dir.h"
#include "sys/win32/wide_text.h"

namespace fennic::server {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

std::string text_of(const fs::path& path) { return sys::win32::to_utf8(path.native()); }

// In this form Windows takes the path literally, without resolving forward slashes or dot
// segments, so `full` must already be absolute and written with backslashes.
fs::path extended(const fs::path& full) { return fs::path(L"\\\\?\\" + full.native()); }

// The app's runtime package, as its names give it.
const std::string kPackage = "Orrel Notes";
const std::string kNoRuntime =
    "Unable to find Node runtime required by Orrel Notes package (runtime/node/node.exe). Candidates: ";

TEST(Win32Discovery, ExtendedResourceFolderFindsTheBundleAndLogsItWithoutThePrefix) {
    TempDir tmp;
    // TMP decides where append_startup_log writes, so this object has to live until the last call
    // that may log.
    ScopedEnv log_dir("TMP", text_of(tmp.path()).c_str());
    const fs::path r = tmp / "R";
    write_file(r / "runtime" / "node" / "node.exe", "x");
    write_file(r / ".next" / "standalone" / "server.js", "x");
    // An output counts as complete only with both server.js and .next/static, so the folder is
    // needed even though it stays empty.
    fs::create_directories(r / ".next" / "standalone" / ".next" / "static");

    // P is never created, so whatever is found must come from R.
    auto node = find_node_runtime(extended(r), tmp / "P", kPackage);
    ASSERT_TRUE(node.ok()) << node.error();
    EXPECT_EQ(node->native(), L"\\\\?\\" + (r / "runtime" / "node" / "node.exe").native()) << "found as built";

    auto bundle = discover_bundle(extended(r), tmp / "P", kPackage, app::append_startup_log);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    const std::string root = text_of(r);
    EXPECT_EQ(bundle->node, root + "\\runtime\\node\\node.exe");
    EXPECT_EQ(bundle->server_script, root + "\\.next\\standalone\\server.js");
    EXPECT_EQ(bundle->server_dir, root + "\\.next\\standalone");
    // The whole file is compared, so a second line, or one written by the find_node_runtime call
    // above, would fail the test.
    EXPECT_EQ(read_file(tmp / "fennic-moxtel-startup.log"),
              "start_server: node=" + root + "\\runtime\\node\\node.exe server_script=" + root +
                  "\\.next\\standalone\\server.js server_dir=" + root + "\\.next\\standalone\n");
}

TEST(Win32Discovery, FailuresNameThePlacesWithTheirPrefixAndLogNothing) {
    TempDir tmp;
    ScopedEnv log_dir("TMP", text_of(tmp.path()).c_str());
    const std::string p = text_of(tmp / "P");
    struct Case {
        const char* name;
        std::wstring resource;  // extended form
        std::string shown;      // as the message shows it
    };
    const std::string local = "\\\\?\\" + text_of(tmp / "R");
    const Case cases[] = {
        {"drive path", L"\\\\?\\" + (tmp / "R").native(), local},
        {"share path", L"\\\\?\\UNC\\fennic-no-such-host\\share\\App", "\\\\?\\UNC\\fennic-no-such-host\\share\\App"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path r(c.resource);
        const std::string& s = c.shown;
        // An empty .next folder under R\_up_ makes that root a partial one.
        if (c.resource.starts_with(L"\\\\?\\UNC\\") == false) fs::create_directories(tmp / "R" / "_up_" / ".next");

        // The order of the candidates is part of the message: the runtime folder under the root
        // and under _up_, then node.exe directly in each of the two, and last the runtime folder
        // under P.
        auto node = find_node_runtime(r, tmp / "P", kPackage);
        ASSERT_FALSE(node.ok());
        EXPECT_EQ(node.error(), kNoRuntime + s + "\\runtime\\node\\node.exe (exists=false) | " + s +
                                    "\\_up_\\runtime\\node\\node.exe (exists=false) | " + s +
                                    "\\node.exe (exists=false) | " + s + "\\_up_\\node.exe (exists=false) | " + p +
                                    "\\runtime\\node\\node.exe (exists=false)");

        auto script = find_server_script(r, tmp / "P");
        ASSERT_FALSE(script.ok());
        // Nothing exists on the share, so the message lists the seven places searched. On the
        // drive path the empty _up_\.next made above counts as an incomplete output, and only that
        // root is named.
        if (c.resource.starts_with(L"\\\\?\\UNC\\")) {
            EXPECT_EQ(script.error(),
                      "Next standalone output is incomplete (requires server.js and .next/static). Searched: " + s +
                          "\\.next\\standalone; " + s + "\\_up_\\.next\\standalone; " + s + "\\standalone; " + s +
                          "\\_up_\\standalone; " + s + "; " + s + "\\_up_; " + p + "\\.next\\standalone");
        } else {
            EXPECT_EQ(script.error(), "Found incomplete Next standalone outputs: " + s + "\\_up_");
        }
        EXPECT_FALSE(discover_bundle(r, tmp / "P", kPackage, app::append_startup_log).ok());
        EXPECT_FALSE(fs::exists(tmp / "fennic-moxtel-startup.log")) << "discovery logs only on success";
    }
}

}  // namespace
}  // namespace fennic::server
