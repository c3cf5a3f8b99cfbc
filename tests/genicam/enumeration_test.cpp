/*
 * Tests enumerations and their entries: selecting by entry or by integer, the checks that stop a
 * selection, the ways to find an entry, enumerations whose value comes from another node, and how
 * entry texts are parsed. The last test loads the settings description the writer serves and binds
 * a counting device port. It then follows selections through the register bytes, the register
 * cache and the lock node. Each test builds its description as inline XML, looks nodes up by name
 * with typed, and compares callbacks, log texts and error codes.
 */
#include "device_port.h"
#include "doc_fixture.h"
#include "settings_description_text.h"

#include "impl/eval_helper.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zt5::test::inf;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::typed;

std::string entry(std::string_view name, std::string_view children)
{
    // Wraps the children in an EnumEntry element with the given name, so that entries can be built
    // by concatenation.
    return fmt::format("<EnumEntry Name='{}'>{}</EnumEntry>", name, children);
}

std::vector<std::string> entry_names(const IEnumeration& e)
{
    std::vector<std::string> out;
    // Entries are listed in document order.
    for (const IEnumEntry* x : e.get_entries()) {
        out.emplace_back(x->get_name());
    }
    return out;
}

// --- Enumeration ---------------------------------------------------------------------------

TEST(Enumeration, SelectionOfAnOwnValue)
{
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body("<Enumeration Name='E'>" + entry("Zero", "<Value>0</Value>") +
                                    entry("One", "<Value>1</Value>") + "<Value>2</Value></Enumeration>" +
                                    "<Integer Name='Reader'><pValue>E</pValue></Integer>");
    ASSERT_NE(doc, nullptr);
    auto& e = typed<IEnumeration>(*doc, "E");
    EXPECT_EQ(entry_names(e), (std::vector<std::string>{"Zero", "One"}));
    EXPECT_EQ(e.get_int_value(0).value_or(0), 2) << "an integer without an entry still reads";
    log.clear();
    // Asking for the entry of value 2 fails with enum_entry_not_found and logs the value it looked
    // for.
    EXPECT_EQ(error_of(e.get_selected_entry(0)), code(error::enum_entry_not_found));
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "Enumeration ('E'). Failed to find EnumEntry corresponding to current value=2."});

    callback_recorder callbacks;
    callbacks.watch(*doc);
    IEnumEntry* one = e.find_entry_by_name("One");
    ASSERT_NE(one, nullptr);
    ASSERT_FALSE(e.set_selected_entry(one, 0));
    EXPECT_EQ(e.get_selected_entry(0).value_or(nullptr), one);
    // Selecting One fires E first and then Reader, whose pValue points at E.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"E", "Reader"}));
    ASSERT_FALSE(e.set_selected_entry(one, 0));
    EXPECT_EQ(callbacks.fired.size(), 2U) << "selecting the selected entry fires nothing";
    // A null entry and an integer with no entry are refused, whether set directly or through
    // set_eval_val; 0 matches Zero and is taken.
    EXPECT_EQ(e.set_selected_entry(nullptr, 0), code(error::enum_entry_not_found));
    EXPECT_EQ(e.set_int_value(5, 0), code(error::enum_entry_not_found));
    EXPECT_EQ(impl::set_eval_val(e, int64_t{5}, 0), code(error::enum_entry_not_found));
    ASSERT_FALSE(impl::set_eval_val(e, int64_t{0}, 0));
    EXPECT_EQ(e.get_int_value(0).value_or(-1), 0);
}

