#include "common/app_names.h"

#include "common/text.h"

namespace fennic {
namespace {

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lower_joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += '-';
        text += ascii_lower(word);
    }
    return text;
}

Result<std::string> checked_name(const std::optional<std::string>& given, std::string derived, const char* member) {
    if (!given) return derived;
    if (!is_safe_name(*given)) {
        return make_error(std::string("fennic.json: names.") + member + " \"" + to_valid_utf8(*given) +
                          "\" is not a safe name (1 to 100 ASCII letters, digits, ' ', '-', '_', '.')");
    }
    return *given;
}

Result<std::string> checked_text(const std::optional<std::string>& given, std::string derived, const char* member) {
    const std::string& text = given ? *given : derived;
    if (!is_display_text(text)) {
        return make_error(std::string("fennic.json: ") + member + " \"" + to_valid_utf8(text) +
                          "\" is empty or holds control characters");
    }
    return text;
}

}  // namespace

std::string capitalised_joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        bool start = true;
        for (const char c : word) {
            if (c == '-') {
                start = true;
                continue;
            }
            text += start ? upper(c) : c;
            start = false;
        }
    }
    return text;
}

bool is_display_text(std::string_view text) {
    return !text.empty() && invalid_utf8_offset(text) == std::string_view::npos && has_no_control_characters(text);
}

std::vector<std::string> identifier_words(std::string_view identifier) {
    std::vector<std::string> segments;
    std::string_view rest = identifier;
    while (true) {
        const auto dot = rest.find('.');
        std::string segment;
        for (const char c : rest.substr(0, dot)) {
            if (is_word_char(c)) segment += c;
        }
        // Dashes only between letters and digits, so that no name derived
        // from the words starts like a command-line option.
        const auto first = segment.find_first_not_of('-');
        if (first != std::string::npos) {
            segments.push_back(segment.substr(first, segment.find_last_not_of('-') - first + 1));
        }
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // The top-level domain says nothing of the app and is shared by most.
    if (segments.size() > 1) segments.erase(segments.begin());
    if (segments.empty()) segments.push_back("app");
    return segments;
}

Result<AppNames> derive_app_names(const NameSources& sources) {
    const auto words = identifier_words(sources.identifier);
    AppNames names;
    FENNIC_TRY(product, checked_text(std::nullopt, sources.product_name, "productName"));
    names.product_name = *product;
    FENNIC_TRY(log, checked_name(sources.startup_log, lower_joined(words) + "-startup.log", "startupLog"));
    names.startup_log = *log;
    FENNIC_TRY(rule, checked_name(sources.firewall_rule, capitalised_joined(words) + " Node Localhost",
                                  "firewallRule"));
    names.firewall_rule = *rule;
    // The identifier names the shell's own folders of the app already; the
    // words stand in for one that is no safe name.
    const std::string own_folder = is_safe_name(sources.identifier) ? sources.identifier : lower_joined(words);
    FENNIC_TRY(storage, checked_name(sources.storage_folder, own_folder, "storageFolder"));
    names.storage_folder = *storage;
    if (sources.purge_folders) {
        for (const auto& folder : *sources.purge_folders) {
            FENNIC_TRY(checked, checked_name(folder, {}, "purgeFolders"));
            names.purge_folders.push_back(*checked);
        }
    }
    bool has_storage = false;
    for (const auto& folder : names.purge_folders) has_storage = has_storage || folder == names.storage_folder;
    if (!has_storage) names.purge_folders.insert(names.purge_folders.begin(), names.storage_folder);
    FENNIC_TRY(title, checked_text(sources.failure_title, names.product_name + " failed to start",
                                   "names.failureTitle"));
    names.failure_title = *title;
    FENNIC_TRY(package, checked_text(sources.runtime_package, names.product_name, "names.runtimePackage"));
    names.runtime_package = *package;
    return names;
}

}  // namespace fennic
