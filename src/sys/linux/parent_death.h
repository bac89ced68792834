#pragma once
// The kernel's promise to end a child with its parent, which POSIX has no
// word for. Called in a child between fork and exec, so it only makes the
// system call.
namespace fennic::sys {

// The calling process gets SIGKILL when the thread that forked it ends.
// False with errno set when the kernel refused.
bool kill_when_parent_ends();

}  // namespace fennic::sys
