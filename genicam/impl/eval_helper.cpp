/*
 * Implements generic numeric access to nodes. Every read, limit query, valid-value-set query and
 * write first takes an evaluation_guard, then dispatches on node_type to the Integer, Float,
 * Boolean or Enumeration interface. Values are converted between double, int64_t, bool and tValue
 * by fixed rules. The guard keeps nesting depth and a step count in thread-local counters and
 * resets the step count when an outermost evaluation starts, so its limits apply per thread and
 * per top-level call. The templates are explicitly instantiated here only for the value types
 * listed below.
 */
#include "impl/eval_helper.h"

#include "impl/fail.h"
#include "impl/log.h"

#include <genicam/error.h>

#include <cmath>
#include <limits>

namespace GenICam::impl {
namespace {

using math_parser::tValue;

// Shared by every guard on this thread: depth is the current nesting, steps the guards built since
// the outermost one began; being thread_local, evaluations on different threads never count
// against each other.
thread_local int guard_depth = 0;
thread_local uint32_t guard_steps = 0;

// Delegates to tValue, so a double becomes int64 by the same rule a tValue applies in formulas.
int64_t round_to_int64(double v) noexcept
{
    return tValue::from_double(v).as_int64();
}

// Toward zero, saturating, NaN giving 0.
int64_t truncate_to_int64(double v) noexcept
{
    // NaN is caught here before trunc, so it gives 0 whatever tValue would make of it. Example:
    // 2.7 gives 2, -2.7 gives -2.
    if (std::isnan(v)) {
        return 0;
    }
    return round_to_int64(std::trunc(v));
}

// The value of a node kind converted to T.
template <class T>
T from_int(int64_t v)
{
    // Chosen at compile time per T; the last branch covers int64_t. For bool any nonzero integer
    // is true.
    if constexpr (std::is_same_v<T, double>) {
        return static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return v != 0;
    } else if constexpr (std::is_same_v<T, tValue>) {
        return tValue::from_int(v);
    } else {
        return v;
    }
}

template <class T>
T from_double(double v)
{
    if constexpr (std::is_same_v<T, double>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        return v != 0.0;
    } else if constexpr (std::is_same_v<T, tValue>) {
        return tValue::from_double(v);
    } else {
        // For int64_t a double is rounded through round_to_int64, unlike the truncation
        // set_eval_val applies when writing a double into an Integer.
        return round_to_int64(v);
    }
}

// Passes an error through unchanged, so callers only supply the conversion for the success case.
template <class T, class From, class Convert>
std::expected<T, std::error_code> convert(std::expected<From, std::error_code> value, Convert conv)
{
    if (!value) {
        return std::unexpected{value.error()};
    }
    return conv(*value);
}

enum class limit { min, max, inc };

template <class T>
std::expected<T, std::error_code> get_eval_limit(INode& node, unsigned flags, limit which)
{
    // The guard is taken before the switch because the limit of one node may require reading
    // further nodes. Only Integer and Float have limits; every other kind gives not_implemented.
    const evaluation_guard guard;
    if (!guard) {
        return fail(error::invalid_document);
    }
    switch (node.get_node_type()) {
    case node_type::Integer: {
        auto& n = static_cast<IInteger&>(node);
        auto v = which == limit::min ? n.get_min(flags) : which == limit::max ? n.get_max(flags) : n.get_inc(flags);
        return convert<T>(v, from_int<T>);
    }
    case node_type::Float: {
        auto& n = static_cast<IFloat&>(node);
        auto v = which == limit::min ? n.get_min(flags) : which == limit::max ? n.get_max(flags) : n.get_inc(flags);
        return convert<T>(v, from_double<T>);
    }
    default:
        return fail(error::not_implemented);
    }
}

// Valid-value-set entries outside the int64 range, and NaN, give 0.
int64_t valid_value_to_int64(double v) noexcept
{
    const double r = math_parser::round_half_away(v);
    // The negated test also rejects NaN, since every comparison with NaN is false; 2^63 itself is
    // excluded because it does not fit. Example: 1e19 gives 0.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        return 0;
    }
    return static_cast<int64_t>(r);
}

template <class T, class Own>
std::expected<std::vector<T>, std::error_code> filtered_valid_value_set(Own& own, INode& value_node, unsigned flags)
{
    std::vector<T> values;
    const evaluation_guard guard;
    if (!guard) {
        return fail(error::invalid_document);
    }
    // The entries come from the value node, but the bounds applied at the end come from the own
    // node, so a set wider than the own node's range is cut down.
    if (auto* f = node_cast_IFloat(&value_node)) {
        auto set = f->get_valid_value_set(flags);
        if (!set) {
            return std::unexpected{set.error()};
        }
        for (const double v : *set) {
            if constexpr (std::is_same_v<T, double>) {
                values.push_back(v);
            } else {
                values.push_back(valid_value_to_int64(v));
            }
        }
    } else if (auto* i = node_cast_IInteger(&value_node)) {
        auto set = i->get_valid_value_set(flags);
        if (!set) {
            return std::unexpected{set.error()};
        }
        for (const int64_t v : *set) {
            // For double T the integer entries are widened; for int64_t they are kept as they are.
            values.push_back(static_cast<T>(v));
        }
    } else {
        return fail(error::not_implemented);
    }
    const auto min = own.get_min(flags);
    if (!min) {
        return std::unexpected{min.error()};
    }
    const auto max = own.get_max(flags);
    if (!max) {
        return std::unexpected{max.error()};
    }
    // Both bounds are inclusive, and a NaN entry fails both comparisons and is dropped; the
    // remaining entries keep their order. Example: set {1, 5, 10} with min 2 and max 8 gives {5}.
    std::erase_if(values, [&](T v) { return !(*min <= v && v <= *max); });
    return values;
}

} // namespace

