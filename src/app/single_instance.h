#pragma once
// What the running instance does when a second launch hands over to it, and
// the guard that makes the hand-over happen.
#include <cstddef>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/application.h"

namespace fennic::app {

inline constexpr const char* kSingleInstanceFocusEvent = "fennic-single-instance-focus";

// The arguments as the log shows them: ["a", "b\\c"] with backslash escapes
// for quotes, backslashes, tab, CR, LF, NUL and \u{…} for other characters
// that do not print; "[]" for none.
std::string format_args_for_log(const std::vector<std::string>& args);

// A hand-over may carry up to a mebibyte (sys::kMaxHandOverBytes); its line
// in the startup log shows at most this many bytes of the folder and of the
// arguments, each cut at a character and followed by kCutMark when longer.
inline constexpr std::size_t kMaxLoggedHandOverBytes = 4096;
inline constexpr const char* kCutMark = "\xE2\x80\xA6 (cut)";  // "… (cut)"

// Logs the hand-over, then brings the main window to the front and tells
// every listener. Each window step is tried even when an earlier one failed.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// The single-instance guard as a shell extension, the first one registered.
// A launch that finds a running instance hands over its folder and arguments
// and ends with status 0 before anything else starts; one that cannot get an
// answer in time logs why and ends with status 1.
shell::Extension single_instance_guard(std::string identifier);

}  // namespace fennic::app
