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

// --- compiling formula text ------------------------------------------------------------------

enum class token_id : uint32_t {
    bitwise_not = 0, // "~"
    negate = 1,      // unary minus; never produced by the lexer
    plus = 2,
    minus = 3,
    multiply = 4,
    divide = 5,
    modulo = 6,
    power = 7, // "**"
    greater = 8,
    greater_equal = 9,
    less = 10,
    less_equal = 11,
    equal = 12,     // "="
    not_equal = 13, // "<>"
    logical_and = 14,
    logical_or = 15,
    bit_and = 16,
    bit_or = 17,
    bit_xor = 18,
    shift_right = 19,
    shift_left = 20,
    number = 21,
    identifier = 22,
    function_name = 23, // an identifier followed by "("
    open_paren = 24,
    close_paren = 25,
    question = 26,
    colon = 27,
    comma = 28,
    end = 29,
};

enum class parse_result_code : uint32_t {
    stopped = 0,      // before a token that cannot continue the expression: success
    end_of_text = 1,  // success
    invalid_token = 2,
    unknown_name = 3,
    unknown_function = 4,
    token_not_stored = 5,
    missing_argument_end = 6,
    missing_colon = 7,
    missing_close_paren = 8,
    missing_operand = 9,
    no_factor = 10,
    token_not_evaluated = 11,
    nested_too_deeply = 12,
};
std::string_view result_code_text(parse_result_code code) noexcept;

struct lexical_token
{
    token_id id = token_id::end;
    tValue value;               // of a number
    std::string_view name;      // of an identifier or function name
    parse_result_code end_code = parse_result_code::end_of_text; // of the end token
    std::string_view rest;      // the text after the token (for an end token of code 2: from the offending character)
};

// The next token of `text`, white space skipped.
lexical_token next_token(std::string_view text) noexcept;
// Tokens before the first end token, without "(", ")", ":" and ",".
size_t count_tokens(std::string_view text) noexcept;

// What a name means: the first non-empty field decides (a non-zero variable id, else a
// sub-formula that is inlined, else the constant).
struct lookup_func_result_t
{
    uint64_t id = 0;
    const compiled_formula_data* sub_formula = nullptr;
    tValue value;
};
using lookup_function = std::function<std::optional<lookup_func_result_t>(std::string_view name)>;

// Formulas are outside input: nesting (parentheses, unary operators, conditionals, calls) and
// the size of a compiled formula, inlined sub-formulas included, are bounded.
inline constexpr int max_formula_depth = 128;
inline constexpr size_t max_formula_tokens = 4096;

// The text in reverse Polish order, every name resolved through `lookup`; text after a complete
// expression is ignored. A failure is logged and gives "Failed to parse formula".
std::expected<compiled_formula_data, std::error_code> compile_formula(std::string_view text,
                                                                      const lookup_function& lookup);

} // namespace math_parser
