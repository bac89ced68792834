/*
 * Serves bridge calls that arrive as the body of a request to a custom URI scheme, and answers
 * each with a reply envelope. on_request checks the request and starts a BodyRead, which read_more
 * and on_read then pass between them on the main loop until the stream ends. The bridge admits the
 * caller as soon as the head is complete, but the call is decoded and enqueued only after the
 * whole body has come. From then on the bridge holds the reply.
 */
#include "shell/gtk/gtk_large_calls.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/gtk_bridge.h"
#include "shell/large_call.h"

namespace fennic::shell::gtk {
namespace {

// Answers the request once, with the reply envelope as its response. The
// bridge script reads it across origins, so the response names the
// requesting origin as allowed to; it is never stored.
Reply response_reply(WebKitURISchemeRequest* request, std::string allowed_origin) {
    // The lambda gives this reference up in its last line, so it must run exactly once for each
    // request.
    g_object_ref(request);
    return Reply([request, allowed_origin = std::move(allowed_origin)](bool ok, const std::string& text) {
        std::string envelope = reply_envelope(ok, text);
        const auto size = static_cast<gint64>(envelope.size());
        // The GBytes points into this string instead of copying it, so the string lives on the
        // heap until the free function deletes it. Its data pointer is taken after the move, since
        // a short string's characters move with the object.
        auto* held = new std::string(std::move(envelope));
        GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                                   [](gpointer data) { delete static_cast<std::string*>(data); }, held);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        g_object_unref(stream);
        // A failed call is answered with 200 as well; only the envelope, built from `ok`, tells
        // the two apart.
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, std::string(kLargeCallReplyType).c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed_origin.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        // The response takes the headers over, so they are not released here.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(request);
    });
}

// One request whose body is being read.
struct BodyRead {
    WebKitURISchemeRequest* request;  // owned reference
    GInputStream* body;               // owned
    // Not owned: after each wait `alive` must be checked before this is used.
    GtkBridge* bridge;
    // Shared, so it can still be read when the bridge is gone.
    std::shared_ptr<const bool> alive;
    // A copy, empty when the request named no origin, whereas the reply then names "null".
    std::optional<std::string> origin_header;
    LargeCallBody collected;
    std::shared_ptr<Page> page;  // once the head has been admitted
    Reply reply;

    ~BodyRead() {
        g_object_unref(body);
        g_object_unref(request);
    }
};

void read_more(BodyRead* read);

// The stamp and the call's JSON have arrived: admitted, or refused before
// the rest of the body is read.
bool admit_head(BodyRead& read) {
    auto message = parse_inbound_message(read.collected.head());
    if (!message) {
        read.reply.reject(message.error());
        return false;
    }
    // The origin goes to the bridge as it was sent, so an absent one stays distinguishable from
    // the text "null".
    auto page = read.bridge->admit_large(*message, read.origin_header);
    if (!page) {
        read.reply.reject(page.error());
        return false;
    }
    read.page = std::move(*page);
    return true;
}

// Takes the read back from GLib: every return below frees it and its references, except the last
// line, which passes it on.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (n < 0) {
        read->reply.reject(std::string("the call could not be read: ") + error->message);
        g_error_free(error);
        return;
    }
    // The window may have closed while the read was pending, so this comes before admit_head() and
    // enqueue(), which both use the bridge.
    if (!*read->alive) {
        read->reply.reject("the window closed before the command ran");
        return;
    }
    // Zero bytes mean the end of the stream. A short body may end before its head was seen to be
    // complete, so admission may still be due here.
    if (n == 0) {
        read->collected.finish();
        if (!read->page && !admit_head(*read)) return;
        // Parsed again because admit_head() keeps only the page, not the message.
        auto message = parse_inbound_message(read->collected.head());
        if (!message) return read->reply.reject(message.error());
        auto call = decode_call(message->body, std::move(read->collected.tail()));
        read->bridge->enqueue(std::move(read->page), std::move(call), std::move(read->reply));
        return;
    }
    // The bytes already lie in the collector's own space; it is told only how many of them are
    // valid.
    if (auto committed = read->collected.commit(static_cast<std::size_t>(n)); !committed) {
        return read->reply.reject(committed.error());
    }
    if (read->collected.head_complete() && !read->page && !admit_head(*read)) return;
    // Released, not freed: the next read writes into this object's buffer and on_read() takes it
    // back.
    read_more(read.release());
}

// One read is pending at a time, and the BodyRead must stay alive and in place until on_read().
// Nothing cancels it, so a closed window is noticed only when the read completes.
void read_more(BodyRead* read) {
    const auto space = read->collected.space();
    g_input_stream_read_async(read->body, space.data(), space.size(), G_PRIORITY_DEFAULT, nullptr, &on_read, read);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // Made before the checks, so that each refusal below reaches the page as an envelope.
    Reply reply = response_reply(request, origin != nullptr ? origin : "null");

    GtkBridge* bridge = GtkBridge::of(webkit_uri_scheme_request_get_web_view(request));
    if (bridge == nullptr) return reply.reject("this view takes no calls");
    // Stays empty unless the request has a Content-Length: a length of 5000 gives 5000, a chunked
    // body gives none.
    std::optional<std::size_t> declared;
    if (headers != nullptr && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        declared = static_cast<std::size_t>(soup_message_headers_get_content_length(headers));
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (auto checked = check_large_call_request(method != nullptr ? method : "", declared); !checked) {
        return reply.reject(checked.error());
    }
    // The whole address must match, so one with a query added is refused.
    if (std::string_view(webkit_uri_scheme_request_get_uri(request)) != kLargeCallAddress) {
        return reply.reject("malformed bridge message");
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body == nullptr) return reply.reject("malformed bridge message");

    // The read's own reference, beside the one the reply holds; each is released separately.
    g_object_ref(request);
    auto* read = new BodyRead{request,   body, bridge, bridge->alive(), origin ? std::optional<std::string>(origin) : std::nullopt,
                              LargeCallBody(declared), nullptr, std::move(reply)};
    read_more(read);
}

}  // namespace

// The handler gets no user data, because on_request() finds the bridge through the request's view.
void register_large_call_scheme(WebKitWebContext* context) {
    const std::string scheme(kLargeCallScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_request, nullptr, nullptr);
    // Requests come from pages of another origin (the program's server),
    // which may read the response only under CORS; a secure scheme is
    // reachable from secure pages too.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace fennic::shell::gtk
