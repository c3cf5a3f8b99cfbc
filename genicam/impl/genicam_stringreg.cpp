/*
 * Implements the StringReg and String nodes. A StringReg checks access, bounds its register length
 * to 0 to 64 KiB, and reads or writes the bytes through its port. Reads may be served from a
 * one-entry cache of the last bytes read, which is keyed by address and dropped by drop_own_cache.
 * Text ends at the first zero byte on read and gets a zero byte appended on write, unless
 * raw_string is set. A String either forwards each call to another String node under an evaluation
 * guard or keeps its own text behind a mutex.
 */
#include "impl/genicam_stringreg.h"

#include "impl/eval_helper.h"
#include "impl/fail.h"
#include "impl/log.h"
#include "impl/xml_parse_helper.h"

#include <genicam/error.h>

#include <algorithm>
#include <limits>

namespace GenICam::impl {

// --- string_reg_type -----------------------------------------------------------------------

string_reg_type::string_reg_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element),
      mode_(get_element_Cachable(element).value_or(CachingMode_t::WriteThrough))
{
    set_actual_access_mode(get_element_AccessMode(element));
}

void string_reg_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // Without "Length" and "pLength" every access fails: there is no default length of text.
    address_.resolve(services, element, *this, false);
    port_ = resolve_port_interface(services, element);
    if (port_ != nullptr) {
        impl::add_dependent(*port_, *this);
    }
    if (const auto period = get_element_PollingTime(element)) {
        register_polling(static_cast<int64_t>(*period));
    }
}

void string_reg_type::drop_own_cache()
{
    const std::lock_guard lock(cache_mutex_);
    cache_valid_ = false;
}

register_address string_reg_type::access_and_address(bool write, unsigned flags)
{
    if (auto ec = check_access(write, flags)) {
        return std::unexpected{ec};
    }
    // Access is checked first, so a denied access never evaluates the address terms.
    return bounded_length(address_.get(flags), 0, max_string_reg_length, *this);
}

std::expected<std::string, std::error_code> string_reg_type::read_port(int64_t address, int64_t length,
                                                                      unsigned flags)
{
    // The buffer is sized to the register length and then cut to the count the port reports. With
    // length 16 and a report of 10, 10 bytes remain; a larger report keeps all 16.
    std::string bytes(static_cast<size_t>(length), '\0');
    const auto count = port_->read(static_cast<uint64_t>(address), bytes.data(), bytes.size(), flags);
    if (!count) {
        return std::unexpected{count.error()};
    }
    bytes.resize(std::min<uint64_t>(bytes.size(), *count));
    return bytes;
}

std::expected<std::string, std::error_code> string_reg_type::register_bytes(int64_t address, int64_t length,
                                                                           unsigned flags)
{
    // NoCache and bypass_cache go straight to the port and neither use nor fill the cache.
    if (mode_ == CachingMode_t::NoCache || (flags & bypass_cache) != 0) {
        return read_port(address, length, flags);
    }
    {
        const std::lock_guard lock(cache_mutex_);
        // The cache is keyed by address alone. A hit returns at most `length` of the stored bytes,
        // or all of them when fewer are stored.
        if (cache_valid_ && cached_address_ == static_cast<uint64_t>(address)) {
            return cached_bytes_.substr(0, static_cast<size_t>(length));
        }
    }
    // With cache_only, a miss fails instead of reaching the port.
    if ((flags & cache_only) != 0) {
        return fail(error::cache_miss);
    }
    // The mutex is released around the port read. Two threads that miss together both read the
    // port, and the later store wins.
    auto bytes = read_port(address, length, flags);
    // Only a successful read replaces the cached bytes; a failed one keeps the old entry.
    if (bytes) {
        const std::lock_guard lock(cache_mutex_);
        cached_address_ = static_cast<uint64_t>(address);
        cached_bytes_ = *bytes;
        cache_valid_ = true;
    }
    return bytes;
}

