/*
 * Implements the Integer node classes. Constants and floating values keep their own value: a
 * constant refuses every write, and a floating value runs the invalidation when a write changes
 * it. pValue and pValueCopy nodes pass reads and writes to nodes found while references are
 * resolved. They fall back to those nodes for limits and the valid value set when their own
 * element gives none. Resolution must happen before any access, since it sets the value node and
 * the copy list.
 */
#include "impl/genicam_integer.h"

#include "impl/eval_helper.h"
#include "impl/fail.h"
#include "impl/log.h"
#include "impl/value_check.h"

#include <algorithm>

namespace GenICam::impl {

std::expected<int64_t, std::error_code> default_limit(limit_kind which) noexcept
{
    switch (which) {
    case limit_kind::min:
        return std::numeric_limits<int64_t>::min();
    case limit_kind::max:
        return std::numeric_limits<int64_t>::max();
    // The increment, and any other kind, defaults to 1.
    default:
        return 1;
    }
}

// --- valid_value_set_node ------------------------------------------------------------------

valid_value_set_node::valid_value_set_node(document_services& services, const pugi::xml_node& element)
{
    const std::string_view text = get_element_text(element, "ValidValueSet");
    // Without the element, values_ stays null and count_ stays 0, so the base class asks
    // unlinked_has_valid_value_set instead.
    if (text.empty()) {
        return;
    }
    // The number of ';' plus one bounds the number of pieces. "1;2;3" gives 3 slots, and "1;2;"
    // also gives 3 slots but fills at most 2.
    values_ = arena_array<int64_t>(services, static_cast<size_t>(std::count(text.begin(), text.end(), ';')) + 1);
    // Every piece before a ';', and the piece after the last one unless it is empty.
    for (size_t start = 0; start < text.size();) {
        // find returns npos after the last ';', and the min clamps it to the end of the text.
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (const auto value = parse_int64(part)) {
            // count_ cannot pass the slot count, because each piece ends at a distinct ';' or at
            // the end.
            values_[count_++] = *value;
        } else {
            log(log_level_error, "ValidValueSet, node='{}'. Failed to parse integer in '{}' of ValidValueSet: '{}'.",
                describe_xml_node(element), part, text);
        }
        // When the text ends with ';', start then equals the size, so no empty trailing piece is
        // parsed.
        start = end + 1;
    }
    // Ascending order lets get_valid_value_set cut the set to [min, max] with lower_bound and
    // upper_bound.
    std::sort(values_, values_ + count_);
    // Reached when every piece failed; the set stays empty.
    if (count_ == 0) {
        log(log_level_error, "ValidValueSet, node='{}'. Failed to parse ValidValueSet '{}'.", describe_xml_node(element),
            text);
    }
}

// --- integer_constant_value_type -----------------------------------------------------------

integer_constant_value_type::integer_constant_value_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), implement_inode_Integer_type(services, element)
{
}

void integer_constant_value_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // The limits and pSelected are resolved before the value is parsed.
    resolve_integer_links(services, element);
    const auto value = parse_int64(get_element_text(element, "Value"));
    if (!value) {
        log(log_level_error, "{}. Failed to parse or resolve 'Value' xml element.", node_identity());
    }
    // An unreadable Value is logged and becomes 0.
    value_ = value.value_or(0);
}

std::error_code integer_constant_value_type::set_val(int64_t, unsigned)
{
    // No access check is made; every write is refused.
    return make_error_code(error::access_denied);
}

std::expected<int64_t, std::error_code> integer_constant_value_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    return value_;
}

// --- integer_floating_value_type -----------------------------------------------------------

integer_floating_value_type::integer_floating_value_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element), implement_inode_Integer_type(services, element)
{
}

void integer_floating_value_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    resolve_integer_links(services, element);
    const std::string_view text = get_element_text(element, "Value");
    const auto value = parse_int64(text);
    if (!value) {
        log(log_level_error, "{}. Failed to parse or resolve 'Value' ('{}') xml element.", node_identity(), text);
    }
    value_ = value.value_or(0);
}

std::error_code integer_floating_value_type::set_val(int64_t value, unsigned flags)
{
    // The write check runs before the store, so a refused value leaves value_ unchanged.
    if (auto ec = check_int_write(*this, *this, value, flags)) {
        return ec;
    }
    // exchange stores and returns the old value in one atomic step. Writing the current value
    // again runs no invalidation.
    if (value_.exchange(value) != value) {
        run_invalidation(false);
    }
    return {};
}

std::expected<int64_t, std::error_code> integer_floating_value_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    return value_.load();
}

// --- value links ---------------------------------------------------------------------------

template <class T>
bool integer_value_link<T>::unlinked_has_valid_value_set() const
{
    // Without a value node there is no fallback set.
    return value_node_ != nullptr && has_valid_value_set(*value_node_);
}

template <class T>
std::expected<std::vector<int64_t>, std::error_code> integer_value_link<T>::unlinked_valid_value_set(unsigned flags)
{
    if (value_node_ == nullptr) {
        return fail(error::not_implemented);
    }
    // The set comes from the value node, read with the same flags.
    return get_eval_valid_value_set(*this, *value_node_, flags);
}

