/*
 * Carries out a swap plan: waits for the old program to end, exchanges the staged folder with the
 * bundle, starts the program now under the bundle's name and keeps it only if it signals that it
 * came up. A failure before the exchange leaves the old bundle in place; one after it exchanges
 * the folders back. Because the exchange trades names, the staged path means the new version
 * before it and the old version after it. The swap lock is held from before the wait and released
 * explicitly before the old program is started again.
 */
#include "update/swap_helper.h"

#include <system_error>
#include <thread>

#include "sys/file_lock.h"
#include "sys/folder_swap.h"
#include "sys/paths.h"
#include "sys/private_files.h"
#include "sys/process.h"
#include "update/came_up.h"
#include "update/swap_lock.h"

namespace fennic::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPollPause = std::chrono::milliseconds(20);

// 10000 ms reads "10 s", while 1500 ms stays "1500 ms" so that no fraction is lost.
std::string seconds_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// One run of one plan. The plan and the log are held by reference, so both must outlive the
// object.
class Swap {
public:
    Swap(const SwapPlan& plan, const SwapLog& log) : plan_(plan), log_(log) {}

    int run() {
        // Watched before the lock is taken: the old program waits for the
        // lock before it ends, so its id still names it here.
        auto watch = sys::watch_process_end(plan_.pid);
        if (!watch) return not_installed(watch.error(), false);
        auto lock = sys::lock_file(plan_.bundle / kSwapLockName);
        if (!lock) return not_installed(lock.error(), false);
        // Kept in a member so that the lock stays held after this function hands over to the later
        // steps.
        lock_ = std::move(*lock);
        if (!(*watch)->wait_until(Clock::now() + kOldProgramEndLimit)) {
            // It still runs and keeps its folder: there is nothing to start.
            return not_installed("the program did not end within " + seconds_text(kOldProgramEndLimit), false);
        }
        if (auto swapped = sys::exchange_entries(plan_.staged, plan_.bundle); !swapped) {
            return not_installed(swapped.error(), true);
        }
        return start_new_version();
    }

private:
    // Nothing was swapped: the new folder goes, the old program starts again
    // when it has ended.
    int not_installed(const std::string& reason, bool old_program_ended) {
        remove_swap_lock(plan_.bundle, plan_.staged);
        remove_folder(plan_.staged);
        log_("update not installed: " + reason);
        lock_.reset();
        if (old_program_ended) {
            if (auto started = start_program({}); !started) log_("update not installed: " + started.error());
        }
        return 1;
    }

    // The signal is a file in a fresh private folder. The new program gets its path in a variable,
    // and the file's mere existence counts as having come up.
    int start_new_version() {
        auto signal_folder = sys::make_private_dir(sys::temp_dir(), "fennic-swap-");
        if (!signal_folder) return roll_back("the new version could not be started: " + signal_folder.error());
        signal_folder_ = *signal_folder;
        const fs::path came_up = signal_folder_ / "came-up";
        auto child = start_program({{kCameUpVariable, came_up.string()}});
        if (!child) return roll_back("the new version could not be started: " + child.error());

        const auto deadline = Clock::now() + plan_.come_up_limit;
        while (true) {
            std::error_code ec;
            // Looked at before the child's end and the deadline, so a program that signalled and
            // then ended within the same pause still counts as a success.
            if (fs::exists(came_up, ec)) return came_up_well();
            auto ended = sys::try_wait(*child);
            if (ended && *ended) {
                return roll_back("the new version ended before its page loaded (" +
                                 sys::describe_exit_status(**ended) + ")");
            }
            if (Clock::now() >= deadline) {
                // The new program is stopped before the folders are exchanged back, since its
                // folder is then removed.
                sys::kill_and_wait(*child, false);
                return roll_back("the new version did not show its page within " + seconds_text(plan_.come_up_limit));
            }
            std::this_thread::sleep_for(kPollPause);
        }
    }

    int came_up_well() {
        remove_swap_lock(plan_.bundle, plan_.staged);
        // The old bundle, under the new folder's name.
        remove_folder(plan_.staged);
        remove_folder(signal_folder_);
        return 0;
    }

    int roll_back(const std::string& reason) {
        auto back = sys::exchange_entries(plan_.staged, plan_.bundle);
        remove_swap_lock(plan_.bundle, plan_.staged);
        // If the exchange back failed, the staged name still holds the old bundle, so it must not
        // be deleted.
        if (back) remove_folder(plan_.staged);
        if (!signal_folder_.empty()) remove_folder(signal_folder_);
        log_("update rolled back: " + reason);
        if (!back) log_("update roll-back error: " + back.error());
        // Let go before the old program starts, so that launches waiting for
        // the swap go on at once.
        lock_.reset();
        if (auto started = start_program({}); !started) log_("update roll-back error: " + started.error());
        return 1;
    }

    // The program under the bundle's name, as the old one was started; the
    // plan's variable stays with the helper.
    Result<sys::Child> start_program(const sys::Environment& extra) {
        // Both variables are dropped before `extra` is added. A program started again with no
        // extras therefore inherits neither the plan nor a signal path, and the new version gets
        // the signal path just once.
        sys::Environment environment;
        for (auto& [name, value] : sys::current_environment()) {
            if (name != kSwapPlanVariable && name != kCameUpVariable) environment.emplace_back(name, value);
        }
        for (const auto& [name, value] : extra) environment.emplace_back(name, value);
        std::error_code ec;
        sys::SpawnOptions options;
        options.program = plan_.bundle / plan_.executable_name;
        options.args = plan_.args;
        // The recorded folder may be gone by now; the root folder stands in so that the start does
        // not depend on it.
        options.working_dir = fs::is_directory(plan_.working_dir, ec) ? plan_.working_dir : fs::path("/");
        options.environment = std::move(environment);
        auto child = sys::spawn(options);
        if (!child) return make_error("cannot start " + options.program.string() + ": " + child.error());
        return child;
    }

    const SwapPlan& plan_;
    const SwapLog& log_;
    std::unique_ptr<sys::FileLock> lock_;
    fs::path signal_folder_;
};

}  // namespace

int run_swap_helper(const SwapPlan& plan, const SwapLog& log) { return Swap(plan, log).run(); }

}  // namespace fennic::update
