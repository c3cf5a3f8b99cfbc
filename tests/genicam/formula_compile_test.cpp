/*
 * Tests the formula compiler and lexer in math_parser. compile_formula turns text into reverse
 * Polish tokens, using a lookup for names, and exec_compiled_formula evaluates them with a
 * resolver for variable ids. The lookup and resolver here give fixed answers, so each row can
 * state one expected result: an integer, a double compared bit for bit, or a failure named by the
 * result text the compiler logs. The tables pin precedence and associativity, unary and
 * conditional operators, and integer versus double results. They also cover literals, functions,
 * names, token lists, and the bounds on nesting depth and formula size.
 */
#include "log_recorder.h"

#include "math_parser/math_parser.h"
#include "value_limits.h"

#include <genicam/error.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace {

using zt5::test::i64_max;
using zt5::test::inf;
using math_parser::compiled_formula_data;
using math_parser::lookup_func_result_t;
using math_parser::token;
using math_parser::token_kind;
using math_parser::tValue;
using zt5::test::genicam_log_recorder;

// Names the test formulas use: c and X are variables (c reads 0, X reads 5), K is the constant 7,
// and Sub is the sub-formula "c + 2".
const compiled_formula_data& sub_formula()
{
    // Built once on first use and kept static, so the pointer test_lookup hands out stays valid
    // while compiled formulas inline its tokens.
    static const compiled_formula_data f = [] {
        compiled_formula_data tokens;
        tokens.push_back(token::variable(1000));
        tokens.push_back(token::int_constant(2));
        tokens.push_back(token::binary(math_parser::find_operator(2)));
        return tokens;
    }();
    return f;
}

std::optional<lookup_func_result_t> test_lookup(std::string_view name)
{
    if (name == "c") {
        return lookup_func_result_t{1000, nullptr, {}};
    }
    if (name == "X") {
        return lookup_func_result_t{1001, nullptr, {}};
    }
    if (name == "PI" || name == "E") {
        return lookup_func_result_t{1002, nullptr, {}}; // never asked: the engine's constants win
    }
    if (name == "K") {
        return lookup_func_result_t{0, nullptr, tValue::from_int(7)};
    }
    if (name == "Sub") {
        return lookup_func_result_t{0, &sub_formula(), {}};
    }
    return std::nullopt;
}

// Any id other than those of c and X fails with access_denied, so a formula that reached id 1002
// would fail only when run.
std::expected<tValue, std::error_code> test_resolver(uint64_t id)
{
    switch (id) {
    case 1000:
        return tValue::from_int(0);
    case 1001:
        return tValue::from_int(5);
    default:
        return std::unexpected{GenICam::make_error_code(GenICam::error::access_denied)};
    }
}

// A failed compilation, by the parser's result code as its log line names it.
struct fails
{
    const char* code_text;
};
using outcome = std::variant<int64_t, double, fails>;

struct formula_case
{
    const char* text;
    outcome expected;
};

// Compiles under a fresh log recorder. A failure must be formula_parse_failed, with the expected
// code text in the last log line and at most two lines: one for a bad name, one for the
// compilation. A success must log nothing and then evaluate. Doubles are compared by their bits,
// so 0.0 and -0.0 differ and infinity must match exactly.
void check(const formula_case& c)
{
    SCOPED_TRACE(c.text);
    genicam_log_recorder log;
    const auto compiled = math_parser::compile_formula(c.text, &test_lookup);
    if (const auto* f = std::get_if<fails>(&c.expected)) {
        ASSERT_FALSE(compiled);
        EXPECT_EQ(compiled.error(), GenICam::error::formula_parse_failed);
        ASSERT_FALSE(log.texts().empty());
        EXPECT_NE(log.texts().back().find(std::string("result=") + f->code_text + ". Last token view"),
                  std::string::npos)
            << log.texts().back();
        EXPECT_LE(log.all().size(), 2U);
        return;
    }
    ASSERT_TRUE(compiled) << (log.texts().empty() ? "" : log.texts().back());
    EXPECT_TRUE(log.texts().empty());
    const auto value = math_parser::exec_compiled_formula(*compiled, &test_resolver);
    ASSERT_TRUE(value) << value.error().message();
    if (const auto* i = std::get_if<int64_t>(&c.expected)) {
        ASSERT_TRUE(value->is_int()) << value->double_value();
        EXPECT_EQ(value->int_value(), *i);
    } else {
        ASSERT_FALSE(value->is_int()) << value->int_value();
        EXPECT_EQ(std::bit_cast<uint64_t>(value->double_value()), std::bit_cast<uint64_t>(std::get<double>(c.expected)))
            << value->double_value();
    }
}

