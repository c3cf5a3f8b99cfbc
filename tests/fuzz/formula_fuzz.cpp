// Compiles arbitrary formula text with a few known names and evaluates it with variables of
// every kind: integers at the limits, doubles that are not finite, and reads that fail.

#include "impl/log.h"
#include "math_parser/math_parser.h"

#include <genicam/error.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

using math_parser::tValue;

// Matches the log sink's signature and ignores every argument, so nothing the parser logs is
// printed.
void discard(const std::source_location&, int, const std::string&) {}

// The values the first input byte picks for TO/FROM and the variables.
constexpr tValue values[] = {
    tValue::from_int(0),
    tValue::from_int(-1),
    tValue::from_int(std::numeric_limits<int64_t>::min()),
    tValue::from_int(std::numeric_limits<int64_t>::max()),
    tValue::from_double(0.5),
    tValue::from_double(-2.5),
    tValue::from_double(std::numeric_limits<double>::quiet_NaN()),
    tValue::from_double(std::numeric_limits<double>::infinity()),
};
// Eight, the table's length; both the selector and the resolver's derived index are reduced modulo
// it.
constexpr size_t value_count = sizeof values / sizeof values[0];

// Built once, on the first call, into a function-local static, so every lookup of S gets the same
// address. The tokens go variable, variable, operator, constant, operator, with each operator
// after its operands. Id 1000 is the id that lookup gives A.
const math_parser::compiled_formula_data& sub_formula()
{
    // "A * A + 1", as an Expression would be inlined.
    static const math_parser::compiled_formula_data formula = [] {
        math_parser::compiled_formula_data f;
        static_cast<void>(f.push_back(math_parser::token::variable(1000)));
        static_cast<void>(f.push_back(math_parser::token::variable(1000)));
        static_cast<void>(f.push_back(math_parser::token::binary(math_parser::find_operator(4))));
        static_cast<void>(f.push_back(math_parser::token::int_constant(1)));
        static_cast<void>(f.push_back(math_parser::token::binary(math_parser::find_operator(2))));
        return f;
    }();
    return formula;
}

// TO and FROM share id 512. A, B and C get 1000 + (letter − 'A'), so C is 1002. K and D come back
// with id 0 and a fixed value, and S with a pointer to the inlined formula. Any other name gives
// nullopt.
std::optional<math_parser::lookup_func_result_t> lookup(std::string_view name)
{
    if (name == "TO" || name == "FROM") {
        return math_parser::lookup_func_result_t{512, nullptr, {}};
    }
    if (name == "A" || name == "B" || name == "C") {
        return math_parser::lookup_func_result_t{1000 + static_cast<uint64_t>(name[0] - 'A'), nullptr, {}};
    }
    if (name == "K") {
        return math_parser::lookup_func_result_t{0, nullptr, tValue::from_int(7)};
    }
    if (name == "D") {
        return math_parser::lookup_func_result_t{0, nullptr, tValue::from_double(-0.0)};
    }
    if (name == "S") {
        return math_parser::lookup_func_result_t{0, &sub_formula(), {}};
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GenICam::impl::set_log_sink(&discard, GenICam::impl::log_level_info);
    if (size == 0) {
        return 0;
    }
    // The first byte only steers values; the remaining size − 1 bytes are the formula text.
    const uint8_t selector = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    static_cast<void>(math_parser::parse_value(text));
    static_cast<void>(math_parser::count_tokens(text));

    const auto formula = math_parser::compile_formula(text, &lookup);
    if (!formula) {
        return 0;
    }
    if (formula->size() > math_parser::max_formula_tokens) {
        std::abort(); // the bound on compiled formulas does not hold
    }
    // Example: selector 0x85 (133) gives values[133 % 8] = values[5], the double -2.5.
    const tValue input = values[selector % value_count];
    const auto resolver = [&](uint64_t id) -> std::expected<tValue, std::error_code> {
        if (id == 512) {
            return input;
        }
        if (id == 1002 && (selector & 0x80) != 0) {
            return std::unexpected{GenICam::make_error_code(GenICam::error::node_not_available)};
        }
        // Continuing the example: 133 / 8 = 16, so A (id 1000) reads values[1016 % 8] = values[0],
        // integer 0, and B reads values[1], integer -1. Because bit 0x80 is set, reads of C fail.
        return values[(selector / value_count + id) % value_count];
    };
    static_cast<void>(math_parser::exec_compiled_formula(*formula, resolver));
    return 0;
}
