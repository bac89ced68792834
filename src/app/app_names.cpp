#include "app/app_names.h"

#include "app/app_identity.h"
#include "common/text.h"

namespace fennic::app {
namespace {

constexpr bool safe_or_absent(const char* name) { return name == nullptr || is_safe_name(name); }

constexpr bool safe_list(const char* const* list) {
    for (; *list != nullptr; ++list) {
        if (!is_safe_name(*list)) return false;
    }
    return true;
}

// A fennic.json whose names cannot be files, folders or a rule stops the build
// here, rather than the program on the user's machine.
static_assert(safe_or_absent(identity::kStartupLogName),
              "fennic.json: names.startupLog is not a safe file name (ASCII letters, digits, ' ', '-', '_', '.')");
static_assert(safe_or_absent(identity::kFirewallRuleName),
              "fennic.json: names.firewallRule is not a safe name (ASCII letters, digits, ' ', '-', '_', '.')");
static_assert(safe_or_absent(identity::kStorageFolderName),
              "fennic.json: names.storageFolder is not a safe folder name (ASCII letters, digits, ' ', '-', '_', '.')");
static_assert(safe_list(identity::kPurgeFolderNames),
              "fennic.json: names.purgeFolders holds a name that is not a safe folder name");
// fennic.json is JSON, so the texts are UTF-8 already.
constexpr bool shown_or_absent(const char* text) {
    return text == nullptr || (text[0] != '\0' && has_no_control_characters(text));
}
static_assert(shown_or_absent(identity::kProductName), "fennic.json: productName is empty or holds control characters");
static_assert(shown_or_absent(identity::kFailureTitle),
              "fennic.json: names.failureTitle is empty or holds control characters");
static_assert(shown_or_absent(identity::kRuntimePackageName),
              "fennic.json: names.runtimePackage is empty or holds control characters");

std::optional<std::string> given(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

std::optional<std::vector<std::string>> given_list(bool given, const char* const* list) {
    if (!given) return std::nullopt;
    std::vector<std::string> names;
    for (; *list != nullptr; ++list) names.emplace_back(*list);
    return names;
}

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

// "fennic", "moxtel" -> "FennicMoxtel"; "my-notes" -> "MyNotes".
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

const AppNames& app_names() {
    static const AppNames names = [] {
        NameSources sources;
        sources.identifier = identity::kIdentifier;
        sources.product_name = identity::kProductName;
        sources.startup_log = given(identity::kStartupLogName);
        sources.firewall_rule = given(identity::kFirewallRuleName);
        sources.storage_folder = given(identity::kStorageFolderName);
        sources.purge_folders = given_list(identity::kHasPurgeFolderNames, identity::kPurgeFolderNames);
        sources.failure_title = given(identity::kFailureTitle);
        sources.runtime_package = given(identity::kRuntimePackageName);
        auto derived = derive_app_names(sources);
        if (derived) return std::move(*derived);
        // The build has refused every name that could fail (above), short
        // of text that is not UTF-8; then the names derived from the
        // identifier alone, which cannot fail, stand in.
        NameSources plain;
        plain.identifier = sources.identifier;
        plain.product_name = capitalised_joined(identifier_words(sources.identifier));
        return std::move(*derive_app_names(plain));
    }();
    return names;
}

}  // namespace fennic::app
