// Version B of the program in the end-to-end update test: it carries the
// program's version resource made with version B's number, and when it is
// started it appends one JSON line to the file named by
// %FENNIC_STAND_IN_LOG%: {"ms": <milliseconds since 1970>, "args": [...]},
// the arguments without the program's path. Then it ends.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "sys/command_line.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const char* log = std::getenv("FENNIC_STAND_IN_LOG");
    if (log == nullptr) return 2;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::ofstream(log, std::ios::app | std::ios::binary)
        << nlohmann::json{{"ms", ms}, {"args", fennic::sys::program_arguments()}}.dump() << "\n";
    return 0;
}
