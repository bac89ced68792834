#pragma once
// The later launch's side of the Linux instance socket, and the place of the
// lock and the socket: kept apart from the running instance's side, which
// needs the main loop, so that a launch that only hands over loads nothing
// of it.
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "sys/posix/unique_fd.h"
#include "sys/single_instance.h"

namespace fennic::sys {

// The instance's lock file, opened, and the address of its socket.
struct InstancePlace {
    std::filesystem::path folder_path;
    UniqueFd folder;  // a private folder of this user's
    std::string socket_name;
    sockaddr_un address{};
    UniqueFd lock;
};

// Nothing when there is no safe place for the lock and the socket.
std::optional<InstancePlace> open_instance_place(const InstanceNames& names);

enum class HandOverOutcome {
    HandedOver,  // the running instance took the message
    LockTaken,   // no instance runs (any more): this launch holds the lock
    NoLock,      // the lock cannot be had at all: carry on without a guard
};

// Takes the lock when it is free; while another instance holds it, sends
// the message to that instance's socket and waits for the answer until the
// deadline. An error when an instance runs but did not take the message.
Result<HandOverOutcome> hand_over_or_take_lock(InstancePlace& place, const std::string& handover,
                                               std::chrono::steady_clock::time_point deadline,
                                               std::chrono::milliseconds answer_limit);

}  // namespace fennic::sys
