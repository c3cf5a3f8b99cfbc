/*
 * Checks math_parser::scan_number, which returns the consumed prefix of a text and the number it
 * read, against parse_value on the same text. The table fixes the literal rules. Integers may be
 * decimal or 0x hex and may follow whitespace and any run of signs. A double takes at most one
 * leading minus. Values up to 2^64-1 wrap into int64_t, while longer ones or overflowing exponents
 * are rejected. Scanning stops at the first character that does not fit. For every case,
 * parse_value succeeds exactly when scan_number consumed something, and it agrees on whether the
 * result is an integer.
 */
#include "math_parser/math_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <variant>

namespace {

using math_parser::scan_number;

// Marks a row whose text must yield no number.
struct no_number
{
};

struct literal_case
{
    const char* text;
    std::variant<no_number, int64_t, double> expected;
    // Length of the expected prefix; left 0 for no_number rows.
    size_t consumed = 0;
};

TEST(NumberLiterals, Scan)
{
    // Signs cancel pairwise, so '--5' gives 5 and '-+ 3' gives -3. '0x' consumes only the '0', and
    // '0x1.8' consumes only the '0' and yields the double 0.0. Leading zeros do not count toward
    // overflow, so '0x0000FFFFFFFFFFFFFFFF' is -1. '12e' stops before the bare exponent marker and
    // yields the double 12.0.
    const literal_case cases[] = {
        {"42", int64_t{42}, 2},
        {"-0x10", int64_t{-16}, 5},
        {"0X1f", int64_t{31}, 4},
        {"+7", int64_t{7}, 2},
        {" 7", int64_t{7}, 2},
        {"--5", int64_t{5}, 3},
        {"\t\n-+ 3", int64_t{-3}, 6},
        {"1.5e3", 1500.0, 5},
        {"1e5", 100000.0, 3},
        {"5.", 5.0, 2},
        {"-1.5", -1.5, 4},
        {"+1.5", no_number{}},
        {" 1.5", no_number{}},
        {"- 1.5", no_number{}},
        {"12abc", int64_t{12}, 2},
        {"1.5.6", 1.5, 3},
        {"0x", int64_t{0}, 1},
        {"0xg", no_number{}},
        {"0x1FFFFFFFFFFFFFFFF", no_number{}},
        {"0x0000FFFFFFFFFFFFFFFF", int64_t{-1}, 22},
        {"18446744073709551616", no_number{}},
        {"18446744073709551615", int64_t{-1}, 20},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min(), 20},
        {"0xFFFFFFFFFFFFFFFF", int64_t{-1}, 18},
        {"0x1.8", 0.0, 1},
        {"1e999", no_number{}},
        {"12e", 12.0, 2},
        {"", no_number{}},
        {" +-", no_number{}},
        {"x1", no_number{}},
        {".5", no_number{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // scan_number returns a pair-like result whose members are consumed and value.
        const auto [consumed, value] = scan_number(c.text);
        const auto parsed = math_parser::parse_value(c.text);
        if (std::holds_alternative<no_number>(c.expected)) {
            // An empty consumed prefix is how scan_number reports that no number was found.
            EXPECT_TRUE(consumed.empty());
            EXPECT_FALSE(parsed);
            continue;
        }
        EXPECT_EQ(consumed, std::string_view(c.text).substr(0, c.consumed));
        ASSERT_TRUE(parsed);
        if (const auto* i = std::get_if<int64_t>(&c.expected)) {
            EXPECT_TRUE(value.is_int());
            EXPECT_EQ(value.int_value(), *i);
        } else {
            EXPECT_FALSE(value.is_int());
            // Exact equality holds because every expected double here is exactly representable.
            EXPECT_EQ(value.double_value(), std::get<double>(c.expected));
        }
        EXPECT_EQ(parsed->is_int(), value.is_int());
    }
}

// scan_number stops at the end of the string_view even when more digits follow in memory. '1234'
// cut to 2 gives 12, and '2.5e1' cut to 3 gives 2.5, not 25.
TEST(NumberLiterals, ReadsOnlyTheGivenLength)
{
    const char text[] = "1234";
    const auto [consumed, value] = scan_number(std::string_view(text, 2));
    EXPECT_EQ(consumed, "12");
    EXPECT_EQ(value.int_value(), 12);
    const auto dbl = scan_number(std::string_view("2.5e1", 3));
    EXPECT_EQ(dbl.consumed, "2.5");
    EXPECT_EQ(dbl.value.double_value(), 2.5);
}

} // namespace
