#pragma once
// The Windows socket layer, started once per process before the first socket
// operation and kept until the process ends.
namespace fennic::sys::win32 {

// Initialises Winsock 2.2 on first use; later calls do nothing. Safe to call
// from several threads at once. False when the socket layer is unavailable.
bool winsock_ready();

}  // namespace fennic::sys::win32
