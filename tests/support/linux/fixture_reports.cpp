/*
 * Turns the text of a fixture log into reports in steps: split into lines, keep those with the
 * report prefix, parse the rest as JSON, and index by name where wanted. Lines that do not fit are
 * passed over without an error.
 */
#include "support/linux/fixture_reports.h"

#include <sstream>

namespace fennic::test {
using nlohmann::json;

// A line end at the very end of the text adds no empty line: "a\nb\n" and "a\nb" both give two
// lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (auto& line : lines_of(text)) {
        if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

std::vector<json> reports_in(const std::string& log_text) {
    std::vector<json> found;
    for (const auto& line : lines_starting(log_text, "report ")) {
        // Parsing without exceptions gives a discarded value for broken JSON, which is not an
        // object and so is skipped, such as a last line still being written.
        auto report = json::parse(line, nullptr, false);
        if (report.is_object() && report.contains("name") && report["name"].is_string()) {
            found.push_back(std::move(report));
        }
    }
    return found;
}

std::map<std::string, json> reports_by_name_in(const std::string& log_text) {
    std::map<std::string, json> found;
    for (auto& report : reports_in(log_text)) {
        // The name is read first: json's assignment takes its operand by
        // value, which would move the report away before the key is read.
        const std::string name = report["name"].get<std::string>();
        found[name] = std::move(report);
    }
    return found;
}

}  // namespace fennic::test
