/*
 * Evaluates register descriptions: where a register lies, how long it is, which port carries it,
 * and how its bytes map to integers and bit fields. The resolve functions run while the document
 * loads. They link the owner as a dependent of every node they find, and they record broken links
 * (unresolved_term_, unusable lengths) so that later reads report invalid_document rather than use
 * a guessed address. At read time address_and_length reads the length first, because a pIndex
 * without offsets steps by the register length, and then calc_address. register_port_link passes
 * byte transfers to the port using the node's caching mode and endianness. The remaining helpers
 * convert between those bytes and integers and map LSB/MSB numbers to a mask and shift.
 */
#include "impl/register_helper.h"

#include "impl/eval_helper.h"
#include "impl/genicam_port.h"
#include "impl/log.h"
#include "impl/node_base.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GenICam::impl {
namespace {

// Addresses are added as uint64 so that sums and products wrap modulo 2^64 and never overflow as
// signed values; a negative term subtracts.
uint64_t wrap(int64_t v) noexcept
{
    return static_cast<uint64_t>(v);
}

// A failed read of an address term or a length, named by the element it came from.
void log_fetch_failure(std::string_view element)
{
    // The message does not name the owner (the evaluator's log format).
    log(log_level_error, "{} ('{}'). Failed to fetch value from '{}' element.", std::string_view{"RegisterNodeTemplate"},
        std::string_view{"Unknown"}, element);
}

// A floating-point "Length" literal as an unsigned count.
uint64_t to_length(double v) noexcept
{
    // Zero, negative and NaN literals all give 0, since the comparison is false for each of them.
    if (!(v > 0.0)) {
        return 0;
    }
    // Values at or above 2^64 saturate to the largest uint64, and smaller ones truncate, so 4.7
    // becomes 4.
    if (v >= 18446744073709551616.0) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(v);
}

} // namespace

int64_t get_element_const_address_sum(const pugi::xml_node& element)
{
    // Every "Address" child is added, and one that does not parse is logged and counts as zero;
    // for example, 0x1000 and 0x20 give 0x1020.
    uint64_t sum = 0;
    for (auto child = element.child("Address"); child; child = child.next_sibling("Address")) {
        if (const auto value = parse_int64(get_node_text(child))) {
            sum += wrap(*value);
        } else {
            log(log_level_error, "{}. Node contains invalid 'Address' XML element.", describe_xml_node(element));
        }
    }
    return static_cast<int64_t>(sum);
}

register_const_address_eval::register_const_address_eval(const pugi::xml_node& element)
    : address(get_element_const_address_sum(element)), length(0)
{
    // When no value comes back, length stays 0 after logging.
    if (const auto value = parse_nonzero_uint64(get_element_text(element, "Length"))) {
        length = *value;
    } else {
        log(log_level_error, "{}. Failed to parse 'Length' XML element.", describe_xml_node(element));
    }
}

// --- address_eval --------------------------------------------------------------------------

void address_eval::resolve_references(document_services& services, const pugi::xml_node& element, INode& owner)
{
    // owner_ is kept so that read failures can be logged only the first time, through
    // first_failure.
    constant_ = get_element_const_address_sum(element);
    owner_ = &owner.get_node_base_data();
    terms_.reserve(count_child_elements(element, "IntSwissKnife") + count_child_elements(element, "pAddress") +
                   count_child_elements(element, "pIndex"));

    // A missing target is logged and flags the whole evaluator, so that calc_address fails instead
    // of leaving the term out.
    const auto add_address_terms = [&](const char* tag, auto name_of) {
        for (auto child = element.child(tag); child; child = child.next_sibling(tag)) {
            INode* node = services.find_node(name_of(child));
            if (node == nullptr) {
                log(log_level_error, "{}. Node contains invalid '{}' XML element.", describe_xml_node(element),
                    std::string_view{tag});
                unresolved_term_ = true;
                continue;
            }
            terms_.push_back(address_element{nullptr, node, 0});
            add_dependent(*node, owner);
        }
    };
    // IntSwissKnife terms are found by their Name attribute and pAddress terms by their text; both
    // are stored with a null index and added without scaling.
    add_address_terms("IntSwissKnife", [](const pugi::xml_node& c) { return get_attribute_text(c, "Name"); });
    add_address_terms("pAddress", [](const pugi::xml_node& c) { return get_node_text(c); });

    for (auto child = element.child("pIndex"); child; child = child.next_sibling("pIndex")) {
        INode* index = services.find_node(get_node_text(child));
        if (index == nullptr) {
            log(log_level_error, "{}. Node contains invalid 'pIndex' XML element.", describe_xml_node(element));
            unresolved_term_ = true;
            continue;
        }
        // The index moves the register: a change of it changes the register's value too.
        add_dependent(*index, owner);
        address_element term{index, nullptr, 0};
        // An Offset that does not parse is logged but does not flag the evaluator; the offset
        // stays 0, which lets the term fall back to the default step.
        if (const auto offset = child.attribute("Offset")) {
            if (const auto value = parse_int64(offset.value())) {
                term.offset = *value;
            } else {
                log(log_level_error, "{}. Node contains invalid 'pIndex/@Offset' XML element.",
                    describe_xml_node(element));
            }
        }
        // A pOffset adds a linked node's value to the step, and unlike Offset, a pOffset that
        // cannot be found makes the address unusable.
        if (const auto name = child.attribute("pOffset")) {
            term.node = services.find_node(name.value());
            if (term.node != nullptr) {
                add_dependent(*term.node, owner);
            } else {
                log(log_level_error, "{}. Node contains invalid 'pIndex/@pOffset' XML element.",
                    describe_xml_node(element));
                unresolved_term_ = true;
            }
        }
        terms_.push_back(term);
    }
}

