#pragma once
// How a new version tells the swap helper that it came up: the helper starts
// it with a file name in one environment variable, and the program creates
// that file once its main window's page has loaded (the server answered and
// the page is there). Until then the helper keeps the old version to go
// back to.
#include <filesystem>
#include <optional>

namespace fennic::update {

inline constexpr const char* kCameUpVariable = "FENNIC_UPDATE_CAME_UP";

// The file to create, when the swap helper started this program.
std::optional<std::filesystem::path> came_up_file();

// Creates the file, if there is one to create; called when the main
// window's page has loaded. Later calls, and a file that cannot be made,
// change nothing: the helper then rolls back when its time is up.
void report_came_up();

}  // namespace fennic::update
