#pragma once
// The formula side of the Converter and SwissKnife nodes: a Converter presents its pValue target
// through FormulaFrom (reads) and FormulaTo (writes); a SwissKnife computes a read-only value
// from one Formula.

#include "impl/variable_map.h"

#include <genicam/enums.h>

namespace GenICam::impl::converter {

class converter_impl
{
public:
    explicit converter_impl(bool integer_mode) noexcept : variables_(integer_mode) {}

    // The target, the variables and both formulas; a failure is logged and leaves the formulas
    // empty, so reads and writes then fail with "not implemented".
    void resolve_converter_references(document_services& services, const pugi::xml_node& element, INode& owner);

    INode* target() const noexcept { return target_; }

    // FormulaFrom over the target's value.
    std::expected<math_parser::tValue, std::error_code> exec_formula_from(unsigned flags) const;
    // FormulaFrom over `value`; fails when the target cannot be read.
    std::expected<math_parser::tValue, std::error_code> convert_from(math_parser::tValue value, unsigned flags) const;
    // FormulaTo over `value`, written into the target.
    std::error_code exec_formula_to(math_parser::tValue value, unsigned flags) const;

    // The minimum or maximum the Slope gives; for Varying the lowest or largest finite value of
    // the node's mode.
    std::expected<math_parser::tValue, std::error_code> get_min(Slope_t slope, unsigned flags) const;
    std::expected<math_parser::tValue, std::error_code> get_max(Slope_t slope, unsigned flags) const;

    // The target's valid value set through FormulaFrom (an Integer target only); entries whose
    // conversion fails are left out.
    std::expected<std::vector<math_parser::tValue>, std::error_code> get_valid_value_set(unsigned flags) const;

private:
    bool usable() const noexcept { return target_ != nullptr && !formula_from_.empty(); }
    math_parser::tValue to_mode(math_parser::tValue value) const noexcept;
    std::expected<math_parser::tValue, std::error_code> limit(bool max, Slope_t slope, unsigned flags) const;

    INode* target_ = nullptr;
    variable_map_impl variables_;
    math_parser::compiled_formula_data formula_to_;
    math_parser::compiled_formula_data formula_from_;
};

class swissknife_impl
{
public:
    explicit swissknife_impl(bool integer_mode) noexcept : variables_(integer_mode) {}

    void resolve_converter_references(document_services& services, const pugi::xml_node& element, INode& owner);

    // Formula with the input int64 0.
    std::expected<math_parser::tValue, std::error_code> exec_formula(unsigned flags) const;

    const variable_map_impl& variables() const noexcept { return variables_; }

private:
    variable_map_impl variables_;
    math_parser::compiled_formula_data formula_;
};

} // namespace GenICam::impl::converter
