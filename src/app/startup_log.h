#pragma once
// The startup log: an append-only text file in the temporary directory that
// records each launch and the steps of start-up, for users to send in when
// the program fails to start. Every append opens, writes and closes the file.
#include <filesystem>
#include <string_view>

namespace fennic::app {

// The temporary directory joined with the app's log name (app_names.h),
// "fennic-moxtel-startup.log" for the demo.
std::filesystem::path startup_log_path();

// Appends the text and a line feed. A line that cannot be written is dropped.
void append_startup_log(std::string_view text);

}  // namespace fennic::app
