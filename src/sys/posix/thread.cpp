/*
 * Runs a caller's function on a new pthread with a chosen stack size and blocks until it returns,
 * so the work may use the caller's locals.
 */
#include "sys/thread.h"

#include <pthread.h>

#include "sys/posix/errno_text.h"

namespace fennic::sys {
namespace {

void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    // Only the address of work is passed; the join below keeps it valid while the thread runs.
    if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    // pthread calls return their error code instead of setting errno.
    if (rc != 0) return make_error(errno_text(rc));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace fennic::sys
