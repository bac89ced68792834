#include "update/came_up.h"

#include <cstdlib>

#include "sys/private_files.h"

namespace fennic::update {

std::optional<std::filesystem::path> came_up_file() {
    const char* value = std::getenv(kCameUpVariable);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    std::filesystem::path file(value);
    if (!file.is_absolute()) return std::nullopt;
    return file;
}

void report_came_up() {
    const auto file = came_up_file();
    if (!file) return;
    // Created new, never through a link: the helper's folder is private and
    // the file only has to exist.
    if (auto created = sys::PrivateFile::create(*file)) (void)created->close();
}

}  // namespace fennic::update
