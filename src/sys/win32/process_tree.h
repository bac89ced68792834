#pragma once
// Parent and child relations of the running processes, as a snapshot of the
// process list gives them.
namespace fennic::sys::win32 {

// Whether the process `candidate` is `ancestor` itself or descends from it
// through a line of parents. A process keeps the id of its parent after the
// parent ended, and Windows reuses ids: a "parent" created after its child
// is a later process with a reused id, and the line ends there. So does a
// process whose creation time cannot be read.
bool process_descends_from(unsigned long candidate, unsigned long ancestor);

}  // namespace fennic::sys::win32
