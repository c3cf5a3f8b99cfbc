/*
 * Checks the readers that turn XML text into integers, doubles, flags, enumeration values, GUIDs,
 * lists, names and URLs, then the pugixml helpers that pull text, attributes and counts out of
 * elements, and finally the element readers that fall back to defaults and log bad contents. Most
 * tests are tables that pair an input string with an optional expected result, where no value
 * means the reader must reject the input. A randomized test holds the decimal and hex readers to
 * std::from_chars on the same input. The fixture loads a one-element document named Gain and
 * records log output, so each reader case can demand exactly one level-1 message or none.
 */
#include "log_recorder.h"

#include "impl/xml_parse_helper.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using namespace GenICam;
using namespace GenICam::impl;

// The largest unsigned 64-bit value, expected for an all-ones input in both decimal and hex.
constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();

// One input and its expected outcome; an empty expected means the reader must return no value.
template <class T>
struct parse_case
{
    const char* text;
    std::optional<T> expected;
};

TEST(XmlValueParsers, SignedIntegers)
{
    // The hex prefix is 0x or 0X and needs at least one digit. A leading space or plus sign is
    // rejected, while text after a valid prefix is ignored. A hex value of up to 64 bits is taken
    // as a two's-complement bit pattern, so 0xFFFFFFFFFFFFFFFF gives -1. Leading zeros do not
    // count toward the limit (seventeen digits starting with 0 still give -1), but a seventeenth
    // significant digit overflows. A decimal overflow on either side gives no value.
    const parse_case<int64_t> int64_cases[] = {
        {"0x10", 16},
        {"0XfF", 255},
        {"0x", std::nullopt},
        {"-0x10", 0}, // the decimal reader stops at the x
        {"12abc", 12},
        {" 5", std::nullopt},
        {"+5", std::nullopt},
        {"5 ", 5},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"-0", 0},
        {"9223372036854775807", i64_max},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", i64_min},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"000000000000000000000042", 42},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"0x8000000000000000", i64_min},
        {"0x0FFFFFFFFFFFFFFFF", -1},
        {"0x10000000000000000", std::nullopt},
    };
    for (const auto& c : int64_cases) {
        EXPECT_EQ(parse_int64(c.text), c.expected) << c.text;
    }
    // The decimal-only reader knows no 0x prefix, so it reads the 0 and stops.
    EXPECT_EQ(parse_decimal_int64("0x10"), 0);
}

TEST(XmlValueParsers, UnsignedIntegers)
{
    // Unlike the signed reader, a minus sign is rejected outright. "7x" is read as decimal 7
    // because it does not start with 0x.
    const parse_case<uint64_t> uint64_cases[] = {
        {"18446744073709551615", u64_max},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"0x10", 16},
        {"0XFFFFFFFFFFFFFFFF", u64_max},
        {"", std::nullopt},
        {"7x", 7},
    };
    for (const auto& c : uint64_cases) {
        EXPECT_EQ(parse_uint64(c.text), c.expected) << c.text;
    }

    // The hex reader takes bare digits in either case with no prefix and stops at the first
    // non-hex character, so "aBg" gives 0xab. No digits at all, as in "" or "g", gives no value.
    const parse_case<uint64_t> hex_cases[] = {
        {"0x10", 0}, // the reader stops at the x
        {"ffffffffffffffff", u64_max},
        {"0ffffffffffffffff", u64_max}, // seventeen digits, the first a zero
        {"10000000000000000", std::nullopt},
        {"", std::nullopt},
        {"g", std::nullopt},
        {"aBg", 0xab},
    };
    for (const auto& c : hex_cases) {
        EXPECT_EQ(parse_hex_uint64(c.text), c.expected) << c.text;
    }

    // A decimal zero, even written as "00", is rejected, but the hex spelling "0x0" is accepted as
    // 0.
    const parse_case<uint64_t> nonzero_cases[] = {
        {"0", std::nullopt}, {"0x0", 0}, {"8", 8}, {"00", std::nullopt}, {"0x", std::nullopt},
    };
    for (const auto& c : nonzero_cases) {
        EXPECT_EQ(parse_nonzero_uint64(c.text), c.expected) << c.text;
    }
}

