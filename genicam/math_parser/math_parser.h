#pragma once
// The formula engine of converter and SwissKnife nodes: formula values, number literals, compiled
// formulas in reverse Polish order, the operator and function tables, and the evaluator.

#include "impl/small_vector.h"

#include <bit>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

namespace math_parser {

// A formula value: a signed 64-bit integer or a double.
class tValue
{
public:
    constexpr tValue() noexcept = default;
    static constexpr tValue from_int(int64_t v) noexcept { return tValue{static_cast<uint64_t>(v), 1}; }
    static constexpr tValue from_double(double v) noexcept { return tValue{std::bit_cast<uint64_t>(v), 0}; }

    constexpr bool is_int() const noexcept { return is_integer_ != 0; }
    // The payload as stored; meaningful only for the matching kind.
    constexpr int64_t int_value() const noexcept { return static_cast<int64_t>(payload_); }
    constexpr double double_value() const noexcept { return std::bit_cast<double>(payload_); }

    // An integer by value, a double as stored.
    double as_double() const noexcept;
    // An integer as stored; a double rounded half away from zero, saturating, NaN giving 0.
    int64_t as_int64() const noexcept;
    // Zero is the integer 0 and the double 0.0 of either sign; NaN is non-zero.
    bool is_nonzero() const noexcept;

private:
    constexpr tValue(uint64_t payload, uint8_t is_integer) noexcept : payload_(payload), is_integer_(is_integer) {}

    uint64_t payload_ = 0;
    uint8_t is_integer_ = 1;
};

// Function values of the evaluator. A function without a result (integer division by zero)
// fails the evaluation.
using unary_function = std::optional<tValue> (*)(tValue);
using binary_function = std::optional<tValue> (*)(tValue left, tValue right);

enum class token_kind : uint32_t {
    int_constant = 0,
    double_constant = 1,
    unary_call = 2,
    binary_call = 3,
    conditional = 4,
    variable = 5,
};

// One element of a compiled formula.
struct token
{
    token_kind kind = token_kind::int_constant;
    union
    {
        int64_t int_value = 0;
        double double_value;
        unary_function unary_fn;
        binary_function binary_fn;
        uint64_t variable_id;
    };

    static token int_constant(int64_t v) noexcept { token t; t.kind = token_kind::int_constant; t.int_value = v; return t; }
    static token double_constant(double v) noexcept { token t; t.kind = token_kind::double_constant; t.double_value = v; return t; }
    static token unary(unary_function f) noexcept { token t; t.kind = token_kind::unary_call; t.unary_fn = f; return t; }
    static token binary(binary_function f) noexcept { token t; t.kind = token_kind::binary_call; t.binary_fn = f; return t; }
    static token conditional() noexcept { token t; t.kind = token_kind::conditional; return t; }
    static token variable(uint64_t id) noexcept { token t; t.kind = token_kind::variable; t.variable_id = id; return t; }
};

// Tokens in reverse Polish order; empty means there is no formula.
using compiled_formula_data = GenICam::impl::small_vector<token, 10>;

// Turns a variable id into its current value.
using variable_resolver = std::function<std::expected<tValue, std::error_code>(uint64_t id)>;

struct eval_result
{
    std::expected<tValue, std::error_code> value;
    const char* error_text = nullptr; // null on success
};

// Reads a number from the start of `text`: white space, '+' and '-' signs, then "0x" hexadecimal
// or decimal digits read exactly as 64 bits; '.', 'e' or 'E' after the digits makes it a double.
struct scan_result
{
    std::string_view consumed; // empty when there is no number
    tValue value;
};
scan_result scan_number(std::string_view text) noexcept;
std::optional<tValue> parse_value(std::string_view text) noexcept;

// x rounded to the nearest integer, halves away from zero.
double round_half_away(double x) noexcept;

// The operator of a token id ("+" 2 to "<<" 20), or null.
binary_function find_operator(uint32_t token_id) noexcept;
// The functions of the formula language by exact name; null when there is none.
unary_function find_unary_function(std::string_view name) noexcept;
binary_function find_binary_function(std::string_view name) noexcept;
// "PI" and "E".
std::optional<tValue> find_constant(std::string_view name) noexcept;

// The two unary operators, bound directly by the compiler.
std::optional<tValue> op_bitwise_not(tValue v) noexcept;
std::optional<tValue> op_negate(tValue v) noexcept;

eval_result run_calc_stack(const compiled_formula_data& formula, const variable_resolver& resolver);
// Evaluates a formula; an empty formula gives "Not implemented" without asking the resolver.
std::expected<tValue, std::error_code> exec_compiled_formula(const compiled_formula_data& formula,
                                                            variable_resolver resolver);

} // namespace math_parser
