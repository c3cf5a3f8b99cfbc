#pragma once
// The names a formula node's formulas use: its "Constant", "pVariable" and "Expression" children
// as a lookup for the formula compiler, the pVariable nodes bound with the operation that reads
// each one, and the evaluation of a compiled formula with those bindings and an input value.

#include "impl/document_services.h"
#include "impl/node_base.h"
#include "impl/small_vector.h"
#include "math_parser/math_parser.h"

#include <genicam/nodes.h>

#include <pugixml.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace GenICam::impl::converter {

// TO and FROM, the formula's input.
inline constexpr uint64_t input_variable_id = 512;
// Bound pVariables get 1000, 1001, ... in binding order.
inline constexpr uint64_t first_variable_id = 1000;

// Reads a bound pVariable's node; the node's error comes back unchanged.
using accessor = std::expected<math_parser::tValue, std::error_code> (*)(INode& node, unsigned flags);

std::expected<math_parser::tValue, std::error_code> eval_int_min(INode& node, unsigned flags);
std::expected<math_parser::tValue, std::error_code> eval_float_min(INode& node, unsigned flags);
std::expected<math_parser::tValue, std::error_code> eval_int_max(INode& node, unsigned flags);
std::expected<math_parser::tValue, std::error_code> eval_float_max(INode& node, unsigned flags);
std::expected<math_parser::tValue, std::error_code> eval_int_inc(INode& node, unsigned flags);
std::expected<math_parser::tValue, std::error_code> eval_float_inc(INode& node, unsigned flags);

// The accessor for a pVariable of that Name over `node`: ".Min", ".Max" and ".Inc" of Integer and
// Float nodes, the value otherwise; none (logged for the limits) for a limit of another kind and
// for ".Entry" names.
accessor create_resulting_entry(INode& node, std::string_view name);

// Lives only while a formula node sets itself up; the first entry of a name wins.
class formula_name_lookup
{
public:
    struct entry
    {
        std::string_view name;
        uint64_t id = 0;                                          // a bound variable, else 0
        const math_parser::compiled_formula_data* sub_formula = nullptr; // a compiled Expression
        math_parser::tValue value;                                // a constant
    };

    // SwissKnife formulas have no input: TO and FROM are then unknown names.
    explicit formula_name_lookup(bool to_from_disabled) noexcept : to_from_disabled_(to_from_disabled) {}
    formula_name_lookup(const formula_name_lookup&) = delete;
    formula_name_lookup& operator=(const formula_name_lookup&) = delete;

    std::optional<math_parser::lookup_func_result_t> find(std::string_view name) const;
    bool contains(std::string_view name) const;

    // Room for the entries and for every Expression, so entries may point at compiled ones.
    void reserve(size_t entries, size_t expressions);
    void add_constant(std::string_view name, math_parser::tValue value);
    void add_variable(std::string_view name, uint64_t id);
    // False when the reserved room for Expressions is used up.
    bool add_expression(std::string_view name, math_parser::compiled_formula_data formula);

private:
    small_vector<entry, 10> entries_;
    std::vector<math_parser::compiled_formula_data> sub_formulas_;
    bool to_from_disabled_;
};

// Registers the Constants and the ".Entry" pVariables of the element as constants.
void build_formula_name_lookup(formula_name_lookup& lookup, document_services& services,
                               const pugi::xml_node& element, bool integer_mode);

// Compiles `text` with the names of `lookup`.
std::expected<math_parser::compiled_formula_data, std::error_code> compile_formula(std::string_view text,
                                                                                  const formula_name_lookup& lookup);

class variable_map_impl
{
public:
    // Integer mode (IntConverter, IntSwissKnife): variables read as int64, Constants parse as int64.
    explicit variable_map_impl(bool integer_mode) noexcept : integer_mode_(integer_mode) {}

    bool integer_mode() const noexcept { return integer_mode_; }

    // Binds the other pVariables (the owner becomes a dependent of each node) and compiles the
    // Expressions into the lookup. Runs after build_formula_name_lookup with the same lookup.
    void resolve_converter_references(document_services& services, const pugi::xml_node& element, INode& owner,
                                      formula_name_lookup& lookup);

    // Runs `formula` with `input` as TO/FROM; every variable is read when its token runs.
    std::expected<math_parser::tValue, std::error_code> exec_formula(const math_parser::compiled_formula_data& formula,
                                                                     unsigned flags, math_parser::tValue input) const;

    // The bound nodes, in binding order.
    template <class F>
    void for_each_node(F f) const
    {
        for (const bound_variable& v : variables_) {
            f(*v.node);
        }
    }

private:
    struct bound_variable
    {
        INode* node;
        accessor read;
        std::string_view name;
    };

    std::expected<math_parser::tValue, std::error_code> read_variable(uint64_t id, unsigned flags) const;

    small_vector<bound_variable, 3> variables_;
    const node_base_data* owner_ = nullptr;
    bool integer_mode_;
};

} // namespace GenICam::impl::converter