TEST(Enumeration, EntriesThatCannotBeSelected)
{
    auto doc = zt5::test::load_body(R"(
        <Boolean Name='No'><Value>false</Value></Boolean>
        <Boolean Name='Lock'><Value>true</Value></Boolean>
        <Enumeration Name='E'><Value>0</Value>
          <EnumEntry Name='A'><Value>0</Value></EnumEntry>
          <EnumEntry Name='Unavailable'><Value>1</Value><pIsAvailable>No</pIsAvailable></EnumEntry>
          <EnumEntry Name='Unimplemented'><Value>2</Value><pIsImplemented>No</pIsImplemented>
            <pIsAvailable>No</pIsAvailable></EnumEntry>
          <EnumEntry Name='Same'><Value>0</Value></EnumEntry>
        </Enumeration>
        <Enumeration Name='Locked'><Value>0</Value><pIsLocked>Lock</pIsLocked>
          <EnumEntry Name='A'><Value>0</Value></EnumEntry><EnumEntry Name='B'><Value>1</Value></EnumEntry>
        </Enumeration>)");
    ASSERT_NE(doc, nullptr);
    auto& e = typed<IEnumeration>(*doc, "E");
    EXPECT_EQ(entry_names(e).size(), 4U) << "every entry is listed";
    EXPECT_EQ(e.set_selected_entry(e.find_entry_by_name("Unavailable"), 0), code(error::node_not_available));
    // Unimplemented is also unavailable, yet the error is node_not_implemented, so implementation
    // is checked before availability.
    EXPECT_EQ(e.set_selected_entry(e.find_entry_by_name("Unimplemented"), 0), code(error::node_not_implemented));
    EXPECT_EQ(e.get_int_value(0).value_or(-1), 0);
    // skip_node_checks lets the unavailable entry be selected, which writes its value 1.
    ASSERT_FALSE(e.set_selected_entry(e.find_entry_by_name("Unavailable"), skip_node_checks));
    EXPECT_EQ(e.get_int_value(0).value_or(-1), 1);

    // Two entries with one value: reads and lookups find the earlier.
    ASSERT_FALSE(e.set_selected_entry(e.find_entry_by_name("Same"), 0));
    EXPECT_EQ((*e.get_selected_entry(0))->get_name(), "A");
    EXPECT_EQ(e.find_entry_by_value(0)->get_name(), "A");

    auto& locked = typed<IEnumeration>(*doc, "Locked");
    // A locked enumeration refuses a real entry with node_locked.
    EXPECT_EQ(locked.set_selected_entry(locked.find_entry_by_name("B"), 0), code(error::node_locked));
    EXPECT_EQ(locked.set_selected_entry(nullptr, 0), code(error::enum_entry_not_found)) << "before the lock";
    EXPECT_EQ((*locked.get_selected_entry(0))->get_name(), "A") << "reads are not locked";
    // ignore_lock lets the write pass the lock.
    ASSERT_FALSE(locked.set_selected_entry(locked.find_entry_by_name("B"), ignore_lock));
}

TEST(Enumeration, FindOperations)
{
    auto doc = zt5::test::load_body(R"(
        <Enumeration Name='E'><Value>1</Value>
          <EnumEntry Name='One'><Value>1</Value><Symbolic>Uno</Symbolic></EnumEntry>
          <EnumEntry Name='Three'><Value>3</Value></EnumEntry>
          <EnumEntry Name='Seven'><Value>7</Value><NumericValue>2.5</NumericValue></EnumEntry>
          <EnumEntry><Value>9</Value></EnumEntry>
        </Enumeration>
        <Enumeration Name='Pair'><Value>1</Value>
          <EnumEntry Name='One'><Value>1</Value></EnumEntry><EnumEntry Name='Three'><Value>3</Value></EnumEntry>
        </Enumeration>
        <Enumeration Name='Empty'><Value>0</Value></Enumeration>)");
    ASSERT_NE(doc, nullptr);
    auto& e = typed<IEnumeration>(*doc, "E");
    // The nearest numeric value is chosen, with One at 1, Three at 3, Seven at 2.5 from its
    // NumericValue and the nameless entry at 9. 1.9 is 0.6 from Seven and 0.9 from One. 2.75 is
    // 0.25 from both Three and Seven, and the earlier Three wins. -1e300 goes to One, and 100 goes
    // to the nameless 9.
    const std::pair<double, const char*> numeric[] = {
        {1.9, "Seven"}, {2.75, "Three"}, {3.0, "Three"}, {-1e300, "One"}, {100, ""},
    };
    for (const auto& [x, name] : numeric) {
        ASSERT_NE(e.find_entry_by_numeric_value(x), nullptr) << x;
        EXPECT_EQ(e.find_entry_by_numeric_value(x)->get_name(), name) << x;
    }
    EXPECT_EQ(typed<IEnumeration>(*doc, "Pair").find_entry_by_numeric_value(2.0)->get_name(), "One")
        << "equal distances: the earlier entry";
    // Infinity and NaN have no nearest entry.
    EXPECT_EQ(e.find_entry_by_numeric_value(inf), nullptr);
    EXPECT_EQ(e.find_entry_by_numeric_value(std::nan("")), nullptr);
    EXPECT_EQ(e.find_entry_by_value(3)->get_name(), "Three");
    EXPECT_EQ(e.find_entry_by_value(4), nullptr);
    EXPECT_EQ(e.find_entry_by_name("One")->get_symbolic(), "Uno");
    EXPECT_EQ(e.find_entry_by_name("Uno"), nullptr) << "the Symbolic text is not a name";
    EXPECT_EQ(e.find_entry_by_name("one"), nullptr);
    // An empty name finds the nameless entry, whose value is 9, and names match case-sensitively.
    EXPECT_EQ(e.find_entry_by_name("")->get_value(), 9);
    EXPECT_EQ(doc->find_node("One"), nullptr) << "entries are not nodes of the document";

    auto& empty = typed<IEnumeration>(*doc, "Empty");
    EXPECT_TRUE(empty.get_entries().empty());
    EXPECT_EQ(empty.find_entry_by_numeric_value(0), nullptr);
    EXPECT_EQ(empty.find_entry_by_value(0), nullptr);
    EXPECT_EQ(empty.find_entry_by_name(""), nullptr);
    // With no entries, every lookup is null and the selection fails.
    EXPECT_EQ(error_of(empty.get_selected_entry(0)), code(error::enum_entry_not_found));
}

