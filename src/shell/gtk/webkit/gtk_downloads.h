#pragma once
// The downloads of a web context's views on WebKitGTK, saved the shell's
// way (shell/download_saving.h): WebKit's own handling would write them
// into the Downloads folder without asking, replace files there and, for a
// second download of a name, remove the first one's file.
#include <webkit2/webkit2.h>

#include "sys/event_loop.h"

namespace fennic::shell::gtk {

// Connects for the context's whole life; every later download is asked for,
// from `loop`, which must outlive the context.
void save_downloads_through_dialog(WebKitWebContext* context, sys::EventLoop& loop);

}  // namespace fennic::shell::gtk
