// Absolute URLs taken apart by the system's parser: the same parts on every
// platform for the addresses the program compares.
#include "sys/url.h"

#include <gtest/gtest.h>

namespace fennic::sys {
namespace {

TEST(ParseUrl, GivesLowerCasePartsWithDefaultPorts) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        int port;
        bool userinfo;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5003", "http", "127.0.0.1", 5003, false},
        {"HTTPS://Example.COM/Path?q=1#f", "https", "example.com", 443, false},
        {"http://localhost/", "http", "localhost", 80, false},
        {"http://[::1]:8080/", "http", "::1", 8080, false},
        {"http://user:secret@host.example/", "http", "host.example", 80, true},
        // The host is what follows the user information, not what precedes it.
        {"http://127.0.0.1:5003@evil.example/", "http", "evil.example", 80, true},
        {"http://127.0.0.1.evil.example:5003/", "http", "127.0.0.1.evil.example", 5003, false},
        {"fennic://localhost/index.html", "fennic", "localhost", -1, false},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.text);
        ASSERT_TRUE(url.ok()) << c.text << ": " << url.error();
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->has_userinfo, c.userinfo) << c.text;
        // The normalised text names the same place.
        const auto again = parse_url(url->text);
        ASSERT_TRUE(again.ok()) << url->text << ": " << again.error();
        EXPECT_EQ(again->scheme, url->scheme) << url->text;
        EXPECT_EQ(again->host, url->host) << url->text;
        EXPECT_EQ(again->port, url->port) << url->text;
    }
    // The window's own address keeps its form.
    const auto home = parse_url("http://127.0.0.1:5003");
    ASSERT_TRUE(home.ok());
    EXPECT_EQ(home->text.rfind("http://127.0.0.1:5003", 0), 0u) << home->text;
}

TEST(ParseUrl, RefusesWhatIsNoAbsoluteUrl) {
    for (const char* text : {"", "not a url", "/relative/path", "http://host.example:99999/"}) {
        const auto url = parse_url(text);
        ASSERT_FALSE(url.ok()) << text << " gave " << url->text;
        EXPECT_FALSE(url.error().empty()) << text;
    }
}

}  // namespace
}  // namespace fennic::sys
