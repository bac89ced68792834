// Drives the update client's own code for the figures script:
//   fennic_update_tool verify <file> <signature.b64> <pubkey.b64>
//   fennic_update_tool download <url> <signature.b64> <pubkey.b64> <temp-root>
// Prints "ok <milliseconds> <peak resident KiB> <peak private KiB>" or the
// error, and exits 1 on failure. Peak resident is VmHWM, which also counts
// the pages of files mapped while they are read; peak private is the highest
// RssAnon, the program's own memory, sampled every millisecond. The download
// is removed again after it has been verified.
#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "update/download.h"
#include "update/minisign.h"

namespace {

using namespace fennic;

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string name = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
    }
    return -1;
}

// The highest RssAnon while it lives.
class PrivatePeak {
public:
    PrivatePeak() {
        sampler_ = std::thread([this] {
            while (!stop_.load()) {
                const long now = status_kib("RssAnon");
                if (now > peak_.load()) peak_.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    long finish() {
        stop_.store(true);
        sampler_.join();
        return std::max(peak_.load(), status_kib("RssAnon"));
    }

private:
    std::atomic<long> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

// As the download does it: the file read in pieces into the hash, then the
// signature checked (for a legacy signature, against the whole file).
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
    return update::verify_downloaded_file(*signature, *key, hash.finish(), file);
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
    PrivatePeak private_peak;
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
    const long private_kib = private_peak.finish();
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().c_str());
        return 1;
    }
    std::printf("ok %.1f %ld %ld\n", ms, status_kib("VmHWM"), private_kib);
    return 0;
}
