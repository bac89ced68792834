#include "shell/view_bridge.h"

#include <utility>

#include "shell/admission.h"
#include "shell/page_call_frames.h"

namespace fennic::shell {
namespace {

// A reply that the transport sends back as the envelope alone.
Reply enveloped_reply(std::function<void(std::string_view)> answer) {
    return Reply([answer = std::move(answer)](bool ok, const std::string& text) { answer(reply_envelope(ok, text)); });
}

}  // namespace

ViewBridge::ViewBridge(App& app, const Bridge& core, std::string window_label, const std::optional<Origin>& home,
                       Page::Deliver deliver, Post post)
    : app_(app),
      core_(core),
      policy_(home ? core.policy().narrowed_to_port(home->port) : core.policy()),
      label_(std::move(window_label)),
      deliver_(std::move(deliver)),
      post_(std::move(post)),
      pages_(label_, [this](const std::string& token, const std::string& text) { this->deliver(token, text); }),
      alive_(std::make_shared<bool>(true)) {}

ViewBridge::~ViewBridge() {
    *alive_ = false;
    pages_.close_all();
    // Unanswered calls are told that the window has gone.
    auto queue = std::move(queue_);
    queue_.clear();
    for (auto& pending : queue) pending.reply.reject(kWindowClosed);
}

void ViewBridge::receive(Arrival arrival) {
    if (arrival.transport == Transport::posted_message) return receive_posted(arrival);
    receive_stamped(arrival);
}

// Admission happens as the message arrives, while it is still in the order
// in which the engine delivered it relative to the view's navigation; the
// call itself runs from the queue.
void ViewBridge::receive_stamped(const Arrival& arrival) {
    const bool by_engine = arrival.transport == Transport::engine_message;
    // Until the call is queued, a connection's reply follows no delivery.
    const auto answer_now = [&arrival, by_engine](bool ok, const std::string& text) {
        const std::string envelope = reply_envelope(ok, text);
        arrival.answer(by_engine ? envelope : page_call_reply_body(0, envelope));
    };
    auto message = parse_inbound_message(arrival.text);
    if (!message) return answer_now(false, message.error());
    auto page = admit_call(policy_, pages_,
                           {CallerStamp{label_, message->origin, message->top_frame}, message->page_token, by_engine});
    if (!page) return answer_now(false, page.error());
    if (message->body.empty()) {
        // The bridge script makes its page known by a stamp alone before
        // its first large call; the connection only carries calls.
        if (by_engine) return answer_now(true, "null");
        return answer_now(false, kMalformedMessage);
    }
    enqueue(std::move(*page), decode_call(message->body),
            by_engine ? enveloped_reply(arrival.answer) : connection_reply(message->page_token, arrival.answer));
}

// The reply names how many deliveries this page had been sent before it:
// they travel by the engine, the reply by the connection, and the bridge
// script holds the reply back until they have arrived.
Reply ViewBridge::connection_reply(const std::string& token, std::function<void(std::string_view)> answer) {
    return Reply([alive = alive_, this, token, answer = std::move(answer)](bool ok, const std::string& text) {
        std::uint64_t before = 0;
        if (*alive) {
            const auto found = delivered_.find(token);
            if (found != delivered_.end()) before = found->second;
        }
        answer(page_call_reply_body(before, reply_envelope(ok, text)));
    });
}

void ViewBridge::receive_posted(const Arrival& arrival) {
    // Without a token and an id there is no one to answer.
    auto posted = parse_posted_call(arrival.text);
    if (!posted) return;
    Reply reply([this, alive = alive_, token = posted->page_token, id = posted->id](bool ok, const std::string& text) {
        if (*alive) deliver(token, reply_delivery(id, ok, text));
    });
    // The engine names the sending document itself and reports only the
    // top frame's messages on this way.
    const auto origin = origin_of_address(arrival.engine_address);
    auto page = admit_call(policy_, pages_, {CallerStamp{label_, origin.value_or("null"), true}, posted->page_token, true});
    if (!page) return reply.reject(page.error());
    if (posted->body.empty()) return reply.resolve_json("null");
    enqueue(std::move(*page), decode_call(posted->body), std::move(reply));
}

Result<std::shared_ptr<Page>> ViewBridge::admit_large(std::string_view stamp,
                                                      std::optional<std::string_view> origin_header) {
    FENNIC_TRY(message, parse_inbound_message(stamp));
    return admit_call(policy_, pages_,
                      {CallerStamp{label_, message->origin, message->top_frame}, message->page_token, false, true,
                       origin_header});
}

void ViewBridge::receive_large(std::shared_ptr<Page> page, Result<DecodedCall> call,
                               std::function<void(std::string_view)> answer) {
    enqueue(std::move(page), std::move(call), enveloped_reply(std::move(answer)));
}

void ViewBridge::enqueue(std::shared_ptr<Page> page, Result<DecodedCall> call, Reply reply) {
    queue_.push_back(Pending{std::move(page), std::move(call), std::move(reply)});
    schedule();
}

// Calls run one at a time from the main loop. A command that runs a modal
// dialog spins a nested loop; calls that arrive meanwhile wait for it.
void ViewBridge::schedule() {
    if (busy_ || scheduled_ || queue_.empty()) return;
    scheduled_ = true;
    post_([this, alive = alive_] {
        if (!*alive) return;
        scheduled_ = false;
        run_next();
    });
}

void ViewBridge::run_next() {
    if (busy_ || queue_.empty()) return;
    Pending pending = std::move(queue_.front());
    queue_.pop_front();
    const auto alive = alive_;
    busy_ = true;
    core_.run(app_, pending.page, std::move(pending.call), pending.reply);
    // The command may have closed the window, and this bridge with it.
    if (!*alive) return;
    busy_ = false;
    schedule();
}

void ViewBridge::document_replaced() {
    pages_.close_all();
    delivered_.clear();
}

void ViewBridge::deliver(const std::string& token, const std::string& json_text) {
    ++delivered_[token];
    deliver_(token, json_text);
}

void ViewBridge::emit(const std::string& event, const std::string& payload_json) {
    for (const auto& page : pages_.pages()) page->deliver_event(event, payload_json);
}

ArgumentDecoders ViewBridge::argument_decoders() const {
    return [&core = core_](std::string_view command, std::string_view key, std::size_t expected_size) {
        return core.argument_decoder(command, key, expected_size);
    };
}

}  // namespace fennic::shell
