/*
 * Checks the caller's stamp, then its origin, and only then looks up the page, so a refused call
 * never reaches the registry.
 */
#include "shell/admission.h"

namespace fennic::shell {

Result<std::shared_ptr<Page>> admit_call(const CallerPolicy& policy, PageRegistry& pages, const ReceivedCall& call) {
    FENNIC_CHECK(policy.check(call.stamp));
    // When the engine names origins, a missing one is refused like a different one.
    if (call.origin_named_by_engine && (!call.engine_origin || *call.engine_origin != call.stamp.origin)) {
        return make_error(kStampNotTheRequestsOrigin);
    }
    const std::string token(call.page_token);
    if (call.may_introduce_page) return pages.page_for(token);
    if (auto page = pages.find(token)) return page;
    if (pages.ended(token)) return make_error(kPageGone);
    return make_error(kUnknownPage);
}

}  // namespace fennic::shell
