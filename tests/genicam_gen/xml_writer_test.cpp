/*
 * These tests pin down the text the description writer produces. Each test fills description
 * records, turns one record into XML through write_node_description or a whole node list through
 * build_xml_document, and compares the result with expected text built line by line. Tables shared
 * across tests hold the fixed root attributes, the children that fill_common yields and the
 * doubles used to check number formats. Floating output is checked against snprintf in the "C"
 * locale, and a second run under a decimal-comma locale must give the same bytes. The last test
 * writes raw bytes to a file and reads them back.
 */
#include "comma_locale.h"
#include "record_fixtures.h"

#include <genicam_gen/xml_writer.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <unistd.h>

namespace genicam_gen {
namespace {

// The serialised form of one element written on its own.
template <class Record>
std::string xml_of(const Record& record)
{
    // A fresh document per call makes the appended element the only root, so the serialised text
    // holds exactly one element tree and nothing else.
    pugi::xml_document doc;
    write_node_description(doc.append_child(pugi::node_element), record);
    return serialize_to_string(doc);
}

// Appends a newline after each piece, matching the one-element-per-line serialiser output; for
// example {"a", "b"} gives "a\nb\n", and an empty span gives "".
std::string lines(std::span<const std::string_view> text)
{
    std::string out;
    for (auto line : text) {
        out.append(line).push_back('\n');
    }
    return out;
}

// Forwards as a span so braced literal lists and std::array tables such as common_lines both feed
// the same joiner.
std::string lines(std::initializer_list<std::string_view> text)
{
    return lines(std::span(text.begin(), text.size()));
}

// The root attributes that follow StandardNameSpace in every header; tests splice this after the
// attributes that vary, so a change to the fixed header attributes needs only this one edit.
constexpr std::string_view header_tail =
    R"(SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" )"
    R"(SubMinorVersion="0" ProductGuid="6A1F3C52-9E07-4B8D-A2C4-51D07E9B3F16" )"
    R"(VersionGuid="D48B2E90-3C71-4F5A-8B6E-0F2A95C7E13D" xmlns="http://www.genicam.org/GenApi/Version_1_1" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 )"
    R"(http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd")";

// A default document_info yields ModelName "M", VendorName "V" and StandardNameSpace "None"; with
// no nodes the root has no children and is written self-closing.
TEST(XmlWriter, EmptyListGivesTheHeaderOnly)
{
    EXPECT_EQ(build_xml_document({}, document_info{}),
              lines({R"(<?xml version="1.0"?>)",
                     fmt::format(R"(<RegisterDescription ModelName="M" VendorName="V" StandardNameSpace="None" {} />)",
                                 header_tail)}));
}

// Each row gives the leading attributes its inputs must produce: names pass through
// make_xml_identifier, an empty ToolTip is left out while a non-empty one is escaped, and an
// out-of-range name space writes an empty attribute.
TEST(XmlWriter, HeaderAttributes)
{
    struct row { std::string model; std::string vendor; std::string tooltip; standard_name_space ns; std::string start; };
    const row rows[] = {
        {"3D cam", "", "", standard_name_space::GEV, R"(ModelName="z3D_cam" VendorName="" StandardNameSpace="GEV")"},
        {"Cam-1", "_x", "Tip & \"quote\"", standard_name_space::CLHS,
         R"(ModelName="Cam_1" VendorName="z_x" ToolTip="Tip &amp; &quot;quote&quot;" StandardNameSpace="CLHS")"},
        {"A", "B", "", static_cast<standard_name_space>(7), R"(ModelName="A" VendorName="B" StandardNameSpace="")"},
    };
    // Each row starts from a fresh document_info, so fields a row does not set keep their defaults
    // and cannot leak in from the row before.
    for (const auto& r : rows) {
        document_info info;
        info.ModelName = r.model;
        info.VendorName = r.vendor;
        info.ToolTip = r.tooltip;
        info.StandardNameSpace = r.ns;
        EXPECT_EQ(build_xml_document({}, info),
                  lines({R"(<?xml version="1.0"?>)", fmt::format("<RegisterDescription {} {} />", r.start, header_tail)}));
    }

    document_info versions;
    // The largest 64-bit unsigned value must appear in full decimal, with no sign and no
    // wraparound.
    versions.MajorVersion = 18446744073709551615u;
    versions.MinorVersion = 20;
    versions.SubMinorVersion = 3;
    versions.ProductGuid = make_guid_text("too short"); // all zero bytes: an empty value
    const auto text = build_xml_document({}, versions);
    // Only this run of attributes matters here, so a substring search stands in for a full
    // comparison.
    EXPECT_NE(text.find(R"(MajorVersion="18446744073709551615" MinorVersion="20" SubMinorVersion="3" ProductGuid="" )"),
              std::string::npos)
        << text;
}

