/*
 * Builds an Enumeration's entry table and implements two ways of holding its integer.
 * enumeration_Value_type keeps it in an atomic seeded from the Value element;
 * enumeration_pValue_type reads and writes another node through pValue. The constructor places the
 * entries in the document arena. do_resolve_references must run afterwards to parse the value or
 * bind pValue, and then to resolve the entries. The shared template calls current_value and
 * store_value on the derived class.
 */
#include "impl/genicam_enumeration.h"

#include "impl/eval_helper.h"
#include "impl/log.h"
#include "impl/node_or_value.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

#include <cmath>
#include <limits>

namespace GenICam::impl {

template <class T>
implement_inode_IEnumeration<T>::implement_inode_IEnumeration(document_services& services,
                                                              const pugi::xml_node& element)
    : polling_time_(get_element_PollingTime(element))
{
    // The child count sizes the pointer array exactly. The loop below walks the same children, so
    // count_ ends equal to n.
    const size_t n = count_child_elements(element, "EnumEntry");
    entries_ = arena_array<IEnumEntry*>(services, n);
    auto& arena = services.get_memory_resource();
    for (auto child = element.child("EnumEntry"); child; child = child.next_sibling("EnumEntry")) {
        void* memory = arena.allocate_bytes(sizeof(enum_entry_type), alignof(enum_entry_type));
        // Placement new into arena memory. The index is the entry's position in document order,
        // starting at 0.
        entries_[count_] = ::new (memory) enum_entry_type(services, child, static_cast<uint32_t>(count_));
        ++count_;
    }
}

template <class T>
implement_inode_IEnumeration<T>::~implement_inode_IEnumeration()
{
    // The entries' memory goes with the arena; what they took from the heap goes here.
    for (IEnumEntry* entry : get_entries()) {
        // The destructor is invoked through the IEval base that get_node_base_data returns, never
        // through delete.
        IEval& eval = entry->get_node_base_data();
        eval.~IEval();
    }
}

template <class T>
IEnumEntry* implement_inode_IEnumeration<T>::find_entry_by_numeric_value(double value) const
{
    // The nearest entry; ties keep the earlier one, and an infinite or NaN distance never wins.
    double best = std::numeric_limits<double>::max();
    IEnumEntry* result = nullptr;
    for (IEnumEntry* entry : get_entries()) {
        // An entry without NumericValue is measured by its integer Value. Example: entries 1 and 3
        // without NumericValue and a query of 2.0 both give distance 1, so entry 1 is kept.
        const double number = entry->get_numeric_value().value_or(static_cast<double>(entry->get_value()));
        const double distance = std::fabs(number - value);
        if (distance < best) {
            best = distance;
            result = entry;
        }
    }
    // Null when there are no entries or when no distance falls below the largest double.
    return result;
}

template <class T>
void implement_inode_IEnumeration<T>::log_missing_entry(const node_base_data& node, int64_t value)
{
    log(log_level_error, "{}. Failed to find EnumEntry corresponding to current value={}.", node.node_identity(),
        value);
}

template class implement_inode_IEnumeration<enumeration_Value_type>;
template class implement_inode_IEnumeration<enumeration_pValue_type>;

// --- enumeration_Value_type ----------------------------------------------------------------

enumeration_Value_type::enumeration_Value_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element), implement_inode_IEnumeration(services, element)
{
}

void enumeration_Value_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // Value is parsed at resolve time. On failure the error is logged and value_ keeps its initial
    // 0.
    if (const auto value = parse_int64(get_element_text(element, "Value"))) {
        value_ = *value;
    } else {
        log(log_level_error, "{}. Failed to parse 'Value' xml element.", node_identity());
    }
    resolve_entries(services, element);
}

std::expected<int64_t, std::error_code> enumeration_Value_type::current_value(unsigned)
{
    // No access check here; get_int_value in the shared template performs it before calling.
    return value_.load();
}

std::error_code enumeration_Value_type::store_value(int64_t value, unsigned)
{
    // exchange stores and compares in one step. Invalidation runs only when the old value
    // differed, so selecting the current entry again triggers nothing.
    if (value_.exchange(value) != value) {
        run_invalidation(false);
    }
    return {};
}

// --- enumeration_pValue_type ---------------------------------------------------------------

enumeration_pValue_type::enumeration_pValue_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), implement_inode_IEnumeration(services, element)
{
}

void enumeration_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    value_node_ = find_element_target(services, element, "pValue");
    if (value_node_ != nullptr) {
        // This node is added to the value node's dependents, which links the two nodes.
        impl::add_dependent(*value_node_, *this);
    } else {
        log(log_level_error, "{}. Failed to parse/resolve 'pValue' xml element.", node_identity());
    }
    resolve_entries(services, element);
}

void enumeration_pValue_type::add_own_read_links(dependency_collector& collector)
{
    if (value_node_ != nullptr) {
        collector.add(&value_node_->get_node_base_data(), dependency_collector::read);
    }
}

std::expected<int64_t, std::error_code> enumeration_pValue_type::current_value(unsigned flags)
{
    // A pValue that failed to resolve makes every read here, and every write below, report
    // invalid_document.
    if (value_node_ == nullptr) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    return get_eval_val<int64_t>(*value_node_, flags);
}

std::error_code enumeration_pValue_type::store_value(int64_t value, unsigned flags)
{
    if (value_node_ == nullptr) {
        return make_error_code(error::invalid_document);
    }
    return set_eval_val(*value_node_, value, flags);
}

} // namespace GenICam::impl
