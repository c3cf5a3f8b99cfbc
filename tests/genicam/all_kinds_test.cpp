// One description with every node kind the loader builds, over a device port backed by memory:
// it loads, every node is reached from the root category, and each serves its value, its limits
// and its access mode, reads and writes.

#include "device_port.h"
#include "doc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>

namespace {

using namespace GenICam;
using zt5::test::device_document;

// Root lists 24 features; Shadow and TriggerReg are left out of it and are reached only by name.
// The flags at 0x38 pack FlagA into bit 0 and Level into bits 4 to 11 of a little-endian 16-bit
// word. Width is locked through Lock, and Pi is read-only through ImposedAccessMode.
constexpr const char* description = R"(
    <Category Name='Root'>
      <pFeature>Width</pFeature><pFeature>Mode</pFeature><pFeature>Gain</pFeature><pFeature>Exposure</pFeature>
      <pFeature>DeviceName</pFeature><pFeature>Raw</pFeature><pFeature>FlagA</pFeature><pFeature>Level</pFeature>
      <pFeature>Trigger</pFeature><pFeature>Reset</pFeature><pFeature>Selector</pFeature>
      <pFeature>WidthView</pFeature><pFeature>Copies</pFeature><pFeature>Indexed</pFeature>
      <pFeature>Gamma</pFeature><pFeature>Pi</pFeature><pFeature>GainView</pFeature>
      <pFeature>IndexedGain</pFeature><pFeature>Vendor</pFeature><pFeature>NameView</pFeature>
      <pFeature>Enable</pFeature><pFeature>Streaming</pFeature><pFeature>ModeEnum</pFeature><pFeature>Lock</pFeature>
    </Category>
    <Group Comment='registers'>
      <IntReg Name='Width'><Address>0x00</Address><Length>4</Length><pPort>Device</pPort>
        <Endianess>LittleEndian</Endianess><pIsLocked>Lock</pIsLocked></IntReg>
      <MaskedIntReg Name='Mode'><Address>0x04</Address><Length>1</Length><LSB>0</LSB><MSB>3</MSB>
        <pPort>Device</pPort><Endianess>LittleEndian</Endianess></MaskedIntReg>
      <FloatReg Name='Gain'><Address>0x08</Address><Length>4</Length><pPort>Device</pPort>
        <Endianess>LittleEndian</Endianess><Unit>dB</Unit></FloatReg>
      <FloatReg Name='Exposure'><Address>0x10</Address><Length>8</Length><pPort>Device</pPort></FloatReg>
      <StringReg Name='DeviceName'><Address>0x20</Address><Length>16</Length><pPort>Device</pPort></StringReg>
      <Register Name='Raw'><Address>0x30</Address><Length>4</Length><pPort>Device</pPort></Register>
      <StructReg Comment='flags'><Address>0x38</Address><Length>2</Length><pPort>Device</pPort>
        <Endianess>LittleEndian</Endianess>
        <StructEntry Name='FlagA'><Bit>0</Bit></StructEntry>
        <StructEntry Name='Level'><LSB>4</LSB><MSB>11</MSB></StructEntry>
      </StructReg>
      <IntReg Name='TriggerReg'><Address>0x3C</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    </Group>
    <Command Name='Trigger'><pValue>TriggerReg</pValue><CommandValue>1</CommandValue></Command>
    <Command Name='Reset'><Value>0</Value><CommandValue>1</CommandValue></Command>
    <Integer Name='Selector'><Value>1</Value><Min>0</Min><Max>2</Max></Integer>
    <Integer Name='WidthView'><pValue>Width</pValue><Max>4096</Max><Inc>16</Inc></Integer>
    <Integer Name='Shadow'><Value>0</Value></Integer>
    <Integer Name='Copies'><pValue>Selector</pValue><pValueCopy>Shadow</pValueCopy></Integer>
    <Integer Name='Indexed'><pIndex>Selector</pIndex><ValueIndexed Index='0'>10</ValueIndexed>
      <pValueIndexed Index='1'>Width</pValueIndexed><ValueDefault>0</ValueDefault></Integer>
    <Float Name='Gamma'><Value>2.2</Value><Min>0.1</Min><Max>4</Max></Float>
    <Float Name='Pi'><Value>3.25</Value><ImposedAccessMode>RO</ImposedAccessMode></Float>
    <Float Name='GainView'><pValue>Gain</pValue><Min>-12</Min><Max>24</Max></Float>
    <Float Name='IndexedGain'><pIndex>Selector</pIndex><pValueIndexed Index='1'>Gain</pValueIndexed>
      <ValueDefault>0.5</ValueDefault></Float>
    <String Name='Vendor'><Value>zt5</Value></String>
    <String Name='NameView'><pValue>DeviceName</pValue></String>
    <Boolean Name='Enable'><pValue>FlagA</pValue></Boolean>
    <Boolean Name='Streaming'><Value>false</Value></Boolean>
    <Boolean Name='Lock'><Value>false</Value></Boolean>
    <Enumeration Name='ModeEnum'><pValue>Mode</pValue>
      <EnumEntry Name='Off'><Value>0</Value></EnumEntry><EnumEntry Name='On'><Value>5</Value></EnumEntry>
    </Enumeration>)";

