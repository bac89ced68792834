#pragma once
// Things the shell keeps for a page between calls (for example a found
// update, or downloaded bytes), known to the page only by a number. The
// table belongs to one page: it is emptied when the page goes away or its
// window closes, and the page drops single entries through
// "plugin:resources|close".
#include <cstdint>
#include <map>
#include <memory>

namespace fennic::shell {

class Resource {
public:
    virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
public:
    // Keeps the resource and gives back its id. Ids are not reused within a
    // table, so a stale id never reaches a newer resource.
    ResourceId add(std::shared_ptr<Resource> resource);

    // The resource with this id, or null.
    std::shared_ptr<Resource> get(ResourceId id) const;
    template <typename T>
    std::shared_ptr<T> get_as(ResourceId id) const {
        return std::dynamic_pointer_cast<T>(get(id));
    }

    // Drops the entry; false when there is none with this id.
    bool close(ResourceId id);
    // Drops every entry.
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    std::map<ResourceId, std::shared_ptr<Resource>> entries_;
    ResourceId next_ = 1;
};

}  // namespace fennic::shell
