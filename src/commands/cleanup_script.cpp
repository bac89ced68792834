/*
 * Builds the command, as a program and its arguments, of a helper that waits for processes to end
 * and then deletes files and folders. The shell and PowerShell scripts have the same shape: a
 * bounded wait, then a bounded number of delete attempts for each target. Paths become
 * single-quoted literals inside the script text, so each language has a quoting function for its
 * own rules.
 */
#include "commands/cleanup_script.h"

namespace fennic::commands {
namespace fs = std::filesystem;

// Nothing can be escaped inside a shell's single quotes, so a quote closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

// The wait polls up to 120 times at 0.5 s, about 60 seconds, and then deletion starts even if a
// process is still alive. Each target gets up to 40 attempts, about 20 seconds, and one that
// cannot be removed does not stop the next. kill -0 sends no signal and only tests for the
// process; the -- keeps a target that begins with a dash from being read as an option.
std::string posix_cleanup_script(const std::vector<fs::path>& targets, const std::vector<std::int64_t>& pids) {
    std::string list;
    for (const fs::path& target : targets) {
        if (!list.empty()) list += ' ';
        list += shell_single_quoted(target.string());
    }
    // Separated by spaces because the script leaves $pids unquoted, and the shell then splits it
    // into single ids.
    std::string pid_list;
    for (const std::int64_t pid : pids) {
        if (!pid_list.empty()) pid_list += ' ';
        pid_list += std::to_string(pid);
    }
    // `[ -L ]` as well as `[ -e ]`: a link whose target is gone still has to go.
    return "pids='" + pid_list +
           "'\n"
           "i=0\n"
           "while [ \"$i\" -lt 120 ]; do\n"
           "  alive=\n"
           "  for p in $pids; do kill -0 \"$p\" 2>/dev/null && alive=1; done\n"
           "  [ -n \"$alive\" ] || break\n"
           "  sleep 0.5\n"
           "  i=$((i + 1))\n"
           "done\n"
           "for t in " +
           list +
           "; do\n"
           "  attempt=0\n"
           "  while [ \"$attempt\" -lt 40 ]; do\n"
           "    if [ -e \"$t\" ] || [ -L \"$t\" ]; then rm -rf -- \"$t\" 2>/dev/null; fi\n"
           "    if [ ! -e \"$t\" ] && [ ! -L \"$t\" ]; then break; fi\n"
           "    sleep 0.5\n"
           "    attempt=$((attempt + 1))\n"
           "  done\n"
           "done\n";
}

std::string posix_cleanup_script(const std::vector<fs::path>& targets, std::int64_t pid) {
    return posix_cleanup_script(targets, std::vector<std::int64_t>{pid});
}

HelperCommand posix_cleanup_command(const std::vector<fs::path>& targets, const std::vector<std::int64_t>& pids) {
    return HelperCommand{"/bin/sh", {"-c", posix_cleanup_script(targets, pids)}};
}

HelperCommand posix_cleanup_command(const std::vector<fs::path>& targets, std::int64_t pid) {
    return posix_cleanup_command(targets, std::vector<std::int64_t>{pid});
}

// PowerShell also accepts the curly single quotes as string delimiters, so they are doubled just
// like the plain one: it's becomes 'it''s'.
std::string powershell_single_quoted(std::string_view text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
            continue;
        }
        // U+2018..U+201B are E2 80 98..9B in UTF-8.
        if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size()) {
            const auto third = static_cast<unsigned char>(text[i + 2]);
            // Other characters share the first two bytes, such as the en dash, E2 80 93; they are
            // copied unchanged, byte by byte.
            if (third >= 0x98 && third <= 0x9B) {
                const std::string_view quote = text.substr(i, 3);
                out += quote;
                out += quote;
                // With the loop's own step this passes all three bytes of the quote.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    out += '\'';
    return out;
}

// Keeps the same limits as the shell script. -LiteralPath stops brackets and asterisks in a path
// from acting as wildcards, and -ErrorAction Stop turns a failed removal into an exception that
// the empty catch absorbs, so that the loop can try again.
std::string powershell_cleanup_script(const std::vector<std::string>& targets, std::int64_t pid) {
    std::string script = "$targets = @(";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) script += ", ";
        script += powershell_single_quoted(targets[i]);
    }
    script += "); $pidToWait = ";
    script += std::to_string(pid);
    script +=
        "; for ($i = 0; $i -lt 120; $i++) { if (-not (Get-Process -Id $pidToWait -ErrorAction "
        "SilentlyContinue)) { break }; Start-Sleep -Milliseconds 500 }; foreach ($target in $targets) { for "
        "($attempt = 0; $attempt -lt 40; $attempt++) { try { if (Test-Path -LiteralPath $target) { Remove-Item "
        "-LiteralPath $target -Recurse -Force -ErrorAction Stop } } catch {}; if (-not (Test-Path -LiteralPath "
        "$target)) { break }; Start-Sleep -Milliseconds 500 } }";
    return script;
}

std::vector<std::string> powershell_cleanup_args(const std::string& script) {
    // The script has to be the last argument, because -Command takes everything after it as script
    // text.
    return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden", "-Command", script};
}

HelperCommand powershell_cleanup_command(const std::vector<std::string>& targets, std::int64_t pid) {
    return HelperCommand{"powershell.exe", powershell_cleanup_args(powershell_cleanup_script(targets, pid))};
}

}  // namespace fennic::commands
