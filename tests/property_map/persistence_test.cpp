// Saving a document's values as JSON and loading them back: which features are saved, the
// nesting under selectors, the bounds of selector enumeration, the passes of loading, and what
// loading does with refused and hostile input.

#include "common/log_capture.h"

#include "genicam/device_port.h"
#include "genicam/doc_fixture.h"

#include <property_map/PropertySerialization.h>

#include <genicam/nodes.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using zt5::impl::deserialize_properties;
using zt5::impl::serialize_properties;
using zt5::impl::serialize_properties_text;
using zt5::test::device_document;
using zt5::test::typed;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Saving walks only the features listed under the Root category; a body without it saves nothing.
// For example, root({"A","B"}) gives <Category
// Name='Root'><pFeature>A</pFeature><pFeature>B</pFeature></Category>.
std::string root(std::initializer_list<std::string_view> features)
{
    std::string body = "<Category Name='Root'>";
    for (const std::string_view f : features) {
        body += fmt::format("<pFeature>{}</pFeature>", f);
    }
    return body + "</Category>";
}

// A current value as the saved form writes it; null when it cannot be read.
json value_of(GenICam::IGenICamDoc& doc, std::string_view name)
{
    // Every read uses selector index 0. When a read gives no value, Integer, Float, Boolean and
    // String fall back to -999, -999.0, false and "?". Only a Register whose read fails, and node
    // kinds not listed, give null.
    GenICam::INode& n = zt5::test::node(doc, name);
    switch (n.get_node_type()) {
    case GenICam::node_type::Integer:
        return static_cast<GenICam::IInteger&>(n).get_val(0).value_or(-999);
    case GenICam::node_type::Float:
        return static_cast<GenICam::IFloat&>(n).get_val(0).value_or(-999.0);
    case GenICam::node_type::Boolean:
        return static_cast<GenICam::IBoolean&>(n).get_val(0).value_or(false);
    case GenICam::node_type::String:
        return static_cast<GenICam::IString&>(n).get_val(0).value_or("?");
    case GenICam::node_type::Enumeration: {
        const auto entry = static_cast<GenICam::IEnumeration&>(n).get_selected_entry(0);
        return entry ? std::string{(*entry)->get_name()} : "?";
    }
    case GenICam::node_type::Register: {
        auto& reg = static_cast<GenICam::IRegister&>(n);
        // The buffer is sized from the register's length, or 0 when the length is unknown. A
        // truthy return from get counts as failure and gives null; otherwise the bytes become a
        // JSON array, such as [0,0,0] for R in kinds.
        std::vector<uint8_t> bytes(static_cast<size_t>(reg.get_length(0).value_or(0)));
        return reg.get(bytes.data(), bytes.size(), 0) ? json{} : json(bytes);
    }
    default:
        return {};
    }
}

json saved(GenICam::IGenICamDoc& doc)
{
    // A failed save is reported as a test failure with its message. The helper then returns null,
    // so the caller's comparison fails too, instead of reading an empty result.
    auto value = serialize_properties(doc);
    EXPECT_TRUE(value) << value.error().message();
    return value ? *value : json{};
}

// --- saving ---------------------------------------------------------------------------------

const char* const kinds = R"(
    <Integer Name='I'><Value>-5</Value></Integer>
    <Float Name='F'><Value>1.5</Value></Float>
    <Boolean Name='B'><Value>true</Value></Boolean>
    <String Name='S'><Value>grün</Value></String>
    <Enumeration Name='E'><Value>1</Value>
      <EnumEntry Name='Off'><Value>0</Value></EnumEntry><EnumEntry Name='On'><Value>1</Value></EnumEntry>
    </Enumeration>
    <Register Name='R'><Address>0x10</Address><Length>3</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    </Register>
    <Command Name='C'><Value>0</Value><CommandValue>1</CommandValue></Command>)";

// The Enumeration `selector` (entries X = 0 and Y = 1) selecting the Integer `feature`, whose
// value is the Integer <feature>0 under X and <feature>1 under Y.
std::string selector_xml(std::string_view selector, std::string_view feature, int under_x, int under_y)
{
    // {0} is the selector, {1} the feature, and {2} and {3} its two values. The enumeration's
    // pValue writes {0}Value, which is also the feature's pIndex, so selecting Y (1) switches the
    // feature to {1}1. pValueDefault covers any other index.
    return fmt::format(R"(
        <Enumeration Name='{0}'><pSelected>{1}</pSelected><pValue>{0}Value</pValue>
          <EnumEntry Name='X'><Value>0</Value></EnumEntry><EnumEntry Name='Y'><Value>1</Value></EnumEntry>
        </Enumeration>
        <Integer Name='{0}Value'><Value>0</Value></Integer>
        <Integer Name='{1}'><pIndex>{0}Value</pIndex>
          <pValueIndexed Index='0'>{1}0</pValueIndexed><pValueIndexed Index='1'>{1}1</pValueIndexed>
          <pValueDefault>{1}0</pValueDefault></Integer>
        <Integer Name='{1}0'><Value>{2}</Value></Integer>
        <Integer Name='{1}1'><Value>{3}</Value></Integer>)",
                       selector, feature, under_x, under_y);
}

// S selects L; L is 3 under X and 7 under Y.
const std::string enum_selector = "<Float Name='E'><Value>1.5</Value></Float>" + selector_xml("S", "L", 3, 7);

