/*
 * Adapts the free function open_with_default_handler to the Opener interface, with one shared
 * instance built on first use.
 */
#include "sys/open_with_default_handler.h"

namespace fennic::sys {
namespace {

class SystemOpener final : public Opener {
public:
    Result<void> open(const std::string& target) override { return open_with_default_handler(target); }
};

}  // namespace

Opener& system_opener() {
    static SystemOpener opener;
    return opener;
}

}  // namespace fennic::sys
