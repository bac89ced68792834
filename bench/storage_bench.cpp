// write_app_storage_item against the same bytes written, flushed and renamed
// with plain system calls, for stores of 10, 1,000 and 10,000 keys. Each
// benchmark reports the median latency of a single call (median_us) besides
// Google Benchmark's mean.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/local_state.h"
#include "commands/storage_commands.h"

namespace {
namespace fs = std::filesystem;
using fennic::commands::LocalState;

// A temporary XDG_DATA_HOME holding a store of `keys` entries, removed (and
// the variable restored) afterwards.
class BenchStore {
public:
    explicit BenchStore(int keys) {
        std::string pattern = (fs::temp_directory_path() / "fennic-storage-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        for (int k = 0; k < keys; ++k) state_["key-" + std::to_string(k)] = "value of key " + std::to_string(k);
        if (!fennic::commands::write_local_state(state_)) throw std::runtime_error("cannot seed the store");
    }
    ~BenchStore() {
        if (saved_) {
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const LocalState& state() const { return state_; }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
    std::optional<std::string> saved_;
    LocalState state_;
};

void report_median(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::nth_element(micros.begin(), micros.begin() + static_cast<long>(micros.size() / 2), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

void BM_WriteAppStorageItem(benchmark::State& state) {
    BenchStore store(static_cast<int>(state.range(0)));
    std::vector<double> micros;
    long i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = fennic::commands::write_app_storage_item("bench", std::to_string(i++));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!result.success) state.SkipWithError(result.error->c_str());
    }
    report_median(state, micros);
}

// The same file content as the command writes, without reading, parsing or
// serialising: create a temporary file, write, fsync, close, rename, fsync
// the folder.
void BM_PlainWriteFsyncRename(benchmark::State& state) {
    BenchStore store(static_cast<int>(state.range(0)));
    LocalState with_item = store.state();
    with_item["bench"] = "0";
    const std::string bytes = *fennic::commands::encode_local_state(with_item);
    const fs::path file = *fennic::commands::local_state_path();
    const std::string target = file.string();
    const std::string temp = (file.parent_path() / ".bench.tmp").string();
    const std::string dir = file.parent_path().string();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!ok) state.SkipWithError("plain write failed");
    }
    report_median(state, micros);
}

BENCHMARK(BM_WriteAppStorageItem)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlainWriteFsyncRename)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
