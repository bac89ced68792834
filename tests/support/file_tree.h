#pragma once
// What a folder holds, to show what an operation created or left behind.
#include <filesystem>
#include <set>
#include <string>

namespace fennic::test {

// Every entry under `root`, relative to it, links not followed (temporary
// and hidden files included).
inline std::set<std::string> list_tree(const std::filesystem::path& root) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        entries.insert(entry.path().lexically_relative(root).string());
    }
    return entries;
}

}  // namespace fennic::test
