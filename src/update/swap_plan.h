#pragma once
// What the helper that finishes a Linux update is told: the helper is the
// program itself, started with the plan in one environment variable, and it
// runs only that plan (swap_helper.h).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace fennic::update {

// Holds the plan as JSON; a program started with it is the swap helper.
inline constexpr const char* kSwapPlanVariable = "FENNIC_UPDATE_SWAP";

// How long the helper waits for the old program to end.
inline constexpr std::chrono::seconds kOldProgramEndLimit{60};
// How long the new version has to show its page before it is rolled back:
// the server's start may take 45 s, and the page's load follows.
inline constexpr std::chrono::seconds kComeUpLimit{90};

struct SwapPlan {
    std::filesystem::path bundle;      // the running bundle folder
    std::filesystem::path staged;      // the unpacked new bundle, beside it
    std::string executable_name;       // "fennic"
    std::filesystem::path working_dir;
    std::vector<std::string> args;     // the program's arguments, without the program
    std::int64_t pid = 0;              // the program that must end first
    std::filesystem::path helper;      // the program that runs the plan
    std::chrono::milliseconds come_up_limit = kComeUpLimit;
};

std::string encode_swap_plan(const SwapPlan& plan);
Result<SwapPlan> decode_swap_plan(const std::string& text);

// The plan this process was started with, if it was started as the helper;
// an error when the variable holds no plan.
std::optional<Result<SwapPlan>> swap_plan_of_this_process();

}  // namespace fennic::update