TEST(SavingProperties, WhichFeaturesAreSavedAndHow)
{
    // Each row pairs a document body with the exact object its save must give. The expected text
    // is parsed, so whitespace and key order play no part in the comparison.
    struct row
    {
        const char* what;
        std::string body;
        const char* expected;
    };
    // Worked cases: Inc 2 from -2 to 2 gives the keys -2, 0 and 2. A valid value set of 4;1;8;20
    // with Max 9 gives 1, 4 and 8, since 20 lies outside the range. Once any feature is
    // streamable, the non-streamable B is dropped. GevDeviceIPConfi and DataStreamTransformOther
    // are saved while the listed names next to them are not. In the nested row, Inner is repeated
    // in full under each value of Outer.
    const row rows[] = {
        {"every kind by its reader; commands and categories are no members",
         root({"I", "F", "B", "S", "E", "R", "C", "Sub"}) + kinds +
             "<Category Name='Sub'><pFeature>I2</pFeature></Category><Integer Name='I2'><Value>2</Value></Integer>",
         R"({"B":true,"E":"On","F":1.5,"I":-5,"I2":2,"R":[0,0,0],"S":"grün"})"},
        {"only the streamable features when any is",
         root({"A", "B"}) + "<Integer Name='A'><Streamable>Yes</Streamable><Value>1</Value></Integer>"
                            "<Integer Name='B'><Value>2</Value></Integer>",
         R"({"A":1})"},
        {"a lock by TLParamsLocked keeps a feature, any other lock leaves it out",
         root({"ByTL", "ByOther", "Free", "TLParamsLocked"}) +
             "<Integer Name='TLParamsLocked'><Value>1</Value></Integer>"
             "<Boolean Name='Other'><Value>true</Value></Boolean>"
             "<Integer Name='ByTL'><pIsLocked>TLParamsLocked</pIsLocked><Value>1</Value></Integer>"
             "<Integer Name='ByOther'><pIsLocked>Other</pIsLocked><Value>2</Value></Integer>"
             "<Integer Name='Free'><Value>3</Value></Integer>",
         R"({"ByTL":1,"Free":3})"},
        {"read-only features and the names that are never saved",
         root({"RO", "WO", "DeviceUserID", "GevDeviceIPConfig", "GevDeviceIPConfigCurrent", "GevDeviceIPConfi",
               "DataStreamTransformOptimizationLevel", "DataStreamTransformProfilerLog",
               "DataStreamTransformProfilerOverlay", "DataStreamTransformOther"}) +
             "<IntReg Name='RO'><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
             "<pPort>Device</pPort></IntReg>"
             "<IntReg Name='WO'><Address>0</Address><Length>4</Length><AccessMode>WO</AccessMode>"
             "<pPort>Device</pPort></IntReg>"
             "<Integer Name='DeviceUserID'><Value>1</Value></Integer>"
             "<Integer Name='GevDeviceIPConfig'><Value>1</Value></Integer>"
             "<Integer Name='GevDeviceIPConfigCurrent'><Value>1</Value></Integer>"
             "<Integer Name='GevDeviceIPConfi'><Value>1</Value></Integer>"
             "<Integer Name='DataStreamTransformOptimizationLevel'><Value>1</Value></Integer>"
             "<Integer Name='DataStreamTransformProfilerLog'><Value>1</Value></Integer>"
             "<Integer Name='DataStreamTransformProfilerOverlay'><Value>1</Value></Integer>"
             "<Integer Name='DataStreamTransformOther'><Value>1</Value></Integer>",
         R"({"DataStreamTransformOther":1,"GevDeviceIPConfi":1})"},
        {"a feature under an enumeration selector, the selector's own value as (Value)", root({"E", "L", "S"}) +
             enum_selector,
         R"j({"E":1.5,"S":{"(Value)":"X","X":{"L":3},"Y":{"L":7}}})j"},
        {"Boolean selectors take 0 and 1, Integer selectors minimum to maximum by the increment",
         root({"A", "B"}) +
             "<Boolean Name='BS'><pSelected>A</pSelected><Value>false</Value></Boolean>"
             "<Integer Name='IS'><pSelected>B</pSelected><Value>0</Value><Min>-2</Min><Max>2</Max><Inc>2</Inc>"
             "</Integer>"
             "<Integer Name='A'><Value>5</Value></Integer><Integer Name='B'><Value>6</Value></Integer>",
         R"j({"BS":{"(Value)":false,"0":{"A":5},"1":{"A":5}},"IS":{"(Value)":0,"-2":{"B":6},"0":{"B":6},"2":{"B":6}}})j"},
        {"a valid value set gives the selector values",
         root({"A"}) + "<Integer Name='VS'><pSelected>A</pSelected><Value>4</Value><Min>0</Min><Max>9</Max>"
                       "<ValidValueSet>4;1;8;20</ValidValueSet></Integer><Integer Name='A'><Value>5</Value></Integer>",
         R"j({"VS":{"(Value)":4,"1":{"A":5},"4":{"A":5},"8":{"A":5}}})j"},
        {"a read-only Integer selector: its current value, no (Value)",
         root({"A"}) + "<IntReg Name='ROS'><pSelected>A</pSelected><Address>0</Address><Length>4</Length>"
                       "<AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>"
                       "<Integer Name='A'><Value>5</Value></Integer>",
         R"({"ROS":{"0":{"A":5}}})"},
        {"a read-only selector that cannot be set to any value is left out with its features",
         root({"A"}) + "<IntReg Name='Reg'><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                       "<pPort>Device</pPort></IntReg>"
                       "<Enumeration Name='ROE'><pSelected>A</pSelected><pValue>Reg</pValue>"
                       "<EnumEntry Name='X'><Value>0</Value></EnumEntry><EnumEntry Name='Y'><Value>1</Value></EnumEntry>"
                       "</Enumeration><Integer Name='A'><Value>5</Value></Integer>",
         "{}"},
        {"a selector locked by another node is still a selector with its (Value)",
         root({"A"}) + "<Boolean Name='Lock'><Value>true</Value></Boolean>"
                       "<Integer Name='LS'><pSelected>A</pSelected><pIsLocked>Lock</pIsLocked><Value>0</Value>"
                       "<Min>0</Min><Max>3</Max></Integer><Integer Name='A'><Value>5</Value></Integer>",
         R"j({"LS":{"(Value)":0}})j"},
        {"a selector that is not implemented does not nest",
         root({"A"}) + "<Boolean Name='No'><Value>false</Value></Boolean>"
                       "<Boolean Name='Off'><pSelected>A</pSelected><pIsImplemented>No</pIsImplemented>"
                       "<Value>false</Value></Boolean><Integer Name='A'><Value>5</Value></Integer>",
         R"({"A":5})"},
        {"nested selectors: the outer one is the outer object",
         root({"A"}) + "<Boolean Name='Outer'><pSelected>Inner</pSelected><pSelected>A</pSelected>"
                       "<Value>false</Value></Boolean>"
                       "<Boolean Name='Inner'><pSelected>A</pSelected><Value>true</Value></Boolean>"
                       "<Integer Name='A'><Value>5</Value></Integer>",
         R"j({"Outer":{"(Value)":false,"0":{"Inner":{"(Value)":true,"0":{"A":5},"1":{"A":5}}},)j"
         R"j("1":{"Inner":{"(Value)":true,"0":{"A":5},"1":{"A":5}}}}})j"},
        {"a document without Root saves an empty object", "<Integer Name='A'><Value>5</Value></Integer>", "{}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row builds a new document, so a selector moved by one row's save cannot affect the
        // next row.
        device_document d(r.body);
        EXPECT_EQ(saved(*d.doc), json::parse(r.expected));
    }
}

TEST(SavingProperties, SelectorsEndAtTheValuesTheyHadBefore)
{
    // IS starts at its maximum 2, and S is moved to Y before the save. Both selectors therefore
    // sit on a value other than the first one enumerated. Stepping through X, Y and through -2, 0,
    // 2 must still leave them at Y and 2.
    device_document d(root({"E", "L", "S", "A"}) + enum_selector +
                      "<Integer Name='IS'><pSelected>A</pSelected><Value>2</Value><Min>-2</Min><Max>2</Max>"
                      "<Inc>2</Inc></Integer><Integer Name='A'><Value>5</Value></Integer>");
    auto& s = typed<GenICam::IEnumeration>(*d.doc, "S");
    // A falsy result means Y was selected, which the checks below rely on.
    ASSERT_FALSE(s.set_selected_entry(s.find_entry_by_name("Y"), 0));
    const json value = saved(*d.doc);
    // (Value) records the value held before the save, and value_of reads the live value
    // afterwards; the two must agree.
    EXPECT_EQ(value["S"]["(Value)"], "Y");
    EXPECT_EQ(value["IS"]["(Value)"], 2);
    EXPECT_EQ(value_of(*d.doc, "S"), "Y");
    EXPECT_EQ(value_of(*d.doc, "IS"), 2);
}

// Ranges that would never end, or end only after an unbounded number of values.
TEST(SavingProperties, SelectorEnumerationIsBounded)
{
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const std::string feature = "<Integer Name='A'><Value>5</Value></Integer>";
    struct row
    {
        const char* what;
        std::string range;
        std::vector<std::string> values;  // the selector's value members
    };
    // Worked cases: max - 3 with Inc 2 gives max - 3 and max - 1, and the next step would pass
    // int64's maximum, so enumeration stops there instead of wrapping. With min to min + 1 and Inc
    // 2, only min is reached. An increment of 0 or below gives no value members at all.
    const row rows[] = {
        {"an increment of 0", "<Min>0</Min><Max>5</Max><Inc>0</Inc>", {}},
        {"a negative increment", "<Min>0</Min><Max>5</Max><Inc>-1</Inc>", {}},
        {"a maximum the next step would pass", fmt::format("<Min>{}</Min><Max>{}</Max><Inc>2</Inc>", max - 3, max),
         {std::to_string(max - 3), std::to_string(max - 1)}},
        {"steps up to the largest value", fmt::format("<Min>{}</Min><Max>{}</Max><Inc>1</Inc>", max - 1, max),
         {std::to_string(max - 1), std::to_string(max)}},
        {"the lowest value alone", fmt::format("<Min>{}</Min><Max>{}</Max><Inc>1</Inc>", min, min),
         {std::to_string(min)}},
        {"a maximum within one increment of the lowest value",
         fmt::format("<Min>{}</Min><Max>{}</Max><Inc>2</Inc>", min, min + 1), {std::to_string(min)}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The current value is the text between the five characters of <Min> and the next '<'.
        // Each selector therefore starts at its minimum; for "<Min>0</Min>..." this gives "0".
        const std::string current = r.range.substr(5, r.range.find('<', 5) - 5);
        device_document d(root({"A"}) + "<Integer Name='IS'><pSelected>A</pSelected><Value>" + current +
                          "</Value>" + r.range + "</Integer>" + feature);
        const json value = saved(*d.doc);
        std::vector<std::string> members;
        // (Value) is skipped, and the keys are sorted as strings, so the order the save writes
        // them in does not matter.
        for (const auto& [key, member] : value["IS"].items()) {
            if (key != "(Value)") {
                members.push_back(key);
            }
        }
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, r.values);
    }

    // The whole range of int64: the first 65536 values are saved.
    zt5::test::log_capture log;
    // With no Inc the values step by one, as the check for min + 65535 shows. A selector over all
    // of int64 would otherwise need about 2^64 values.
    device_document wide(root({"A"}) +
                         fmt::format("<Integer Name='IS'><pSelected>A</pSelected><Value>0</Value><Min>{}</Min>"
                                     "<Max>{}</Max></Integer>",
                                     min, max) +
                         feature);
    const json value = saved(*wide.doc);
    // The size counts the value members plus the (Value) member. The saved values are min through
    // min + 65535.
    EXPECT_EQ(value["IS"].size(), zt5::impl::persistence_limits::selector_values + 1);
    EXPECT_TRUE(value["IS"].contains(std::to_string(min + 65535)));
    EXPECT_THAT(log.text(), HasSubstr("Selector 'IS' has more than 65536 values; only the first 65536 are saved"));
}

TEST(SavingProperties, SelectorsThatSelectEachOtherEnd)
{
    // A and B each select the other as well as F. Nesting a selector's selected selectors must
    // stop instead of going round between them.
    device_document d(root({"F"}) + R"(
        <Boolean Name='A'><pSelected>B</pSelected><pSelected>F</pSelected><Value>false</Value></Boolean>
        <Boolean Name='B'><pSelected>A</pSelected><pSelected>F</pSelected><Value>false</Value></Boolean>
        <Integer Name='F'><Value>5</Value></Integer>)");
    const std::string text = saved(*d.doc).dump();
    // Four matches two nesting levels, each with two Boolean values holding F once. No other
    // uppercase F appears, because false is written in lowercase.
    EXPECT_EQ(std::count(text.begin(), text.end(), 'F'), 4) << text;
}

TEST(SavingProperties, TextForm)
{
    device_document d(root({"E", "L", "S", "T"}) + enum_selector + "<String Name='T'><Value>ü \"q\"</Value></String>");
    const auto text = serialize_properties_text(*d.doc);
    ASSERT_TRUE(text) << text.error().message();
    // The text form indents by two spaces, writes ü as it is, and escapes only the quotes.
    EXPECT_EQ(*text, R"j({
  "E": 1.5,
  "S": {
    "(Value)": "X",
    "X": {
      "L": 3
    },
    "Y": {
      "L": 7
    }
  },
  "T": "ü \"q\""
})j");

    // A document with no Root gives the text {}; value_or("?") makes a failed save show as "?"
    // instead of ending the test.
    device_document empty("<Integer Name='A'><Value>5</Value></Integer>");
    EXPECT_EQ(serialize_properties_text(*empty.doc).value_or("?"), "{}");
}

