/*
 * Carries a swap plan from one process to the next as JSON text in an environment variable.
 * Encoding and decoding must agree on keys and units, since decoding requires each key.
 * swap_plan_of_this_process tells a plain start, with the variable unset, from a helper's start
 * with a good or a bad plan.
 */
#include "update/swap_plan.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace fennic::update {

std::string encode_swap_plan(const SwapPlan& plan) {
    nlohmann::json j;
    j["bundle"] = plan.bundle.string();
    j["staged"] = plan.staged.string();
    j["executable"] = plan.executable_name;
    j["cwd"] = plan.working_dir.string();
    j["args"] = plan.args;
    j["pid"] = plan.pid;
    j["helper"] = plan.helper.string();
    // The limit travels as whole milliseconds: the default of 90 s is written as 90000.
    j["comeUpMs"] = plan.come_up_limit.count();
    // Arguments need not be valid UTF-8; their bytes go through unchanged.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
}

// With /opt/app as the bundle, /opt/app-new passes as the staged folder, while /tmp/app-new fails
// for its other parent and /opt/app for being the bundle itself. A missing key or a wrong type
// throws inside the try block and comes back as an error result.
Result<SwapPlan> decode_swap_plan(const std::string& text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return make_error("the update's swap plan is not a JSON object");
    try {
        SwapPlan plan;
        plan.bundle = j.at("bundle").get<std::string>();
        plan.staged = j.at("staged").get<std::string>();
        plan.executable_name = j.at("executable").get<std::string>();
        plan.working_dir = j.at("cwd").get<std::string>();
        plan.args = j.at("args").get<std::vector<std::string>>();
        plan.pid = j.at("pid").get<std::int64_t>();
        plan.helper = j.at("helper").get<std::string>();
        plan.come_up_limit = std::chrono::milliseconds(j.at("comeUpMs").get<std::int64_t>());
        // Both folders are siblings, named by absolute paths.
        if (!plan.bundle.is_absolute() || plan.staged.parent_path() != plan.bundle.parent_path() ||
            plan.staged == plan.bundle || plan.executable_name.empty() ||
            plan.executable_name.find('/') != std::string::npos || plan.pid <= 0 ||
            plan.come_up_limit.count() <= 0)
            return make_error("the update's swap plan names no bundle folder and new folder beside it");
        return plan;
    } catch (const nlohmann::json::exception& e) {
        return make_error(std::string("the update's swap plan is incomplete: ") + e.what());
    }
}

std::optional<Result<SwapPlan>> swap_plan_of_this_process() {
    const char* text = std::getenv(kSwapPlanVariable);
    if (text == nullptr) return std::nullopt;
    return decode_swap_plan(text);
}

}  // namespace fennic::update
