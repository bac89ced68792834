#pragma once
// Every name the program fixes on the machine it runs on: files, folders, the
// firewall rule and the texts that name the product. Each comes from the app's
// fennic.json ("names") or is derived from its identity, so that two apps built
// with Fennic never share a file, a folder, a lock or a rule. The rules are
// plain functions of their sources; the program's own names are those of its
// built identity (app/app_names.h), handed to each layer that needs one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic {

// What fennic.json says; a name left out is derived.
struct NameSources {
    std::string identifier;    // a reverse domain name, "com.fennic.moxtel"
    std::string product_name;  // "Fennic"
    std::optional<std::string> startup_log;
    std::optional<std::string> firewall_rule;
    std::optional<std::string> storage_folder;
    std::optional<std::vector<std::string>> purge_folders;
    std::optional<std::string> failure_title;
    std::optional<std::string> runtime_package;
};

struct AppNames {
    std::string startup_log;     // in the temporary directory: "fennic-moxtel-startup.log"
    std::string firewall_rule;   // "FennicMoxtel Node Localhost"
    std::string storage_folder;  // under local data, holds state/local-storage-state.json
    // The folders under local data that purging deletes, in order; the storage
    // folder is one of them.
    std::vector<std::string> purge_folders;
    std::string failure_title;    // "Fennic failed to start"
    std::string runtime_package;  // "... Node runtime required by {runtime_package} package ..."
    std::string product_name;     // for texts that name the program
};

// Whether `name` may be a file or folder name on every platform and an
// argument of a Windows command line: 1 to 100 ASCII letters, digits, spaces,
// '-', '_' and '.', neither beginning with '-', '.' or a space nor ending with
// '.' or a space, and no device name of Windows (CON, NUL, COM1, ...) before its
// first dot. Usable at compile time, where the build checks fennic.json's names.
constexpr bool is_safe_name(std::string_view name) {
    if (name.empty() || name.size() > 100) return false;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != ' ' && c != '-' && c != '_' && c != '.') return false;
    }
    if (name.front() == '-' || name.front() == '.' || name.front() == ' ') return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    // Windows opens the device, not a file, for these stems, whatever follows.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const auto stem_is = [&](std::string_view device) {
        if (stem.size() != device.size()) return false;
        for (std::size_t i = 0; i < stem.size(); ++i) {
            if (upper(stem[i]) != device[i]) return false;
        }
        return true;
    };
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (stem_is(device)) return false;
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const char a = upper(stem[0]), b = upper(stem[1]), c = upper(stem[2]);
        if ((a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T')) return false;
    }
    return true;
}

// Whether the text holds no C0 or C1 control character (line breaks, tabs,
// escapes), as UTF-8. Usable at compile time.
constexpr bool has_no_control_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// Whether a text may be shown as a title or in a message: not empty, valid
// UTF-8 and without control characters.
bool is_display_text(std::string_view text);

// The identifier's words after its first (top-level) segment, each reduced to
// ASCII letters, digits and '-': "com.fennic.moxtel" gives {"fennic", "moxtel"}.
// An identifier of one segment keeps it; nothing usable gives {"app"}.
std::vector<std::string> identifier_words(std::string_view identifier);

// The names with every one left out derived:
//   startup log     the words in lower case joined by '-', then "-startup.log"
//   firewall rule   each word's '-'-parts capitalised and joined, then " Node Localhost"
//   storage folder  the identifier itself (the shell's own folder of the app)
//   purge folders   the storage folder alone; a list that lacks it gets it first
//   failure title   "{product name} failed to start"
//   runtime package the product name
// Error: a name that breaks is_safe_name (is_display_text for the title and
// the package), naming the member of fennic.json.
Result<AppNames> derive_app_names(const NameSources& sources);

// The identifier's words with each '-'-part capitalised, joined:
// {"fennic", "moxtel"} gives "FennicMoxtel", {"my-notes"} "MyNotes".
std::string capitalised_joined(const std::vector<std::string>& words);

}  // namespace fennic
