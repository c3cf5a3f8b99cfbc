/*
 * Reads and writes an integer register of 1 to 8 bytes through a port link, with the same order of
 * steps as a FloatReg: the access check, then the address and length, then the link. Signed
 * registers are sign-extended from their byte width on read. The limits are derived from the
 * current length and the sign.
 */
#include "impl/genicam_int_reg.h"

#include "impl/log.h"

namespace GenICam::impl {

int_reg_type_base::int_reg_type_base(document_services& services, const pugi::xml_node& element)
    : integer_register(services, element,
                       services.no_cache_by_default ? CachingMode_t::NoCache : CachingMode_t::WriteThrough)
{
}

void int_reg_type_base::drop_own_cache()
{
    if (const auto where = get_register_address(0)) {
        link_.drop(where->first, where->second);
    }
}

register_address int_reg_type_base::access_and_address(bool write, unsigned flags)
{
    if (auto ec = check_access(write, flags)) {
        return std::unexpected{ec};
    }
    // A length outside 1 to 8 turns a successful address into an error.
    return bounded_length(get_register_address(flags), 1, 8, *this);
}

std::expected<int64_t, std::error_code> int_reg_type_base::get_val(unsigned flags)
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
    // A read of length 2 that returns 0xFFFF gives -1 when Signed and 65535 when Unsigned.
    return sign_ == Sign_t::Signed ? sign_extend(*value, static_cast<unsigned>(8 * length))
                                   : static_cast<int64_t>(*value);
}

std::error_code int_reg_type_base::set_val(int64_t value, unsigned flags)
{
    const auto where = access_and_address(true, flags);
    if (!where) {
        return where.error();
    }
    const auto [address, length] = *where;
    if (auto ec = link_.write_integer(address, static_cast<uint64_t>(value), static_cast<uint64_t>(length), flags)) {
        return ec;
    }
    // The invalidation runs only after the link accepted the write.
    run_write_invalidation(flags);
    return {};
}

std::pair<int64_t, int64_t> int_reg_type_base::limits()
{
    const int64_t length = get_register_length();
    // A length of 2 gives 16 bits and a length of 12 counts as 8, giving 64 bits. A length of 0 or
    // below gives 0 bits.
    return integer_limits(length < 1 ? 0 : 8 * static_cast<uint64_t>(std::min<int64_t>(length, 8)), sign_);
}

std::expected<int64_t, std::error_code> int_reg_type_base::get_min(unsigned)
{
    return limits().first;
}

std::expected<int64_t, std::error_code> int_reg_type_base::get_max(unsigned)
{
    return limits().second;
}

} // namespace GenICam::impl