TEST(SavingProperties, TextThatIsNotUtf8IsAnError)
{
    // One body puts byte 0xff into a String value. The other puts 0xfe into a feature name, which
    // becomes a JSON key. Both must fail with code 21, from the value form and the text form
    // alike.
    const std::string bad_value = root({"T"}) + "<String Name='T'><Value>a\xff</Value></String>";
    const std::string bad_name = root({"T\xfe"}) + "<Integer Name='T\xfe'><Value>1</Value></Integer>";
    for (const std::string& body : {bad_value, bad_name}) {
        device_document d(body);
        const auto value = serialize_properties(*d.doc);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().code(), 21);
        EXPECT_THAT(value.error().message(), StartsWith("Property values cannot be saved as JSON: "));
        EXPECT_THAT(value.error().message(), HasSubstr("invalid UTF-8 byte"));
        EXPECT_EQ(serialize_properties_text(*d.doc).error().code(), 21);
    }
}

// --- loading --------------------------------------------------------------------------------

const std::string load_body = selector_xml("Sel", "Val", 0, 0) + R"(
    <Boolean Name='B'><Value>false</Value></Boolean>
    <Integer Name='I'><Value>0</Value><Min>-100</Min><Max>100</Max></Integer>
    <Float Name='F'><Value>0</Value></Float>
    <String Name='S'><Value>x</Value></String>
    <Enumeration Name='E'><Value>0</Value>
      <EnumEntry Name='X'><Value>0</Value></EnumEntry><EnumEntry Name='Y'><Value>1</Value></EnumEntry>
    </Enumeration>
    <Register Name='R'><Address>0x10</Address><Length>3</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    </Register>
    <Command Name='C'><Value>0</Value><CommandValue>1</CommandValue></Command>
    <Boolean Name='Lock'><Value>true</Value></Boolean>
    <Integer Name='Locked'><pIsLocked>Lock</pIsLocked><Value>5</Value></Integer>
    <IntReg Name='RO'><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    </IntReg>
    <Boolean Name='No'><Value>false</Value></Boolean>
    <Integer Name='Unavailable'><pIsAvailable>No</pIsAvailable><Value>0</Value></Integer>
    <Integer Name='Gain'><pIsAvailable>GainEnabled</pIsAvailable><Value>0</Value></Integer>
    <Boolean Name='GainEnabled'><Value>false</Value></Boolean>)";