// The device's memory before the test.
void fill(zt5::test::counting_device_port& device)
{
    // Read little-endian, these bytes are 0x0280, which is 640.
    device.set_bytes(0x00, {0x80, 0x02, 0, 0});                               // Width 640
    device.set_bytes(0x04, {0x05});                                           // Mode 5
    // Read little-endian, these bytes are 0x3FC00000, the float 1.5.
    device.set_bytes(0x08, {0x00, 0x00, 0xC0, 0x3F});                         // Gain 1.5
    // Exposure declares no Endianess, and the expected 1000 is these bytes read big-endian as
    // 0x408F400000000000.
    device.set_bytes(0x10, {0x40, 0x8F, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00}); // Exposure 1000
    // The string ends at the first zero byte, so DeviceName reads cam and the trailing x never
    // shows.
    device.set_bytes(0x20, {'c', 'a', 'm', 0, 'x'});                          // DeviceName
    device.set_bytes(0x30, {0xDE, 0xAD, 0xBE, 0xEF});                          // Raw
    // Read little-endian, the word is 0x0AB1. Bit 0 gives FlagA 1, and (0x0AB1 >> 4) & 0xFF = 0xAB
    // = 171 gives Level.
    device.set_bytes(0x38, {0xB1, 0x0A});                                     // FlagA 1, Level 0xAB
}

// Two uppercase hex digits per byte, in order, so {0x20, 0x03} becomes 2003; the result is
// compared against the rows' expected bytes.
std::string hex(std::span<const uint8_t> bytes)
{
    std::string out;
    for (const uint8_t b : bytes) {
        out += fmt::format("{:02X}", b);
    }
    return out;
}

// A node's value as text, or its error.
std::string value_text(INode& n)
{
    // Formats any expected-style result: the error's message after "error ", or else the value
    // through fmt.
    const auto show = [](const auto& result) -> std::string {
        if (!result) {
            return "error " + result.error().message();
        }
        return fmt::format("{}", *result);
    };
    switch (n.get_node_type()) {
    case node_type::Integer:
        return show(static_cast<IInteger&>(n).get_val(0));
    case node_type::Float:
        return show(static_cast<IFloat&>(n).get_val(0));
    case node_type::Boolean:
        return show(static_cast<IBoolean&>(n).get_val(0));
    case node_type::String:
        return show(static_cast<IString&>(n).get_val(0));
    case node_type::Command: {
        const auto done = static_cast<ICommand&>(n).is_done(0);
        // A true result from is_done shows as done, and false shows as busy.
        return done ? (*done ? "done" : "busy") : "error " + done.error().message();
    }
    case node_type::Enumeration: {
        const auto entry = static_cast<IEnumeration&>(n).get_selected_entry(0);
        return entry ? std::string((*entry)->get_name()) : "error " + entry.error().message();
    }
    case node_type::Register: {
        auto& r = static_cast<IRegister&>(n);
        // A register whose length cannot be read is read into an empty buffer.
        std::vector<uint8_t> bytes(static_cast<size_t>(r.get_length(0).value_or(0)));
        const auto ec = r.get(bytes.data(), bytes.size(), 0);
        return ec ? "error " + ec.message() : hex(bytes);
    }
    default:
        return "?";
    }
}

// Writes the value `text` stands for; executes a Command.
std::error_code write_text(INode& n, std::string_view text)
{
    switch (n.get_node_type()) {
    case node_type::Integer: {
        int64_t v = 0;
        // from_chars errors are ignored, so text that does not parse writes 0. Commands ignore the
        // text, which is why their rows write empty strings.
        std::from_chars(text.data(), text.data() + text.size(), v);
        return static_cast<IInteger&>(n).set_val(v, 0);
    }
    case node_type::Float: {
        double v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        return static_cast<IFloat&>(n).set_val(v, 0);
    }
    case node_type::Boolean:
        // Only the exact text true writes true; anything else writes false.
        return static_cast<IBoolean&>(n).set_val(text == "true", 0);
    case node_type::String:
        return static_cast<IString&>(n).set_val(text, 0);
    case node_type::Command:
        return static_cast<ICommand&>(n).execute(0);
    case node_type::Enumeration: {
        auto& e = static_cast<IEnumeration&>(n);
        // The entry is looked up by name and passed straight to set_selected_entry.
        return e.set_selected_entry(e.find_entry_by_name(text), 0);
    }
    case node_type::Register: {
        std::vector<uint8_t> bytes;
        // Each pair of hex digits becomes one byte, so 01020304 gives four bytes; an odd last
        // digit is dropped.
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
            uint8_t b = 0;
            std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
            bytes.push_back(b);
        }
        return static_cast<IRegister&>(n).set(bytes.data(), bytes.size(), 0);
    }
    default:
        return make_error_code(error::not_implemented);
    }
}

