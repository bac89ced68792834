// Environment lists and blocks on Windows, where a variable's name is
// matched without regard to case.
#include <windows.h>

#include <algorithm>

#include "sys/process.h"
#include "sys/win32/process_start.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {

namespace win32 {

bool same_variable_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

std::wstring environment_block(const Environment& env) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    for (const auto& [name, value] : env) {
        std::wstring wide_name = to_wide(name);
        std::wstring wide_value = to_wide(value);
        // A name may begin with '=' (the per-drive folders "=C:") but hold
        // none after that; a NUL would end the entry early.
        if (wide_name.empty() || wide_name.find(L'=', 1) != std::wstring::npos ||
            wide_name.find(L'\0') != std::wstring::npos || wide_value.find(L'\0') != std::wstring::npos) {
            continue;
        }
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& entry) { return same_variable_name(entry.first, wide_name); });
        if (same != entries.end()) {
            *same = {std::move(wide_name), std::move(wide_value)};
        } else {
            entries.emplace_back(std::move(wide_name), std::move(wide_value));
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return ::CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                      static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& [name, value] : entries) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    // An empty block still needs its two NULs.
    if (block.empty()) block += L'\0';
    block += L'\0';
    return block;
}

}  // namespace win32

Environment current_environment() {
    Environment env;
    LPWCH block = ::GetEnvironmentStringsW();
    if (block == nullptr) return env;
    for (const wchar_t* p = block; *p != L'\0';) {
        const std::wstring_view entry(p);
        // The per-drive folders ("=C:=C:\work") begin with '=': the name
        // ends at the first '=' after its first character.
        const auto eq = entry.find(L'=', 1);
        if (eq != std::wstring_view::npos) {
            env.emplace_back(win32::to_utf8(entry.substr(0, eq)), win32::to_utf8(entry.substr(eq + 1)));
        }
        p += entry.size() + 1;
    }
    ::FreeEnvironmentStringsW(block);
    return env;
}

void set_variable(Environment& env, const std::string& name, const std::string& value) {
    remove_variable(env, name);
    env.emplace_back(name, value);
}

void remove_variable(Environment& env, const std::string& name) {
    const std::wstring wide_name = win32::to_wide(name);
    std::erase_if(env, [&](const auto& entry) { return win32::same_variable_name(win32::to_wide(entry.first), wide_name); });
}

}  // namespace fennic::sys
