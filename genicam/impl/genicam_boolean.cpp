/*
 * Boolean nodes map a truth value to two integers, OnValue and OffValue. boolean_Value_type keeps
 * the mapped integer itself in an atomic and invalidates only when a write changes it.
 * boolean_pValue_type forwards reads and writes through the generic eval helpers to its value
 * node. Both log an integer that matches neither mapping value and then read it as true when it is
 * nonzero.
 */
#include "impl/genicam_boolean.h"

#include "impl/eval_helper.h"
#include "impl/log.h"
#include "impl/node_or_value.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

namespace GenICam::impl {

// value_or keeps the defaults 1 and 0 when an element is missing or does not parse as int64.
boolean_mapping::boolean_mapping(const pugi::xml_node& element)
    : on_value(parse_int64(get_element_text(element, "OnValue")).value_or(1)),
      off_value(parse_int64(get_element_text(element, "OffValue")).value_or(0))
{
}

namespace {

// OnValue is tested first, so equal OnValue and OffValue read as true.
std::optional<bool> to_bool(const boolean_mapping& mapping, int64_t value) noexcept
{
    if (value == mapping.on_value) {
        return true;
    }
    if (value == mapping.off_value) {
        return false;
    }
    return std::nullopt;
}

} // namespace

// --- boolean_Value_type --------------------------------------------------------------------

boolean_Value_type::boolean_Value_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element), mapping_(element)
{
}

void boolean_Value_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // Value is a truth value stored as the mapped integer, so reads and writes share one
    // representation. Example: OnValue 5 with Value true stores 5. On a parse failure this returns
    // before selected_ is resolved.
    const auto value = parse_bool(get_element_text(element, "Value"));
    if (!value) {
        log(log_level_error, "{}. Failed to parse or resolve 'Value' xml element.", node_identity());
        return;
    }
    value_.store(*value ? mapping_.on_value : mapping_.off_value);
    selected_.resolve(*this, services, element);
}

std::error_code boolean_Value_type::set_val(bool value, unsigned flags)
{
    if (auto ec = check_access(true, flags)) {
        return ec;
    }
    const int64_t stored = value ? mapping_.on_value : mapping_.off_value;
    // exchange compares and stores in one step; writing the value already held runs no
    // invalidation.
    if (value_.exchange(stored) != stored) {
        run_invalidation(false);
    }
    return {};
}

std::expected<bool, std::error_code> boolean_Value_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    const int64_t value = value_.load();
    if (const auto b = to_bool(mapping_, value)) {
        return *b;
    }
    // value_ starts at 0, so when Value failed to resolve and both OnValue and OffValue are
    // nonzero, reads land here and give false.
    log(log_level_error, "{}. Invalid floating_value contents={}.", node_identity(), value);
    return value != 0;
}

// --- boolean_pValue_type -------------------------------------------------------------------

boolean_pValue_type::boolean_pValue_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), mapping_(element)
{
}

void boolean_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // add_dependent registers this node on its value node.
    value_node_ = find_element_target(services, element, "pValue");
    if (value_node_ != nullptr) {
        impl::add_dependent(*value_node_, *this);
    } else {
        log(log_level_error, "{}. Failed to parse or resolve 'pValue' xml element.", node_identity());
    }
    selected_.resolve(*this, services, element);
}

void boolean_pValue_type::add_own_read_links(dependency_collector& collector)
{
    if (value_node_ != nullptr) {
        collector.add(&value_node_->get_node_base_data(), dependency_collector::read);
    }
}

std::error_code boolean_pValue_type::set_val(bool value, unsigned flags)
{
    if (auto ec = check_access(true, flags)) {
        return ec;
    }
    if (value_node_ == nullptr) {
        return make_error_code(error::invalid_document);
    }
    // The int64_t overload is used, so a Float target receives the mapped integer as a double and
    // an Enumeration target is searched by integer value.
    return set_eval_val(*value_node_, value ? mapping_.on_value : mapping_.off_value, flags);
}

std::expected<bool, std::error_code> boolean_pValue_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    if (value_node_ == nullptr) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    // A Float value node passes through get_eval_val's double-to-integer rule before the mapping
    // compares it.
    const auto value = get_eval_val<int64_t>(*value_node_, flags);
    if (!value) {
        return std::unexpected{value.error()};
    }
    if (const auto b = to_bool(mapping_, *value)) {
        return *b;
    }
    log(log_level_error, "{}. Invalid value for boolean of: '{}' .", node_identity(), *value);
    // Example: with OnValue 1 and OffValue 0, a value node holding 2 is logged and reads as true.
    return *value != 0;
}

} // namespace GenICam::impl
