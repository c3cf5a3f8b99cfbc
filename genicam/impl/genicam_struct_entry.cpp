/*
 * Implements StructEntry, one bit field of the register that the parent StructReg element
 * describes. The address, length, port, byte order and selected nodes come from the parent.
 * Cachable, AccessMode and PollingTime are taken from the entry first and from the parent
 * otherwise. A read fetches the whole register of 1 to 8 bytes through the port link and extracts
 * the field. A write reads the register again, replaces only the field's bits and writes the whole
 * register back.
 */
#include "impl/genicam_struct_entry.h"

#include "impl/log.h"
#include "impl/xml_parse_helper.h"

#include <genicam/error.h>

namespace GenICam::impl {
namespace {

CachingMode_t struct_entry_caching(const pugi::xml_node& entry, const pugi::xml_node& reg)
{
    if (const auto own = parse_CachingMode_t(get_element_text(entry, "Cachable"))) {
        return *own;
    }
    // The StructReg's Cachable applies when the entry has none, and NoCache applies when neither
    // has one.
    return get_element_Cachable(reg).value_or(CachingMode_t::NoCache);
}

Access_t struct_entry_access(const pugi::xml_node& entry, const pugi::xml_node& reg)
{
    if (const auto own = parse_Access_t(get_element_text(entry, "AccessMode"))) {
        return *own;
    }
    return get_element_AccessMode(reg);
}

} // namespace

struct_entry_type::struct_entry_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element),
      link_{nullptr, struct_entry_caching(element, element.parent()), get_element_Endianess(element.parent())},
      sign_(get_element_Sign(element).value_or(Sign_t::Unsigned)), bits_(read_bit_range(element))
{
    set_actual_access_mode(struct_entry_access(element, element.parent()));
}

void struct_entry_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    const pugi::xml_node reg = element.parent();
    // Without "Length" and "pLength" every access fails: 4 bytes would be a guess.
    address_.resolve(services, reg, *this, false);
    link_.resolve(services, reg, *this);
    selected_.resolve(*this, services, reg);
    auto period = get_element_PollingTime(element);
    if (!period) {
        period = get_element_PollingTime(reg);
    }
    if (period) {
        register_polling(static_cast<int64_t>(*period));
    }
}

register_address struct_entry_type::access_and_address(bool write, unsigned flags)
{
    if (auto ec = check_access(write, flags)) {
        return std::unexpected{ec};
    }
    // The whole register is handled as one unsigned 64-bit value, so only 1 to 8 bytes are
    // accepted.
    return bounded_length(address_.get(flags), 1, 8, *this);
}

void struct_entry_type::drop_own_cache()
{
    // A length outside 1 to 8 never reached the cache.
    if (const auto where = address_.get(0); where && where->second >= 1 && where->second <= 8) {
        link_.drop(where->first, where->second);
    }
}

unsigned struct_entry_type::width() const noexcept
{
    const auto [lsb, msb] = bits_;
    // Bit numbers may come in either order: LSB 3 with MSB 7, or the reverse, gives a width of 5.
    const uint64_t distance = msb > lsb ? msb - lsb : lsb - msb;
    // Any distance of 63 or more gives 64, which also keeps distance + 1 from wrapping.
    return distance >= 63 ? 64 : static_cast<unsigned>(distance + 1);
}

std::expected<int64_t, std::error_code> struct_entry_type::get_val(unsigned flags)
{
    const auto where = access_and_address(false, flags);
    if (!where) {
        return std::unexpected{where.error()};
    }
    const auto [address, length] = *where;
    const auto value = link_.read_unsigned(address, static_cast<uint64_t>(length), flags);
    if (!value) {
        return std::unexpected{value.error()};
    }
    const masked_field field = make_bit_field(bits_, link_.endianess, static_cast<uint64_t>(length));
    // Example: with a mask of 0xF0 and a shift of 4, the register value 0xA5 gives 0xA, which is
    // 10 as an unsigned field.
    const uint64_t bits = (*value & field.mask) >> field.shift;
    return sign_ == Sign_t::Signed ? sign_extend(bits, width()) : static_cast<int64_t>(bits);
}

std::error_code struct_entry_type::set_val(int64_t value, unsigned flags)
{
    const auto where = access_and_address(true, flags);
    if (!where) {
        return where.error();
    }
    const auto [address, length] = *where;
    // With cache_only the old value comes from the cache alone.
    const auto old_value = link_.read_unsigned(address, static_cast<uint64_t>(length), flags);
    if (!old_value) {
        return old_value.error();
    }
    const masked_field field = make_bit_field(bits_, link_.endianess, static_cast<uint64_t>(length));
    // Bits of value that lie beyond the field are masked off. With mask 0xF0, shift 4 and old
    // value 0xA5, a value of 3 gives 0x35, and so does 0x13.
    const uint64_t merged = (*old_value & ~field.mask) | ((static_cast<uint64_t>(value) << field.shift) & field.mask);
    if (auto ec = link_.write_integer(address, merged, static_cast<uint64_t>(length), flags)) {
        return ec;
    }
    run_invalidation(keeps_own_cache_after_write(flags));
    return {};
}

std::expected<int64_t, std::error_code> struct_entry_type::get_min(unsigned)
{
    // The limits depend only on the field width and sign, never on the register's content.
    return integer_limits(width(), sign_).first;
}

std::expected<int64_t, std::error_code> struct_entry_type::get_max(unsigned)
{
    return integer_limits(width(), sign_).second;
}

} // namespace GenICam::impl