TEST(XmlValueParsers, Doubles)
{
    // Unlike the integer readers, a leading plus is accepted here, and digits may be missing on
    // either side of the point. A leading space is still rejected, 1e999 gives no value rather
    // than infinity, and "0x10" reads only the 0, so hex floats are not taken. Infinity is
    // accepted as "inf" or "Infinity".
    const parse_case<double> cases[] = {
        {"+1.5", 1.5},   {"+", std::nullopt},  {"1.5abc", 1.5},       {"1e999", std::nullopt},
        {" 1.5", std::nullopt}, {"-2.5e1", -25.0}, {".5", 0.5},        {"5.", 5.0},
        {"0x10", 0.0},   {"inf", HUGE_VAL},    {"-Infinity", -HUGE_VAL}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_double(c.text), c.expected) << c.text;
    }
    // NaN never compares equal to itself, so EXPECT_EQ cannot check it; these cases check for a
    // value and then test it with isnan.
    for (const char* nan : {"nan", "NaN", "NAN"}) {
        const auto v = parse_double(nan);
        ASSERT_TRUE(v.has_value()) << nan;
        EXPECT_TRUE(std::isnan(*v)) << nan;
    }
}

TEST(XmlValueParsers, WordsAndFlags)
{
    // Only lowercase "true" and "false" and the digits 1 and 0 are accepted.
    EXPECT_EQ(parse_bool("true"), true);
    EXPECT_EQ(parse_bool("1"), true);
    EXPECT_EQ(parse_bool("false"), false);
    EXPECT_EQ(parse_bool("0"), false);
    EXPECT_EQ(parse_bool("TRUE"), std::nullopt);

    // Enumeration names must match exactly. A wrong case or a trailing space is rejected, unlike
    // the integer readers, which ignore trailing text. A merge priority needs its sign.
    EXPECT_EQ(parse_Access_t("RO"), Access_t::RO);
    EXPECT_EQ(parse_Access_t("ro"), std::nullopt);
    EXPECT_EQ(parse_Access_t("RO "), std::nullopt);
    EXPECT_EQ(parse_MergePriority("+1"), MergePriority_t::High);
    EXPECT_EQ(parse_MergePriority("-1"), MergePriority_t::Low);
    EXPECT_EQ(parse_MergePriority("1"), std::nullopt);
    EXPECT_EQ(parse_CachingMode_t("NoCache"), CachingMode_t::NoCache);
    EXPECT_EQ(parse_DisplayNotation_t("Scientific"), DisplayNotation_t::Scientific);
    EXPECT_EQ(parse_Endianess_t("LittleEndian"), Endianess_t::LittleEndian);
    EXPECT_EQ(parse_FloatRepresentation_t("Logarithmic"), FloatRepresentation_t::Logarithmic);
    EXPECT_EQ(parse_IntRepresentation_t("MACAddress"), IntRepresentation_t::MACAddress);
    EXPECT_EQ(parse_NameSpace("Standard"), NameSpace_t::Standard);
    EXPECT_EQ(parse_Sign_t("Unsigned"), Sign_t::Unsigned);
    EXPECT_EQ(parse_Slope_t("Varying"), Slope_t::Varying);
    EXPECT_EQ(parse_StandardNameSpace("CLHS"), StandardNameSpace_t::CLHS);
    EXPECT_EQ(parse_Visibility("Invisible"), Visibility_t::Invisible);
    EXPECT_EQ(parse_YesNo_t("No"), YesNo_t::No);
    EXPECT_EQ(parse_YesNo_t("no"), std::nullopt);
}

