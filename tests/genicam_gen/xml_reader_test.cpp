/*
 * Tests the reader that turns GenICam description XML into the generator's records. The search
 * helpers come first: finding an element by Name through nested Groups, with or without a kind,
 * and finding the Category that lists a feature. Next, each element kind is read from small text
 * fragments, pinning down how numbers, enumerated words and references convert and what is dropped
 * or defaulted when text does not parse. Last, one fully populated record of each of the 17 kinds
 * is written with the writer, read back and written again, and the two texts may differ only by
 * the elements the reader leaves out.
 */
#include "comma_locale.h"
#include "record_fixtures.h"

#include <genicam_gen/xml_reader.h>
#include <genicam_gen/xml_writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace genicam_gen {
namespace {

// A parse error is reported with pugixml's message and the text, but the document is still
// returned, so the test goes on and fails on its own checks.
pugi::xml_document parse(std::string_view text, unsigned options = pugi::parse_default)
{
    pugi::xml_document doc;
    const auto result = doc.load_buffer(text.data(), text.size(), options);
    EXPECT_TRUE(result) << result.description() << "\n" << text;
    return doc;
}

// The record that one element, given as text, reads as.
template <class Record>
std::optional<Record> read_as(std::string_view element)
{
    // The element must be the first child of the parsed text; the record type, not the element
    // name, decides how it is read.
    const auto doc = parse(element);
    return parse_node_record<Record>(doc.first_child());
}

// Here the element name chooses the record kind; an element that names no kind gives nothing.
std::optional<node_description> read_any(std::string_view element)
{
    const auto doc = parse(element);
    return parse_node_description(doc.first_child());
}

// A failed read is reported and turned into a default-constructed record, so the checks that
// follow still run.
template <class Record>
Record read_or_fail(std::string_view element)
{
    auto record = read_as<Record>(element);
    EXPECT_TRUE(record) << element;
    return record.value_or(Record{});
}

TEST(XmlReader, KindNames)
{
    // Kinds are indexed 0 to 16, one for each alternative of node_description, and each index maps
    // to a name and back.
    for (size_t kind = 0; kind < 17; ++kind) {
        EXPECT_EQ(kind_of_element_name(element_name_of_kind(kind)), kind);
    }
    EXPECT_EQ(element_name_of_kind(kind_of<port_desc>), "Port");
    EXPECT_EQ(element_name_of_kind(kind_of<swiss_knife_desc>), "SwissKnife");
    EXPECT_EQ(element_name_of_kind(kind_of<enumeration_desc>), "Enumeration");
    // An index past the last kind has the empty name.
    EXPECT_EQ(element_name_of_kind(17), "");
    // Elements that are not node kinds, a lowercase name, an empty name and a trailing space all
    // give no kind.
    for (auto name : {"Group", "StructReg", "Node", "EnumEntry", "integer", "", "Integer "}) {
        EXPECT_EQ(kind_of_element_name(name), std::nullopt) << name;
    }
}

// Width is the Name of a Group, an Integer and an IntReg, and Root inside Outer lists it before
// the Category Other does, so the searches show which match wins.
constexpr std::string_view grouped_description = R"(<RegisterDescription ModelName="M">
  <Group Name="Width"><Integer Name="Inner"/></Group>
  <Group Name="Outer">
    <Group Name="Deeper"><Float Name="Gain"/></Group>
    <Category Name="Root"><pFeature>Gain</pFeature><pFeature>Width</pFeature></Category>
  </Group>
  <Integer Name="Width"><Value>1</Value></Integer>
  <IntReg Name="Width"/>
  <StructReg Name="Packed"><StructEntry Name="Hidden"/></StructReg>
  <Category Name="Other"><pFeature>Width</pFeature></Category>
  <Node/>
</RegisterDescription>)";

TEST(XmlReader, FindsElementsThroughGroups)
{
    const auto doc = parse(grouped_description);
    struct row { std::string_view name; std::string_view element; };
    const row rows[] = {
        {"Inner", "Integer"},    // inside a Group
        {"Gain", "Float"},       // two Groups deep
        {"Width", "Integer"},    // a Group's own Name is never compared; the first match wins
        {"Packed", "StructReg"}, // any element with the Name, kind or not
        {"Hidden", ""},          // other elements are not looked into
        {"Deeper", ""},
        {"", "Node"},            // an empty name finds the first element without a Name
        {"width", ""},
    };
    for (const auto& r : rows) {
        // A miss is pugixml's empty node, whose name() is the empty string, so it compares equal
        // to "".
        EXPECT_EQ(std::string_view(find_node_element(doc, r.name).name()), r.element) << r.name;
    }
    EXPECT_EQ(find_node_element(doc, "Width").child_value("Value"), std::string_view("1"));

    // Any element can be searched: its children are searched directly.
    const auto outer = find_node_element(doc, "Root").parent();
    EXPECT_EQ(std::string_view(find_node_element(outer, "Gain").name()), "Float");
    EXPECT_TRUE(find_node_element(outer, "Width").empty());

    EXPECT_EQ(find_node_kind(doc, "Gain"), kind_of<float_desc>);
    // A named element that is no node kind, such as StructReg, has no kind, just like a name that
    // is absent.
    EXPECT_EQ(find_node_kind(doc, "Packed"), std::nullopt);
    EXPECT_EQ(find_node_kind(doc, "Missing"), std::nullopt);
}