bool address_eval::first_failure(node_base_data::failed_link link) const noexcept
{
    // With no owner yet, every failure counts as the first; otherwise the owner decides, so
    // repeated failures on the same link are not logged again.
    return owner_ == nullptr || owner_->first_failure(link);
}

std::expected<int64_t, std::error_code> address_eval::calc_address(uint64_t default_offset, uint32_t flags) const
{
    // Without the term the address would be wrong, not merely less precise.
    if (unresolved_term_) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    const auto read_term = [&](INode& node, std::string_view element) {
        auto value = get_eval_val<int64_t>(node, flags);
        if (!value && first_failure(node_base_data::address_link)) {
            log_fetch_failure(element);
        }
        return value;
    };
    // Terms are added in stored order: IntSwissKnife, then pAddress, then pIndex. The first term
    // that fails to read ends the sum with that error.
    uint64_t address = wrap(constant_);
    for (const address_element& term : terms_) {
        if (term.index == nullptr) {
            const auto value = read_term(*term.node, "pAddress");
            if (!value) {
                return value;
            }
            address += wrap(*value);
            continue;
        }
        const auto index = read_term(*term.index, "pIndex");
        if (!index) {
            return index;
        }
        // The step is the register length unless Offset or pOffset is given. For example, with
        // Address 0x1000, a pIndex of 3 and Length 4, the address is 0x100C; with Offset 16 it is
        // 0x1030. An Offset of 0 without a pOffset uses the length.
        uint64_t multiplier = default_offset;
        if (term.node != nullptr || term.offset != 0) {
            multiplier = wrap(term.offset);
            if (term.node != nullptr) {
                const auto offset = read_term(*term.node, "pIndex/@pOffset");
                if (!offset) {
                    return offset;
                }
                multiplier += wrap(*offset);
            }
        }
        address += wrap(*index) * multiplier;
    }
    return static_cast<int64_t>(address);
}

// --- lengths -------------------------------------------------------------------------------

void resolve_references_len(register_length& length, document_services& services, const pugi::xml_node& element,
                            INode& owner, bool four_when_missing)
{
    // The link takes precedence over the literal as in resolve_link_or_value; an absent pair logs
    // nothing there, so that case is logged here.
    const auto link = resolve_link_or_value(services, element, "Length", "pLength");
    if (!link && (!get_element_text(element, "pLength").empty() || !get_element_text(element, "Length").empty())) {
        // Named but not usable (logged by the resolver): 4 bytes would be a guess.
        length.set_unusable();
    } else if (!link) {
        log(log_level_error, "{}. Node contains neither pLength nor Length XML elements.", describe_xml_node(element));
        // Without four_when_missing the length stays unresolved, and read_length then returns
        // not_implemented.
        if (four_when_missing) {
            length.set(uint64_t{4});
        }
    } else if (link->node != nullptr) {
        length.set(link->node);
        add_dependent(*link->node, owner);
    } else if (link->value.is_int()) {
        length.set(wrap(link->value.int_value()));
    } else {
        // A floating-point literal is truncated and clamped by to_length, so -1.0 gives 0 and 3.9
        // gives 3.
        length.set(to_length(link->value.double_value()));
    }
}

std::expected<int64_t, std::error_code> read_length(const register_length& length, uint32_t flags)
{
    switch (length.kind()) {
    case register_length::node_link:
        return get_eval_val<int64_t>(*length.node(), flags);
    case register_length::constant_value:
        return static_cast<int64_t>(length.constant());
    case register_length::unusable:
        return std::unexpected{make_error_code(error::invalid_document)};
    default:
        return std::unexpected{make_error_code(error::not_implemented)};
    }
}

