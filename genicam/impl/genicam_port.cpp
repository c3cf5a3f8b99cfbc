#include "impl/genicam_port.h"

#include "impl/fail.h"
#include "impl/log.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace GenICam::impl {
namespace {

// Range ends of 64-bit addresses and lengths can pass the int64 range; compare them exactly.
__extension__ typedef __int128 wide_int;

wide_int range_end(int64_t start, int64_t length) noexcept
{
    return static_cast<wide_int>(start) + length;
}

// The offset of [address, address + length) in a span of `size` bytes; a negative address counts
// from the span's end.
std::expected<uint64_t, std::error_code> span_offset(uint64_t address, uint64_t length, uint64_t size)
{
    uint64_t offset = address;
    if (static_cast<int64_t>(address) < 0) {
        const uint64_t magnitude = 0 - address;
        if (magnitude > size) {
            return fail(error::index_out_of_range);
        }
        offset = size - magnitude;
    }
    if (length > size || offset > size - length) {
        return fail(error::index_out_of_range);
    }
    return offset;
}

} // namespace

// --- register_cache ------------------------------------------------------------------------

register_cache::entry_map::iterator register_cache::first_from(int64_t start, int64_t length)
{
    const wide_int end = range_end(start, length);
    if (end > std::numeric_limits<int64_t>::max()) {
        return entries_.end();
    }
    if (end < std::numeric_limits<int64_t>::min()) {
        return entries_.begin();
    }
    const auto key = static_cast<int64_t>(end);
    const auto starts_below = [&](entry_map::iterator it) { return it != entries_.end() && it->first < key; };
    // The answer is the first entry that does not start below the key: try the last position
    // and the entry after it before searching the whole tree.
    if (!starts_below(position_)) {
        if (position_ == entries_.begin() || std::prev(position_)->first < key) {
            return position_;
        }
    } else if (!starts_below(std::next(position_))) {
        return ++position_;
    }
    position_ = entries_.lower_bound(key);
    return position_;
}

bool register_cache::lookup(int64_t address, void* buffer, uint64_t length)
{
    const auto it = first_from(address, 0);
    // A shorter entry would answer with bytes it never held.
    if (it == entries_.end() || it->first != address || !it->second.valid ||
        static_cast<uint64_t>(it->second.length) < length) {
        return false;
    }
    std::memcpy(buffer, it->second.data, std::min<uint64_t>(length, sizeof it->second.data));
    return true;
}

bool register_cache::store(int64_t address, const void* data, uint64_t length, bool insert)
{
    const auto at = [&] {
        const auto it = first_from(address, 0);
        return it != entries_.end() && it->first == address ? it : entries_.end();
    };
    if (length == 0 || length > sizeof(register_cache_entry::data)) {
        // Nothing to keep; an update still reports whether the register is known.
        return !insert && at() != entries_.end();
    }
    const auto n = static_cast<int64_t>(length);
    register_cache_entry* target = nullptr;
    if (!insert) {
        const auto it = at();
        if (it == entries_.end()) {
            return false;
        }
        target = &it->second;
        // Fewer bytes than a dropped entry held: only those are known now.
        if (!target->valid && n < target->length) {
            target->length = n;
        }
    } else {
        // Only the entry that starts last below the new range's end can meet the range: entries
        // do not overlap, so every one before it ends at or before its start.
        const auto after = first_from(address, n);
        const auto below = after == entries_.begin() ? entries_.end() : std::prev(after);
        if (below != entries_.end() && below->first == address) {
            below->second.length = n;
            target = &below->second;
        } else if (below != entries_.end() &&
                   (below->first > address || range_end(below->first, below->second.length) > address)) {
            return false; // it would overlap a register that is cached already
        } else {
            target = &entries_.emplace_hint(after, address, register_cache_entry{n, {}, false})->second;
        }
    }
    std::memcpy(target->data, data, length);
    target->valid = true;
    return true;
}

