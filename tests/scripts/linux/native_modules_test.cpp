// scripts/native-modules.mjs, which the release runs on each staged bundle:
// every .node file must be a binary for the bundle's platform, and a platform
// package with no build for the target in the app's lockfile stops the
// release, naming the module and the platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/linux/command_output.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScript = fs::path(FENNIC_SOURCE_DIR) / "scripts" / "native-modules.mjs";

using Output = test::CommandOutput;
Output shell(const std::string& command) { return test::command_output(command + " 2>&1"); }
// The script with these arguments, after the environment assignments given.
Output run(const std::string& arguments, const std::string& environment = "") {
    return shell(environment + " node '" + kScript.string() + "' " + arguments);
}

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// The headers the check reads, as a linker writes them: an ELF identification
// and machine; a DOS stub pointing at a PE signature, machine and optional
// header magic.
std::string elf(std::uint8_t word_class, std::uint16_t machine) {
    std::string bytes(64, '\0');
    bytes.replace(0, 4, "\x7f" "ELF");
    bytes[4] = static_cast<char>(word_class);
    bytes[5] = 1;  // little-endian
    bytes[6] = 1;
    put16(bytes, 16, 3);  // ET_DYN
    put16(bytes, 18, machine);
    return bytes;
}
std::string pe(std::uint16_t magic, std::uint16_t machine) {
    std::string bytes(0x200, '\0');
    bytes.replace(0, 2, "MZ");
    put16(bytes, 0x3c, 0x80);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    put16(bytes, 0x84, machine);
    put16(bytes, 0x80 + 24, magic);
    return bytes;
}
// The header of an x86-64 ELF shared object. The table is built when the
// test program starts, in every test's process, so it holds headers only,
// never a whole binary.
std::string elf_x86_64() { return elf(2, 0x3e); }

void plant(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    test::write_file(file, bytes);
}