std::expected<std::pair<int64_t, int64_t>, std::error_code> address_and_length(const address_eval& address,
                                                                             const register_length& length,
                                                                             uint32_t flags)
{
    // The length is read first because calc_address uses it as the default pIndex step. Only a
    // linked length logs a fetch failure, and only the first time.
    const auto n = read_length(length, flags);
    if (!n) {
        if (length.kind() == register_length::node_link && address.first_failure(node_base_data::length_link)) {
            log_fetch_failure("pLength");
        }
        return std::unexpected{n.error()};
    }
    const auto a = address.calc_address(wrap(*n), flags);
    if (!a) {
        return std::unexpected{a.error()};
    }
    return std::pair{*a, *n};
}

void computed_register_address::resolve(document_services& services, const pugi::xml_node& element, INode& owner,
                                        bool four_when_missing)
{
    resolve_references_len(length, services, element, owner, four_when_missing);
    address.resolve_references(services, element, owner);
}

register_address bounded_length(register_address where, int64_t min_length, int64_t max_length,
                                const node_base_data& node)
{
    // Errors pass through unchanged; a read length outside the inclusive range [min_length,
    // max_length] becomes index_out_of_range.
    if (where && (where->second < min_length || where->second > max_length)) {
        log(log_level_error, "{}. Invalid Length value={} out of range [{};{}].", node.node_identity(),
            where->second, min_length, max_length);
        return std::unexpected{make_error_code(error::index_out_of_range)};
    }
    return where;
}

// --- ports ---------------------------------------------------------------------------------

IPort* find_port(document_services& services, std::string_view name)
{
    INode* node = services.find_node(name);
    // The type check is what makes the static_cast valid; a name that resolves to a node of any
    // other kind gives null.
    return node != nullptr && node->get_node_type() == node_type::Port ? static_cast<IPort*>(node) : nullptr;
}

IPort* resolve_port_interface(document_services& services, const pugi::xml_node& element)
{
    const std::string_view name = get_element_text(element, "pPort");
    IPort* port = find_port(services, name);
    if (port == nullptr) {
        log(log_level_error, "{}. Failed to resolve port '{}'.", describe_xml_node(element), name);
    }
    return port;
}

// --- byte order ----------------------------------------------------------------------------

uint64_t bytes_to_uint64(const std::byte* bytes, size_t n, Endianess_t order) noexcept
{
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        // The first byte is the most significant in big-endian order; for example, bytes 12 34
        // read as 0x1234 big-endian and 0x3412 little-endian.
        const size_t shift = order == Endianess_t::BigEndian ? 8 * (n - 1 - i) : 8 * i;
        value |= static_cast<uint64_t>(bytes[i]) << shift;
    }
    return value;
}

void uint64_to_bytes(uint64_t value, std::byte* bytes, size_t n, Endianess_t order) noexcept
{
    for (size_t i = 0; i < n; ++i) {
        const size_t shift = order == Endianess_t::BigEndian ? 8 * (n - 1 - i) : 8 * i;
        bytes[i] = static_cast<std::byte>(value >> shift);
    }
}

int64_t sign_extend(uint64_t value, unsigned bits) noexcept
{
    if (bits == 0) {
        return 0;
    }
    if (bits >= 64) {
        return static_cast<int64_t>(value);
    }
    // Bits above the field are masked off, and the xor/subtract moves the sign bit to the top:
    // with 4 bits, 0xC gives (0x4 - 0x8) = -4, and 0x5 stays 5.
    const uint64_t sign = uint64_t{1} << (bits - 1);
    const uint64_t field = value & ((sign << 1) - 1);
    return static_cast<int64_t>((field ^ sign) - sign);
}

// --- register_port_link --------------------------------------------------------------------

void register_port_link::resolve(document_services& services, const pugi::xml_node& element, INode& owner)
{
    IPort* found = resolve_port_interface(services, element);
    if (found == nullptr) {
        return;
    }
    // If the port does not provide port_reg_interface, port stays null and read and write return
    // invalid_document.
    port = dynamic_cast<port_reg_interface*>(found);
    // The port's invalidation (bind flag 1) reaches its registers.
    add_dependent(*found, owner);
}

std::error_code register_port_link::read(int64_t address, void* buffer, uint64_t length, uint32_t flags) const
{
    if (port == nullptr) {
        return make_error_code(error::invalid_document);
    }
    return port->read_register(mode, address, buffer, length, flags);
}

std::error_code register_port_link::write(int64_t address, const void* data, uint64_t length, uint32_t flags) const
{
    if (port == nullptr) {
        return make_error_code(error::invalid_document);
    }
    return port->write_register(mode, address, data, length, flags);
}

void register_port_link::drop(int64_t address, int64_t length) const
{
    if (port != nullptr) {
        port->invalidate_range(address, length);
    }
}

