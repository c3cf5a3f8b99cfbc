/*
 * Implements reading and writing for Converter, IntConverter, SwissKnife and IntSwissKnife nodes,
 * and reports which nodes each one reads. A read or write checks access first. The converter's or
 * swissknife's formula then runs inside guarded, so one evaluation_guard covers every nested
 * evaluation. Values cross the formula layer as tValue and are converted to or from double or
 * int64_t according to V. do_resolve_references binds the target, the formulas and pSelected after
 * construction. add_own_read_links then reports either the target or every formula variable to the
 * dependency collector.
 */
#include "impl/genicam_converter.h"

#include "impl/eval_helper.h"
#include "impl/xml_parse_helper.h"

#include <genicam/error.h>

namespace GenICam::impl {
namespace {

using math_parser::tValue;

// One read or write of a formula node is one evaluation: the nodes its formulas reach, however
// many, share one guard's budget.
template <class R, class Op>
R guarded(Op op)
{
    // The guard exists before op runs, so all nested evaluation happens under it. When the guard
    // tests false, op is never called and the caller gets invalid_document, returned as a plain
    // error_code or as an unexpected depending on R.
    const evaluation_guard guard;
    if (!guard) {
        if constexpr (std::is_same_v<R, std::error_code>) {
            return make_error_code(error::invalid_document);
        } else {
            return std::unexpected{make_error_code(error::invalid_document)};
        }
    }
    return op();
}

// V picks the tValue constructor at compile time: double uses from_double, and any other V
// (int64_t here) uses from_int.
template <class V>
tValue to_tvalue(V value) noexcept
{
    if constexpr (std::is_same_v<V, double>) {
        return tValue::from_double(value);
    } else {
        return tValue::from_int(value);
    }
}

// The inverse of to_tvalue: a non-double V is read back through as_int64.
template <class V>
V from_tvalue(tValue value) noexcept
{
    if constexpr (std::is_same_v<V, double>) {
        return value.as_double();
    } else {
        return value.as_int64();
    }
}

// An error is passed through unchanged; only a present value is converted to V.
template <class V>
std::expected<V, std::error_code> as(const std::expected<tValue, std::error_code>& value)
{
    if (!value) {
        return std::unexpected{value.error()};
    }
    return from_tvalue<V>(*value);
}

// Every link from these nodes is registered as a read, never as a write.
void add_read_link(dependency_collector& collector, INode& node)
{
    collector.add(&node.get_node_base_data(), dependency_collector::read);
}

// A null target, such as one that failed to resolve, adds no link instead of failing.
void add_target(dependency_collector& collector, INode* target)
{
    if (target != nullptr) {
        add_read_link(collector, *target);
    }
}

// Each node among the swissknife's variables becomes a read link, because its formula may read any
// of them.
void add_variables(dependency_collector& collector, const converter::swissknife_impl& swissknife)
{
    swissknife.variables().for_each_node([&](INode& node) { add_read_link(collector, node); });
}

} // namespace

// --- implement_converter -------------------------------------------------------------------

template <class T, class Base, class V>
std::error_code implement_converter<T, Base, V>::set_val(V value, unsigned flags)
{
    // Access is checked before the guard is built, so a denied write never reaches the formula or
    // opens an evaluation.
    if (auto ec = self().check_access(true, flags)) {
        return ec;
    }
    // The value is wrapped as a tValue and handed to the converter's write-direction formula under
    // a single guard.
    return guarded<std::error_code>([&] { return self().converter().exec_formula_to(to_tvalue(value), flags); });
}

template <class T, class Base, class V>
std::expected<V, std::error_code> implement_converter<T, Base, V>::get_val(unsigned flags)
{
    // Same order as set_val: access first, then the read-direction formula, whose tValue result is
    // converted to V.
    if (auto ec = self().check_access(false, flags)) {
        return std::unexpected{ec};
    }
    return guarded<std::expected<V, std::error_code>>(
        [&] { return as<V>(self().converter().exec_formula_from(flags)); });
}

template <class T, class Base, class V>
std::expected<V, std::error_code> implement_converter<T, Base, V>::get_min(unsigned flags)
{
    // No access check here. The node's slope and the flags go straight to the converter's own
    // get_min.
    return guarded<std::expected<V, std::error_code>>(
        [&] { return as<V>(self().converter().get_min(self().slope(), flags)); });
}

template <class T, class Base, class V>
std::expected<V, std::error_code> implement_converter<T, Base, V>::get_max(unsigned flags)
{
    // Mirrors get_min, with the same slope, through the converter's get_max.
    return guarded<std::expected<V, std::error_code>>(
        [&] { return as<V>(self().converter().get_max(self().slope(), flags)); });
}

template <class T, class Base, class V>
bool implement_converter<T, Base, V>::has_valid_value_set() const
{
    // No target means no valid value set; otherwise the target decides.
    INode* target = self().converter().target();
    return target != nullptr && impl::has_valid_value_set(*target);
}

template <class T, class Base, class V>
std::expected<std::vector<V>, std::error_code> implement_converter<T, Base, V>::get_valid_value_set(unsigned flags)
{
    return guarded<std::expected<std::vector<V>, std::error_code>>(
        [&]() -> std::expected<std::vector<V>, std::error_code> {
            // An error from the converter is returned as is. Otherwise each tValue is converted to
            // V in order, and an empty set gives an empty vector.
            const auto values = self().converter().get_valid_value_set(flags);
            if (!values) {
                return std::unexpected{values.error()};
            }
            std::vector<V> out;
            out.reserve(values->size());
            for (const tValue v : *values) {
                out.push_back(from_tvalue<V>(v));
            }
            return out;
        });
}

// The member definitions exist only in this file, so these two explicit instantiations are the
// only combinations that link.
template class implement_converter<float_converter_type, implement_inode_IFloat<float_converter_type>, double>;
template class implement_converter<int_converter_type, implement_inode_IInteger<int_converter_type>, int64_t>;

// --- implement_swissknife ------------------------------------------------------------------

template <class T, class Base, class V>
std::error_code implement_swissknife<T, Base, V>::set_val(V, unsigned)
{
    // Every write is refused with not_implemented, without an access check or any evaluation.
    return make_error_code(error::not_implemented);
}

template <class T, class Base, class V>
std::expected<V, std::error_code> implement_swissknife<T, Base, V>::get_val(unsigned flags)
{
    const auto& self = static_cast<const T&>(*this);
    if (auto ec = self.check_access(false, flags)) {
        return std::unexpected{ec};
    }
    const auto& swissknife = self.swissknife();
    // The formula runs under one guard once the access check has passed.
    return guarded<std::expected<V, std::error_code>>([&] { return as<V>(swissknife.exec_formula(flags)); });
}

// The explicit instantiations for the two SwissKnife node types.
template class implement_swissknife<float_swissknife_type, implement_inode_IFloat<float_swissknife_type>, double>;
template class implement_swissknife<int_swissknife_type, implement_inode_IInteger<int_swissknife_type>, int64_t>;

// --- float_converter_type ------------------------------------------------------------------

float_converter_type::float_converter_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), converter_(false), slope_(get_element_Slope(element))
{
}

