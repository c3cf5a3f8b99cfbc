/*
 * Implements the Register node, which passes raw bytes between a caller and its port. References
 * are resolved once: the address terms, the port and an optional polling period. Each get or set
 * checks access, computes the address and register length, and rejects a request that is longer
 * than that length or has a null buffer. It then passes the bytes to the port unchanged.
 */
#include "impl/genicam_register.h"

#include "impl/xml_parse_helper.h"

#include <genicam/error.h>

namespace GenICam::impl {

register_type::register_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element)
{
    set_actual_access_mode(get_element_AccessMode(element));
}

void register_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    address_.resolve(services, element, *this);
    port_ = resolve_port_interface(services, element);
    if (port_ != nullptr) {
        impl::add_dependent(*port_, *this);
    }
    if (const auto period = get_element_PollingTime(element)) {
        register_polling(static_cast<int64_t>(*period));
    }
}

std::optional<uint64_t> register_type::get_polling_time() const
{
    return get_element_PollingTime(element());
}

std::expected<std::pair<int64_t, int64_t>, std::error_code> register_type::checked_address(const void* buffer,
                                                                                         uint64_t length,
                                                                                         uint32_t flags)
{
    // An address error passes through as it came, because both checks below need a value.
    auto where = address_.get(flags);
    // A negative register length takes no bytes at all.
    const bool too_long = where && (where->second < 0 || length > static_cast<uint64_t>(where->second));
    // Example: with a register length of 4, a request for 2 bytes passes and reads the first 2,
    // and 8 bytes fail. A negative length fails every request, 0 bytes included. A null buffer
    // passes only for 0 bytes.
    if (too_long || (where && buffer == nullptr && length != 0)) {
        return std::unexpected{make_error_code(error::invalid_parameter)};
    }
    return where;
}

std::error_code register_type::get(void* buffer, uint64_t length, uint32_t flags)
{
    if (auto ec = check_access(false, flags)) {
        return ec;
    }
    if (port_ == nullptr) {
        return make_error_code(error::not_implemented);
    }
    const auto where = checked_address(buffer, length, flags);
    if (!where) {
        return where.error();
    }
    // The byte count the port reports is dropped; only success matters.
    const auto read = port_->read(static_cast<uint64_t>(where->first), buffer, length, flags);
    return read ? std::error_code{} : read.error();
}

std::error_code register_type::set(const void* buffer, uint64_t length, uint32_t flags)
{
    // Unlike get, a missing port is reported before the access check, so a portless node answers
    // not_implemented even when access would be denied.
    if (port_ == nullptr) {
        return make_error_code(error::not_implemented);
    }
    if (auto ec = check_access(true, flags)) {
        return ec;
    }
    const auto where = checked_address(buffer, length, flags);
    if (!where) {
        return where.error();
    }
    if (auto ec = port_->write(static_cast<uint64_t>(where->first), buffer, length, flags)) {
        return ec;
    }
    // Invalidation runs only after the port accepted the write.
    run_invalidation(false);
    return {};
}

std::expected<int64_t, std::error_code> register_type::get_address(uint32_t flags)
{
    const auto where = address_.get(flags);
    if (!where) {
        return std::unexpected{where.error()};
    }
    return where->first;
}

std::expected<int64_t, std::error_code> register_type::get_length(uint32_t flags)
{
    return read_length(address_.length, flags);
}

} // namespace GenICam::impl