// The rows encode the rules: a first character that is not an ASCII letter gets a 'z' prefix, and
// each byte that is not a letter, digit or underscore becomes '_'; so the two-byte "\xC3\xA9"
// becomes "__", "caf\xC3\xA9" gives "caf__", and "_x" gives "z_x".
TEST(XmlWriter, XmlIdentifiers)
{
    struct row { std::string_view in; std::string_view out; };
    const row rows[] = {
        {"", ""}, {"3D cam", "z3D_cam"}, {"_x", "z_x"}, {"Cam-1", "Cam_1"}, {"Abc_9", "Abc_9"}, {" ", "z_"},
        {"caf\xC3\xA9", "caf__"}, {"\xC3\xA9t\xC3\xA9", "z__t__"}, {"a.b/c", "a_b_c"}, {"Z", "Z"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(make_xml_identifier(r.in), r.out) << r.in;
    }
}

// Values outside each enumeration, up to 0xFFFFFFFF, map to empty text instead of throwing, which
// the later tests rely on when they expect empty elements.
TEST(XmlWriter, EnumerationTexts)
{
    EXPECT_EQ(to_text(yes_no::No), "No");
    EXPECT_EQ(to_text(merge_priority::High), "+1");
    EXPECT_EQ(to_text(visibility::Invisible), "Invisible");
    EXPECT_EQ(to_text(int_representation::MACAddress), "MACAddress");
    EXPECT_EQ(to_text(standard_name_space::CLHS), "CLHS");
    EXPECT_EQ(to_text(slope::Automatic), "Automatic");
    EXPECT_EQ(to_text(static_cast<yes_no>(2)), "");
    EXPECT_EQ(to_text(static_cast<access_mode>(3)), "");
    EXPECT_EQ(to_text(static_cast<visibility>(0xFFFFFFFF)), "");
    EXPECT_EQ(to_text(static_cast<caching_mode>(255)), "");
}

using test::fill_common;

// The children that fill_common's settings produce, in the writer's order, at one tab of depth;
// the EnumEntry test reuses them with an extra tab. Empty text is written as an open and close
// pair, not self-closed.
constexpr std::array<std::string_view, 20> common_lines{
    "\t<Extension>",
    "\t\t<Key>v</Key>",
    "\t\t<Empty></Empty>",
    "\t</Extension>",
    "\t<ToolTip>tt</ToolTip>",
    "\t<Description>d</Description>",
    "\t<DisplayName>dn</DisplayName>",
    "\t<Visibility>Guru</Visibility>",
    "\t<DocuURL>u</DocuURL>",
    "\t<IsDeprecated>Yes</IsDeprecated>",
    "\t<EventID>ABC</EventID>",
    "\t<pIsImplemented>imp</pIsImplemented>",
    "\t<pIsAvailable>av</pIsAvailable>",
    "\t<pIsLocked>lk</pIsLocked>",
    "\t<pBlockPolling>bp</pBlockPolling>",
    "\t<ImposedAccessMode>RO</ImposedAccessMode>",
    "\t<pError>e1</pError>",
    "\t<pError>e2</pError>",
    "\t<pAlias>al</pAlias>",
    "\t<pCastAlias>ca</pCastAlias>",
};

// fill_common also sets the NameSpace, MergePriority and ExposeStatic attributes that appear on
// the expected opening tag.
TEST(XmlWriter, CommonElementsOfAPort)
{
    port_desc port("N");
    fill_common(port);
    port.pInvalidator = {"pi"};
    // A ChunkID value is written as uppercase hex without a prefix, so 0x1A2B gives "1A2B".
    port.ChunkID.set_value(0x1A2B);
    port.CacheChunkData = yes_no::No;
    std::string expected = lines({R"(<Port Name="N" NameSpace="Standard" MergePriority="+1" ExposeStatic="No">)"});
    expected += lines(common_lines);
    expected += lines({"\t<pInvalidator>pi</pInvalidator>", "\t<ChunkID>1A2B</ChunkID>",
                       "\t<CacheChunkData>No</CacheChunkData>", "</Port>"});
    EXPECT_EQ(xml_of(port), expected);

    // A default port has an empty Name; giving ChunkID a reference writes pChunkID instead of
    // ChunkID, the same value-or-reference split that Length, Value, Max and others follow.
    port_desc by_ref;
    by_ref.ChunkID.set_ref("Id");
    EXPECT_EQ(xml_of(by_ref), lines({R"(<Port Name="">)", "\t<pChunkID>Id</pChunkID>", "</Port>"}));

    // Every writer replaces what the element held.
    pugi::xml_document doc;
    // The element starts with a stale name, attribute and child, and is written twice; the single
    // resulting Port line shows that the writer clears and renames it and that repeated writes do
    // not pile up.
    auto element = doc.append_child("Old");
    element.append_attribute("Stale") = "1";
    element.append_child("Child");
    write_node_description(element, port_desc("Encoder"));
    write_node_description(element, port_desc("Encoder"));
    EXPECT_EQ(serialize_to_string(doc), lines({R"(<Port Name="Encoder" />)"}));
}

// The register kinds always write Address, Length, AccessMode and pPort, falling back to 0x0, 0,
// RW and Device when unset, as the bare StringReg row shows.
TEST(XmlWriter, RegisterKinds)
{
    int_reg_desc full("R");
    full.Streamable = yes_no::Yes;
    // Non-negative addresses are written in 0x-prefixed hex and negative ones in decimal, so
    // {0x10, -16, 4096} gives 0x10, -16 and 0x1000.
    full.Address = {0x10, -16, 4096};
    full.pAddress = {"pa"};
    // An index offset, when present, becomes an Offset attribute (8 gives 0x8, -2 stays decimal);
    // an empty reference string leaves out pOffset, so "iz" gets both attributes and "ix" only
    // Offset.
    full.pIndex = {{"ix", 8, ""}, {"iy", std::nullopt, "off"}, {"iz", -2, "o2"}};
    full.Length.set_ref("len");
    full.AccessMode = access_mode::WO;
    full.Cachable = caching_mode::NoCache;
    full.PollingTime = 100;
    full.pInvalidator = {"inv"};
    full.Sign = sign::Unsigned;
    full.Endianess = endianess::BigEndian;
    full.Unit = "mm";
    full.Representation = int_representation::HexNumber;
    full.pSelected = {"s1"};

    float_reg_desc real("F");
    real.Address = {4};
    real.Length.set_value(8);
    real.pPort = "Dev";
    real.Unit = "V";
    real.Representation = float_representation::Logarithmic;
    real.DisplayNotation = display_notation::Scientific;
    // A negative DisplayPrecision is written as given, with no clamping.
    real.DisplayPrecision = -3;

    masked_int_reg_desc bit("B");
    // A single bit number writes one Bit element, while an lsb_msb pair writes LSB and MSB in hex,
    // so 12 becomes 0xC.
    bit.Bits = uint64_t{5};
    bit.Sign = sign::Signed;
    masked_int_reg_desc range("M");
    range.Bits = lsb_msb{3, 12};
    range.Representation = int_representation::Boolean;
    range.pSelected = {"x", "y"};

    // With pAddress set and no Address, no Address element is written, whereas the bare register
    // with neither gets Address 0x0.
    register_desc block("Blk");
    block.pAddress = {"base"};
    block.Length.set_value(16);
    block.AccessMode = access_mode::RO;
    block.Cachable = caching_mode::WriteAround;

    string_reg_desc bare("S");
    // Out-of-range values still write their elements, just with empty text, unlike the header,
    // where an empty ToolTip is dropped.
    int_reg_desc odd("Odd");
    odd.AccessMode = static_cast<access_mode>(3);
    odd.Endianess = static_cast<endianess>(9);

    struct row { std::string xml; std::string expected; };
    const row rows[] = {
        {xml_of(full), lines({R"(<IntReg Name="R">)", "\t<Streamable>Yes</Streamable>", "\t<Address>0x10</Address>",
                              "\t<Address>-16</Address>", "\t<Address>0x1000</Address>", "\t<pAddress>pa</pAddress>",
                              "\t<pIndex Offset=\"0x8\">ix</pIndex>", "\t<pIndex pOffset=\"off\">iy</pIndex>",
                              "\t<pIndex Offset=\"-2\" pOffset=\"o2\">iz</pIndex>", "\t<pLength>len</pLength>",
                              "\t<AccessMode>WO</AccessMode>", "\t<pPort>Device</pPort>", "\t<Cachable>NoCache</Cachable>",
                              "\t<PollingTime>100</PollingTime>", "\t<pInvalidator>inv</pInvalidator>",
                              "\t<Sign>Unsigned</Sign>", "\t<Endianess>BigEndian</Endianess>", "\t<Unit>mm</Unit>",
                              "\t<Representation>HexNumber</Representation>", "\t<pSelected>s1</pSelected>", "</IntReg>"})},
        {xml_of(real), lines({R"(<FloatReg Name="F">)", "\t<Address>0x4</Address>", "\t<Length>8</Length>",
                              "\t<AccessMode>RW</AccessMode>", "\t<pPort>Dev</pPort>",
                              "\t<Endianess>LittleEndian</Endianess>", "\t<Unit>V</Unit>",
                              "\t<Representation>Logarithmic</Representation>",
                              "\t<DisplayNotation>Scientific</DisplayNotation>",
                              "\t<DisplayPrecision>-3</DisplayPrecision>", "</FloatReg>"})},
        {xml_of(bit), lines({R"(<MaskedIntReg Name="B">)", "\t<Address>0x0</Address>", "\t<Length>0</Length>",
                             "\t<AccessMode>RW</AccessMode>", "\t<pPort>Device</pPort>", "\t<Bit>0x5</Bit>",
                             "\t<Sign>Signed</Sign>", "\t<Endianess>LittleEndian</Endianess>", "</MaskedIntReg>"})},
        {xml_of(range), lines({R"(<MaskedIntReg Name="M">)", "\t<Address>0x0</Address>", "\t<Length>0</Length>",
                               "\t<AccessMode>RW</AccessMode>", "\t<pPort>Device</pPort>", "\t<LSB>0x3</LSB>",
                               "\t<MSB>0xC</MSB>", "\t<Endianess>LittleEndian</Endianess>",
                               "\t<Representation>Boolean</Representation>", "\t<pSelected>x</pSelected>",
                               "\t<pSelected>y</pSelected>", "</MaskedIntReg>"})},
        {xml_of(block), lines({R"(<Register Name="Blk">)", "\t<pAddress>base</pAddress>", "\t<Length>16</Length>",
                               "\t<AccessMode>RO</AccessMode>", "\t<pPort>Device</pPort>",
                               "\t<Cachable>WriteAround</Cachable>", "</Register>"})},
        {xml_of(bare), lines({R"(<StringReg Name="S">)", "\t<Address>0x0</Address>", "\t<Length>0</Length>",
                              "\t<AccessMode>RW</AccessMode>", "\t<pPort>Device</pPort>", "</StringReg>"})},
        {xml_of(odd), lines({R"(<IntReg Name="Odd">)", "\t<Address>0x0</Address>", "\t<Length>0</Length>",
                             "\t<AccessMode></AccessMode>", "\t<pPort>Device</pPort>", "\t<Endianess></Endianess>",
                             "</IntReg>"})},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.xml, r.expected);
    }
}