TEST(Enumeration, ValueNodes)
{
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body(R"(
        <Port Name='Device'/>
        <IntReg Name='Reg'><Address>0</Address><Length>4</Length><pPort>Device</pPort>
          <Endianess>LittleEndian</Endianess><AccessMode>RO</AccessMode></IntReg>
        <Enumeration Name='E'><pValue>Reg</pValue><PollingTime>500</PollingTime>
          <EnumEntry Name='A'><Value>1</Value></EnumEntry><EnumEntry Name='B'><Value>2</Value></EnumEntry>
        </Enumeration>
        <Enumeration Name='Dangling'><pValue>Missing</pValue><Value>x</Value>
          <EnumEntry Name='A'><Value>1</Value></EnumEntry></Enumeration>
        <Enumeration Name='Own'><Value>x</Value><pSelected>Reg</pSelected>
          <EnumEntry Name='A'><Value>0</Value></EnumEntry></Enumeration>)");
    ASSERT_NE(doc, nullptr);
    // Both Dangling and Own log only the failed Value parse, and Dangling's unresolved pValue adds
    // no message.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Enumeration ('Dangling'). Failed to parse 'Value' xml element.",
                               "Enumeration ('Own'). Failed to parse 'Value' xml element.",
                           }))
        << "Value wins over pValue in the loader";
    zt5::test::counting_device_port device;
    // The little-endian bytes 2,0,0,0 make Reg read 2, which selects B.
    device.set_bytes(0, {2, 0, 0, 0});
    ASSERT_FALSE(typed<IPort>(*doc, "Device").bind(&device, 0));

    auto& e = typed<IEnumeration>(*doc, "E");
    EXPECT_EQ((*e.get_selected_entry(0))->get_name(), "B");
    EXPECT_EQ(e.get_access_mode(), Access_t::RO) << "the value node's mode";
    // The read-only register makes selecting A fail with access_denied.
    EXPECT_EQ(e.set_selected_entry(e.find_entry_by_name("A"), 0), code(error::access_denied));
    EXPECT_EQ(e.get_polling_time(), 500U);
    EXPECT_FALSE(doc->has_polled_nodes()) << "only registers are polled";

    auto& own = typed<IEnumeration>(*doc, "Own");
    EXPECT_EQ(zt5::test::names(own.get_selected_features()), std::vector<std::string>{"Reg"});
    // Own reads 0 after its Value text failed to parse, and it has no PollingTime.
    EXPECT_EQ(own.get_int_value(0).value_or(-1), 0);
    EXPECT_FALSE(own.get_polling_time());
}

