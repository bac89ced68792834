#include "server/firewall_rule.h"

#include "common/text.h"

namespace fennic::server {

std::vector<std::string> netsh_firewall_arguments(const std::string& node) {
    return {"advfirewall",
            "firewall",
            "add",
            "rule",
            std::string("name=") + kFirewallRuleName,
            "dir=in",
            "action=allow",
            "program=" + node,
            "enable=yes",
            "profile=any",
            "protocol=TCP",
            "localip=127.0.0.1",
            "remoteip=127.0.0.1",
            "localport=5000-5010"};
}

std::string firewall_outcome_line(int exit_code, const std::string& stderr_text) {
    if (exit_code == 0) return "firewall rule add succeeded";
    return "firewall rule add failed: status=Some(" + std::to_string(exit_code) +
           ") stderr=" + std::string(trim_unicode_whitespace(to_valid_utf8(stderr_text)));
}

#ifndef _WIN32
void add_firewall_rule(const std::string&) {}
#endif

}  // namespace fennic::server
