// The default-handler service: a made-up document type and a made-up
// address scheme are registered for this user with a recording stand-in
// program, and the target must reach it as one argument, whatever it holds.
#include "sys/open_with_default_handler.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

fs::path recorder() {
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    return fs::path(module).parent_path() / "fennic_record_arguments.exe";
}

std::wstring random_tag() {
    std::random_device random;
    std::wostringstream text;
    text << std::hex << random();
    return text.str();
}

void set_default_value(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                                nullptr),
              ERROR_SUCCESS)
        << win32::to_utf8(key);
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(handle);
}

void set_named_value(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &handle), ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(handle);
}

// A document type and an address scheme of this user's, both opened by the
// recorder, which writes what it received to `record`. Removed again with
// the object.
class RecordingHandlers {
public:
    explicit RecordingHandlers(const fs::path& record) {
        const std::wstring tag = random_tag();
        extension_ = L".fennictest" + tag;
        prog_id_ = L"FennicTest.Document." + tag;
        scheme_ = L"fennic-test-" + tag;
        command_ = L"\"" + recorder().native() + L"\" \"" + record.native() + L"\" \"%1\"";
        register_in(HKEY_CURRENT_USER, kClasses);
        // Windows shows the user's classes in HKEY_CLASSES_ROOT; Wine 8 does
        // not, and its shell reads only the latter: there they go as well.
        HKEY merged = nullptr;
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, extension_.c_str(), 0, KEY_READ, &merged) == ERROR_SUCCESS) {
            ::RegCloseKey(merged);
        } else {
            register_in(HKEY_CLASSES_ROOT, L"");
        }
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    ~RecordingHandlers() {
        for (const auto& key : {extension_, prog_id_, scheme_}) {
            ::RegDeleteTreeW(HKEY_CURRENT_USER, (kClasses + key).c_str());
            ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        }
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    RecordingHandlers(const RecordingHandlers&) = delete;
    RecordingHandlers& operator=(const RecordingHandlers&) = delete;

    const std::wstring& extension() const { return extension_; }
    std::string scheme() const { return win32::to_utf8(scheme_); }

private:
    void register_in(HKEY root, const std::wstring& classes) {
        set_default_value(root, classes + extension_, prog_id_);
        set_default_value(root, classes + prog_id_ + L"\\shell\\open\\command", command_);
        set_default_value(root, classes + scheme_, L"URL:Fennic test");
        set_named_value(root, classes + scheme_, L"URL Protocol", L"");
        set_default_value(root, classes + scheme_ + L"\\shell\\open\\command", command_);
    }

    static inline const std::wstring kClasses = L"Software\\Classes\\";
    std::wstring extension_, prog_id_, scheme_, command_;
};

// What the recorder received, once it has written it; empty when it never
// did within a minute (the handler was not started).
std::string recorded(const fs::path& record) {
    for (int i = 0; i < 600 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(record) ? read_file(record) : std::string();
}

TEST(Win32OpenWithDefaultHandler, ADocumentReachesItsHandlerAsOneArgument) {
    TempDir dir;
    const fs::path record = dir / "record.txt";
    RecordingHandlers handlers(record);
    // Names that a command interpreter would split, run or expand. A double
    // quote cannot be part of a Windows file name; it is tried with the
    // address scheme below.
    const std::wstring stems[] = {
        L"plain",
        L"two words",
        L"a & b",
        L"100% %PATH% ^caret",
        L"it's (1) [x] ;,=!",
        L"\x00fcber \x4e2d",
    };
    for (const auto& stem : stems) {
        const fs::path document = dir.path() / (stem + handlers.extension());
        SCOPED_TRACE(win32::to_utf8(document.native()));
        write_file(document, "doc");
        fs::remove(record);
        const auto opened = open_with_default_handler(win32::to_utf8(document.native()));
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(recorded(record), win32::to_utf8(document.native()) + "\n");
    }
}

TEST(Win32OpenWithDefaultHandler, AnAddressReachesItsHandlerUnchanged) {
    TempDir dir;
    const fs::path record = dir / "record.txt";
    RecordingHandlers handlers(record);
    const std::string address = handlers.scheme() + "://host/path?a=1&b=two&c=%41";
    const auto opened = open_with_default_handler(address);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(recorded(record), address + "\n");
}

TEST(Win32OpenWithDefaultHandler, AMissingTargetIsReportedWithTheSystemText) {
    TempDir dir;
    RecordingHandlers handlers(dir / "record.txt");
    const std::string missing = win32::to_utf8((dir.path() / (L"absent & gone" + handlers.extension())).native());
    const auto opened = open_with_default_handler(missing);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("(os error "), std::string::npos) << opened.error();
    EXPECT_FALSE(fs::exists(dir / "record.txt"));
}

}  // namespace
}  // namespace fennic::sys
