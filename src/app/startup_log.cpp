#include "app/startup_log.h"

#include <string>

#include "app/app_names.h"
#include "sys/append_file.h"
#include "sys/paths.h"

namespace fennic::app {

std::filesystem::path startup_log_path() { return sys::temp_dir() / app_names().startup_log; }

void append_startup_log(std::string_view text) {
    auto file = sys::AppendFile::open(startup_log_path());
    if (!file) return;
    // Text and line end go in one append: with several launches writing at
    // once (a second instance's boot line beside the first's hand-over
    // line), two appends let another writer's line land inside this one.
    std::string line(text);
    line += '\n';
    (void)file->append(line);
}

}  // namespace fennic::app
