/*
 * Evaluates compiled formulas: run_calc_stack walks the tokens in reverse Polish order, pushing
 * constants and resolved variables onto a value stack and replacing operands with the result of
 * each operator, function or conditional token. Operators and named functions are plain function
 * pointers kept in two tables, which the compiler reaches through find_operator,
 * find_unary_function, find_binary_function and find_constant when it builds tokens. Integer
 * results wrap modulo 2^64 instead of overflowing, and the arithmetic and comparison operators
 * switch to doubles as soon as either operand is a double. Among the functions here, only integer
 * division or modulo by zero gives no value, and that fails the whole evaluation.
 */
#include "math_parser/math_parser.h"

#include <genicam/error.h>

#include <array>
#include <cmath>
#include <limits>

namespace math_parser {
namespace {

// 2^63 is exactly representable as a double, so comparing against it bounds the int64 range
// without rounding error.
constexpr double two_pow_63 = 9223372036854775808.0;

// Toward zero, saturating at the int64 limits, NaN giving 0: never an out-of-range conversion.
int64_t truncate_to_int64(double x) noexcept
{
    if (std::isnan(x)) {
        return 0;
    }
    // Values from 2^63 up, +infinity included, saturate; for example 1e19 gives
    // 9223372036854775807.
    if (x >= two_pow_63) {
        return std::numeric_limits<int64_t>::max();
    }
    // -2^63 itself is in range and converts exactly, so only values below it, -infinity included,
    // saturate.
    if (x < -two_pow_63) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(x);
}

// The arithmetic runs on uint64_t, where overflow is defined modulo 2^64, and converting back
// gives the two's-complement result: INT64_MAX + 1 gives INT64_MIN.
constexpr int64_t wrapping_add(int64_t a, int64_t b) noexcept
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrapping_sub(int64_t a, int64_t b) noexcept
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t wrapping_mul(int64_t a, int64_t b) noexcept
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
constexpr int64_t wrapping_neg(int64_t a) noexcept
{
    // 0 - INT64_MIN wraps back to INT64_MIN rather than overflowing.
    return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}

constexpr bool both_int(tValue l, tValue r) noexcept
{
    return l.is_int() && r.is_int();
}

// Comparison and logical results are the integers 1 and 0, never doubles.
tValue from_bool(bool b) noexcept
{
    return tValue::from_int(b ? 1 : 0);
}

// Integer operands give an integer result; any double makes both doubles.
template <int64_t (*IntOp)(int64_t, int64_t), double (*DoubleOp)(double, double)>
std::optional<tValue> arithmetic(tValue l, tValue r) noexcept
{
    if (both_int(l, r)) {
        return tValue::from_int(IntOp(l.int_value(), r.int_value()));
    }
    return tValue::from_double(DoubleOp(l.as_double(), r.as_double()));
}

double double_add(double a, double b) noexcept { return a + b; }
double double_sub(double a, double b) noexcept { return a - b; }
double double_mul(double a, double b) noexcept { return a * b; }

// Mixed or double operands divide in IEEE arithmetic with no zero check, so 1.0 / 0 gives infinity
// and 0 / 0.0 gives NaN.
std::optional<tValue> op_divide(tValue l, tValue r) noexcept
{
    if (!both_int(l, r)) {
        return tValue::from_double(l.as_double() / r.as_double());
    }
    const int64_t divisor = r.int_value();
    if (divisor == 0) {
        return std::nullopt;
    }
    if (divisor == -1) { // INT64_MIN / -1 wraps instead of trapping
        return tValue::from_int(wrapping_neg(l.int_value()));
    }
    // Integer division truncates toward zero: -7 / 2 gives -3.
    return tValue::from_int(l.int_value() / divisor);
}

std::optional<tValue> op_modulo(tValue l, tValue r) noexcept
{
    // Both operands go through as_int64, so doubles are rounded first: 7.6 % 3 computes 8 % 3 = 2,
    // and a divisor of 0.4 rounds to 0 and fails.
    const int64_t divisor = r.as_int64();
    if (divisor == 0) {
        return std::nullopt;
    }
    if (divisor == -1) { // INT64_MIN % -1 would trap
        return tValue::from_int(0);
    }
    // The sign follows the dividend: -7 % 3 gives -1.
    return tValue::from_int(l.as_int64() % divisor);
}

std::optional<tValue> op_power(tValue l, tValue r) noexcept
{
    // The power is always computed in doubles; for two integers the result is truncated and
    // saturated, so 2 ** -1 gives 0 and 2 ** 64 gives INT64_MAX.
    const double p = std::pow(l.as_double(), r.as_double());
    if (both_int(l, r)) {
        return tValue::from_int(truncate_to_int64(p));
    }
    return tValue::from_double(p);
}

template <class Compare>
std::optional<tValue> compare(tValue l, tValue r) noexcept
{
    // Two integers compare exactly; otherwise both compare as doubles, where any comparison with
    // NaN is false.
    if (both_int(l, r)) {
        return from_bool(Compare{}(l.int_value(), r.int_value()));
    }
    return from_bool(Compare{}(l.as_double(), r.as_double()));
}

std::optional<tValue> op_not_equal(tValue l, tValue r) noexcept
{
    // Defined as the negation of equality, so a NaN operand makes <> give 1 while every other
    // comparison gives 0.
    return from_bool(compare<std::equal_to<>>(l, r)->int_value() == 0);
}

std::optional<tValue> op_logical_and(tValue l, tValue r) noexcept
{
    // Both operands were already evaluated onto the stack, so there is no short-circuiting; NaN
    // counts as true.
    return from_bool(l.is_nonzero() && r.is_nonzero());
}

std::optional<tValue> op_logical_or(tValue l, tValue r) noexcept
{
    return from_bool(l.is_nonzero() || r.is_nonzero());
}

template <class BitOp>
std::optional<tValue> bitwise(tValue l, tValue r) noexcept
{
    // Double operands are rounded to integers first: 2.5 & 3 computes 3 & 3 = 3.
    return tValue::from_int(BitOp{}(l.as_int64(), r.as_int64()));
}

// Shift counts use their low six bits, so no count is out of range.
std::optional<tValue> op_shift_right(tValue l, tValue r) noexcept
{
    // A count of 64 becomes 0 and -1 becomes 63; shifting a signed value right is arithmetic, so
    // -8 >> 1 gives -4.
    return tValue::from_int(l.as_int64() >> (r.as_int64() & 63));
}

std::optional<tValue> op_shift_left(tValue l, tValue r) noexcept
{
    // The shift runs on uint64_t, so bits moved past bit 63 are dropped without overflow: 1 << 63
    // gives INT64_MIN.
    return tValue::from_int(static_cast<int64_t>(static_cast<uint64_t>(l.as_int64()) << (r.as_int64() & 63)));
}

struct operator_row
{
    // The binary token_id value this row implements.
    uint32_t token_id;
    binary_function function;
};

// Ids 2 to 20 match the binary entries of token_id; the unary ids 0 and 1 are absent, so
// find_operator returns null for them.
constexpr std::array<operator_row, 19> operator_table{{
    {2, &arithmetic<wrapping_add, double_add>},
    {3, &arithmetic<wrapping_sub, double_sub>},
    {4, &arithmetic<wrapping_mul, double_mul>},
    {5, &op_divide},
    {6, &op_modulo},
    {7, &op_power},
    {8, &compare<std::greater<>>},
    {9, &compare<std::greater_equal<>>},
    {10, &compare<std::less<>>},
    {11, &compare<std::less_equal<>>},
    {12, &compare<std::equal_to<>>},
    {13, &op_not_equal},
    {14, &op_logical_and},
    {15, &op_logical_or},
    {16, &bitwise<std::bit_and<>>},
    {17, &bitwise<std::bit_or<>>},
    {18, &bitwise<std::bit_xor<>>},
    {19, &op_shift_right},
    {20, &op_shift_left},
}};

// Every function routed through here returns a double, even for an integer argument: ABS(-3) gives
// 3.0.
template <double (*F)(double)>
std::optional<tValue> real_function(tValue v) noexcept
{
    return tValue::from_double(F(v.as_double()));
}

double real_atan(double x) noexcept { return std::atan(x); }
double real_cos(double x) noexcept { return std::cos(x); }
double real_sin(double x) noexcept { return std::sin(x); }
double real_tan(double x) noexcept { return std::tan(x); }
double real_abs(double x) noexcept { return std::fabs(x); }
double real_exp(double x) noexcept { return std::exp(x); }
double real_ln(double x) noexcept { return std::log(x); }
double real_lg(double x) noexcept { return std::log10(x); }
double real_sqrt(double x) noexcept { return std::sqrt(x); }
// Saturates like truncate_to_int64, so TRUNC(1e30) gives 2^63 as a double and TRUNC of NaN gives
// 0.0.
double real_trunc(double x) noexcept { return static_cast<double>(truncate_to_int64(x)); }
double real_floor(double x) noexcept { return std::floor(x); }
double real_ceil(double x) noexcept { return std::ceil(x); }
double real_asin(double x) noexcept { return std::asin(x); }
double real_acos(double x) noexcept { return std::acos(x); }

std::optional<tValue> function_sgn(tValue v) noexcept
{
    if (v.is_int()) {
        const int64_t i = v.int_value();
        // Integers stay integers: SGN(-5) gives -1.
        return tValue::from_int(i < 0 ? -1 : (i > 0 ? 1 : 0));
    }
    const double d = v.double_value();
    if (d == 0.0) {
        return v; // keeps the sign of zero
    }
    return tValue::from_double(d < 0.0 ? -1.0 : 1.0); // NaN gives 1.0
}

struct function_row
{
    // Lookup matches either spelling exactly, so mixed case such as "Sin" is not found.
    std::string_view upper;
    std::string_view lower;
    unary_function function;
};

// SGN and NEG bypass real_function, so an integer argument keeps an integer result.
constexpr std::array<function_row, 16> function_table{{
    {"ATAN", "atan", &real_function<real_atan>},
    {"COS", "cos", &real_function<real_cos>},
    {"SIN", "sin", &real_function<real_sin>},
    {"TAN", "tan", &real_function<real_tan>},
    {"ABS", "abs", &real_function<real_abs>},
    {"EXP", "exp", &real_function<real_exp>},
    {"LN", "ln", &real_function<real_ln>},
    {"LG", "lg", &real_function<real_lg>},
    {"SQRT", "sqrt", &real_function<real_sqrt>},
    {"TRUNC", "trunc", &real_function<real_trunc>},
    {"FLOOR", "floor", &real_function<real_floor>},
    {"CEIL", "ceil", &real_function<real_ceil>},
    {"ASIN", "asin", &real_function<real_asin>},
    {"ACOS", "acos", &real_function<real_acos>},
    {"SGN", "sgn", &function_sgn},
    {"NEG", "neg", &op_negate},
}};

std::optional<tValue> function_round(tValue x, tValue digits) noexcept
{
    // The digit count is rounded like any as_int64 operand; the result is always a double.
    const int64_t n = digits.as_int64();
    const double value = x.as_double();
    if (n == 0) {
        return tValue::from_double(round_half_away(value));
    }
    // For ROUND(1.25, 1) the scale is 10, 12.5 rounds to 13 and the result is 1.3; a negative
    // count rounds to tens, so ROUND(1234, -2) scales to 12.34, rounds to 12 and divides back to
    // 1200.
    const double scale = std::pow(10.0, static_cast<double>(n));
    return tValue::from_double(round_half_away(value * scale) / scale);
}

// Descriptions write ROUND(x) for ROUND(x, 0).
std::optional<tValue> function_round_to_integer(tValue x) noexcept
{
    return function_round(x, tValue::from_int(0));
}

// Only the pointer to text is stored, so it has to outlive the result; every caller here passes a
// literal.
eval_result failure(const char* text, GenICam::error code = GenICam::error::formula_parse_failed)
{
    return {std::unexpected{GenICam::make_error_code(code)}, text};
}

} // namespace

double tValue::as_double() const noexcept
{
    // Integers beyond 2^53 in magnitude may not be exactly representable and become the nearest
    // double.
    return is_int() ? static_cast<double>(int_value()) : double_value();
}

int64_t tValue::as_int64() const noexcept
{
    // Rounding comes before the saturating conversion, so 2.5 gives 3, -2.5 gives -3 and 1e30
    // gives INT64_MAX.
    return is_int() ? int_value() : truncate_to_int64(round_half_away(double_value()));
}

bool tValue::is_nonzero() const noexcept
{
    return is_int() ? int_value() != 0 : double_value() != 0.0;
}

double round_half_away(double x) noexcept
{
    // std::round is exact; x - floor(x) is not: it makes -0.49999999999999994 round to -1.
    return std::round(x);
}

binary_function find_operator(uint32_t token_id) noexcept
{
    // A linear scan; the first row with the id wins.
    for (const auto& row : operator_table) {
        if (row.token_id == token_id) {
            return row.function;
        }
    }
    return nullptr;
}

unary_function find_unary_function(std::string_view name) noexcept
{
    for (const auto& row : function_table) {
        if (row.upper == name || row.lower == name) {
            return row.function;
        }
    }
    // Upper case only, as its two-argument form.
    return name == "ROUND" ? &function_round_to_integer : nullptr;
}

binary_function find_binary_function(std::string_view name) noexcept
{
    return name == "ROUND" ? &function_round : nullptr;
}

std::optional<tValue> find_constant(std::string_view name) noexcept
{
    // Names match exactly and case-sensitively: "pi" is not a constant here.
    if (name == "PI") {
        return tValue::from_double(3.141592653589793);
    }
    if (name == "E") {
        return tValue::from_double(2.718281828459045);
    }
    return std::nullopt;
}

std::optional<tValue> op_bitwise_not(tValue v) noexcept
{
    // A double is rounded first: ~1.6 computes ~2 = -3.
    return tValue::from_int(~v.as_int64());
}

std::optional<tValue> op_negate(tValue v) noexcept
{
    if (v.is_int()) {
        // Integer negation wraps, so negating INT64_MIN gives INT64_MIN; a double changes sign, so
        // 0.0 becomes -0.0.
        return tValue::from_int(wrapping_neg(v.int_value()));
    }
    return tValue::from_double(-v.double_value());
}

eval_result run_calc_stack(const compiled_formula_data& formula, const variable_resolver& resolver)
{
    // The stack never holds more values than the formula has tokens.
    GenICam::impl::small_vector<tValue, 20> stack;
    // A failed reservation is reported as out_of_memory before any token runs.
    if (!stack.reserve(formula.size())) {
        return failure("Failed to reserve the calc stack.", GenICam::error::out_of_memory);
    }
    const auto pop = [&stack] {
        const tValue v = stack.back();
        stack.pop_back();
        return v;
    };

    // Each token pops its operands and pushes exactly one value, which keeps the reserved size
    // sufficient.
    for (const token& t : formula) {
        std::optional<tValue> result;
        switch (t.kind) {
        case token_kind::int_constant:
            result = tValue::from_int(t.int_value);
            break;
        case token_kind::double_constant:
            result = tValue::from_double(t.double_value);
            break;
        case token_kind::unary_call:
            if (stack.empty()) {
                return failure("Failed to get 1 parameter for unary function.");
            }
            result = t.unary_fn(pop());
            // Among the functions here, only division and modulo by zero return no value, hence
            // this message.
            if (!result) {
                return failure("Integer division by zero.");
            }
            break;
        case token_kind::binary_call: {
            if (stack.size() < 2) {
                return failure("Failed to get 2 parameters for binary function.");
            }
            // Operands were pushed left first, so the right one is on top: for the tokens 5 2 -
            // the call is 5 - 2 = 3.
            const tValue right = pop();
            const tValue left = pop();
            result = t.binary_fn(left, right);
            if (!result) {
                return failure("Integer division by zero.");
            }
            break;
        }
        case token_kind::conditional: {
            if (stack.size() < 3) {
                return failure("Failed to get 3 parameters for condition operator.");
            }
            // The tokens come as condition, then-value, else-value, so they pop in reverse; both
            // branches have already been evaluated.
            const tValue otherwise = pop();
            const tValue then = pop();
            result = pop().is_nonzero() ? then : otherwise;
            break;
        }
        case token_kind::variable: {
            // An empty std::function means no resolver was supplied, which fails only when the
            // formula actually uses a variable.
            if (!resolver) {
                return failure("Failed to look up variable name.", GenICam::error::not_implemented);
            }
            auto value = resolver(t.variable_id);
            if (!value) {
                // The resolver's own error code is passed through; only the text is fixed.
                return {std::unexpected{value.error()}, "Failed to look up variable name."};
            }
            result = *value;
            break;
        }
        default:
            // Any kind outside token_kind fails rather than reading a union member.
            return failure("Failed to evaluate token.");
        }
        stack.push_back(*result);
    }
    // The stack can only be empty here when the formula had no tokens.
    if (stack.empty()) {
        return failure("Unbalanced calc stack.");
    }
    // Only the top value is the result; values below it, as for the tokens 1 2, are ignored.
    return {stack.back(), nullptr};
}

std::expected<tValue, std::error_code> exec_compiled_formula(const compiled_formula_data& formula,
                                                            variable_resolver resolver)
{
    if (formula.empty()) {
        return std::unexpected{GenICam::make_error_code(GenICam::error::not_implemented)};
    }
    // The error text is dropped; callers see only the error code.
    return run_calc_stack(formula, resolver).value;
}

} // namespace math_parser
