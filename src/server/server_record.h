#pragma once
// The one process-wide record of the embedded server's child process, shared
// by the launch, the readiness wait and stop_server.
#include <optional>

#include "common/result.h"
#include "sys/process.h"

namespace fennic::server::record {

// Records a freshly started child. The record must be empty.
void store(sys::Child child);

// Whether the recorded child has ended: its status when it has, nothing while
// it runs or when no child is recorded. Errors of the question are ignored.
std::optional<sys::ExitStatus> ended_status();

// The same question about the child with this id: nothing also when the
// record is empty or holds another child (stop_server ended this one).
std::optional<sys::ExitStatus> ended_status_of(sys::ProcessId id);

std::optional<sys::ProcessId> pid();

// Kills the recorded child with its whole process group and waits for it.
void stop();

}  // namespace fennic::server::record
