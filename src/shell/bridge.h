#pragma once
// The command bridge between the pages and the program, apart from how
// messages travel (that is the platform's part, gtk/ on Linux).
//
// A message from a page is text: the caller's stamp, written by the bridge
// script that runs in a script world of its own where the page's scripts
// cannot reach it, followed by the call the page made:
//
//   {origin}\n{1 for the top frame, else 0}\n{page token}\n{call}
//
// The call is {"cmd": name, "args": object} as JSON. A call with one long
// string argument may leave it out of the JSON and send it raw after a
// newline: {"cmd": name, "args": object, "tail": key}\n{text of args[key]},
// which spares both ends escaping and parsing megabytes of text. Every call
// is admitted or refused on the stamp before anything of the call is
// decoded. A message without a call (nothing after the token) only makes
// the page known to the shell.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/application.h"
#include "shell/command.h"
#include "shell/origin.h"
#include "shell/page.h"

namespace fennic::shell {

// The largest message a page may send, and how deeply its arguments may nest.
inline constexpr std::size_t kMaxMessageBytes = 64u * 1024u * 1024u;
inline constexpr int kMaxArgumentDepth = 64;

struct InboundMessage {
    std::string origin;
    bool top_frame = false;
    std::string page_token;  // 8 to 64 lower-case hexadecimal digits
    std::string_view body;   // refers into the raw message
};

// Splits a raw message into stamp and call; an error for anything that is
// not of that form.
Result<InboundMessage> parse_inbound_message(std::string_view raw);

// A call as a page posts it over a channel whose engine itself reports
// which document sent each message, and that carries no reply of its own
// (WebView2's web messages):
//
//   {page token}\n{call id}\n{call}
//
// The caller's stamp (origin and frame) is the engine's report, never part
// of this text; the id ties the reply, which travels as a message of its own
// (reply_delivery), to the call. A message with nothing after the id only
// makes the page known.
struct PostedCall {
    std::string page_token;  // as in InboundMessage
    std::uint64_t id = 0;    // 1 to 15 decimal digits
    std::string_view body;   // refers into the raw message
};
Result<PostedCall> parse_posted_call(std::string_view raw);

// The text that answers the posted call `id`:
// {"kind":"reply","id":<id>,"reply":<reply_envelope(ok, text)>}.
std::string reply_delivery(std::uint64_t id, bool ok, const std::string& text);

struct DecodedCall {
    std::string command;
    nlohmann::json args;  // an object; {} when the call has none
    // The raw argument, when it was decoded as it arrived.
    std::optional<DecodedArgument> decoded_argument;
};

// The call as JSON, an object with a string "cmd" and an object "args",
// optionally followed by a newline and the raw text of the argument that
// its "tail" names.
Result<DecodedCall> decode_call(std::string_view body);
// The same for a call whose raw argument text has already been split off;
// `tail` becomes that argument without being copied.
Result<DecodedCall> decode_call(std::string_view json_text, std::optional<std::string>&& tail);
// The same for a call whose raw argument was decoded as it arrived.
Result<DecodedCall> decode_call(std::string_view json_text, DecodedArgument&& decoded);

// A call's JSON parsed, before its raw argument is joined to it: a large
// call's as soon as its JSON has ended, which then also names the
// argument's decoder.
struct CallHead {
    std::string command;
    nlohmann::json args;                // an object
    std::optional<nlohmann::json> tail;  // the "tail" member as given
    // The name of the raw argument: the "tail" member when it is a string.
    std::optional<std::string> raw_argument() const;
};
Result<CallHead> parse_call_head(std::string_view json_text);
// The call from its head and its raw argument (text, or decoded as it
// arrived, or none), under the rules of raw text: named by the head, not
// given twice.
Result<DecodedCall> complete_call(Result<CallHead> head, std::optional<std::string>&& tail,
                                  std::optional<DecodedArgument>&& decoded_argument);

// What travels back to the page: {"ok":true,"value":<value>} or
// {"ok":false,"error":"<message>"}. `text` is JSON text for a value and
// plain text for an error.
std::string reply_envelope(bool ok, const std::string& text);

// A name shortened for an error message.
std::string shown_name(std::string_view name);

class Bridge {
public:
    // `permission_sets` are the sets the capability may name
    // (known_permission_sets). Fails when it names another set, or an
    // address pattern that cannot be matched.
    static Result<std::unique_ptr<Bridge>> create(const ShellSettings& settings, CommandHandler own_commands,
                                                  std::map<std::string, ShellCommand> shell_commands,
                                                  const PermissionSets& permission_sets,
                                                  ArgumentDecoders argument_decoders = {});

    // Routes an admitted call, decoded already (or that failed to decode);
    // `reply` is answered exactly once (now or, for a command that works
    // on, later). A view's bridge (view_bridge.h) admits and queues calls.
    void run(App& app, const std::shared_ptr<Page>& page, Result<DecodedCall> decoded, Reply reply) const;

    const std::set<std::string>& allow_list() const { return allow_list_; }
    const CallerPolicy& policy() const { return policy_; }
    // A decoder for a raw argument of the program's own commands, or null.
    std::unique_ptr<ArgumentDecoder> argument_decoder(std::string_view command, std::string_view key,
                                                      std::size_t expected_size) const;

private:
    Bridge() = default;

    std::string capability_;
    CallerPolicy policy_;
    std::set<std::string> allow_list_;
    CommandHandler own_commands_;
    ArgumentDecoders argument_decoders_;
    std::map<std::string, ShellCommand> shell_commands_;
};

// The shell's own commands: the app, event and resources groups.
std::map<std::string, ShellCommand> core_shell_commands(const ShellSettings& settings);

// Event names: letters, digits, '-', '/', ':' and '_', at least one.
bool valid_event_name(std::string_view name);

}  // namespace fennic::shell