evaluation_guard::evaluation_guard() noexcept
{
    // Only the outermost guard resets the step count, so all nested evaluations of one top-level
    // call share a single budget.
    if (guard_depth == 0) {
        guard_steps = 0;
    }
    ++guard_depth;
    // Steps stop at max_steps instead of wrapping, so once the budget is used up every further
    // guard fails until depth returns to 0.
    if (guard_steps < max_steps) {
        ++guard_steps;
    }
    // Example: the 65th nested guard sees depth 65 and fails; the 65536th guard within one
    // top-level call sees steps 65536 and fails.
    ok_ = guard_depth <= max_depth && guard_steps < max_steps;
}

evaluation_guard::~evaluation_guard()
{
    // Runs for failed guards too, balancing the constructor's unconditional increment.
    --guard_depth;
}

template <class T>
std::expected<T, std::error_code> get_eval_val(INode& node, unsigned flags)
{
    const evaluation_guard guard;
    if (!guard) {
        return fail(error::invalid_document);
    }
    switch (node.get_node_type()) {
    case node_type::Integer:
        return convert<T>(static_cast<IInteger&>(node).get_val(flags), from_int<T>);
    case node_type::Float:
        return convert<T>(static_cast<IFloat&>(node).get_val(flags), from_double<T>);
    case node_type::Boolean:
        // A Boolean becomes 1 or 0 before the conversion to T, so a true Boolean read as double is
        // 1.0.
        return convert<T>(static_cast<IBoolean&>(node).get_val(flags),
                          [](bool b) { return from_int<T>(b ? 1 : 0); });
    case node_type::Enumeration:
        // An Enumeration gives the integer value of its selected entry.
        return convert<T>(static_cast<IEnumeration&>(node).get_int_value(flags), from_int<T>);
    default:
        log(log_level_error, "{}, Get value on a ({}) node_type seems to be futile ...",
            std::string_view{"GenICam::impl::get_eval_val"}, static_cast<int>(node.get_node_type()));
        return fail(error::not_implemented);
    }
}

// Only these four T are instantiated; the limit functions below have no bool form.
template std::expected<double, std::error_code> get_eval_val<double>(INode&, unsigned);
template std::expected<int64_t, std::error_code> get_eval_val<int64_t>(INode&, unsigned);
template std::expected<bool, std::error_code> get_eval_val<bool>(INode&, unsigned);
template std::expected<tValue, std::error_code> get_eval_val<tValue>(INode&, unsigned);

template <class T>
std::expected<T, std::error_code> get_eval_min(INode& node, unsigned flags)
{
    return get_eval_limit<T>(node, flags, limit::min);
}

template <class T>
std::expected<T, std::error_code> get_eval_max(INode& node, unsigned flags)
{
    return get_eval_limit<T>(node, flags, limit::max);
}

template <class T>
std::expected<T, std::error_code> get_eval_inc(INode& node, unsigned flags)
{
    return get_eval_limit<T>(node, flags, limit::inc);
}

template std::expected<double, std::error_code> get_eval_min<double>(INode&, unsigned);
template std::expected<int64_t, std::error_code> get_eval_min<int64_t>(INode&, unsigned);
template std::expected<tValue, std::error_code> get_eval_min<tValue>(INode&, unsigned);
template std::expected<double, std::error_code> get_eval_max<double>(INode&, unsigned);
template std::expected<int64_t, std::error_code> get_eval_max<int64_t>(INode&, unsigned);
template std::expected<tValue, std::error_code> get_eval_max<tValue>(INode&, unsigned);
template std::expected<double, std::error_code> get_eval_inc<double>(INode&, unsigned);
template std::expected<int64_t, std::error_code> get_eval_inc<int64_t>(INode&, unsigned);
template std::expected<tValue, std::error_code> get_eval_inc<tValue>(INode&, unsigned);

