#pragma once
// Port: the one way register nodes reach bytes. A port is bound to a device port or to a span of
// memory (chunk or event data) and keeps a small cache of registers of at most 8 bytes.

#include "impl/node_base.h"
#include "impl/node_or_value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

namespace GenICam::impl {

// What a register sees of its port: reads and writes through the register cache.
class port_reg_interface
{
public:
    virtual std::error_code write_register(CachingMode_t mode, int64_t address, const void* data, uint64_t length,
                                           uint32_t flags) = 0;
    virtual std::error_code read_register(CachingMode_t mode, int64_t address, void* buffer, uint64_t length,
                                          uint32_t flags) = 0;
    // Marks every cached register that overlaps the range as stale.
    virtual void invalidate_range(int64_t address, int64_t length) = 0;

protected:
    ~port_reg_interface() = default;
};

// The last known bytes of the register that starts at the entry's key.
struct register_cache_entry
{
    int64_t length = 0;
    std::byte data[8]{};
    bool valid = false;
};

// Registers of at most 8 bytes, indexed by start address; no two entries overlap. Entries are
// only ever added: a store to a known start address allocates nothing. A lookup, a store and an
// invalidation cost at most a logarithm of the entries plus the entries they touch.
class register_cache
{
public:
    register_cache() = default;
    // The search position points into this cache's own entries.
    register_cache(const register_cache&) = delete;
    register_cache& operator=(const register_cache&) = delete;

    // Copies min(length, 8) bytes of a valid entry at `address` that is at least `length` long.
    bool lookup(int64_t address, void* buffer, uint64_t length);
    // Insert mode places an entry unless it would overlap another one; update mode only rewrites
    // an entry that starts at `address`. True when bytes were stored.
    bool store(int64_t address, const void* data, uint64_t length, bool insert);
    void invalidate_range(int64_t address, int64_t length);
    void clear();

private:
    using entry_map = std::pmr::map<int64_t, register_cache_entry>;

    // The first entry that starts at or above start + length, a sum that may leave the int64 range.
    entry_map::iterator first_from(int64_t start, int64_t length);

    // Entries are never freed: they sit side by side in blocks that go with the cache.
    std::pmr::monotonic_buffer_resource arena_;
    entry_map entries_{&arena_};
    // Where the last search ended. Saving and loading walk registers in address order, so most
    // searches end there or at the next entry and need no descent of the tree.
    entry_map::iterator position_ = entries_.end();
};

class port_device_type final : public node_base_impl_value,
                               public implement_inode<port_device_type, IPort>,
                               public port_reg_interface
{
public:
    port_device_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}

    // IPort
    std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length,
                                                  uint32_t flags) override;
    std::error_code write(uint64_t address, const void* data, uint64_t length, uint32_t flags) override;
    std::error_code bind(IDevicePort* device, uint32_t options) override;
    std::error_code bind(std::span<std::byte> data, uint32_t options) override;
    std::error_code bind_readonly(std::span<const std::byte> data, uint32_t options) override;
    void unbind(uint32_t options) override;
    bool is_bound() const override;
    std::expected<int64_t, std::error_code> get_chunk_id(uint32_t flags) override;

    // port_reg_interface
    std::error_code write_register(CachingMode_t mode, int64_t address, const void* data, uint64_t length,
                                   uint32_t flags) override;
    std::error_code read_register(CachingMode_t mode, int64_t address, void* buffer, uint64_t length,
                                  uint32_t flags) override;
    void invalidate_range(int64_t address, int64_t length) override;

    void clear_register_cache();

    // Span addresses with a fixed meaning: the span's size, and 8 zero bytes.
    static constexpr uint64_t span_size_address = 0x7FFFFFFFFFFFFFF0;
    static constexpr uint64_t span_zero_address = 0x7FFFFFFFFFFFFFFF;

private:
    struct device_binding
    {
        IDevicePort* device;
    };
    struct span_binding
    {
        std::byte* data = nullptr;
        uint64_t size = 0;
        std::vector<std::byte> copy;
    };

    std::error_code bind_span(std::span<const std::byte> data, bool read_only, uint32_t options);
    // Bind flags 4 and 1, after the binding lock is released.
    void after_binding_change(uint32_t options);
    std::expected<uint64_t, std::error_code> span_read(uint64_t address, void* buffer, uint64_t length) const;
    std::error_code span_write(uint64_t address, const void* data, uint64_t length);

    node_or_const_value<int64_t> chunk_id_;
    bool cache_chunk_data_ = false;
    bool read_only_ = false;
    // Read without the binding lock by the register paths.
    std::atomic<bool> cache_enabled_{true};
    mutable std::shared_mutex binding_lock_;
    std::unique_ptr<device_binding> device_;
    std::unique_ptr<span_binding> span_;
    mutable std::mutex cache_mutex_;
    register_cache cache_;
};

} // namespace GenICam::impl
