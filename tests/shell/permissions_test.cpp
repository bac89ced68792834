// What a page may have of the powers an engine asks the user about.
#include "shell/permissions.h"

#include <gtest/gtest.h>

namespace fennic::shell {
namespace {

TEST(Permissions, OnlyTheProgramsOwnPagesMayShowNotifications) {
    using enum PermissionKind;
    const std::optional<Origin> home = Origin{"http", "127.0.0.1", 5003};
    struct Case {
        PermissionKind kind;
        const char* requester;
        bool allowed;
    };
    const Case cases[] = {
        {Notifications, "http://127.0.0.1:5003/", true},
        {Notifications, "http://127.0.0.1:5003/inbox?x=1#y", true},
        {Notifications, "http://127.0.0.1:5003", true},
        // Another server of this machine, another site, a lookalike.
        {Notifications, "http://127.0.0.1:5004/", false},
        {Notifications, "http://localhost:5003/", false},
        {Notifications, "https://127.0.0.1:5003/", false},
        {Notifications, "https://example.com/", false},
        {Notifications, "http://127.0.0.1:5003@example.com/", false},
        {Notifications, "about:blank", false},
        {Notifications, "", false},
        // Nothing else, not even for the program's own pages.
        {Geolocation, "http://127.0.0.1:5003/", false},
        {Camera, "http://127.0.0.1:5003/", false},
        {Microphone, "http://127.0.0.1:5003/", false},
        {Other, "http://127.0.0.1:5003/", false},
        {Geolocation, "https://example.com/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allow_permission(c.kind, c.requester, home), c.allowed)
            << static_cast<int>(c.kind) << " " << c.requester;
    }
    // A window without a home origin shows nobody's pages as the program's.
    EXPECT_FALSE(allow_permission(Notifications, "http://127.0.0.1:5003/", std::nullopt));
}

}  // namespace
}  // namespace fennic::shell