template <class T>
void integer_value_link<T>::resolve_value_node(document_services& services, const pugi::xml_node& element)
{
    this->resolve_integer_links(services, element);
    // When pValue is missing or names no node, value_node_ stays null.
    value_node_ = find_element_target(services, element, "pValue");
    if (value_node_ != nullptr) {
        // Registers this node as a dependent of its value node.
        impl::add_dependent(*value_node_, *this);
    }
}

// Explicit instantiations for the two users, because the template's member definitions live only
// in this file.
template class integer_value_link<integer_pValue_type>;
template class integer_value_link<integer_pValueCopy_type>;

// --- integer_pValue_type -------------------------------------------------------------------

void integer_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    resolve_value_node(services, element);
    if (value_node_ == nullptr) {
        // The node stays in the document, and later reads and writes return invalid_document.
        log(log_level_error, "{}. Failed to parse or resolve 'pValue' ('{}') xml element.", node_identity(),
            get_element_text(element, "pValue"));
    }
}

std::error_code integer_pValue_type::set_val(int64_t value, unsigned flags)
{
    // The write check comes before the null test, so a refused value reports the check's error,
    // not invalid_document.
    if (auto ec = check_int_write(*this, *this, value, flags)) {
        return ec;
    }
    if (value_node_ == nullptr) {
        return make_error_code(error::invalid_document);
    }
    return set_eval_val(*value_node_, value, flags);
}

std::expected<int64_t, std::error_code> integer_pValue_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    if (value_node_ == nullptr) {
        return fail(error::invalid_document);
    }
    return get_eval_val<int64_t>(*value_node_, flags);
}

std::expected<int64_t, std::error_code> integer_pValue_type::unlinked_limit(limit_kind which, unsigned flags)
{
    // Reached only when this node's element links no such limit.
    return value_node_limit<int64_t>(value_node_, which, flags);
}

// --- integer_pValueCopy_type ---------------------------------------------------------------

void integer_pValueCopy_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    resolve_value_node(services, element);
    if (value_node_ == nullptr) {
        log(log_level_error, "{}. Failed to parse or resolve 'pValue' xml element.", node_identity());
        // Returning here leaves copies_ empty, so set_val passes the write check and then returns
        // not_implemented.
        return;
    }
    // Every pValue and pValueCopy child, in document order; further pValue children name their
    // own nodes and get a place of their own.
    auto** items = arena_array<INode*>(
        services, count_child_elements(element, "pValueCopy") + count_child_elements(element, "pValue"));
    size_t count = 0;
    bool first_value = true;
    for (const auto& child : element.children()) {
        const std::string_view tag = child.name();
        // The first pValue child takes the value node already resolved.
        if (tag == "pValue" && first_value) {
            items[count++] = value_node_;
            first_value = false;
        } else if (tag == "pValue" || tag == "pValueCopy") {
            // Unresolved children are logged and skipped, so count may stay below the array size.
            // pValue A, pValueCopy B, pValue C give [value node, B, C].
            if (INode* node = services.find_node(get_node_text(child))) {
                items[count++] = node;
            } else {
                log(log_level_error, "{}. Failed to parse or resolve '{}' xml element.", node_identity(), tag);
            }
        }
    }
    copies_ = {items, count};
}

std::error_code integer_pValueCopy_type::set_val(int64_t value, unsigned flags)
{
    if (auto ec = check_int_write(*this, *this, value, flags)) {
        return ec;
    }
    // No undo: the nodes before a failure keep the new value.
    std::error_code result = make_error_code(error::not_implemented);
    // The value node comes first, then each copy in document order; the loop stops at the first
    // error.
    for (INode* node : copies_) {
        result = set_eval_val(*node, value, flags);
        if (result) {
            break;
        }
    }
    return result;
}

std::expected<int64_t, std::error_code> integer_pValueCopy_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    if (value_node_ == nullptr) {
        // Unlike pValue, a missing value node reports not_implemented here.
        return fail(error::not_implemented);
    }
    return get_eval_val<int64_t>(*value_node_, flags);
}

std::expected<int64_t, std::error_code> integer_pValueCopy_type::unlinked_limit(limit_kind which, unsigned flags)
{
    if (which == limit_kind::inc) {
        // The increment comes only from the value node, never from the copies.
        return value_node_ != nullptr ? value_node_limit<int64_t>(value_node_, which, flags)
                                      : fail(error::not_implemented);
    }
    // This starts from the int64 extremes. Each copy can only raise the minimum or lower the
    // maximum, so an empty copy list keeps the defaults.
    auto result = default_limit(which);
    for (INode* node : copies_) {
        const auto v = value_node_limit<int64_t>(node, which, flags);
        if (!v) {
            // The first copy whose limit cannot be read ends the search with its error.
            return v;
        }
        // Copies with minimums 0 and -5 and maximums 100 and 50 give a minimum of 0 and a maximum
        // of 50.
        result = which == limit_kind::min ? std::max(*result, *v) : std::min(*result, *v);
    }
    return result;
}

} // namespace GenICam::impl