TEST(XmlValueParsers, GuidsAndLists)
{
    // A GUID is 36 characters in 8-4-4-4-12 groups. Longer input is accepted, but only its first
    // 36 characters are kept. Input that is one character short, or has a hyphen out of place, is
    // rejected.
    const std::string guid = "01234567-89ab-cdef-0123-456789abcdef";
    const auto parsed = parse_guid(guid);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::string(parsed->begin(), parsed->end()), guid);
    const auto longer = parse_guid(guid + "XYZ");
    ASSERT_TRUE(longer);
    EXPECT_EQ(std::string(longer->begin(), longer->end()), guid);
    EXPECT_FALSE(parse_guid(guid.substr(0, 35)));
    EXPECT_FALSE(parse_guid("012345678-9ab-cdef-0123-456789abcdef"));

    // Items are split at semicolons. Empty items, and items that do not start with a number ("x",
    // " 2"), are dropped while the rest are still read. A trailing semicolon adds nothing, and hex
    // items are accepted.
    EXPECT_EQ(parse_int64_list("1;;x;2"), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(parse_int64_list("1; 2"), (std::vector<int64_t>{1}));
    EXPECT_EQ(parse_int64_list(""), (std::vector<int64_t>{}));
    EXPECT_EQ(parse_int64_list("0x10;-3;"), (std::vector<int64_t>{16, -3}));
}

TEST(XmlValueParsers, Names)
{
    EXPECT_TRUE(is_valid_name("Gain_2"));
    EXPECT_FALSE(is_valid_name("2Gain"));
    EXPECT_FALSE(is_valid_name("_Gain"));
    EXPECT_FALSE(is_valid_name("Ga-in"));
    EXPECT_FALSE(is_valid_name(""));
    EXPECT_EQ(parse_name("Width"), "Width");
    EXPECT_EQ(parse_url("http://a"), std::nullopt);
    EXPECT_EQ(parse_url("http://ab"), "http://ab");
    EXPECT_EQ(parse_url("https://abc"), std::nullopt);
}

// The readers must agree with the standard library on the prefix each one reads.
TEST(XmlValueParsers, AgreeWithFromChars)
{
    // The seed is fixed, so a failing input comes back on every run. The alphabet mixes digits,
    // hex letters, x, signs, a point and a space, so the inputs hit prefixes, signs and stop
    // characters.
    std::mt19937 rng(12345);
    const std::string alphabet = "0123456789abcdefABCDEFxX-+. ";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> digit(0, 9);

    // The expected value is what from_chars reads when it reports no error, and no value
    // otherwise. from_chars takes no leading plus, space or 0x, takes no minus for unsigned types,
    // and reports overflow as result_out_of_range, so the readers are held to all of these.
    const auto compare = [](const std::string& text) {
        const char* first = text.data();
        const char* last = text.data() + text.size();
        {
            int64_t v = 0;
            const auto r = std::from_chars(first, last, v);
            const auto expected = r.ec == std::errc{} ? std::optional<int64_t>(v) : std::nullopt;
            EXPECT_EQ(parse_decimal_int64(text), expected) << text;
        }
        {
            uint64_t v = 0;
            const auto r = std::from_chars(first, last, v);
            const auto expected = r.ec == std::errc{} ? std::optional<uint64_t>(v) : std::nullopt;
            EXPECT_EQ(parse_decimal_uint64(text), expected) << text;
        }
        {
            uint64_t v = 0;
            const auto r = std::from_chars(first, last, v, 16);
            const auto expected = r.ec == std::errc{} ? std::optional<uint64_t>(v) : std::nullopt;
            EXPECT_EQ(parse_hex_uint64(text), expected) << text;
        }
    };

    // 20000 rounds, each with a random string of 0 to 24 characters plus two long digit runs.
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(rng); n > 0; --n) {
            text += alphabet[pick(rng)];
        }
        compare(text);
        // Long digit runs around the 64-bit limits.
        std::string digits = (i % 2 == 0) ? "-" : "";
        // Runs of 17 to 21 digits, with a minus sign on even rounds, span the 19- and 20-digit
        // lengths where 64-bit values overflow.
        for (int n = 17 + i % 5; n > 0; --n) {
            digits += static_cast<char>('0' + digit(rng));
        }
        compare(digits);
        // The same digits without the sign, cut to at most 19 characters: these always fit in
        // uint64 but fit in int64 only sometimes.
        compare(digits.substr(digits[0] == '-' ? 1 : 0, 19));
    }
    // Each side of the int64 and uint64 decimal limits, plus the 16- and 17-digit hex lengths.
    for (const char* edge : {"9223372036854775807", "9223372036854775808", "-9223372036854775808",
                             "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                             "ffffffffffffffff", "0ffffffffffffffff", "10000000000000000"}) {
        compare(edge);
    }
}