TEST(XmlWriter, ValueKinds)
{
    boolean_desc flag("On");
    flag.pInvalidator = {"i"};
    flag.Streamable = yes_no::No;
    // A true Boolean value is written as 1; OnValue and OffValue are signed, so -5 appears as it
    // is.
    flag.Value.set_value(true);
    flag.OnValue = 5;
    flag.OffValue = -5;
    flag.pSelected = {"a", "b"};
    // Only the reference is set here, and the output holds just pValue, so OnValue and OffValue
    // are written only when given.
    boolean_desc linked("Linked");
    linked.Value.set_ref("Reg");

    string_desc empty_text("T");
    empty_text.Streamable = yes_no::Yes;
    // An explicitly empty string value still writes a Value element as an open and close pair.
    empty_text.Value.set_value("");

    // A Command with nothing set still writes Value 0 and CommandValue 1, unlike an untouched
    // Integer, which self-closes.
    command_desc command("C");
    command_desc polled("P");
    polled.Value.set_ref("cr");
    polled.CommandValue.set_value(-1);
    polled.PollingTime = 10;

    integer_desc integer("I");
    integer.pInvalidator = {"inv"};
    integer.Streamable = yes_no::Yes;
    // pValueCopy entries are written before pValue and the trailing ones after it, under the same
    // element name, so their order in the output follows these two lists.
    integer.pValueCopy = {"c1"};
    integer.Value.set_ref("v");
    integer.pValueCopyTrailing = {"c2", "c3"};
    // The smallest int64 must print exactly, which catches formatting that negates the value
    // first.
    integer.Min.set_value(std::numeric_limits<int64_t>::min());
    integer.Max.set_ref("mx");
    integer.Inc.set_value(2);
    integer.Unit = "px";
    integer.Representation = int_representation::Linear;
    // ValidValueSet entries are joined with semicolons, so {1, 2, 8} gives "1;2;8", and a single
    // entry has no separator.
    integer.ValidValueSet = {1, 2, 8};
    integer.pSelected = {"sel"};
    integer_desc single("One");
    single.ValidValueSet = {-7};

    float_desc real("F");
    // Float values use 17 significant digits in %g style: 0.1 gives 0.10000000000000001, -1e300
    // gives -1.0000000000000001e+300, and 1.0 trims to 1.
    real.Value.set_value(0.1);
    real.Min.set_value(-1e300);
    real.Max.set_ref("mx");
    real.Inc.set_value(1.0);
    real.Unit = "s";
    real.Representation = float_representation::PureNumber;
    real.DisplayNotation = display_notation::Fixed;
    real.DisplayPrecision = 2;

    struct row { std::string xml; std::string expected; };
    const row rows[] = {
        {xml_of(flag), lines({R"(<Boolean Name="On">)", "\t<pInvalidator>i</pInvalidator>", "\t<Streamable>No</Streamable>",
                              "\t<Value>1</Value>", "\t<OnValue>5</OnValue>", "\t<OffValue>-5</OffValue>",
                              "\t<pSelected>a</pSelected>", "\t<pSelected>b</pSelected>", "</Boolean>"})},
        {xml_of(linked), lines({R"(<Boolean Name="Linked">)", "\t<pValue>Reg</pValue>", "</Boolean>"})},
        {xml_of(empty_text),
         lines({R"(<String Name="T">)", "\t<Streamable>Yes</Streamable>", "\t<Value></Value>", "</String>"})},
        {xml_of(command), lines({R"(<Command Name="C">)", "\t<Value>0</Value>", "\t<CommandValue>1</CommandValue>",
                                 "</Command>"})},
        {xml_of(polled), lines({R"(<Command Name="P">)", "\t<pValue>cr</pValue>", "\t<CommandValue>-1</CommandValue>",
                                "\t<PollingTime>10</PollingTime>", "</Command>"})},
        {xml_of(integer),
         lines({R"(<Integer Name="I">)", "\t<pInvalidator>inv</pInvalidator>", "\t<Streamable>Yes</Streamable>",
                "\t<pValueCopy>c1</pValueCopy>", "\t<pValue>v</pValue>", "\t<pValueCopy>c2</pValueCopy>",
                "\t<pValueCopy>c3</pValueCopy>", "\t<Min>-9223372036854775808</Min>", "\t<pMax>mx</pMax>",
                "\t<Inc>2</Inc>", "\t<Unit>px</Unit>", "\t<Representation>Linear</Representation>",
                "\t<ValidValueSet>1;2;8</ValidValueSet>", "\t<pSelected>sel</pSelected>", "</Integer>"})},
        {xml_of(single), lines({R"(<Integer Name="One">)", "\t<ValidValueSet>-7</ValidValueSet>", "</Integer>"})},
        {xml_of(integer_desc("None")), lines({R"(<Integer Name="None" />)"})},
        {xml_of(real), lines({R"(<Float Name="F">)", "\t<Value>0.10000000000000001</Value>",
                              "\t<Min>-1.0000000000000001e+300</Min>", "\t<pMax>mx</pMax>", "\t<Inc>1</Inc>",
                              "\t<Unit>s</Unit>", "\t<Representation>PureNumber</Representation>",
                              "\t<DisplayNotation>Fixed</DisplayNotation>", "\t<DisplayPrecision>2</DisplayPrecision>",
                              "</Float>"})},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.xml, r.expected);
    }
}

