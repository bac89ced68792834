// Checks of one run of scripts/release.sh (the folder FENNIC_RELEASE_DIR,
// made with the key whose public half it holds): the manifest and the
// signatures with minisign and with the program's own code, the checksums,
// the .deb and the .rpm installed into scratch package databases and started
// from there, lintian's view of the .deb, the Authenticode signatures and
// their time stamps, and an older installed copy that updates itself to the
// released zip.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/linux/https_server.h"
#include "support/linux/minisign_tool.h"
#include "support/linux/processes.h"
#include "common/app_names.h"
#include "support/linux/command_output.h"
#include "support/linux/reaping.h"
#include "support/linux/released_program.h"
#include "support/temp_dir.h"
#include "support/gtk/x11_windows.h"
#include "sys/linux/proc_files.h"
#include "update/manifest.h"
#include "update/minisign.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const fs::path kRelease = FENNIC_RELEASE_DIR;
const fs::path kPages = fs::path(FENNIC_TEST_FIXTURES) / "server" / "pages";

json app_identity() { return json::parse(test::read_file(fs::path(FENNIC_SOURCE_DIR) / "web" / "demo" / "fennic.json")); }

// A released app: its release folder, its identity, and how its page tells
// the checks that it has loaded and what the shell answered.
struct ReleasedApp {
    fs::path release;
    json identity;
    std::string report_variable;  // the environment variable naming the page's report file
    bool resizes_images = false;  // whether its page asks next/image for a resized image
};

ReleasedApp demo_app() { return {kRelease, app_identity(), "FENNIC_DEMO_LOAD_LOG", false}; }

// The repository's own test app (tests/fixtures/apps/notes), released from
// outside the checkout by tests/release/release-test-app.sh.
const fs::path kTestAppRelease = FENNIC_TEST_APP_RELEASE_DIR;
ReleasedApp test_app() {
    return {kTestAppRelease,
            json::parse(test::read_file(fs::path(FENNIC_TEST_FIXTURES) / "apps" / "notes" / "fennic.json")),
            "NOTES_REPORT_LOG", true};
}

// What a page reported once it had loaded: the version the shell answered
// (plugin:app|version), and for the test app where it was served from and
// what the image optimizer answered.
struct PageReport {
    std::string version;
    std::string origin;
    json image;
};