std::expected<uint64_t, std::error_code> register_port_link::read_unsigned(int64_t address, uint64_t length,
                                                                           uint32_t flags) const
{
    std::byte bytes[8]{};
    // At most 8 bytes are transferred, so a longer register reads only its first 8 bytes, and a
    // length of 0 gives the value 0.
    const size_t n = std::min<uint64_t>(length, sizeof bytes);
    if (auto ec = read(address, bytes, n, flags)) {
        return std::unexpected{ec};
    }
    return bytes_to_uint64(bytes, n, endianess);
}

std::error_code register_port_link::write_integer(int64_t address, uint64_t value, uint64_t length,
                                                  uint32_t flags) const
{
    std::byte bytes[8]{};
    const size_t n = std::min<uint64_t>(length, sizeof bytes);
    uint64_to_bytes(value, bytes, n, endianess);
    return write(address, bytes, n, flags);
}

register_port_link make_port_link(const pugi::xml_node& element, CachingMode_t default_mode)
{
    // port starts null until resolve; the caching mode comes from the Cachable element, or
    // default_mode when there is none.
    return register_port_link{nullptr, get_element_Cachable(element).value_or(default_mode),
                              get_element_Endianess(element)};
}

void resolve_register_links(node_base_data& node, register_port_link& link, selected_nodes_container* selected,
                            document_services& services, const pugi::xml_node& element)
{
    // The port is linked first, then the selected nodes if a container is given, and polling is
    // registered only when PollingTime is present.
    INode& self = *node.get_inode();
    link.resolve(services, element, self);
    if (selected != nullptr) {
        selected->resolve(self, services, element);
    }
    if (const auto period = get_element_PollingTime(element)) {
        node.register_polling(static_cast<int64_t>(*period));
    }
}

std::pair<uint64_t, uint64_t> read_bit_range(const pugi::xml_node& element)
{
    // "Bit" takes precedence and makes a one-bit field; without it, both LSB and MSB must parse,
    // otherwise the range is bit 0.
    if (const auto bit = parse_uint64(get_element_text(element, "Bit"))) {
        return {*bit, *bit};
    }
    const auto lsb = parse_uint64(get_element_text(element, "LSB"));
    const auto msb = parse_uint64(get_element_text(element, "MSB"));
    if (lsb && msb) {
        return {*lsb, *msb};
    }
    return {0, 0};
}

namespace {

// Bits lo to hi (both below 64) set.
constexpr uint64_t bit_range(uint64_t lo, uint64_t hi) noexcept
{
    // A hi of 63 would mean shifting by 64, so it uses all ones instead; for example, lo 4 and hi
    // 7 give 0xFF & ~0xF = 0xF0.
    const uint64_t up_to_hi = hi >= 63 ? ~uint64_t{0} : (uint64_t{1} << (hi + 1)) - 1;
    return up_to_hi & ~((uint64_t{1} << lo) - 1);
}

} // namespace

masked_field make_bit_field(std::pair<uint64_t, uint64_t> lsb_msb, Endianess_t order, uint64_t length) noexcept
{
    const auto [lsb, msb] = lsb_msb;
    // Lengths are clamped to 1 to 8 bytes, so the register spans 8 to 64 bits.
    const uint64_t register_bits = 8 * std::clamp<uint64_t>(length, 1, 8);
    if (lsb >= register_bits) {
        return {}; // the field's lowest bit lies outside the register
    }
    if (order == Endianess_t::LittleEndian) {
        if (lsb > msb) {
            return {};
        }
        // An msb past the register top is clipped to it; for example, LSB 4 and MSB 7 give mask
        // 0xF0 with shift 4.
        return {bit_range(lsb, std::min(msb, register_bits - 1)), lsb};
    }
    // Big-endian bit numbers count from the register's most significant bit.
    if (msb > lsb) {
        return {};
    }
    // For a 4-byte register (32 bits), LSB 31 and MSB 24 map to bits 0 to 7, giving mask 0xFF with
    // shift 0.
    const uint64_t low = register_bits - 1 - lsb;
    return {bit_range(low, register_bits - 1 - msb), low};
}

std::pair<int64_t, int64_t> integer_limits(uint64_t bits, Sign_t sign) noexcept
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    if (bits == 0) {
        return {0, 0};
    }
    if (bits >= 64) {
        // Unsigned 64-bit fields are capped at the largest int64, because the pair holds signed
        // values.
        return {sign == Sign_t::Signed ? std::numeric_limits<int64_t>::min() : 0, max};
    }
    // top is 2^(bits-1): 8 bits give [-128, 127] signed and [0, 255] unsigned.
    const auto top = static_cast<int64_t>(uint64_t{1} << (bits - 1));
    if (sign == Sign_t::Signed) {
        return {-top, top - 1};
    }
    return {0, static_cast<int64_t>((uint64_t{1} << bits) - 1)};
}

} // namespace GenICam::impl
