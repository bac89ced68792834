#pragma once
// The page permissions: which windows may call which shell commands, from
// which addresses.
#include <string>
#include <vector>

namespace fennic::shell {

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;  // the application's own content may call
    std::vector<std::string> remote_urls;
    std::vector<std::string> permissions;
    std::vector<std::string> platforms;
};

}  // namespace fennic::shell
