/*
 * Turns the text of an XML device description into typed values: integers in decimal or
 * 0x-prefixed hex, doubles, booleans, the schema's enumeration words, GUIDs, names and URLs. The
 * get_element_* readers fetch one child element's text, run one of these parsers through
 * read_element, and substitute a default or no value when the text is missing or unparsable.
 * get_node_text returns only an element's first text part (pugixml's text()), so join_split_texts
 * merges split parts such as plain text followed by CDATA into one, letting later reads see the
 * whole text. The parsers allocate nothing and return std::nullopt on failure, leaving logging to
 * the readers.
 */
#include "impl/xml_parse_helper.h"

#include "impl/log.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace GenICam::impl {
namespace {

constexpr bool is_decimal_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else; parse_hex_uint64 stops at
// the first -1.
constexpr int hex_digit_value(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A bare "0x" passes this check, and the empty remainder is then rejected by parse_hex_uint64.
constexpr bool has_hex_prefix(std::string_view text) noexcept
{
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Accumulates decimal digits from the start of `text` while the value stays at most
// limit * 10 + last_digit; a digit past that makes the result invalid, but the remaining digits
// are still consumed.
std::optional<uint64_t> read_decimal_digits(std::string_view text, uint64_t limit, int last_digit) noexcept
{
    uint64_t value = 0;
    bool valid = true;
    size_t i = 0;
    for (; i < text.size() && is_decimal_digit(text[i]); ++i) {
        const int digit = text[i] - '0';
        // The value may only grow while the result stays within limit * 10 + last_digit, so
        // nothing can wrap: for uint64, limit 1844674407370955161 with last digit 5 admits
        // 18446744073709551615, and one more digit sets valid to false.
        if (value < limit || (value == limit && digit <= last_digit)) {
            value = value * 10 + static_cast<uint64_t>(digit);
        } else {
            valid = false;
        }
    }
    // An empty text, a text that starts with a non-digit, or an overflow gives no value; digits
    // are read only up to the first non-digit, so "12abc" gives 12.
    if (i == 0 || !valid) {
        return std::nullopt;
    }
    return value;
}

template <class E>
using word_row = std::pair<std::string_view, E>;

// An exact, case-sensitive comparison in table order, with no trimming, so " RW" or "rw" gives no
// value.
template <class E, size_t N>
constexpr std::optional<E> match_word(std::string_view text, const std::array<word_row<E>, N>& words) noexcept
{
    for (const auto& [word, value] : words) {
        if (word == text) {
            return value;
        }
    }
    return std::nullopt;
}

// The words of the schema's enumerations.
constexpr std::array access_words{
    word_row<Access_t>{"RW", Access_t::RW},
    word_row<Access_t>{"RO", Access_t::RO},
    word_row<Access_t>{"WO", Access_t::WO},
};

constexpr std::array cachingmode_words{
    word_row<CachingMode_t>{"WriteThrough", CachingMode_t::WriteThrough},
    word_row<CachingMode_t>{"WriteAround", CachingMode_t::WriteAround},
    word_row<CachingMode_t>{"NoCache", CachingMode_t::NoCache},
};

constexpr std::array displaynotation_words{
    word_row<DisplayNotation_t>{"Automatic", DisplayNotation_t::Automatic},
    word_row<DisplayNotation_t>{"Fixed", DisplayNotation_t::Fixed},
    word_row<DisplayNotation_t>{"Scientific", DisplayNotation_t::Scientific},
};

constexpr std::array endianess_words{
    word_row<Endianess_t>{"LittleEndian", Endianess_t::LittleEndian},
    word_row<Endianess_t>{"BigEndian", Endianess_t::BigEndian},
};

constexpr std::array floatrepresentation_words{
    word_row<FloatRepresentation_t>{"Linear", FloatRepresentation_t::Linear},
    word_row<FloatRepresentation_t>{"Logarithmic", FloatRepresentation_t::Logarithmic},
    word_row<FloatRepresentation_t>{"PureNumber", FloatRepresentation_t::PureNumber},
};

constexpr std::array intrepresentation_words{
    word_row<IntRepresentation_t>{"Linear", IntRepresentation_t::Linear},
    word_row<IntRepresentation_t>{"Logarithmic", IntRepresentation_t::Logarithmic},
    word_row<IntRepresentation_t>{"Boolean", IntRepresentation_t::Boolean},
    word_row<IntRepresentation_t>{"PureNumber", IntRepresentation_t::PureNumber},
    word_row<IntRepresentation_t>{"HexNumber", IntRepresentation_t::HexNumber},
    word_row<IntRepresentation_t>{"IPV4Address", IntRepresentation_t::IPV4Address},
    word_row<IntRepresentation_t>{"MACAddress", IntRepresentation_t::MACAddress},
};

// Matched as literal strings: "1" without its plus sign is not one of the words.
constexpr std::array mergepriority_words{
    word_row<MergePriority_t>{"-1", MergePriority_t::Low},
    word_row<MergePriority_t>{"0", MergePriority_t::Mid},
    word_row<MergePriority_t>{"+1", MergePriority_t::High},
};

constexpr std::array namespace_words{
    word_row<NameSpace_t>{"Custom", NameSpace_t::Custom},
    word_row<NameSpace_t>{"Standard", NameSpace_t::Standard},
};

constexpr std::array sign_words{
    word_row<Sign_t>{"Signed", Sign_t::Signed},
    word_row<Sign_t>{"Unsigned", Sign_t::Unsigned},
};

constexpr std::array slope_words{
    word_row<Slope_t>{"Increasing", Slope_t::Increasing},
    word_row<Slope_t>{"Decreasing", Slope_t::Decreasing},
    word_row<Slope_t>{"Varying", Slope_t::Varying},
    word_row<Slope_t>{"Automatic", Slope_t::Automatic},
};

constexpr std::array standardnamespace_words{
    word_row<StandardNameSpace_t>{"None", StandardNameSpace_t::None},
    word_row<StandardNameSpace_t>{"IIDC", StandardNameSpace_t::IIDC},
    word_row<StandardNameSpace_t>{"GEV", StandardNameSpace_t::GEV},
    word_row<StandardNameSpace_t>{"CL", StandardNameSpace_t::CL},
    word_row<StandardNameSpace_t>{"U3V", StandardNameSpace_t::U3V},
    word_row<StandardNameSpace_t>{"CXP", StandardNameSpace_t::CXP},
    word_row<StandardNameSpace_t>{"CLHS", StandardNameSpace_t::CLHS},
};

constexpr std::array visibility_words{
    word_row<Visibility_t>{"Beginner", Visibility_t::Beginner},
    word_row<Visibility_t>{"Expert", Visibility_t::Expert},
    word_row<Visibility_t>{"Guru", Visibility_t::Guru},
    word_row<Visibility_t>{"Invisible", Visibility_t::Invisible},
};

constexpr std::array yesno_words{
    word_row<YesNo_t>{"Yes", YesNo_t::Yes},
    word_row<YesNo_t>{"No", YesNo_t::No},
};

// The shared sequence of the element readers: an empty text gives no value silently, an
// unparsable one logs `message` (identity, text).
template <class Parse>
auto read_element(const pugi::xml_node& element, const char* child, Parse parse,
                  located_format<std::string, std::string_view> message)
{
    // A missing child reads as an empty text as well, so a missing element and an empty one both
    // give the empty result without a log entry.
    const std::string_view text = get_element_text(element, child);
    decltype(parse(text)) result;
    if (text.empty()) {
        return result;
    }
    result = parse(text);
    // The log shows the element as describe_xml_node gives it, for example "Integer ('Width')",
    // followed by the rejected text.
    if (!result) {
        log(log_level_error, message, describe_xml_node(element), text);
    }
    return result;
}

bool is_text_node(const pugi::xml_node& node) noexcept
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

pugi::xml_node next_text_sibling(pugi::xml_node node) noexcept
{
    do {
        node = node.next_sibling();
    } while (node && !is_text_node(node));
    return node;
}

// The element's text parts after the first are appended to it and removed.
bool join_text_children(pugi::xml_node element)
{
    pugi::xml_node first = element.first_child();
    if (first && !is_text_node(first)) {
        first = next_text_sibling(first);
    }
    if (!first || !next_text_sibling(first)) {
        return true; // the usual case: one part or none
    }
    std::string text = first.value();
    for (pugi::xml_node part = next_text_sibling(first); part;) {
        // The following part is looked up before removal, because the removed node can no longer
        // lead to its sibling.
        const pugi::xml_node following = next_text_sibling(part);
        text += part.value();
        element.remove_child(part);
        part = following;
    }
    return first.set_value(text.data(), text.size());
}

} // namespace

std::optional<int64_t> parse_int64(std::string_view text) noexcept
{
    if (has_hex_prefix(text)) {
        const auto value = parse_hex_uint64(text.substr(2));
        if (!value) {
            return std::nullopt;
        }
        // Hex text is read as 64 unsigned bits and then cast, so "0xFFFFFFFFFFFFFFFF" gives -1.
        // Hex text takes no sign.
        return static_cast<int64_t>(*value);
    }
    return parse_decimal_int64(text);
}

std::optional<int64_t> parse_decimal_int64(std::string_view text) noexcept
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    // 9223372036854775807, or 9223372036854775808 after a '-'.
    const auto magnitude = read_decimal_digits(text, 922337203685477580ULL, negative ? 8 : 7);
    if (!magnitude) {
        return std::nullopt;
    }
    // The negation is done in unsigned arithmetic, so a magnitude of 9223372036854775808 wraps to
    // the bit pattern of INT64_MIN and the cast returns that value without signed overflow.
    return static_cast<int64_t>(negative ? 0 - *magnitude : *magnitude);
}

std::optional<uint64_t> parse_uint64(std::string_view text) noexcept
{
    if (has_hex_prefix(text)) {
        return parse_hex_uint64(text.substr(2));
    }
    return parse_decimal_uint64(text);
}

std::optional<uint64_t> parse_decimal_uint64(std::string_view text) noexcept
{
    return read_decimal_digits(text, 1844674407370955161ULL, 5);
}

std::optional<uint64_t> parse_hex_uint64(std::string_view text) noexcept
{
    uint64_t value = 0;
    bool valid = true;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex_digit_value(text[i]);
        if (digit < 0) {
            break;
        }
        // A shift happens only while the top nibble is clear, so 16 significant digits fit and a
        // 17th marks the text invalid. Leading zeros cost nothing because the value stays 0.
        if (value <= 0x0FFFFFFFFFFFFFFFULL) {
            value = (value << 4) | static_cast<uint64_t>(digit);
        } else {
            valid = false;
        }
    }
    if (i == 0 || !valid) {
        return std::nullopt;
    }
    return value;
}

