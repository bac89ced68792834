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
// answer. With %PROBE_FOREGROUND_LOG%, every AllowSetForegroundWindow call
// the claim makes is appended to that file as a line "PID" before it goes
// on to the system (Wine grants the foreground to anyone, so the permission
// cannot be seen from outside there).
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

using AllowForeground = BOOL(WINAPI*)(DWORD);
AllowForeground system_allow_foreground = nullptr;

BOOL WINAPI recorded_allow_foreground(DWORD process_id) {
    if (const char* log = std::getenv("PROBE_FOREGROUND_LOG")) {
        std::ofstream(log, std::ios::app | std::ios::binary) << process_id << "\n";
    }
    return system_allow_foreground(process_id);
}

// Points this program's import of user32's AllowSetForegroundWindow (the
// single-instance code linked in calls it through that slot) at the
// recorder. False when the import is not there.
bool record_foreground_permissions() {
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return false;
    system_allow_foreground =
        reinterpret_cast<AllowForeground>(::GetProcAddress(user32, "AllowSetForegroundWindow"));
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name != 0;
         ++entry) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk); slot->u1.Function != 0;
             ++slot) {
            if (reinterpret_cast<void*>(slot->u1.Function) != reinterpret_cast<void*>(system_allow_foreground)) {
                continue;
            }
            DWORD old = 0;
            if (!::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old)) return false;
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&recorded_allow_foreground);
            ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
            return true;
        }
    }
    return false;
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
    if (std::getenv("PROBE_FOREGROUND_LOG") != nullptr && !record_foreground_permissions()) {
        say("error: AllowSetForegroundWindow is not imported");
        return 1;
    }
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
