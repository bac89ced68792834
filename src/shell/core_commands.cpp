// The shell's own command groups: app (identity), event (listeners and
// emission) and resources (dropping handles).
#include <cstdint>

#include "shell/allow_list.h"
#include "shell/app.h"
#include "shell/arguments.h"
#include "shell/bridge.h"

namespace fennic::shell {
namespace {

// Callback ids come from the page's own counter; JavaScript numbers are exact
// up to 2^53.
constexpr std::int64_t kMaxCallbackId = (std::int64_t{1} << 53) - 1;

// The handler owns its copy of the value, so it does not depend on the settings object living on
// after set-up.
ShellCommand constant(std::string value) {
    return [value = std::move(value)](App&, Call& call) { call.reply.resolve(nlohmann::json(value)); };
}

// Shared by the four event commands, so a malformed name is refused before a listener is added or
// removed or anything is emitted. The error names the calling command.
Result<std::string> event_name(const Call& call, const Arguments& args) {
    FENNIC_TRY(event, args.required_string("event"));
    if (!valid_event_name(**event)) {
        return make_error(argument_error(call.command, "event",
                                         "event names consist of letters, digits, '-', '/', ':' and '_'"));
    }
    return **event;
}

// The page's callback id serves as the listener's id too: it is stored with the event and sent
// back as the answer. A call with handler 7 is answered with 7, and passing 7 as "eventId" with
// the same event to unlisten names that listener again.
void listen(App&, Call& call) {
    const Arguments args(call.command, call.args);
    auto event = event_name(call, args);
    if (!event) return call.reply.reject(event.error());
    // The lower bound of 0 keeps the later cast to an unsigned type from wrapping, and the upper
    // bound keeps the number exact when it returns to the page.
    auto handler = args.required_integer("handler", 0, kMaxCallbackId);
    if (!handler) return call.reply.reject(handler.error());
    // Unlike unlisten, this cannot succeed without a page, since the page holds the listener.
    if (!call.page) return call.reply.reject("command `" + call.command + "` needs a calling page");
    call.page->add_listener(*event, static_cast<std::uint64_t>(*handler));
    call.reply.resolve(nlohmann::json(*handler));
}

// Takes both the event and the id, as listeners are registered under the pair. The bounds match
// those in listen, so an id that listen accepted is accepted here.
void unlisten(App&, Call& call) {
    const Arguments args(call.command, call.args);
    auto event = event_name(call, args);
    if (!event) return call.reply.reject(event.error());
    auto id = args.required_integer("eventId", 0, kMaxCallbackId);
    if (!id) return call.reply.reject(id.error());
    // With no page there is nothing to remove, and the call still succeeds with null.
    if (call.page) call.page->remove_listener(*event, static_cast<std::uint64_t>(*id));
    call.reply.resolve(nlohmann::json(nullptr));
}

void emit(App& app, Call& call) {
    const Arguments args(call.command, call.args);
    auto event = event_name(call, args);
    if (!event) return call.reply.reject(event.error());
    // The payload is optional. A failed emission is passed on as the call's error, and the return
    // keeps the null answer below from following it.
    if (auto sent = app.emit(*event, args.optional_value("payload")); !sent) return call.reply.reject(sent.error());
    call.reply.resolve(nlohmann::json(nullptr));
}

// The target is a window label, or an object that carries one as "label".
void emit_to(App& app, Call& call) {
    // The target is settled before the event name, so a call with both wrong hears about the
    // target. "main" and {"label": "main"} lead to the same label, while an object whose label is
    // not a string is refused.
    const Arguments args(call.command, call.args);
    const auto target = args.optional_value("target");
    std::string label;
    if (target.is_string()) {
        label = target.get<std::string>();
    } else if (target.is_object() && target.contains("label") && target["label"].is_string()) {
        label = target["label"].get<std::string>();
    } else {
        return call.reply.reject(argument_error(call.command, "target",
                                                target.is_null() ? "the command is missing the required key `target`"
                                                                 : "expected a window label or an object with a label"));
    }
    auto event = event_name(call, args);
    if (!event) return call.reply.reject(event.error());
    if (auto sent = app.emit_to(label, *event, args.optional_value("payload")); !sent) {
        return call.reply.reject(sent.error());
    }
    call.reply.resolve(nlohmann::json(nullptr));
}

void close_resource(App&, Call& call) {
    const Arguments args(call.command, call.args);
    // The range is checked before the cast to ResourceId, so a negative or larger number is
    // refused instead of being turned into some other id.
    auto rid = args.required_integer("rid", 0, UINT32_MAX);
    if (!rid) return call.reply.reject(rid.error());
    // Resources are looked up in the calling page's own table, so an id is only looked for among
    // that page's handles. A call without a page gets the same "not found" answer.
    if (!call.page || !call.page->resources().close(static_cast<ResourceId>(*rid))) {
        return call.reply.reject("resource id " + std::to_string(*rid) + " not found");
    }
    call.reply.resolve(nlohmann::json(nullptr));
}

}  // namespace

std::map<std::string, ShellCommand> core_shell_commands(const ShellSettings& settings) {
    return {
        {shell_command_name("app", "version"), constant(settings.version)},
        {shell_command_name("app", "identifier"), constant(settings.identifier)},
        // Asked when called: a shell may load its web engine only after the
        // commands are set up.
        {shell_command_name("app", "shell_version"),
         [](App&, Call& call) { call.reply.resolve(nlohmann::json(shell_version())); }},
        {shell_command_name("event", "listen"), listen},
        {shell_command_name("event", "unlisten"), unlisten},
        {shell_command_name("event", "emit"), emit},
        {shell_command_name("event", "emit_to"), emit_to},
        {shell_command_name("resources", "close"), close_resource},
    };
}

}  // namespace fennic::shell