TEST(XmlWriter, EnumerationAndCategory)
{
    // add_enum_entry takes a display name and an optional value; "Off", given no value, gets Value
    // 0.
    enumeration_desc e("Mode");
    e.pInvalidator = {"inv"};
    e.Streamable = yes_no::Yes;
    add_enum_entry(e, "Off", "Switched off");
    // The returned pointer lets the test fill the new entry in place before the enumeration is
    // serialised.
    auto* on = add_enum_entry(e, "On", "", -1);
    fill_common(*on);
    on->pInvalidator = {"ei"};
    // NumericValue uses the fixed six-decimal form, so 2.5 gives 2.500000, a different format from
    // a Float's Value.
    on->NumericValue = 2.5;
    on->Symbolic = "sym";
    on->IsSelfClearing = yes_no::Yes;
    e.Value.set_ref("ModeReg");
    e.pSelected = {"sel"};
    e.PollingTime = 7;

    std::string expected = lines({R"(<Enumeration Name="Mode">)", "\t<pInvalidator>inv</pInvalidator>",
                                  "\t<Streamable>Yes</Streamable>", R"(	<EnumEntry Name="Off">)",
                                  "\t\t<DisplayName>Switched off</DisplayName>", "\t\t<Value>0</Value>", "\t</EnumEntry>",
                                  R"(	<EnumEntry Name="On" NameSpace="Standard" MergePriority="+1" ExposeStatic="No">)"});
    // The nested entry's common children sit one level deeper, so each shared line gets one more
    // tab.
    for (auto line : common_lines) {
        expected += fmt::format("\t{}\n", line);
    }
    expected += lines({"\t\t<pInvalidator>ei</pInvalidator>", "\t\t<Value>-1</Value>",
                       "\t\t<NumericValue>2.500000</NumericValue>", "\t\t<Symbolic>sym</Symbolic>",
                       "\t\t<IsSelfClearing>Yes</IsSelfClearing>", "\t</EnumEntry>", "\t<pValue>ModeReg</pValue>",
                       "\t<pSelected>sel</pSelected>", "\t<PollingTime>7</PollingTime>", "</Enumeration>"});
    EXPECT_EQ(xml_of(e), expected);

    category_desc c("Root");
    c.pInvalidator = {"i"};
    // add_features writes one pFeature per name, in the given order.
    add_features(c, {"A", "B"});
    EXPECT_EQ(xml_of(c), lines({R"(<Category Name="Root">)", "\t<pInvalidator>i</pInvalidator>",
                                "\t<pFeature>A</pFeature>", "\t<pFeature>B</pFeature>", "</Category>"}));
}