void float_converter_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    converter_.resolve_converter_references(services, element, *this);
}

void float_converter_type::add_own_read_links(dependency_collector& collector)
{
    // Only the converter's target is reported as a read link.
    add_target(collector, converter_.target());
}

std::expected<double, std::error_code> float_converter_type::get_inc(unsigned flags)
{
    INode* target = converter_.target();
    // An increment exists only for a resolved target with IsLinear exactly Yes; anything else,
    // including a missing element, gives not_implemented.
    if (target == nullptr || get_element_IsLinear(element()) != YesNo_t::Yes) {
        return std::unexpected{make_error_code(error::not_implemented)};
    }
    return get_eval_inc<double>(*target, flags);
}

// --- int_converter_type --------------------------------------------------------------------

int_converter_type::int_converter_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), converter_(true), slope_(get_element_Slope(element))
{
}

void int_converter_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    converter_.resolve_converter_references(services, element, *this);
    // Unlike the float converter, the int converter also resolves pSelected, which backs
    // get_selected_nodes and get_selected_features.
    selected_.resolve(*this, services, element);
}

void int_converter_type::add_own_read_links(dependency_collector& collector)
{
    add_target(collector, converter_.target());
}

// --- float_swissknife_type -----------------------------------------------------------------

float_swissknife_type::float_swissknife_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), swissknife_(false)
{
    // The access mode is set to read-only at construction, in line with set_val refusing every
    // write.
    set_actual_access_mode(Access_t::RO);
}

void float_swissknife_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    swissknife_.resolve_converter_references(services, element, *this);
}

void float_swissknife_type::add_own_read_links(dependency_collector& collector)
{
    add_variables(collector, swissknife_);
}

// --- int_swissknife_type -------------------------------------------------------------------

int_swissknife_type::int_swissknife_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), swissknife_(true)
{
    set_actual_access_mode(Access_t::RO);
}

void int_swissknife_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    swissknife_.resolve_converter_references(services, element, *this);
    // As with the int converter, only the integer form resolves pSelected.
    selected_.resolve(*this, services, element);
}

void int_swissknife_type::add_own_read_links(dependency_collector& collector)
{
    add_variables(collector, swissknife_);
}

} // namespace GenICam::impl
