/*
 * Tests Command nodes: which class the loader builds, how execute writes the command value to the
 * node's own Value or to its pValue node, and how is_done reports completion once the current
 * value no longer equals the command value. device_document supplies a fake port that counts reads
 * and writes, so tests can see register traffic, cache bypass and port failures. Lock, access-mode
 * and malformed-description cases check the errors returned and the messages logged at load.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_command.h"

#include <gtest/gtest.h>

namespace {

using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::is_class;
using zt5::test::typed;

TEST(CommandNodes, LoaderPicksTheClass)
{
    // With both Value and pValue, Own gets the Value-based class; Nothing has neither and is not
    // created at all.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='I'><Value>0</Value></Integer>
        <Command Name='Own'><pValue>I</pValue><Value>0</Value><CommandValue>1</CommandValue></Command>
        <Command Name='Linked'><pValue>I</pValue><CommandValue>1</CommandValue></Command>
        <Command Name='Nothing'><CommandValue>1</CommandValue></Command>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(is_class<impl::command_Value_type>(zt5::test::node(*doc, "Own")));
    EXPECT_TRUE(is_class<impl::command_pValue_type>(zt5::test::node(*doc, "Linked")));
    EXPECT_EQ(doc->find_node("Nothing"), nullptr);
    EXPECT_EQ(zt5::test::node(*doc, "Own").get_node_type(), node_type::Command);
}

TEST(CommandNodes, OwnValueExecuteAndDone)
{
    auto doc = zt5::test::load_body(R"(
        <Command Name='C'><Value>0</Value><CommandValue>1</CommandValue></Command>
        <Integer Name='Reader'><Value>0</Value><pInvalidator>C</pInvalidator></Integer>)");
    ASSERT_NE(doc, nullptr);
    auto& c = typed<ICommand>(*doc, "C");
    callback_recorder callbacks;
    callbacks.watch(*doc);
    // Done before executing, since the value 0 differs from CommandValue 1. Executing writes 1, so
    // C is no longer done, and Reader, invalidated by C, is notified too.
    EXPECT_TRUE(c.is_done(0).value_or(false));
    ASSERT_FALSE(c.execute(0));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"C", "Reader"}));
    EXPECT_FALSE(c.is_done(0).value_or(true));
    ASSERT_FALSE(c.execute(0));
    EXPECT_EQ(callbacks.fired.size(), 2U) << "executing again changes nothing";
    EXPECT_FALSE(c.is_done(0).value_or(true));
}

TEST(CommandNodes, CommandValueLiteralsAndLinks)
{
    struct row
    {
        const char* command_value;
        int64_t written;
    };
    // Literals round halves away from zero (2.5 to 3, -2.5 to -3), hexadecimal is accepted and
    // 1e300 clamps to the int64 maximum; a pCommandValue wins over a CommandValue literal
    // (Source's 4, not 9), and a Float link is rounded as well (2.5 to 3).
    const row rows[] = {
        {"<CommandValue>2.5</CommandValue>", 3},
        {"<CommandValue>-2.5</CommandValue>", -3},
        {"<CommandValue>0x10</CommandValue>", 16},
        {"<CommandValue>1e300</CommandValue>", std::numeric_limits<int64_t>::max()},
        {"<CommandValue>9</CommandValue><pCommandValue>Source</pCommandValue>", 4},
        {"<pCommandValue>Half</pCommandValue>", 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command_value);
        zt5::test::genicam_log_recorder quiet(0);
        auto doc = zt5::test::load_body(fmt::format(R"(
            <Integer Name='Source'><Value>4</Value></Integer>
            <Float Name='Half'><Value>2.5</Value></Float>
            <Integer Name='Target'><Value>0</Value></Integer>
            <Command Name='C'><pValue>Target</pValue>{}</Command>)",
                                                    r.command_value));
        ASSERT_NE(doc, nullptr);
        ASSERT_FALSE(typed<ICommand>(*doc, "C").execute(0));
        EXPECT_EQ(typed<IInteger>(*doc, "Target").get_val(0).value_or(0), r.written);
    }
}

TEST(CommandNodes, CommandValueLinkIsReadOnEveryCall)
{
    // Executing writes Source's 4, equal to Source, so C is not done; raising Source to 5 makes
    // the stored 4 differ, so C reports done without being executed again.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Source'><Value>4</Value></Integer>
        <Command Name='C'><Value>0</Value><pCommandValue>Source</pCommandValue></Command>)");
    ASSERT_NE(doc, nullptr);
    auto& c = typed<ICommand>(*doc, "C");
    callback_recorder callbacks;
    // Only C is watched, so the single expected callback shows that Source's change reaches C
    // itself.
    callbacks.watch(c);
    ASSERT_FALSE(c.execute(0));
    EXPECT_FALSE(c.is_done(0).value_or(true));
    callbacks.fired.clear();
    ASSERT_FALSE(typed<IInteger>(*doc, "Source").set_val(5, 0));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"C"}) << "the command depends on its command value";
    EXPECT_TRUE(c.is_done(0).value_or(false));
}

TEST(CommandNodes, ValueNodeOverASelfClearingRegister)
{
    // A 4-byte little-endian register at address 4 on the fake port; writing 1 produces bytes 1,
    // 0, 0, 0.
    zt5::test::device_document d(R"(
        <IntReg Name='Trigger'><pPort>Device</pPort><Address>4</Address><Length>4</Length>
          <Endianess>LittleEndian</Endianess></IntReg>
        <Command Name='C'><pValue>Trigger</pValue><CommandValue>1</CommandValue></Command>)");
    auto& c = d.get<ICommand>("C");
    ASSERT_FALSE(c.execute(0));
    EXPECT_EQ(d.device.bytes(4, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(d.device.writes, 1);
    EXPECT_FALSE(c.is_done(0).value_or(true));
    EXPECT_EQ(d.device.reads, 1) << "the done check reads past the register cache";
    EXPECT_NE(d.device.last_flags & bypass_cache, 0U);
    // Clearing the first byte on the device, as the register would itself, makes C done; the
    // second read count confirms each done check goes to the device.
    d.device.set_bytes(4, {0});
    EXPECT_TRUE(c.is_done(0).value_or(false));
    EXPECT_EQ(d.device.reads, 2);

    // A port failure comes back unchanged from both is_done and execute.
    d.device.failure = code(error::device_lost);
    EXPECT_EQ(error_of(c.is_done(0)), code(error::device_lost));
    EXPECT_EQ(c.execute(0), code(error::device_lost));
}

TEST(CommandNodes, AccessChecks)
{
    // WriteOnly cannot be read, Locked is held by a true Boolean, and OverReadOnly writes through
    // a read-only register.
    zt5::test::device_document d(R"(
        <IntReg Name='Trigger'><pPort>Device</pPort><Address>0</Address><Length>1</Length></IntReg>
        <Boolean Name='Lock'><Value>true</Value></Boolean>
        <Command Name='WriteOnly'><ImposedAccessMode>WO</ImposedAccessMode><pValue>Trigger</pValue>
          <CommandValue>1</CommandValue></Command>
        <Command Name='Locked'><pIsLocked>Lock</pIsLocked><Value>0</Value><CommandValue>1</CommandValue></Command>
        <IntReg Name='ReadOnly'><pPort>Device</pPort><Address>1</Address><Length>1</Length>
          <AccessMode>RO</AccessMode></IntReg>
        <Command Name='OverReadOnly'><pValue>ReadOnly</pValue><CommandValue>1</CommandValue></Command>)");
    auto& write_only = d.get<ICommand>("WriteOnly");
    EXPECT_TRUE(write_only.is_done(0).value_or(false));
    EXPECT_EQ(d.device.calls(), 0) << "a command that cannot be read is done without reading";

    auto& locked = d.get<ICommand>("Locked");
    EXPECT_EQ(locked.execute(0), code(error::node_locked));
    // The refused execute left the value 0, so Locked is still done; with ignore_lock it executes
    // and is no longer done.
    EXPECT_TRUE(locked.is_done(0).value_or(false));
    ASSERT_FALSE(locked.execute(ignore_lock));
    EXPECT_FALSE(locked.is_done(0).value_or(true));

    auto& over_read_only = d.get<ICommand>("OverReadOnly");
    EXPECT_EQ(over_read_only.get_access_mode(), Access_t::RO);
    // OverReadOnly takes RO from its register and refuses to execute, so the device sees no write.
    EXPECT_EQ(over_read_only.execute(0), code(error::access_denied));
    EXPECT_EQ(d.device.writes, 0);
}

TEST(CommandNodes, BrokenDescriptions)
{
    zt5::test::genicam_log_recorder log;
    // NoCommandValue lacks both command value forms, BadValue's Value is 'x' and NoValueNode's
    // pValue names no node; the three PollingTime cases use decimal, hexadecimal and unparsable
    // text.
    auto doc = zt5::test::load_body(R"(
        <Command Name='NoCommandValue'><Value>0</Value></Command>
        <Command Name='BadValue'><Value>x</Value><CommandValue>1</CommandValue></Command>
        <Command Name='NoValueNode'><pValue>Missing</pValue><CommandValue>1</CommandValue></Command>
        <Command Name='Period'><Value>0</Value><CommandValue>1</CommandValue>
          <PollingTime>1000</PollingTime></Command>
        <Command Name='HexPeriod'><Value>0</Value><CommandValue>1</CommandValue>
          <PollingTime>0x3E8</PollingTime></Command>
        <Command Name='BadPeriod'><Value>0</Value><CommandValue>1</CommandValue>
          <PollingTime>abc</PollingTime></Command>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Command ('NoCommandValue'). Failed to parse contents of "
                               "'CommandValue'/'pCommandValue' xml node.",
                               "Command ('BadValue'). Failed to parse contents of 'Value' xml node.",
                               "Command ('NoValueNode'). Failed to parse/resolve contents of 'pValue' xml node.",
                           }));
    auto& no_command_value = typed<ICommand>(*doc, "NoCommandValue");
    // Without a command value both calls fail with not_implemented; a missing pValue node gives
    // invalid_document instead.
    EXPECT_EQ(no_command_value.execute(0), code(error::not_implemented));
    EXPECT_EQ(error_of(no_command_value.is_done(0)), code(error::not_implemented));
    EXPECT_TRUE(typed<ICommand>(*doc, "BadValue").is_done(0).value_or(false)) << "the value stays 0";
    auto& no_value_node = typed<ICommand>(*doc, "NoValueNode");
    EXPECT_EQ(no_value_node.execute(0), code(error::invalid_document));
    EXPECT_EQ(error_of(no_value_node.is_done(0)), code(error::invalid_document));

    // 0x3E8 is 1000, so both spellings give 1000; 'abc' gives no polling time.
    EXPECT_EQ(typed<ICommand>(*doc, "Period").get_polling_time(), 1000U);
    EXPECT_EQ(typed<ICommand>(*doc, "HexPeriod").get_polling_time(), 1000U);
    EXPECT_EQ(typed<ICommand>(*doc, "BadPeriod").get_polling_time(), std::nullopt);
    // Polling times on commands do not make the document report polled nodes.
    EXPECT_FALSE(doc->has_polled_nodes()) << "a command is never polled";
}

} // namespace
