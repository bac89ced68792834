#include "shell/gtk/webkit/gtk_large_calls.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/admission.h"
#include "shell/gtk/webkit/gtk_bridge.h"
#include "shell/large_call.h"

namespace fennic::shell::gtk {
namespace {

// Answers the request with `text` as its response. The bridge script reads
// it across origins, so the response names the requesting origin as allowed
// to; it is never stored.
void respond(WebKitURISchemeRequest* request, const std::string& allowed_origin, int status, std::string text) {
    // The size is taken before the text is moved away. The heap string lets the GBytes point into
    // it without a copy, and the free function deletes it once the stream is done with the bytes.
    const auto size = static_cast<gint64>(text.size());
    auto* held = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(kLargeCallReplyType).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed_origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// One request whose body is being read: its stamp first, which is judged
// before anything else is read, then its part of the call text.
struct RequestRead {
    WebKitURISchemeRequest* request = nullptr;  // owned reference
    GInputStream* body = nullptr;               // owned
    // Borrowed, and valid only while *alive is true.
    GtkBridge* bridge = nullptr;
    std::shared_ptr<const bool> alive;
    std::string allowed_origin;
    std::optional<std::string> origin_header;
    std::optional<std::size_t> declared;
    LargeCallTarget target;

    StampReader stamp;
    bool stamped = false;
    std::shared_ptr<Page> page;
    // The call text: the request's own for a whole call, else the open
    // call's, shared by its pieces.
    std::unique_ptr<LargeCallBody> whole;
    std::unique_ptr<LargeCallPlace> place;  // a whole call's, while it is read
    std::shared_ptr<OpenLargeCall> open;
    std::string id;
    // Set once a response has been sent or a Reply has taken over the duty to send it; it keeps a
    // request from being finished twice.
    bool answered = false;

    // Dropping a read that has no answer yet sends a failure, so an early return cannot leave the
    // request hanging. This needs the request, hence the references go last.
    ~RequestRead() {
        if (!answered) fail("the call could not be read");
        g_object_unref(body);
        g_object_unref(request);
    }

    // Callable only after start has chosen a buffer and before end_of_body lets it go; outside
    // that span both pointers are null.
    LargeCallBody& text() { return open ? open->body : *whole; }

    void answer(int status, std::string text) {
        if (answered) return;
        answered = true;
        respond(request, allowed_origin, status, std::move(text));
    }
    // Refuses the request; a call in pieces ends with it.
    void fail(const std::string& message) {
        if (open && *alive && bridge->open_calls().holds(id, open.get())) bridge->open_calls().close(id);
        open.reset();
        answer(200, reply_envelope(false, message));
    }
    // The answer to the whole call, once it has run.
    std::function<void(std::string_view)> answer_later() {
        answered = true;
        g_object_ref(request);
        return [request = request, allowed_origin = allowed_origin](std::string_view text) {
            respond(request, allowed_origin, 200, std::string(text));
            g_object_unref(request);
        };
    }
};

void read_more(RequestRead* read);

// The stamp has arrived: the request is admitted and joins its call, or is
// refused before the rest is read.
bool start(RequestRead& read) {
    auto page = read.bridge->view_bridge().admit_large(read.stamp.stamp(), read.origin_header);
    if (!page) {
        read.fail(page.error());
        return false;
    }
    read.page = std::move(*page);
    const std::size_t stamp_size = read.stamp.stamp().size();
    switch (read.target.kind) {
    case LargeCallTarget::Kind::whole: {
        auto place = read.bridge->open_calls().read_whole();
        if (!place) {
            read.fail(place.error());
            return false;
        }
        read.place = std::move(*place);
        read.whole = std::make_unique<LargeCallBody>(read.declared && *read.declared > stamp_size
                                                         ? std::optional<std::size_t>(*read.declared - stamp_size)
                                                         : std::nullopt,
                                                     false, read.bridge->view_bridge().argument_decoders());
        break;
    }
    case LargeCallTarget::Kind::first_piece: {
        auto opened = read.bridge->open_calls().open(read.page, read.target.total, read.bridge->view_bridge().argument_decoders());
        if (!opened) {
            read.fail(opened.error());
            return false;
        }
        read.id = std::move(opened->id);
        read.open = std::move(opened->call);
        break;
    }
    case LargeCallTarget::Kind::next_piece: {
        auto resumed = read.bridge->open_calls().resume(read.target.call, read.page, read.target.at);
        if (!resumed) {
            read.fail(resumed.error());
            return false;
        }
        read.id = read.target.call;
        read.open = std::move(*resumed);
        break;
    }
    }
    if (auto appended = read.text().append(read.stamp.rest()); !appended) {
        read.fail(appended.error());
        return false;
    }
    return true;
}

// The request's body has ended: the call waits for its next piece, or is
// whole and joins the bridge's queue.
void end_of_body(RequestRead& read) {
    if (read.open) {
        if (!read.bridge->open_calls().holds(read.id, read.open.get())) {
            read.open.reset();
            return read.fail("no call in pieces has this id");
        }
        read.open->reading = false;
        if (!read.open->complete()) return read.answer(kNextPieceStatus, next_piece_text(read.id));
        read.bridge->open_calls().close(read.id);
    }
    LargeCallBody& text = read.text();
    text.finish();
    auto call = text.take_call();
    // The call's buffer now belongs to the decoded call alone.
    read.open.reset();
    read.whole.reset();
    read.place.reset();
    read.bridge->view_bridge().receive_large(std::move(read.page), std::move(call), read.answer_later());
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RequestRead> read(static_cast<RequestRead*>(data));
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (!*read->alive) {
        // The bridge, and the open calls with it, have gone.
        if (error != nullptr) g_error_free(error);
        read->open.reset();
        return read->fail(kWindowClosed);
    }
    if (n < 0) {
        read->fail(std::string("the call could not be read: ") + error->message);
        g_error_free(error);
        return;
    }
    if (!read->stamped) {
        if (n == 0) return read->fail(kMalformedMessage);
        auto whole = read->stamp.commit(static_cast<std::size_t>(n));
        if (!whole) return read->fail(whole.error());
        if (*whole) {
            read->stamped = true;
            if (!start(*read)) return;
        }
        return read_more(read.release());
    }
    if (n == 0) return end_of_body(*read);
    if (auto committed = read->text().commit(static_cast<std::size_t>(n)); !committed) {
        return read->fail(committed.error());
    }
    if (read->page->closed()) return read->fail(kPageGone);
    read_more(read.release());
}

// Takes ownership of `read` and passes it to on_read as user data. The space being filled belongs
// to the stamp reader or the call text, both kept alive by `read`, so it stays valid until the
// callback even if the bridge goes.
void read_more(RequestRead* read) {
    const auto space = read->stamped ? read->text().space() : read->stamp.space();
    g_input_stream_read_async(read->body, space.data(), space.size(), G_PRIORITY_DEFAULT, nullptr, &on_read, read);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // A missing header is answered as "null", but origin_header below stays empty, so admission
    // can tell a missing Origin from one that literally says "null".
    const std::string allowed_origin = origin != nullptr ? origin : "null";
    const auto refuse = [&](const std::string& message) {
        respond(request, allowed_origin, 200, reply_envelope(false, message));
    };

    GtkBridge* bridge = GtkBridge::of(webkit_uri_scheme_request_get_web_view(request));
    if (bridge == nullptr) return refuse("this view takes no calls");
    std::optional<std::size_t> declared;
    // Only a Content-Length gives a size; with other encodings the length stays unknown.
    if (headers != nullptr && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        declared = static_cast<std::size_t>(soup_message_headers_get_content_length(headers));
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (auto checked = check_large_call_request(method != nullptr ? method : "", declared); !checked) {
        return refuse(checked.error());
    }
    auto target = parse_large_call_target(webkit_uri_scheme_request_get_uri(request));
    if (!target) return refuse(target.error());
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body == nullptr) return refuse(kMalformedMessage);

    // From here the pending read owns this object, and refusals go through fail instead of refuse.
    auto* read = new RequestRead;
    read->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    read->body = body;
    read->bridge = bridge;
    read->alive = bridge->alive();
    read->allowed_origin = allowed_origin;
    if (origin != nullptr) read->origin_header = origin;
    read->declared = declared;
    read->target = std::move(*target);
    read_more(read);
}

}  // namespace

// One handler serves the whole context; it gets no user data and finds the bridge through the
// request's view.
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
