#include "app/app_names.h"

#include "app/app_identity.h"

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

}  // namespace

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
