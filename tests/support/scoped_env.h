#pragma once
// Environment variables changed for the life of one object and put back as
// they were (set to the old value, or unset) when it goes, in reverse order.
//
//   test::ScopedEnv tmpdir("TMPDIR", dir.c_str());   // one variable
//   test::ScopedEnv env; env.set("HOME", h); env.unset("XDG_DATA_HOME");
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennic::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    // Sets `name` to `value`, or unsets it when `value` is null.
    ScopedEnv(const std::string& name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void save(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace fennic::test