// A command's standard output (its errors go to the test's), and whether it
// ended with 0.
using Output = test::CommandOutput;
Output output_of(const std::string& command) { return test::command_output(command); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A released program's environment: its own home, data, config and cache
// folders under `home`, the temporary folder `tmp`, the display, and then
// `more` (the variables its page reports to).
test::EnvList program_environment(const test::Xvfb& x, const fs::path& home, const fs::path& tmp,
                                  const test::EnvList& more) {
    return test::released_program_environment(x.display(), home, tmp, more);
}

// The one artifact of a release folder whose name ends so.
fs::path artifact(const fs::path& release, const std::string& ending) { return test::release_artifact(release, ending); }
fs::path artifact(const std::string& ending) { return artifact(kRelease, ending); }

// The first "loaded ..." line of the demo's load log, once it is there.
std::string loaded_line(const fs::path& log) {
    const auto text = fs::exists(log) ? test::read_file(log) : std::string();
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

// The page's report in its report file, once a whole one is there: the
// demo's "loaded {ms} version={v}" line, the test app's line of JSON.
std::optional<PageReport> page_report(const ReleasedApp& app, const fs::path& file) {
    const auto line = loaded_line(file);
    if (line.empty()) return std::nullopt;
    PageReport report;
    if (!app.resizes_images) {
        const auto at = line.find(" version=");
        if (at != std::string::npos) report.version = line.substr(at + 9);
        return report;
    }
    const auto parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return report;
    if (parsed["version"].is_string()) report.version = parsed["version"];
    if (parsed["origin"].is_string()) report.origin = parsed["origin"];
    report.image = parsed.value("image", json());
    return report;
}

// The page answers as its app should: the shell gave it the release's
// version, and a next/image URL of the test app (/_next/image?url=...&w=64)
// served its 256-pixel picture resized to 64 pixels, which takes the native
// image library (sharp) of the bundle.
void expect_page_report(const ReleasedApp& app, const PageReport& report) {
    EXPECT_EQ(report.version, app.identity["version"].get<std::string>());
    if (!app.resizes_images) return;
    EXPECT_TRUE(report.origin.starts_with("http://127.0.0.1:")) << report.origin;
    EXPECT_EQ(report.image.value("status", 0), 200) << report.image.dump();
    EXPECT_EQ(report.image.value("width", 0), 64) << report.image.dump();
    EXPECT_EQ(report.image.value("height", 0), 64) << report.image.dump();
}

TEST(ReleaseFiles, ManifestSignaturesAndChecksumsVerify) {
    const auto identity = app_identity();
    const std::string version = identity["version"];
    EXPECT_EQ(kRelease.filename(), version);
    const auto pub = kRelease / "minisign.pub";
    const auto manifest_text = test::read_file(kRelease / "latest.json");
    const auto manifest = json::parse(manifest_text);
    EXPECT_EQ(manifest["version"], version);
    EXPECT_TRUE(manifest["notes"].is_string());

    const auto key = update::parse_public_key(test::base64_of(test::read_file(pub)));
    ASSERT_TRUE(key.ok()) << key.error();
    const std::map<std::string, std::string> platforms = {{"linux-x86_64-zip", "_linux-x86_64.zip"},
                                                          {"windows-x86_64-nsis", "_x64-setup.exe"}};
    for (const auto& [platform_key, ending] : platforms) {
        SCOPED_TRACE(platform_key);
        if (!manifest["platforms"].contains(platform_key)) {
            ADD_FAILURE() << "latest.json has no " << platform_key;
            continue;
        }
        // The program's own reading of the manifest picks this entry.
        const auto release = update::read_manifest(manifest_text, {platform_key}, true);
        ASSERT_TRUE(release.ok()) << release.error();
        EXPECT_EQ(release->pub_date, manifest["pub_date"].get<std::string>());
        const auto file = artifact(ending);
        EXPECT_TRUE(release->url.ends_with("/" + file.filename().string())) << release->url;
        EXPECT_TRUE(release->url.starts_with("https://")) << release->url;
        EXPECT_EQ(test::base64_of(test::read_file(file.string() + ".minisig")), release->signature);

        // The program's own signature check, then Debian's minisign.
        const auto bytes = test::read_file(file);
        update::Blake2b512 hash;
        hash.update(std::string_view(bytes));
        const auto signature = update::parse_signature(release->signature);
        ASSERT_TRUE(signature.ok()) << signature.error();
        const auto verified = update::verify_signature(*signature, *key, hash.finish(), {});
        EXPECT_TRUE(verified.ok()) << verified.error();
        EXPECT_EQ(test::run_program({"minisign", "-V", "-q", "-p", pub.string(), "-m", file.string()}), 0);

        // A changed byte does not verify.
        update::Blake2b512 changed;
        changed.update(std::string_view(bytes).substr(1));
        EXPECT_FALSE(update::verify_signature(*signature, *key, changed.finish(), {}).ok());
    }
    // The system packages' signatures too (they have no manifest entry).
    for (const auto& package : {artifact("_amd64.deb"), artifact(".x86_64.rpm")}) {
        EXPECT_EQ(test::run_program({"minisign", "-V", "-q", "-p", pub.string(), "-m", package.string()}), 0)
            << package;
    }

    // SHA256SUMS covers every other file and passes.
    std::set<std::string> listed;
    std::istringstream sums(test::read_file(kRelease / "SHA256SUMS"));
    for (std::string line; std::getline(sums, line);) listed.insert(line.substr(line.find("  ") + 2));
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(kRelease)) present.insert(entry.path().filename().string());
    present.erase("SHA256SUMS");
    EXPECT_EQ(listed, present);
    EXPECT_TRUE(output_of("cd " + quoted(kRelease) + " && sha256sum --quiet -c SHA256SUMS").ok());
}

// The entries of a listing in the form of `ls -l` (zipinfo, dpkg-deb -c):
// each line that starts with a mode, the mode and the rest of the line.
struct ListedEntry {
    std::string mode;
    std::string line;
};
std::vector<ListedEntry> listed_entries(const std::string& listing) {
    static const std::regex kMode("^([-dlpscb][-rwxsStT]{9}) ");
    std::vector<ListedEntry> entries;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, kMode)) entries.push_back({match[1].str(), line});
    }
    return entries;
}

// Whether a mode gives the group or others write access, or carries a set-ID
// or the sticky bit.
bool unsafe_mode(const std::string& mode) {
    return mode[5] == 'w' || mode[8] == 'w' || mode.find_first_of("sStT") != std::string::npos;
}

