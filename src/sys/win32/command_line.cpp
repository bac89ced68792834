/*
 * Reads this process's arguments and working folder from Windows as UTF-16 and returns them as
 * UTF-8. Failures come back as an empty list or string.
 */
#include "sys/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "sys/win32/wide_text.h"

namespace fennic::sys {

std::vector<std::string> command_line() {
    // The system's own reading of its command line, by the same rules that
    // sys/windows_command_line.h quotes by.
    int count = 0;
    // The array and its strings are one block, so a single LocalFree releases them all.
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) return args;
    for (int i = 0; i < count; ++i) args.push_back(win32::to_utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

std::vector<std::string> program_arguments() {
    auto args = command_line();
    if (!args.empty()) args.erase(args.begin());
    return args;
}

std::string current_dir_text() {
    // With no buffer the call returns the size including the terminator: 7 for "C:\tmp".
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(needed, buffer.data());
    // On success the length excludes the terminator (6 for "C:\tmp"); needed or more means the
    // folder changed to a longer one between the calls.
    if (length == 0 || length >= needed) return {};
    buffer.resize(length);
    return win32::to_utf8(buffer);
}

}  // namespace fennic::sys