void check_all(std::initializer_list<formula_case> cases)
{
    for (const auto& c : cases) {
        check(c);
    }
}

// Result texts exactly as the compiler logs them after "result=". check searches the last log line
// for these substrings.
const fails invalid_token{"Invalid token found."};
const fails unknown_name{"Failed to map a variable name to a identifier_id"};
const fails unknown_function{"Failed to map a function identifier to a actual function."};
const fails token_not_stored{"Failed to add token to output."};
const fails missing_colon{"expected colon for tri-nary operator."};
const fails missing_close_paren{"Failed to find a ')'."};
const fails missing_argument_end{"Failed to find closing ')' or ','"};
const fails missing_operand{"Failed to find token after unary operator."};
const fails no_factor{"Failed to find terminal symbol for factor."};
const fails too_deep{"Formula nested too deeply."};

TEST(FormulaCompile, PrecedenceAndAssociativity)
{
    // 2 ** 3 ** 2 is 64, so ** groups to the left: (2 ** 3) ** 2. 2*3 ** 2 gives (2*3) ** 2 = 36.
    // Comparisons chain left to right: 3 > 2 > 1 is 1 > 1, which is 0. 1 + 2 & 3 is (1 + 2) & 3 =
    // 3, and 1 << 2 + 1 is 1 << 3 = 8, so + binds tighter than & and <<.
    check_all({
        {"2 ** 3 ** 2", int64_t{64}},
        {"2*3 ** 2", int64_t{36}},
        {"1+2*3", int64_t{7}},
        {"1 + 2 & 3", int64_t{3}},
        {"1 | 2 + 1", int64_t{3}},
        {"1 < 2 < 3", int64_t{1}},
        {"3 > 2 > 1", int64_t{0}},
        {"0 < 1 && 2", int64_t{1}}, // (0 < 1) && 2
        {"1 = 1 || 0", int64_t{1}},
        {"10 - 4 - 3", int64_t{3}},
        {"64 / 4 / 2", int64_t{8}},
        {"7 % 4 * 2", int64_t{6}},
        {"1 << 2 + 1", int64_t{8}},
        {"6 & 3 ^ 1", int64_t{3}}, // (6 & 3) ^ 1
        {"(1 + 2) * 3", int64_t{9}},
        {"2 <> 3", int64_t{1}},
        {"2 >= 2 <= 0", int64_t{0}},
    });
}

TEST(FormulaCompile, UnaryOperators)
{
    // Unary minus binds tighter than **: -2 ** 2 is (-2) ** 2 = 4. ~2.5 yields -4, which is ~3, so
    // the double becomes 3 before its bits are flipped. ! is not an operator here.
    check_all({
        {"-2 ** 2", int64_t{4}},
        {"- -3", int64_t{3}},
        {"-3 - -3", int64_t{0}},
        {"+5", int64_t{5}},
        {"~0", int64_t{-1}},
        {"~2.5", int64_t{-4}},
        {"-2.5", -2.5},
        {"-(1 + 2) * 2", int64_t{-6}},
        {"-", missing_operand},
        {"2 * -", missing_operand},
        {"!1", invalid_token},
    });
}

TEST(FormulaCompile, Conditional)
{
    // With c = 0 and X = 5, X ? c ? 1 : 2 : 3 takes X's branch, then c's else branch, giving 2.
    // The else part takes a whole expression, so c ? 1.5 : 2 + 1 is the integer 3.
    check_all({
        {"c ? 1 : 2", int64_t{2}},
        {"X ? 1 : 2", int64_t{1}},
        {"c ? 1 : 2 ? 3 : 4", int64_t{3}}, // c ? 1 : (2 ? 3 : 4)
        {"X ? c ? 1 : 2 : 3", int64_t{2}},
        {"c ? 1", int64_t{1}},             // no conditional token: the top value
        {"c ? 1.5 : 2 + 1", int64_t{3}},
        {"? 1 : 2", no_factor},
        {"c ? 1 2", missing_colon},
        {"c ? (1 : 2", missing_close_paren},
    });
}

