// Compiling formula text: a lexer and a recursive-descent parser that emit reverse Polish tokens.

#include "math_parser/math_parser.h"

#include "math_parser/char_classes.h"
#include "impl/log.h"

#include <genicam/error.h>

#include <algorithm>
#include <array>
#include <span>

namespace math_parser {
namespace {

using GenICam::impl::log;
using GenICam::impl::log_level_error;

// Accepts letters, digits, '_' and '.', so a dotted name such as a.b_1 lexes as one identifier;
// next_token refuses a digit as the first character.
constexpr bool is_identifier_char(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Uses the locale-free is_space, so formula text lexes the same under any C locale; the result
// views the same buffer.
std::string_view skip_space(std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    return text.substr(i);
}

struct operator_text
{
    std::string_view text;
    token_id id;
};

// Two-character operators are tried first, each list in this order.
constexpr std::array<operator_text, 8> two_char_operators{{
    {"**", token_id::power},
    {">>", token_id::shift_right},
    {"<<", token_id::shift_left},
    {">=", token_id::greater_equal},
    {"<=", token_id::less_equal},
    {"<>", token_id::not_equal},
    {"&&", token_id::logical_and},
    {"||", token_id::logical_or},
}};

// Matched on the first character alone, and only after every two-character spelling has failed; so
// "a<>b" is already not_equal before '<' is tried.
constexpr std::array<operator_text, 17> one_char_operators{{
    {"(", token_id::open_paren},
    {")", token_id::close_paren},
    {">", token_id::greater},
    {"<", token_id::less},
    {"=", token_id::equal},
    {"%", token_id::modulo},
    {"*", token_id::multiply},
    {"/", token_id::divide},
    {"+", token_id::plus},
    {"-", token_id::minus},
    {"&", token_id::bit_and},
    {"|", token_id::bit_or},
    {"^", token_id::bit_xor},
    {"~", token_id::bitwise_not},
    {"?", token_id::question},
    {":", token_id::colon},
    {",", token_id::comma},
}};

// The binary operators of each precedence level, loosest first; all left-associative.
constexpr token_id comparison_and_logic[] = {token_id::greater_equal, token_id::less_equal, token_id::not_equal,
                                             token_id::greater,       token_id::less,       token_id::equal,
                                             token_id::logical_and,   token_id::logical_or};
constexpr token_id bit_operators[] = {token_id::bit_and, token_id::bit_or, token_id::bit_xor, token_id::shift_right,
                                      token_id::shift_left};
constexpr token_id additive[] = {token_id::plus, token_id::minus};
constexpr token_id multiplicative[] = {token_id::power, token_id::modulo, token_id::multiply, token_id::divide};
// The index is the level number that parse_binary_level takes. Comparisons and logic share level
// 0, so "a && b = c" groups as (a && b) = c. Bit operators are looser than additive ones, so "a &
// b + c" is a & (b + c). Power sits with multiplication, so "2 ** 3 ** 2" is (2 ** 3) ** 2.
constexpr std::array<std::span<const token_id>, 4> level_operators{comparison_and_logic, bit_operators, additive,
                                                                   multiplicative};

// A linear search over the few ids of one level; level must be below 4.
bool in_level(size_t level, token_id id) noexcept
{
    const auto ids = level_operators[level];
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Where a parsing step stopped: its code and the text at which it stopped.
struct step
{
    // stopped means the step succeeded and parsing may go on at view; any other code makes the
    // callers return at once.
    parse_result_code code;
    std::string_view view;
};

// True for end_of_text too, so reaching the end unwinds every level just like an error;
// compile_formula then tells the two apart.
constexpr bool failed(const step& s) noexcept
{
    return s.code != parse_result_code::stopped;
}

// The formula being filled, the lookup of names, and the nesting depth reached.
struct token_state_container
{
    // Held by reference, so the formula (a local of compile_formula) and lookup (its parameter)
    // must outlive the parse.
    compiled_formula_data& formula;
    const lookup_function& lookup;
    // Raised by each parse_expression call and by each unary operator through depth_scope; the
    // four binary levels add no depth.
    int depth = 0;
};

// One nesting level for as long as it lives.
class depth_scope
{
public:
    explicit depth_scope(token_state_container& state) noexcept : state_(state) { ++state_.depth; }
    ~depth_scope() { --state_.depth; }
    depth_scope(const depth_scope&) = delete;
    depth_scope& operator=(const depth_scope&) = delete;

    // Checked right after the increment, so the level that passes max_formula_depth is refused
    // before it parses anything; the destructor still undoes the increment.
    bool too_deep() const noexcept { return state_.depth > max_formula_depth; }

private:
    token_state_container& state_;
};

// Refuses once max_formula_tokens tokens are held, or when push_back reports failure; the && keeps
// push_back from running once the limit is reached.
bool add_token(token_state_container& state, const token& t)
{
    return state.formula.size() < max_formula_tokens && state.formula.push_back(t);
}

// negate, bitwise_not and question map to fixed tokens. Every other id goes to find_operator by
// its numeric value, and an id it does not know gives false, just as a full formula does.
bool add_operator_token(token_state_container& state, token_id id)
{
    switch (id) {
    case token_id::negate:
        return add_token(state, token::unary(&op_negate));
    case token_id::bitwise_not:
        return add_token(state, token::unary(&op_bitwise_not));
    case token_id::question:
        return add_token(state, token::conditional());
    default:
        break;
    }
    const binary_function f = find_operator(static_cast<uint32_t>(id));
    return f != nullptr && add_token(state, token::binary(f));
}

// The call of a function with that many arguments; none of that name and count is unknown_function.
parse_result_code add_function_token(token_state_container& state, std::string_view name, size_t arguments)
{
    // Only one- and two-argument calls exist; a call with three arguments, or with a name found in
    // neither table, is unknown_function.
    if (arguments == 1) {
        if (const unary_function f = find_unary_function(name)) {
            return add_token(state, token::unary(f)) ? parse_result_code::stopped
                                                      : parse_result_code::token_not_stored;
        }
    } else if (arguments == 2) {
        if (const binary_function f = find_binary_function(name)) {
            return add_token(state, token::binary(f)) ? parse_result_code::stopped
                                                       : parse_result_code::token_not_stored;
        }
    }
    return parse_result_code::unknown_function;
}

bool add_identifier_token(token_state_container& state, std::string_view name)
{
    // An empty lookup function finds nothing, so with one every name that is not a built-in
    // constant fails.
    const std::optional<lookup_func_result_t> found =
        state.lookup ? state.lookup(name) : std::optional<lookup_func_result_t>{};
    if (!found) {
        log(log_level_error, "Failed to map variable '{}' to either a constant or a pValue.", name);
        return false;
    }
    // A nonzero id takes precedence over sub_formula and value.
    if (found->id != 0) {
        return add_token(state, token::variable(found->id));
    }
    if (const compiled_formula_data* sub = found->sub_formula) {
        // Written as a subtraction from the limit so that no sum can overflow; add_token keeps the
        // size at or below the limit, so the difference is never negative. A sub-formula that fits
        // is copied inline token by token.
        if (sub->size() > max_formula_tokens - state.formula.size()) {
            return false;
        }
        for (const token& t : *sub) {
            if (!add_token(state, t)) {
                return false;
            }
        }
        return true;
    }
    // With neither an id nor a sub-formula, the lookup gave a plain value, which is stored as an
    // int or a double constant, whichever it holds.
    const tValue v = found->value;
    return add_token(state, v.is_int() ? token::int_constant(v.int_value()) : token::double_constant(v.double_value()));
}

step parse_expression(token_state_container& state, std::string_view text);
step parse_factor(token_state_container& state, const lexical_token& current);

// For an end token: its end_code (invalid_token when next_token met a character it cannot lex) and
// its rest.
step end_step(const lexical_token& t) noexcept
{
    return {t.end_code, t.rest};
}

// One precedence level, from 0 (comparisons and logic) to 3 (multiplicative); its operands are
// the next level's, the last level's are factors.
step parse_binary_level(token_state_container& state, size_t level, const lexical_token& first)
{
    // Level 3 takes factors as operands; the other levels recurse one level down, so a higher
    // level always binds tighter.
    const auto parse_operand = [&](const lexical_token& t) {
        return level + 1 == level_operators.size() ? parse_factor(state, t) : parse_binary_level(state, level + 1, t);
    };
    // Trace of "1 + 2 * 3" at level 2: operand 1 is emitted and '+' is taken. The level-3 operand
    // call then emits 2, 3 and multiply and returns end_of_text, after which plus is emitted,
    // giving 1 2 3 * +.
    step left = parse_operand(first);
    if (failed(left)) {
        return left;
    }
    for (;;) {
        const lexical_token op = next_token(left.view);
        if (op.id == token_id::end) {
            return end_step(op);
        }
        if (!in_level(level, op.id)) {
            // Returns the view before the operator, not op.rest, so the looser level that called
            // this one lexes the same operator again.
            return {parse_result_code::stopped, left.view};
        }
        const lexical_token after = next_token(op.rest);
        if (after.id == token_id::end) {
            return end_step(after); // a trailing operator is dropped
        }
        const step right = parse_operand(after);
        // Emitted even after a failed operand: the end of the text is a success.
        if (!add_operator_token(state, op.id)) {
            return {parse_result_code::token_not_stored, op.rest};
        }
        if (failed(right)) {
            return right;
        }
        left = right;
    }
}

step parse_call_arguments(token_state_container& state, const lexical_token& function)
{
    // Counts the commas seen plus one; function.rest already starts after the '(' that next_token
    // consumed.
    size_t arguments = 1;
    std::string_view text = function.rest;
    for (;;) {
        const step argument = parse_expression(state, text);
        if (failed(argument)) {
            return argument; // an argument list cut off by the end of the text is a success
        }
        const lexical_token next = next_token(argument.view);
        if (next.id == token_id::close_paren) {
            const parse_result_code code = add_function_token(state, function.name, arguments);
            if (code == parse_result_code::unknown_function) {
                // The view is the function's name, so the log shows which call was unknown.
                return {code, function.name};
            }
            return {code, next.rest};
        }
        if (next.id != token_id::comma) {
            // Reached for any token other than ')' or ',' after an argument, such as the 2 in "f(1
            // 2)".
            return {parse_result_code::missing_argument_end, argument.view};
        }
        ++arguments;
        text = next.rest;
    }
}

step parse_factor(token_state_container& state, const lexical_token& current)
{
    switch (current.id) {
    case token_id::function_name:
        return parse_call_arguments(state, current);
    case token_id::number: {
        const token t = current.value.is_int() ? token::int_constant(current.value.int_value())
                                               : token::double_constant(current.value.double_value());
        if (!add_token(state, t)) {
            return {parse_result_code::token_not_stored, current.rest};
        }
        return {parse_result_code::stopped, current.rest};
    }
    case token_id::identifier:
        // A name that find_constant knows is stored as its double value and never reaches lookup,
        // even when lookup knows that name too.
        if (const auto constant = find_constant(current.name)) {
            if (!add_token(state, token::double_constant(constant->double_value()))) {
                return {parse_result_code::token_not_stored, current.rest};
            }
        } else if (!add_identifier_token(state, current.name)) {
            // The view is the name itself, so the log names the variable; a full formula inside
            // add_identifier_token is also reported under this code.
            return {parse_result_code::unknown_name, current.name};
        }
        return {parse_result_code::stopped, current.rest};
    case token_id::open_paren: {
        const step inner = parse_expression(state, current.rest);
        // Unlike elsewhere, reaching the end of the text inside parentheses is an error: "(1 + 2"
        // fails with missing_close_paren.
        if (inner.code == parse_result_code::end_of_text) {
            return {parse_result_code::missing_close_paren, inner.view};
        }
        if (failed(inner)) {
            return inner;
        }
        const lexical_token close = next_token(inner.view);
        if (close.id != token_id::close_paren) {
            return {parse_result_code::missing_close_paren, inner.view};
        }
        return {parse_result_code::stopped, close.rest};
    }
    default:
        break;
    }

    // A unary operator and its operand.
    const lexical_token operand = next_token(current.rest);
    // The operand is lexed before the operator kind is checked, so a lone "-" or "2 * -" gives
    // missing_operand.
    if (operand.id == token_id::end) {
        return {parse_result_code::missing_operand, operand.rest};
    }
    token_id emitted;
    switch (current.id) {
    case token_id::minus:
        emitted = token_id::negate;
        break;
    case token_id::bitwise_not:
        emitted = token_id::bitwise_not;
        break;
    // Unary plus emits no token: "+x" compiles to x alone.
    case token_id::plus:
        emitted = token_id::plus;
        break;
    // Any other token where a factor belongs ends here, such as the '*' of "* 2".
    default:
        return {parse_result_code::no_factor, current.rest};
    }
    const depth_scope scope(state);
    if (scope.too_deep()) {
        return {parse_result_code::nested_too_deeply, current.rest};
    }
    // The operand is one factor, so a unary operator binds tighter than any binary one: "-2 ** 2"
    // gives 2 negate 2 power, that is (-2) ** 2.
    const step inner = parse_factor(state, operand);
    if (emitted != token_id::plus && !add_operator_token(state, emitted)) {
        return {parse_result_code::token_not_stored, inner.view};
    }
    return inner;
}

step parse_expression(token_state_container& state, std::string_view text)
{
    // Each nested expression (parenthesised, a call argument or a conditional branch) costs one
    // depth level.
    const depth_scope scope(state);
    if (scope.too_deep()) {
        return {parse_result_code::nested_too_deeply, text};
    }
    const lexical_token first = next_token(text);
    if (first.id == token_id::end) {
        return end_step(first); // an empty or blank formula emits nothing
    }
    step condition = parse_binary_level(state, 0, first);
    if (failed(condition)) {
        return condition;
    }
    for (;;) {
        const lexical_token question = next_token(condition.view);
        if (question.id != token_id::question) {
            return {parse_result_code::stopped, condition.view};
        }
        // Branches are whole expressions, so "a ? b : c ? d : e" groups as a ? b : (c ? d : e);
        // the tokens come out as condition, then-branch, else-branch, conditional.
        const step then = parse_expression(state, question.rest);
        if (failed(then)) {
            return then; // no conditional token: "c ? 1" leaves c and 1
        }
        const lexical_token colon = next_token(then.view);
        if (colon.id != token_id::colon) {
            return {parse_result_code::missing_colon, then.view};
        }
        const step otherwise = parse_expression(state, colon.rest);
        // Emitted before otherwise is checked, so a text that ends inside the else-branch still
        // gets its conditional token.
        if (!add_operator_token(state, token_id::question)) {
            return {parse_result_code::token_not_stored, otherwise.view};
        }
        if (failed(otherwise)) {
            return otherwise;
        }
        condition = otherwise;
    }
}

struct parse_tree_result
{
    parse_result_code code;
    std::string_view view;
    std::string_view text; // of codes 2 and up
};

parse_tree_result km_parse_tree(token_state_container& state, std::string_view text)
{
    const step result = parse_expression(state, text);
    return {result.code, result.view, result.code > parse_result_code::end_of_text ? result_code_text(result.code) : ""};
}

} // namespace

std::string_view result_code_text(parse_result_code code) noexcept
{
    // The default covers stopped and any code outside this list, giving an empty text.
    switch (code) {
    case parse_result_code::end_of_text:
        return "End of file";
    case parse_result_code::invalid_token:
        return "Invalid token found.";
    case parse_result_code::unknown_name:
        return "Failed to map a variable name to a identifier_id";
    case parse_result_code::unknown_function:
        return "Failed to map a function identifier to a actual function.";
    case parse_result_code::token_not_stored:
        return "Failed to add token to output.";
    case parse_result_code::missing_argument_end:
        return "Failed to find closing ')' or ','";
    case parse_result_code::missing_colon:
        return "expected colon for tri-nary operator.";
    case parse_result_code::missing_close_paren:
        return "Failed to find a ')'.";
    case parse_result_code::missing_operand:
        return "Failed to find token after unary operator.";
    case parse_result_code::no_factor:
        return "Failed to find terminal symbol for factor.";
    case parse_result_code::token_not_evaluated:
        return "Failed to evaluate token.";
    case parse_result_code::nested_too_deeply:
        return "Formula nested too deeply.";
    default:
        return "";
    }
}

lexical_token next_token(std::string_view text) noexcept
{
    lexical_token t;
    // Leading space never reaches the tables; a blank rest gives the end token with the end code
    // of a default lexical_token.
    text = skip_space(text);
    if (text.empty()) {
        t.rest = text;
        return t;
    }
    for (const auto& op : two_char_operators) {
        if (text.starts_with(op.text)) {
            t.id = op.id;
            t.rest = text.substr(2);
            return t;
        }
    }
    for (const auto& op : one_char_operators) {
        // '-' is matched as an operator before scan_number is tried, so "-5" lexes as minus and 5
        // and compiles to 5 negate.
        if (text.front() == op.text.front()) {
            t.id = op.id;
            t.rest = text.substr(1);
            return t;
        }
    }
    // scan_number reports the characters it used; none means the text does not start with a
    // number.
    if (const auto [consumed, value] = scan_number(text); !consumed.empty()) {
        t.id = token_id::number;
        t.value = value;
        t.rest = text.substr(consumed.size());
        return t;
    }
    size_t length = 0;
    // A leading digit that scan_number refused cannot start an identifier, so length stays 0 and
    // the token is invalid_token.
    if (!is_digit(text.front())) {
        while (length < text.size() && is_identifier_char(text[length])) {
            ++length;
        }
    }
    if (length == 0) {
        t.end_code = parse_result_code::invalid_token;
        // rest stays at the unreadable character, so the view of the failure starts there.
        t.rest = text;
        return t;
    }
    t.name = text.substr(0, length);
    const std::string_view after = skip_space(text.substr(length));
    // Space may stand between a name and '(': "sin (x)" is function_name "sin" with rest "x)".
    if (!after.empty() && after.front() == '(') {
        t.id = token_id::function_name;
        t.rest = after.substr(1);
    } else {
        t.id = token_id::identifier;
        t.rest = after;
    }
    return t;
}

size_t count_tokens(std::string_view text) noexcept
{
    size_t count = 0;
    for (lexical_token t = next_token(text); t.id != token_id::end; t = next_token(t.rest)) {
        // Skips tokens that emit nothing: "(a + b) * 2" counts a, +, b, *, 2, which is 5. It is
        // only an estimate, since sub-formulas expand and unary plus emits nothing.
        if (t.id != token_id::open_paren && t.id != token_id::close_paren && t.id != token_id::colon &&
            t.id != token_id::comma) {
            ++count;
        }
    }
    return count;
}

std::expected<compiled_formula_data, std::error_code> compile_formula(std::string_view text,
                                                                      const lookup_function& lookup)
{
    compiled_formula_data formula;
    // One reservation for ordinary formulas; a failed one shows as a token that cannot be stored.
    static_cast<void>(formula.reserve(std::min(count_tokens(text), max_formula_tokens)));
    token_state_container state{formula, lookup};
    const parse_tree_result result = km_parse_tree(state, text);
    // stopped means the parse ended before the text did: in "1 ) 5" the ')' ends it, the formula
    // holds only 1, and ") 5" is never read.
    if (result.code == parse_result_code::stopped || result.code == parse_result_code::end_of_text) {
        return formula;
    }
    log(log_level_error, "km_parse_tree failed with result={}. Last token view: '{}'.", result.text, result.view);
    return std::unexpected{GenICam::make_error_code(GenICam::error::formula_parse_failed)};
}

} // namespace math_parser
