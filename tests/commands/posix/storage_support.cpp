/*
 * Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at three sibling folders under one test root,
 * going through the env member.
 */
#include "commands/storage_support.h"

namespace fennic::testing {

IsolatedHome::IsolatedHome(const std::filesystem::path& root)
    : home(root / "home"), data(root / "data"), config(root / "config") {
    env.set("HOME", home.string());
    env.set("XDG_DATA_HOME", data.string());
    env.set("XDG_CONFIG_HOME", config.string());
}

IsolatedHome::~IsolatedHome() = default;

}  // namespace fennic::testing
