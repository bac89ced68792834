/*
 * Keeps the pages of one window by token and builds the JSON text they receive. A page holds
 * listener ids and channel counters, and hands finished text to the deliver callback it shares
 * with its registry. Ending is one-way: close_all moves tokens from the live map to a bounded
 * record of retired ones, and a closed page takes no more listeners or deliveries.
 */
#include "shell/page.h"

#include <utility>

#include "shell/command.h"
#include "shell/page_api_script.h"

namespace fennic::shell {

Page::Page(std::string window_label, std::string token, Deliver deliver)
    : window_label_(std::move(window_label)), token_(std::move(token)), deliver_(std::move(deliver)) {}

// Ids sit in a set, so adding one twice counts once and a single removal ends it.
void Page::add_listener(const std::string& event, std::uint64_t id) {
    if (closed_) return;
    listeners_[event].insert(id);
}

bool Page::remove_listener(const std::string& event, std::uint64_t id) {
    const auto it = listeners_.find(event);
    if (it == listeners_.end() || it->second.erase(id) == 0) return false;
    if (it->second.empty()) listeners_.erase(it);
    return true;
}

std::vector<std::uint64_t> Page::listeners_of(const std::string& event) const {
    const auto it = listeners_.find(event);
    if (it == listeners_.end()) return {};
    return {it->second.begin(), it->second.end()};
}

bool Page::deliver_event(const std::string& event, const std::string& payload_json) {
    if (closed_ || !deliver_) return false;
    const auto ids = listeners_of(event);
    if (ids.empty()) return false;
    deliver_(token_, event_delivery(event, ids, payload_json));
    return true;
}

bool Page::send_channel_message(std::uint64_t channel, const std::string& message_json) {
    if (closed_ || !deliver_) return false;
    // The counter starts at 0 on a channel's first message and moves only after the closed check,
    // so a refused message leaves no gap in the indexes.
    const std::uint64_t index = channel_next_index_[channel]++;
    deliver_(token_, channel_delivery(channel, index, message_json));
    return true;
}

void Page::close() {
    if (closed_) return;
    // Set before the resources go, so a resource destructor that calls back into this page finds
    // it closed.
    closed_ = true;
    listeners_.clear();
    channel_next_index_.clear();
    deliver_ = nullptr;
    resources_.clear();
}

PageRegistry::PageRegistry(std::string window_label, Page::Deliver deliver)
    : window_label_(std::move(window_label)), deliver_(std::move(deliver)) {}

std::shared_ptr<Page> PageRegistry::page_for(const std::string& token) {
    if (const auto it = pages_.find(token); it != pages_.end()) return it->second;
    // The closed page made here stays out of the map, so a late call cannot bring the token back
    // to life.
    if (retired_.count(token) != 0) {
        auto ended = std::make_shared<Page>(window_label_, token, nullptr);
        ended->close();
        return ended;
    }
    auto page = std::make_shared<Page>(window_label_, token, deliver_);
    pages_.emplace(token, page);
    return page;
}

std::shared_ptr<Page> PageRegistry::find(const std::string& token) const {
    const auto it = pages_.find(token);
    return it == pages_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Page>> PageRegistry::pages() const {
    std::vector<std::shared_ptr<Page>> live;
    for (const auto& [token, page] : pages_) live.push_back(page);
    return live;
}

void PageRegistry::close_all() {
    // Emptying the map first means that code run by a closing page no longer gets these pages from
    // find().
    auto pages = std::move(pages_);
    pages_.clear();
    for (auto& [token, page] : pages) {
        if (retired_.insert(token).second) retired_order_.push_back(token);
        page->close();
    }
    // Oldest first, from set and queue together: with 1030 tokens retired, the first 6 are
    // dropped.
    while (retired_order_.size() > kRetiredLimit) {
        retired_.erase(retired_order_.front());
        retired_order_.pop_front();
    }
}

std::optional<std::uint64_t> channel_id(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (!text.starts_with(kChannelPrefix)) return std::nullopt;
    const std::string digits = text.substr(kChannelPrefix.size());
    // Sixteen digits stay below 2^64, so the loop cannot overflow; "42" is read as 4, then 4 * 10
    // + 2 = 42.
    if (digits.empty() || digits.size() > 16) return std::nullopt;
    std::uint64_t id = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return id;
}

std::string event_delivery(const std::string& event, const std::vector<std::uint64_t>& ids,
                           const std::string& payload_json) {
    std::string text = R"({"kind":"event","event":)";
    text += to_json_text(nlohmann::json(event));
    text += R"(,"ids":)";
    text += to_json_text(nlohmann::json(ids));
    text += R"(,"payload":)";
    // Inserted as it stands, so it must already be valid JSON.
    text += payload_json;
    text += '}';
    return text;
}

std::string channel_delivery(std::uint64_t channel, std::uint64_t index, const std::string& message_json) {
    std::string text = R"({"kind":"channel","id":)";
    text += std::to_string(channel);
    text += R"(,"index":)";
    text += std::to_string(index);
    text += R"(,"message":)";
    text += message_json;
    text += '}';
    return text;
}

}  // namespace fennic::shell