// --- XML accessors and element readers -----------------------------------------------------

class XmlElementReaders : public testing::Test
{
protected:
    // Wraps the given children in one element of the given tag that carries Name="Gain". Each call
    // reloads doc_, which replaces the tree that an earlier call returned.
    pugi::xml_node element(const std::string& children, const char* tag = "Integer")
    {
        const std::string xml = std::string("<") + tag + " Name=\"Gain\">" + children + "</" + tag + ">";
        EXPECT_TRUE(doc_.load_string(xml.c_str()));
        return doc_.first_child();
    }

    // Collects what the readers log, so tests can check the text and level of each message through
    // all() and clear().
    zt5::test::genicam_log_recorder log_;
    pugi::xml_document doc_;
};

TEST_F(XmlElementReaders, Accessors)
{
    // CDATA comes back unescaped, and an empty or missing element gives "". With repeated
    // elements, the first one is read. count_children counts the five element children here:
    // Description, ToolTip, two pFeature and Extension. Extension values are looked up by their
    // child's tag.
    const auto e = element("<Description><![CDATA[a<b]]></Description><ToolTip/>"
                           "<pFeature>A</pFeature><pFeature>B</pFeature>"
                           "<Extension><Color>red</Color><Size>3</Size></Extension>");
    EXPECT_EQ(get_element_text(e, "Description"), "a<b");
    EXPECT_EQ(get_element_text(e, "ToolTip"), "");
    EXPECT_EQ(get_element_text(e, "Missing"), "");
    EXPECT_EQ(get_element_text(e, "pFeature"), "A");
    EXPECT_EQ(count_child_elements(e, "pFeature"), 2U);
    EXPECT_EQ(count_children(e), 5U);
    EXPECT_EQ(count_children(e.child("Extension")), 2U);
    EXPECT_EQ(get_extension_text(e, "Size"), "3");
    EXPECT_EQ(get_extension_text(e, "Weight"), "");
    EXPECT_EQ(get_attribute_text(e, "Name"), "Gain");
    EXPECT_EQ(get_attribute_text(e, "Other"), "");
    EXPECT_EQ(describe_xml_node(e), "Integer ('Gain')");

    // A default-constructed pugixml node is a null handle. Every accessor returns an empty or zero
    // result for it and logs nothing.
    const pugi::xml_node null_handle;
    EXPECT_EQ(get_attribute_text(null_handle, "Name"), "");
    EXPECT_EQ(get_element_text(null_handle, "Value"), "");
    EXPECT_EQ(count_children(null_handle), 0U);
    EXPECT_TRUE(log_.all().empty());
}