// Only a decimal zero is turned away. A hex text is passed through as parse_hex_uint64 returns it,
// and an unparsable decimal text stays empty.
std::optional<uint64_t> parse_nonzero_uint64(std::string_view text) noexcept
{
    if (has_hex_prefix(text)) {
        return parse_hex_uint64(text.substr(2));
    }
    const auto value = parse_decimal_uint64(text);
    if (value == 0U) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_double(std::string_view text) noexcept
{
    // from_chars rejects a leading '+', so one is stripped first; a lone "+" is left in place and
    // fails. Characters after the number are not checked, so "1.5x" gives 1.5, and an out-of-range
    // text gives no value.
    if (text.size() > 1 && text[0] == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::general);
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parse_bool(std::string_view text) noexcept
{
    // Only these four exact spellings are accepted; "True" or "yes" gives no value.
    static constexpr std::array words{word_row<bool>{"true", true}, word_row<bool>{"1", true},
                                      word_row<bool>{"false", false}, word_row<bool>{"0", false}};
    return match_word(text, words);
}

std::optional<Access_t> parse_Access_t(std::string_view text) noexcept
{
    return match_word(text, access_words);
}

std::optional<CachingMode_t> parse_CachingMode_t(std::string_view text) noexcept
{
    return match_word(text, cachingmode_words);
}

std::optional<DisplayNotation_t> parse_DisplayNotation_t(std::string_view text) noexcept
{
    return match_word(text, displaynotation_words);
}

std::optional<Endianess_t> parse_Endianess_t(std::string_view text) noexcept
{
    return match_word(text, endianess_words);
}

std::optional<FloatRepresentation_t> parse_FloatRepresentation_t(std::string_view text) noexcept
{
    return match_word(text, floatrepresentation_words);
}

std::optional<IntRepresentation_t> parse_IntRepresentation_t(std::string_view text) noexcept
{
    return match_word(text, intrepresentation_words);
}

std::optional<MergePriority_t> parse_MergePriority(std::string_view text) noexcept
{
    return match_word(text, mergepriority_words);
}

std::optional<NameSpace_t> parse_NameSpace(std::string_view text) noexcept
{
    return match_word(text, namespace_words);
}

std::optional<Sign_t> parse_Sign_t(std::string_view text) noexcept
{
    return match_word(text, sign_words);
}

std::optional<Slope_t> parse_Slope_t(std::string_view text) noexcept
{
    return match_word(text, slope_words);
}

std::optional<StandardNameSpace_t> parse_StandardNameSpace(std::string_view text) noexcept
{
    return match_word(text, standardnamespace_words);
}

std::optional<Visibility_t> parse_Visibility(std::string_view text) noexcept
{
    return match_word(text, visibility_words);
}

std::optional<YesNo_t> parse_YesNo_t(std::string_view text) noexcept
{
    return match_word(text, yesno_words);
}

std::optional<guid_text> parse_guid(std::string_view text) noexcept
{
    guid_text guid{};
    // Only the length and the dashes at 8, 13, 18 and 23 (the 8-4-4-4-12 layout) are checked. The
    // other characters are copied without checking for hex digits, and text beyond guid_text's
    // size is ignored.
    if (text.size() < guid.size()) {
        return std::nullopt;
    }
    for (const size_t dash : {8, 13, 18, 23}) {
        if (text[dash] != '-') {
            return std::nullopt;
        }
    }
    std::memcpy(guid.data(), text.data(), guid.size());
    return guid;
}

std::vector<int64_t> parse_int64_list(std::string_view text)
{
    std::vector<int64_t> values;
    // The number of ';' plus one is the most parts the text can have, so push_back never
    // reallocates.
    values.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ';')) + 1);
    while (true) {
        const size_t sep = text.find(';');
        // Parts that parse_int64 rejects, empty ones included, are dropped without a log entry:
        // "1;;x;0x10" gives {1, 16}.
        if (const auto value = parse_int64(text.substr(0, sep))) {
            values.push_back(*value);
        }
        if (sep == std::string_view::npos) {
            break;
        }
        text.remove_prefix(sep + 1);
    }
    return values;
}