TEST(XmlWriter, FormulaKinds)
{
    int_converter_desc ic("IC");
    ic.pInvalidator = {"inv"};
    ic.Streamable = yes_no::No;
    // Each pVariable pair becomes a Name attribute plus the referenced node as text.
    ic.pVariable = {{"VAR", "node"}, {"W", "other"}};
    // Integer constants print as plain integers; floating constants use six fixed decimals, so 0.5
    // gives 0.500000 and 1e-7 gives 0.000000.
    ic.Constant = {{"K", -3}};
    ic.Expression = {{"E", "VAR*2"}};
    ic.FormulaTo = "FROM/2";
    ic.FormulaFrom = "TO*2";
    ic.pValue = "target";
    ic.Unit = "u";
    ic.Representation = int_representation::PureNumber;
    ic.Slope = slope::Increasing;

    // A Converter without formulas still writes empty FormulaTo and FormulaFrom, and a SwissKnife
    // an empty Formula; pValue is written only when set.
    converter_desc c("C");
    c.Constant = {{"K", 0.5}};
    c.Representation = float_representation::Linear;
    c.DisplayNotation = display_notation::Automatic;
    c.DisplayPrecision = 6;
    c.Slope = slope::Varying;
    c.IsLinear = yes_no::Yes;

    int_swiss_knife_desc isk("ISK");
    isk.pVariable = {{"A", "a"}};
    // A '<' inside an expression is escaped as &lt; in element text.
    isk.Expression = {{"X", "A<2"}};
    isk.Formula = "A+1";
    isk.Unit = "n";
    isk.Representation = int_representation::Logarithmic;

    swiss_knife_desc sk("SK");
    sk.Constant = {{"TINY", 1e-7}, {"BIG", -12345678.9}};
    sk.Representation = float_representation::Logarithmic;
    sk.DisplayNotation = display_notation::Scientific;
    sk.DisplayPrecision = 0;

    struct row { std::string xml; std::string expected; };
    const row rows[] = {
        {xml_of(ic), lines({R"(<IntConverter Name="IC">)", "\t<pInvalidator>inv</pInvalidator>",
                            "\t<Streamable>No</Streamable>", R"(	<pVariable Name="VAR">node</pVariable>)",
                            R"(	<pVariable Name="W">other</pVariable>)", R"(	<Constant Name="K">-3</Constant>)",
                            R"(	<Expression Name="E">VAR*2</Expression>)", "\t<FormulaTo>FROM/2</FormulaTo>",
                            "\t<FormulaFrom>TO*2</FormulaFrom>", "\t<pValue>target</pValue>", "\t<Unit>u</Unit>",
                            "\t<Representation>PureNumber</Representation>", "\t<Slope>Increasing</Slope>",
                            "</IntConverter>"})},
        {xml_of(c), lines({R"(<Converter Name="C">)", R"(	<Constant Name="K">0.500000</Constant>)",
                           "\t<FormulaTo></FormulaTo>", "\t<FormulaFrom></FormulaFrom>",
                           "\t<Representation>Linear</Representation>", "\t<DisplayNotation>Automatic</DisplayNotation>",
                           "\t<DisplayPrecision>6</DisplayPrecision>", "\t<Slope>Varying</Slope>",
                           "\t<IsLinear>Yes</IsLinear>", "</Converter>"})},
        {xml_of(isk), lines({R"(<IntSwissKnife Name="ISK">)", R"(	<pVariable Name="A">a</pVariable>)",
                             R"(	<Expression Name="X">A&lt;2</Expression>)", "\t<Formula>A+1</Formula>",
                             "\t<Unit>n</Unit>", "\t<Representation>Logarithmic</Representation>", "</IntSwissKnife>"})},
        {xml_of(sk), lines({R"(<SwissKnife Name="SK">)", R"(	<Constant Name="TINY">0.000000</Constant>)",
                            R"(	<Constant Name="BIG">-12345678.900000</Constant>)", "\t<Formula></Formula>",
                            "\t<Representation>Logarithmic</Representation>",
                            "\t<DisplayNotation>Scientific</DisplayNotation>", "\t<DisplayPrecision>0</DisplayPrecision>",
                            "</SwissKnife>"})},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.xml, r.expected);
    }
}