TEST(XmlReader, TypedSearchAndCategoryListing)
{
    const auto doc = parse(grouped_description);
    const auto root = doc.document_element();
    // The typed searches start at the node they are given.
    EXPECT_EQ(std::string_view(find_typed_node_element(root, "IntReg", "Width").name()), "IntReg");
    EXPECT_EQ(find_typed_node_element(root, "Integer", "Width").child_value("Value"), std::string_view("1"));
    EXPECT_TRUE(find_typed_node_element(root, "Float", "Width").empty());
    // Started at the document rather than its root element, the search sees only
    // RegisterDescription among the children and finds nothing.
    EXPECT_TRUE(find_typed_node_element(doc, "Integer", "Width").empty());
    EXPECT_EQ(std::string_view(find_typed_node_element(root, "Float", "Gain").name()), "Float");

    // Root, nested in Outer, comes before Other in the text, so it is the listing found for Width.
    EXPECT_EQ(attribute_text(find_category_listing(root, "Width"), "Name"), "Root");
    EXPECT_EQ(attribute_text(find_category_listing(root, "Gain"), "Name"), "Root");
    // Inner is declared but no Category lists it.
    EXPECT_TRUE(find_category_listing(root, "Inner").empty());

    // The result pairs the record with the element it was read from; a wrong kind or a missing
    // name gives nothing.
    const auto gain = find_and_parse_node<float_desc>(root, "Gain");
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->first.Name, "Gain");
    EXPECT_EQ(gain->second, find_node_element(doc, "Gain"));
    EXPECT_FALSE(find_and_parse_node<integer_desc>(root, "Gain"));
    EXPECT_FALSE(find_and_parse_node<category_desc>(root, "Missing"));
}

TEST(XmlReader, SearchSkipsWhatIsNoElement)
{
    // A declaration or comment kept before the root does not hide the description, and text
    // never stands in for an element.
    const auto doc = parse("<?xml version=\"1.0\"?><!-- c --><RegisterDescription>text<Group>more<Port/></Group>"
                           "<Integer Name=\"A\"/></RegisterDescription>",
                           pugi::parse_full);
    // parse_full keeps the declaration, the comment and the text nodes, yet the search steps over
    // them and still finds Integer A.
    EXPECT_EQ(std::string_view(find_node_element(doc, "A").name()), "Integer");
    // The Port inside the Group has no Name, so the empty name finds it before Integer A.
    EXPECT_EQ(std::string_view(find_node_element(doc, "").name()), "Port");

    // The document the writer builds in memory holds its declaration.
    node_list nodes{boolean_desc("Flag")};
    // The writer's document carries the XML declaration before RegisterDescription, and the kind
    // lookup still finds Flag.
    const auto built = parse(build_xml_document(nodes, document_info{}), pugi::parse_full);
    EXPECT_EQ(find_node_kind(built, "Flag"), kind_of<boolean_desc>);
}

TEST(XmlReader, DeeplyNestedGroupsCostNoStack)
{
    // With 200000 nested Groups, a search that recursed once per level would need that many stack
    // frames; each of the four lookups here must reach the Category at the bottom.
    constexpr int depth = 200000;
    std::string text = "<RegisterDescription>";
    for (int i = 0; i < depth; ++i) {
        text += "<Group>";
    }
    text += "<Category Name=\"Deep\"><pFeature>F</pFeature></Category>";
    for (int i = 0; i < depth; ++i) {
        text += "</Group>";
    }
    text += "</RegisterDescription>";
    const auto doc = parse(text);
    EXPECT_EQ(find_node_kind(doc, "Deep"), kind_of<category_desc>);
    EXPECT_TRUE(find_node_element(doc, "Missing").empty());
    EXPECT_FALSE(find_category_listing(doc.document_element(), "F").empty());
    ASSERT_TRUE(load_category_template(doc, "Deep"));
}

TEST(XmlReader, ReadsEveryElementOrNothing)
{
    struct row { std::string_view element; std::optional<size_t> kind; };
    // A pIndex or pValueCopy that carries a name rejects the whole Integer or Float, while the
    // same element left empty is ignored. Unknown children inside a known element, such as a Group
    // in a SwissKnife, are skipped.
    const row rows[] = {
        {"<Integer Name=\"I\"/>", kind_of<integer_desc>},
        {"<Integer/>", kind_of<integer_desc>}, // a missing Name does not reject the element
        {"<Integer Name=\"I\"><pIndex>Idx</pIndex><Value>1</Value></Integer>", std::nullopt},
        {"<Integer Name=\"I\"><pIndex/><Value>1</Value></Integer>", kind_of<integer_desc>},
        {"<Float Name=\"F\"><pValueCopy>C</pValueCopy></Float>", std::nullopt},
        {"<Float Name=\"F\"><pIndex Offset=\"4\">Idx</pIndex></Float>", std::nullopt},
        {"<Float Name=\"F\"><pValueCopy></pValueCopy></Float>", kind_of<float_desc>},
        {"<Group Name=\"G\"/>", std::nullopt},
        {"<StructReg Name=\"S\"/>", std::nullopt},
        {"<EnumEntry Name=\"E\"/>", std::nullopt},
        {"<SwissKnife Name=\"K\"><Group/><ValueDefault>3</ValueDefault></SwissKnife>", kind_of<swiss_knife_desc>},
        {"<IntReg Name=\"R\"><IntSwissKnife Name=\"X\"/><pValueIndexed>a</pValueIndexed></IntReg>",
         kind_of<int_reg_desc>},
    };
    for (const auto& r : rows) {
        const auto record = read_any(r.element);
        EXPECT_EQ(record ? std::optional(record->index()) : std::nullopt, r.kind) << r.element;
    }
    // A null node reads as nothing.
    EXPECT_FALSE(parse_node_description(pugi::xml_node()));
}

