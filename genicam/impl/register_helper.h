#pragma once
// What every register node needs before it touches its port: its address (fixed in the XML or
// computed from other nodes at each access), its length, its port, and the way to its port's
// register cache with the register's byte order.

#include "impl/document_services.h"
#include "impl/node_base.h"
#include "impl/node_or_value.h"
#include "impl/small_vector.h"

#include <genicam/nodes.h>

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace GenICam::impl {

class port_reg_interface;

// The sum of the "Address" children (wrapping); unreadable ones are logged and left out.
int64_t get_element_const_address_sum(const pugi::xml_node& element);

// Address and length fixed in the XML.
struct register_const_address_eval
{
    explicit register_const_address_eval(const pugi::xml_node& element);

    std::pair<int64_t, int64_t> get() const noexcept { return {address, static_cast<int64_t>(length)}; }

    int64_t address;
    uint64_t length; // 0 when "Length" does not parse
};

// One variable term of a computed address: `node` is added (address term), or, with an index
// node, index times (Offset + pOffset, or the register's length when both are absent).
struct address_element
{
    INode* index = nullptr;
    INode* node = nullptr;
    int64_t offset = 0;
};

class address_eval
{
public:
    // The constant part and the terms: inline IntSwissKnife nodes, pAddress nodes, then pIndex terms.
    void resolve_references(document_services& services, const pugi::xml_node& element, INode& owner);
    // The address, with `default_offset` as the multiplier of plain pIndex terms; a failed read of
    // a term's node is the result (logged once per owner), and a term that names no node fails
    // every computation with "invalid document". Sums and products wrap.
    std::expected<int64_t, std::error_code> calc_address(uint64_t default_offset, uint32_t flags) const;

    // True the first time the owner's `link` fails (always without an owner).
    bool first_failure(node_base_data::failed_link link) const noexcept;

private:
    int64_t constant_ = 0;
    small_vector<address_element, 1> terms_;
    bool unresolved_term_ = false;
    const node_base_data* owner_ = nullptr;
};

// "Length" or "pLength" of a register with a computed length.
using register_length = node_or_const_value<uint64_t>;

// Without "Length" and "pLength" the length is 4 (logged), or stays unresolved when the class has
// no default length; a "pLength" that names no node or a "Length" that does not parse leaves it
// unusable: every access fails.
void resolve_references_len(register_length& length, document_services& services, const pugi::xml_node& element,
                            INode& owner, bool four_when_missing = true);
// The constant, or the node read as a signed integer; never resolved gives "not implemented",
// unusable "invalid document".
std::expected<int64_t, std::error_code> read_length(const register_length& length, uint32_t flags);
// (address, length), the length being the default offset of the address.
std::expected<std::pair<int64_t, int64_t>, std::error_code> address_and_length(const address_eval& address,
                                                                             const register_length& length,
                                                                             uint32_t flags);

// Address and length computed at each access.
struct computed_register_address
{
    // The length, then the address terms (see resolve_references_len for `four_when_missing`).
    void resolve(document_services& services, const pugi::xml_node& element, INode& owner,
                 bool four_when_missing = true);
    std::expected<std::pair<int64_t, int64_t>, std::error_code> get(uint32_t flags) const
    {
        return address_and_length(address, length, flags);
    }
    // The length read with flags 0; 4 when it cannot be had.
    int64_t current_length() const { return read_length(length, 0).value_or(4); }

    address_eval address;
    register_length length;
};

using register_address = std::expected<std::pair<int64_t, int64_t>, std::error_code>;

// `where` when its length lies in [min_length, max_length]; otherwise "index out of range",
// logged with `node`'s identity.
register_address bounded_length(register_address where, int64_t min_length, int64_t max_length,
                                const node_base_data& node);

// The two address classes of a register class: `Base` declares get_register_address(flags),
// get_register_length() and resolve_address(services, element).
template <class Base>
class with_const_register_address : public Base
{
public:
    with_const_register_address(document_services& services, const pugi::xml_node& element)
        : Base(services, element), address_(element)
    {
    }

    std::expected<std::pair<int64_t, int64_t>, std::error_code> get_register_address(unsigned) override
    {
        return address_.get();
    }
    int64_t get_register_length() override { return static_cast<int64_t>(address_.length); }

private:
    register_const_address_eval address_;
};

template <class Base>
class with_computed_register_address : public Base
{
public:
    using Base::Base;

    std::expected<std::pair<int64_t, int64_t>, std::error_code> get_register_address(unsigned flags) override
    {
        return address_.get(flags);
    }
    int64_t get_register_length() override { return address_.current_length(); }

protected:
    void resolve_address(document_services& services, const pugi::xml_node& element) override
    {
        address_.resolve(services, element, *this);
    }

private:
    computed_register_address address_;
};

// The Port of that name, or null.
IPort* find_port(document_services& services, std::string_view name);
// The Port named by "pPort", or null (logged).
IPort* resolve_port_interface(document_services& services, const pugi::xml_node& element);

// Integers in a register's bytes: the low `n` bytes of the value (n from 1 to 8).
uint64_t bytes_to_uint64(const std::byte* bytes, size_t n, Endianess_t order) noexcept;
void uint64_to_bytes(uint64_t value, std::byte* bytes, size_t n, Endianess_t order) noexcept;
// Bits above bit `bits - 1` copy it; 0 bits give 0, 64 bits the value itself.
int64_t sign_extend(uint64_t value, unsigned bits) noexcept;

// A field of bits within a register value and the position of its lowest bit.
struct masked_field
{
    uint64_t mask = 0;
    uint64_t shift = 0;
};

// The field's bits {LSB, MSB}: "Bit", else "LSB" and "MSB" when both parse, else bit 0.
std::pair<uint64_t, uint64_t> read_bit_range(const pugi::xml_node& element);
// Bits LSB to MSB numbered by the byte order (big-endian numbers count from the most significant
// bit) in a register of `length` (1 to 8) bytes. Bits outside the register are dropped; a
// reversed pair, or a field whose lowest bit lies outside the register, has an empty mask. Every
// shift is below 64.
masked_field make_bit_field(std::pair<uint64_t, uint64_t> lsb_msb, Endianess_t order, uint64_t length) noexcept;

// A register write has left the register's bytes in the port's cache (refreshed or dropped by
// the port) unless it bypassed the cache: then the entry still holds the replaced value and the
// register must drop it with the rest of its invalidation.
constexpr bool keeps_own_cache_after_write(unsigned flags) noexcept
{
    return (flags & bypass_cache) == 0;
}

// A register's way to its port, through the port's register cache.
struct register_port_link
{
    port_reg_interface* port = nullptr;
    CachingMode_t mode = CachingMode_t::WriteThrough;
    Endianess_t endianess = Endianess_t::BigEndian;

    // The port of a resolved "pPort", which the owner then depends on.
    void resolve(document_services& services, const pugi::xml_node& element, INode& owner);

    std::error_code read(int64_t address, void* buffer, uint64_t length, uint32_t flags) const;
    std::error_code write(int64_t address, const void* data, uint64_t length, uint32_t flags) const;
    void drop(int64_t address, int64_t length) const;
    // `length` (1 to 8) bytes as an unsigned number in the register's byte order.
    std::expected<uint64_t, std::error_code> read_unsigned(int64_t address, uint64_t length, uint32_t flags) const;
    std::error_code write_integer(int64_t address, uint64_t value, uint64_t length, uint32_t flags) const;
};

// A register port link from "Cachable" (the class default when absent or invalid) and "Endianess".
register_port_link make_port_link(const pugi::xml_node& element, CachingMode_t default_mode);
// Port, pSelected (when the class has selected nodes), then PollingTime of a register.
void resolve_register_links(node_base_data& node, register_port_link& link, selected_nodes_container* selected,
                            document_services& services, const pugi::xml_node& element);

// The range of a `bits`-wide field: 0 bits give [0, 0]; unsigned 64-bit fields stop at INT64_MAX.
std::pair<int64_t, int64_t> integer_limits(uint64_t bits, Sign_t sign) noexcept;

} // namespace GenICam::impl