// Nodes are written in list order with no check for repeated names, each one tab under the root.
TEST(XmlWriter, ElementsFollowTheListOrder)
{
    node_list nodes;
    nodes.emplace_back(category_desc("Root"));
    nodes.emplace_back(integer_desc("Same"));
    nodes.emplace_back(float_desc("Same")); // names are not checked
    nodes.emplace_back(port_desc("Device"));
    // for_tests supplies the TestModel and TestVendor names that the search below uses to find the
    // root line.
    const auto text = build_xml_document(nodes, document_info::for_tests());
    const auto root_start = text.find("<RegisterDescription ModelName=\"TestModel\" VendorName=\"TestVendor\" ");
    ASSERT_NE(root_start, std::string::npos);
    // Everything after the root's opening line is compared, which skips the header attributes and
    // checks children and the closing tag.
    EXPECT_EQ(text.substr(text.find('\n', root_start) + 1),
              lines({"\t<Category Name=\"Root\" />", "\t<Integer Name=\"Same\" />", "\t<Float Name=\"Same\" />",
                     "\t<Port Name=\"Device\" />", "</RegisterDescription>"}));
}

// Angle brackets, ampersand, both quote kinds and a UTF-8 byte pair go into an attribute and two
// texts; parsing the output back must return each string byte for byte.
TEST(XmlWriter, TextsSurviveEscaping)
{
    const std::string awkward = "a<b & c>\"d\" 'e' \xC3\xA9";
    string_desc s(awkward);
    s.Value.set_value(awkward);
    s.ToolTip = awkward;
    node_list nodes{s};
    const auto text = build_xml_document(nodes, document_info{});
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_buffer(text.data(), text.size()));
    const auto element = parsed.child("RegisterDescription").child("String");
    EXPECT_EQ(std::string(element.attribute("Name").value()), awkward);
    EXPECT_EQ(std::string(element.child_value("Value")), awkward);
    EXPECT_EQ(std::string(element.child_value("ToolTip")), awkward);
}

