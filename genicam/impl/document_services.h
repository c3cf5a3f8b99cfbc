#pragma once
// What every node keeps of its document: lookup while resolving links, the memory arena, and the
// registrations for events and polling.

#include <genicam/nodes.h>

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <span>
#include <string_view>

namespace GenICam::impl {

class IEval;
class node_base_data;

class document_services
{
public:
    virtual INode* find_node(std::string_view name) = 0;
    virtual void register_event_node(uint64_t id, IEval* node) = 0;
    // Allocations from the arena are never freed one by one; they go with the document.
    virtual std::pmr::polymorphic_allocator<std::byte>& get_memory_resource() = 0;
    virtual void register_polled_node(IEval* node, int64_t period, INode* blocking_node) = 0;
    virtual void notify_node_changed(node_base_data& node) = 0;
    // False when the link list at `list`, which holds `current`, already holds `item`. While the
    // document loads (when the lists are filled) a hash set answers, so a hub with thousands of
    // links costs no scans.
    virtual bool first_link(const void* list, const IEval* item, std::span<IEval* const> current) = 0;
    // Serialises the computation of node lists at their first use.
    virtual std::mutex& list_mutex() = 0;

    // Registers without "Cachable" are uncached.
    bool no_cache_by_default = false;

protected:
    ~document_services() = default;
};

// An array of `count` default-constructed T from the document's arena.
template <class T>
T* arena_array(document_services& services, size_t count)
{
    if (count == 0) {
        return nullptr;
    }
    auto& alloc = services.get_memory_resource();
    T* items = static_cast<T*>(alloc.allocate_bytes(count * sizeof(T), alignof(T)));
    for (size_t i = 0; i < count; ++i) {
        std::construct_at(items + i);
    }
    return items;
}

} // namespace GenICam::impl