TEST(AllNodeKinds, LoadWalkReadAndWrite)
{
    device_document d(description);
    fill(d.device);
    auto& doc = *d.doc;

    struct row
    {
        const char* name;
        node_type kind;
        const char* read;
        const char* write;      // the value written
        const char* read_back;  // the value read afterwards
        uint64_t address;       // where the device holds it (0 with no bytes to check)
        const char* bytes_after; // the device's bytes there afterwards
    };
    // The rows run in order against one document, and each row starts from what the earlier rows
    // left. WidthView reads 800 after Width's write. Copies writes 0 into Selector, so Indexed
    // picks index 0 (value 10). IndexedGain has no index 0, so it reads its default 0.5. GainView
    // reads the -2.25 written to Gain.
    const row rows[] = {
        {"Width", node_type::Integer, "640", "800", "800", 0x00, "20030000"},
        {"Mode", node_type::Integer, "5", "0", "0", 0x04, "00"},
        {"Gain", node_type::Float, "1.5", "-2.25", "-2.25", 0x08, "000010C0"},
        {"Exposure", node_type::Float, "1000", "0.5", "0.5", 0x10, "3FE0000000000000"},
        {"DeviceName", node_type::String, "cam", "zt", "zt", 0x20, "7A740000"},
        {"Raw", node_type::Register, "DEADBEEF", "01020304", "01020304", 0x30, "01020304"},
        {"FlagA", node_type::Integer, "1", "0", "0", 0x38, "B00A"},
        {"Level", node_type::Integer, "171", "18", "18", 0x38, "2001"},
        {"TriggerReg", node_type::Integer, "0", "0", "0", 0x3C, "00000000"},
        {"Trigger", node_type::Command, "done", "", "busy", 0x3C, "00000001"},
        {"Reset", node_type::Command, "done", "", "busy", 0, ""},
        {"Selector", node_type::Integer, "1", "1", "1", 0, ""},
        {"WidthView", node_type::Integer, "800", "1024", "1024", 0x00, "00040000"},
        {"Copies", node_type::Integer, "1", "0", "0", 0, ""},
        {"Shadow", node_type::Integer, "0", "0", "0", 0, ""},
        {"Indexed", node_type::Integer, "10", "12", "12", 0, ""},
        {"Gamma", node_type::Float, "2.2", "1.8", "1.8", 0, ""},
        {"Pi", node_type::Float, "3.25", "3", "3.25", 0, ""},
        {"GainView", node_type::Float, "-2.25", "6", "6", 0x08, "0000C040"},
        {"IndexedGain", node_type::Float, "0.5", "0.75", "0.75", 0, ""},
        {"Vendor", node_type::String, "zt5", "camera", "camera", 0, ""},
        {"NameView", node_type::String, "zt", "abc", "abc", 0x20, "61626300"},
        {"Enable", node_type::Boolean, "false", "true", "true", 0x38, "2101"},
        {"Streaming", node_type::Boolean, "false", "true", "true", 0, ""},
        {"ModeEnum", node_type::Enumeration, "Off", "On", "On", 0x04, "05"},
        {"Lock", node_type::Boolean, "false", "true", "true", 0, ""},
    };
    // Trace for Level: after FlagA's write the word is 0x0AB0. Clearing bits 4 to 11 and putting
    // 18 = 0x12 there gives 0x0120, stored as 20 01. Gain's -2.25 is the float 0xC0100000, stored
    // little-endian as 000010C0.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        INode& n = zt5::test::node(doc, r.name);
        ASSERT_EQ(n.get_node_type(), r.kind);
        EXPECT_EQ(value_text(n), r.read);
        const std::error_code written = write_text(n, r.write);
        // Pi is the only node expected to refuse the write, with access_denied; every other write
        // must succeed.
        EXPECT_EQ(written, std::string_view(r.name) == "Pi" ? make_error_code(error::access_denied) : std::error_code{})
            << written.message();
        EXPECT_EQ(value_text(n), r.read_back);
        // The check runs when either an address or expected bytes are given, so Width at address 0
        // is still checked. bytes_after holds two hex digits per byte.
        if (r.address != 0 || std::string_view(r.bytes_after).size() != 0) {
            const auto bytes = d.device.bytes(r.address, std::string_view(r.bytes_after).size() / 2);
            EXPECT_EQ(hex(bytes), r.bytes_after);
        }
    }
    // Lock's row set Lock to true, so Width, which names Lock in pIsLocked, now refuses writes
    // with node_locked.
    EXPECT_EQ(d.integer("Width").set_val(640, 0), make_error_code(error::node_locked)) << "Lock is set now";
    EXPECT_EQ(d.integer("Shadow").get_val(0).value_or(-1), 0) << "Copies wrote its copy";
}

