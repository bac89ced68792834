/*
 * Starts command-line programs directly, without a shell, and uses that to create minisign keys
 * and signatures. The tool writes its results to files, which are then read back and returned as
 * base64; a non-zero exit becomes an exception.
 */
#include "support/linux/minisign_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace fennic::test {

int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a tool that prompts on it reads end of file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal handler can interrupt waitpid; without another try, status would still be 0 and
    // pass for success.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey key;
    key.public_file = dir / (name + ".pub");
    key.secret_file = dir / (name + ".key");
    if (run_program({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret_file.string()}) !=
        0) {
        throw std::runtime_error("minisign -G failed");
    }
    // The whole file is encoded, its comment line included, not just the key line.
    key.public_base64 = base64_of(read_file(key.public_file));
    return key;
}

std::string minisign_signature(const MinisignKey& key, const std::filesystem::path& file, bool legacy,
                               const std::string& trusted_comment) {
    const std::string sig_file = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(),
                                     "-x", sig_file};
    if (!trusted_comment.empty()) argv.insert(argv.end(), {"-t", trusted_comment});
    // Index 2 is just after -S, so the command begins minisign -S -l -s.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
    return base64_of(read_file(sig_file));
}

}  // namespace fennic::test
