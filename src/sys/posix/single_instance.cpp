// Linux single-instance guard: the first launch takes the instance's lock
// and listens on the socket beside it (instance_client.h has the place and
// the later launch's side).
#include "sys/single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sys/posix/errno_text.h"
#include "sys/posix/instance_client.h"
#include "sys/posix/instance_listener.h"

namespace fennic::sys {
namespace {

// Starts listening while holding the lock; a stale socket of an instance
// that died is removed first.
Result<InstanceEndpoint> listen_on(InstancePlace& place) {
    ::unlinkat(place.folder.get(), place.socket_name.c_str(), 0);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) return make_error(errno_text(errno));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&place.address), sizeof place.address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0)
        return make_error(errno_text(errno));
    return InstanceEndpoint{std::move(place.folder), place.socket_name, std::move(place.lock), std::move(listener)};
}

}  // namespace

Result<InstanceClaim> claim_single_instance(InstanceClaimRequest request) {
    // Without a safe place for the lock and the socket this launch runs as an
    // ordinary instance rather than not at all.
    auto place = open_instance_place(request.names);
    if (!place) return InstanceClaim{};
    auto outcome = hand_over_or_take_lock(*place, request.handover,
                                          std::chrono::steady_clock::now() + request.answer_limit,
                                          request.answer_limit);
    if (!outcome) return make_error(outcome.error());
    switch (*outcome) {
        case HandOverOutcome::HandedOver:
            return InstanceClaim{ClaimOutcome::HandedOver, nullptr};
        case HandOverOutcome::NoLock:
            return InstanceClaim{};
        case HandOverOutcome::LockTaken:
            break;
    }
    auto endpoint = listen_on(*place);
    // Holding the lock without a socket would make every later launch wait
    // in vain; carry on without a guard instead (the lock goes with the
    // place's descriptors).
    if (!endpoint) return InstanceClaim{};
    return InstanceClaim{ClaimOutcome::Running, serve_handovers(std::move(*endpoint), std::move(request.on_handover))};
}

}  // namespace fennic::sys
