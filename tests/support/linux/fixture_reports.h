#pragma once
// The fixture server's log: the test pages report each outcome as a line
// "report <json>" with a "name"; the server adds "pid <id>", "listening
// <host:port>" and the like.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fennic::test {

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// The lines that start with `prefix`, the prefix cut off.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

// The named reports in a log's text, in order.
std::vector<nlohmann::json> reports_in(const std::string& log_text);
// The same by name; a later report of a name wins.
std::map<std::string, nlohmann::json> reports_by_name_in(const std::string& log_text);

}  // namespace fennic::test