// These are the values the snapshots compare: everything in load_body a row could change,
// including Val0 and Val1 behind Sel and both of Gain and GainEnabled. C, Lock, No, Unavailable
// and SelValue are not compared.
const std::vector<std::string_view> load_names{"B", "I", "F", "S", "E", "R", "Locked", "RO",
                                               "Gain", "GainEnabled", "Sel", "Val0", "Val1"};

std::map<std::string, json> snapshot(GenICam::IGenICamDoc& doc)
{
    // A std::map keyed by name makes two snapshots compare as whole values, name against name.
    std::map<std::string, json> values;
    for (const std::string_view name : load_names) {
        values[std::string{name}] = value_of(doc, name);
    }
    return values;
}

// One load case. check_load builds the rest of the expected state from a snapshot taken before the
// load, so the row lists only what changes.
struct load_row
{
    std::string input;
    // 0 for success, 34 when some members were left unset, and 21 when the text is refused as a
    // whole.
    int32_t code;
    std::string message;                // the whole message, or empty for success
    std::map<std::string, json> changed;  // every other value stays
    std::string logged = {};            // a line the failing member logged
};

// The row's changed values overwrite the snapshot, so every name the row does not list must keep
// its value. The load is passed in so that one row can run on bytes and on a parsed value with the
// same expectations.
void check_load(const load_row& r, const std::function<zt5::impl::InternalError(GenICam::IGenICamDoc&)>& load)
{
    SCOPED_TRACE(r.input);
    device_document d(load_body);
    // Capture starts after the document is built, so only lines from the load can satisfy
    // `logged`.
    zt5::test::log_capture log;
    std::map<std::string, json> expected = snapshot(*d.doc);
    for (const auto& [name, value] : r.changed) {
        expected[name] = value;
    }
    const zt5::impl::InternalError result = load(*d.doc);
    EXPECT_EQ(result.code(), r.code);
    EXPECT_EQ(result.message(), r.message);
    EXPECT_EQ(snapshot(*d.doc), expected);
    if (!r.logged.empty()) {
        EXPECT_THAT(log.text(), HasSubstr(r.logged));
    }
}