// What the zip and the packages install is written as they were staged, whatever
// the build's umask or the npm packages' own modes: folders and executables
// 0755, other files 0644. Links are left out, their modes mean nothing.
TEST(ReleaseFiles, NothingInTheZipOrThePackagesIsWritableByOthersOrSetId) {
    const auto deb = artifact("_amd64.deb");
    const auto package = output_of("dpkg-deb -f " + quoted(deb) + " Package").text;
    ASSERT_FALSE(package.empty());
    const std::string opt = "./opt/" + package.substr(0, package.find('\n'));
    struct Row {
        const char* name;
        std::string command;
        std::string executable;  // how the program's line ends
        std::string server;      // and the server's
    };
    const Row rows[] = {
        {"zip", "zipinfo " + quoted(artifact("_linux-x86_64.zip")), " fennic", " .next/standalone/server.js"},
        {"deb", "dpkg-deb -c " + quoted(deb), " " + opt + "/fennic", " " + opt + "/.next/standalone/server.js"},
        {"rpm", "rpm -qlvp " + quoted(artifact(".x86_64.rpm")), " " + opt.substr(1) + "/fennic",
         " " + opt.substr(1) + "/.next/standalone/server.js"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto listing = output_of(row.command);
        ASSERT_TRUE(listing.ok()) << row.command;
        std::map<std::string, std::size_t> modes;
        std::vector<std::string> unsafe;
        for (const auto& entry : listed_entries(listing.text)) {
            if (entry.mode[0] == 'l') continue;
            ++modes[entry.mode];
            if (unsafe_mode(entry.mode)) unsafe.push_back(entry.line);
            if (entry.line.ends_with(row.executable)) {
                EXPECT_EQ(entry.mode, "-rwxr-xr-x") << entry.line;
            }
            if (entry.line.ends_with(row.server)) {
                EXPECT_EQ(entry.mode, "-rw-r--r--") << entry.line;
            }
        }
        EXPECT_EQ(modes.size(), 3u) << "expected only -rw-r--r--, -rwxr-xr-x and drwxr-xr-x: "
                                    << testing::PrintToString(modes);
        EXPECT_GT(modes["-rwxr-xr-x"], 0u);
        EXPECT_GT(modes["-rw-r--r--"], 0u);
        EXPECT_GT(modes["drwxr-xr-x"], 0u);
        EXPECT_TRUE(unsafe.empty()) << unsafe.size() << " entries, the first ones:\n"
                                    << testing::PrintToString(std::vector<std::string>(
                                           unsafe.begin(), unsafe.begin() + std::min<std::size_t>(unsafe.size(), 10)));
    }
}

// The Linux zip carries the icons of its own app only, whatever else the
// build folder it was made from once held (the packages install that set).
TEST(ReleaseFiles, TheZipCarriesOnlyItsOwnAppsIcons) {
    for (const auto& app : {demo_app(), test_app()}) {
        if (app.release.empty()) continue;  // a build configured without the test app's release
        const std::string id = app.identity["identifier"];
        SCOPED_TRACE(id);
        const auto names = output_of("unzip -Z1 " + quoted(artifact(app.release, "_linux-x86_64.zip")));
        ASSERT_TRUE(names.ok());
        std::istringstream lines(names.text);
        std::vector<std::string> icons;
        std::vector<std::string> foreign;
        for (std::string name; std::getline(lines, name);) {
            if (!name.starts_with("icons/") || name.ends_with("/")) continue;
            icons.push_back(name);
            if (!name.ends_with("/apps/" + id + ".png")) foreign.push_back(name);
        }
        EXPECT_FALSE(icons.empty());
        EXPECT_TRUE(foreign.empty()) << testing::PrintToString(foreign);
    }
}

// scripts/test.sh gives the release a throwaway Authenticode certificate and
// leaves it beside the release folder; the installer's signature verifies
// with it as the only trusted root, and not once a byte has changed.
TEST(ReleaseFiles, WindowsInstallerCarriesItsAuthenticodeSignature) {
    const fs::path cert = kRelease.parent_path() / "authenticode-cert.pem";
    if (!fs::exists(cert)) GTEST_SKIP() << "the release was made without an Authenticode certificate";
    const fs::path setup = artifact("_x64-setup.exe");
    const auto verify = [&](const fs::path& file) {
        return output_of("osslsigncode verify -CAfile " + quoted(cert) + " -in " + quoted(file) + " 2>&1");
    };
    const auto good = verify(setup);
    EXPECT_TRUE(good.ok()) << good.text;
    // scripts/test.sh's release has its signatures countersigned by a local
    // time-stamp authority, whose certificate it leaves beside the
    // certificate: the installer's signature carries that time stamp.
    const fs::path tsa = kRelease.parent_path() / "timestamp-cert.pem";
    if (fs::exists(tsa)) {
        const auto stamped = output_of("osslsigncode verify -CAfile " + quoted(cert) + " -TSA-CAfile " + quoted(tsa) +
                                       " -in " + quoted(setup) + " 2>&1");
        EXPECT_TRUE(stamped.ok()) << stamped.text;
        EXPECT_NE(stamped.text.find("Timestamp time: "), std::string::npos) << stamped.text;
        EXPECT_NE(stamped.text.find("Timestamp Server Signature verification: ok"), std::string::npos) << stamped.text;
        EXPECT_NE(stamped.text.find("Subject: /CN=Fennic test time-stamping"), std::string::npos) << stamped.text;
    } else {
        ADD_FAILURE() << "no " << tsa << ": the release beside " << cert << " was made without --timestamp-url";
    }

    test::TempDir dir;
    const fs::path changed = dir.path() / "changed-setup.exe";
    std::string bytes = test::read_file(setup);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    test::write_file(changed, bytes);
    EXPECT_FALSE(verify(changed).ok());
}

// The program of a package installed under ROOT/opt/NAME, started from there
// under its own Xvfb: it serves its app with the Node it carries, the page
// gets the version from the shell (and, for the test app, a resized image
// from the optimizer) and the window has the identifier as its class.
void expect_installed_program_starts(const ReleasedApp& app, const fs::path& root, const std::string& name,
                                     const fs::path& dir) {
    const std::string id = app.identity["identifier"];
    test::Xvfb x;
    const auto home = dir / "home";
    const auto tmp = dir / "tmp";
    fs::create_directories(tmp);
    const auto report_file = dir / "report.log";
    const auto exe = root / ("opt/" + name + "/fennic");
    test::ChildProcess program(exe, {}, program_environment(x, home, tmp, {{app.report_variable, report_file.string()}}),
                               std::nullopt, {"XDG_RUNTIME_DIR"});
    const auto startup_log = [&] {
        std::string text;
        for (const auto& entry : fs::directory_iterator(tmp)) {
            if (entry.path().filename().string().ends_with("-startup.log")) text += test::read_file(entry.path());
        }
        return text;
    };
    std::optional<PageReport> report;
    ASSERT_TRUE(test::wait_until([&] { return (report = page_report(app, report_file)).has_value(); }, 120s))
        << startup_log();
    expect_page_report(app, *report);
    const auto log = startup_log();
    EXPECT_NE(log.find("start_server: node=" + (root / "opt" / name / "runtime/node/node").string() + " "),
              std::string::npos)
        << log;
    const auto window = test::find_window(x.display(), app.identity["window"]["title"].get<std::string>());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(output_of("xprop -display " + x.display() + " -id " + std::to_string(window->id) + " WM_CLASS").text,
              "WM_CLASS(STRING) = \"" + id + "\", \"" + id + "\"\n");
    program.send_signal(SIGTERM);
    EXPECT_TRUE(program.wait_for_exit(30s).has_value());
}

// What a package installed under ROOT left once removed: nothing but the
// package database (under DATABASE).
std::vector<std::string> left_after_removal(const fs::path& root, const std::string& database) {
    std::vector<std::string> left;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), root).string();
        if (relative.starts_with(database)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory() || it->is_symlink()) left.push_back(relative);
    }
    return left;
}

