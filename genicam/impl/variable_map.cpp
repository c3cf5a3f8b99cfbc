/*
 * Turns the Constant, pVariable and Expression children of an element into a name lookup for the
 * math parser, and evaluates compiled formulas by reading the nodes bound to their variables.
 * build_formula_name_lookup must run first: it reserves room and adds the Constants and the
 * enumeration entry constants named by '.Entry' pVariables. resolve_converter_references then
 * binds the remaining pVariables to nodes, each with an accessor and a numeric id. It also
 * compiles each Expression into a sub-formula that later Expressions and formulas can call. At
 * evaluation, exec_formula hands the parser the input value for TO and FROM, and a fresh read of
 * the bound node for each variable id, converted to the map's integer or float mode.
 */
#include "impl/variable_map.h"

#include "impl/eval_helper.h"
#include "impl/log.h"
#include "impl/xml_parse_helper.h"

#include <genicam/error.h>

#include <cmath>
#include <new>

namespace GenICam::impl::converter {
namespace {

using math_parser::tValue;

constexpr std::string_view build_function = "GenICam::impl::converter::build_formula_name_lookup";
constexpr std::string_view bind_function = "GenICam::impl::converter::variable_map_impl::resolve_converter_references";

// A failed push_back becomes std::bad_alloc, so the callers need no false-result checks.
template <class T, size_t N>
void push(small_vector<T, N>& list, const T& item)
{
    if (!list.push_back(item)) {
        throw std::bad_alloc{};
    }
}

// Toward zero, saturating, NaN giving 0.
int64_t truncate_to_int64(double v) noexcept
{
    return tValue::from_double(std::trunc(v)).as_int64();
}

tValue to_mode(tValue v, bool integer_mode) noexcept
{
    if (integer_mode) {
        // Integer mode turns a float into an integer through as_int64, and float mode turns an
        // integer into a double. A value already in the mode passes unchanged.
        return v.is_int() ? v : tValue::from_int(v.as_int64());
    }
    return v.is_int() ? tValue::from_double(v.as_double()) : v;
}

// The position of the first ".Entry" of a Name of more than five characters.
std::optional<size_t> find_entry_specifier(std::string_view name) noexcept
{
    if (name.size() <= 5) {
        return std::nullopt;
    }
    const size_t p = name.find(".Entry");
    return p == std::string_view::npos ? std::nullopt : std::optional<size_t>{p};
}

// The constant of a pVariable named "<...>.Entry.<entry name>", or none (logged).
std::optional<tValue> entry_constant(document_services& services, const pugi::xml_node& variable, size_t position,
                                     bool integer_mode)
{
    // The enumeration is the node named by the element's text, while the entry comes from the Name
    // attribute.
    INode* node = services.find_node(get_node_text(variable));
    if (node == nullptr || node->get_node_type() != node_type::Enumeration) {
        log(log_level_error, "{}, did not find enumeration for pVariable with '.Entry' specifier.", build_function);
        return std::nullopt;
    }
    const std::string_view name = get_attribute_text(variable, "Name");
    // ".Entry" and one separator come before the entry's name.
    const size_t start = position + 7;
    // Example: the Name "Mode.Entry.Fast" has ".Entry" at 4, so start is 11 and the entry looked
    // up is "Fast". A Name ending in ".Entry." leaves nothing to look up and fails.
    IEnumEntry* entry = start < name.size()
                            ? static_cast<IEnumeration&>(*node).find_entry_by_name(name.substr(start))
                            : nullptr;
    if (entry == nullptr) {
        log(log_level_error, "{}, did not find entry in enumeration for pVariable with '.Entry' specifier.",
            build_function);
        return std::nullopt;
    }
    // An entry's numeric value takes precedence over its integer value. In integer mode it is
    // truncated toward zero, so 2.7 gives 2.
    if (const auto numeric = entry->get_numeric_value()) {
        return integer_mode ? tValue::from_int(truncate_to_int64(*numeric)) : tValue::from_double(*numeric);
    }
    const int64_t value = entry->get_value();
    return integer_mode ? tValue::from_int(value) : tValue::from_double(static_cast<double>(value));
}

} // namespace

// --- accessors -----------------------------------------------------------------------------

std::expected<tValue, std::error_code> eval_int_min(INode& node, unsigned flags)
{
    return get_eval_min<tValue>(node, flags);
}

std::expected<tValue, std::error_code> eval_float_min(INode& node, unsigned flags)
{
    return get_eval_min<tValue>(node, flags);
}

std::expected<tValue, std::error_code> eval_int_max(INode& node, unsigned flags)
{
    return get_eval_max<tValue>(node, flags);
}

std::expected<tValue, std::error_code> eval_float_max(INode& node, unsigned flags)
{
    return get_eval_max<tValue>(node, flags);
}

std::expected<tValue, std::error_code> eval_int_inc(INode& node, unsigned flags)
{
    return get_eval_inc<tValue>(node, flags);
}

std::expected<tValue, std::error_code> eval_float_inc(INode& node, unsigned flags)
{
    return get_eval_inc<tValue>(node, flags);
}

accessor create_resulting_entry(INode& node, std::string_view name)
{
    struct limit_suffix
    {
        std::string_view suffix;
        accessor of_integer;
        accessor of_float;
    };
    // Only the first suffix a name ends with counts, and only Integer and Float nodes have these
    // limits. Any other node type gives no accessor, and the pVariable stays unbound.
    static constexpr limit_suffix suffixes[] = {
        {".Min", &eval_int_min, &eval_float_min},
        {".Max", &eval_int_max, &eval_float_max},
        {".Inc", &eval_int_inc, &eval_float_inc},
    };
    for (const limit_suffix& s : suffixes) {
        if (!name.ends_with(s.suffix)) {
            continue;
        }
        switch (node.get_node_type()) {
        case node_type::Integer:
            return s.of_integer;
        case node_type::Float:
            return s.of_float;
        default:
            log(log_level_error, "{}, invalid node type for pVariable with '{}' specifier.",
                std::string_view{"create_resulting_entry"}, s.suffix);
            return nullptr;
        }
    }
    if (name.find(".Entry") != std::string_view::npos) {
        return nullptr; // an enumeration entry's constant, registered when the lookup is built
    }
    // Example: a pVariable named "W.Max" on an Integer node reads its maximum, while one named "W"
    // reads its value.
    return &get_eval_val<tValue>;
}

// --- formula_name_lookup -------------------------------------------------------------------

std::optional<math_parser::lookup_func_result_t> formula_name_lookup::find(std::string_view name) const
{
    // TO and FROM stand for the input value given to exec_formula unless they are disabled. They
    // are checked before the entries, so while enabled no entry of those names is ever returned.
    if (!to_from_disabled_ && (name == "TO" || name == "FROM")) {
        return math_parser::lookup_func_result_t{input_variable_id, nullptr, {}};
    }
    // A linear search in which the first entry of a name wins. An id of 0 marks an entry that is
    // not a bound variable: it is a sub-formula when one is set, otherwise a constant.
    for (const entry& e : entries_) {
        if (e.name != name) {
            continue;
        }
        if (e.id != 0) {
            return math_parser::lookup_func_result_t{e.id, nullptr, {}};
        }
        if (e.sub_formula != nullptr) {
            return math_parser::lookup_func_result_t{0, e.sub_formula, {}};
        }
        return math_parser::lookup_func_result_t{0, nullptr, e.value};
    }
    return std::nullopt;
}

bool formula_name_lookup::contains(std::string_view name) const
{
    for (const entry& e : entries_) {
        if (e.name == name) {
            return true;
        }
    }
    return false;
}

void formula_name_lookup::reserve(size_t entries, size_t expressions)
{
    if (!entries_.reserve(entries)) {
        throw std::bad_alloc{};
    }
    // This reservation sets the room add_expression can fill, because it refuses to grow the
    // sub-formula list.
    sub_formulas_.reserve(expressions);
}

void formula_name_lookup::add_constant(std::string_view name, tValue value)
{
    push(entries_, entry{name, 0, nullptr, value});
}

void formula_name_lookup::add_variable(std::string_view name, uint64_t id)
{
    push(entries_, entry{name, id, nullptr, {}});
}

bool formula_name_lookup::add_expression(std::string_view name, math_parser::compiled_formula_data formula)
{
    // Entries point into the list: it must never reallocate.
    if (sub_formulas_.size() == sub_formulas_.capacity()) {
        // A full list rejects the Expression, and the caller logs this as a failed compile.
        return false;
    }
    sub_formulas_.push_back(std::move(formula));
    push(entries_, entry{name, 0, &sub_formulas_.back(), {}});
    return true;
}

void build_formula_name_lookup(formula_name_lookup& lookup, document_services& services,
                               const pugi::xml_node& element, bool integer_mode)
{
    const size_t constants = count_child_elements(element, "Constant");
    const size_t variables = count_child_elements(element, "pVariable");
    const size_t expressions = count_child_elements(element, "Expression");
    lookup.reserve(constants + variables + expressions + 2, expressions);

    for (auto child = element.child("Constant"); child; child = child.next_sibling("Constant")) {
        const std::string_view name = get_attribute_text(child, "Name");
        const std::string_view text = get_node_text(child);
        if (name.empty()) {
            log(log_level_error, "{}, failed to parse Constant xml-node,because it has no 'Name' attribute content='{}'.",
                build_function, text);
            continue;
        }
        std::optional<tValue> value;
        // The text must parse in the lookup's mode. When it does not, the Constant is logged and
        // left out.
        if (integer_mode) {
            if (const auto v = parse_int64(text)) {
                value = tValue::from_int(*v);
            }
        } else if (const auto v = parse_double(text)) {
            value = tValue::from_double(*v);
        }
        if (!value) {
            log(log_level_error, "{}, failed to parse Constant named='{}' content='{}'.", build_function, name, text);
            continue;
        }
        lookup.add_constant(name, *value);
    }

    for (auto child = element.child("pVariable"); child; child = child.next_sibling("pVariable")) {
        const std::string_view name = get_attribute_text(child, "Name");
        if (name.empty()) {
            log(log_level_error, "{}, failed to parse pVariable xml-node, because it has no 'Name' attribute.",
                build_function);
            continue;
        }
        const auto position = find_entry_specifier(name);
        if (!position) {
            continue; // bound later
        }
        // A missing enumeration or entry is logged inside entry_constant, and the name stays out
        // of the lookup.
        if (const auto value = entry_constant(services, child, *position, integer_mode)) {
            lookup.add_constant(name, *value);
        }
    }
}

std::expected<math_parser::compiled_formula_data, std::error_code> compile_formula(std::string_view text,
                                                                                  const formula_name_lookup& lookup)
{
    // The parser calls back into the lookup for each name, so every name the text uses must
    // already be in it.
    const math_parser::lookup_function find = [&lookup](std::string_view name) { return lookup.find(name); };
    return math_parser::compile_formula(text, find);
}

// --- variable_map_impl ---------------------------------------------------------------------

void variable_map_impl::resolve_converter_references(document_services& services, const pugi::xml_node& element,
                                                     INode& owner, formula_name_lookup& lookup)
{
    // Kept for log messages and for the once-per-owner failure logging in read_variable.
    owner_ = &owner.get_node_base_data();
    if (!variables_.reserve(count_child_elements(element, "pVariable"))) {
        throw std::bad_alloc{};
    }
    for (auto child = element.child("pVariable"); child; child = child.next_sibling("pVariable")) {
        const std::string_view name = get_attribute_text(child, "Name");
        if (name.empty()) {
            log(log_level_error, "{}, failed to parse pVariable xml-node, because it has no 'Name' attribute.",
                bind_function);
            continue;
        }
        // A name already in the lookup keeps its first meaning. This covers Constants, entry
        // constants and an earlier pVariable of the same name.
        if (lookup.contains(name)) {
            continue;
        }
        INode* node = services.find_node(get_node_text(child));
        if (node == nullptr) {
            // A formula that uses the name then fails to compile; say why.
            if (!find_entry_specifier(name)) {
                log(log_level_error, "{}. Failed to resolve pVariable '{}': no node named '{}'.",
                    owner_->node_identity(), name, get_node_text(child));
            }
            continue;
        }
        const accessor read = create_resulting_entry(*node, name);
        if (read == nullptr) {
            continue;
        }
        // Ids follow the order of binding, so read_variable finds this variable at variables_[id -
        // first_variable_id].
        const uint64_t id = first_variable_id + variables_.size();
        push(variables_, bound_variable{node, read, name});
        add_dependent(*node, owner);
        lookup.add_variable(name, id);
    }

    for (auto child = element.child("Expression"); child; child = child.next_sibling("Expression")) {
        const std::string_view name = get_attribute_text(child, "Name");
        if (name.empty()) {
            log(log_level_error, "{}, failed to parse Expression xml-node, because it has no 'Name' attribute.",
                bind_function);
            continue;
        }
        if (lookup.contains(name)) {
            continue;
        }
        const std::string_view text = get_node_text(child);
        // Compiled against the lookup as it stands, so an Expression can use the constants,
        // variables and Expressions named before it, but not one that follows it.
        auto compiled = compile_formula(text, lookup);
        if (!compiled || !lookup.add_expression(name, std::move(*compiled))) {
            log(log_level_error, "{}, failed to compile Expression named='{}' content='{}'.", bind_function, name,
                text);
        }
    }
}

std::expected<tValue, std::error_code> variable_map_impl::read_variable(uint64_t id, unsigned flags) const
{
    // An id that was never handed out gives formula_parse_failed.
    if (id < first_variable_id || id - first_variable_id >= variables_.size()) {
        return std::unexpected{make_error_code(error::formula_parse_failed)};
    }
    const bound_variable& v = variables_[id - first_variable_id];
    auto value = v.read(*v.node, flags);
    if (!value) {
        // Logged only when the owner's first_failure reports it for the variable link. The error
        // is returned either way.
        if (owner_ != nullptr && owner_->first_failure(node_base_data::variable_link)) {
            log(log_level_error, "{}. Failed to fetch value of pVariable '{}' ({}).", owner_->node_identity(), v.name,
                value.error().message());
        }
        return value;
    }
    // A successful read is converted to the map's mode, so a formula in integer mode sees only
    // integer variables.
    return to_mode(*value, integer_mode_);
}

std::expected<tValue, std::error_code> variable_map_impl::exec_formula(const math_parser::compiled_formula_data& formula,
                                                                       unsigned flags, tValue input) const
{
    return math_parser::exec_compiled_formula(formula, [this, flags, input](uint64_t id) {
        // The input id yields the value passed in, and any other id yields a read of its bound
        // node with the caller's flags.
        return id == input_variable_id ? std::expected<tValue, std::error_code>{input} : read_variable(id, flags);
    });
}

} // namespace GenICam::impl::converter
