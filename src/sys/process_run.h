#pragma once
// Running a program to its end and keeping what it wrote to standard error,
// for tools whose outcome is worth a log line.
// Implementations: Linux: sys/linux/process.cpp; Windows: sys/win32/process_run.cpp
// (both start from run_options, sys/process_run.cpp).
#include <string>

#include "common/result.h"
#include "sys/process.h"

namespace fennic::sys {

struct FinishedRun {
    ExitStatus status;
    std::string standard_error;  // as the program wrote it
};

// Runs the program to its end, however long it takes, with standard input on
// the null device and standard output and error captured; the output is read
// and dropped. Of the options, only program, args, working_dir and
// environment apply. The error reads "{system message} (os error {code})"
// when the program cannot be started or waited for.
Result<FinishedRun> run_capturing_errors(const SpawnOptions& options);

// The options that apply to such a run: the program, its arguments, folder
// and environment; a run that is waited for is never grouped, tied to this
// process or detached.
SpawnOptions run_options(const SpawnOptions& options);

}  // namespace fennic::sys
