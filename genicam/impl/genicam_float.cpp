/*
 * Implements three ways a Float node holds its value: a constant parsed from Value, a writable
 * value kept in an atomic, and a pValue link to another node. Each kind resolves its limits first
 * and then its value source in do_resolve_references. Writes to the floating and pValue kinds pass
 * check_float_write before they store anything, while reads check access only. default_float_limit
 * gives minus or plus the largest double for min and max, and not_implemented for any other kind.
 */
#include "impl/genicam_float.h"

#include "impl/eval_helper.h"
#include "impl/log.h"
#include "impl/value_check.h"

namespace GenICam::impl {

std::expected<double, std::error_code> default_float_limit(limit_kind which) noexcept
{
    switch (which) {
    case limit_kind::min:
        return -std::numeric_limits<double>::max();
    case limit_kind::max:
        return std::numeric_limits<double>::max();
    default:
        return std::unexpected{make_error_code(error::not_implemented)};
    }
}

namespace {

// The "Value" text as a double; 0 (logged) when it does not parse.
double read_value_element(const node_base_data& node, const pugi::xml_node& element, bool constant)
{
    const auto value = parse_double(get_element_text(element, "Value"));
    if (value) {
        return *value;
    }
    // The constant flag only chooses the log message; both paths return 0.
    if (constant) {
        log(log_level_error, "{}. Failed to parse 'Value' xml element.", node.node_identity());
    } else {
        log(log_level_error, "{}. Failed to parse or resolve 'Value' xml element.", node.node_identity());
    }
    return 0.0;
}

} // namespace

// --- float_constant_value_type -------------------------------------------------------------

void float_constant_value_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    resolve_float_limits(services, element);
    value_ = read_value_element(*this, element, true);
}

std::error_code float_constant_value_type::set_val(double, unsigned)
{
    // A constant refuses every write with access_denied, before any other check.
    return make_error_code(error::access_denied);
}

std::expected<double, std::error_code> float_constant_value_type::get_val(unsigned)
{
    // Reads skip check_access and return the value parsed at resolve time.
    return value_;
}

// --- float_floating_value_type -------------------------------------------------------------

void float_floating_value_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    resolve_float_limits(services, element);
    value_ = read_value_element(*this, element, false);
}

std::error_code float_floating_value_type::set_val(double value, unsigned flags)
{
    // The write checks run first, so a rejected value fails even when it equals the stored one.
    if (auto ec = check_float_write(*this, *this, value, flags)) {
        return ec;
    }
    // An exact comparison: NaN always changes the value, -0.0 does not replace 0.0.
    if (value_.load() == value) {
        return {};
    }
    value_.store(value);
    // Invalidation runs only after the stored value has really changed.
    run_invalidation(false);
    return {};
}

std::expected<double, std::error_code> float_floating_value_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    return value_.load();
}

// --- float_pValue_type ---------------------------------------------------------------------

void float_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    resolve_float_limits(services, element);
    value_node_ = find_element_target(services, element, "pValue");
    if (value_node_ != nullptr) {
        impl::add_dependent(*value_node_, *this);
    } else {
        log(log_level_error, "{}. Failed to parse or resolve 'pValue' xml element.", node_identity());
    }
}

void float_pValue_type::add_own_read_links(dependency_collector& collector)
{
    if (value_node_ != nullptr) {
        collector.add(&value_node_->get_node_base_data(), dependency_collector::read);
    }
}

std::error_code float_pValue_type::set_val(double value, unsigned flags)
{
    // This node's own write checks run before the value is forwarded to the value node.
    if (auto ec = check_float_write(*this, *this, value, flags)) {
        return ec;
    }
    if (value_node_ == nullptr) {
        return make_error_code(error::invalid_document);
    }
    return set_eval_val(*value_node_, value, flags);
}

std::expected<double, std::error_code> float_pValue_type::get_val(unsigned flags)
{
    if (auto ec = check_access(false, flags)) {
        return std::unexpected{ec};
    }
    if (value_node_ == nullptr) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    return get_eval_val<double>(*value_node_, flags);
}

bool float_pValue_type::has_valid_value_set() const
{
    // Without a value node there is no valid value set, and asking for one below gives
    // not_implemented.
    return value_node_ != nullptr && impl::has_valid_value_set(*value_node_);
}

std::expected<std::vector<double>, std::error_code> float_pValue_type::get_valid_value_set(unsigned flags)
{
    if (value_node_ == nullptr) {
        return std::unexpected{make_error_code(error::not_implemented)};
    }
    return get_eval_valid_value_set(*this, *value_node_, flags);
}

std::expected<double, std::error_code> float_pValue_type::unlinked_limit(limit_kind which, unsigned flags)
{
    // value_node_ is passed even when null; value_node_limit receives it as it is.
    return value_node_limit<double>(value_node_, which, flags);
}

} // namespace GenICam::impl
