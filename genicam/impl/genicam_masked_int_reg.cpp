/*
 * Reads and writes an integer held in a bit field of a register of 1 to 8 bytes, through the
 * register link of the integer_register base. The base takes the length and the field's mask and
 * shift when it is built, and the derived types supply the register address, either a constant or
 * an address evaluated from resolved references. A read fetches the whole register and extracts
 * the field. A write reads the register first and merges the field into it before writing all of
 * it back. Limits follow from the field's width and sign alone.
 */
#include "impl/genicam_masked_int_reg.h"

#include "impl/log.h"

#include <bit>

namespace GenICam::impl {

uint64_t fetch_masked_int_reg_Length(const pugi::xml_node& element)
{
    // A Length that does not parse is logged and gives 4. One that parses but lies outside 1 to 8,
    // such as 16, gives 4 without a log.
    const auto length = parse_nonzero_uint64(get_element_text(element, "Length"));
    if (!length) {
        log(log_level_error, "{}. Failed to parse 'Length' XML element.", describe_xml_node(element));
        return 4;
    }
    return *length >= 1 && *length <= 8 ? *length : 4;
}

// field_ is built from length_, which is declared before it, so length_ holds its parsed value by
// then.
masked_int_reg_type_base::masked_int_reg_type_base(document_services& services, const pugi::xml_node& element)
    : integer_register(services, element, CachingMode_t::WriteThrough),
      length_(fetch_masked_int_reg_Length(element)),
      field_(make_bit_field(read_bit_range(element), link_.endianess, length_))
{
}

unsigned masked_int_reg_type_base::width() const noexcept
{
    // The width is the count of set bits in the mask: mask 0x0F00 gives 4.
    return static_cast<unsigned>(std::popcount(field_.mask));
}

void masked_int_reg_type_base::drop_own_cache()
{
    // The address is taken with flags 0. When it cannot be computed, nothing is dropped.
    if (const auto address = get_register_address(0)) {
        link_.drop(*address, static_cast<int64_t>(length_));
    }
}

std::expected<std::pair<int64_t, uint64_t>, std::error_code> masked_int_reg_type_base::read_register(unsigned flags)
{
    const auto address = get_register_address(flags);
    if (!address) {
        return std::unexpected{address.error()};
    }
    const auto value = link_.read_unsigned(*address, length_, flags);
    if (!value) {
        return std::unexpected{value.error()};
    }
    return std::pair{*address, *value};
}

std::expected<int64_t, std::error_code> masked_int_reg_type_base::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    const auto reg = read_register(flags);
    if (!reg) {
        return std::unexpected{reg.error()};
    }
    // Register 0xABCD with mask 0x0F00 and shift 8 gives the field 0xB, which is 11 when unsigned.
    const uint64_t field = (reg->second & field_.mask) >> field_.shift;
    return sign_ == Sign_t::Signed ? sign_extend(field, width())
                                   : static_cast<int64_t>(field);
}

std::error_code masked_int_reg_type_base::set_val(int64_t value, unsigned flags)
{
    if (auto ec = check_access(true, flags)) {
        return ec;
    }
    // With flag 0x100 the old value comes from the cache alone.
    const auto reg = read_register(flags);
    if (!reg) {
        return reg.error();
    }
    const auto [address, old_value] = *reg;
    // Old value 0xABCD, mask 0x0F00, shift 8 and value 3 give 0xA0CD | 0x0300 = 0xA3CD. Value bits
    // beyond the field are masked off, so 0x13 writes the same.
    const uint64_t merged = (old_value & ~field_.mask) | ((static_cast<uint64_t>(value) << field_.shift) & field_.mask);
    if (auto ec = link_.write_integer(address, merged, length_, flags)) {
        return ec;
    }
    // Dependents are invalidated only after the write succeeded.
    run_write_invalidation(flags);
    return {};
}

std::expected<int64_t, std::error_code> masked_int_reg_type_base::get_min(unsigned)
{
    // The flags are ignored: the limits never depend on the register's contents.
    return integer_limits(width(), sign_).first;
}

std::expected<int64_t, std::error_code> masked_int_reg_type_base::get_max(unsigned)
{
    return integer_limits(width(), sign_).second;
}

// --- constant and computed addresses -------------------------------------------------------

masked_int_reg_type_const_address::masked_int_reg_type_const_address(document_services& services,
                                                                     const pugi::xml_node& element)
    : masked_int_reg_type_base(services, element), address_(get_element_const_address_sum(element))
{
}

void masked_int_reg_type_dyn_address::resolve_address(document_services& services, const pugi::xml_node& element)
{
    address_.resolve_references(services, element, *this);
}

std::expected<int64_t, std::error_code> masked_int_reg_type_dyn_address::get_register_address(unsigned flags)
{
    // The address is evaluated for the register's full length, and needs resolve_address to have
    // run first.
    return address_.calc_address(length(), flags);
}

} // namespace GenICam::impl
