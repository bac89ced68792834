#pragma once
// The large-call request on WebKitGTK: the shell's URI scheme, registered
// once per web context, whose POST requests carry calls too large for a
// script message, whole or in pieces (see shell/large_call.h). A request is
// served by the bridge of the view that made it; its body is read in chunks
// as WebKit hands it over, its stamp is judged before the rest is read, the
// pieces of a call are put together among the bridge's open calls, and the
// reply to the call is the response to the request that completed it.
#include <webkit2/webkit2.h>

namespace fennic::shell::gtk {

void register_large_call_scheme(WebKitWebContext* context);

}  // namespace fennic::shell::gtk
