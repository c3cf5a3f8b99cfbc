/*
 * Parses number literals of the formula language: scan_number skips signs and white space, reads
 * decimal or 0x-hexadecimal digits with the shared unsigned 64-bit parsers, and rereads the text
 * with std::from_chars when a '.', 'e' or 'E' follows the digits. parse_value only checks that
 * something was consumed.
 */
#include "math_parser/math_parser.h"

#include "math_parser/char_classes.h"
#include "impl/xml_parse_helper.h"

#include <charconv>

namespace math_parser {
namespace {

constexpr bool is_hex_digit(char c) noexcept
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

scan_result scan_number(std::string_view text) noexcept
{
    // Signs and white space up to the first digit.
    bool negative = false;
    size_t pos = 0;
    // Each '-' toggles the sign, so "--5" gives 5 and "+ -5" gives -5; any other character before
    // a digit, such as the '.' of ".5", means no number.
    while (pos < text.size() && !is_digit(text[pos])) {
        if (text[pos] == '-') {
            negative = !negative;
        } else if (text[pos] != '+' && !is_space(text[pos])) {
            return {};
        }
        ++pos;
    }
    if (pos == text.size()) {
        return {};
    }

    const std::string_view rest = text.substr(pos);
    // At least one character must follow "0x" for it to count as hexadecimal; a bare "0x" reads as
    // the decimal 0 with "x" left over.
    const bool hex = rest.size() >= 3 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    const size_t first = hex ? 2 : 0;
    size_t last = first;
    while (last < rest.size() && (hex ? is_hex_digit(rest[last]) : is_digit(rest[last]))) {
        ++last;
    }
    const std::string_view digits = rest.substr(first, last - first);
    const auto magnitude = hex ? GenICam::impl::parse_hex_uint64(digits)
                               : GenICam::impl::parse_decimal_uint64(digits);
    if (!magnitude) {
        return {};
    }
    const size_t end = pos + last;

    if (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
        // A double is read from the very start: a leading '+' or blank makes it fail.
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                               std::chars_format::general);
        if (ec != std::errc{}) {
            return {};
        }
        // Only the characters std::from_chars used are consumed: "1.5e3abc" consumes "1.5e3" and
        // gives 1500.0.
        return {text.substr(0, static_cast<size_t>(ptr - text.data())), tValue::from_double(value)};
    }

    // Negation is done modulo 2^64, so "-1" gives -1 and "0xFFFFFFFFFFFFFFFF" also gives -1 as
    // int64.
    const uint64_t bits = negative ? 0 - *magnitude : *magnitude;
    // The consumed text includes leading signs and blanks: " -12 " consumes " -12".
    return {text.substr(0, end), tValue::from_int(static_cast<int64_t>(bits))};
}

std::optional<tValue> parse_value(std::string_view text) noexcept
{
    const auto [consumed, value] = scan_number(text);
    // Trailing text is not checked: "12abc" gives 12.
    if (consumed.empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace math_parser
