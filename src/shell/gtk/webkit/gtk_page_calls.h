#pragma once
// Small calls by the page-call connection (shell/page_call_frames.h) on
// WebKitGTK: the web context's web processes load the extension
// (gtk/web_process/) from its folder beside the program and connect to the
// shell's socket; each call there goes to the bridge of the view whose page
// made it. Without the extension the bridge script keeps to the message
// path, and nothing else changes.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "shell/gtk/page_call_server.h"

namespace fennic::shell::gtk {

// Serves the page calls of `context`'s web processes; nothing when the
// folder holds no extension or the socket cannot be made. Must run before
// the context starts its first web process.
std::unique_ptr<PageCallServer> serve_page_calls(WebKitWebContext* context,
                                                 const std::filesystem::path& extension_folder);

}  // namespace fennic::shell::gtk
