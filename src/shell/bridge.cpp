/*
 * Turns the text a page sends into a decoded call, hands it to the command that serves it, and
 * shapes the answer as JSON. Two framings come in: one carries an origin, a frame flag and a page
 * token, the other a page token and a call id. The call inside either is JSON, optionally followed
 * by a newline and one raw argument; the JSON is parsed first and the raw argument then joined to
 * it. A failure travels along as an error result until dispatch rejects the reply with it.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "shell/admission.h"
#include "shell/allow_list.h"

namespace fennic::shell {
namespace {

// Only lower-case hexadecimal digits pass, so a token can hold no newline and cannot shift the
// fields around it.
bool is_token(std::string_view text) {
    if (text.size() < 8 || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Keeps error texts short when the page chose the name: 120 bytes pass unchanged, 121 become the
// first 120 and three dots.
std::string shown_name(std::string_view name) {
    constexpr std::size_t kLimit = 120;
    if (name.size() <= kLimit) return std::string(name);
    return std::string(name.substr(0, kLimit)) + "...";
}

// Expects origin, flag, token and body, parted by newlines. With the origin "abc", the first
// newline is at 3, the flag at 4, the second newline at 5, and the token starts at 6.
Result<InboundMessage> parse_inbound_message(std::string_view raw) {
    if (raw.size() > kMaxMessageBytes) {
        return make_error("the call is too large: " + std::to_string(raw.size()) + " bytes, the limit is " +
                          std::to_string(kMaxMessageBytes));
    }
    const auto end_origin = raw.find('\n');
    if (end_origin == std::string_view::npos || end_origin > 512) return make_error(kMalformedMessage);
    const auto end_top = raw.find('\n', end_origin + 1);
    // Exactly one character may stand between the two newlines. A missing second newline fails
    // here too, so the read of the flag below stays in range.
    if (end_top != end_origin + 2) return make_error(kMalformedMessage);
    const char top = raw[end_origin + 1];
    if (top != '0' && top != '1') return make_error(kMalformedMessage);
    const auto end_token = raw.find('\n', end_top + 1);
    if (end_token == std::string_view::npos) return make_error(kMalformedMessage);
    const auto token = raw.substr(end_top + 1, end_token - end_top - 1);
    if (!is_token(token)) return make_error(kMalformedMessage);

    InboundMessage message;
    message.origin = std::string(raw.substr(0, end_origin));
    message.top_frame = top == '1';
    message.page_token = std::string(token);
    // Later newlines stay in the body, where the first of them ends the call's JSON.
    message.body = raw.substr(end_token + 1);
    return message;
}

Result<PostedCall> parse_posted_call(std::string_view raw) {
    if (raw.size() > kMaxMessageBytes) {
        return make_error("the call is too large: " + std::to_string(raw.size()) + " bytes, the limit is " +
                          std::to_string(kMaxMessageBytes));
    }
    const auto end_token = raw.find('\n');
    if (end_token == std::string_view::npos) return make_error(kMalformedMessage);
    const auto token = raw.substr(0, end_token);
    if (!is_token(token)) return make_error(kMalformedMessage);
    const auto end_id = raw.find('\n', end_token + 1);
    if (end_id == std::string_view::npos) return make_error(kMalformedMessage);
    const auto digits = raw.substr(end_token + 1, end_id - end_token - 1);
    // Fifteen digits reach at most 999999999999999, which fits 64 bits and is below 2^53, so a
    // page's script can hold the id exactly. Signs and spaces are refused; leading zeros are
    // accepted.
    if (digits.empty() || digits.size() > 15 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return make_error(kMalformedMessage);
    }
    PostedCall call;
    call.page_token = std::string(token);
    for (char c : digits) call.id = call.id * 10 + static_cast<std::uint64_t>(c - '0');
    call.body = raw.substr(end_id + 1);
    return call;
}

// For id 7, success and the text 3 the result is
// {"kind":"reply","id":7,"reply":{"ok":true,"value":3}}.
std::string reply_delivery(std::uint64_t id, bool ok, const std::string& text) {
    return R"({"kind":"reply","id":)" + std::to_string(id) + R"(,"reply":)" + reply_envelope(ok, text) + "}";
}

Result<CallHead> parse_call_head(std::string_view json_text) {
    // JSON as the page writes it holds no raw newline.
    if (json_text.find('\n') != std::string_view::npos) return make_error("malformed call: not JSON");
    // A page's string may hold a lone surrogate, which its JSON writes as an
    // escape and the parser refuses; the raw text of a large call has the
    // same string as UTF-8 with U+FFFD in its place. Every call, whichever
    // way it came, passes here, so each string reads the same on both.
    const std::optional<std::string> repaired = with_lone_surrogate_escapes_replaced(json_text);
    // The view now points into `repaired`, which must therefore outlive the parse below.
    if (repaired) json_text = *repaired;
    int deepest = 0;
    // Parts nested deeper than the limit are left out as they are read, so
    // a hostile nesting costs neither memory nor stack.
    const auto parser_callback = [&deepest](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // The parser counts the outermost object as depth 0 and the value of "args" as depth 1, so
        // the limit includes the call's own wrapper.
        deepest = std::max(deepest, depth);
        if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) {
            return depth <= kMaxArgumentDepth;
        }
        return true;
    };
    // The final false turns off exceptions: a syntax error yields a discarded value instead.
    nlohmann::json call = nlohmann::json::parse(json_text.begin(), json_text.end(), parser_callback, false);
    if (call.is_discarded()) {
        if (deepest > kMaxArgumentDepth) return make_error("malformed call: the arguments nest too deeply");
        return make_error("malformed call: not JSON");
    }
    // Valid JSON whose deep parts were dropped still parses, so without this check a command would
    // run with pieces of its arguments silently gone.
    if (deepest > kMaxArgumentDepth) return make_error("malformed call: the arguments nest too deeply");
    if (!call.is_object()) return make_error("malformed call: not a JSON object");
    const auto cmd = call.find("cmd");
    if (cmd == call.end() || !cmd->is_string()) return make_error("malformed call: no command name");

    CallHead head;
    head.command = cmd->get<std::string>();
    // Missing and null arguments both become an empty object, so later code can look up keys
    // without checking the type.
    const auto args = call.find("args");
    if (args == call.end() || args->is_null()) {
        head.args = nlohmann::json::object();
    } else if (args->is_object()) {
        head.args = std::move(*args);
    } else {
        return make_error("the arguments of command `" + shown_name(head.command) +
                          "` must be a JSON object, not " + (args->is_array() ? "an array" : "a " + std::string(args->type_name())));
    }
    // Kept whatever its type, so that a tail that is not a string is refused later rather than
    // taken for absent.
    if (const auto tail = call.find("tail"); tail != call.end()) head.tail = std::move(*tail);
    return head;
}

std::optional<std::string> CallHead::raw_argument() const {
    if (!tail || !tail->is_string()) return std::nullopt;
    return tail->get<std::string>();
}

// Joins the parsed JSON with its raw argument. With "args":{"name":"a"}, "tail":"data" and the raw
// text hello, the command sees name = a and data = hello.
Result<DecodedCall> complete_call(Result<CallHead> head, std::optional<std::string>&& tail,
                                  std::optional<DecodedArgument>&& decoded_argument) {
    if (!head) return make_error(head.error());
    DecodedCall decoded;
    decoded.command = std::move(head->command);
    decoded.args = std::move(head->args);

    // Presence counts, not length: an empty raw text is still an argument and needs its name.
    const bool raw = tail || decoded_argument;
    if (!head->tail && !raw) return decoded;
    const auto key = head->raw_argument();
    if (!key || !raw) return make_error("malformed call: a raw argument and its name come together");
    if (decoded.args.contains(*key)) {
        return make_error("malformed call: the argument `" + shown_name(*key) + "` is given twice");
    }
    if (decoded_argument) {
        // Decoded for the command and argument that this JSON names.
        if (decoded_argument->key != *key) return make_error("malformed call: a raw argument and its name come together");
        // The decoder moves on with the call, because the decoded bytes live only as long as it
        // does.
        decoded.decoded_argument = std::move(decoded_argument);
    } else {
        decoded.args[*key] = std::move(*tail);
    }
    return decoded;
}

Result<DecodedCall> decode_call(std::string_view body) {
    // The first newline ends the call's JSON.
    const auto cut = body.find('\n');
    // A body that ends right after the newline takes the other path, with an empty raw argument.
    if (cut == std::string_view::npos) return complete_call(parse_call_head(body), std::nullopt, std::nullopt);
    return complete_call(parse_call_head(body.substr(0, cut)), std::string(body.substr(cut + 1)), std::nullopt);
}

Result<DecodedCall> decode_call(std::string_view json_text, std::optional<std::string>&& tail) {
    return complete_call(parse_call_head(json_text), std::move(tail), std::nullopt);
}

Result<DecodedCall> decode_call(std::string_view json_text, DecodedArgument&& decoded) {
    return complete_call(parse_call_head(json_text), std::nullopt, std::move(decoded));
}

// On success `text` must already be valid JSON, since it is pasted in as it stands; an error is
// plain text and gets quoted and escaped here.
std::string reply_envelope(bool ok, const std::string& text) {
    if (ok) return R"({"ok":true,"value":)" + text + "}";
    return R"({"ok":false,"error":)" + to_json_text(nlohmann::json(text)) + "}";
}

// Spaces, dots and bytes outside ASCII are refused, as is an empty name.
bool valid_event_name(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

Result<std::unique_ptr<Bridge>> Bridge::create(const ShellSettings& settings, CommandHandler own_commands,
                                               std::map<std::string, ShellCommand> shell_commands,
                                               const PermissionSets& permission_sets,
                                               ArgumentDecoders argument_decoders) {
    FENNIC_TRY(policy, CallerPolicy::from(settings.capability));
    auto allow_list = resolve_allow_list(settings.capability.permissions, permission_sets);
    // One undeclared permission set fails the whole creation, and the message says which
    // capability named it.
    if (!allow_list) return make_error("capability " + settings.capability.identifier + ": " + allow_list.error());

    std::unique_ptr<Bridge> bridge(new Bridge());
    bridge->capability_ = settings.capability.identifier;
    bridge->policy_ = std::move(*policy);
    bridge->allow_list_ = std::move(*allow_list);
    bridge->own_commands_ = std::move(own_commands);
    bridge->argument_decoders_ = std::move(argument_decoders);
    bridge->shell_commands_ = core_shell_commands(settings);
    // Runs after the core commands are in place, so a passed command with the same name replaces
    // the core one.
    for (auto& [name, command] : shell_commands) bridge->shell_commands_[name] = std::move(command);
    return bridge;
}

std::unique_ptr<ArgumentDecoder> Bridge::argument_decoder(std::string_view command, std::string_view key,
                                                          std::size_t expected_size) const {
    // The shell's own commands take their arguments as text.
    if (!argument_decoders_ || command.starts_with("plugin:")) return nullptr;
    return argument_decoders_(command, key, expected_size);
}

// Dispatches one call. A closed page is checked first, so its call runs no command even when it
// decoded well; a null page skips that check.
void Bridge::run(App& app, const std::shared_ptr<Page>& page, Result<DecodedCall> decoded, Reply reply) const {
    if (page && page->closed()) {
        reply.reject(kPageGone);
        return;
    }
    if (!decoded) {
        reply.reject(decoded.error());
        return;
    }
    // The call receives a copy of `reply`, which leaves the original usable for the rejections
    // below.
    Call call{std::move(decoded->command), std::move(decoded->args), reply, page,
              std::move(decoded->decoded_argument)};

    if (call.command.starts_with("plugin:")) {
        // Checked before the lookup, so a command that is neither listed nor served is reported as
        // not allowed.
        if (allow_list_.count(call.command) == 0) {
            reply.reject("command `" + shown_name(call.command) + "` is not allowed by capability `" + capability_ +
                         "`");
            return;
        }
        const auto it = shell_commands_.find(call.command);
        // Reached when a permission set names a command that nobody registered.
        if (it == shell_commands_.end()) {
            reply.reject("command `" + call.command + "` is not available yet in this shell");
            return;
        }
        it->second(app, call);
        return;
    }
    // A false result means the handler did not take the call, and the page is told the command was
    // not found. A handler that took it must return true even when the command fails.
    if (!own_commands_ || !own_commands_(app, call)) {
        reply.reject("command `" + shown_name(call.command) + "` not found");
    }
}

}  // namespace fennic::shell