// Builds the code 34 message. The word after "Not all" is the name every load here passes, "test".
// The quoted part is what was left unset, written as compact JSON: {"Missing":1} stays
// {"Missing":1}.
std::string not_set(std::string_view left)
{
    return fmt::format("Not all test could be set. Properties not set: '{}'", left);
}

// Loading runs in passes. Gain sorts before GainEnabled and is unavailable until GainEnabled is
// true, yet the row that sets both succeeds, so a refused member is tried again after later
// members are written.
TEST(LoadingProperties, PassesRefusalsAndWhatIsLeft)
{
    // Worked conversions: an Integer truncates toward zero (3.9 to 3, -3.9 to -3). Register bytes
    // wrap and truncate (257 to 1, -1 to 255, 2.7 to 2). 1e300 is clamped to 9223372036854775807
    // and then fails against Max 100. A locked or read-only feature given its current value counts
    // as set. Without (Value), Sel's members load but only an empty Sel object is reported left,
    // and Sel ends at Y.
    const load_row rows[] = {
        {"{}", 0, "", {}},
        {"null", 0, "", {}},
        {"[]", 0, "", {}},
        {R"({"B":true,"E":"Y","F":2.5,"I":-7,"R":[1,2,255],"S":"ö"})", 0, "",
         {{"B", true}, {"E", "Y"}, {"F", 2.5}, {"I", -7}, {"R", {1, 2, 255}}, {"S", "ö"}}},
        {R"({"I":3.9})", 0, "", {{"I", 3}}},
        {R"({"I":-3.9})", 0, "", {{"I", -3}}},
        {R"({"I":true})", 34, not_set(R"({"I":true})"), {}, "type must be number, but is boolean"},
        {R"({"R":[257,-1,2.7]})", 0, "", {{"R", {1, 255, 2}}}},
        {R"({"Missing":1})", 34, not_set(R"({"Missing":1})"), {}},
        {R"({"Unavailable":1,"I":4})", 34, not_set(R"({"Unavailable":1})"), {{"I", 4}}},
        {R"({"Locked":5,"RO":0})", 0, "", {}},
        {R"({"Locked":6})", 34, not_set(R"({"Locked":6})"), {}},
        {R"({"Locked":"five","RO":[0]})", 34, not_set(R"({"Locked":"five","RO":[0]})"), {}},
        {R"({"Locked":{"X":{"I":1}}})", 34, not_set(R"({"Locked":{"X":{"I":1}}})"), {}},
        {R"({"Gain":7,"GainEnabled":true})", 0, "", {{"Gain", 7}, {"GainEnabled", true}}},
        {R"({"Sel":{"X":{"Val":1},"Y":{"Val":2}}})", 34, not_set(R"({"Sel":{}})"), {{"Val0", 1}, {"Val1", 2}, {"Sel", "Y"}}},
        {R"j({"Sel":{"(Value)":"X","X":{"Val":1},"Y":{"Val":2}}})j", 0, "", {{"Val0", 1}, {"Val1", 2}}},
        {R"j({"Sel":{"(Value)":"Y","Z":{"Val":1}}})j", 34, not_set(R"j({"Sel":{"(Value)":"Y","Z":{"Val":1}}})j"),
         {{"Sel", "Y"}}},
        {R"({"Sel":{"X":5}})", 34, not_set(R"({"Sel":{"X":5}})"), {}},
        {R"({"Sel":{"X":[]}})", 34, not_set(R"({"Sel":{}})"), {}},
        // A key that reads as no number selects 0.
        {R"({"I":{"X":{"B":true}}})", 34, not_set(R"({"I":{}})"), {{"B", true}}},
        {R"({"B":1})", 34, not_set(R"({"B":1})"), {},
         "Failed to parse json value: [json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"I":"3"})", 34, not_set(R"({"I":"3"})"), {}, "type must be number, but is string"},
        {R"({"I":1000})", 34, not_set(R"({"I":1000})"), {}, "Failed to write 1000 to I"},
        {R"({"I":1e300})", 34, not_set(R"({"I":1e+300})"), {}, "Failed to write 9223372036854775807 to I"},
        {R"({"E":"Z"})", 34, not_set(R"({"E":"Z"})"), {}, "Failed to write Z to E"},
        {R"({"R":[1,2,3,4]})", 34, not_set(R"({"R":[1,2,3,4]})"), {}, "Failed to write data to R"},
        {R"({"R":"ab"})", 34, not_set(R"({"R":"ab"})"), {}, "type must be array, but is string"},
        {R"({"R":[1,"x",3]})", 34, not_set(R"({"R":[1,"x",3]})"), {}, "type must be number, but is string"},
        {R"({"C":1})", 34, not_set(R"({"C":1})"), {}, "No load handler for property C (type = 5)"},
        {R"("text")", 34, not_set(R"("text")"), {}},
        {"5", 34, not_set("5"), {}},
        {R"([{"B":true}])", 34, not_set(R"([{"B":true}])"), {}},
        {"{", 21, "", {}},
        {R"({"B":true} x)", 21, "", {}},
        {R"({/*c*/"B":true})", 21, "", {}},
        {"{\"S\":\"\xff\"}", 21, "", {}},
        {std::string("{\"S\":\"a\0b\"}", 11), 21, "", {}},
        {std::string("{\"B\":true}\0garbage", 18), 21,
         "Invalid data format (a zero byte at offset 10 follows the JSON value)", {}},
        {std::string("{\"B\":true} \n\0", 13), 21,
         "Invalid data format (a zero byte at offset 12 follows the JSON value)", {}},
    };
    for (load_row r : rows) {
        // Code 21 rows run only on bytes, because their text does not parse into a value. All
        // other rows run through check_load twice, on the bytes and on the parsed value, and must
        // give the same code, message and values.
        if (r.code == 21) {
            // The parser's own text follows, unless the row gives the message.
            device_document d(load_body);
            // std::span over the string covers its full size, so a zero byte built in with an
            // explicit length stays in the input. "{"B":true}" is ten characters, so the zero byte
            // after it sits at offset 10, and after " \n" at offset 12.
            const auto result = deserialize_properties(*d.doc, std::as_bytes(std::span(r.input)), "test");
            EXPECT_EQ(result.code(), 21) << r.input;
            if (r.message.empty()) {
                EXPECT_THAT(result.message(), StartsWith("Invalid data format ([json.exception.parse_error.")) << r.input;
            } else {
                EXPECT_EQ(result.message(), r.message);
            }
            // The result is compared with a new document, so a refused text must leave every value
            // untouched, including members placed before the point where parsing failed.
            EXPECT_EQ(snapshot(*d.doc), snapshot(*device_document(load_body).doc)) << r.input;
            continue;
        }
        check_load(r, [&](GenICam::IGenICamDoc& doc) {
            return deserialize_properties(doc, std::as_bytes(std::span(r.input)), "test");
        });
        // json::parse throws on text that does not parse, which is why the code 21 rows never
        // reach this call.
        check_load(r, [&](GenICam::IGenICamDoc& doc) { return deserialize_properties(doc, json::parse(r.input), "test"); });
    }
}