std::string_view get_attribute_text(const pugi::xml_node& element, const char* attribute) noexcept
{
    return element.attribute(attribute).value();
}

std::string_view get_node_text(const pugi::xml_node& element) noexcept
{
    return element.text().get();
}

// Walks the whole tree below root in document order, joining an element's text before descending
// into it. Returns false as soon as one join fails, leaving the elements after it unjoined.
bool join_split_texts(const pugi::xml_node& root)
{
    // Iterative: a description may nest elements arbitrarily deep.
    for (pugi::xml_node node = root.first_child(); node;) {
        if (node.type() == pugi::node_element && !join_text_children(node)) {
            return false;
        }
        if (const pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        // With no children and no next sibling, the walk climbs to the first ancestor that has a
        // sibling. Reaching root ends it, so root's own siblings are never visited.
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == root) {
                return true;
            }
        }
        node = node.next_sibling();
    }
    return true;
}

std::string_view get_element_text(const pugi::xml_node& element, const char* child) noexcept
{
    return get_node_text(element.child(child));
}

// Counts only the direct children with that name; deeper elements of the same name are not
// counted.
size_t count_child_elements(const pugi::xml_node& element, const char* child) noexcept
{
    size_t count = 0;
    for (auto node = element.child(child); node; node = node.next_sibling(child)) {
        ++count;
    }
    return count;
}

