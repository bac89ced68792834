// decode_payload on 100 MB of base64 text (what a page sends for a 75 MB
// video), reported as MB/s of input (1 MB = 10^6 bytes), and auto_save_file
// of a 50 MB file, which adds the write, the flush to disk and the rename.
// With FENNIC_PAYLOAD_FILE set, that file's content is the payload (so that
// bench/payload_vs_coreutils.sh can feed the same bytes to `base64 -d`);
// otherwise a payload of random bytes is made here.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <glib.h>

#include "commands/payload.h"
#include "commands/save_commands.h"

namespace {
namespace fs = std::filesystem;

std::string make_payload(std::size_t decoded_size) {
    std::vector<guchar> bytes(decoded_size);
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t v = rng();
        for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<guchar>(v >> (8 * k));
    }
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string payload = std::string("data:video/mp4;base64,") + encoded;
    g_free(encoded);
    return payload;
}

const std::string& hundred_mb_payload() {
    static const std::string payload = [] {
        if (const char* file = std::getenv("FENNIC_PAYLOAD_FILE"); file != nullptr && *file != '\0') {
            std::ifstream in(file, std::ios::binary);
            if (!in) throw std::runtime_error(std::string("cannot read ") + file);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return make_payload(75'000'000);  // 100,000,000 base64 symbols
    }();
    return payload;
}

void set_input_rate(benchmark::State& state, std::size_t input_bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_bytes));
    state.counters["input_MB/s"] = benchmark::Counter(static_cast<double>(input_bytes) / 1e6,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.counters["input_MB"] = static_cast<double>(input_bytes) / 1e6;
}

void BM_DecodePayload100MB(benchmark::State& state) {
    const std::string& payload = hundred_mb_payload();
    for (auto _ : state) {
        auto bytes = fennic::commands::decode_payload(payload);
        if (!bytes) {
            state.SkipWithError(bytes.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(bytes->data());
    }
    set_input_rate(state, payload.size());
}
BENCHMARK(BM_DecodePayload100MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_AutoSaveFile50MB(benchmark::State& state) {
    static const std::string payload = make_payload(50'000'000);
    std::string pattern = (fs::temp_directory_path() / "fennic-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path folder = pattern;
    for (auto _ : state) {
        const auto result = fennic::commands::auto_save_file(payload, folder.string(), "clip.mp4");
        if (!result.success) {
            state.SkipWithError(result.error->c_str());
            break;
        }
    }
    set_input_rate(state, payload.size());
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_AutoSaveFile50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