TEST(LoadingProperties, FailedMembersAreLoggedOnBothLoggers)
{
    device_document d(load_body);
    zt5::test::log_capture log;
    // E has no entry Z, so this member fails on its own and nothing else is written.
    const auto result = deserialize_properties(*d.doc, json::parse(R"({"E":"Z"})"), "test");
    EXPECT_EQ(result.code(), 34);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("[zt5  internal][  error]"));
    EXPECT_THAT(text, HasSubstr("[zt5      core][  error]"));
    // Exactly three lines means the failed member appears once on each logger and is not logged
    // again in a later pass.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;  // internal, core, and the code 34
}

// Values only a host can build: NaN, numbers past int64, text that is not UTF-8.
TEST(LoadingProperties, HostBuiltValuesStayInsideTheCall)
{
    // The inputs here are only trace labels; each row's value sits at the same index in `values`.
    // A NaN is left as null, and uint64's maximum is clamped to int64's maximum before the write
    // fails against Max 100.
    const load_row rows[] = {
        {"NaN", 34, not_set(R"({"I":null})"), {}, "Failed to parse json value: NaN is not an integer"},
        {"huge unsigned", 34, not_set(R"({"I":18446744073709551615})"), {},
         "Failed to write 9223372036854775807 to I"},
        {"not UTF-8", 34, not_set("{\"Missing\":\"a\xef\xbf\xbd\"}"), {}},
        {"NaN for a Float", 34, not_set(R"({"F":null})"), {}, "Failed to write nan to F"},
    };
    // These values cannot come out of parsing text, so they reach the loader only through the json
    // overload.
    const json values[] = {
        json{{"I", std::nan("")}},
        json{{"I", std::numeric_limits<uint64_t>::max()}},
        json{{"Missing", "a\xff"}},
        json{{"F", std::nan("")}},
    };
    // Rows and values are paired by index, so the two arrays must stay in the same order and
    // length.
    for (size_t i = 0; i < std::size(rows); ++i) {
        check_load(rows[i], [&](GenICam::IGenICamDoc& doc) { return deserialize_properties(doc, values[i], "test"); });
    }
}

TEST(LoadingProperties, NestingDeeperThanTheLimitIsRefusedBeforeAnyWrite)
{
    device_document d(load_body);
    const std::string limit_message = "Invalid data format (arrays and objects nested deeper than 256 levels)";
    for (const size_t depth : {size_t{257}, size_t{200000}}) {
        // X holds depth - 1 nested arrays inside the top object, so 257 gives 257 levels, one more
        // than the limit. 200000 checks that far deeper input is refused the same way, with B
        // still unwritten.
        const std::string text = R"({"B":true,"X":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
        const auto result = deserialize_properties(*d.doc, std::as_bytes(std::span(text)), "test");
        EXPECT_EQ(result.code(), 21);
        EXPECT_EQ(result.message(), limit_message);
        EXPECT_EQ(value_of(*d.doc, "B"), false);
    }
    // 255 nested arrays stay within the limit and parse. They give code 34 and not 21, because a
    // top-level array is not a settings object.
    const std::string deepest = std::string(255, '[') + std::string(255, ']');
    EXPECT_EQ(deserialize_properties(*d.doc, json::parse(deepest), "test").code(), 34);
}

