/*
 * The Converter and SwissKnife formula logic. resolve_converter_references runs while the document
 * loads: it finds the pValue target, adds the owner as a dependent, builds a name lookup from the
 * element, binds the pVariables and compiles the formulas, logging any failure and leaving a
 * formula empty. After that, reads pass the target's value, converted to the node's integer or
 * float mode, through FormulaFrom, and writes pass a value through FormulaTo into the target.
 * Minimum and maximum follow the Slope: Increasing converts the target's bound on the same side,
 * Decreasing the opposite one, and Automatic converts both and picks between them by comparison.
 */
#include "impl/converter_impl.h"

#include "impl/eval_helper.h"
#include "impl/log.h"
#include "impl/xml_parse_helper.h"

#include <genicam/error.h>

#include <limits>

namespace GenICam::impl::converter {
namespace {

using math_parser::tValue;

std::unexpected<std::error_code> not_implemented()
{
    return std::unexpected{make_error_code(error::not_implemented)};
}

enum class ordering { less, equal, greater, unordered };

// Integers compare as integers; anything else as doubles, where NaN is unordered.
ordering compare(tValue a, tValue b) noexcept
{
    if (a.is_int() && b.is_int()) {
        return a.int_value() < b.int_value() ? ordering::less
                                             : (a.int_value() > b.int_value() ? ordering::greater : ordering::equal);
    }
    const double x = a.as_double();
    const double y = b.as_double();
    if (x < y) {
        return ordering::less;
    }
    if (x > y) {
        return ordering::greater;
    }
    return x == y ? ordering::equal : ordering::unordered;
}

// The lookup of the element's Constants, ".Entry" constants, pVariables and Expressions, the
// pVariables being bound into `variables`.
void fill_lookup(formula_name_lookup& lookup, variable_map_impl& variables, document_services& services,
                 const pugi::xml_node& element, INode& owner)
{
    // The lookup is built before the pVariables are bound, because binding takes the finished
    // lookup.
    build_formula_name_lookup(lookup, services, element, variables.integer_mode());
    variables.resolve_converter_references(services, element, owner, lookup);
}

// False (logged as the node kind's failure) when `text` does not compile.
bool compile_into(math_parser::compiled_formula_data& formula, std::string_view text,
                  const formula_name_lookup& lookup, std::string_view kind, std::string_view name)
{
    // On failure the formula is left untouched, and since it starts empty, usable() stays false.
    auto compiled = compile_formula(text, lookup);
    if (!compiled) {
        log(log_level_error, "{} ('{}'). failed to evaluate '{}'.", kind, name, text);
        return false;
    }
    formula = std::move(*compiled);
    return true;
}

} // namespace

// --- converter_impl ------------------------------------------------------------------------

void converter_impl::resolve_converter_references(document_services& services, const pugi::xml_node& element,
                                                  INode& owner)
{
    // Name is only used in the log messages.
    const std::string_view name = get_attribute_text(element, "Name");
    if (element.child("pValue")) {
        // target_ stays null when pValue is missing or names no node.
        target_ = services.find_node(get_element_text(element, "pValue"));
    }
    if (target_ == nullptr) {
        log(log_level_error, "Converter ('{}'). Failed due to missing pValue element.", name);
        return;
    }
    // The owner is added as a dependent of the target even when the formula checks below fail.
    add_dependent(*target_, owner);

    const std::string_view from_text = get_element_text(element, "FormulaFrom");
    if (from_text.empty()) {
        log(log_level_error, "Converter '{}'. Failed due to empty FormulaFrom expression.", name);
        return;
    }
    const std::string_view to_text = get_element_text(element, "FormulaTo");
    if (to_text.empty()) {
        log(log_level_error, "Converter '{}'. Failed due to empty FormulaTo expression.", name);
        return;
    }

    formula_name_lookup lookup(false);
    fill_lookup(lookup, variables_, services, element, owner);
    // FormulaTo is compiled only after FormulaFrom compiles, so a bad FormulaFrom also leaves
    // writes failing with not_implemented.
    if (compile_into(formula_from_, from_text, lookup, "Converter", name)) {
        compile_into(formula_to_, to_text, lookup, "Converter", name);
    }
}

// In integer mode a double becomes an int64 through as_int64; in float mode an int becomes a
// double, for example 5 becomes 5.0.
tValue converter_impl::to_mode(tValue value) const noexcept
{
    if (variables_.integer_mode()) {
        return value.is_int() ? value : tValue::from_int(value.as_int64());
    }
    return value.is_int() ? tValue::from_double(value.as_double()) : value;
}

std::expected<tValue, std::error_code> converter_impl::exec_formula_from(unsigned flags) const
{
    if (!usable()) {
        return not_implemented();
    }
    const auto value = get_eval_val<tValue>(*target_, flags);
    if (!value) {
        // A failed read of the target is returned unchanged, with its own error.
        return value;
    }
    return variables_.exec_formula(formula_from_, flags, to_mode(*value));
}

std::expected<tValue, std::error_code> converter_impl::convert_from(tValue value, unsigned flags) const
{
    if (!usable()) {
        return not_implemented();
    }
    // The target's value is not used: the conversion only fails when the target cannot be read.
    if (const auto current = get_eval_val<tValue>(*target_, flags); !current) {
        return current;
    }
    return variables_.exec_formula(formula_from_, flags, to_mode(value));
}

std::error_code converter_impl::exec_formula_to(tValue value, unsigned flags) const
{
    if (target_ == nullptr || formula_to_.empty()) {
        return make_error_code(error::not_implemented);
    }
    const auto result = variables_.exec_formula(formula_to_, flags, value);
    if (!result) {
        return result.error();
    }
    // The computed value is written with the same flags, and the write's error is the result.
    return set_eval_val(*target_, *result, flags);
}

std::expected<tValue, std::error_code> converter_impl::limit(bool max, Slope_t slope, unsigned flags) const
{
    const auto from_limit = [&](bool of_max) -> std::expected<tValue, std::error_code> {
        if (target_ == nullptr) {
            return not_implemented();
        }
        const auto bound = of_max ? get_eval_max<tValue>(*target_, flags) : get_eval_min<tValue>(*target_, flags);
        if (!bound) {
            return bound;
        }
        // The bound goes through convert_from, which reads the target again.
        return convert_from(*bound, flags);
    };

    switch (slope) {
    case Slope_t::Increasing:
        return from_limit(max);
    case Slope_t::Decreasing:
        return from_limit(!max);
    case Slope_t::Automatic: {
        const auto from_min = from_limit(false);
        if (!from_min) {
            return from_min;
        }
        const auto from_max = from_limit(true);
        if (!from_max) {
            return from_max;
        }
        // Equal and unordered results give From(max) for both.
        const ordering order = compare(*from_min, *from_max);
        // Example: with a target range of 0 to 10 and a FormulaFrom that gives 100 and 50, the
        // order is greater, so get_max returns 100 and get_min returns 50.
        const bool take_min = max ? order == ordering::greater : order == ordering::less;
        return take_min ? *from_min : *from_max;
    }
    default:
        break;
    }
    // This is reached for any slope other than the three handled above; the result depends only on
    // the mode, not on the target.
    if (variables_.integer_mode()) {
        return tValue::from_int(max ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min());
    }
    return tValue::from_double(max ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest());
}

std::expected<tValue, std::error_code> converter_impl::get_min(Slope_t slope, unsigned flags) const
{
    return limit(false, slope, flags);
}

std::expected<tValue, std::error_code> converter_impl::get_max(Slope_t slope, unsigned flags) const
{
    return limit(true, slope, flags);
}

std::expected<std::vector<tValue>, std::error_code> converter_impl::get_valid_value_set(unsigned flags) const
{
    // Without a FormulaFrom every entry would fail and be left out: an empty set is no answer.
    if (!usable()) {
        return not_implemented();
    }
    // A Float target's set is never used, even though has_valid_value_set passes its answer on.
    IInteger* integer = node_cast_IInteger(target_);
    if (integer == nullptr || !integer->has_valid_value_set()) {
        return not_implemented();
    }
    const auto entries = integer->get_valid_value_set(flags);
    if (!entries) {
        // The error is passed on with the same code.
        return std::unexpected{entries.error()};
    }
    std::vector<tValue> values;
    values.reserve(entries->size());
    // Each entry goes through convert_from, which reads the target each time; order is kept and
    // failures are dropped, so three entries with one failure give two values.
    for (const int64_t entry : *entries) {
        if (const auto converted = convert_from(tValue::from_int(entry), flags)) {
            values.push_back(*converted);
        }
    }
    return values;
}

// --- swissknife_impl -----------------------------------------------------------------------

void swissknife_impl::resolve_converter_references(document_services& services, const pugi::xml_node& element,
                                                   INode& owner)
{
    const std::string_view name = get_attribute_text(element, "Name");
    const std::string_view text = get_element_text(element, "Formula");
    if (text.empty()) {
        log(log_level_error, "SwissKnife ('{}'). Failed due to missing Formula member.", name);
        return;
    }
    formula_name_lookup lookup(true);
    fill_lookup(lookup, variables_, services, element, owner);
    compile_into(formula_, text, lookup, "SwissKnife", name);
}

std::expected<tValue, std::error_code> swissknife_impl::exec_formula(unsigned flags) const
{
    // A SwissKnife has no target, so its input is fixed at int 0 and its value comes from the
    // bound variables and constants.
    return variables_.exec_formula(formula_, flags, tValue::from_int(0));
}

} // namespace GenICam::impl::converter
