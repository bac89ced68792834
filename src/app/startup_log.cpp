#include "app/startup_log.h"

#include "sys/append_file.h"
#include "sys/paths.h"

namespace fennic::app {

std::filesystem::path startup_log_path() { return sys::temp_dir() / kStartupLogName; }

void append_startup_log(std::string_view text) {
    auto file = sys::AppendFile::open(startup_log_path());
    if (!file) return;
    // The text and its line end are two appends; another writer's line can
    // land between them, but no line is ever overwritten.
    if (!file->append(text)) return;
    (void)file->append("\n");
}

}  // namespace fennic::app