std::expected<std::string, std::error_code> string_reg_type::get_val(unsigned flags)
{
    const auto where = access_and_address(false, flags);
    if (!where) {
        return std::unexpected{where.error()};
    }
    if (port_ == nullptr) {
        return fail(error::not_implemented);
    }
    auto bytes = register_bytes(where->first, where->second, flags);
    if (bytes && (flags & raw_string) == 0) {
        // find gives npos when no zero byte is present, so min keeps the full size. The bytes
        // "AB", a zero byte, then "CD" become "AB".
        bytes->resize(std::min(bytes->size(), bytes->find('\0')));
    }
    return bytes;
}

std::error_code string_reg_type::set_val(std::string_view value, unsigned flags)
{
    const auto where = access_and_address(true, flags);
    if (!where) {
        return where.error();
    }
    const auto [address, length] = *where;
    if (value.size() > static_cast<uint64_t>(length)) {
        return make_error_code(error::value_out_of_range);
    }
    std::string bytes(value);
    // Example: with register length 8, "abc" is written as 4 bytes with a trailing zero and the
    // other 4 register bytes are left as they were. An 8-character text is written without a zero
    // byte, and 9 characters fail above.
    if ((flags & raw_string) == 0 && bytes.size() < static_cast<uint64_t>(length) &&
        bytes.find('\0') == std::string::npos) {
        bytes.push_back('\0');
    }
    if (port_ == nullptr) {
        return make_error_code(error::not_implemented);
    }
    // With cache_only nothing reaches the port, yet invalidation still runs below.
    if ((flags & cache_only) == 0) {
        if (auto ec = port_->write(static_cast<uint64_t>(address), bytes.data(), bytes.size(), flags)) {
            return ec;
        }
    }
    run_invalidation(false);
    return {};
}

std::expected<int64_t, std::error_code> string_reg_type::get_max_length(unsigned flags)
{
    const auto length = read_length(address_.length, flags);
    // A length outside 0 to 64 KiB is reported as an index error, not clamped.
    if (length && (*length < 0 || *length > max_string_reg_length)) {
        return fail(error::index_out_of_range);
    }
    return length;
}

// --- string_type ---------------------------------------------------------------------------

void string_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    const std::string_view name = get_element_text(element, "pValue");
    // An empty or missing pValue falls back to the Value text.
    if (name.empty()) {
        value_ = get_element_text(element, "Value");
        return;
    }
    INode* node = services.find_node(name);
    if (node != nullptr && node->get_node_type() == node_type::String) {
        value_node_ = static_cast<IString*>(node);
        impl::add_dependent(*node, *this);
    } else {
        log(log_level_error, "{}. Failed to parse or resolve \"pValue\" xml node.", node_identity());
    }
}

void string_type::add_own_read_links(dependency_collector& collector)
{
    if (value_node_ != nullptr) {
        collector.add(&value_node_->get_node_base_data(), dependency_collector::read);
    }
}

std::expected<std::string, std::error_code> string_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    if (value_node_ != nullptr) {
        // Strings that read each other in a cycle end at the guard.
        const evaluation_guard guard;
        return guard ? value_node_->get_val(flags) : fail(error::invalid_document);
    }
    const std::lock_guard lock(value_mutex_);
    return value_;
}

std::error_code string_type::set_val(std::string_view value, unsigned flags)
{
    if (auto ec = check_access(true, flags)) {
        return ec;
    }
    if (value_node_ != nullptr) {
        const evaluation_guard guard;
        return guard ? value_node_->set_val(value, flags) : make_error_code(error::invalid_document);
    }
    {
        const std::lock_guard lock(value_mutex_);
        value_ = value;
    }
    // Also for the same text: the value was written.
    run_invalidation(false);
    return {};
}

std::expected<int64_t, std::error_code> string_type::get_max_length(unsigned flags)
{
    // Unlike get_val and set_val, no access check is made here.
    if (value_node_ != nullptr) {
        const evaluation_guard guard;
        return guard ? value_node_->get_max_length(flags) : fail(error::invalid_document);
    }
    return std::numeric_limits<int64_t>::max();
}

} // namespace GenICam::impl
