/*
 * Changes environment variables and restores them on destruction. Each change first records the
 * current value in saved_, where an empty optional means the variable was not set. The environment
 * belongs to the whole process, so other threads see the changes too.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace fennic::test {

namespace {

// The C runtime's environment and the process's own are changed together
// (on Windows _putenv_s updates both; an empty value removes the variable).
void put_variable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void remove_variable(const std::string& name) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), "");
#else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(const std::string& name, const char* value) {
    if (value != nullptr) {
        set(name, value);
    } else {
        unset(name);
    }
}

ScopedEnv::~ScopedEnv() {
    // If A is "1" and is set to "2" and then "3", saved_ holds "1", "2"; undoing backwards ends at
    // "1".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            put_variable(it->first, *it->second);
        } else {
            remove_variable(it->first);
        }
    }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    save(name);
    put_variable(name, value);
}

void ScopedEnv::unset(const std::string& name) {
    save(name);
    remove_variable(name);
}

void ScopedEnv::save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    // The value is copied because a later change may invalidate getenv's pointer.
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
}

}  // namespace fennic::test
