// A stand-alone Windows process that claims the single instance the way the
// program does, for tests that need several real processes.
//
//   fennic_instance_probe IDENTIFIER [ARGS...]
//
// Prints "claiming", then one line: "running", "handed-over", "ordinary" or
// "error: …". A running probe then pumps its thread's messages as the
// program's main loop does, appending each hand-over it receives as a JSON
// line {"tag":…,"bytes":"<hex>","cwd":…,"args":[…]} to %PROBE_LOG%, until
// WM_QUIT reaches its thread; then it lets go of the instance and prints
// "released". %PROBE_BUSY_MS% keeps it from pumping for that long first (a
// program busy in its start-up); %PROBE_LIMIT_MS% shortens the wait for an
// answer.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "sys/command_line.h"
#include "sys/handover_text.h"
#include "sys/single_instance.h"

namespace {

long env_number(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : fallback;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fennic;
    if (argc < 2) return 2;
    // Lines end in LF alone, as the tests read them.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    say("claiming");
    sys::InstanceClaimRequest request;
    request.names = sys::instance_names(argv[1]);
    request.handover = sys::build_handover_bytes(sys::current_dir_text(), sys::command_line());
    request.answer_limit = std::chrono::milliseconds(env_number("PROBE_LIMIT_MS", 120000));
    const char* log = std::getenv("PROBE_LOG");
    request.on_handover = [log](const sys::HandOverMessage& message) {
        const auto handover = sys::split_handover_bytes(message.data);
        std::ofstream out(log != nullptr ? log : "NUL", std::ios::app | std::ios::binary);
        out << nlohmann::json{{"tag", message.tag}, {"bytes", hex(message.data)}, {"cwd", handover.cwd},
                              {"args", handover.args}}
                   .dump()
            << "\n";
    };

    auto claim = sys::claim_single_instance(std::move(request));
    if (!claim) {
        std::printf("error: %s\n", claim.error().c_str());
        return 1;
    }
    switch (claim->outcome) {
        case sys::ClaimOutcome::HandedOver: say("handed-over"); return 0;
        case sys::ClaimOutcome::Ordinary: say("ordinary"); return 0;
        case sys::ClaimOutcome::Running: break;
    }
    say("running");
    std::this_thread::sleep_for(std::chrono::milliseconds(env_number("PROBE_BUSY_MS", 0)));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    claim->guard.reset();
    say("released");
    return 0;
}