TEST(XmlReader, IntegerValueForms)
{
    struct row { std::string_view children; value_or_ref<int64_t> value; name_list leading; name_list trailing; };
    // Value takes a decimal or 0x-prefixed literal and keeps the digits before any junk. It gives
    // 0 for text with no digits or beyond int64_t, and a literal Value wins over a later pValue.
    // pValueCopy elements count only as unbroken runs right before pValue (leading) or right after
    // it (trailing): in the seventh row Min cuts off X and Max cuts off Y. A pValueCopy without a
    // pValue is dropped along with the value.
    const row rows[] = {
        {"<Value>0x10</Value>", value_or_ref<int64_t>::of_value(16), {}, {}},
        {"<Value>abc</Value>", value_or_ref<int64_t>::of_value(0), {}, {}},
        {"<Value>-9223372036854775808</Value>",
         value_or_ref<int64_t>::of_value(std::numeric_limits<int64_t>::min()), {}, {}},
        {"<Value>9223372036854775808</Value>", value_or_ref<int64_t>::of_value(0), {}, {}},
        {"<Value>12ab</Value><pValue>Ignored</pValue>", value_or_ref<int64_t>::of_value(12), {}, {}},
        {"<pValueCopy>A</pValueCopy><pValue>Gain</pValue><pValueCopy>B</pValueCopy><pValueCopy>C</pValueCopy>",
         value_or_ref<int64_t>::of_ref("Gain"), {"A"}, {"B", "C"}},
        {"<pValueCopy>X</pValueCopy><Min>1</Min><pValueCopy>A</pValueCopy><pValueCopy>B</pValueCopy>"
         "<pValue>G</pValue><Max>2</Max><pValueCopy>Y</pValueCopy>",
         value_or_ref<int64_t>::of_ref("G"), {"A", "B"}, {}},
        {"<pValueCopy>X</pValueCopy>", {}, {}, {}},
        {"", {}, {}, {}},
    };
    for (const auto& r : rows) {
        const auto integer = read_or_fail<integer_desc>("<Integer Name=\"I\">" + std::string(r.children) + "</Integer>");
        EXPECT_EQ(integer.Value, r.value) << r.children;
        EXPECT_EQ(integer.pValueCopy, r.leading) << r.children;
        EXPECT_EQ(integer.pValueCopyTrailing, r.trailing) << r.children;
    }
}

TEST(XmlReader, RegisterBlock)
{
    // Each Address that parses is kept in order and junk is dropped. A pIndex Offset that does not
    // parse is left unset while its pOffset is kept. An unknown AccessMode such as RX falls back
    // to RW, a junk Length reads as the literal 0, and a negative PollingTime is dropped.
    const auto reg = read_or_fail<int_reg_desc>(R"(<IntReg Name="R">
        <Address>0x100</Address><Address>junk</Address><Address>16</Address><Address>-4</Address>
        <pAddress>Base</pAddress><pAddress>More</pAddress>
        <pIndex Offset="0x8">Idx</pIndex><pIndex pOffset="Off" Offset="x">Idy</pIndex>
        <Length>junk</Length><AccessMode>RX</AccessMode><pPort></pPort>
        <Cachable>WriteAround</Cachable><PollingTime>-5</PollingTime><pInvalidator>Inv</pInvalidator>
    </IntReg>)");
    EXPECT_EQ(reg.Address, (std::vector<int64_t>{256, 16, -4}));
    EXPECT_EQ(reg.pAddress, (name_list{"Base", "More"}));
    EXPECT_EQ(reg.pIndex, (std::vector<pindex_desc>{{"Idx", 8, ""}, {"Idy", std::nullopt, "Off"}}));
    EXPECT_EQ(reg.Length, value_or_ref<uint64_t>::of_value(0));
    EXPECT_EQ(reg.AccessMode, access_mode::RW);
    EXPECT_EQ(reg.pPort, "");
    EXPECT_EQ(reg.Cachable, caching_mode::WriteAround);
    EXPECT_EQ(reg.PollingTime, std::nullopt);
    EXPECT_EQ(reg.pInvalidator, name_list{"Inv"});

    struct row { std::string_view children; value_or_ref<uint64_t> length; access_mode access; };
    // Without a Length the value stays unset; a lowercase or empty AccessMode gives RW; a Length
    // of 2 to the 64 and one of -1 both read as 0.
    const row rows[] = {
        {"", {}, access_mode::RW},
        {"<Length>0x10</Length><AccessMode>RO</AccessMode>", value_or_ref<uint64_t>::of_value(16), access_mode::RO},
        {"<pLength>Len</pLength><AccessMode>WO</AccessMode>", value_or_ref<uint64_t>::of_ref("Len"), access_mode::WO},
        {"<Length>18446744073709551616</Length><AccessMode>ro</AccessMode>", value_or_ref<uint64_t>::of_value(0),
         access_mode::RW},
        {"<Length>-1</Length><AccessMode></AccessMode>", value_or_ref<uint64_t>::of_value(0), access_mode::RW},
    };
    for (const auto& r : rows) {
        const auto block = read_or_fail<register_desc>("<Register>" + std::string(r.children) + "</Register>");
        EXPECT_EQ(block.Length, r.length) << r.children;
        EXPECT_EQ(block.AccessMode, r.access) << r.children;
        EXPECT_TRUE(block.Address.empty());
    }
}