// An element's text is all its text and CDATA children, whether or not the parse keeps comments
// and processing instructions as nodes; a loaded document has it joined into one child.
TEST(XmlElementText, TextAndCdataChildrenInOrder)
{
    // contents is raw XML placed inside Formula; text is the joined text expected from it.
    struct text_case
    {
        const char* contents;
        const char* text;
    };
    const text_case cases[] = {
        {"abc", "abc"},
        {"<![CDATA[a<b]]>", "a<b"},
        {"(((<!-- A && -->USER )) )? 1 : 0", "(((USER )) )? 1 : 0"},
        {"a<?pi x?>b", "ab"},
        {"a<![CDATA[<]]>b<!--c-->c", "a<bc"},
        {"<!--a-->b", "b"},
        {"a<!--b-->", "a"},
        {"", ""},
        {"<!-- only -->", ""},
        {"a<Child>x<!--y-->z</Child>b", "ab"}, // a child element's text is its own
        {"1<!--x--> <!--y-->2", "12"},          // the parse keeps no text of white space alone
        {"1<!--x--> a <!--y-->2", "1 a 2"},
    };
    // pugixml's parse_default drops comments and processing instructions, while parse_full keeps
    // them as nodes, which splits the surrounding text into separate pieces that join_split_texts
    // must merge. Both modes must give the same text.
    for (const unsigned options : {pugi::parse_default, pugi::parse_full}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.contents << " options " << options);
            // Formula is nested under Outer so it can also be looked up through its parent. The
            // sibling Value checks that joining leaves other elements intact.
            const std::string xml = std::string("<Integer><Outer><Formula>") + c.contents +
                                    "</Formula></Outer><Value>5</Value></Integer>";
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_string(xml.c_str(), options));
            ASSERT_TRUE(join_split_texts(doc));
            const auto formula = doc.first_child().child("Outer").child("Formula");
            EXPECT_EQ(get_node_text(formula), c.text);
            EXPECT_EQ(get_element_text(formula.parent(), "Formula"), c.text);
            // The Child element's own text, split by a comment, joins to "xz"; cases without a
            // Child expect "".
            EXPECT_EQ(get_element_text(formula, "Child"), formula.child("Child") ? "xz" : "");
            EXPECT_EQ(get_element_text(doc.first_child(), "Value"), "5");
        }
    }
}

// Every reader's result is shown as a number: enumerations by value, no value as -1.
struct reader_case
{
    // The tag of the single child element, or null to build the element with no children.
    const char* child;
    const char* text;
    // The reader under test, wrapped by READER so every result type becomes int64_t.
    std::function<int64_t(const pugi::xml_node&)> read;
    int64_t expected;
    const char* message; // logged once at level 1, or null for no message
};

// Shows an empty optional as -1 and a present one as its value.
template <class T>
int64_t shown(const std::optional<T>& v)
{
    return v ? static_cast<int64_t>(*v) : -1;
}
// Shows enumerations and plain integers by their numeric value. For an optional argument, the
// optional overload above is more specialized, so overload resolution picks it.
template <class T>
int64_t shown(const T& v)
{
    return static_cast<int64_t>(v);
}

// Wraps a reader function in a lambda that returns its shown value, so it fits the std::function
// field.
#define READER(fn) [](const pugi::xml_node& e) { return shown(fn(e)); }

