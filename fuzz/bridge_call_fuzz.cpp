// A raw message from a page, as the bridge receives it: split into stamp and
// call, admitted or refused on the stamp, then the call decoded. Commands
// are not run: they act on the machine (files, browsers, the process).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/app_config.h"
#include "shell/bridge.h"
#include "shell/origin.h"

namespace {

const fennic::shell::CallerPolicy& policy() {
    static const auto built = fennic::shell::CallerPolicy::from(fennic::app::make_app_configuration().capability);
    if (!built) std::abort();
    return *built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    auto message = fennic::shell::parse_inbound_message(raw);
    if (!message) return 0;
    for (const char* window : {"main", "other"}) {
        (void)policy().check(fennic::shell::CallerStamp{window, message->origin, message->top_frame});
    }
    auto call = fennic::shell::decode_call(message->body);
    if (call && !call->args.is_object()) std::abort();
    return 0;
}
