/*
 * Implements Integer and Float nodes whose value is the table entry selected by the current value
 * of an index node. indexed_value keeps the index node and the table. Every access reads the index
 * first, then takes the entry it selects: an entry with a node delegates the read or write to that
 * node, and a literal entry is read and changed in memory. The templates in the anonymous
 * namespace hold the read and write paths for both node types, which differ only in value type and
 * write check. Display properties and limits come from the node's own elements first, then from
 * the current entry's node.
 */
#include "impl/genicam_pIndex_type.h"

#include "impl/eval_helper.h"
#include "impl/value_check.h"

#include <type_traits>

namespace GenICam::impl {
namespace {

// `read` of the current entry's node when it is of the kind of I, else `fallback`. Indexed nodes
// may delegate to each other in a cycle: the guard ends it.
template <class I, class R, class Read>
R from_entry_node(const indexed_value& values, R fallback, Read read)
{
    // These getters return plain values, so a failed guard gives the fallback rather than an
    // error.
    const evaluation_guard guard;
    if (!guard) {
        return fallback;
    }
    // The static_cast below is sound because the node was only returned when its type is this
    // kind: Float for IFloat, Integer for any other I.
    constexpr node_type kind = std::is_same_v<I, IFloat> ? node_type::Float : node_type::Integer;
    INode* node = values.current_node(0, kind);
    return node != nullptr ? read(static_cast<I&>(*node)) : fallback;
}

// The literal of an entry that a node of value type V uses.
template <class V>
V& literal_of(value_eval_indexed::entry& e) noexcept
{
    // Only double uses double_literal; any other value type reads and writes int_literal.
    if constexpr (std::is_same_v<V, double>) {
        return e.double_literal;
    } else {
        return e.int_literal;
    }
}

template <class V, class Node>
std::expected<V, std::error_code> read_indexed(Node& node, indexed_value& values, unsigned flags)
{
    // Read access is checked before the index is read.
    if (auto ec = node.check_access(false, flags)) {
        return std::unexpected{ec};
    }
    const auto entry = values.current(flags);
    if (!entry) {
        return std::unexpected{entry.error()};
    }
    if ((*entry)->node != nullptr) {
        // A node entry is read with the caller's flags; a literal entry is returned as it is.
        return get_eval_val<V>(*(*entry)->node, flags);
    }
    return literal_of<V>(**entry);
}

// `gate` is the node's access and value check.
template <class V, class Node, class Gate>
std::error_code write_indexed(Node& node, indexed_value& values, V value, unsigned flags, Gate gate)
{
    // The gate runs before the index is read, so a rejected value never reaches the table.
    if (auto ec = gate(node, node, value, flags)) {
        return ec;
    }
    const auto entry = values.current(flags);
    if (!entry) {
        return entry.error();
    }
    if ((*entry)->node != nullptr) {
        return set_eval_val(*(*entry)->node, value, flags);
    }
    // A literal entry changes in memory only. An exact comparison: NaN always changes it.
    V& literal = literal_of<V>(**entry);
    if (literal != value) {
        literal = value;
        // Dependents are invalidated only when the literal changed, so writing the same value
        // again is silent.
        node.run_invalidation(false);
    }
    return {};
}

} // namespace

// --- indexed_value -------------------------------------------------------------------------

bool indexed_value::resolve_index(document_services& services, const pugi::xml_node& element, INode& owner)
{
    index_ = resolve_pIndex(services, element);
    // Without an index, the caller resolves nothing more.
    if (index_ == nullptr) {
        return false;
    }
    add_dependent(*index_, owner);
    return true;
}

void indexed_value::resolve_table(document_services& services, const pugi::xml_node& element, INode& owner,
                                  bool as_float)
{
    table_.resolve_references(services, element, owner, as_float);
}

std::expected<int64_t, std::error_code> indexed_value::read_index(unsigned flags) const
{
    // An index that is itself indexed by this node's value is a cycle.
    const evaluation_guard guard;
    // A missing index gives the same invalid_document error as a cycle, so an unresolved node
    // fails on every read.
    if (!guard || index_ == nullptr) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    return index_->get_val(flags);
}

std::expected<value_eval_indexed::entry*, std::error_code> indexed_value::current(unsigned flags)
{
    const auto index = read_index(flags);
    if (!index) {
        return std::unexpected{index.error()};
    }
    // find returns a reference, so any readable index yields an entry.
    return &table_.find(*index);
}

INode* indexed_value::current_node(unsigned flags) const
{
    const auto index = read_index(flags);
    // An unreadable index gives null here, not its error.
    return index ? table_.find(*index).node : nullptr;
}

INode* indexed_value::current_node(unsigned flags, node_type kind) const
{
    INode* node = current_node(flags);
    // A node of another type also gives null, so the display getters fall back to their defaults.
    return node != nullptr && node->get_node_type() == kind ? node : nullptr;
}

void indexed_value::add_read_links(dependency_collector& collector) const
{
    table_.for_each_entry([&](const value_eval_indexed::entry& e) {
        if (e.node != nullptr) {
            collector.add(&e.node->get_node_base_data(), dependency_collector::read);
        }
    });
}

// --- integer_pIndex_type -------------------------------------------------------------------

integer_pIndex_type::integer_pIndex_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element), implement_inode_Integer_type(services, element)
{
}