TEST_F(XmlElementReaders, DefaultsAndMessages)
{
    // A missing element gives the reader's default without logging. Contents that cannot be read
    // give the default (or no value) and exactly one message. For example, DisplayPrecision falls
    // back to 6 for "abc" or " 5", but reads "5 " as 5, and empty text gives 6 silently.
    // PollingTime " 5" gives no value and no message.
    const reader_case cases[] = {
        {"AccessMode", "RO", READER(get_element_AccessMode), 1, nullptr},
        {"AccessMode", "rw", READER(get_element_AccessMode), 0,
         "Integer ('Gain'). Invalid contents of 'AccessMode' node 'rw'."},
        {nullptr, nullptr, READER(get_element_AccessMode), 0, nullptr},
        {"Cachable", "WriteAround", READER(get_element_Cachable), 1, nullptr},
        {"Cachable", "Never", READER(get_element_Cachable), -1,
         "Integer ('Gain'). Invalid contents of 'Cachable' node 'Never'."},
        {nullptr, nullptr, READER(get_element_Cachable), -1, nullptr},
        {"DisplayNotation", "Fixed", READER(get_element_DisplayNotation), 1, nullptr},
        {"DisplayNotation", "x", READER(get_element_DisplayNotation), 0,
         "Integer ('Gain'). Invalid contents 'x' of 'DisplayNotation' xml node."},
        {"DisplayPrecision", "-1", READER(get_element_DisplayPrecision), -1, nullptr},
        {"DisplayPrecision", "abc", READER(get_element_DisplayPrecision), 6,
         "Integer ('Gain'). Invalid contents 'abc' of 'DisplayPrecision' xml node."},
        {"DisplayPrecision", " 5", READER(get_element_DisplayPrecision), 6,
         "Integer ('Gain'). Invalid contents ' 5' of 'DisplayPrecision' xml node."},
        {"DisplayPrecision", "5 ", READER(get_element_DisplayPrecision), 5, nullptr},
        {nullptr, nullptr, READER(get_element_DisplayPrecision), 6, nullptr},
        {"DisplayPrecision", "", READER(get_element_DisplayPrecision), 6, nullptr},
        {nullptr, nullptr, READER(get_element_Endianess), 1, nullptr},
        {"Endianess", "LittleEndian", READER(get_element_Endianess), 0, nullptr},
        {"Endianess", "Little", READER(get_element_Endianess), 1,
         "Integer ('Gain'). Invalid contents of 'Endianess' node 'Little'."},
        {"Representation", "Linear", READER(get_element_FloatRepresentation), 0, nullptr},
        {"Representation", "HexNumber", READER(get_element_FloatRepresentation), 2,
         "Integer ('Gain'). Invalid contents 'HexNumber' of 'FloatRepresentation' xml node."},
        {"ImposedAccessMode", "WO", READER(get_element_ImposedAccessMode), 2, nullptr},
        {"ImposedAccessMode", "R0", READER(get_element_ImposedAccessMode), 0,
         "Integer ('Gain'). Invalid contents of 'ImposedAccessMode' node 'R0'."},
        {"Representation", "HexNumber", READER(get_element_IntRepresentation), 4, nullptr},
        {"Representation", "Hex", READER(get_element_IntRepresentation), 3,
         "Integer ('Gain'). Invalid contents 'Hex' of 'IntRepresentation' xml node.)."},
        {nullptr, nullptr, READER(get_element_IsLinear), 1, nullptr},
        {"IsLinear", "Yes", READER(get_element_IsLinear), 0, nullptr},
        {"IsLinear", "yes", READER(get_element_IsLinear), 1,
         "Integer ('Gain'). Invalid contents of 'IsLinear' node 'yes'."},
        {"PollingTime", "0x10", READER(get_element_PollingTime), 16, nullptr},
        {"PollingTime", " 5", READER(get_element_PollingTime), -1, nullptr},
        {"PollingTime", "5 ", READER(get_element_PollingTime), 5, nullptr},
        {"Sign", "Unsigned", READER(get_element_Sign), 1, nullptr},
        {"Sign", "unsigned", READER(get_element_Sign), -1,
         "Integer ('Gain'). Invalid contents of 'Sign' node 'unsigned'."},
        {nullptr, nullptr, READER(get_element_Slope), 3, nullptr},
        {"Slope", "Decreasing", READER(get_element_Slope), 1, nullptr},
        {"Slope", "Down", READER(get_element_Slope), 3,
         "Integer ('Gain'). Invalid contents 'Down' of 'Slope' xml node."},
    };
    for (const auto& c : cases) {
        // With no child tag, the element is built empty, so the reader sees a missing element.
        const std::string children =
            c.child ? std::string("<") + c.child + ">" + c.text + "</" + c.child + ">" : "";
        SCOPED_TRACE(children.empty() ? "no child" : children);
        // Cleared so that each case's log check sees only its own messages.
        log_.clear();
        EXPECT_EQ(c.read(element(children)), c.expected);
        if (c.message) {
            ASSERT_EQ(log_.all().size(), 1U);
            EXPECT_EQ(log_.all()[0].text, c.message);
            EXPECT_EQ(log_.all()[0].level, 1);
        } else {
            EXPECT_TRUE(log_.all().empty());
        }
    }

    // Unit text is returned as it is, and "" when no Unit element exists.
    const auto e = element("<Unit>dB</Unit>");
    EXPECT_EQ(get_element_Unit(e), "dB");
    EXPECT_EQ(get_element_Unit(element("")), "");
}

TEST_F(XmlElementReaders, ClosedGateLogsNothing)
{
    // Log level 0 closes the gate: the reader still falls back to 6, but nothing reaches the
    // recorder.
    GenICam::impl::set_log_level(0);
    EXPECT_EQ(get_element_DisplayPrecision(element("<DisplayPrecision>abc</DisplayPrecision>")), 6);
    EXPECT_TRUE(log_.all().empty());
}

} // namespace