void register_cache::invalidate_range(int64_t address, int64_t length)
{
    // Downwards from the last entry that starts below the range's end: every entry that starts
    // in the range, then those below it that still reach into it.
    for (auto it = first_from(address, length); it != entries_.begin();) {
        --it;
        if (it->first < address && range_end(it->first, it->second.length) <= address) {
            return;
        }
        it->second.valid = false;
    }
}

void register_cache::clear()
{
    for (auto& entry : entries_) {
        entry.second.valid = false;
    }
}

// --- port_device_type ----------------------------------------------------------------------

port_device_type::port_device_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element),
      cache_chunk_data_(parse_YesNo_t(get_element_text(element, "CacheChunkData")) == YesNo_t::Yes)
{
}

void port_device_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    if (const auto id = parse_hex_uint64(get_element_text(element, "ChunkID"))) {
        chunk_id_.set(static_cast<int64_t>(*id));
        return;
    }
    if (INode* node = find_element_target(services, element, "pChunkID")) {
        chunk_id_.set(node);
        impl::add_dependent(*node, *this);
    }
}

std::expected<uint64_t, std::error_code> port_device_type::read(uint64_t address, void* buffer, uint64_t length,
                                                                uint32_t flags)
{
    const std::shared_lock lock(binding_lock_);
    if (device_) {
        return device_->device->read(address, buffer, length, flags);
    }
    if (span_) {
        return span_read(address, buffer, length);
    }
    return fail(error::port_not_bound);
}

std::error_code port_device_type::write(uint64_t address, const void* data, uint64_t length, uint32_t flags)
{
    const std::shared_lock lock(binding_lock_);
    if (device_) {
        return device_->device->write(address, data, length, flags);
    }
    if (span_) {
        return read_only_ ? make_error_code(error::access_denied) : span_write(address, data, length);
    }
    return make_error_code(error::port_not_bound);
}

std::expected<uint64_t, std::error_code> port_device_type::span_read(uint64_t address, void* buffer,
                                                                     uint64_t length) const
{
    if (span_->size == 0) {
        return fail(error::port_not_bound);
    }
    if (length != 0 && buffer == nullptr) {
        return fail(error::invalid_parameter);
    }
    if (address == span_size_address || address == span_zero_address) {
        if (length != sizeof(uint64_t)) {
            return fail(error::invalid_parameter);
        }
        const uint64_t value = address == span_size_address ? span_->size : 0;
        std::memcpy(buffer, &value, sizeof value);
        return length;
    }
    const auto offset = span_offset(address, length, span_->size);
    if (!offset) {
        return std::unexpected{offset.error()};
    }
    // An empty access may come with a null buffer, which memcpy must not see.
    if (length != 0) {
        std::memcpy(buffer, span_->data + *offset, length);
    }
    return length;
}

std::error_code port_device_type::span_write(uint64_t address, const void* data, uint64_t length)
{
    if (span_->size == 0) {
        return make_error_code(error::port_not_bound);
    }
    const auto offset = span_offset(address, length, span_->size);
    if (!offset) {
        return offset.error();
    }
    if (length != 0 && data == nullptr) {
        return make_error_code(error::invalid_parameter);
    }
    if (length != 0) {
        std::memcpy(span_->data + *offset, data, length);
    }
    return {};
}

std::error_code port_device_type::bind(IDevicePort* device, uint32_t options)
{
    {
        const std::unique_lock lock(binding_lock_);
        if (device_ || span_) {
            log(log_level_error, "{}. Failed binding port because port was already bound.", node_identity());
            return make_error_code(error::access_denied);
        }
        // A null device would be called by the next access.
        if (device == nullptr) {
            return make_error_code(error::invalid_parameter);
        }
        read_only_ = false;
        cache_enabled_ = true;
        device_ = std::make_unique<device_binding>(device_binding{device});
    }
    after_binding_change(options);
    return {};
}

std::error_code port_device_type::bind(std::span<std::byte> data, uint32_t options)
{
    return bind_span(data, false, options);
}

std::error_code port_device_type::bind_readonly(std::span<const std::byte> data, uint32_t options)
{
    return bind_span(data, true, options);
}

