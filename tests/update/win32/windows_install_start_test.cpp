// Starting a prepared update installer through the Windows shell: a
// stand-in installer records the command line it receives, which must read
// back as the install mode's arguments, "/UPDATE", "/ARGS" and the program's
// own arguments, each intact. An installer the shell cannot start is an error
// the caller sees, not a silent success.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "sys/win32/wide_text.h"
#include "update/windows_install.h"

namespace fennic::update {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;
using Kind = ZipItem::Kind;

fs::path recorder_program() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path() / FENNIC_RECORDER_NAME;
}

std::string ascii(const fs::path& path) { return sys::win32::to_utf8(path.native()); }

// The stand-in's events, named for this test process; on the way out the
// stand-in is released and waited for, or ended.
class Recording {
public:
    explicit Recording(const fs::path& file) : file_(file) {
        const std::string base = "fennic-record-" + std::to_string(GetCurrentProcessId());
        done_ = CreateEventW(nullptr, TRUE, FALSE, sys::win32::to_wide(base + "-done").c_str());
        release_ = CreateEventW(nullptr, TRUE, FALSE, sys::win32::to_wide(base + "-release").c_str());
        env_.set("FENNIC_RECORD_FILE", ascii(file));
        env_.set("FENNIC_RECORD_DONE", base + "-done");
        env_.set("FENNIC_RECORD_RELEASE", base + "-release");
    }
    ~Recording() {
        if (release_ != nullptr) SetEvent(release_);
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
        for (HANDLE h : {done_, release_}) {
            if (h != nullptr) CloseHandle(h);
        }
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The command line the stand-in recorded, once it has; the stand-in's
    // process is held from then on, to be ended with the test.
    std::wstring command_line() {
        if (WaitForSingleObject(done_, 120000) != WAIT_OBJECT_0) return L"<the stand-in never recorded>";
        std::istringstream in(test::read_file(file_));
        std::string pid, line;
        std::getline(in, pid);
        std::getline(in, line);
        process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(pid)));
        return sys::win32::to_wide(line);
    }

private:
    fs::path file_;
    test::ScopedEnv env_;
    HANDLE done_ = nullptr;
    HANDLE release_ = nullptr;
    HANDLE process_ = nullptr;
};

std::vector<std::wstring> split_command_line(const std::wstring& line) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(argv, argv + count);
    LocalFree(argv);
    return out;
}

std::string read_stand_in() { return test::read_file(recorder_program()); }

TEST(WindowsInstallStartTest, TheInstallerReceivesItsArgumentsIntact) {
    struct Row {
        const char* name;
        bool zipped;
        InstallMode mode;
        std::vector<std::wstring> mode_args;
    };
    const Row rows[] = {
        {"bare installer, passive", false, InstallMode::Passive, {L"/P", L"/R"}},
        {"installer in a zip, quiet", true, InstallMode::Quiet, {L"/S", L"/R"}},
        {"bare installer, basic UI", false, InstallMode::BasicUi, {}},
    };
    const std::vector<std::string> args = {"--flag", "two words", "say \"hi\"", "\xc3\xbc-\xe2\x82\xac", ""};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        WindowsInstall install;
        install.update_file = dir / "update.bin";
        if (row.zipped) {
            test::write_zip(install.update_file, {{Kind::File, "notes.txt", "notes", 0644},
                                                  {Kind::File, "Fennic_0.3.2_x64-setup.exe", read_stand_in(), 0755}});
        } else {
            fs::copy_file(recorder_program(), install.update_file);
        }
        install.folder = dir / "installer";
        fs::create_directory(install.folder);
        install.mode = row.mode;
        install.args = args;
        auto start = prepare_windows_install(install);
        ASSERT_TRUE(start.ok()) << start.error();
        ASSERT_EQ(start->kind, InstallerKind::Nsis);

        Recording recording(dir / "record.txt");
        auto started = start_installer(*start);
        ASSERT_TRUE(started.ok()) << started.error();
        const std::wstring line = recording.command_line();

        // The parameters arrive exactly as planned, after the program.
        const std::wstring parameters = sys::win32::to_wide(start->parameters);
        ASSERT_GE(line.size(), parameters.size());
        EXPECT_EQ(line.substr(line.size() - parameters.size()), parameters) << sys::win32::to_utf8(line);

        const auto argv = split_command_line(line);
        ASSERT_FALSE(argv.empty());
        EXPECT_TRUE(fs::equivalent(fs::path(argv[0]), start->installer)) << sys::win32::to_utf8(argv[0]);
        std::vector<std::wstring> expected = row.mode_args;
        expected.push_back(L"/UPDATE");
        expected.push_back(L"/ARGS");
        for (const auto& a : args) expected.push_back(sys::win32::to_wide(a));
        EXPECT_EQ(std::vector<std::wstring>(argv.begin() + 1, argv.end()), expected);
    }
}

TEST(WindowsInstallStartTest, AnInstallerTheShellCannotStartIsAnError) {
    test::TempDir dir;
    WindowsInstall install;
    install.update_file = dir / "update.bin";
    fs::copy_file(recorder_program(), install.update_file);
    install.folder = dir / "installer";
    fs::create_directory(install.folder);
    auto start = prepare_windows_install(install);
    ASSERT_TRUE(start.ok()) << start.error();
    // The installer is gone by the time it is started.
    fs::remove(start->installer);
    auto started = start_installer(*start);
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("cannot start through the system shell: " + ascii(start->installer) + " ("),
              std::string::npos)
        << started.error();
    EXPECT_NE(started.error().find("(os error 2)"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace fennic::update
