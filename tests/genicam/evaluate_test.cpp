/*
 * Exercises the postfix formula evaluator. The tests build compiled_formula_data from hand-written
 * tokens, run it through run_calc_stack or exec_compiled_formula, and compare the resulting
 * tValue, or the GenICam error code and text, against an expected variant. The case tables pin
 * down integer wrap-around and saturation, int-to-double promotion, NaN and signed-zero handling,
 * rounding half away from zero, case rules for function and constant lookup, and the messages for
 * stack underflow. The variable tests use a resolver lambda that counts its calls.
 */
#include "math_parser/math_parser.h"
#include "value_limits.h"

#include <genicam/error.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <variant>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using zt5::test::inf;
using math_parser::compiled_formula_data;
using math_parser::token;
using math_parser::tValue;

// Used both as an input and as the expected marker; check tests it with isnan because NaN never
// compares equal to itself.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Formula builders: postfix tokens as the compiler emits them.
token I(int64_t v) { return token::int_constant(v); }
token D(double v) { return token::double_constant(v); }
// A variable token holds only an id, which the resolver passed to the evaluator turns into a value
// at run time.
token V(uint64_t id) { return token::variable(id); }
// The conditional takes three stacked values, condition then the then-value then the else-value,
// so it comes after all three.
token C() { return token::conditional(); }
token NEGATE() { return token::unary(&math_parser::op_negate); }
token BITNOT() { return token::unary(&math_parser::op_bitwise_not); }

// Operator ids as find_operator numbers them; the values run consecutively from ADD = 2 to SHL =
// 20, the same range TableLookups expects to find.
enum op_id : uint32_t {
    ADD = 2, SUB, MUL, DIV, MOD, POW, GT, GE, LT, LE, EQ, NE, AND, OR, BAND, BOR, BXOR, SHR, SHL
};
// Looks the operator up by id; a missing entry is reported as a test failure, and the token is
// still built from the result.
token OP(op_id id)
{
    const auto f = math_parser::find_operator(id);
    EXPECT_NE(f, nullptr) << id;
    return token::binary(f);
}
token FN(std::string_view name)
{
    const auto f = math_parser::find_unary_function(name);
    EXPECT_NE(f, nullptr) << name;
    return token::unary(f);
}
// ROUND with two arguments, value then digits; unlike OP and FN, the lookup result is not checked
// here.
token ROUND()
{
    return token::binary(math_parser::find_binary_function("ROUND"));
}

// Pushes the tokens in the given order; push_back reports through a bool, and a false result is
// recorded as a test failure.
compiled_formula_data formula(std::initializer_list<token> tokens)
{
    compiled_formula_data f;
    for (const token& t : tokens) {
        EXPECT_TRUE(f.push_back(t));
    }
    return f;
}

// An expected failure: the raw GenICam code and the exact error_text string.
struct failure
{
    uint32_t code;
    const char* text;
};
using expected_value = std::variant<int64_t, double, failure>;

struct eval_case
{
    // Label shown by SCOPED_TRACE when a case fails.
    const char* what;
    std::initializer_list<token> tokens;
    expected_value expected;
};

// A failure must carry a genicam_category error with the same code and a matching non-null
// error_text. A success must leave error_text null. The expected alternative also fixes the result
// type, so 7.0 does not pass where int64_t 7 is expected.
void check(const math_parser::eval_result& r, const expected_value& expected)
{
    if (const auto* f = std::get_if<failure>(&expected)) {
        ASSERT_FALSE(r.value.has_value());
        EXPECT_EQ(static_cast<uint32_t>(r.value.error().value()), f->code);
        EXPECT_EQ(&r.value.error().category(), &GenICam::genicam_category());
        ASSERT_NE(r.error_text, nullptr);
        EXPECT_STREQ(r.error_text, f->text);
        return;
    }
    ASSERT_TRUE(r.value.has_value()) << r.error_text;
    EXPECT_EQ(r.error_text, nullptr);
    const tValue v = *r.value;
    if (const auto* i = std::get_if<int64_t>(&expected)) {
        ASSERT_TRUE(v.is_int()) << v.double_value();
        EXPECT_EQ(v.int_value(), *i);
        return;
    }
    const double d = std::get<double>(expected);
    ASSERT_FALSE(v.is_int()) << v.int_value();
    if (std::isnan(d)) {
        EXPECT_TRUE(std::isnan(v.double_value())) << v.double_value();
    } else {
        // Bitwise, so that the sign of a zero counts.
        EXPECT_EQ(std::bit_cast<uint64_t>(v.double_value()), std::bit_cast<uint64_t>(d))
            << v.double_value() << " != " << d;
    }
}