TEST(XmlReader, MaskedBits)
{
    struct row { std::string_view children; bit_range bits; };
    // Bit wins whenever it parses; otherwise LSB and MSB, in either order and in hex, form a
    // range. LSB alone becomes a single bit, MSB alone a range from bit 0, and an LSB that does
    // not parse counts as 0, as the last row shows.
    const row rows[] = {
        {"", uint64_t{0}},
        {"<Bit>3</Bit>", uint64_t{3}},
        {"<Bit>3</Bit><LSB>4</LSB><MSB>7</MSB>", uint64_t{3}},
        {"<LSB>4</LSB><MSB>7</MSB>", lsb_msb{4, 7}},
        {"<MSB>0x1F</MSB><LSB>0x10</LSB>", lsb_msb{16, 31}},
        {"<LSB>4</LSB>", uint64_t{4}},
        {"<MSB>7</MSB>", lsb_msb{0, 7}},
        {"<Bit>x</Bit><LSB>y</LSB><MSB>2</MSB>", lsb_msb{0, 2}},
    };
    for (const auto& r : rows) {
        const auto reg = read_or_fail<masked_int_reg_desc>("<MaskedIntReg>" + std::string(r.children) + "</MaskedIntReg>");
        EXPECT_EQ(reg.Bits, r.bits) << r.children;
    }
}

TEST(XmlReader, LiteralConversions)
{
    struct row { std::string_view element; node_description expected; };
    auto command = [](value_or_ref<int64_t> value, value_or_ref<int64_t> command_value) {
        command_desc c("C");
        c.Value = value;
        c.CommandValue = command_value;
        return c;
    };
    auto boolean = [](value_or_ref<bool> value) {
        boolean_desc b("B");
        b.Value = value;
        return b;
    };
    auto port = [](value_or_ref<uint64_t> chunk) {
        port_desc p("P");
        p.ChunkID = chunk;
        return p;
    };
    auto integer = [](std::vector<int64_t> set, value_or_ref<int64_t> min) {
        integer_desc i("I");
        i.ValidValueSet = std::move(set);
        i.Min = min;
        return i;
    };
    auto real = [](double value) {
        float_desc f("F");
        f.Value.set_value(value);
        return f;
    };
    const auto lit = [](int64_t v) { return value_or_ref<int64_t>::of_value(v); };
    // Command defaults to Value 0 and CommandValue 1, and a junk CommandValue reads as 0. A
    // Boolean Value is a number, so 5 is true and the word true is false. ChunkID is bare hex: 1A
    // is 26, while 0x1A gives 0. ValidValueSet skips items that do not parse. An Integer Min too
    // large clamps to the int64_t maximum, unlike Value. Float literals accept leading blanks, a
    // plus sign, trailing junk, denormals and hex floats, and overflow to HUGE_VAL.
    const row rows[] = {
        {"<Command Name=\"C\"/>", command(lit(0), lit(1))},
        {"<Command Name=\"C\"><pValue>Reg</pValue></Command>", command(value_or_ref<int64_t>::of_ref("Reg"), lit(1))},
        {"<Command Name=\"C\"><Value>0x10</Value><CommandValue>junk</CommandValue></Command>", command(lit(16), lit(0))},
        {"<Command Name=\"C\"><pCommandValue>V</pCommandValue></Command>",
         command(lit(0), value_or_ref<int64_t>::of_ref("V"))},
        {"<Boolean Name=\"B\"><Value>5</Value></Boolean>", boolean(value_or_ref<bool>::of_value(true))},
        {"<Boolean Name=\"B\"><Value>true</Value></Boolean>", boolean(value_or_ref<bool>::of_value(false))},
        {"<Boolean Name=\"B\"><Value>0</Value><pValue>R</pValue></Boolean>",
         boolean(value_or_ref<bool>::of_value(false))},
        {"<Port Name=\"P\"><ChunkID>1A</ChunkID></Port>", port(value_or_ref<uint64_t>::of_value(26))},
        {"<Port Name=\"P\"><ChunkID>0x1A</ChunkID></Port>", port(value_or_ref<uint64_t>::of_value(0))},
        {"<Port Name=\"P\"><pChunkID>Id</pChunkID></Port>", port(value_or_ref<uint64_t>::of_ref("Id"))},
        {"<Integer Name=\"I\"><ValidValueSet>1;x;3</ValidValueSet><Min>99999999999999999999</Min></Integer>",
         integer({1, 3}, lit(std::numeric_limits<int64_t>::max()))},
        {"<Integer Name=\"I\"><ValidValueSet></ValidValueSet><Min>-0x10</Min></Integer>", integer({}, lit(-16))},
        {"<Float Name=\"F\"><Value>0.1</Value></Float>", real(0.1)},
        {"<Float Name=\"F\"><Value> +2.5e3x</Value></Float>", real(2500)},
        {"<Float Name=\"F\"><Value>4.9406564584124654e-324</Value></Float>", real(4.9406564584124654e-324)},
        {"<Float Name=\"F\"><Value>1e999</Value></Float>", real(HUGE_VAL)},
        {"<Float Name=\"F\"><Value>0x1p3</Value></Float>", real(8)},
        {"<Float Name=\"F\"><Value>abc</Value></Float>", real(0)},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(read_any(r.element), r.expected) << r.element;
    }
}

