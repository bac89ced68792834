#include "shell/resources.h"

#include <utility>

namespace fennic::shell {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    // Skips 0 and ids still in use once the counter wraps around.
    while (next_ == 0 || entries_.count(next_) != 0) ++next_;
    const ResourceId id = next_++;
    entries_.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
    // The entry leaves the table before the resource is destroyed, so a
    // destructor that looks at the table sees it gone.
    const auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    auto resource = std::move(it->second);
    entries_.erase(it);
    resource.reset();
    return true;
}

void ResourceTable::clear() {
    auto entries = std::move(entries_);
    entries_.clear();
    entries.clear();
}

}  // namespace fennic::shell
