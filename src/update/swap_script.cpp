/*
 * Builds the shell script that replaces the bundle folder, and the command line that runs it.
 * Paths enter the script shell-quoted, while the program's arguments stay outside its text and
 * reach it as "$@".
 */
#include "update/swap_script.h"

namespace fennic::update {

std::string swap_script(const SwapPlan& plan) {
    using commands::shell_single_quoted;
    const std::string bundle = shell_single_quoted(plan.bundle.string());
    const std::string staged = shell_single_quoted(plan.staged.string());
    const std::string retired = shell_single_quoted(plan.retired.string());
    const std::string exe = shell_single_quoted((plan.bundle / plan.executable_name).string());
    const std::string cwd = shell_single_quoted(plan.working_dir.string());
    std::string s;
    s += "i=0\n";
    // Signal 0 delivers nothing and only tests whether the process exists.
    s += "while kill -0 " + std::to_string(plan.pid) + " 2>/dev/null; do\n";
    s += "  i=$((i+1)); [ \"$i\" -ge 120 ] && exit 1; sleep 0.5\n";
    s += "done\n";
    // -T makes mv treat the target as the final name; without it, an existing folder there would
    // receive the bundle inside itself.
    s += "mv -T -- " + bundle + " " + retired + " || exit 1\n";
    s += "if ! mv -T -- " + staged + " " + bundle + "; then mv -T -- " + retired + " " + bundle + "; exit 1; fi\n";
    s += "cd -- " + cwd + " 2>/dev/null || cd /\n";
    s += exe + " \"$@\" &\n";
    s += "child=$!\n";
    s += "i=0\n";
    s += "while [ \"$i\" -lt 100 ]; do\n";
    // Until the child has executed the new program, its /proc link still names the shell, so a
    // successful fork alone does not count.
    s += "  if [ \"$(readlink /proc/$child/exe 2>/dev/null)\" = " + exe + " ]; then rm -rf -- " + retired +
         "; exit 0; fi\n";
    s += "  kill -0 \"$child\" 2>/dev/null || break\n";
    s += "  i=$((i+1)); sleep 0.1\n";
    s += "done\n";
    // The new program did not start: the old bundle comes back.
    s += "kill -9 \"$child\" 2>/dev/null\n";
    s += "mv -T -- " + bundle + " " + staged + " && mv -T -- " + retired + " " + bundle + " && " + exe + " \"$@\" &\n";
    s += "exit 1\n";
    return s;
}

commands::HelperCommand swap_command(const SwapPlan& plan) {
    commands::HelperCommand command;
    command.program = "/bin/sh";
    // sh takes the word after the script as $0; without it the program's first argument would be
    // missing from "$@".
    command.args = {"-c", swap_script(plan), "fennic-update"};
    command.args.insert(command.args.end(), plan.args.begin(), plan.args.end());
    return command;
}

}  // namespace fennic::update
