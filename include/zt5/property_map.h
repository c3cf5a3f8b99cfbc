#pragma once
// The property map as the host sees it: the map interface, the property record, its counted
// handle and the holders of saved values. Field and virtual-slot orders are shared with the
// host: do not reorder.

#include <zt5/image_buffer.h>
#include <zt5/internal_error.h>
#include <zt5/ref_counted.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace GenICam {
class INode;
} // namespace GenICam

namespace zt5::impl {
class PropertyMapImpl;

// One callback the host registered on a property. The module reads only the context and the
// release function; the first and last words are the host's.
struct PropertyCallbackEntry
{
    uint64_t host_word0 = 0;
    void* context = nullptr;
    void (*release)(void* context) = nullptr;
    uint64_t host_word3 = 0;
};
static_assert(sizeof(PropertyCallbackEntry) == 32);

struct PropertyCallbackList
{
    std::shared_mutex mutex;
    std::list<PropertyCallbackEntry> entries;

    // Runs each entry's release once, in list order, and drops the entries. The releases run
    // under the list's lock, so they must not touch this list.
    void release_all() noexcept
    {
        const std::unique_lock lock(mutex);
        for (const PropertyCallbackEntry& entry : entries) {
            if (entry.release != nullptr) {
                entry.release(entry.context);
            }
        }
        entries.clear();
    }
};

// The host fills both lists; the module only empties them.
struct PropertyCallbacks
{
    PropertyCallbacks() = default;
    PropertyCallbacks(const PropertyCallbacks&) = delete;
    PropertyCallbacks& operator=(const PropertyCallbacks&) = delete;
    // Entries added since the last release_all() are released here.
    ~PropertyCallbacks() { release_all(); }

    void release_all() noexcept
    {
        for (PropertyCallbackList& list : lists) {
            list.release_all();
        }
    }

    std::array<PropertyCallbackList, 2> lists;
};

} // namespace zt5::impl

// The host's handle of an image buffer: it holds one counted reference to the buffer.
struct ZT5_IMAGE_BUFFER
{
    zt5::impl::ImageBuffer* buffer = nullptr;
};

namespace zt5::c_interface {

class ZT5_PROPERTY;

// The record behind one property. The module uses the node, owner, name, callback lists and
// handle; the other fields belong to the host and keep their types and initial values.
struct Property
{
    Property(GenICam::INode* property_node, impl::PropertyMapImpl* property_owner, std::string property_name)
        : node(property_node), owner(property_owner), name(std::move(property_name))
    {
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    // Removes the node's change callback (while the node is still alive) and releases the
    // callback lists.
    ~Property();

    std::function<void()> host_function;
    // Null once the map that made the record is gone: the node went with it.
    GenICam::INode* node;
    impl::PropertyMapImpl* owner;
    std::string name;
    std::mutex host_mutex;
    uint32_t host_value32 = 0;
    impl::PropertyCallbacks callbacks;
    std::mutex host_callback_mutex;
    uint32_t host_callback_value32 = 0;
    uint64_t host_value64 = 0;
    impl::RefPtr<ZT5_PROPERTY> handle;
};

// The counted handle of a property record. It refers to its record weakly, so a handle the
// host keeps never keeps the record alive.
class ZT5_PROPERTY : public impl::RefCounted
{
public:
    // {function, context}: the function is called with the context when the handle goes,
    // unless the context is null.
    struct Holder
    {
        void (*function)(void* context) = &ignore;
        void* context = nullptr;
    };

    explicit ZT5_PROPERTY(const std::shared_ptr<Property>& record) noexcept : property(record) {}

    std::weak_ptr<Property> property;
    std::array<Holder, 6> holders{};

protected:
    // Holders run from the sixth to the first.
    ~ZT5_PROPERTY() override
    {
        for (auto holder = holders.rbegin(); holder != holders.rend(); ++holder) {
            if (holder->context != nullptr) {
                holder->function(holder->context);
            }
        }
    }

private:
    static void ignore(void*) noexcept {}
};

// One value handed to the host in a shared owner: a JSON document or a byte vector.
template <class T>
struct ObjectHolder
{
    T value;
};

class IPropertyMap
{
public:
    using json = nlohmann::json;

    // Slot 1.
    virtual ~IPropertyMap() = default;

    // Slot 2: a weak reference to the map itself; empty (never an exception) when no shared
    // owner is left.
    virtual std::weak_ptr<IPropertyMap> weak_ref() = 0;

    // Slot 3: the record cached under `name`, or a new one for `node`. One name gives one
    // record for the map's life; a later call with another node gets the first record.
    virtual std::shared_ptr<Property> find_or_create_property(const std::string& name, GenICam::INode* node) = 0;

    // Slot 4: null when the document has no node of that name.
    virtual GenICam::INode* find_node(std::string_view name) = 0;

    // Slot 5: maps the chunk data of `buffer` onto the document's ports; null disconnects.
    virtual impl::InternalError connect_chunks(ZT5_IMAGE_BUFFER* buffer, bool quiet) = 0;

    // Slots 6 and 7: the saved property values.
    virtual std::expected<std::shared_ptr<ObjectHolder<json>>, impl::InternalError> serialize_json() = 0;
    virtual std::expected<std::shared_ptr<ObjectHolder<std::vector<std::byte>>>, impl::InternalError>
    serialize_bytes() = 0;

    // Slots 8 and 9: loads saved values; `what` names the source in messages.
    virtual impl::InternalError deserialize_bytes(const std::span<const std::byte>& data, std::string_view what) = 0;
    virtual impl::InternalError deserialize_json(const json& value, std::string_view what) = 0;
};

} // namespace zt5::c_interface
