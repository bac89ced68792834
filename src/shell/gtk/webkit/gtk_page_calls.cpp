/*
 * Starts a page-call server and passes its address and secret to the web processes' extension;
 * each call is then routed by page number to a bridge, which replies through the call's own answer
 * callback.
 */
#include "shell/gtk/webkit/gtk_page_calls.h"

#include <system_error>
#include <utility>

#include "shell/gtk/webkit/gtk_bridge.h"
#include "shell/page_call_frames.h"

namespace fennic::shell::gtk {

std::unique_ptr<PageCallServer> serve_page_calls(WebKitWebContext* context,
                                                 const std::filesystem::path& extension_folder) {
    std::error_code error;
    // With the error code passed in, a folder that cannot be examined counts as having no
    // extension instead of throwing.
    if (!std::filesystem::is_regular_file(extension_folder / kPageCallsExtension, error)) return nullptr;
    auto server = PageCallServer::start([](std::uint64_t page, std::string_view message, PageCallServer::Answer answer) {
        GtkBridge* bridge = GtkBridge::for_page(page);
        if (bridge == nullptr) return answer(page_call_reply_body(0, reply_envelope(false, "this view takes no calls")));
        bridge->view_bridge().receive({Transport::page_connection, message, {}, std::move(answer)});
    });
    if (!server) return nullptr;
    webkit_web_context_set_web_extensions_directory(context, extension_folder.c_str());
    // The variant copies the strings, so it does not depend on the server, which is moved out
    // next.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(sss)", (*server)->address().c_str(), (*server)->secret().c_str(), kBridgeWorld));
    return std::move(*server);
}

}  // namespace fennic::shell::gtk