// The files both packages install beside the bundle's own.
std::vector<std::string> expected_package_files(const json& identity, const std::string& name) {
    const std::string id = identity["identifier"];
    const std::string opt = "/opt/" + name;
    return {opt + "/fennic", opt + "/fennic-app.so", opt + "/fennic-webkit.so", opt + "/runtime/node/node",
            opt + "/.next/standalone/server.js", opt + "/installed-by-package-manager", "/usr/bin/" + name,
            "/usr/share/applications/" + id + ".desktop", "/usr/share/icons/hicolor/256x256/apps/" + id + ".png",
            "/usr/share/icons/hicolor/48x48/apps/" + id + ".png"};
}

// The installed desktop entry validates and takes its values from the app's fennic.json;
// the launcher hands files and URLs over (%U).
void expect_desktop_entry(const json& identity, const fs::path& root, const std::string& name) {
    const std::string id = identity["identifier"];
    const auto desktop = root / ("usr/share/applications/" + id + ".desktop");
    EXPECT_EQ(test::run_program({"desktop-file-validate", desktop.string()}), 0);
    const auto entry = test::read_file(desktop);
    EXPECT_NE(entry.find("\nIcon=" + id + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nStartupWMClass=" + id + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=/opt/" + name + "/fennic %U\n"), std::string::npos) << entry;
    const std::string categories = identity.value("categories", std::string("Utility;"));
    EXPECT_NE(entry.find("\nCategories=" + categories + "\n"), std::string::npos) << entry;
}

// What a native module's header says it was built for, read here on its own
// rather than by the release's check: "ELF64 x86-64", "PE32+ x86-64", or the
// header's first bytes.
std::string native_kind(const std::string& b) {
    const auto u16 = [&](std::size_t at) {
        return at + 2 <= b.size() ? static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
                                        static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8
                                  : 0u;
    };
    if (b.size() >= 20 && b.compare(0, 4, "\x7f" "ELF") == 0) {
        return std::string(b[4] == 2 ? "ELF64" : "ELF32") + (u16(18) == 0x3e ? " x86-64" : " other");
    }
    if (b.size() >= 0x40 && b.compare(0, 2, "MZ") == 0) {
        const std::size_t pe = u16(0x3c) | static_cast<std::size_t>(u16(0x3e)) << 16;
        if (pe + 26 <= b.size() && b.compare(pe, 4, std::string("PE\0\0", 4)) == 0) {
            return std::string(u16(pe + 24) == 0x20b ? "PE32+" : "PE32") + (u16(pe + 4) == 0x8664 ? " x86-64" : " other");
        }
    }
    return "unknown: " + testing::PrintToString(b.substr(0, 8));
}

// Every native Node module of the Linux zip is an ELF x86-64 binary, and every
// one of the Windows bundle is PE32+ x86-64: the web app is built on Linux,
// and its Windows bundle gets the Windows builds in place of the Linux ones.
// The Windows bundle is read where the release staged it for its installer
// (build-release/stage-windows, beside the release folder scripts/test.sh
// asks for); the installer itself cannot be unpacked here.
TEST(ReleaseFiles, NativeModulesAreBuiltForTheirBundlesPlatform) {
    const auto zip = artifact("_linux-x86_64.zip");
    const auto names = output_of("unzip -Z1 " + quoted(zip));
    ASSERT_TRUE(names.ok());
    std::istringstream lines(names.text);
    std::size_t linux_modules = 0;
    for (std::string name; std::getline(lines, name);) {
        if (!name.ends_with(".node")) continue;
        ++linux_modules;
        EXPECT_EQ(native_kind(output_of("unzip -p " + quoted(zip) + " " + quoted(fs::path(name))).text), "ELF64 x86-64") << name;
    }
    const fs::path windows_stage = kRelease.parent_path().parent_path() / "stage-windows";
    if (!fs::exists(windows_stage / "fennic.exe")) {
        GTEST_SKIP() << linux_modules << " module(s) in the zip checked; no staged Windows bundle at " << windows_stage;
    }
    std::size_t windows_modules = 0;
    for (const auto& entry : fs::recursive_directory_iterator(windows_stage)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".node") continue;
        ++windows_modules;
        EXPECT_EQ(native_kind(test::read_file(entry.path())), "PE32+ x86-64") << entry.path();
    }
    // The same modules on both sides: none dropped for Windows.
    EXPECT_EQ(windows_modules, linux_modules);
}

