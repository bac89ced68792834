#include "sys/windows_command_line.h"

#include <gtest/gtest.h>

#include "server/firewall_rule.h"

namespace fennic::sys {
namespace {

struct QuoteCase {
    std::string arg;
    std::string quoted;
};

// Backslashes double only in front of a quote: the one in a\"b becomes two, and one more escapes
// the quote, so three stand before it.
TEST(WindowsCommandLine, QuotesByTheRuntimeParsersRule) {
    const QuoteCase cases[] = {
        {"plain", "plain"},
        {"", R"("")"},
        {"two words", R"("two words")"},
        {"tab\there", "\"tab\there\""},
        {R"(C:\Program Files\node\node.exe)", R"("C:\Program Files\node\node.exe")"},
        {R"(C:\dir\)", R"(C:\dir\)"},                        // no quotes needed: backslashes stay
        {R"(C:\dir with space\)", R"("C:\dir with space\\")"},  // closing quote must stay a quote
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"(a\\\"b)"},                            // backslash before a quote is doubled
        {R"(x\\"y z)", R"("x\\\\\"y z")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsCommandLine, NetshLineKeepsRuleNameAndProgramAsOneWord) {
    const auto args = server::netsh_firewall_arguments("FennicMoxtel Node Localhost",
                                                       R"(C:\Program Files\Fennic\runtime\node\node.exe)");
    ASSERT_EQ(args.size(), 14u);
    EXPECT_EQ(windows_command_line("netsh", args),
              R"(netsh advfirewall firewall add rule "name=FennicMoxtel Node Localhost" dir=in action=allow )"
              R"("program=C:\Program Files\Fennic\runtime\node\node.exe" enable=yes profile=any protocol=TCP )"
              R"(localip=127.0.0.1 remoteip=127.0.0.1 localport=5000-5010)");
}

TEST(WindowsCommandLine, FirewallOutcomeLines) {
    EXPECT_EQ(server::firewall_outcome_line(0, "ignored"), "firewall rule add succeeded");
    EXPECT_EQ(server::firewall_outcome_line(1, ""), "firewall rule add failed: status=Some(1) stderr=");
    // Trimming takes the no-break space at the end as well as the line breaks and blanks.
    EXPECT_EQ(server::firewall_outcome_line(5, "\r\n  The requested operation requires elevation.\r\n\u00a0"),
              "firewall rule add failed: status=Some(5) stderr=The requested operation requires elevation.");
    // The byte 0xff is never valid in UTF-8 and becomes U+FFFD, while the inner line break stays.
    EXPECT_EQ(server::firewall_outcome_line(2, "bad \xff byte\nsecond line"),
              "firewall rule add failed: status=Some(2) stderr=bad \xef\xbf\xbd byte\nsecond line");
}

}  // namespace
}  // namespace fennic::sys
