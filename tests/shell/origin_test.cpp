// Which origins may call: parsed as parts and compared with the
// capability's patterns, never as text prefixes.
#include "shell/origin.h"

#include <gtest/gtest.h>

namespace fennic::shell {
namespace {

Capability main_capability() {
    Capability cap;
    cap.identifier = "main-capability";
    cap.windows = {"main"};
    cap.local = true;
    cap.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
    return cap;
}

TEST(OriginPolicy, AdmitsOnlyLoopbackHttpOriginsOfThePatterns) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5000", true},
        {"http://127.0.0.1:5010", true},
        {"http://127.0.0.1:1", true},
        {"http://127.0.0.1:65535", true},
        {"http://127.0.0.1", true},  // default port 80: "*" takes any port
        {"http://localhost:5000", true},
        {"http://LOCALHOST:5000", true},
        {"fennic://localhost", true},  // the shell's own content
        // Other hosts that start or end like an allowed one.
        {"http://127.0.0.1.evil.example:80", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost.evil.example:5000", false},
        {"http://evil-localhost:5000", false},
        {"http://localhost.:5000", false},
        {"http://127.0.0.2:5000", false},
        {"http://127.1:5000", false},
        {"http://0x7f.0.0.1:5000", false},
        {"http://2130706433:5000", false},
        // User information, paths and other extras are no origin.
        {"http://localhost@evil.example", false},
        {"http://localhost:5000@evil.example", false},
        {"http://evil.example@localhost:5000", false},
        {"http://localhost:5000/", false},
        {"http://localhost:5000/index.html", false},
        {"http://localhost:5000?x", false},
        {"http://localhost:5000#x", false},
        {"http://%6cocalhost:5000", false},
        {"http://localhost :5000", false},
        {" http://localhost:5000", false},
        {"http://localhost:5000\n", false},
        {"http://localhost:", false},
        {"http://localhost:+80", false},
        {"http://localhost:65536", false},
        {"http://localhost:99999999999", false},
        {"http://localhost:5000:5001", false},
        // Other schemes, IPv6 loopback and opaque origins.
        {"https://localhost:5000", false},
        {"https://127.0.0.1", false},
        {"ws://localhost:5000", false},
        {"file://", false},
        {"http://[::1]:5000", false},
        {"http://[::ffff:127.0.0.1]:5000", false},
        {"null", false},
        {"", false},
        {"fennic://localhost:1", false},
        {"fennic://evil", false},
    };
    const auto policy = CallerPolicy::from(main_capability());
    ASSERT_TRUE(policy.ok()) << policy.error();
    for (const auto& c : cases) {
        EXPECT_EQ(policy->origin_allowed(c.origin), c.allowed) << c.origin;
    }
}

TEST(OriginPolicy, OwnContentNeedsTheLocalFlag) {
    auto cap = main_capability();
    cap.local = false;
    const auto policy = CallerPolicy::from(cap);
    ASSERT_TRUE(policy.ok());
    EXPECT_FALSE(policy->origin_allowed("fennic://localhost"));
    EXPECT_TRUE(policy->origin_allowed("http://127.0.0.1:5003"));
}

TEST(OriginParse, TakesOriginsApartIntoLowerCasePartsWithDefaultPorts) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5003", "http", "127.0.0.1", 5003},
        {"http://localhost", "http", "localhost", 80},
        {"HTTPS://Example.COM", "https", "example.com", 443},
        {"http://[::1]:8080", "http", "[::1]", 8080},
        {"http://[::1]", "http", "[::1]", 80},
        {"fennic://localhost", "fennic", "localhost", -1},
        {"http://localhost:0", "http", "localhost", 0},
    };
    for (const auto& c : cases) {
        const auto origin = parse_origin(c.text);
        ASSERT_TRUE(origin.has_value()) << c.text;
        EXPECT_EQ(origin->scheme, c.scheme) << c.text;
        EXPECT_EQ(origin->host, c.host) << c.text;
        EXPECT_EQ(origin->port, c.port) << c.text;
    }
}