// The two kinds of system package, each installed into a scratch root with
// a package database of its own (no dependencies checked: this machine is
// no target system of either).
enum class PackageKind { deb, rpm };
void PrintTo(PackageKind kind, std::ostream* os) { *os << (kind == PackageKind::deb ? ".deb" : ".rpm"); }

// The package's name, as its own metadata says.
std::string package_name(PackageKind kind, const fs::path& file) {
    const auto name = kind == PackageKind::deb ? output_of("dpkg-deb -f " + quoted(file) + " Package").text
                                               : output_of("rpm -qp --qf '%{NAME}\\n' " + quoted(file)).text;
    return name.substr(0, name.find('\n'));
}

// What both package tests do once a package's own metadata is checked: the
// package installed into a scratch root, its files, its desktop entry, the
// program started from there with its own Node, its removal, and nothing left
// behind but the package database.
void expect_package_installs_starts_and_removes(const ReleasedApp& app, PackageKind kind, const fs::path& file) {
    const std::string name = package_name(kind, file);
    ASSERT_FALSE(name.empty()) << file;
    test::TempDir dir;
    const auto root = dir / "root";
    fs::create_directories(root);
    std::string tool;
    std::string database;
    if (kind == PackageKind::deb) {
        for (const char* sub : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"}) {
            fs::create_directories(root / sub);
        }
        test::write_file(root / "var/lib/dpkg/status", "");
        tool = "dpkg --root=" + quoted(root) + " --force-depends ";
        database = "var/lib/dpkg";
    } else {
        // Debian's rpm keeps its database in the home folder unless told.
        tool = "rpm --root " + quoted(root) + " --dbpath /var/lib/rpm ";
        database = "var/lib/rpm";
        ASSERT_TRUE(output_of(tool + "--initdb >&2").ok());
    }
    // The package's absolute path, since rpm reads relative ones below the root.
    const auto install = kind == PackageKind::deb ? "-i " : "--nodeps -i ";
    ASSERT_TRUE(output_of(tool + install + quoted(fs::absolute(file)) + " >&2").ok());

    std::set<std::string> files;
    std::istringstream listing(output_of(tool + (kind == PackageKind::deb ? "-L " : "-ql ") + name).text);
    for (std::string line; std::getline(listing, line);) files.insert(line);
    for (const auto& expected : expected_package_files(app.identity, name)) {
        EXPECT_TRUE(files.contains(expected)) << expected;
    }
    EXPECT_EQ(fs::status(root / ("opt/" + name + "/fennic")).permissions(), fs::perms(0755));
    EXPECT_EQ(test::read_file(root / ("opt/" + name + "/installed-by-package-manager")),
              kind == PackageKind::deb ? "deb\n" : "rpm\n");
    expect_desktop_entry(app.identity, root, name);

    expect_installed_program_starts(app, root, name, dir.path());

    ASSERT_TRUE(output_of(tool + (kind == PackageKind::deb ? "-r " : "--nodeps -e ") + name + " >&2").ok());
    const auto left = left_after_removal(root, database);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    EXPECT_FALSE(fs::exists(root / "opt" / name));
}

// The .deb in a scratch package database: its files, the program started
// from there with its own Node, the window's class and the removal.
TEST(ReleaseDeb, InstallsStartsFromOptAndRemovesCleanly) {
    const auto identity = app_identity();
    const auto deb = artifact("_amd64.deb");
    const auto field = [&](const std::string& key) {
        return output_of("dpkg-deb -f " + quoted(deb) + " " + key).text;
    };
    EXPECT_EQ(field("Version"), identity["version"].get<std::string>() + "-1\n");
    EXPECT_EQ(field("Maintainer"), identity["maintainer"].get<std::string>() + "\n");
    EXPECT_NE(output_of("dpkg-deb -f " + quoted(deb) + " Depends").text.find("libwebkit2gtk-4.1-0"), std::string::npos);

    expect_package_installs_starts_and_removes(demo_app(), PackageKind::deb, deb);
}

// The lines of lintian's report, as (kind, tag, what it points at); the kind
// is E, W, I, P, X or O (overridden).
struct LintianTag {
    std::string kind;
    std::string tag;
    std::string line;
};
std::vector<LintianTag> lintian_tags(const std::string& report) {
    static const std::regex kLine("^([EWIPXO]): [^ :]+: ([a-z0-9][a-z0-9+.-]*)( .*)?$");
    std::vector<LintianTag> tags;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, kLine)) tags.push_back({match[1].str(), match[2].str(), line});
    }
    return tags;
}