TEST(XmlReader, OptionalElementsThatDoNotParseStayAbsent)
{
    // Wraps the children in the one EnumEntry of an Enumeration and returns the parsed entry.
    const auto entry_of = [](std::string_view children) {
        return read_or_fail<enumeration_desc>("<Enumeration><EnumEntry Name=\"E\">" + std::string(children) +
                                              "</EnumEntry></Enumeration>")
            .EnumEntry.at(0);
    };
    // Every optional field here has text that matches no accepted spelling: a different case, a
    // trailing space, a single letter, or words where numbers belong. Each must stay unset rather
    // than take a default.
    const auto bad = read_or_fail<enumeration_desc>(R"(<Enumeration Name="N" NameSpace="custom" MergePriority="1"
        ExposeStatic="Yes "><Visibility>guru</Visibility><IsDeprecated></IsDeprecated><EventID>xyz</EventID>
        <ImposedAccessMode>R</ImposedAccessMode><Streamable>YES</Streamable><PollingTime>ten</PollingTime>
        <pIsLocked></pIsLocked><pAlias/></Enumeration>)");
    EXPECT_FALSE(bad.NameSpace || bad.MergePriority || bad.ExposeStatic || bad.Visibility || bad.IsDeprecated ||
                 bad.EventID || bad.ImposedAccessMode || bad.Streamable || bad.PollingTime);
    EXPECT_TRUE(bad.pIsLocked.empty() && bad.pAlias.empty());

    // The accepted forms: MergePriority -1 means Low, EventID is bare hex so ff is 255, and
    // PollingTime accepts the 0x prefix.
    const auto good = read_or_fail<enumeration_desc>(R"(<Enumeration Name="N" NameSpace="Custom" MergePriority="-1"
        ExposeStatic="No"><Visibility>Guru</Visibility><IsDeprecated>Yes</IsDeprecated><EventID>ff</EventID>
        <ImposedAccessMode>RO</ImposedAccessMode><Streamable>Yes</Streamable><PollingTime>0x10</PollingTime>
        </Enumeration>)");
    EXPECT_EQ(good.NameSpace, name_space::Custom);
    EXPECT_EQ(good.MergePriority, merge_priority::Low);
    EXPECT_EQ(good.ExposeStatic, yes_no::No);
    EXPECT_EQ(good.Visibility, visibility::Guru);
    EXPECT_EQ(good.IsDeprecated, yes_no::Yes);
    EXPECT_EQ(good.EventID, 255u);
    EXPECT_EQ(good.ImposedAccessMode, access_mode::RO);
    EXPECT_EQ(good.Streamable, yes_no::Yes);
    EXPECT_EQ(good.PollingTime, 16u);

    // An entry's Value and NumericValue read as numbers whatever their text.
    EXPECT_EQ(entry_of("").Value, 0);
    // A missing NumericValue stays unset, whereas one that does not parse gives 0.0.
    EXPECT_EQ(entry_of("").NumericValue, std::nullopt);
    EXPECT_EQ(entry_of("<Value>junk</Value><NumericValue>junk</NumericValue>").Value, 0);
    EXPECT_EQ(entry_of("<Value>junk</Value><NumericValue>junk</NumericValue>").NumericValue, 0.0);
    // An entry Value beyond int64_t clamps to the minimum rather than reading as 0.
    EXPECT_EQ(entry_of("<Value>-99999999999999999999</Value>").Value, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(entry_of("<Value>0x7F</Value><NumericValue>1.5</NumericValue>").Value, 127);
    EXPECT_EQ(entry_of("<NumericValue>1.5</NumericValue>").NumericValue, 1.5);
}

TEST(XmlReader, FormulaVariables)
{
    const auto knife = read_or_fail<int_swiss_knife_desc>(R"(<IntSwissKnife Name="K">
        <pVariable Name="A">NodeA</pVariable><Constant Name="C1">0x10</Constant><Constant Name="Bad">1.5x</Constant>
        <Expression Name="E">A+C1</Expression><pVariable>NoName</pVariable><Constant Name="C2">x</Constant>
        <Formula>E*2</Formula></IntSwissKnife>)");
    // A pVariable without a Name is kept with an empty name. An integer Constant keeps the digits
    // before junk, so 1.5x is 1, and one with no digits is dropped.
    EXPECT_EQ(knife.pVariable, (std::vector<formula_variable>{{"A", "NodeA"}, {"", "NoName"}}));
    EXPECT_EQ(knife.Constant, (std::vector<formula_constant<int64_t>>{{"C1", 16}, {"Bad", 1}}));
    EXPECT_EQ(knife.Expression, (std::vector<formula_expression>{{"E", "A+C1"}}));
    EXPECT_EQ(knife.Formula, "E*2");

    const auto converter = read_or_fail<converter_desc>(R"(<Converter Name="C">
        <Constant Name="Pi">3.14159</Constant><Constant Name="Bad">pi</Constant><Constant Name="Plus">+2</Constant>
        <FormulaTo>TO</FormulaTo><pValue>V</pValue></Converter>)");
    // Floating constants drop text that does not parse, such as pi, and accept a plus sign; a
    // missing FormulaFrom reads as empty.
    EXPECT_EQ(converter.Constant, (std::vector<formula_constant<double>>{{"Pi", 3.14159}, {"Plus", 2.0}}));
    EXPECT_EQ(converter.FormulaTo, "TO");
    EXPECT_EQ(converter.FormulaFrom, "");
    EXPECT_EQ(converter.pValue, "V");
}

TEST(XmlReader, FloatLiteralsDoNotDependOnTheLocale)
{
    // Tries to switch to a locale whose decimal separator is a comma, and skips the test when none
    // can be set; the reader must still read 0.5 and 2.75 with the dot.
    test::comma_locale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be set or made here";
    }
    const auto real = read_or_fail<float_desc>("<Float><Value>0.5</Value><Min>-1.25</Min></Float>");
    EXPECT_EQ(real.Value.value, 0.5);
    EXPECT_EQ(real.Min.value, -1.25);
    const auto entry = read_or_fail<enumeration_desc>(
        "<Enumeration><EnumEntry><NumericValue>2.75</NumericValue></EnumEntry></Enumeration>");
    EXPECT_EQ(entry.EnumEntry.at(0).NumericValue, 2.75);
}

