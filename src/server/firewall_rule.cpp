/*
 * Builds the netsh command for the rule, runs it and turns the result into one log line. Nothing
 * is returned to the caller, so a rule that could not be added does not stop the server's start.
 */
#include "server/firewall_rule.h"

#include "common/text.h"
#include "sys/process_run.h"
#include "sys/system_traits.h"

namespace fennic::server {

// Each element is one whole argument, so names and paths with spaces need no quoting here. The
// port range is written out as text and has to change together with kFirstPort and kLastPort.
std::vector<std::string> netsh_firewall_arguments(const std::string& rule_name, const std::string& node) {
    return {"advfirewall",
            "firewall",
            "add",
            "rule",
            "name=" + rule_name,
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

// Exit code 1 with the error text "denied\n" gives "firewall rule add failed: status=Some(1)
// stderr=denied".
std::string firewall_outcome_line(int exit_code, const std::string& stderr_text) {
    if (exit_code == 0) return "firewall rule add succeeded";
    return "firewall rule add failed: status=Some(" + std::to_string(exit_code) +
           ") stderr=" + std::string(trim_unicode_whitespace(to_valid_utf8(stderr_text)));
}

void add_firewall_rule(const std::string& rule_name, const std::string& node, const LogLine& log) {
    if (!sys::needs_loopback_firewall_rule()) return;
    sys::SpawnOptions options;
    options.program = "netsh";  // found by the program search, in the system folder
    options.args = netsh_firewall_arguments(rule_name, node);
    const auto run = sys::run_capturing_errors(options);
    // Without a run there is no exit code to report, hence "error" here and "failed" for a netsh
    // that ended badly.
    if (!run) {
        log("firewall rule add error: " + run.error());
        return;
    }
    // The exit code as the signed 32-bit number the system reports.
    log(firewall_outcome_line(static_cast<int>(run->status.value), run->standard_error));
}

}  // namespace fennic::server
