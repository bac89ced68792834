#pragma once
// A call from a page as the shell hands it to a command: the name, the
// argument object, the calling page and a one-shot reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/argument_decoder.h"

namespace fennic::shell {

class App;
class Page;

// The answer to one call. Copies share one state, so whoever holds a copy
// may answer; the first answer wins and later ones are ignored. When the
// last copy goes away unanswered, the page is told that the command gave no
// reply, so a page never waits for ever. Answers must be given on the
// event-loop thread.
class Reply {
public:
    // Receives the answer: ok with the value as compact JSON text, or not ok
    // with the error message.
    using Sink = std::function<void(bool ok, const std::string& text)>;

    explicit Reply(Sink sink);

    // The value, already written as JSON text.
    void resolve_json(const std::string& json_text);
    void resolve(const nlohmann::json& value);
    void resolve(const nlohmann::ordered_json& value);
    void reject(const std::string& message);

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Call {
    std::string command;
    nlohmann::json args;  // always a JSON object
    Reply reply;
    // The page that made the call: its resource table and its channels.
    std::shared_ptr<Page> page;
    // A raw argument decoded as it arrived, absent from `args`.
    std::optional<DecodedArgument> decoded_argument;
};

// The program's own command handler: true when it knows the command and has
// answered (or will answer) the call; false to hand the call back unanswered.
using CommandHandler = std::function<bool(App&, Call&)>;

// A command the shell or one of its extensions serves ("plugin:<group>|<name>").
using ShellCommand = std::function<void(App&, Call&)>;

// JSON text that never throws: invalid UTF-8 inside strings becomes U+FFFD.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

}  // namespace fennic::shell