TEST(XmlReader, ExtensionTakesChildElements)
{
    // parse_full keeps the stray text and the comment, which must not become entries.
    const auto doc = parse("<Category><Extension>stray<A>1</A><!-- c --><B/><C><D>x</D></C></Extension></Category>",
                           pugi::parse_full);
    const auto category = parse_node_record<category_desc>(doc.first_child());
    ASSERT_TRUE(category);
    // Only direct child elements become name and text pairs; C's text is empty because its content
    // is the element D.
    EXPECT_EQ(category->Extension,
              (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", ""}, {"C", ""}}));
}

TEST(XmlReader, TemplateCategory)
{
    const auto doc = parse(R"(<RegisterDescription><Group><Category Name="Root"><pFeature>A</pFeature>
        <pFeature>B</pFeature></Category></Group><Integer Name="NotCategory"/></RegisterDescription>)");
    // The Category is found inside a Group; a name that belongs to another kind, or to nothing,
    // gives no template.
    const auto root = load_category_template(doc, "Root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->pFeature, (name_list{"A", "B"}));
    EXPECT_FALSE(load_category_template(doc, "NotCategory"));
    EXPECT_FALSE(load_category_template(doc, "Missing"));
}

// Everything that a record of each kind can hold.
template <class Record>
Record with_common(std::string name)
{
    // Fills the fields shared by every record type. The ToolTip carries markup characters, so the
    // writer must escape them, and EventID takes the largest 64-bit value.
    Record r(std::move(name));
    test::fill_common(r);
    r.ToolTip = "tip <&>";
    r.EventID = 0xFFFFFFFFFFFFFFFF;
    return r;
}
// Adds the register block at its extremes: a negative Address, all three pIndex forms and a Length
// of UINT64_MAX.
template <class Record>
Record full_register(std::string name)
{
    auto r = with_common<Record>(std::move(name));
    r.Streamable = yes_no::Yes;
    r.Address = {0x10, -16};
    r.pAddress = {"pa"};
    r.pIndex = {{"ix", 8, ""}, {"iy", std::nullopt, "off"}, {"iz", -2, "o2"}};
    r.Length.set_value(UINT64_MAX);
    r.AccessMode = access_mode::RO;
    r.pPort = "Dev";
    r.Cachable = caching_mode::NoCache;
    r.PollingTime = 100;
    r.pInvalidator = {"inv"};
    return r;
}

// Fills the fields shared by formula nodes: variables, an expression, a unit, an invalidator and
// Streamable.
template <class Record>
void fill_formula(Record& r)
{
    r.pInvalidator = {"inv"};
    r.Streamable = yes_no::No;
    r.pVariable = {{"A", "NodeA"}, {"B", "NodeB"}};
    r.Expression = {{"E", "A+B"}};
    r.Unit = "u";
}

// One round trip: the record written, the record the reader must return, and the element names the
// second writing must lack.
struct round_trip_row
{
    node_description written;
    node_description read;               // what the reader gives back
    std::vector<std::string_view> unread; // elements written but not read
};

std::vector<round_trip_row> round_trip_rows()
{
    std::vector<round_trip_row> rows;
    // For kinds that come back unchanged: the written record is also the expected one and nothing
    // is left unread.
    auto same = [&rows](node_description r) { rows.push_back({r, r, {}}); };

    auto port = with_common<port_desc>("Port");
    port.pInvalidator = {"i1", "i2"};
    port.ChunkID.set_value(0xABCDEF0123456789);
    port.CacheChunkData = yes_no::Yes;
    same(port);

    auto int_reg = full_register<int_reg_desc>("IntReg");
    int_reg.Sign = sign::Unsigned;
    int_reg.Endianess = endianess::BigEndian;
    int_reg.Unit = "mm";
    int_reg.Representation = int_representation::IPV4Address;
    int_reg.pSelected = {"s1", "s2"};
    same(int_reg);

    auto float_reg = full_register<float_reg_desc>("FloatReg");
    float_reg.Length.set_ref("len");
    float_reg.Endianess = endianess::BigEndian;
    float_reg.Unit = "V";
    float_reg.Representation = float_representation::PureNumber;
    float_reg.DisplayNotation = display_notation::Fixed;
    float_reg.DisplayPrecision = -3;
    same(float_reg);

    same(full_register<string_reg_desc>("StringReg"));

    auto masked = full_register<masked_int_reg_desc>("Masked");
    masked.Bits = lsb_msb{3, 0xFFFFFFFFFFFFFFFF};
    masked.Sign = sign::Signed;
    masked.Representation = int_representation::Boolean;
    masked.pSelected = {"x"};
    same(masked);

    // The writer fills in an address 0, a Length 0 and the port "Device".
    register_desc bare("Register");
    register_desc filled = bare;
    filled.Address = {0};
    filled.Length.set_value(0);
    filled.pPort = "Device";
    rows.push_back({bare, filled, {}});

    auto flag = with_common<boolean_desc>("Boolean");
    flag.pInvalidator = {"i"};
    flag.Streamable = yes_no::No;
    flag.Value.set_value(true);
    flag.OnValue = INT64_MIN;
    flag.OffValue = INT64_MAX;
    flag.pSelected = {"a", "b"};
    same(flag);

    auto text = with_common<string_desc>("String");
    text.pInvalidator = {"i"};
    text.Streamable = yes_no::Yes;
    text.Value.set_value(" spaced <text> & \"quotes\" ");
    same(text);

    auto command = with_common<command_desc>("Command");
    command.pInvalidator = {"i"};
    command.Value.set_ref("CmdReg");
    command.CommandValue.set_value(-7);
    command.PollingTime = 0;
    same(command);

    auto integer = with_common<integer_desc>("Integer");
    integer.pInvalidator = {"inv"};
    integer.Streamable = yes_no::Yes;
    integer.pValueCopy = {"c1"};
    integer.Value.set_ref("v");
    integer.pValueCopyTrailing = {"c2", "c3"};
    integer.Min.set_value(INT64_MIN);
    integer.Max.set_ref("mx");
    integer.Inc.set_value(2);
    integer.Unit = "px";
    integer.Representation = int_representation::HexNumber;
    integer.ValidValueSet = {1, -2, 8};
    integer.pSelected = {"sel"};
    same(integer);

    auto literal_integer = with_common<integer_desc>("IntegerLiteral");
    literal_integer.Value.set_value(INT64_MAX);
    same(literal_integer);

    // Floats are written with 17 significant digits: they come back exactly.
    auto real = with_common<float_desc>("Float");
    real.pInvalidator = {"inv"};
    real.Streamable = yes_no::No;
    real.Value.set_value(0.1);
    real.Min.set_value(-DBL_MAX);
    real.Max.set_value(4.9406564584124654e-324);
    real.Inc.set_ref("inc");
    real.Unit = "s";
    real.Representation = float_representation::Logarithmic;
    real.DisplayNotation = display_notation::Scientific;
    real.DisplayPrecision = 9;
    same(real);

    // NumericValue is written with six decimals.
    auto enumeration = with_common<enumeration_desc>("Enumeration");
    enumeration.pInvalidator = {"inv"};
    enumeration.Streamable = yes_no::Yes;
    auto entry = with_common<enum_entry_desc>("Entry1");
    entry.pInvalidator = {"ei"};
    entry.Value = INT64_MIN;
    entry.NumericValue = 1.23456789;
    entry.Symbolic = "Sym";
    entry.IsSelfClearing = yes_no::Yes;
    enumeration.EnumEntry = {entry, make_enum_entry("Entry2", "Second", 2)};
    enumeration.Value.set_ref("EnumReg");
    enumeration.pSelected = {"sel"};
    enumeration.PollingTime = 5;
    auto enumeration_read = enumeration;
    // 1.23456789 written with six decimals reads back as 1.234568.
    enumeration_read.EnumEntry[0].NumericValue = 1.234568;
    rows.push_back({enumeration, enumeration_read, {}});

    auto category = with_common<category_desc>("Category");
    category.pInvalidator = {"inv"};
    // A duplicate pFeature is kept in its place, not merged.
    category.pFeature = {"f1", "f2", "f1"};
    same(category);

    auto int_converter = with_common<int_converter_desc>("IntConverter");
    fill_formula(int_converter);
    int_converter.Constant = {{"K", INT64_MIN}};
    int_converter.FormulaTo = "TO";
    int_converter.FormulaFrom = "FROM";
    int_converter.pValue = "val";
    int_converter.Representation = int_representation::MACAddress;
    int_converter.Slope = slope::Varying;
    same(int_converter);

    // Converter: constants with six decimals; notation, precision and IsLinear are not read.
    auto converter = with_common<converter_desc>("Converter");
    fill_formula(converter);
    converter.Constant = {{"K", 2.0000004}, {"L", -0.5}};
    converter.pValue = "val";
    converter.Representation = float_representation::Linear;
    converter.DisplayNotation = display_notation::Automatic;
    converter.DisplayPrecision = 4;
    converter.Slope = slope::Decreasing;
    converter.IsLinear = yes_no::Yes;
    auto converter_read = converter;
    // 2.0000004 written with six decimals is 2.000000, which reads back as 2.0.
    converter_read.Constant = {{"K", 2.0}, {"L", -0.5}};
    converter_read.DisplayNotation.reset();
    converter_read.DisplayPrecision.reset();
    converter_read.IsLinear.reset();
    rows.push_back({converter, converter_read, {"DisplayNotation", "DisplayPrecision", "IsLinear"}});

    auto int_knife = with_common<int_swiss_knife_desc>("IntSwissKnife");
    fill_formula(int_knife);
    int_knife.Constant = {{"K", -1}};
    int_knife.Formula = "A*K";
    int_knife.Representation = int_representation::PureNumber;
    same(int_knife);

    // SwissKnife: notation and precision are not read.
    auto knife = with_common<swiss_knife_desc>("SwissKnife");
    fill_formula(knife);
    knife.Constant = {{"K", 1e-7}};
    knife.Representation = float_representation::PureNumber;
    knife.DisplayNotation = display_notation::Fixed;
    knife.DisplayPrecision = 2;
    auto knife_read = knife;
    // 1e-7 rounds to 0.000000 with six decimals, so the constant comes back as 0.0.
    knife_read.Constant = {{"K", 0.0}};
    knife_read.DisplayNotation.reset();
    knife_read.DisplayPrecision.reset();
    rows.push_back({knife, knife_read, {"DisplayNotation", "DisplayPrecision"}});
    return rows;
}

// The record becomes the only element of a fresh document, so the serialized text starts with it
// and its children sit one tab deep, as without_elements expects.
std::string xml_of(const node_description& record)
{
    pugi::xml_document doc;
    write_node_description(doc.append_child(pugi::node_element), record);
    return serialize_to_string(doc);
}

// The text without the lines of the node's own children of those names.
std::string without_elements(const std::string& text, const std::vector<std::string_view>& names)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start) + 1;
        const std::string_view line(text.data() + start, end - start);
        // A line is dropped only when it starts with one tab and the bare opening tag. The node's
        // own children of those names go, while deeper lines, which start with more tabs, stay.
        if (std::ranges::none_of(names, [line](std::string_view n) { return line.starts_with("\t<" + std::string(n) + ">"); })) {
            out.append(line);
        }
        start = end;
    }
    return out;
}