TEST(FormulaCompile, TypingOfResults)
{
    // Integer division truncates toward zero (-7 / 2 = -3), and a double operand makes the result
    // a double. 2 ** 64 saturates at the int64 maximum. ABS, TRUNC and ROUND return doubles, while
    // NEG stays an integer. ROUND rounds halves away from zero and takes an optional, possibly
    // negative count of decimals, so 1250 becomes 1300. 0.49999999999999994 is the largest double
    // below 0.5; adding 0.5 to it would give 1.0, yet it and its negative must round to 0 and -0.
    check_all({
        {"7 / 2", int64_t{3}},
        {"-7 / 2", int64_t{-3}},
        {"7 / 2.0", 3.5},
        {"1 / 0.0", inf},
        {"2 ** -1", int64_t{0}},
        {"2.0 ** -1", 0.5},
        {"2 ** 64", i64_max},
        {"1 = 1.0", int64_t{1}},
        {"5.5 % 2", int64_t{0}},
        {"1 << 64", int64_t{1}},
        {"ABS(-3)", 3.0},
        {"NEG(-3)", int64_t{3}},
        {"TRUNC(-2.7)", -2.0},
        {"ROUND(2.5, 0)", 3.0},
        {"ROUND(1250, -2)", 1300.0},
        {"ROUND(2.5)", 3.0},
        {"ROUND(-2.5)", -3.0},
        {"ROUND(-2.4)", -2.0},
        {"ROUND(0.49999999999999994)", 0.0},
        {"ROUND(-0.49999999999999994)", -0.0},
        {"ROUND(0.5)", 1.0},
        {"ROUND(-0.5)", -1.0},
        {"ROUND(4503599627370495.5)", 4503599627370496.0},
        {"ROUND(-4503599627370495.5)", -4503599627370496.0},
        {"ROUND(7)", 7.0},
    });
}

TEST(FormulaCompile, Literals)
{
    // A number ends at the first character it cannot use, and what follows ends the expression, so
    // 1abc, 1 2 and 1+ all give 1. 18446744073709551615 is 2^64 - 1 and wraps to -1 as int64. One
    // more digit no longer fits and is an invalid token.
    check_all({
        {"0x1F", int64_t{31}},
        {"0X1f + 1", int64_t{32}},
        {"0b101", int64_t{0}}, // 0, then the identifier b101 ends the expression
        {"1e3", 1000.0},
        {"5.", 5.0},
        {"0x1.5", 0.0},
        {"18446744073709551615", int64_t{-1}},
        {"184467440737095516150", invalid_token},
        {"1abc", int64_t{1}},
        {"1 2", int64_t{1}},
        {"1 , 2", int64_t{1}},
        {"1+", int64_t{1}},
        {"1+$", invalid_token},
        {"1 $", invalid_token},
        {"$", invalid_token},
        {")", missing_operand},
    });
}

TEST(FormulaCompile, Functions)
{
    // sin and SIN are found, while Sin and round are not. SIN takes one argument and ROUND one or
    // two, so any other count is an unknown function. ROUND(0.5 * 3) + 1 is ROUND(1.5) + 1 = 3.
    check_all({
        {"sin(0)", 0.0},
        {"SIN(0) + COS(0)", 1.0},
        {"ROUND(1.2345, 2)", 1.23},
        {"SQRT(16) / 2", 2.0},
        {"SIN(1", int64_t{1}},    // a cut-off argument list compiles to its argument
        {"1 + SIN(2", int64_t{3}},
        {"SIN(1,2)", unknown_function},
        {"ROUND(1)", 1.0},
        {"ROUND(0.5 * 3) + 1", 3.0},
        {"ROUND(1, 2, 3)", unknown_function},
        {"round(1)", unknown_function},
        {"round(1,2)", unknown_function},
        {"Sin(1)", unknown_function},
        {"X (1)", unknown_function}, // a name followed by "(" is always a call
        {"SIN()", missing_operand},
        {"SIN() + 1", no_factor},
        {"SIN(1 2)", missing_argument_end},
        {"ROUND(1.5, (0)", int64_t{0}}, // the call's ")" is missing: 1.5 and 0 are left
    });
}