// Every node answers every question of its interface without an error, and its limits frame its value.
TEST(AllNodeKinds, LimitsAndAccessModes)
{
    device_document d(description);
    fill(d.device);
    auto& doc = *d.doc;
    const auto root = doc.get_root_features();
    // Counted from the Root category's pFeature elements: 4 + 4 + 3 + 3 + 3 + 3 + 4 = 24.
    EXPECT_EQ(root.size(), 24U);
    int integers = 0;
    int floats = 0;
    for (INode* n : root) {
        SCOPED_TRACE(std::string(n->get_name()));
        // This document is freshly loaded, so Lock is false and Width is RW; only Pi, read-only
        // through its imposed mode, differs.
        EXPECT_EQ(n->get_access_mode(), n->get_name() == "Pi" ? Access_t::RO : Access_t::RW);
        EXPECT_TRUE(n->is_implemented());
        EXPECT_TRUE(n->is_available());
        // A node counts as an integer only when the cast succeeds and its type is Integer. That
        // gives eight: Width, Mode, FlagA, Level, Selector, WidthView, Copies and Indexed.
        if (auto* i = dynamic_cast<IInteger*>(n); i != nullptr && n->get_node_type() == node_type::Integer) {
            ++integers;
            const auto v = i->get_val(0);
            const auto min = i->get_min(0);
            const auto max = i->get_max(0);
            ASSERT_TRUE(v && min && max);
            EXPECT_LE(*min, *v);
            EXPECT_LE(*v, *max);
            EXPECT_TRUE(i->get_inc(0).has_value());
        }
        // The six floats are Gain, Exposure, Gamma, Pi, GainView and IndexedGain, and each must
        // report a display precision of 6.
        if (n->get_node_type() == node_type::Float) {
            auto& f = static_cast<IFloat&>(*n);
            ++floats;
            const auto v = f.get_val(0);
            const auto min = f.get_min(0);
            const auto max = f.get_max(0);
            ASSERT_TRUE(v && min && max);
            EXPECT_LE(*min, *v);
            EXPECT_LE(*v, *max);
            EXPECT_EQ(f.get_display_precision(), 6);
        }
    }
    EXPECT_EQ(integers, 8);
    EXPECT_EQ(floats, 6);

    struct limits
    {
        const char* name;
        double min;
        double max;
    };
    // Register-backed limits follow their bit widths: Mode's bits 0 to 3 give 0..15, Level's eight
    // bits give 0..255, and FlagA's one bit gives 0..1. Gain's bounds are the largest finite
    // float, matching its 4-byte FloatReg, and Indexed's maximum is 2^32 − 1. Integer rows convert
    // the double bounds to int64_t. A failed read yields -1, which matches none of the expected
    // bounds.
    for (const limits& l : {limits{"Mode", 0, 15}, limits{"Level", 0, 255}, limits{"FlagA", 0, 1},
                            limits{"WidthView", 0, 4096}, limits{"Selector", 0, 2}, limits{"Indexed", 0, 4294967295},
                            limits{"Gain", -3.4028234663852886e38, 3.4028234663852886e38},
                            limits{"GainView", -12, 24}, limits{"Gamma", 0.1, 4}}) {
        SCOPED_TRACE(l.name);
        INode& n = zt5::test::node(doc, l.name);
        if (n.get_node_type() == node_type::Integer) {
            EXPECT_EQ(static_cast<IInteger&>(n).get_min(0).value_or(-1), static_cast<int64_t>(l.min));
            EXPECT_EQ(static_cast<IInteger&>(n).get_max(0).value_or(-1), static_cast<int64_t>(l.max));
        } else {
            EXPECT_EQ(static_cast<IFloat&>(n).get_min(0).value_or(-1), l.min);
            EXPECT_EQ(static_cast<IFloat&>(n).get_max(0).value_or(-1), l.max);
        }
    }
    EXPECT_EQ(static_cast<IFloat&>(zt5::test::node(doc, "Gain")).get_unit(), "dB");
    // DeviceName's maximum length is the StringReg's Length of 16.
    EXPECT_EQ(static_cast<IString&>(zt5::test::node(doc, "DeviceName")).get_max_length(0).value_or(0), 16);
    // Raw's address comes from its Address element, 0x30.
    EXPECT_EQ(static_cast<IRegister&>(zt5::test::node(doc, "Raw")).get_address(0).value_or(0), 0x30);
}

} // namespace
