/*
 * Reads and writes a floating point register of 4 or 8 bytes through a port link. Each access
 * first passes the access check, then takes the address and length from the derived class, moves
 * the raw bits through the link and reinterprets them as a single or a double. Writes narrow a
 * double to single bits with to_single_bits and run the invalidation only after the link accepts
 * them. The minimum and maximum follow the register length.
 */
#include "impl/genicam_float_reg.h"

#include "impl/log.h"

#include <bit>
#include <cmath>
#include <limits>

namespace GenICam::impl {

uint32_t to_single_bits(double value) noexcept
{
    constexpr double single_max = std::numeric_limits<float>::max();
    // Half a unit in the last place above the largest single: from there on the nearest single is
    // the infinity. The conversion itself is only defined for values in the single range.
    constexpr double overflow = single_max + 0x1p103;
    // NaN and the infinities fail isfinite and take the plain conversion below. Only finite values
    // outside the single range are clamped here.
    if (std::isfinite(value) && std::fabs(value) > single_max) {
        // A value exactly at the halfway point also becomes infinity, since the tie cannot round
        // to the largest single, whose significand is odd.
        const float limit =
            std::fabs(value) >= overflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
        // The sign of the result is taken from `value`. For example, -3.5e38 becomes the bits of
        // the negative largest single.
        return std::bit_cast<uint32_t>(std::copysign(limit, static_cast<float>(std::signbit(value) ? -1 : 1)));
    }
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

float_reg_type_base::float_reg_type_base(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element),
      link_(make_port_link(element, services.no_cache_by_default ? CachingMode_t::NoCache : CachingMode_t::WriteAround))
{
    // The access mode comes from the element's AccessMode and is what check_access tests later.
    set_actual_access_mode(get_element_AccessMode(element));
}

void float_reg_type_base::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // The null argument leaves a FloatReg without a pSelected container, unlike integer_register.
    resolve_register_links(*this, link_, nullptr, services, element);
    resolve_address(services, element);
}

void float_reg_type_base::drop_own_cache()
{
    // Flags 0 are used here; when no address can be had, nothing is dropped.
    if (const auto where = get_register_address(0)) {
        link_.drop(where->first, where->second);
    }
}

register_address float_reg_type_base::access_and_address(bool write, unsigned flags)
{
    if (auto ec = check_access(write, flags)) {
        return std::unexpected{ec};
    }
    auto where = get_register_address(flags);
    // Only a successfully computed address is length-checked; an address error is passed on
    // unchanged.
    if (where && where->second != 4 && where->second != 8) {
        log(log_level_error, "{}. Invalid length value ({}). For a FloatReg this must be either 4 or 8.",
            node_identity(), where->second);
        return std::unexpected{make_error_code(error::index_out_of_range)};
    }
    return where;
}

std::expected<double, std::error_code> float_reg_type_base::get_val(unsigned flags)
{
    const auto where = access_and_address(false, flags);
    if (!where) {
        return std::unexpected{where.error()};
    }
    const auto [address, length] = *where;
    // The raw bits are read as an unsigned number of `length` bytes and are only reinterpreted
    // afterwards.
    const auto bits = link_.read_unsigned(address, static_cast<uint64_t>(length), flags);
    if (!bits) {
        return std::unexpected{bits.error()};
    }
    if (length == 4) {
        // A single widens to a double exactly, so the value read is the stored one.
        return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(*bits)));
    }
    return std::bit_cast<double>(*bits);
}

std::error_code float_reg_type_base::set_val(double value, unsigned flags)
{
    const auto where = access_and_address(true, flags);
    if (!where) {
        return where.error();
    }
    // No range check: any value, infinities and NaN included, is written as it is.
    const auto [address, length] = *where;
    const uint64_t bits = length == 4 ? to_single_bits(value) : std::bit_cast<uint64_t>(value);
    if (auto ec = link_.write_integer(address, bits, static_cast<uint64_t>(length), flags)) {
        return ec;
    }
    // This is reached only after a successful write; a failed write returns before any
    // invalidation.
    run_invalidation(keeps_own_cache_after_write(flags));
    return {};
}

std::expected<double, std::error_code> float_reg_type_base::get_min(unsigned)
{
    // Every length other than 8 gives the single range, including the fallback of 4 when the
    // length cannot be read.
    return get_register_length() == 8 ? -std::numeric_limits<double>::max()
                                      : -static_cast<double>(std::numeric_limits<float>::max());
}

std::expected<double, std::error_code> float_reg_type_base::get_max(unsigned)
{
    return get_register_length() == 8 ? std::numeric_limits<double>::max()
                                      : static_cast<double>(std::numeric_limits<float>::max());
}

} // namespace GenICam::impl