// Each case runs without a variable resolver, so these cases use constants only.
void run_cases(std::initializer_list<eval_case> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(math_parser::run_calc_stack(formula(c.tokens), {}), c.expected);
    }
}

// Integer division or modulo by zero fails with 0x80000103, the "Failed to parse formula" code.
// Double division by zero gives inf or NaN instead.
const failure division_by_zero{0x80000103, "Integer division by zero."};

TEST(FormulaOperators, Arithmetic)
{
    // Mixing int and double promotes to double. Integer overflow wraps (max + 1 gives min),
    // division truncates toward zero (-7 / 2 gives -3), and % takes the dividend's sign (-7 % 3
    // gives -1). MOD always returns an integer, rounding double operands half away first: 5.5
    // becomes 6, so 6 % 2 gives 0; 0.4 becomes 0, so the divisor is zero; NaN becomes 0. POW built
    // as shown is (2 ** 3) ** 2 = 64. An integer power with a negative exponent gives 0, except 0
    // ** -1, which gives max. Overflow saturates toward the sign of the true result, so -3 ** 41
    // gives min.
    run_cases({
        {"7 + 2", {I(7), I(2), OP(ADD)}, int64_t{9}},
        {"7 + 0.5", {I(7), D(0.5), OP(ADD)}, 7.5},
        {"max + 1 wraps", {I(i64_max), I(1), OP(ADD)}, i64_min},
        {"min - 1 wraps", {I(i64_min), I(1), OP(SUB)}, i64_max},
        {"3 - 4.0", {I(3), D(4.0), OP(SUB)}, -1.0},
        {"max * 2 wraps", {I(i64_max), I(2), OP(MUL)}, int64_t{-2}},
        {"2.5 * 2", {D(2.5), I(2), OP(MUL)}, 5.0},
        {"7 / 2", {I(7), I(2), OP(DIV)}, int64_t{3}},
        {"-7 / 2", {I(-7), I(2), OP(DIV)}, int64_t{-3}},
        {"7 / 2.0", {I(7), D(2.0), OP(DIV)}, 3.5},
        {"1 / 0.0", {I(1), D(0.0), OP(DIV)}, inf},
        {"0.0 / 0", {D(0.0), I(0), OP(DIV)}, nan},
        {"min / -1 wraps", {I(i64_min), I(-1), OP(DIV)}, i64_min},
        {"5 / 0", {I(5), I(0), OP(DIV)}, division_by_zero},
        {"-7 % 3", {I(-7), I(3), OP(MOD)}, int64_t{-1}},
        {"7 % -3", {I(7), I(-3), OP(MOD)}, int64_t{1}},
        {"5.5 % 2", {D(5.5), I(2), OP(MOD)}, int64_t{0}},
        {"min % -1", {I(i64_min), I(-1), OP(MOD)}, int64_t{0}},
        {"5 % 0", {I(5), I(0), OP(MOD)}, division_by_zero},
        {"5 % 0.4 (rounds to 0)", {I(5), D(0.4), OP(MOD)}, division_by_zero},
        {"NaN % 2", {D(nan), I(2), OP(MOD)}, int64_t{0}},
        {"2 ** 3 ** 2, left first", {I(2), I(3), OP(POW), I(2), OP(POW)}, int64_t{64}},
        {"2 ** -1", {I(2), I(-1), OP(POW)}, int64_t{0}},
        {"2.0 ** -1", {D(2.0), I(-1), OP(POW)}, 0.5},
        {"2 ** 64 saturates", {I(2), I(64), OP(POW)}, i64_max},
        {"-2 ** 63", {I(-2), I(63), OP(POW)}, i64_min},
        {"-3 ** 41 saturates", {I(-3), I(41), OP(POW)}, i64_min},
        {"0 ** -1", {I(0), I(-1), OP(POW)}, i64_max},
        {"-8 ** 0.5", {I(-8), D(0.5), OP(POW)}, nan},
    });
}

