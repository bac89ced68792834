// Drives the update client's own code for the figures script:
//   fennic_update_tool verify <file> <signature.b64> <pubkey.b64>
//   fennic_update_tool download <url> <signature.b64> <pubkey.b64> <temp-root>
// Prints "ok <milliseconds> <peak resident KiB>" or the error, and exits 1
// on failure. The download is removed again after it has been verified.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/download.h"
#include "update/minisign.h"

namespace {

using namespace fennic;

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// As the download does it: the file read in pieces into the hash, then the
// signature checked against the digest.
Result<void> verify(const char* file, const std::string& signature_b64, const std::string& key_b64) {
    auto key = update::parse_public_key(key_b64);
    if (!key) return make_error(key.error());
    auto signature = update::parse_signature(signature_b64);
    if (!signature) return make_error(signature.error());
    update::Blake2b512 hash;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    return update::verify_signature(*signature, *key, hash.finish(), {});
}

struct Quiet final : update::DownloadProgress {
    void started(std::optional<std::uint64_t>) override {}
    void chunk(std::uint64_t) override {}
    void finished() override {}
};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "verify" && argc == 5) || (mode == "download" && argc == 6))) {
        std::fprintf(stderr, "usage: %s verify FILE SIG PUB | download URL SIG PUB TEMP\n", argv[0]);
        return 2;
    }
    const std::string signature = read_text(argv[3]);
    const std::string key = read_text(argv[4]);
    const auto start = std::chrono::steady_clock::now();
    Result<void> outcome;
    if (mode == "verify") {
        outcome = verify(argv[2], signature, key);
    } else {
        update::UpdaterConfig config;
        config.pubkey = key;
        config.current_version = "0.3.1";
        update::Release release;
        release.url = argv[2];
        release.signature = signature;
        Quiet quiet;
        auto downloaded = update::download_update(config, release, {}, quiet, argv[5], nullptr);
        if (downloaded) {
            std::filesystem::remove_all(downloaded->folder);
        } else {
            outcome = make_error(downloaded.error());
        }
    }
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().c_str());
        return 1;
    }
    std::printf("ok %.1f %ld\n", ms, peak_resident_kib());
    return 0;
}