// lintian finds no error in the .deb: the package names a maintainer with a
// real address and carries a machine-readable copyright file and a
// compressed changelog; its binaries are stripped, position-independent and
// carry no odd modes. Only the two rules a self-contained program under
// /opt cannot follow are overridden, by the package's own override file.
TEST(ReleaseDeb, LintianFindsNoErrorAndNoModeOrHardeningWarning) {
    const auto deb = artifact("_amd64.deb");
    const auto package = output_of("dpkg-deb -f " + quoted(deb) + " Package").text;
    const std::string name = package.substr(0, package.find('\n'));
    const auto report = output_of("lintian --show-overrides --tag-display-limit 0 " + quoted(deb));
    const auto tags = lintian_tags(report.text);
    ASSERT_FALSE(tags.empty()) << "lintian said nothing: " << report.text;
    const std::set<std::string> overridable = {"dir-or-file-in-opt", "embedded-library"};
    const std::set<std::string> forbidden_warnings = {
        "hardening-no-pie", "non-standard-file-perm", "non-standard-dir-perm", "non-standard-executable-perm",
        "executable-is-not-world-readable", "setuid-binary", "setgid-binary", "bogus-mail-host"};
    std::vector<std::string> wrong;
    std::size_t opt_errors = 0;  // one per file: counted, not listed
    bool overridden_opt = false;
    for (const auto& t : tags) {
        if (t.kind == "E" && t.tag == "dir-or-file-in-opt") ++opt_errors;
        else if (t.kind == "E") wrong.push_back(t.line);
        // The Node project builds its Linux binary as a fixed-position
        // executable; the bundle carries that binary as published.
        const bool published_node =
            t.tag == "hardening-no-pie" && t.line.ends_with(" [opt/" + name + "/runtime/node/node]");
        if (t.kind == "W" && forbidden_warnings.contains(t.tag) && !published_node) wrong.push_back(t.line);
        if (t.kind == "O" && !overridable.contains(t.tag)) wrong.push_back(t.line);
        overridden_opt = overridden_opt || (t.kind == "O" && t.tag == "dir-or-file-in-opt");
    }
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
    EXPECT_EQ(opt_errors, 0u) << "files under /opt reported, not overridden";
    EXPECT_TRUE(overridden_opt) << "the bundle under /opt should be there, its tags overridden";

    // The documents lintian looks for, read from the package.
    const auto member = [&](const std::string& path) {
        return output_of("dpkg-deb --fsys-tarfile " + quoted(deb) + " | tar -xOf - ./" + path);
    };
    const auto identity = app_identity();
    const auto copyright = member("usr/share/doc/" + name + "/copyright");
    ASSERT_TRUE(copyright.ok());
    const std::string format = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";
    EXPECT_TRUE(copyright.text.starts_with(format))
        << copyright.text;
    EXPECT_NE(copyright.text.find("\nUpstream-Name: " + identity["productName"].get<std::string>() + "\n"),
              std::string::npos)
        << copyright.text;
    const auto changelog = output_of("dpkg-deb --fsys-tarfile " + quoted(deb) + " | tar -xOf - ./usr/share/doc/" +
                                     name + "/changelog.Debian.gz | gzip -dc");
    ASSERT_TRUE(changelog.ok());
    EXPECT_TRUE(changelog.text.starts_with(name + " (" + identity["version"].get<std::string>() + "-1) "))
        << changelog.text;
    EXPECT_NE(changelog.text.find("\n -- " + identity["maintainer"].get<std::string>() + "  "), std::string::npos)
        << changelog.text;
    // The override file overrides those two rules and nothing else.
    const auto overrides = member("usr/share/lintian/overrides/" + name);
    ASSERT_TRUE(overrides.ok());
    std::istringstream lines(overrides.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.starts_with("#")) continue;
        const auto tag = line.substr(line.find(": ") + 2, line.find(' ', line.find(": ") + 2) - line.find(": ") - 2);
        EXPECT_TRUE(overridable.contains(tag)) << line;
    }
}

// The .rpm: its metadata from the app's fennic.json, installed into a scratch root (no
// dependencies checked: this is no RPM system) with the same files as the
// .deb, the program started from there and the removal.
TEST(ReleaseRpm, CarriesTheIdentityInstallsIntoAScratchRootAndStarts) {
    const auto identity = app_identity();
    const auto rpm_file = artifact(".x86_64.rpm");
    const auto info = output_of("rpm -qip " + quoted(rpm_file) + " 2>&1");
    ASSERT_TRUE(info.ok()) << info.text;
    const auto query = output_of(
        "rpm -qp --qf '%{NAME}\\n%{VERSION}-%{RELEASE}\\n%{ARCH}\\n%{PACKAGER}\\n%{SUMMARY}\\n' " + quoted(rpm_file));
    ASSERT_TRUE(query.ok());
    std::istringstream fields(query.text);
    std::string name, version, arch, packager, summary;
    std::getline(fields, name);
    std::getline(fields, version);
    std::getline(fields, arch);
    std::getline(fields, packager);
    std::getline(fields, summary);
    EXPECT_EQ(name + "\n", output_of("dpkg-deb -f " + quoted(artifact("_amd64.deb")) + " Package").text);
    EXPECT_EQ(version, identity["version"].get<std::string>() + "-1");
    EXPECT_EQ(arch, "x86_64");
    EXPECT_EQ(packager, identity["maintainer"].get<std::string>());
    EXPECT_EQ(summary, identity["description"].get<std::string>());

    expect_package_installs_starts_and_removes(demo_app(), PackageKind::rpm, rpm_file);
}