std::error_code port_device_type::bind_span(std::span<const std::byte> data, bool read_only, uint32_t options)
{
    {
        const std::unique_lock lock(binding_lock_);
        if (device_) {
            log(log_level_error, "{}. Failed to bind, because port is already bound to a device port.",
                node_identity());
            return make_error_code(error::access_denied);
        }
        read_only_ = read_only;
        if (!span_) {
            span_ = std::make_unique<span_binding>();
        }
        if ((options & IPort::copy_data) != 0 || cache_chunk_data_) {
            // The copy changes with every bind, so its registers must not be cached.
            span_->copy.assign(data.begin(), data.end());
            span_->data = span_->copy.data();
            cache_enabled_ = false;
        } else {
            span_->copy.clear();
            // Read-only spans are never written: writes are refused while read_only_ is set.
            span_->data = const_cast<std::byte*>(data.data());
            cache_enabled_ = true;
        }
        span_->size = data.size();
    }
    after_binding_change(options);
    return {};
}

void port_device_type::unbind(uint32_t options)
{
    {
        const std::unique_lock lock(binding_lock_);
        device_.reset();
        span_.reset();
        read_only_ = false;
    }
    after_binding_change(options);
}

void port_device_type::after_binding_change(uint32_t options)
{
    if ((options & IPort::clear_cache) != 0) {
        clear_register_cache();
    }
    if ((options & IPort::invalidate_dependents) != 0) {
        run_invalidation(false);
    }
}

bool port_device_type::is_bound() const
{
    const std::shared_lock lock(binding_lock_);
    return device_ || span_;
}

std::expected<int64_t, std::error_code> port_device_type::get_chunk_id(uint32_t flags)
{
    return chunk_id_.read(flags);
}

std::error_code port_device_type::read_register(CachingMode_t mode, int64_t address, void* buffer, uint64_t length,
                                                uint32_t flags)
{
    const auto device_read = [&]() -> std::error_code {
        const auto result = read(static_cast<uint64_t>(address), buffer, length, flags);
        return result ? std::error_code{} : result.error();
    };
    if (!cache_enabled_ || length > sizeof(register_cache_entry::data) || mode == CachingMode_t::NoCache ||
        (flags & bypass_cache) != 0) {
        return device_read();
    }
    {
        const std::lock_guard lock(cache_mutex_);
        if (cache_.lookup(address, buffer, length)) {
            return {};
        }
    }
    if ((flags & cache_only) != 0) {
        return make_error_code(error::cache_miss);
    }
    if (auto ec = device_read()) {
        return ec;
    }
    const std::lock_guard lock(cache_mutex_);
    cache_.store(address, buffer, length, true);
    return {};
}

std::error_code port_device_type::write_register(CachingMode_t mode, int64_t address, const void* data,
                                                 uint64_t length, uint32_t flags)
{
    if (!cache_enabled_ || length > sizeof(register_cache_entry::data)) {
        return write(static_cast<uint64_t>(address), data, length, flags);
    }
    if ((flags & cache_only) != 0) {
        const std::lock_guard lock(cache_mutex_);
        return cache_.store(address, data, length, false) ? std::error_code{} : make_error_code(error::cache_miss);
    }
    if (auto ec = write(static_cast<uint64_t>(address), data, length, flags)) {
        return ec;
    }
    if ((flags & bypass_cache) != 0 || mode == CachingMode_t::NoCache) {
        return {};
    }
    const std::lock_guard lock(cache_mutex_);
    // Entries of other registers that overlap the written bytes no longer hold what the device
    // holds; a write-through then keeps the written bytes.
    cache_.invalidate_range(address, static_cast<int64_t>(length));
    if (mode == CachingMode_t::WriteThrough) {
        cache_.store(address, data, length, true);
    }
    return {};
}

void port_device_type::invalidate_range(int64_t address, int64_t length)
{
    const std::lock_guard lock(cache_mutex_);
    cache_.invalidate_range(address, length);
}

void port_device_type::clear_register_cache()
{
    const std::lock_guard lock(cache_mutex_);
    cache_.clear();
}

} // namespace GenICam::impl
