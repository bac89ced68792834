#pragma once
// The page bridge of one web view, whatever carries its messages. It holds
// what a view's bridge keeps (the policy narrowed to the program's own
// server, the view's pages, the queue of admitted calls and whether the view
// is still there) and takes every message in one place: parsed, admitted on
// its stamp, decoded, queued, and run one at a time from the loop.
//
// A transport (the engine's script messages, the web process's connection,
// a large-call request, WebView2's web messages) hands each message over as
// it came and supplies only what it alone can do: send a reply back its own
// way, and deliver events and channel messages to the view's document.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/bridge.h"
#include "shell/origin.h"
#include "shell/page.h"

namespace fennic::shell {

// How a message reached the bridge; each way vouches for a different part
// of the caller's stamp.
enum class Transport {
    // The engine's own script messages, in the stamped form (bridge.h). They
    // keep their order with the view's navigation, so the first message of
    // a document makes its page known, and a stamp alone does only that.
    engine_message,
    // The web process's page-call connection, in the stamped form: only for
    // a page already known. The reply names how many deliveries the page
    // had been sent before it (page_call_frames.h), since those travel by
    // the engine and the reply by the connection.
    page_connection,
    // A message whose sender the engine names itself (WebView2), in the
    // posted form (bridge.h): the origin comes from the engine's address of
    // the sending top-level document, and the reply travels as a delivery.
    posted_message,
};

struct Arrival {
    Transport transport = Transport::engine_message;
    std::string_view text;
    // posted_message: the sending document's address as the engine reported it.
    std::string_view engine_address;
    // Sends the reply's text back the transport's own way (not for
    // posted_message): the envelope (reply_envelope), or for the connection
    // its reply body.
    std::function<void(std::string_view)> answer;
};

class ViewBridge {
public:
    // Runs a task on the loop, after what is already waiting there, never
    // inside the call.
    using Post = std::function<void(std::function<void()>)>;

    // With a `home` origin (the program's own server), loopback callers are
    // admitted only at its port.
    ViewBridge(App& app, const Bridge& core, std::string window_label, const std::optional<Origin>& home,
               Page::Deliver deliver, Post post);
    // Ends the view's pages; queued calls are told that the window closed.
    ~ViewBridge();
    ViewBridge(const ViewBridge&) = delete;
    ViewBridge& operator=(const ViewBridge&) = delete;

    // The entry for a whole message. It is answered exactly once, except a
    // posted message too malformed to name its page and call.
    void receive(Arrival arrival);

    // A large call's stamp, which comes ahead of its body: admitted for a
    // page already known whose stamp agrees with the request's Origin header
    // as the engine wrote it, before anything more is read. Gives the page.
    Result<std::shared_ptr<Page>> admit_large(std::string_view stamp, std::optional<std::string_view> origin_header);
    // The large call's body once it has all come, for the page admit_large
    // gave: queued like any other call; `answer` takes the envelope.
    void receive_large(std::shared_ptr<Page> page, Result<DecodedCall> call,
                       std::function<void(std::string_view)> answer);

    // The view shows a new document: the old pages end with it.
    void document_replaced();
    // Sends the event to the listeners of every page of this view.
    void emit(const std::string& event, const std::string& payload_json);

    PageRegistry& pages() { return pages_; }
    const std::string& window_label() const { return label_; }
    // The decoders of raw arguments that the program's commands ask for.
    ArgumentDecoders argument_decoders() const;
    // False once the bridge is gone; for work that outlives a callback.
    std::shared_ptr<const bool> alive() const { return alive_; }

private:
    struct Pending {
        std::shared_ptr<Page> page;
        Result<DecodedCall> call;
        Reply reply;
    };

    void receive_stamped(const Arrival& arrival);
    void receive_posted(const Arrival& arrival);
    Reply connection_reply(const std::string& token, std::function<void(std::string_view)> answer);
    void enqueue(std::shared_ptr<Page> page, Result<DecodedCall> call, Reply reply);
    void schedule();
    void run_next();
    void deliver(const std::string& token, const std::string& json_text);

    App& app_;
    const Bridge& core_;
    CallerPolicy policy_;
    std::string label_;
    Page::Deliver deliver_;
    Post post_;
    PageRegistry pages_;
    std::deque<Pending> queue_;
    std::map<std::string, std::uint64_t> delivered_;  // deliveries sent since the document came, by page token
    bool scheduled_ = false;
    bool busy_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace fennic::shell
