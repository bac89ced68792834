#pragma once
// Keys and signatures made by the real minisign tool, as an update publisher
// makes them, base64-encoded the way the manifest and the build carry them.
#include <filesystem>
#include <string>
#include <vector>

#include "support/base64.h"

namespace fennic::test {

// Runs a program with arguments, streams on /dev/null; its exit code, or -1.
int run_program(const std::vector<std::string>& argv);

struct MinisignKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_base64;  // base64 of the public-key file
};

// A new key pair without a password in `dir` (files named after `name`).
MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name);

// Signs the file (prehashed unless `legacy`) and returns base64 of the
// signature file; the signature file itself is left beside the file. An
// empty `trusted_comment` lets minisign write its own.
std::string minisign_signature(const MinisignKey& key, const std::filesystem::path& file, bool legacy = false,
                               const std::string& trusted_comment = "timestamp:1 file:update.zip");

}  // namespace fennic::test