TEST(Enumeration, ValueNodeThatDidNotResolve)
{
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body(R"(
        <Enumeration Name='E'><pValue>Missing</pValue><EnumEntry Name='A'><Value>1</Value></EnumEntry></Enumeration>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Enumeration ('E'). Failed to parse/resolve 'pValue' xml element."});
    auto& e = typed<IEnumeration>(*doc, "E");
    // An unresolved pValue leaves the enumeration unusable: reads and writes all return
    // invalid_document.
    EXPECT_EQ(error_of(e.get_int_value(0)), code(error::invalid_document));
    EXPECT_EQ(error_of(e.get_selected_entry(0)), code(error::invalid_document));
    EXPECT_EQ(e.set_selected_entry(e.find_entry_by_name("A"), 0), code(error::invalid_document));
}

TEST(Enumeration, ChangesOfAnEntrysConditionReachTheEnumeration)
{
    auto doc = zt5::test::load_body(R"(
        <Boolean Name='Available'><Value>true</Value></Boolean>
        <Enumeration Name='E'><Value>0</Value>
          <EnumEntry Name='A'><Value>0</Value><pIsAvailable>Available</pIsAvailable></EnumEntry>
        </Enumeration>)");
    ASSERT_NE(doc, nullptr);
    callback_recorder callbacks;
    callbacks.watch(*doc);
    auto& e = typed<IEnumeration>(*doc, "E");
    // The entry gets its own watch so that its callback is recorded between the condition's
    // callback and the enumeration's.
    callbacks.watch(*e.get_entries()[0]);
    ASSERT_FALSE(typed<IBoolean>(*doc, "Available").set_val(false, 0));
    // A change of Available reaches entry A first and then E.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"Available", "A", "E"}));
    EXPECT_FALSE(e.get_entries()[0]->is_available());
}

// --- EnumEntry -----------------------------------------------------------------------------

TEST(EnumEntry, ValueIndexAndTexts)
{
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body(R"(
        <Enumeration Name='E'><Value>0</Value>
          <EnumEntry Name='Hex'><Value>0x10</Value><NumericValue>2.5e1</NumericValue>
            <IsSelfClearing>Yes</IsSelfClearing><DisplayName>Sixteen</DisplayName></EnumEntry>
          <EnumEntry Name='Bad'><Value>abc</Value><NumericValue>+3</NumericValue>
            <IsSelfClearing>yes</IsSelfClearing></EnumEntry>
          <EnumEntry Name='Third'><Value>-3</Value><NumericValue>x</NumericValue>
            <IsSelfClearing>No</IsSelfClearing></EnumEntry>
        </Enumeration>)");
    ASSERT_NE(doc, nullptr);
    // Only the unparsable Value logs; a bad NumericValue or IsSelfClearing text is dropped without
    // a message.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"EnumEntry ('Bad'). Failed to parse 'Value' xml node."});
    const auto entries = typed<IEnumeration>(*doc, "E").get_entries();
    ASSERT_EQ(entries.size(), 3U);
    struct expected_entry
    {
        int64_t value;
        std::optional<double> numeric;
        bool self_clearing;
    };
    // 0x10 reads as 16 and 2.5e1 as 25. Bad's value falls back to 0, '+3' is accepted as 3, and
    // lowercase 'yes' does not count as Yes. Third's 'x' gives no numeric value.
    const expected_entry expected[] = {{16, 25.0, true}, {0, 3.0, false}, {-3, std::nullopt, false}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]->get_node_type(), node_type::EnumEntry);
        // get_index is the entry's position in the enumeration.
        EXPECT_EQ(entries[i]->get_index(), i);
        EXPECT_EQ(entries[i]->get_value(), expected[i].value);
        EXPECT_EQ(entries[i]->get_numeric_value(), expected[i].numeric);
        EXPECT_EQ(entries[i]->is_self_clearing(), expected[i].self_clearing);
        EXPECT_TRUE(entries[i]->get_symbolic().empty());
        EXPECT_EQ(entries[i]->get_access_mode(), Access_t::RW);
    }
    EXPECT_EQ(entries[0]->get_display_name(), "Sixteen");
}

// --- the writer's settings -------------------------------------------------------------------
// The description the writer serves, byte for byte as the generator writes it.

