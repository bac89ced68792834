#pragma once
// The Windows Firewall rule that lets loopback traffic reach the Node runtime
// on the server's port range. Linux has no per-program loopback rule, so
// there the step does nothing and logs nothing.
#include <string>
#include <vector>

#include "server/log_line.h"

namespace fennic::server {

// The 14 arguments given to netsh for the rule named `rule_name` (the app's
// own, "FennicMoxtel Node Localhost" for the demo) and the node path.
std::vector<std::string> netsh_firewall_arguments(const std::string& rule_name, const std::string& node);

// The log line for a netsh run that ended with an exit code: "firewall rule add
// succeeded" or "firewall rule add failed: status=Some(N) stderr={trimmed}".
std::string firewall_outcome_line(int exit_code, const std::string& stderr_text);

// Runs netsh where the system's firewall needs the rule, waits for it and logs
// its outcome in one line.
void add_firewall_rule(const std::string& rule_name, const std::string& node, const LogLine& log);

}  // namespace fennic::server