TEST(XmlReader, RoundTripOfEveryKind)
{
    const auto rows = round_trip_rows();
    // One flag per kind index; the final count shows that the rows cover all 17 kinds.
    std::vector<bool> seen(17);
    for (const auto& r : rows) {
        seen.at(r.written.index()) = true;
        const auto text = xml_of(r.written);
        SCOPED_TRACE(text);
        const auto read = read_any(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, r.read);
        // Written again, the text lacks exactly the elements the reader left; defaults filled in
        // and numbers rounded by the first writing are written the same way again.
        EXPECT_EQ(xml_of(*read), without_elements(text, r.unread));
    }
    EXPECT_EQ(std::ranges::count(seen, true), 17);
}

// Each string aims at an edge: empty or sign-only numbers, hex beyond 64 bits, nested entries,
// infinities and NaN, out-of-range bits, unknown words, and a Name whose bytes are not valid
// UTF-8.
TEST(XmlReader, HostileElementsGiveRecordsOrNothing)
{
    // Each reads without failing; what matters is that nothing throws, crashes or reads out of
    // the text (the sanitizer builds watch the last).
    const std::string_view elements[] = {
        "<Integer Name=\"\"><Value/><Min/><Max>-</Max><Inc>0x</Inc><ValidValueSet>;;;</ValidValueSet></Integer>",
        "<IntReg><Address>0x</Address><Address>-</Address><pIndex Offset=\"0xFFFFFFFFFFFFFFFFF\"/>"
        "<Length>0xFFFFFFFFFFFFFFFF</Length></IntReg>",
        "<Enumeration><EnumEntry/><EnumEntry><Extension/></EnumEntry><Value>--1</Value></Enumeration>",
        "<Converter><Constant>1e400</Constant><Constant>nan</Constant><Constant>-inf</Constant></Converter>",
        "<Float><Value>nan</Value><Min>-inf</Min><Max>1e-400</Max><Inc>0x1p3</Inc></Float>",
        "<MaskedIntReg><Bit>18446744073709551616</Bit><LSB>-1</LSB><MSB/></MaskedIntReg>",
        "<Command><Value>9223372036854775808</Value><CommandValue>-9223372036854775809</CommandValue></Command>",
        "<Port><ChunkID>FFFFFFFFFFFFFFFFF</ChunkID><CacheChunkData>Maybe</CacheChunkData></Port>",
        "<Category Name=\"\xC3\xA9\xFF\"><pFeature/><pFeature></pFeature></Category>",
    };
    for (auto element : elements) {
        EXPECT_TRUE(read_any(element)) << element;
    }
    // A ChunkID of 17 hex digits exceeds 64 bits and reads as 0.
    EXPECT_EQ(read_or_fail<port_desc>(elements[7]).ChunkID, value_or_ref<uint64_t>::of_value(0));
    // The overflowing Bit, the LSB of -1 and the empty MSB together leave a single bit 0.
    EXPECT_EQ(read_or_fail<masked_int_reg_desc>(elements[5]).Bits, bit_range(uint64_t{0}));
    // Empty pFeature elements are kept as empty names, one for each.
    EXPECT_EQ(read_or_fail<category_desc>(elements[8]).pFeature, (name_list{"", ""}));
}

} // namespace
} // namespace genicam_gen
