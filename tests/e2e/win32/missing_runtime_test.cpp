// The staged Windows bundle under Wine, where no WebView2 runtime exists:
// fennic.exe boots, finds node.exe and the server, picks a port (the
// remembered one first), adds the firewall rule, starts node with its data
// folder, and then fails at create_main_window with the loader's error,
// leaving no node.exe behind and the remembered port as it was
// (FENNIC_WINDOWS_EXECUTABLE names the program).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "support/win32/child_support.h"
#include "support/win32/folder_access.h"
#include "sys/paths.h"
#include "sys/win32/wide_text.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;

// Stages a bundle in a temporary folder, runs its program to the end, and judges the failed start
// by exit status, startup log and leftover processes. The child gets its own TEMP and TMP, so the
// log read afterwards comes from this run alone. The run blocks until the program has ended, which
// is why the log and the process list are examined only after it. A log that cannot be opened
// reads as no lines, which the test rejects before looking at the first or last one.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Binary mode keeps the CR of a CRLF ending, so "a\r\n" arrives here as "a\r" and is
        // stored as "a".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Runs the program with TEMP and TMP set to `temp`, and the fixture server's
// log at `fixture_log`, and gives its exit status.
DWORD run_program(const fs::path& exe, const fs::path& temp, const fs::path& fixture_log) {
    std::wstring environment;
    for (const wchar_t* entry = ::GetEnvironmentStringsW(); *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        if (_wcsnicmp(text.c_str(), L"TEMP=", 5) == 0 || _wcsnicmp(text.c_str(), L"TMP=", 4) == 0 ||
            _wcsnicmp(text.c_str(), L"FIXTURE_LOG=", 12) == 0) {
            continue;
        }
        environment += text;
        environment += L'\0';
    }
    environment += L"TEMP=" + temp.wstring() + L'\0';
    environment += L"TMP=" + temp.wstring() + L'\0';
    environment += L"FIXTURE_LOG=" + fixture_log.wstring() + L'\0';
    environment += L'\0';

    std::wstring command_line = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), exe.parent_path().c_str(), &startup, &process)) {
        ADD_FAILURE() << "fennic.exe could not be started: " << ::GetLastError();
        return ~DWORD{0};
    }
    // A hang guard, not a measurement: the start fails within the server's
    // readiness wait.
    if (::WaitForSingleObject(process.hProcess, 180000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ADD_FAILURE() << "fennic.exe did not end";
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
}

// The running processes whose program is `exe`.
std::vector<DWORD> processes_of(const fs::path& exe) {
    std::vector<DWORD> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        // Some processes cannot be opened, or have ended since the snapshot; they are passed over.
        if (process == nullptr) continue;
        wchar_t path[MAX_PATH * 2] = {};
        // Capacity in characters on entry, path length on return, so it is set afresh for each
        // process.
        DWORD size = MAX_PATH * 2;
        if (::QueryFullProcessImageNameW(process, 0, path, &size)) {
            std::error_code error;
            // Compares the files themselves, not the spelling of their paths; the error_code
            // overload reports failure instead of throwing.
            if (fs::equivalent(fs::path(path), exe, error)) found.push_back(entry.th32ProcessID);
        }
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return found;
}

// The program, the WebView2 loader, node.exe and the fixture server, laid
// out as a bundle in `bundle`; gives the program's path.
fs::path stage_bundle(const fs::path& bundle) {
    fs::create_directories(bundle / "runtime" / "node");
    fs::create_directories(bundle / ".next" / "standalone" / ".next" / "static");
    const fs::path exe = bundle / "fennic.exe";
    fs::copy_file(test::host_path(FENNIC_WINDOWS_EXECUTABLE), exe);
    fs::copy_file(test::host_path(FENNIC_WINDOWS_EXECUTABLE).parent_path() / "WebView2Loader.dll",
                  bundle / "WebView2Loader.dll");
    fs::copy_file(test::host_path(FENNIC_WINDOWS_NODE), bundle / "runtime" / "node" / "node.exe");
    fs::copy_file(test::host_path(FENNIC_TEST_FIXTURES) / "server" / "server.js",
                  bundle / ".next" / "standalone" / "server.js");
    return exe;
}

TEST(WindowsBundle, WithoutAWebViewRuntimeTheStartEndsAtTheMainWindowAndStopsNode) {
    test::TempDir dir;
    const fs::path exe = stage_bundle(dir.path() / "bundle");
    const fs::path node = exe.parent_path() / "runtime" / "node" / "node.exe";
    const fs::path temp = dir.path() / "temp";
    fs::create_directories(temp);

    // The application's local-data folder is the prefix's own, shared with
    // other runs: the test starts it without a data folder and with a
    // remembered port that is not the lowest free one.
    const auto local_data = sys::local_app_data_dir();
    ASSERT_TRUE(local_data.has_value());
    const fs::path app_local = *local_data / "com.fennic.moxtel";
    const fs::path server_data = app_local / "server-data";
    fs::remove_all(server_data);
    fs::create_directories(app_local);
    { std::ofstream(app_local / "server-port", std::ios::binary) << "5004\n"; }

    const fs::path fixture_log = dir.path() / "fixture.log";
    EXPECT_EQ(run_program(exe, temp, fixture_log), 1u);

    const auto lines = lines_of(temp / "fennic-moxtel-startup.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "================ app boot ================");
    const auto has_line = [&lines](const std::string& start) {
        for (const auto& line : lines) {
            if (line.rfind(start, 0) == 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(has_line("setup: resource_dir=")) << "no resource line";
    EXPECT_TRUE(has_line("start_server: node=")) << "no discovery line";
    EXPECT_TRUE(has_line("start_server: selected_port=5004")) << "the remembered port was not taken";
    EXPECT_TRUE(has_line("firewall rule add")) << "no firewall line";
    const std::string failure =
        "setup error at create_main_window: Failed to create main window: "
        "the WebView2 environment could not be created: ";
    ASSERT_EQ(lines.back().rfind(failure, 0), 0u) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" (HRESULT 0x80070002)")) << lines.back();
    EXPECT_TRUE(processes_of(node).empty()) << "node.exe outlived the failed start";

    // Node was told its data folder, made before it started, owner-only,
    // inside the application's local-data folder and outside the bundle.
    std::vector<std::string> env_lines;
    for (const auto& line : lines_of(fixture_log)) {
        if (line.rfind("env ", 0) == 0) env_lines.push_back(line.substr(4));
    }
    ASSERT_EQ(env_lines.size(), 1u);
    const auto env = nlohmann::json::parse(env_lines[0], nullptr, false);
    EXPECT_EQ(env.value("FENNIC_APP_DATA_DIR", ""), sys::path_to_text(server_data)) << env_lines[0];
    EXPECT_TRUE(fs::is_directory(server_data));
    EXPECT_TRUE(test::only_the_user_admitted(server_data));
}

// A start that fails at its window does not move the page's origin: with the
// remembered port taken, the server answers on another one, and the
// remembered port stays as it was.
TEST(WindowsBundle, AStartThatNeverShowsItsWindowLeavesTheRememberedPort) {
    test::TempDir dir;
    const fs::path exe = stage_bundle(dir.path() / "bundle");
    const fs::path temp = dir.path() / "temp";
    fs::create_directories(temp);
    const auto local_data = sys::local_app_data_dir();
    ASSERT_TRUE(local_data.has_value());
    const fs::path port_file = *local_data / "com.fennic.moxtel" / "server-port";
    fs::create_directories(port_file.parent_path());
    { std::ofstream(port_file, std::ios::binary) << "5004\n"; }
    test::LoopbackListener holder(5004);
    ASSERT_TRUE(holder.listening()) << "127.0.0.1:5004 is not free for the test";

    EXPECT_EQ(run_program(exe, temp, dir.path() / "fixture.log"), 1u);

    const auto lines = lines_of(temp / "fennic-moxtel-startup.log");
    const auto selected = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("start_server: selected_port=", 0) == 0;
    });
    ASSERT_NE(selected, lines.end());
    EXPECT_NE(*selected, "start_server: selected_port=5004");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("setup error at create_main_window: ", 0), 0u) << lines.back();
    std::ifstream remembered(port_file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(remembered), {}), "5004\n");
}

}  // namespace
}  // namespace fennic
