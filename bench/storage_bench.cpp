// The storage commands on stores of 10, 1,000 and 10,000 keys:
// write_app_storage_item against the same bytes written, flushed and renamed
// with plain system calls (reported as medians and their ratio), and the
// read of the whole store with and without the map kept between calls.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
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
#include "support/seeded_store.h"
#include "sys/durable_file.h"

namespace {
namespace fs = std::filesystem;
using fennic::commands::LocalState;

using fennic::bench::SeededStore;

double median(std::vector<double> micros) {
    if (micros.empty()) return 0;
    std::nth_element(micros.begin(), micros.begin() + static_cast<long>(micros.size() / 2), micros.end());
    return micros[micros.size() / 2];
}

// Wall time and this thread's processor time, so that the share of a call
// spent computing shows apart from the time spent waiting for the disk.
struct Clocks {
    std::chrono::steady_clock::time_point wall;
    double cpu_us;
};

double thread_cpu_us() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

Clocks start_clocks() { return {std::chrono::steady_clock::now(), thread_cpu_us()}; }

void record_since(const Clocks& start, std::vector<double>& wall_us, std::vector<double>& cpu_us) {
    wall_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start.wall).count());
    cpu_us.push_back(thread_cpu_us() - start.cpu_us);
}

// The floor for a durable replace: create a temporary file, write, fsync,
// close, rename over `target`, fsync the folder. Nothing is read, parsed or
// serialised.
bool plain_write_fsync_rename(const std::string& bytes, const fs::path& target) {
    const std::string temp = (target.parent_path() / ".bench.tmp").string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    const int dfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok;
}

// Each iteration times one write_app_storage_item and then the plain
// write-fsync-rename of exactly the bytes it left in the file (to a file
// beside it, on the same disk and in the same folder). Taking the two in
// turns keeps a disk whose flush time drifts from favouring either side.
// Counters: the median wall time of each (command_us, plain_us), ratio,
// their quotient, and the median processor time of each (command_cpu_us,
// plain_cpu_us).
void BM_WriteItemAgainstPlainWrite(benchmark::State& state) {
    SeededStore store(state.range(0));
    const fs::path file = *fennic::commands::local_state_path(fennic::bench::storage_folder());
    const fs::path plain_target = file.parent_path() / "plain-write.json";
    std::vector<double> command_us, plain_us, command_cpu_us, plain_cpu_us;
    long i = 0;
    for (auto _ : state) {
        auto start = start_clocks();
        const auto result =
            fennic::commands::write_app_storage_item(fennic::bench::storage_folder(), "bench", std::to_string(i++));
        record_since(start, command_us, command_cpu_us);
        if (!result.success) {
            state.SkipWithError(result.error->c_str());
            break;
        }
        state.PauseTiming();
        const std::string bytes = fennic::sys::read_whole_file(file).value();
        state.ResumeTiming();
        start = start_clocks();
        const bool ok = plain_write_fsync_rename(bytes, plain_target);
        record_since(start, plain_us, plain_cpu_us);
        if (!ok) {
            state.SkipWithError("plain write failed");
            break;
        }
    }
    const double command = median(command_us), plain = median(plain_us);
    state.counters["command_us"] = command;
    state.counters["plain_us"] = plain;
    state.counters["ratio"] = plain > 0 ? command / plain : 0;
    state.counters["command_cpu_us"] = median(command_cpu_us);
    state.counters["plain_cpu_us"] = median(plain_cpu_us);
}

// The page's read of the whole store: read_app_storage (which keeps the
// parsed map between calls) against read_local_state (which reads and
// parses the file every time, as every command once did).
void BM_ReadAppStorage(benchmark::State& state) {
    SeededStore store(state.range(0));
    for (auto _ : state) {
        auto result = fennic::commands::read_app_storage(fennic::bench::storage_folder());
        if (!result.success) state.SkipWithError(result.error->c_str());
        benchmark::DoNotOptimize(result);
    }
}

void BM_ReadLocalStateUncached(benchmark::State& state) {
    SeededStore store(state.range(0));
    for (auto _ : state) {
        auto result = fennic::commands::read_local_state(fennic::bench::storage_folder());
        if (!result) state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result);
    }
}

// The text of a whole store, as every write produces it.
void BM_EncodeLocalState(benchmark::State& state) {
    const LocalState store = fennic::bench::seeded_entries(state.range(0));
    for (auto _ : state) {
        auto text = fennic::commands::encode_local_state(store);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_WriteItemAgainstPlainWrite)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ReadAppStorage)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLocalStateUncached)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLocalState)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