// The conversion operator throws during emplace, after the old alternative is gone, which leaves
// the variant valueless.
TEST(XmlWriter, ValuelessRecordThrows)
{
    struct throws_on_conversion
    {
        operator integer_desc() const { throw 1; }
    };
    // One default-built node gives emplace an existing alternative to destroy.
    node_list nodes(1);
    try {
        nodes.front().emplace<integer_desc>(throws_on_conversion{});
    } catch (int) {
    }
    ASSERT_TRUE(nodes.front().valueless_by_exception());
    // The valueless node must surface as bad_variant_access instead of being skipped.
    EXPECT_THROW(build_xml_document(nodes, document_info{}), std::bad_variant_access);
}

// printf in the "C" locale is the reference for the two floating formats.
std::string c_printf(const char* format, double v)
{
    // The locale name is copied at once because a later setlocale call may overwrite the buffer
    // the returned pointer refers to.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    const std::string previous = saved != nullptr ? saved : "C";
    std::setlocale(LC_NUMERIC, "C");
    // 400 bytes hold %f of DBL_MAX: 309 integer digits, a sign, a point and six decimals come to
    // 317 characters.
    std::array<char, 400> buffer;
    // The %.*g format takes the precision 17 as an extra argument; the other formats take only the
    // value.
    if (std::string_view(format) == "%.*g") {
        std::snprintf(buffer.data(), buffer.size(), format, 17, v);
    } else {
        std::snprintf(buffer.data(), buffer.size(), format, v);
    }
    // Restoring the saved locale keeps this helper from changing the locale that a caller, such as
    // the comma-locale test, set up.
    std::setlocale(LC_NUMERIC, previous.c_str());
    return buffer.data();
}

