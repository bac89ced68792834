// The page permissions of the program as it is built: the capability of the
// built-in configuration, resolved against the permission sets that the
// shell and the program's own extensions declare.
#include "app/application_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace fennic::app {
namespace {

Result<std::set<std::string>> program_allow_list(const AppConfiguration& config) {
    const auto builder = application_builder(config);
    FENNIC_TRY(sets, shell::known_permission_sets(builder.extensions));
    return shell::resolve_allow_list(config.capability.permissions, *sets);
}

TEST(ProgramPermissions, TheCapabilityAllowsItsGroupsWithTheirCounts) {
    const auto config = make_app_configuration();
    EXPECT_EQ(config.capability.permissions,
              (std::vector<std::string>{"core:default", "process:default", "updater:default"}));
    const auto allowed = program_allow_list(config);
    ASSERT_TRUE(allowed.ok()) << allowed.error();

    std::map<std::string, std::set<std::string>> by_group;
    for (const auto& name : *allowed) {
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        const auto bar = name.find('|');
        ASSERT_NE(bar, std::string::npos) << name;
        by_group[name.substr(7, bar - 7)].insert(name.substr(bar + 1));
    }
    std::map<std::string, std::size_t> counts;
    for (const auto& [group, commands] : by_group) counts[group] = commands.size();
    const std::map<std::string, std::size_t> expected = {
        {"app", 7},     {"event", 4},     {"image", 5},   {"menu", 20},    {"path", 8},   {"process", 2},
        {"resources", 1}, {"tray", 11}, {"updater", 4}, {"webview", 4}, {"window", 28}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(allowed->size(), 94u);

    // The two groups the program's own extensions bring, exactly.
    EXPECT_EQ(by_group["process"], (std::set<std::string>{"exit", "restart"}));
    EXPECT_EQ(by_group["updater"], (std::set<std::string>{"check", "download", "install", "download_and_install"}));
}

}  // namespace
}  // namespace fennic::app