TEST(OriginPatterns, PortsArePartsOfThePattern) {
    struct Case {
        const char* pattern;
        const char* origin;
        bool matches;
    };
    const Case cases[] = {
        {"http://localhost:*", "http://localhost:1234", true},
        {"http://localhost:5000", "http://localhost:5000", true},
        {"http://localhost:5000", "http://localhost:5001", false},
        {"http://localhost:5000/", "http://localhost:5000", true},
        {"http://localhost:5000/*", "http://localhost:5000", true},
        {"http://localhost", "http://localhost", true},
        {"http://localhost", "http://localhost:80", true},
        {"http://localhost", "http://localhost:5000", false},
        {"http://[::1]:*", "http://[::1]:5000", true},
        {"http://[::1]:*", "http://127.0.0.1:5000", false},
    };
    for (const auto& c : cases) {
        const auto pattern = parse_remote_pattern(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
        const auto origin = parse_origin(c.origin);
        ASSERT_TRUE(origin.has_value()) << c.origin;
        EXPECT_EQ(matches(*pattern, *origin), c.matches) << c.pattern << " vs " << c.origin;
    }
}

TEST(OriginPatterns, PatternsThatCannotBeMatchedAgainstAnOriginAreRefused) {
    for (const char* text : {"http://localhost:*/app/*", "localhost:*", "http://:*", "http://localhost:x",
                             "http://*.example.com", "http://localhost:70000"}) {
        const auto pattern = parse_remote_pattern(text);
        EXPECT_FALSE(pattern.ok()) << text;
    }
    auto cap = main_capability();
    cap.remote_urls.push_back("http://localhost:*/admin");
    const auto policy = CallerPolicy::from(cap);
    ASSERT_FALSE(policy.ok());
    EXPECT_NE(policy.error().find("http://localhost:*/admin"), std::string::npos) << policy.error();
}

TEST(OriginPolicy, NarrowedToTheOwnServerPortAdmitsNoOtherLoopbackPort) {
    auto cap = main_capability();
    // Patterns that are not "a loopback host at any port" stay as declared.
    cap.remote_urls.push_back("http://127.0.0.1:7000");
    cap.remote_urls.push_back("https://app.example.com:*");
    cap.remote_urls.push_back("http://[::1]:*");
    cap.remote_urls.push_back("http://dev.localhost:*");
    const auto declared = CallerPolicy::from(cap);
    ASSERT_TRUE(declared.ok()) << declared.error();
    const auto policy = declared->narrowed_to_port(5003);
    struct Case {
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5003", true},
        {"http://localhost:5003", true},
        {"http://[::1]:5003", true},
        {"http://dev.localhost:5003", true},
        {"fennic://localhost", true},
        {"http://127.0.0.1:7000", true},
        {"https://app.example.com:8443", true},
        // Another server of this machine, whoever runs it.
        {"http://127.0.0.1:5004", false},
        {"http://127.0.0.1:5000", false},
        {"http://127.0.0.1", false},
        {"http://localhost:8080", false},
        {"http://[::1]:5004", false},
        {"http://dev.localhost:1", false},
        {"http://127.0.0.2:5003", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.origin_allowed(c.origin), c.allowed) << c.origin;
    }
    // The declared policy itself is left as it was.
    EXPECT_TRUE(declared->origin_allowed("http://127.0.0.1:5004"));
}

TEST(OriginHosts, LoopbackHosts) {
    for (const char* host : {"localhost", "app.localhost", "127.0.0.1", "127.255.0.9", "[::1]"}) {
        EXPECT_TRUE(is_loopback_host(host)) << host;
    }
    for (const char* host : {"localhost.example", "evil-localhost", "127.0.0", "127.0.0.1.", "127.0.0.256",
                             "127.0.0.1.2", "128.0.0.1", "0.0.0.0", "[::2]", "127.0.0.0001", ""}) {
        EXPECT_FALSE(is_loopback_host(host)) << host;
    }
}

TEST(OriginPolicy, CallerMustBeTheTopFrameOfAListedWindow) {
    struct Case {
        CallerStamp caller;
        const char* error;  // nullptr: admitted
    };
    const Case cases[] = {
        {{"main", "http://127.0.0.1:5000", true}, nullptr},
        {{"main", "http://127.0.0.1:5000", false}, "calls from a frame inside the page are not allowed"},
        {{"other", "http://127.0.0.1:5000", true},
         "calls from the window `other` are not allowed by capability `main-capability`"},
        {{"Main", "http://127.0.0.1:5000", true},
         "calls from the window `Main` are not allowed by capability `main-capability`"},
        {{"main", "http://127.0.0.2:5000", true},
         "calls from the origin `http://127.0.0.2:5000` are not allowed by capability `main-capability`"},
    };
    const auto policy = CallerPolicy::from(main_capability());
    ASSERT_TRUE(policy.ok());
    for (const auto& c : cases) {
        const auto checked = policy->check(c.caller);
        if (c.error == nullptr) {
            EXPECT_TRUE(checked.ok()) << c.caller.window_label << " " << c.caller.origin << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked.ok()) << c.caller.window_label << " " << c.caller.origin;
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}

TEST(OriginOfAddress, ADocumentAddressGivesTheOriginThePolicyReads) {
    struct Case {
        const char* address;
        const char* origin;  // nullptr: no origin
    };
    const Case cases[] = {
        {"http://127.0.0.1:5003/", "http://127.0.0.1:5003"},
        {"http://127.0.0.1:5003", "http://127.0.0.1:5003"},
        {"http://127.0.0.1:5003/a/b?c=1#d", "http://127.0.0.1:5003"},
        {"http://127.0.0.1:5003?x", "http://127.0.0.1:5003"},
        {"HTTP://LocalHost:5001/", "http://localhost:5001"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"https://example.com/page", "https://example.com"},
        {"http://[::1]:5000/", "http://[::1]:5000"},
        {"fennic://localhost/index.html", "fennic://localhost"},
        // A host that only looks loopback at the front.
        {"http://127.0.0.1.example.com:5003/", "http://127.0.0.1.example.com:5003"},
        {"http://127.0.0.1:5003@example.com/", nullptr},
        {"http://user@127.0.0.1:5003/", nullptr},
        {"about:blank", nullptr},
        {"data:text/html,<p>hi</p>", nullptr},
        {"blob:http://127.0.0.1:5003/0f7d", nullptr},
        {"file:///C:/page.html", nullptr},
        {"http://127.0.0.1:99999/", nullptr},
        {"http://127.0.0.1:5003\\@example.com/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto origin = origin_of_address(c.address);
        if (c.origin == nullptr) {
            EXPECT_FALSE(origin.has_value()) << c.address << " gave " << origin.value_or("");
        } else {
            ASSERT_TRUE(origin.has_value()) << c.address;
            EXPECT_EQ(*origin, c.origin) << c.address;
            // What it gives is an origin that the policy reads back the same.
            EXPECT_TRUE(parse_origin(*origin).has_value()) << *origin;
        }
    }
    const auto policy = CallerPolicy::from(main_capability());
    ASSERT_TRUE(policy.ok());
    EXPECT_TRUE(policy->origin_allowed(origin_of_address("http://127.0.0.1:5003/deep/page?q").value_or("")));
    EXPECT_FALSE(policy->origin_allowed(origin_of_address("http://127.0.0.1.example.com:5003/").value_or("")));
}

// An origin made in the program (the server's) as text and back.
TEST(OriginText, LeavesOutOnlyTheSchemesDefaultPortAndReadsBackTheSame) {
    struct Case {
        Origin origin;
        const char* text;
    };
    const Case cases[] = {
        {{"http", "127.0.0.1", 5003}, "http://127.0.0.1:5003"},
        {{"http", "127.0.0.1", 80}, "http://127.0.0.1"},
        {{"https", "127.0.0.1", 80}, "https://127.0.0.1:80"},
        {{"https", "[::1]", 443}, "https://[::1]"},
        {{"fennic", "localhost", -1}, "fennic://localhost"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(origin_text(c.origin), c.text);
        const auto back = parse_origin(c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_EQ(back->scheme, c.origin.scheme) << c.text;
        EXPECT_EQ(back->host, c.origin.host) << c.text;
        EXPECT_EQ(back->port, c.origin.port) << c.text;
    }
}

}  // namespace
}  // namespace fennic::shell
