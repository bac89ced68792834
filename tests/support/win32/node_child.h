#pragma once
// node.exe children for the Windows network tests, on top of Win32Child,
// and the number (a port, a process id) that such a child writes into a file.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/win32/child_process.h"
#include "support/win32/child_support.h"

namespace fennic::test {

// Starts node.exe with `args` in `dir`, its output in `output`. This
// program's own standard streams are kept from it first: a process further
// down that kept the test runner's output pipe would hold the runner until it
// ended. Throws when node.exe cannot be started.
std::unique_ptr<Win32Child> start_node(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                       const std::filesystem::path& output, const WinEnvList& env = {});

DWORD pid_of(const Win32Child& child);
bool running(const Win32Child& child);

// The decimal number that `child` writes into `file` (by rename, so never
// half written), once it can be read; absent when the child ended first or
// `limit` passed. Reading is retried: just after the rename the writer may
// still hold the file open without sharing it.
std::optional<unsigned long> wait_for_number_file(const Win32Child& child, const std::filesystem::path& file,
                                                  std::chrono::milliseconds limit);

}  // namespace fennic::test
