#include "support/scoped_env.h"

#include <cstdlib>

namespace fennic::test {

ScopedEnv::ScopedEnv(const std::string& name, const char* value) {
    if (value != nullptr) {
        set(name, value);
    } else {
        unset(name);
    }
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
}

void ScopedEnv::save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
}

}  // namespace fennic::test