// S, at the value `current`, selects A (1, 2 and 3 under X, Y and Z) and B (at most 10);
// X can be selected only while XAvailable is true.
std::string refusing_selector(int current, bool x_available)
{
    // {1} is formatted as true or false. With current 5, SValue holds no entry, and A falls back
    // to A0 through pValueDefault.
    return root({"A", "B"}) + fmt::format(R"(
        <Boolean Name='XAvailable'><Value>{1}</Value></Boolean>
        <Enumeration Name='S'><pSelected>A</pSelected><pSelected>B</pSelected><pValue>SValue</pValue>
          <EnumEntry Name='X'><pIsAvailable>XAvailable</pIsAvailable><Value>0</Value></EnumEntry>
          <EnumEntry Name='Y'><Value>1</Value></EnumEntry><EnumEntry Name='Z'><Value>2</Value></EnumEntry>
        </Enumeration>
        <Integer Name='SValue'><Value>{0}</Value></Integer>
        <Integer Name='A'><pIndex>SValue</pIndex><pValueIndexed Index='0'>A0</pValueIndexed>
          <pValueIndexed Index='1'>A1</pValueIndexed><pValueIndexed Index='2'>A2</pValueIndexed>
          <pValueDefault>A0</pValueDefault></Integer>
        <Integer Name='A0'><Value>1</Value></Integer><Integer Name='A1'><Value>2</Value></Integer>
        <Integer Name='A2'><Value>3</Value></Integer>
        <Integer Name='B'><Value>0</Value><Max>10</Max></Integer>)",
                                          current, x_available);
}

// Selectors and refused values: a save puts each selector back even when its value cannot be
// selected; a load leaves each selector at its saved value also when a member under it is
// refused, and applies the members under a value that the selector holds but cannot be set to,
// so that what a read-only or locked selector saves loads back.
TEST(SelectorPersistence, SelectorsThatRefuseAValue)
{
    struct row
    {
        const char* what;
        std::string body;
        std::string load;                   // the text loaded; empty: the document is saved
        int32_t code;                       // of the load
        std::string result;                 // the saved object, or the load's message
        std::map<std::string, json> after;  // values after the call
        std::string logged = {};
        bool reloads = false;               // what the document then saves loads back with success
    };
    // ROS, a read-only Integer selector at 0, and LS, locked at 0, select A.
    const std::string fixed_selectors =
        root({"A"}) + "<IntReg Name='ROS'><pSelected>A</pSelected><Address>0</Address><Length>4</Length>"
                      "<AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>"
                      "<Boolean Name='Lock'><Value>true</Value></Boolean>"
                      "<Integer Name='LS'><pSelected>A</pSelected><pIsLocked>Lock</pIsLocked><Value>0</Value>"
                      "<Min>0</Min><Max>3</Max></Integer><Integer Name='A'><Value>1</Value></Integer>";
    // Worked cases: with X unavailable, the save has no X members but still puts S back to X. With
    // SValue 5 there is no (Value), and the last value, Z, leaves SValue at 2. B = 99 is above Max
    // 10, so it alone is left under Y, with (Value) X kept. ROS reads 0, so only the member under
    // "0" applies.
    const row rows[] = {
        {"a save puts back a current entry that cannot be selected", refusing_selector(0, false), "", 0,
         R"j({"S":{"(Value)":"X","Y":{"A":2,"B":0},"Z":{"A":3,"B":0}}})j", {{"S", "X"}, {"A", 1}}},
        {"a save logs a selector it cannot put back", refusing_selector(5, true), "", 0,
         R"j({"S":{"X":{"A":1,"B":0},"Y":{"A":2,"B":0},"Z":{"A":3,"B":0}}})j", {{"SValue", 2}},
         "Selector 'S' could not be set back to 5: "},
        {"a refused member leaves the selector at its saved value", refusing_selector(0, true),
         R"j({"S":{"(Value)":"X","X":{"A":1},"Y":{"A":2,"B":99},"Z":{"A":3}}})j", 34,
         not_set(R"j({"S":{"(Value)":"X","Y":{"B":99}}})j"), {{"S", "X"}, {"A", 1}, {"A1", 2}, {"A2", 3}, {"B", 0}},
         "Failed to write 99 to B", true},
        {"an entry that cannot be selected but is held applies its member", refusing_selector(0, false),
         R"j({"S":{"(Value)":"Y","X":{"A":7}}})j", 0, "", {{"S", "Y"}, {"A0", 7}}},
        {"a read-only selector applies the member of its value", fixed_selectors, R"({"ROS":{"0":{"A":5}}})", 0,
         "", {{"A", 5}}, {}, true},
        {"a read-only selector leaves the member of another value", fixed_selectors, R"({"ROS":{"1":{"A":5}}})",
         34, not_set(R"({"ROS":{"1":{"A":5}}})"), {{"A", 1}}},
        {"a locked selector applies the member of its value and takes its own value as held", fixed_selectors,
         R"j({"LS":{"(Value)":0,"0":{"A":5}}})j", 0, "", {{"A", 5}, {"LS", 0}}, {}, true},
    };
    // A row with an empty load is saved instead. `after` is checked either way, and `reloads`
    // feeds the document's new save back into it.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        device_document d(r.body);
        zt5::test::log_capture log;
        if (r.load.empty()) {
            EXPECT_EQ(saved(*d.doc), json::parse(r.result));
        } else {
            const zt5::impl::InternalError result = deserialize_properties(*d.doc, json::parse(r.load), "test");
            EXPECT_EQ(result.code(), r.code);
            EXPECT_EQ(result.message(), r.result);
        }
        for (const auto& [name, value] : r.after) {
            EXPECT_EQ(value_of(*d.doc, name), value) << name;
        }
        if (!r.logged.empty()) {
            EXPECT_THAT(log.text(), HasSubstr(r.logged));
        }
        if (r.reloads) {
            // This call takes the parsed object from saved(), so it also checks that a save loads
            // back after a partial load.
            const zt5::impl::InternalError reloaded = deserialize_properties(*d.doc, saved(*d.doc), "saved");
            EXPECT_TRUE(reloaded.is_success()) << saved(*d.doc).dump() << ": " << reloaded.message();
        }
    }
}