TEST(FormulaOperators, ComparisonsAndLogic)
{
    // big is 2^53 + 1, the smallest positive integer a double cannot hold. Comparing two ints is
    // exact, but comparing with a double converts big to 2^53, so the values compare equal.
    const int64_t big = 9007199254740993; // not a double
    // Comparisons and logic yield integer 0 or 1. Every NaN comparison is false except <>. In &&
    // and ||, NaN counts as true and -0.0 as false.
    run_cases({
        {"2 > 1", {I(2), I(1), OP(GT)}, int64_t{1}},
        {"1 >= 1.0", {I(1), D(1.0), OP(GE)}, int64_t{1}},
        {"1 < 0.5", {I(1), D(0.5), OP(LT)}, int64_t{0}},
        {"1 <= 1", {I(1), I(1), OP(LE)}, int64_t{1}},
        {"NaN < 1", {D(nan), I(1), OP(LT)}, int64_t{0}},
        {"NaN >= 1", {D(nan), I(1), OP(GE)}, int64_t{0}},
        {"1 = 1.0", {I(1), D(1.0), OP(EQ)}, int64_t{1}},
        {"big = big-1 as integers", {I(big), I(big - 1), OP(EQ)}, int64_t{0}},
        {"big = double(big-1)", {I(big), D(9007199254740992.0), OP(EQ)}, int64_t{1}},
        {"NaN = NaN", {D(nan), D(nan), OP(EQ)}, int64_t{0}},
        {"NaN <> NaN", {D(nan), D(nan), OP(NE)}, int64_t{1}},
        {"1 <> 1", {I(1), I(1), OP(NE)}, int64_t{0}},
        {"NaN && 1", {D(nan), I(1), OP(AND)}, int64_t{1}},
        {"-0.0 && 1", {D(-0.0), I(1), OP(AND)}, int64_t{0}},
        {"0 || -0.0", {I(0), D(-0.0), OP(OR)}, int64_t{0}},
        {"0 || 0.1", {I(0), D(0.1), OP(OR)}, int64_t{1}},
    });
}

TEST(FormulaOperators, BitsAndShifts)
{
    // Bit operators round double operands half away and saturate: 2.5 becomes 3, so 3 & 1 gives 1;
    // 1e300 becomes max. Shift counts act modulo 64: 64 acts as 0, 65 as 1, and -1 as 63, which
    // gives min. SHR keeps the sign (-8 >> 1 gives -4), and a count of 1.5 rounds to 2, so 5 >> 2
    // gives 1. ~2.5 is ~3, which is -4.
    run_cases({
        {"2.5 & 1", {D(2.5), I(1), OP(BAND)}, int64_t{1}},
        {"12 | 3", {I(12), I(3), OP(BOR)}, int64_t{15}},
        {"6 ^ 3", {I(6), I(3), OP(BXOR)}, int64_t{5}},
        {"1e300 & -1 saturates", {D(1e300), I(-1), OP(BAND)}, i64_max},
        {"1 << 64", {I(1), I(64), OP(SHL)}, int64_t{1}},
        {"1 << 65", {I(1), I(65), OP(SHL)}, int64_t{2}},
        {"1 << -1", {I(1), I(-1), OP(SHL)}, i64_min},
        {"1 << 63", {I(1), I(63), OP(SHL)}, i64_min},
        {"-8 >> 1", {I(-8), I(1), OP(SHR)}, int64_t{-4}},
        {"min >> 63", {I(i64_min), I(63), OP(SHR)}, int64_t{-1}},
        {"5 >> 1.5 (count 2)", {I(5), D(1.5), OP(SHR)}, int64_t{1}},
        {"~0", {I(0), BITNOT()}, int64_t{-1}},
        {"~2.5", {D(2.5), BITNOT()}, int64_t{-4}},
        {"-min wraps", {I(i64_min), NEGATE()}, i64_min},
        {"-2.5", {D(2.5), NEGATE()}, -2.5},
        {"-0.0", {D(0.0), NEGATE()}, -0.0},
    });
}