bool has_valid_value_set(INode& node)
{
    // A pValue node asks its value node: a cycle of them ends at the guard's limit.
    const evaluation_guard guard;
    // A guard failure reads as "no set" rather than as an error, because the result is a plain
    // bool.
    if (!guard) {
        return false;
    }
    if (auto* f = node_cast_IFloat(&node)) {
        return f->has_valid_value_set();
    }
    if (auto* i = node_cast_IInteger(&node)) {
        return i->has_valid_value_set();
    }
    return false;
}

std::expected<std::vector<double>, std::error_code> get_eval_valid_value_set(IFloat& own, INode& value_node,
                                                                            unsigned flags)
{
    return filtered_valid_value_set<double>(own, value_node, flags);
}

std::expected<std::vector<int64_t>, std::error_code> get_eval_valid_value_set(IInteger& own, INode& value_node,
                                                                             unsigned flags)
{
    return filtered_valid_value_set<int64_t>(own, value_node, flags);
}

IFloat* node_cast_IFloat(INode* node) noexcept
{
    // Tests node_type instead of using dynamic_cast; a null node gives null.
    return node != nullptr && node->get_node_type() == node_type::Float ? static_cast<IFloat*>(node) : nullptr;
}

IInteger* node_cast_IInteger(INode* node) noexcept
{
    return node != nullptr && node->get_node_type() == node_type::Integer ? static_cast<IInteger*>(node)
                                                                          : nullptr;
}

namespace {

// One write path for the three value forms: `as_int`, `as_double`, `as_bool` give the value for
// an Integer, Float or Boolean target; `entry` picks an Enumeration's entry.
template <class AsInt, class AsDouble, class AsBool, class Entry>
std::error_code write_value(INode& node, unsigned flags, AsInt as_int, AsDouble as_double, AsBool as_bool,
                            Entry entry)
{
    // Each conversion is a lambda so that only the one matching the target kind runs, and the
    // entry lookup receives the Enumeration node itself.
    const evaluation_guard guard;
    if (!guard) {
        return make_error_code(error::invalid_document);
    }
    switch (node.get_node_type()) {
    case node_type::Integer:
        return static_cast<IInteger&>(node).set_val(as_int(), flags);
    case node_type::Float:
        return static_cast<IFloat&>(node).set_val(as_double(), flags);
    case node_type::Boolean:
        return static_cast<IBoolean&>(node).set_val(as_bool(), flags);
    case node_type::Enumeration: {
        auto& e = static_cast<IEnumeration&>(node);
        return e.set_selected_entry(entry(e), flags);
    }
    default:
        log(log_level_error, "{}, Set value on a ({}) node_type seems to be futile ...",
            std::string_view{"GenICam::impl::set_eval_val"}, static_cast<int>(node.get_node_type()));
        return make_error_code(error::not_implemented);
    }
}

} // namespace

std::error_code set_eval_val(INode& node, double value, unsigned flags)
{
    // Example: 2.7 written into an Integer stores 2, -2.7 stores -2 and NaN stores 0; a Boolean
    // target becomes true for any nonzero value, NaN included.
    return write_value(
        node, flags, [=] { return truncate_to_int64(value); }, [=] { return value; },
        [=] { return value != 0.0; }, [=](IEnumeration& e) { return e.find_entry_by_numeric_value(value); });
}

std::error_code set_eval_val(INode& node, int64_t value, unsigned flags)
{
    // An Enumeration is searched by integer value here, but by numeric value in the double
    // overload.
    return write_value(
        node, flags, [=] { return value; }, [=] { return static_cast<double>(value); },
        [=] { return value != 0; }, [=](IEnumeration& e) { return e.find_entry_by_value(value); });
}

std::error_code set_eval_val(INode& node, tValue value, unsigned flags)
{
    return write_value(
        node, flags, [=] { return value.as_int64(); }, [=] { return value.as_double(); },
        [=] { return value.is_nonzero(); },
        [=](IEnumeration& e) {
            // A tValue holding an integer searches by integer value and any other searches by
            // numeric value, matching the two other overloads.
            return value.is_int() ? e.find_entry_by_value(value.int_value())
                                  : e.find_entry_by_numeric_value(value.double_value());
        });
}

} // namespace GenICam::impl