// Saved from one state, loaded into a document set to other values: every selected value, the
// selectors and the plain features come back.
TEST(LoadingProperties, SavedSelectorDocumentLoadsBack)
{
    // Channel selects Gain, Index and Table, and Index selects Table, so Table nests under both.
    // Gain's address is 0x10 + 4 × Channel, and Table's is 0x40 + 16 × Channel + 4 × Index.
    const std::string body = root({"Gain", "Mode", "Name", "Table", "Speed"}) + R"(
        <Enumeration Name='Channel'><pSelected>Gain</pSelected><pSelected>Index</pSelected><pSelected>Table</pSelected>
          <pValue>ChannelReg</pValue>
          <EnumEntry Name='Red'><Value>0</Value></EnumEntry><EnumEntry Name='Green'><Value>1</Value></EnumEntry>
          <EnumEntry Name='Blue'><Value>2</Value></EnumEntry></Enumeration>
        <IntReg Name='ChannelReg'><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode>
          <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
        <Integer Name='Index'><pSelected>Table</pSelected><pValue>IndexReg</pValue><Min>0</Min><Max>3</Max></Integer>
        <IntReg Name='IndexReg'><Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode>
          <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
        <IntReg Name='Gain'><Address>0x10</Address><pIndex Offset='4'>ChannelReg</pIndex><Length>4</Length>
          <AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
        <IntReg Name='Table'><Address>0x40</Address><pIndex Offset='16'>ChannelReg</pIndex>
          <pIndex Offset='4'>IndexReg</pIndex><Length>4</Length><AccessMode>RW</AccessMode>
          <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
        <Boolean Name='Mode'><pValue>ModeReg</pValue></Boolean>
        <IntReg Name='ModeReg'><Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode>
          <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
        <StringReg Name='Name'><Address>0x100</Address><Length>16</Length><AccessMode>RW</AccessMode>
          <pPort>Device</pPort></StringReg>
        <FloatReg Name='Speed'><Address>0x0C</Address><Length>4</Length><AccessMode>RW</AccessMode>
          <pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>)";

    // Distinct values at every address the features can reach: Gain for each channel, Table for
    // each channel and index.
    auto fill = [](device_document& d, int seed) {
        // Each reachable address gets its own low byte plus the seed, so the two documents differ
        // at every address. Seed 1 puts 0x4D at 0x4C, which is Red with index 3.
        for (uint8_t a = 0x10; a < 0x1C; a += 4) {
            d.device.set_bytes(a, {static_cast<uint8_t>(a + seed), 0, 0, 0});
        }
        for (uint8_t a = 0x40; a < 0x70; a += 4) {
            d.device.set_bytes(a, {static_cast<uint8_t>(a + seed), 0, 0, 0});
        }
        d.device.set_bytes(0x00, {2, 0, 0, 0});   // Channel Blue
        d.device.set_bytes(0x04, {1, 0, 0, 0});   // Index 1
        // Mode's register gets the seed's lowest bit: 1 for the source and 0 for the target.
        d.device.set_bytes(0x08, {static_cast<uint8_t>(seed & 1), 0, 0, 0});
        // Name becomes "n1" or "n2", padded with zeros to the 16 bytes of its StringReg.
        const std::string name = fmt::format("n{}", seed);
        for (size_t i = 0; i < 16; ++i) {
            d.device.set_bytes(0x100 + i, {static_cast<uint8_t>(i < name.size() ? name[i] : 0)});
        }
        // Speed is written through the node, 0.25 × seed; a falsy return means success.
        EXPECT_FALSE(typed<GenICam::IFloat>(*d.doc, "Speed").set_val(0.25 * seed, 0));
    };
    device_document source(body);
    fill(source, 1);
    const auto text = serialize_properties_text(*source.doc);
    ASSERT_TRUE(text) << text.error().message();
    const json saved_value = json::parse(*text);
    EXPECT_EQ(saved_value["Channel"]["(Value)"], "Blue");
    // Red is 0 and the index is 3, so Table reads 0x40 + 0 × 16 + 3 × 4 = 0x4C, where fill stored
    // 0x4C + 1.
    EXPECT_EQ(saved_value["Channel"]["Red"]["Index"]["3"]["Table"], 0x40 + 0 * 16 + 3 * 4 + 1);
    EXPECT_EQ(saved_value["Name"], "n1");

    device_document target(body);
    fill(target, 2);
    // The target starts at Red and index 3 instead of Blue and 1. Its memory can match only if the
    // load writes every selected value and then puts Channel back to Blue and Index back to 1.
    target.device.set_bytes(0x00, {0, 0, 0, 0});
    target.device.set_bytes(0x04, {3, 0, 0, 0});
    const auto result = deserialize_properties(*target.doc, std::as_bytes(std::span(*text)), "test");
    EXPECT_TRUE(result.is_success()) << result.message();
    // The whole device memory is compared, so every Gain and Table slot, Mode, Name, Speed and
    // both selector registers must come back.
    EXPECT_EQ(target.device.memory, source.device.memory);
}

} // namespace