TEST(FormulaFunctions, UnaryAndRound)
{
    // ABS and ROUND always return doubles, while NEG and SGN keep integer type for ints. SGN on a
    // double gives -0.0 for -0.0 and 1.0 for NaN. TRUNC saturates to the int64 range as a double
    // and maps NaN to 0.0. In binary ROUND the digit count is itself rounded (0.4 becomes 0), and
    // negative digits round to tens: 1250 at -2 gives 12.5, then 13, then 1300. A huge digit count
    // gives NaN.
    run_cases({
        {"ABS(-3)", {I(-3), FN("ABS")}, 3.0},
        {"abs(-3.5)", {D(-3.5), FN("abs")}, 3.5},
        {"NEG(-3)", {I(-3), FN("NEG")}, int64_t{3}},
        {"neg(1.5)", {D(1.5), FN("neg")}, -1.5},
        {"SGN(-0.0)", {D(-0.0), FN("SGN")}, -0.0},
        {"SGN(NaN)", {D(nan), FN("SGN")}, 1.0},
        {"SGN(-5)", {I(-5), FN("SGN")}, int64_t{-1}},
        {"SGN(0)", {I(0), FN("SGN")}, int64_t{0}},
        {"sgn(2.5)", {D(2.5), FN("sgn")}, 1.0},
        {"TRUNC(-2.7)", {D(-2.7), FN("TRUNC")}, -2.0},
        {"TRUNC(1e300)", {D(1e300), FN("TRUNC")}, 9223372036854775807.0},
        {"TRUNC(NaN)", {D(nan), FN("TRUNC")}, 0.0},
        {"FLOOR(-1.5)", {D(-1.5), FN("FLOOR")}, -2.0},
        {"CEIL(-1.5)", {D(-1.5), FN("CEIL")}, -1.0},
        {"SQRT(4)", {I(4), FN("SQRT")}, 2.0},
        {"SQRT(-1)", {I(-1), FN("SQRT")}, nan},
        {"LG(100)", {I(100), FN("LG")}, 2.0},
        {"LN(1)", {I(1), FN("LN")}, 0.0},
        {"EXP(0)", {I(0), FN("EXP")}, 1.0},
        {"COS(0)", {I(0), FN("COS")}, 1.0},
        {"SIN(0)", {I(0), FN("SIN")}, 0.0},
        {"TAN(0)", {I(0), FN("TAN")}, 0.0},
        {"ATAN(0)", {I(0), FN("ATAN")}, 0.0},
        {"ACOS(1)", {I(1), FN("ACOS")}, 0.0},
        {"ASIN(2)", {I(2), FN("ASIN")}, nan},
        {"ROUND(2.5, 0)", {D(2.5), I(0), ROUND()}, 3.0},
        {"ROUND(-2.5, 0)", {D(-2.5), I(0), ROUND()}, -3.0},
        {"ROUND(-2.4, 0)", {D(-2.4), I(0), ROUND()}, -2.0},
        {"ROUND(1.2345, 2)", {D(1.2345), I(2), ROUND()}, 1.23},
        {"ROUND(1250, -2)", {I(1250), I(-2), ROUND()}, 1300.0},
        {"ROUND(7, 0.4)", {I(7), D(0.4), ROUND()}, 7.0},
        {"ROUND(1, 1e300)", {I(1), D(1e300), ROUND()}, nan},
        {"ROUND(2.5)", {D(2.5), FN("ROUND")}, 3.0},
        {"ROUND(-2.5)", {D(-2.5), FN("ROUND")}, -3.0},
        {"ROUND(-2.4)", {D(-2.4), FN("ROUND")}, -2.0},
        {"ROUND(0.49999999999999994)", {D(0.49999999999999994), FN("ROUND")}, 0.0},
        {"ROUND(-0.49999999999999994)", {D(-0.49999999999999994), FN("ROUND")}, -0.0},
        {"ROUND(0.5)", {D(0.5), FN("ROUND")}, 1.0},
        {"ROUND(-0.5)", {D(-0.5), FN("ROUND")}, -1.0},
        {"ROUND(4503599627370495.5)", {D(4503599627370495.5), FN("ROUND")}, 4503599627370496.0},
        {"ROUND(-4503599627370495.5)", {D(-4503599627370495.5), FN("ROUND")}, -4503599627370496.0},
        {"ROUND(-0.49999999999999994, 0)", {D(-0.49999999999999994), I(0), ROUND()}, -0.0},
        {"ROUND(7) is a double", {I(7), FN("ROUND")}, 7.0},
    });
}