// An older copy, built with the release's key and the local server as its
// endpoint, finds the released zip, installs it, and the released program
// answers from the same folder with the new version.
TEST(ReleaseZip, AnOlderInstalledCopyUpdatesToTheRelease) {
    // The swap helper and the new program become this test's children, so it
    // can wait for them and end them by id.
    test::AdoptOrphans adopt;
    const auto identity = app_identity();
    test::TempDir dir;
    const auto apps = dir / "apps";
    const auto work = dir / "work";
    const auto home = dir / "home";
    const auto tmp = dir / "tmp";
    for (const auto& p : {apps, work, home, tmp}) fs::create_directories(p);
    const auto bundle = test::stage_bundle(apps / "bundle", std::nullopt, FENNIC_RELEASE_OLD_EXECUTABLE);
    test::HttpsServer server(kRelease, work, FENNIC_RELEASE_PORT);
    test::Xvfb x;
    const auto fixture_log = dir / "fixture.log";
    const auto loaded = dir / "loaded.log";
    test::ChildProcess program(bundle.exe, {"--from-test"},
                               program_environment(x, home, tmp,
                                                   {{"SSL_CERT_FILE", server.certificates().ca.string()},
                                                    {"FIXTURE_LOG", fixture_log.string()},
                                                    {"FIXTURE_PAGES", kPages.string()},
                                                    {"FIXTURE_START_PAGE", "/pages/update-install.html"},
                                                    {"FENNIC_DEMO_LOAD_LOG", loaded.string()}}),
                               std::nullopt, {"XDG_RUNTIME_DIR"});

    const auto status = program.wait_for_exit(300s);
    ASSERT_TRUE(status.has_value()) << "the old program did not end: " << test::read_file(fixture_log);
    EXPECT_EQ(*status, 0) << test::read_file(fixture_log);
    ASSERT_TRUE(test::wait_until([&] { return !loaded_line(loaded).empty(); }, 180s))
        << test::read_file(fixture_log) << test::read_file(tmp / "fennic-moxtel-startup.log");
    EXPECT_TRUE(loaded_line(loaded).ends_with(" version=" + identity["version"].get<std::string>()))
        << loaded_line(loaded);

    // The released bundle now fills the folder, with its pinned Node.
    const auto folder = fs::canonical(bundle.dir);
    EXPECT_TRUE(fs::exists(folder / ".next/standalone/server.js"));
    EXPECT_EQ(output_of(quoted(folder / "runtime/node/node") + " --version").text,
              "v" + output_of("awk '$1 == \"version\" { print $2 }' " +
                              quoted(fs::path(FENNIC_SOURCE_DIR) / "packaging/node-runtime")).text);
    EXPECT_FALSE(fs::exists(folder / "installed-by-package-manager"));

    const auto started = test::process_running(folder / "fennic");
    ASSERT_TRUE(started.has_value());
    ::kill(*started, SIGTERM);
    EXPECT_TRUE(test::wait_until(
        [&] { return ::waitpid(*started, nullptr, WNOHANG) == *started || !test::process_alive(*started); }, 30s));
}

// The checks of the test app's release (made from outside the checkout,
// which that run checks it left as it was) are skipped by a build configured
// without one.
#define REQUIRE_TEST_APP_RELEASE()                                         \
    if (kTestAppRelease.empty()) {                                         \
        GTEST_SKIP() << "configured without FENNIC_TEST_APP_RELEASE_DIR"; \
    }

// The test app's pre-release (2.1.0-beta.1): its zip and latest.json keep the
// semantic version; the .deb and the .rpm write it with a tilde, which both
// package managers order before the release 2.1.0 itself.
TEST(TestAppRelease, PackagesWriteThePreReleaseTheirOwnWay) {
    REQUIRE_TEST_APP_RELEASE();
    const auto app = test_app();
    const std::string version = app.identity["version"];
    ASSERT_EQ(version, "2.1.0-beta.1");
    EXPECT_EQ(kTestAppRelease.filename(), version);
    EXPECT_EQ(json::parse(test::read_file(kTestAppRelease / "latest.json"))["version"], version);
    EXPECT_EQ(artifact(kTestAppRelease, "_linux-x86_64.zip").filename(), "Fennic-Notes_2.1.0-beta.1_linux-x86_64.zip");

    const auto deb = artifact(kTestAppRelease, "_amd64.deb");
    EXPECT_EQ(output_of("dpkg-deb -f " + quoted(deb) + " Version").text, "2.1.0~beta.1-1\n");
    EXPECT_EQ(deb.filename(), "fennic-notes_2.1.0~beta.1-1_amd64.deb");
    EXPECT_TRUE(output_of("dpkg --compare-versions 2.1.0~beta.1-1 lt 2.1.0-1").ok());
    const auto rpm = artifact(kTestAppRelease, ".x86_64.rpm");
    EXPECT_EQ(output_of("rpm -qp --qf '%{VERSION}-%{RELEASE}' " + quoted(rpm)).text, "2.1.0~beta.1-1");
    EXPECT_EQ(output_of("rpm --eval '%{lua: print(rpm.vercmp(\"2.1.0~beta.1\", \"2.1.0\"))}'").text, "-1\n");
    // Its own identity, not the demo's.
    EXPECT_EQ(package_name(PackageKind::deb, deb), "fennic-notes");
    EXPECT_EQ(output_of("dpkg-deb -f " + quoted(deb) + " Maintainer").text,
              app.identity["maintainer"].get<std::string>() + "\n");
}