TEST(FormulaCompile, Names)
{
    // PI and E come from the engine and match only as spelled, so pi is unknown. Sub inlines c +
    // 2, giving (0 + 2) * 10 = 20. A dot, leading or inside, is read as part of an identifier,
    // which the lookup does not know.
    check_all({
        {"K * 2", int64_t{14}},
        {"Sub * 10", int64_t{20}}, // the sub-formula's tokens are inlined
        {"X + c", int64_t{5}},
        {"PI", 3.141592653589793},
        {"E", 2.718281828459045},
        {"pi", unknown_name},
        {"a.b_c", unknown_name},
        {".5", unknown_name},
        {"Missing + 1", unknown_name},
    });
}

TEST(FormulaCompile, UnknownNameLogsTheNameThenTheCompilation)
{
    // The first line names the unresolved identifier. The second is the compiler's own failure
    // line, with the token where it stopped.
    genicam_log_recorder log;
    EXPECT_FALSE(math_parser::compile_formula("1 + Gain", &test_lookup));
    ASSERT_EQ(log.texts().size(), 2U);
    EXPECT_EQ(log.texts()[0], "Failed to map variable 'Gain' to either a constant or a pValue.");
    EXPECT_EQ(log.texts()[1],
              "km_parse_tree failed with result=Failed to map a variable name to a identifier_id. Last token view: "
              "'Gain'.");
}

TEST(FormulaCompile, EmptyFormulas)
{
    // Whitespace-only text compiles to no tokens. Running an empty formula fails with
    // not_implemented instead of giving a value.
    for (const char* text : {"", "   ", "\t\r\n"}) {
        const auto compiled = math_parser::compile_formula(text, &test_lookup);
        ASSERT_TRUE(compiled) << '"' << text << '"';
        EXPECT_TRUE(compiled->empty());
        EXPECT_EQ(math_parser::exec_compiled_formula(*compiled, &test_resolver).error(),
                  GenICam::error::not_implemented);
    }
}

TEST(FormulaCompile, EmittedTokens)
{
    // c ? X : 1.5 in reverse Polish order.
    const auto compiled = math_parser::compile_formula("c ? X : -1.5", &test_lookup);
    ASSERT_TRUE(compiled);
    // Five tokens: c, X, the constant 1.5, a negate call that turns it into -1.5, and the
    // conditional, which takes the three values before it. The minus is not folded into the
    // constant.
    ASSERT_EQ(compiled->size(), 5U);
    EXPECT_EQ((*compiled)[0].kind, token_kind::variable);
    EXPECT_EQ((*compiled)[0].variable_id, 1000U);
    EXPECT_EQ((*compiled)[1].variable_id, 1001U);
    EXPECT_EQ((*compiled)[2].kind, token_kind::double_constant);
    EXPECT_EQ((*compiled)[3].kind, token_kind::unary_call);
    EXPECT_EQ((*compiled)[3].unary_fn, &math_parser::op_negate);
    EXPECT_EQ((*compiled)[4].kind, token_kind::conditional);
}

TEST(FormulaCompile, LookupIsAskedOnlyForVariableNames)
{
    std::vector<std::string> asked;
    const math_parser::lookup_function lookup = [&](std::string_view name) {
        asked.emplace_back(name);
        return test_lookup(name);
    };
    // PI and E are engine constants and SIN is a function, so only X and K reach the lookup, in
    // text order.
    ASSERT_TRUE(math_parser::compile_formula("PI + E + SIN(X) + K", lookup));
    EXPECT_EQ(asked, (std::vector<std::string>{"X", "K"}));
}