TEST(FormulaFunctions, TableLookups)
{
    // Functions match only all-uppercase or all-lowercase names, and prefixes and longer names
    // never match. ROUND has an entry only in uppercase, in both the unary and the binary table.
    EXPECT_EQ(math_parser::find_unary_function("sin"), math_parser::find_unary_function("SIN"));
    EXPECT_EQ(math_parser::find_unary_function("Sin"), nullptr);
    EXPECT_EQ(math_parser::find_unary_function("SI"), nullptr);
    EXPECT_EQ(math_parser::find_unary_function("SINH"), nullptr);
    EXPECT_NE(math_parser::find_unary_function("ROUND"), nullptr);
    EXPECT_EQ(math_parser::find_unary_function("round"), nullptr);
    EXPECT_EQ(math_parser::find_unary_function("Round"), nullptr);
    EXPECT_NE(math_parser::find_binary_function("ROUND"), nullptr);
    EXPECT_EQ(math_parser::find_binary_function("round"), nullptr);
    // Ids outside 2..20 have no operator.
    for (uint32_t id : {0U, 1U, 21U, 29U}) {
        EXPECT_EQ(math_parser::find_operator(id), nullptr) << id;
    }
    for (uint32_t id = 2; id <= 20; ++id) {
        EXPECT_NE(math_parser::find_operator(id), nullptr) << id;
    }
    // Constants are found only by their uppercase names.
    const auto pi = math_parser::find_constant("PI");
    ASSERT_TRUE(pi);
    EXPECT_EQ(pi->double_value(), 3.141592653589793);
    EXPECT_EQ(math_parser::find_constant("E")->double_value(), 2.718281828459045);
    EXPECT_FALSE(math_parser::find_constant("pi"));
}

TEST(FormulaFunctions, RoundHalfAway)
{
    // Halves round away from zero. The largest double below 0.5 must round to 0, although adding
    // 0.5 to it rounds to 1.0 in double arithmetic. 4503599627370495.5 is 2^52 - 0.5, the largest
    // magnitude with a fractional half, and 4503599627370497 and the infinities pass through
    // unchanged.
    const std::pair<double, double> cases[] = {
        {2.5, 3.0}, {-2.5, -3.0}, {-2.4, -2.0}, {-2.6, -3.0}, {0.49999999999999994, 0.0},
        {-0.49999999999999994, -0.0}, {0.5, 1.0}, {-0.5, -1.0}, {4503599627370495.5, 4503599627370496.0},
        {-4503599627370495.5, -4503599627370496.0}, {4503599627370497.0, 4503599627370497.0}, {inf, inf},
        {-inf, -inf},
    };
    for (const auto& [x, expected] : cases) {
        EXPECT_EQ(math_parser::round_half_away(x), expected) << x;
    }
    EXPECT_TRUE(std::isnan(math_parser::round_half_away(nan)));
}

TEST(FormulaValues, Conversions)
{
    // A default tValue is integer 0. as_int64 rounds half away and saturates, and NaN becomes 0.
    // The literal 9223372036854775807.0 is 2^63 as a double, so it saturates to max, and
    // from_int(max).as_double gives that same 2^63.
    EXPECT_EQ(tValue{}.is_int(), true);
    EXPECT_EQ(tValue{}.int_value(), 0);
    EXPECT_EQ(tValue::from_double(2.5).as_int64(), 3);
    EXPECT_EQ(tValue::from_double(-2.5).as_int64(), -3);
    EXPECT_EQ(tValue::from_double(1e300).as_int64(), i64_max);
    EXPECT_EQ(tValue::from_double(-1e300).as_int64(), i64_min);
    EXPECT_EQ(tValue::from_double(-inf).as_int64(), i64_min);
    EXPECT_EQ(tValue::from_double(nan).as_int64(), 0);
    EXPECT_EQ(tValue::from_double(9223372036854775807.0).as_int64(), i64_max);
    EXPECT_EQ(tValue::from_double(-9223372036854775808.0).as_int64(), i64_min);
    EXPECT_EQ(tValue::from_int(i64_max).as_double(), 9223372036854775807.0);
}

