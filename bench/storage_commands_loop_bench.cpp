// The three storage commands as the page meets them, on stores of 10, 1,000,
// 10,000 and 100,000 keys: each body run on the main loop (GLib's default
// context, through the event-loop seam) as the bridge runs it, with its
// reply written as the JSON text the page receives. The time is the
// command's own, reply included, as it ran on the loop (manual time). Each
// benchmark also reports longest_stall_ms: the longest time the
// loop went without serving a 1 ms timer while the commands ran, which is
// how long a window would have stopped answering, and median_stall_ms, the
// median of the gaps that held a command (the timer's own 1 ms included).
#include <benchmark/benchmark.h>

#include <glib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/local_state.h"
#include "commands/results.h"
#include "commands/storage_commands.h"
#include "shell/command.h"
#include "support/seeded_store.h"
#include "sys/event_loop.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fennic::commands::LocalState;

using fennic::bench::SeededStore;

// The calling thread's main loop with a 1 ms timer that notes the longest
// gap between two of its turns.
class WatchedLoop {
public:
    WatchedLoop() { arm(); }

    // Runs `command` on the loop, as a posted task, and turns the loop until
    // it has run and the timer has come round once more after it. Gives the
    // seconds the command itself took, without the wait for the timer.
    double run(const std::function<void()>& command) {
        bool done = false;
        unsigned turns_at_end = 0;
        Clock::duration took{};
        loop_.post([&] {
            const auto start = Clock::now();
            command();
            took = Clock::now() - start;
            done = true;
            turns_at_end = turns_;
        });
        while (!done || turns_ == turns_at_end) g_main_context_iteration(nullptr, TRUE);
        spans_.push_back(std::chrono::duration<double, std::milli>(last_gap_).count());
        return std::chrono::duration<double>(took).count();
    }
    // Work done off the loop between commands does not count as a stall.
    void restart_gap() { last_ = Clock::now(); }
    double longest_stall_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    // The median of the gaps that held a command: the longest figure above
    // also catches a moment when the machine itself did not run this
    // process.
    double median_stall_ms() {
        if (spans_.empty()) return 0;
        std::nth_element(spans_.begin(), spans_.begin() + static_cast<long>(spans_.size() / 2), spans_.end());
        return spans_[spans_.size() / 2];
    }

private:
    void arm() {
        timer_ = loop_.after(1ms, fennic::sys::LoopPriority::Default, [this] {
            const auto now = Clock::now();
            last_gap_ = now - last_;
            longest_ = std::max(longest_, last_gap_);
            last_ = now;
            ++turns_;
            arm();
        });
    }

    fennic::sys::EventLoop loop_;
    fennic::sys::LoopSource timer_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
    Clock::duration last_gap_{};
    std::vector<double> spans_;
    unsigned turns_ = 0;
};

// The reply bytes, as the dispatcher gives them to the bridge.
template <typename Result>
std::string reply_text(const Result& result) {
    return fennic::shell::to_json_text(fennic::commands::to_json(result));
}

void report(benchmark::State& state, WatchedLoop& loop) {
    state.counters["keys"] = static_cast<double>(state.range(0));
    state.counters["longest_stall_ms"] = loop.longest_stall_ms();
    state.counters["median_stall_ms"] = loop.median_stall_ms();
}

void BM_ReadAppStorageOnTheLoop(benchmark::State& state) {
    SeededStore store(state.range(0));
    WatchedLoop loop;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.SetIterationTime(loop.run([&] {
            const auto result = fennic::commands::read_app_storage(fennic::bench::storage_folder());
            if (!result.success) state.SkipWithError(result.error->c_str());
            bytes = reply_text(result).size();
        }));
    }
    report(state, loop);
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_WriteAppStorageItemOnTheLoop(benchmark::State& state) {
    SeededStore store(state.range(0));
    WatchedLoop loop;
    long i = 0;
    for (auto _ : state) {
        state.SetIterationTime(loop.run([&] {
            const auto result = fennic::commands::write_app_storage_item(fennic::bench::storage_folder(), "key-1",
                                                                         "changed " + std::to_string(i++));
            if (!result.success) state.SkipWithError(result.error->c_str());
            benchmark::DoNotOptimize(reply_text(result));
        }));
    }
    report(state, loop);
}

// Each removal takes away a key that was put back, untimed, just before.
void BM_RemoveAppStorageItemOnTheLoop(benchmark::State& state) {
    SeededStore store(state.range(0));
    WatchedLoop loop;
    for (auto _ : state) {
        if (!fennic::commands::write_app_storage_item(fennic::bench::storage_folder(), "key-1", "back").success) {
            state.SkipWithError("cannot put back");
        }
        loop.restart_gap();
        state.SetIterationTime(loop.run([&] {
            const auto result = fennic::commands::remove_app_storage_item(fennic::bench::storage_folder(), "key-1");
            if (!result.success) state.SkipWithError(result.error->c_str());
            benchmark::DoNotOptimize(reply_text(result));
        }));
    }
    report(state, loop);
}

// A fixed number of commands per store: each one waits for the timer to
// come round after it, so a count chosen by the command's own time would
// take minutes of waiting on the small stores.
#define SMALL_STORES Arg(10)->Arg(1000)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime()
#define LARGE_STORE Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK(BM_ReadAppStorageOnTheLoop)->SMALL_STORES;
BENCHMARK(BM_ReadAppStorageOnTheLoop)->LARGE_STORE;
BENCHMARK(BM_WriteAppStorageItemOnTheLoop)->SMALL_STORES;
BENCHMARK(BM_WriteAppStorageItemOnTheLoop)->LARGE_STORE;
BENCHMARK(BM_RemoveAppStorageItemOnTheLoop)->SMALL_STORES;
BENCHMARK(BM_RemoveAppStorageItemOnTheLoop)->LARGE_STORE;

}  // namespace