void integer_pIndex_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // When the index fails, neither the integer links nor the table are resolved.
    if (!values_.resolve_index(services, element, *this)) {
        return;
    }
    resolve_integer_links(services, element);
    values_.resolve_table(services, element, *this, false);
}

std::expected<int64_t, std::error_code> integer_pIndex_type::get_val(unsigned flags)
{
    return read_indexed<int64_t>(*this, values_, flags);
}

std::error_code integer_pIndex_type::set_val(int64_t value, unsigned flags)
{
    return write_indexed(*this, values_, value, flags, check_int_write);
}

IntRepresentation_t integer_pIndex_type::get_representation() const
{
    // The node's own Representation wins; otherwise the current entry's Integer node's is used;
    // otherwise PureNumber.
    if (const auto own = parse_IntRepresentation_t(get_element_text(element(), "Representation"))) {
        return *own;
    }
    return from_entry_node<IInteger>(values_, IntRepresentation_t::PureNumber,
                                     [](IInteger& n) { return n.get_representation(); });
}

std::string_view integer_pIndex_type::get_unit() const
{
    // An empty Unit counts as absent.
    if (const auto own = get_element_text(element(), "Unit"); !own.empty()) {
        return own;
    }
    return from_entry_node<IInteger>(values_, std::string_view{}, [](IInteger& n) { return n.get_unit(); });
}

std::expected<int64_t, std::error_code> integer_pIndex_type::unlinked_limit(limit_kind which, unsigned flags)
{
    // An index that cannot be read gives the defaults, not its error.
    if (INode* node = values_.current_node(flags)) {
        return value_node_limit<int64_t>(node, which, flags);
    }
    // No entry node means a literal entry or an unreadable index.
    return default_limit(which);
}

bool integer_pIndex_type::unlinked_has_valid_value_set() const
{
    // Flags 0: the index is read without the caller's flags.
    INode* node = values_.current_node(0);
    return node != nullptr && impl::has_valid_value_set(*node);
}

std::expected<std::vector<int64_t>, std::error_code> integer_pIndex_type::unlinked_valid_value_set(unsigned flags)
{
    INode* node = values_.current_node(0);
    if (node == nullptr) {
        // A literal entry or an unreadable index has no value set to give.
        return std::unexpected{make_error_code(error::not_implemented)};
    }
    return get_eval_valid_value_set(*this, *node, flags);
}

// --- float_pIndex_type ---------------------------------------------------------------------

void float_pIndex_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // As for Integer: without an index nothing more is resolved.
    if (!values_.resolve_index(services, element, *this)) {
        return;
    }
    // Float limits are resolved here, where the Integer node resolves its integer links.
    resolve_float_limits(services, element);
    values_.resolve_table(services, element, *this, true);
}

std::expected<double, std::error_code> float_pIndex_type::get_val(unsigned flags)
{
    return read_indexed<double>(*this, values_, flags);
}

std::error_code float_pIndex_type::set_val(double value, unsigned flags)
{
    // check_float_write gates the value before the entry is looked up.
    return write_indexed(*this, values_, value, flags, check_float_write);
}

bool float_pIndex_type::has_valid_value_set() const
{
    INode* node = values_.current_node(0);
    return node != nullptr && impl::has_valid_value_set(*node);
}

std::expected<std::vector<double>, std::error_code> float_pIndex_type::get_valid_value_set(unsigned flags)
{
    INode* node = values_.current_node(0);
    if (node == nullptr) {
        return std::unexpected{make_error_code(error::not_implemented)};
    }
    return get_eval_valid_value_set(*this, *node, flags);
}

FloatRepresentation_t float_pIndex_type::get_representation() const
{
    if (const auto own = parse_FloatRepresentation_t(get_element_text(element(), "Representation"))) {
        return *own;
    }
    return from_entry_node<IFloat>(values_, FloatRepresentation_t::PureNumber,
                                   [](IFloat& n) { return n.get_representation(); });
}

std::string_view float_pIndex_type::get_unit() const
{
    if (const auto own = get_element_text(element(), "Unit"); !own.empty()) {
        return own;
    }
    return from_entry_node<IFloat>(values_, std::string_view{}, [](IFloat& n) { return n.get_unit(); });
}

DisplayNotation_t float_pIndex_type::get_display_notation() const
{
    // A DisplayNotation that does not parse falls back to the entry's Float node, then to
    // Automatic.
    if (const auto own = parse_DisplayNotation_t(get_element_text(element(), "DisplayNotation"))) {
        return *own;
    }
    return from_entry_node<IFloat>(values_, DisplayNotation_t::Automatic,
                                   [](IFloat& n) { return n.get_display_notation(); });
}

int64_t float_pIndex_type::get_display_precision() const
{
    // A DisplayPrecision that does not parse falls back to the entry's Float node, then to 6.
    if (const auto own = parse_int64(get_element_text(element(), "DisplayPrecision"))) {
        return *own;
    }
    return from_entry_node<IFloat>(values_, int64_t{6}, [](IFloat& n) { return n.get_display_precision(); });
}

std::expected<double, std::error_code> float_pIndex_type::unlinked_limit(limit_kind which, unsigned flags)
{
    // As for Integer: an unreadable index gives the default float limits.
    if (INode* node = values_.current_node(flags)) {
        return value_node_limit<double>(node, which, flags);
    }
    return default_float_limit(which);
}

} // namespace GenICam::impl