TEST(FormulaLexer, Tokens)
{
    using math_parser::token_id;
    struct lex_case
    {
        const char* text;
        token_id id;
        const char* rest;
    };
    // next_token skips leading whitespace and takes the longest operator: >>= is >> then =, and
    // &&& is && then &. Dots belong to identifiers. A name followed by optional whitespace and (
    // is a function name, with rest starting after the (. Without the ( it stays an identifier.
    const lex_case cases[] = {
        {"  ** 2", token_id::power, " 2"},
        {">>=", token_id::shift_right, "="},
        {"<>1", token_id::not_equal, "1"},
        {"&&&", token_id::logical_and, "&"},
        {"<", token_id::less, ""},
        {"~x", token_id::bitwise_not, "x"},
        {"12abc", token_id::number, "abc"},
        {"Gain.Max+1", token_id::identifier, "+1"},
        {"_a (", token_id::function_name, ""},
        {"f \t(1)", token_id::function_name, "1)"},
        {"f 1", token_id::identifier, "1"},
    };
    for (const auto& c : cases) {
        const auto t = math_parser::next_token(c.text);
        EXPECT_EQ(t.id, c.id) << c.text;
        EXPECT_EQ(t.rest, c.rest) << c.text;
    }
    // At the end of the text, or at a character no token starts with, the id is end. end_code
    // tells the two cases apart, and rest keeps the bad character.
    const auto end = math_parser::next_token(" \n");
    EXPECT_EQ(end.id, token_id::end);
    EXPECT_EQ(end.end_code, math_parser::parse_result_code::end_of_text);
    const auto bad = math_parser::next_token(" @x");
    EXPECT_EQ(bad.id, token_id::end);
    EXPECT_EQ(bad.end_code, math_parser::parse_result_code::invalid_token);
    EXPECT_EQ(bad.rest, "@x");

    EXPECT_EQ(math_parser::count_tokens("SIN(a, (b)) ? 1 : 2"), 6U); // SIN( a b ? 1 2
    // Counting stops at the invalid $, so only 1 and + count.
    EXPECT_EQ(math_parser::count_tokens("1 + $ 2"), 2U);
}

// A description is outside input: deep nesting and inlining that doubles at every step must end
// in an error, not in a stack overflow or a formula of unbounded size.
TEST(FormulaCompile, NestingAndSizeAreBounded)
{
    // Builds depth copies of open, then a 1, then depth copies of close.
    const auto nested = [](int depth, std::string_view open, std::string_view close) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += open;
        }
        text += "1";
        for (int i = 0; i < depth; ++i) {
            text += close;
        }
        return text;
    };
    const int limit = math_parser::max_formula_depth;
    // limit - 1 levels compile and limit + 1 levels fail. The 100000-level forms check that each
    // kind of nesting (parentheses, unary minus, calls, conditionals) is cut off at the limit
    // instead of recursing.
    const std::string within = nested(limit - 1, "(", ")");
    const std::string beyond = nested(limit + 1, "(", ")");
    const std::string deep = nested(100000, "(", ")");
    const std::string deep_unary = nested(100000, "-", "");
    const std::string deep_calls = nested(100000, "ABS(", ")");
    const std::string deep_conditional = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) {
            text += "c ? 1 : ";
        }
        return text + "2";
    }();
    check_all({
        {within.c_str(), int64_t{1}},
        {beyond.c_str(), too_deep},
        {deep.c_str(), too_deep},
        {deep_unary.c_str(), too_deep},
        {deep_calls.c_str(), too_deep},
        {deep_conditional.c_str(), too_deep},
    });

    // Long flat formulas are not nested: only their size counts.
    std::string sum = "1";
    // n ones joined by n - 1 pluses give 2n - 1 tokens. With n = max_formula_tokens / 2 that stays
    // within the limit, while two more +1 add four tokens and exceed it.
    for (size_t i = 1; i < math_parser::max_formula_tokens / 2; ++i) {
        sum += "+1";
    }
    check({sum.c_str(), static_cast<int64_t>(math_parser::max_formula_tokens / 2)});
    check({(sum + "+1+1").c_str(), token_not_stored});

    // A sub-formula that no longer fits where it is inlined.
    compiled_formula_data big;
    // big holds exactly max_formula_tokens constants. Alone it fits, but 1 + Big needs two more
    // tokens and fails.
    for (size_t i = 0; i < math_parser::max_formula_tokens; ++i) {
        big.push_back(token::int_constant(1));
    }
    const math_parser::lookup_function lookup = [&](std::string_view) {
        return std::optional<lookup_func_result_t>{lookup_func_result_t{0, &big, {}}};
    };
    genicam_log_recorder log;
    EXPECT_TRUE(math_parser::compile_formula("Big", lookup));
    EXPECT_FALSE(math_parser::compile_formula("1 + Big", lookup));
}

} // namespace
