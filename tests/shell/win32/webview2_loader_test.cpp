// The WebView2 SDK as this build uses it: its header compiles with MinGW-w64,
// and the loader DLL shipped beside the program answers the runtime query.
// Under Wine no WebView2 runtime is installed, which the loader reports as a
// missing file; on Windows with the runtime it gives the runtime's version.
#include <windows.h>
#include <WebView2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(WebView2Loader, ShipsBesideTheProgramAndAnswersTheRuntimeQuery) {
    wchar_t module[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(module).parent_path() / "WebView2Loader.dll"));

    LPWSTR version = nullptr;
    const HRESULT hr = ::GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    if (SUCCEEDED(hr)) {
        ASSERT_NE(version, nullptr);
        EXPECT_FALSE(std::wstring(version).empty());
        ::CoTaskMemFree(version);
    } else {
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(version, nullptr);
    }
    EXPECT_NE(::GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
}