TEST(FormulaEvaluation, Conditional)
{
    // The condition uses the same truthiness as && (NaN is true, -0.0 is false), and the result
    // takes the chosen branch's type, as 1.5 shows. With no conditional, the top of the stack is
    // the result even when other values remain below it.
    run_cases({
        {"NaN ? 1 : 2", {D(nan), I(1), I(2), C()}, int64_t{1}},
        {"-0.0 ? 1 : 2", {D(-0.0), I(1), I(2), C()}, int64_t{2}},
        {"3 ? 1.5 : 2", {I(3), D(1.5), I(2), C()}, 1.5},
        {"c ? 1 without colon", {I(0), I(1)}, int64_t{1}},
    });
}

TEST(FormulaEvaluation, StackFailures)
{
    // Every underflow fails with 0x80000103, and the message names the operator's arity.
    const failure one{0x80000103, "Failed to get 1 parameter for unary function."};
    const failure two{0x80000103, "Failed to get 2 parameters for binary function."};
    const failure three{0x80000103, "Failed to get 3 parameters for condition operator."};
    // The last case shows that evaluation stops at the first failing token: the division error is
    // reported, not the ADD underflow that follows it.
    run_cases({
        {"NEG()", {NEGATE()}, one},
        {"1 +", {I(1), OP(ADD)}, two},
        {"+", {OP(ADD)}, two},
        {"1 ? 2", {I(1), I(2), C()}, three},
        {"no tokens", {}, failure{0x80000103, "Unbalanced calc stack."}},
        {"failure stops at once", {I(1), I(0), OP(DIV), OP(ADD)}, division_by_zero},
    });
}

TEST(FormulaEvaluation, Variables)
{
    int calls = 0;
    // Id 512 gives 1.5, id 1000 gives 4, and any other id fails with access_denied; calls counts
    // every lookup.
    const math_parser::variable_resolver resolver =
        [&calls](uint64_t id) -> std::expected<tValue, std::error_code> {
        ++calls;
        if (id == 512) {
            return tValue::from_double(1.5);
        }
        if (id == 1000) {
            return tValue::from_int(4);
        }
        return std::unexpected{GenICam::make_error_code(GenICam::error::access_denied)};
    };

    // exec_compiled_formula returns the value directly: 1.5 * 4 promotes to the double 6.0.
    const auto sum = math_parser::exec_compiled_formula(formula({V(512), V(1000), OP(MUL)}), resolver);
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->double_value(), 6.0);

    // Both branches are evaluated: a failing variable in the branch not taken fails the formula.
    const auto r = math_parser::run_calc_stack(formula({I(1), V(1000), V(7), C()}), resolver);
    ASSERT_FALSE(r.value);
    // The resolver's own error code passes through unchanged, together with a fixed lookup
    // message.
    EXPECT_EQ(r.value.error(), GenICam::error::access_denied);
    EXPECT_STREQ(r.error_text, "Failed to look up variable name.");

    calls = 0;
    // An empty formula gives not_implemented through exec_compiled_formula without calling the
    // resolver, whereas run_calc_stack reports "Unbalanced calc stack" for no tokens.
    const auto empty = math_parser::exec_compiled_formula({}, resolver);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), GenICam::error::not_implemented);
    EXPECT_EQ(calls, 0);

    // A variable with no resolver also gives not_implemented.
    const auto no_resolver = math_parser::exec_compiled_formula(formula({V(1)}), {});
    ASSERT_FALSE(no_resolver);
    EXPECT_EQ(no_resolver.error(), GenICam::error::not_implemented);
}

TEST(FormulaEvaluation, DeepStack)
{
    // 1 + 2 + ... pushed all at once: the stack outgrows its inline room.
    compiled_formula_data f;
    // 1000 pushes hold 1000 values at once before 999 ADDs fold them into 1000 * 1001 / 2 =
    // 500500.
    constexpr int count = 1000;
    for (int i = 1; i <= count; ++i) {
        ASSERT_TRUE(f.push_back(I(i)));
    }
    for (int i = 1; i < count; ++i) {
        ASSERT_TRUE(f.push_back(OP(ADD)));
    }
    check(math_parser::run_calc_stack(f, {}), int64_t{count * (count + 1) / 2});
    // The copy must carry all tokens, including those beyond the inline room, and evaluate to the
    // same sum.
    const compiled_formula_data copy = f;
    EXPECT_EQ(copy.size(), f.size());
    check(math_parser::run_calc_stack(copy, {}), int64_t{count * (count + 1) / 2});
}

} // namespace