// The values cover signed zeros, the extremes of range, subnormals, rounding-boundary cases,
// infinities and NaN, where hand-written formatting most often differs from printf.
constexpr double awkward_doubles[] = {
    0.1, 1.0, -0.0, 0.0, 1e300, -1e-300, 5e-324, DBL_MAX, -DBL_MAX, DBL_MIN, 123456789012345678.0, 1e16, 1e17,
    2.5e-5, 0.5, 0.1234565, 1.0000005, 999999.9999995, std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 4503599627370497.5,
};

TEST(XmlWriter, FloatingFormatsMatchPrintf)
{
    for (double v : awkward_doubles) {
        float_desc f("F");
        f.Value.set_value(v);
        // A Float's Value is compared whole against %.17g output.
        EXPECT_EQ(xml_of(f), lines({"<Float Name=\"F\">", fmt::format("\t<Value>{}</Value>", c_printf("%.*g", v)), "</Float>"}));

        converter_desc c("C");
        c.Constant = {{"K", v}};
        // The converter also writes empty formula elements, so only the constant is located in the
        // text, checked against %f output.
        const auto text = xml_of(c);
        EXPECT_NE(text.find(fmt::format("<Constant Name=\"K\">{}</Constant>", c_printf("%f", v))), std::string::npos)
            << text;
    }
}

// A host may run with a comma as decimal point; the description must not change.
TEST(XmlWriter, NumbersIgnoreTheLocale)
{
    node_list nodes;
    float_desc f("F");
    f.Value.set_value(0.1);
    f.Min.set_value(-2.5e10);
    nodes.emplace_back(f);
    enumeration_desc e("E");
    add_enum_entry(e, "A", "A")->NumericValue = 1234.5;
    nodes.emplace_back(e);
    swiss_knife_desc sk("SK");
    sk.Constant = {{"K", 0.25}};
    nodes.emplace_back(sk);
    integer_desc i("I");
    i.Value.set_value(1234567);
    i.ValidValueSet = {1000, 2000};
    nodes.emplace_back(i);
    const auto in_c_locale = build_xml_document(nodes, document_info{});

    // If no decimal-comma locale can be set, the test skips instead of passing without checking
    // anything.
    test::comma_locale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be set or made here";
    }
    // The helper must still give "0.5" while the comma locale is in force, so its reference output
    // stays locale-free.
    ASSERT_EQ(c_printf("%g", 0.5), "0.5");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%g", 0.5);
    // A direct snprintf shows the comma, proving the locale really affects the C library at this
    // point.
    ASSERT_STREQ(buffer, "0,5"); // the locale is in force
    // The whole document must match the one built in the "C" locale byte for byte.
    EXPECT_EQ(build_xml_document(nodes, document_info{}), in_c_locale);
    // The substrings confirm each format: -2.5e10 under %.17g gives -25000000000, and 1234.5 under
    // %f gives 1234.500000.
    for (auto needle : {"<Value>0.10000000000000001</Value>", "<Min>-25000000000</Min>",
                        "<NumericValue>1234.500000</NumericValue>", "<Constant Name=\"K\">0.250000</Constant>",
                        "<Value>1234567</Value>", "<ValidValueSet>1000;2000</ValidValueSet>"}) {
        EXPECT_NE(in_c_locale.find(needle), std::string::npos) << needle;
    }
}

TEST(XmlWriter, WritesTextFiles)
{
    // The process id in the directory name keeps concurrent runs from sharing files.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("zt5_gen_{}", ::getpid());
    std::filesystem::create_directories(dir);
    // The nine-byte text holds a NUL, so the write must use the given size, not stop at the first
    // zero; the file is read back in binary mode.
    const std::string text("<x>\0y</x>", 9);
    const auto path = (dir / "doc.xml").string();
    write_text_file(path, text.data(), text.size());
    std::ifstream in(path, std::ios::binary);
    const std::string read_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read_back, text);

    // The parent directory does not exist; the call must not throw, or the test fails, and must
    // not create the directory.
    write_text_file((dir / "missing" / "doc.xml").string(), text.data(), text.size());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // Removes the directory and its file so repeated runs start clean.
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace genicam_gen