// Counts every child node, text parts included, not just elements.
size_t count_children(const pugi::xml_node& element) noexcept
{
    return static_cast<size_t>(std::distance(element.begin(), element.end()));
}

std::string describe_xml_node(const pugi::xml_node& element)
{
    // For <Integer Name="Width"> this gives "Integer ('Width')"; without a Name attribute the
    // quotes are empty.
    return fmt::format("{} ('{}')", element.name(), get_attribute_text(element, "Name"));
}

bool is_ascii_letter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit_or_underscore(char c) noexcept
{
    return is_decimal_digit(c) || c == '_';
}

bool is_name_char(char c) noexcept
{
    return is_ascii_letter(c) || is_digit_or_underscore(c);
}

bool is_valid_name(std::string_view text) noexcept
{
    // The first character must be an ASCII letter, so "_a" and "1a" fail; after it, letters,
    // digits and underscores are allowed.
    return !text.empty() && is_ascii_letter(text[0]) &&
           std::all_of(text.begin(), text.end(), is_name_char);
}

std::optional<std::string_view> parse_name(std::string_view text) noexcept
{
    if (!is_valid_name(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string_view> parse_url(std::string_view text) noexcept
{
    if (text.size() <= 8 || !text.starts_with("http://")) {
        return std::nullopt;
    }
    return text;
}

std::string_view get_extension_text(const pugi::xml_node& element, const char* name) noexcept
{
    // A missing Extension element gives a null node, whose child text reads as empty.
    return get_element_text(element.child("Extension"), name);
}

// Missing or invalid text falls back to RW; an invalid one is also logged.
Access_t get_element_AccessMode(const pugi::xml_node& element)
{
    return read_element(element, "AccessMode", parse_Access_t,
                        "{}. Invalid contents of 'AccessMode' node '{}'.")
        .value_or(Access_t::RW);
}

std::optional<CachingMode_t> get_element_Cachable(const pugi::xml_node& element)
{
    return read_element(element, "Cachable", parse_CachingMode_t,
                        "{}. Invalid contents of 'Cachable' node '{}'.");
}

DisplayNotation_t get_element_DisplayNotation(const pugi::xml_node& element)
{
    return read_element(element, "DisplayNotation", parse_DisplayNotation_t,
                        "{}. Invalid contents '{}' of 'DisplayNotation' xml node.")
        .value_or(DisplayNotation_t::Automatic);
}

int64_t get_element_DisplayPrecision(const pugi::xml_node& element)
{
    // Parsed with parse_int64, so hex and negative precisions are accepted. A missing or invalid
    // value becomes 6.
    return read_element(element, "DisplayPrecision", parse_int64,
                        "{}. Invalid contents '{}' of 'DisplayPrecision' xml node.")
        .value_or(6);
}

Endianess_t get_element_Endianess(const pugi::xml_node& element)
{
    return read_element(element, "Endianess", parse_Endianess_t,
                        "{}. Invalid contents of 'Endianess' node '{}'.")
        .value_or(Endianess_t::BigEndian);
}

FloatRepresentation_t get_element_FloatRepresentation(const pugi::xml_node& element)
{
    // Float and Int representations read the same child, "Representation", with different word
    // tables, so "Boolean" is valid only for an integer node.
    return read_element(element, "Representation", parse_FloatRepresentation_t,
                        "{}. Invalid contents '{}' of 'FloatRepresentation' xml node.")
        .value_or(FloatRepresentation_t::PureNumber);
}

Access_t get_element_ImposedAccessMode(const pugi::xml_node& element)
{
    return read_element(element, "ImposedAccessMode", parse_Access_t,
                        "{}. Invalid contents of 'ImposedAccessMode' node '{}'.")
        .value_or(Access_t::RW);
}

IntRepresentation_t get_element_IntRepresentation(const pugi::xml_node& element)
{
    return read_element(element, "Representation", parse_IntRepresentation_t,
                        "{}. Invalid contents '{}' of 'IntRepresentation' xml node.).")
        .value_or(IntRepresentation_t::PureNumber);
}

YesNo_t get_element_IsLinear(const pugi::xml_node& element)
{
    return read_element(element, "IsLinear", parse_YesNo_t,
                        "{}. Invalid contents of 'IsLinear' node '{}'.")
        .value_or(YesNo_t::No);
}

std::optional<uint64_t> get_element_PollingTime(const pugi::xml_node& element)
{
    // Invalid contents are not reported for this element.
    return parse_uint64(get_element_text(element, "PollingTime"));
}

std::optional<Sign_t> get_element_Sign(const pugi::xml_node& element)
{
    // Unlike most readers here, no default is applied: the caller sees an empty result when Sign
    // is missing or invalid.
    return read_element(element, "Sign", parse_Sign_t, "{}. Invalid contents of 'Sign' node '{}'.");
}

Slope_t get_element_Slope(const pugi::xml_node& element)
{
    return read_element(element, "Slope", parse_Slope_t,
                        "{}. Invalid contents '{}' of 'Slope' xml node.")
        .value_or(Slope_t::Automatic);
}

std::string_view get_element_Unit(const pugi::xml_node& element)
{
    return get_element_text(element, "Unit");
}

} // namespace GenICam::impl
