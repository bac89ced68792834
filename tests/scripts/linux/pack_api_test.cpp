// scripts/pack-api.sh makes the page API's npm tarball, and a new app gets
// the API with the one command the README gives, run in its own folder:
// no .npmrc, no link outside the app, and `next build` (the step the release
// command runs too) finds the module and type-checks the page against its
// declarations. The app is tests/fixtures/api-app with the demo's locked
// Next.js, so npm installs it from its cache without the network.
#include <gtest/gtest.h>

#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kRoot = FENNIC_SOURCE_DIR;

// Runs a bash script in `dir`; its exit status, with what it wrote.
struct ScriptRun {
    std::optional<int> status;
    std::string output;
};
ScriptRun bash_in(const fs::path& dir, const std::string& script, std::chrono::milliseconds limit) {
    const auto output = dir.parent_path() / (dir.filename().string() + ".output");
    test::ChildProcess bash("/bin/bash", {"-c", "set -euo pipefail; cd \"$0\"; " + script, dir.string()},
                            {{"NEXT_TELEMETRY_DISABLED", "1"}, {"npm_config_update_notifier", "false"}}, output);
    ScriptRun run;
    run.status = bash.wait_for_exit(limit);
    run.output = test::read_file(output);
    return run;
}

TEST(PackApi, ANewAppGetsTheApiWithOneCommandAndBuilds) {
    test::TempDir tmp;
    const fs::path app = tmp / "app";
    fs::copy(kRoot / "tests/fixtures/api-app", app, fs::copy_options::recursive);
    // The app's own package.json and lockfile: the demo's, without the API.
    const std::string prepare = R"(node -e '
        const fs = require("fs");
        const demo = process.argv[1];
        const pkg = JSON.parse(fs.readFileSync(demo + "/package.json"));
        const lock = JSON.parse(fs.readFileSync(demo + "/package-lock.json"));
        pkg.name = lock.name = lock.packages[""].name = "api-app";
        delete pkg.dependencies["fennic-api"];
        delete lock.packages[""].dependencies["fennic-api"];
        delete lock.packages["node_modules/fennic-api"];
        fs.writeFileSync("package.json", JSON.stringify(pkg, null, 2));
        fs.writeFileSync("package-lock.json", JSON.stringify(lock, null, 2));
    ' ')" + (kRoot / "web/demo").string() +
                                R"(' && npm ci --offline --no-audit --no-fund)";
    const ScriptRun prepared = bash_in(app, prepare, 300s);
    ASSERT_EQ(prepared.status, 0) << prepared.output;

    // The one command of the README.
    const ScriptRun installed = bash_in(
        app, "npm install --offline --no-audit --no-fund \"$(bash '" + (kRoot / "scripts/pack-api.sh").string() +
                 "' --out .)\"",
        300s);
    ASSERT_EQ(installed.status, 0) << installed.output;
    const std::string package_json = test::read_file(app / "package.json");
    EXPECT_NE(package_json.find(R"("fennic-api": "file:fennic-api-)"), std::string::npos) << package_json;
    EXPECT_FALSE(fs::exists(app / ".npmrc"));
    // Installed as the package's files, inside the app.
    const fs::path module = app / "node_modules/fennic-api";
    EXPECT_FALSE(fs::is_symlink(module));
    for (const char* file : {"package.json", "LICENSE", "README.md", "index.js", "index.d.ts", "commands.d.ts"}) {
        EXPECT_TRUE(fs::is_regular_file(module / file)) << file;
    }
    EXPECT_FALSE(fs::exists(module / "test"));
    EXPECT_FALSE(fs::exists(module / "node_modules"));

    // What the release command does with the app: a clean install from its
    // lockfile, then the standalone build.
    const ScriptRun built = bash_in(app, "rm -rf node_modules && npm ci --offline --no-audit --no-fund && "
                                   "npx --no-install next build",
                              300s);
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_TRUE(fs::is_regular_file(app / ".next/standalone/server.js"));
}

}  // namespace
}  // namespace fennic