// The test app's program from its zip and the demo's from theirs, at the same
// time for the same user (one home, one data folder, one temporary folder)
// and on one display: each serves its own app on its own port, answers its
// own version, writes its own startup log, keeps its storage in a folder of
// its own identifier, and the test app's next/image answers a resized image.
TEST(TestAppRelease, ZipRunsBesideTheDemosWithItsOwnStorageAndPort) {
    REQUIRE_TEST_APP_RELEASE();
    test::TempDir dir;
    const auto home = dir / "home";
    const auto tmp = dir / "tmp";
    fs::create_directories(tmp);
    test::Xvfb x;
    struct Running {
        ReleasedApp app;
        fs::path report;
        std::unique_ptr<test::ChildProcess> program;
    };
    std::vector<Running> running;
    for (auto app : {test_app(), demo_app()}) {
        const std::string id = app.identity["identifier"];
        const auto folder = dir / id;
        fs::create_directories(folder / "bundle");
        ASSERT_TRUE(output_of("unzip -q " + quoted(artifact(app.release, "_linux-x86_64.zip")) + " -d " +
                              quoted(folder / "bundle") + " >&2")
                        .ok());
        const auto report = folder / "report.log";
        auto program = std::make_unique<test::ChildProcess>(
            folder / "bundle" / "fennic", std::vector<std::string>{},
            program_environment(x, home, tmp, {{app.report_variable, report.string()}}),
            std::nullopt, std::vector<std::string>{"XDG_RUNTIME_DIR"});
        running.push_back({app, report, std::move(program)});
    }
    std::set<std::string> ports;
    for (auto& r : running) {
        SCOPED_TRACE(r.app.identity["identifier"].get<std::string>());
        std::optional<PageReport> report;
        ASSERT_TRUE(test::wait_until([&] { return (report = page_report(r.app, r.report)).has_value(); }, 120s));
        expect_page_report(r.app, *report);
        EXPECT_TRUE(test::find_window(x.display(), r.app.identity["window"]["title"].get<std::string>()).has_value());
        // The port each server chose, as its own startup log says: the log's
        // name is derived from the app's identifier.
        NameSources sources;
        sources.identifier = r.app.identity["identifier"].get<std::string>();
        sources.product_name = r.app.identity["productName"].get<std::string>();
        if (r.app.identity.contains("names") && r.app.identity["names"].contains("startupLog")) {
            sources.startup_log = r.app.identity["names"]["startupLog"].get<std::string>();
        }
        const auto names = derive_app_names(sources);
        ASSERT_TRUE(names.ok()) << names.error();
        const std::string log = test::read_file(tmp / names->startup_log);
        std::smatch port;
        ASSERT_TRUE(std::regex_search(log, port, std::regex("start_server: selected_port=([0-9]+)"))) << log;
        ports.insert(port[1].str());
        if (r.app.resizes_images) {
            EXPECT_EQ(report->origin, "http://127.0.0.1:" + port[1].str());
        }
        EXPECT_TRUE(fs::is_directory(home / "data" / r.app.identity["identifier"].get<std::string>()));
    }
    EXPECT_EQ(ports.size(), 2u) << "both servers on one port";
    std::set<std::string> logs;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        if (entry.path().filename().string().ends_with("-startup.log")) logs.insert(entry.path().filename().string());
    }
    EXPECT_EQ(logs.size(), 2u) << "one startup log each";
    for (auto& r : running) {
        r.program->send_signal(SIGTERM);
        EXPECT_TRUE(r.program->wait_for_exit(30s).has_value());
    }
}

// The test app's .deb and .rpm, installed into scratch roots, start and
// serve resized images with the native image library they carry.
class TestAppPackages : public testing::TestWithParam<PackageKind> {};

TEST_P(TestAppPackages, InstallStartServeResizedImagesAndRemove) {
    REQUIRE_TEST_APP_RELEASE();
    const auto file = artifact(kTestAppRelease, GetParam() == PackageKind::deb ? "_amd64.deb" : ".x86_64.rpm");
    expect_package_installs_starts_and_removes(test_app(), GetParam(), file);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TestAppPackages, testing::Values(PackageKind::deb, PackageKind::rpm),
                         [](const testing::TestParamInfo<PackageKind>& row) {
                             return std::string(row.param == PackageKind::deb ? "Deb" : "Rpm");
                         });

}  // namespace
}  // namespace fennic
