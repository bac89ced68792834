#pragma once
// One document shown in a window, as the shell knows it: the listeners it
// registered, the resources it holds and the channels it created. A page is
// known by the random token that the bridge script of its document chose;
// it ends when the window shows another document or closes.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/resources.h"

namespace fennic::shell {

class Page {
public:
    // Hands JSON text to the document with the given token. The document
    // ignores deliveries meant for another token.
    using Deliver = std::function<void(const std::string& token, const std::string& json_text)>;

    Page(std::string window_label, std::string token, Deliver deliver);

    const std::string& window_label() const { return window_label_; }
    const std::string& token() const { return token_; }

    ResourceTable& resources() { return resources_; }

    void add_listener(const std::string& event, std::uint64_t id);
    // False when the page had no such listener.
    bool remove_listener(const std::string& event, std::uint64_t id);
    std::vector<std::uint64_t> listeners_of(const std::string& event) const;

    // Sends the event to the page's listeners of it; false when it has none
    // or the page has ended. `payload_json` is JSON text.
    bool deliver_event(const std::string& event, const std::string& payload_json);

    // Sends one message (JSON text) to a channel that the page created.
    // Messages of one channel carry consecutive indexes so that the page
    // hands them on in the order sent. False when the page has ended.
    bool send_channel_message(std::uint64_t channel, const std::string& message_json);

    // The document has gone: resources dropped, listeners forgotten, nothing
    // more is delivered.
    void close();
    bool closed() const { return closed_; }

private:
    std::string window_label_;
    std::string token_;
    Deliver deliver_;
    ResourceTable resources_;
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
    std::map<std::uint64_t, std::uint64_t> channel_next_index_;
    bool closed_ = false;
};

// The pages of one window. Tokens of pages that have ended stay known for a
// while, so that a late call from a document that has already gone gets an
// ended page instead of a fresh one.
class PageRegistry {
public:
    PageRegistry(std::string window_label, Page::Deliver deliver);

    // The page with this token, created on its first call.
    std::shared_ptr<Page> page_for(const std::string& token);
    // The live page with this token, never created here: nothing for a token
    // that no message has made known, or whose page has ended.
    std::shared_ptr<Page> find(const std::string& token) const;
    // Whether this token belonged to a page that has ended.
    bool ended(const std::string& token) const { return retired_.count(token) != 0; }
    // Every live page.
    std::vector<std::shared_ptr<Page>> pages() const;
    // Ends every page (the window shows a new document, or closes).
    void close_all();

private:
    static constexpr std::size_t kRetiredLimit = 1024;

    std::string window_label_;
    Page::Deliver deliver_;
    std::map<std::string, std::shared_ptr<Page>> pages_;
    std::set<std::string> retired_;
    std::deque<std::string> retired_order_;
};

// The id of a channel that a page passed as an argument, or nothing when the
// value is not a channel.
std::optional<std::uint64_t> channel_id(const nlohmann::json& value);

// The text a page receives for an event and for a channel message.
std::string event_delivery(const std::string& event, const std::vector<std::uint64_t>& ids,
                           const std::string& payload_json);
std::string channel_delivery(std::uint64_t channel, std::uint64_t index, const std::string& message_json);

}  // namespace fennic::shell