struct CheckCase {
    const char* name;
    const char* platform;
    const char* file;  // under the bundle
    std::string bytes;
    bool allow_missing;
    int status;
    const char* said;  // what the script must say ("": it names no module)
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class NativeModuleCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(NativeModuleCheck, AcceptsOnlyTheBundlesPlatform) {
    const auto& c = GetParam();
    test::TempDir dir;
    const auto bundle = dir / "bundle";
    plant(bundle / ".next/standalone/node_modules/react/index.js", "module.exports = {};\n");
    plant(bundle / c.file, c.bytes);
    const auto out = run(std::string("check '") + bundle.string() + "' " + c.platform +
                         (c.allow_missing ? " --allow-missing" : ""));
    EXPECT_EQ(out.status, c.status) << out.text;
    if (*c.said) {
        EXPECT_NE(out.text.find(c.said), std::string::npos) << out.text;
    } else {
        EXPECT_EQ(out.text.find(" has no "), std::string::npos) << out.text;
    }
}

const char* kSharpLinux = ".next/standalone/node_modules/@img/sharp-linux-x64/lib/sharp-linux-x64-0.35.6.node";
const char* kSharpWindows = ".next/standalone/node_modules/@img/sharp-win32-x64/lib/sharp-win32-x64-0.35.6.node";
const char* kBuiltOnInstall = ".next/standalone/node_modules/better-sqlite3/build/Release/better_sqlite3.node";

INSTANTIATE_TEST_SUITE_P(
    Bundles, NativeModuleCheck,
    testing::Values(
        CheckCase{"LinuxBuildInTheLinuxBundle", "linux-x86_64", kSharpLinux, elf_x86_64(), false, 0, ""},
        CheckCase{"WindowsBuildInTheWindowsBundle", "windows-x86_64", kSharpWindows, pe(0x20b, 0x8664), false, 0, ""},
        CheckCase{"LinuxBuildInTheWindowsBundle", "windows-x86_64", kSharpLinux, elf_x86_64(), false, 1,
                  "native module @img/sharp-linux-x64 has no windows-x86_64 build: "
                  ".next/standalone/node_modules/@img/sharp-linux-x64/lib/sharp-linux-x64-0.35.6.node is ELF 64-bit "
                  "x86-64, not PE32+ x86-64"},
        CheckCase{"WindowsBuildInTheLinuxBundle", "linux-x86_64", kSharpWindows, pe(0x20b, 0x8664), false, 1,
                  "native module @img/sharp-win32-x64 has no linux-x86_64 build: "},
        CheckCase{"ThirtyTwoBitWindowsBuild", "windows-x86_64", kSharpWindows, pe(0x10b, 0x14c), false, 1,
                  "is PE32 x86, not PE32+ x86-64"},
        CheckCase{"ArmLinuxBuild", "linux-x86_64", kSharpLinux, elf(2, 0xb7), false, 1,
                  "is ELF 64-bit AArch64, not ELF 64-bit x86-64"},
        CheckCase{"ThirtyTwoBitLinuxBuild", "linux-x86_64", kSharpLinux, elf(1, 0x03), false, 1,
                  "is ELF 32-bit x86, not ELF 64-bit x86-64"},
        CheckCase{"NotABinaryAtAll", "windows-x86_64", kSharpWindows, "<html>404</html>", false, 1,
                  "is not a native binary"},
        // A module compiled when npm installed it has no package of another
        // platform's build to take from the lockfile.
        CheckCase{"ModuleBuiltOnInstall", "windows-x86_64", kBuiltOnInstall, elf_x86_64(), false, 1,
                  "native module better-sqlite3 has no windows-x86_64 build: "},
        CheckCase{"AllowedToGoOnWithAWarning", "windows-x86_64", kSharpLinux, elf_x86_64(), true, 0,
                  "warning: native module @img/sharp-linux-x64 has no windows-x86_64 build: "}),
    [](const testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

// A staged Windows bundle whose standalone output carries a platform package
// (and its library package) that the app's lockfile offers no Windows build
// for: the script says which and for which platform, and leaves the bundle as
// it was. No package is fetched on this road.
struct Lockfile {
    nlohmann::json packages = nlohmann::json::object();
    void add(const std::string& name, nlohmann::json meta) {
        meta["version"] = "1.0.0";
        meta["integrity"] = "sha512-AAAA";
        packages["node_modules/" + name] = std::move(meta);
    }
    std::string text() const {
        return nlohmann::json{{"name", "app"}, {"lockfileVersion", 3}, {"packages", packages}}.dump(2);
    }
};

struct RetargetFixture {
    test::TempDir dir;
    fs::path standalone = dir / "stage/.next/standalone";
    fs::path lockfile = dir / "app/package-lock.json";
    Lockfile lock;

    RetargetFixture() {
        plant(standalone / "node_modules/addon/package.json", R"({"name":"addon","version":"1.0.0"})");
        plant(standalone / "node_modules/@x/addon-linux-x64/package.json",
              R"({"name":"@x/addon-linux-x64","version":"1.0.0","os":["linux"],"cpu":["x64"],"libc":["glibc"]})");
        plant(standalone / "node_modules/@x/addon-linux-x64/addon.node", elf_x86_64());
        plant(standalone / "node_modules/@x/addon-libs-linux-x64/package.json",
              R"({"name":"@x/addon-libs-linux-x64","version":"1.0.0","os":["linux"],"cpu":["x64"]})");
        lock.packages[""] = {{"name", "app"}, {"dependencies", {{"addon", "1.0.0"}}}};
        lock.add("addon", {{"optionalDependencies",
                            {{"@x/addon-linux-x64", "1.0.0"}, {"@x/addon-darwin-arm64", "1.0.0"},
                             {"@x/addon-win32-arm64", "1.0.0"}}}});
        lock.add("@x/addon-linux-x64", {{"os", {"linux"}},
                                        {"cpu", {"x64"}},
                                        {"libc", {"glibc"}},
                                        {"optionalDependencies", {{"@x/addon-libs-linux-x64", "1.0.0"}}}});
        lock.add("@x/addon-libs-linux-x64", {{"os", {"linux"}}, {"cpu", {"x64"}}});
        lock.add("@x/addon-darwin-arm64", {{"os", {"darwin"}}, {"cpu", {"arm64"}}});
        lock.add("@x/addon-win32-arm64", {{"os", {"win32"}}, {"cpu", {"arm64"}}});
    }
    Output retarget(const std::string& extra = "", const std::string& environment = "") const {
        if (!fs::exists(lockfile.parent_path())) fs::create_directories(lockfile.parent_path());
        if (!lock.packages.empty()) test::write_file(lockfile, lock.text());
        return run("retarget '" + standalone.string() + "' '" + lockfile.string() + "' windows-x86_64 '" +
                       (dir / "scratch").string() + "'" + extra,
                   environment);
    }
};

TEST(NativeModuleRetarget, APlatformPackageWithoutAWindowsBuildStopsNamingIt) {
    RetargetFixture f;
    const auto out = f.retarget();
    EXPECT_EQ(out.status, 1) << out.text;
    EXPECT_NE(out.text.find("native module @x/addon-linux-x64 has no windows-x86_64 build: addon offers none in " +
                            f.lockfile.string()),
              std::string::npos)
        << out.text;
    // The library package comes with the build that needs it: not named apart.
    EXPECT_EQ(out.text.find("native module @x/addon-libs-linux-x64"), std::string::npos) << out.text;
    EXPECT_TRUE(fs::exists(f.standalone / "node_modules/@x/addon-linux-x64/addon.node"));
    EXPECT_FALSE(fs::exists(f.dir / "scratch"));
}

TEST(NativeModuleRetarget, AllowedToGoOnItWarnsAndTheCheckWarnsToo) {
    RetargetFixture f;
    const auto out = f.retarget(" --allow-missing");
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("warning: native module @x/addon-linux-x64 has no windows-x86_64 build: "),
              std::string::npos)
        << out.text;
    const auto check = run("check '" + f.standalone.string() + "' windows-x86_64");
    EXPECT_EQ(check.status, 1) << check.text;
    EXPECT_NE(check.text.find("native module @x/addon-linux-x64 has no windows-x86_64 build: "), std::string::npos)
        << check.text;
}

TEST(NativeModuleRetarget, WithoutALockfileTheWindowsBuildsCannotBeFound) {
    RetargetFixture f;
    f.lock.packages = nlohmann::json::object();
    const auto out = f.retarget();
    EXPECT_EQ(out.status, 1) << out.text;
    EXPECT_NE(out.text.find("need their windows-x86_64 builds, which only a package-lock.json names: " +
                            f.lockfile.string() + " is missing"),
              std::string::npos)
        << out.text;
}

TEST(NativeModuleRetarget, AnAppWithoutPlatformPackagesIsLeftAsItIs) {
    RetargetFixture f;
    fs::remove_all(f.standalone / "node_modules/@x");
    const auto out = f.retarget();
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("no platform packages to replace for windows-x86_64"), std::string::npos) << out.text;
    EXPECT_TRUE(fs::exists(f.standalone / "node_modules/addon/package.json"));
}

// Without a lockfile (an app installed with Yarn or pnpm), the Linux bundle
// still loses a build for another C library when the tree carries the glibc
// build beside it (Yarn 1 installs both of sharp's); a foreign build with no
// build of the target beside it stops the release as before.
struct SurplusCase {
    const char* name;
    std::vector<std::string> builds;  // the addon's builds in the tree
    int status;
    std::vector<std::string> left;    // the builds still there afterwards
};
void PrintTo(const SurplusCase& c, std::ostream* os) { *os << c.name; }
class NativeModuleSurplus : public testing::TestWithParam<SurplusCase> {};

TEST_P(NativeModuleSurplus, WithoutALockfileOnlyAForeignBuildWithTheTargetsBesideItGoes) {
    const auto& c = GetParam();
    test::TempDir dir;
    const auto standalone = dir / "standalone";
    plant(standalone / "node_modules/addon/package.json",
          R"({"name":"addon","version":"1.0.0","optionalDependencies":{"@x/addon-linux-x64":"1.0.0","@x/addon-linuxmusl-x64":"1.0.0"}})");
    for (const auto& build : c.builds) {
        const std::string libc = build.ends_with("musl-x64") ? "musl" : "glibc";
        plant(standalone / "node_modules" / build / "package.json",
              R"({"name":")" + build + R"(","version":"1.0.0","os":["linux"],"cpu":["x64"],"libc":[")" + libc + "\"]}");
        plant(standalone / "node_modules" / build / "addon.node", elf_x86_64());
    }
    const auto out = run("retarget '" + standalone.string() + "' '" + (dir / "package-lock.json").string() +
                         "' linux-x86_64 '" + (dir / "scratch").string() + "'");
    EXPECT_EQ(out.status, c.status) << out.text;
    std::vector<std::string> left;
    for (const auto& build : c.builds) {
        if (fs::exists(standalone / "node_modules" / build)) left.push_back(build);
    }
    EXPECT_EQ(left, c.left) << out.text;
    if (c.status != 0) {
        EXPECT_NE(out.text.find("native modules @x/addon-linuxmusl-x64 need their linux-x86_64 builds"),
                  std::string::npos)
            << out.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, NativeModuleSurplus,
    testing::Values(SurplusCase{"MuslBesideGlibc", {"@x/addon-linux-x64", "@x/addon-linuxmusl-x64"}, 0,
                                {"@x/addon-linux-x64"}},
                    SurplusCase{"MuslAlone", {"@x/addon-linuxmusl-x64"}, 1, {"@x/addon-linuxmusl-x64"}}),
    [](const testing::TestParamInfo<SurplusCase>& row) { return std::string(row.param.name); });

// The road with a Windows build in the lockfile, from a registry of the test's
// own (a real npm fetches from it): the Linux packages are replaced by the
// locked Windows one, or, when the registry's file is not the one the
// lockfile locked, nothing is replaced and the release stops.
struct Registry {
    test::TempDir& dir;
    fs::path tarball = dir / "addon-win32-x64-1.0.0.tgz";
    std::optional<test::ChildProcess> server;
    std::string port;