TEST(WriterSettings, LoadBindReadSelectAndLock)
{
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_xml(genicam_gen::settings_text::expected_description);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(log.all().empty()) << log.texts()[0];
    EXPECT_EQ(zt5::test::names(doc->get_root_features()),
              (std::vector<std::string>{"UncompressedFormat", "StoreBayerRawDataAsMonochrome"}));
    EXPECT_FALSE(doc->has_polled_nodes());

    // The writer's register space: a signed 32-bit format at 0, a one-byte flag at 4.
    zt5::test::counting_device_port device(8);
    auto* port = doc->find_node("Encoder", node_type::Port);
    ASSERT_NE(port, nullptr);
    // Encoder is the port the register nodes go through, and an 8-byte device covers both
    // registers.
    ASSERT_FALSE(static_cast<IPort*>(port)->bind(&device, 0));

    auto& format = typed<IEnumeration>(*doc, "UncompressedFormat");
    auto& mono = typed<IBoolean>(*doc, "StoreBayerRawDataAsMonochrome");
    auto& lock = typed<IBoolean>(*doc, "EncoderParamsLocked");
    // With the device memory still zero, the format shows Auto and the flag reads false.
    EXPECT_EQ((*format.get_selected_entry(0))->get_name(), "Auto");
    EXPECT_EQ(mono.get_val(0).value_or(true), false);
    EXPECT_EQ(format.get_visibility(), Visibility_t::Beginner);
    EXPECT_EQ(lock.get_visibility(), Visibility_t::Invisible);
    EXPECT_EQ(format.get_display_name(), "Uncompressed Format");
    EXPECT_EQ(format.get_lock_node(), &lock);

    callback_recorder callbacks;
    callbacks.watch(*doc);
    ASSERT_FALSE(format.set_selected_entry(format.find_entry_by_name("Y800"), 0));
    // Y800 is written as the little-endian 32-bit value 4.
    EXPECT_EQ(device.bytes(0, 4), (std::vector<uint8_t>{4, 0, 0, 0}));
    // The register's callback fires before the callback of the enumeration that reads it.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"UncompressedFormatRegister", "UncompressedFormat"}));
    ASSERT_FALSE(mono.set_val(true, 0));
    EXPECT_EQ(device.bytes(4, 1), std::vector<uint8_t>{1});
    const int reads = device.reads;
    EXPECT_EQ((*format.get_selected_entry(0))->get_name(), "Y800");
    EXPECT_EQ(device.reads, reads) << "written values are served from the register cache";

    // A file is open: the settings are locked and no write reaches the device.
    ASSERT_FALSE(lock.set_val(true, 0));
    EXPECT_TRUE(format.is_locked());
    const int writes = device.writes;
    // With the lock node true, every setter fails with node_locked before anything is written, as
    // the unchanged write counter shows.
    EXPECT_EQ(format.set_selected_entry(format.find_entry_by_name("RGB24"), 0), code(error::node_locked));
    EXPECT_EQ(format.set_int_value(1, 0), code(error::node_locked));
    EXPECT_EQ(mono.set_val(false, 0), code(error::node_locked));
    EXPECT_EQ(device.writes, writes);
    EXPECT_EQ((*format.get_selected_entry(0))->get_name(), "Y800");
    EXPECT_EQ(mono.get_val(0).value_or(false), true);
    // Reading the register past the cache confirms that the device still holds 4.
    EXPECT_EQ(typed<IInteger>(*doc, "UncompressedFormatRegister").get_val(bypass_cache).value_or(0), 4);

    // The file is finished: writes work again.
    ASSERT_FALSE(lock.set_val(false, 0));
    ASSERT_FALSE(format.set_int_value(2, 0));
    // set_int_value 2 goes straight to the register as the bytes 2,0,0,0.
    EXPECT_EQ(device.bytes(0, 4), (std::vector<uint8_t>{2, 0, 0, 0}));

    // The register itself takes values without an entry; the enumeration then has no entry to show.
    ASSERT_FALSE(typed<IInteger>(*doc, "UncompressedFormatRegister").set_val(5, 0));
    // Writing 5 through the register skips the entry check that the enumeration's setters make.
    EXPECT_EQ(format.get_int_value(0).value_or(0), 5);
    EXPECT_EQ(error_of(format.get_selected_entry(0)), code(error::enum_entry_not_found));
}

} // namespace
