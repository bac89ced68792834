#include "shell/process_control.h"

#include <cstdint>

#include "shell/allow_list.h"
#include "shell/arguments.h"

namespace fennic::shell {
namespace {

void exit_command(App& app, Call& call) {
    const Arguments args(call.command, call.args);
    // A code that is refused here rejects the call and the program keeps running. The bounds make
    // the later cast to int lossless.
    auto code = args.required_integer("code", INT32_MIN, INT32_MAX);
    if (!code) return call.reply.reject(code.error());
    // The reply goes out first; the exit itself waits for the event loop.
    call.reply.resolve(nlohmann::json(nullptr));
    app.request_exit(static_cast<int>(*code));
}

void restart_command(App& app, Call& call) {
    // Unlike exit, the request comes before the reply, because it can fail and the page must then
    // get the error.
    if (auto restarting = app.request_restart(); !restarting) return call.reply.reject(restarting.error());
    call.reply.resolve(nlohmann::json(nullptr));
}

}  // namespace

Extension process_control_extension() {
    Extension extension;
    extension.name = "process";
    extension.commands[shell_command_name("process", "exit")] = exit_command;
    extension.commands[shell_command_name("process", "restart")] = restart_command;
    extension.permission_sets["process:default"] = extension.command_names();
    return extension;
}

}  // namespace fennic::shell