    explicit Registry(test::TempDir& d) : dir(d) {
        const auto package = dir / "pack/package";
        plant(package / "package.json",
              R"({"name":"@x/addon-win32-x64","version":"1.0.0","os":["win32"],"cpu":["x64"]})");
        plant(package / "addon.node", pe(0x20b, 0x8664));
        EXPECT_EQ(shell("tar -czf '" + tarball.string() + "' -C '" + (dir / "pack").string() + "' package").status, 0);
        test::write_file(dir / "packages.json",
                         nlohmann::json{{"@x/addon-win32-x64", {{"version", "1.0.0"}, {"tarball", tarball.string()}}}}
                             .dump());
        const auto port_file = dir / "port";
        server.emplace("/usr/bin/env",
                       std::vector<std::string>{"node", (fs::path(FENNIC_TEST_FIXTURES) / "npm-registry/server.js").string()},
                       test::EnvList{{"PACKAGES", (dir / "packages.json").string()}, {"PORT_FILE", port_file.string()}});
        EXPECT_TRUE(test::wait_until([&] { return fs::exists(port_file) && fs::file_size(port_file) > 0; }, 30s));
        port = test::read_file(port_file);
    }
    std::string integrity() const {
        return shell("printf sha512-; openssl dgst -sha512 -binary '" + tarball.string() + "' | base64 -w0").text;
    }
    // npm asks this registry only, with a cache of the test's own.
    std::string environment() const {
        return "npm_config_registry=http://127.0.0.1:" + port + "/ npm_config_cache='" + (dir / "npm-cache").string() +
               "' npm_config_update_notifier=false";
    }
};

void offer_windows_build(RetargetFixture& f, const std::string& integrity) {
    f.lock.packages["node_modules/addon"]["optionalDependencies"]["@x/addon-win32-x64"] = "1.0.0";
    f.lock.packages["node_modules/@x/addon-win32-x64"] = {
        {"version", "1.0.0"}, {"integrity", integrity}, {"os", {"win32"}}, {"cpu", {"x64"}}, {"optional", true}};
}

TEST(NativeModuleRetarget, TheLockedWindowsBuildReplacesTheLinuxOnes) {
    RetargetFixture f;
    Registry registry(f.dir);
    offer_windows_build(f, registry.integrity());
    const auto out = f.retarget("", registry.environment());
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_FALSE(fs::exists(f.standalone / "node_modules/@x/addon-linux-x64"));
    EXPECT_FALSE(fs::exists(f.standalone / "node_modules/@x/addon-libs-linux-x64"));
    EXPECT_TRUE(test::read_file(f.standalone / "node_modules/@x/addon-win32-x64/addon.node") == pe(0x20b, 0x8664));
    EXPECT_TRUE(fs::exists(f.standalone / "node_modules/addon/package.json"));
    const auto check = run("check '" + f.standalone.string() + "' windows-x86_64");
    EXPECT_EQ(check.status, 0) << check.text;
}

TEST(NativeModuleRetarget, AWindowsBuildThatIsNotTheLockedOneIsRefused) {
    RetargetFixture f;
    Registry registry(f.dir);
    const std::string locked = "sha512-" + std::string(86, 'A') + "==";
    offer_windows_build(f, locked);
    const auto out = f.retarget("", registry.environment());
    EXPECT_EQ(out.status, 1) << out.text;
    EXPECT_NE(out.text.find("@x/addon-win32-x64@1.0.0: the registry's integrity " + registry.integrity() +
                            " is not the locked " + locked),
              std::string::npos)
        << out.text;
    EXPECT_TRUE(fs::exists(f.standalone / "node_modules/@x/addon-linux-x64/addon.node"));
    EXPECT_FALSE(fs::exists(f.standalone / "node_modules/@x/addon-win32-x64"));
}

}  // namespace
}  // namespace fennic
