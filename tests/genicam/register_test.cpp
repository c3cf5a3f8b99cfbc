/*
 * Tests Register nodes in loaded descriptions: reading bytes through a port bound to a memory
 * span, writing through a device port, access modes, a missing port, and addresses and lengths
 * taken from other nodes. Each test loads XML through fixture helpers and looks nodes up by name.
 * It then checks the error codes returned, the bytes that reach the device, and the callbacks that
 * fire. The read helper wraps get so that a failed read reports its error message and the test
 * goes on.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::device_document;
using zt5::test::error_of;
using zt5::test::typed;

std::vector<uint8_t> read(IRegister& r, uint64_t length, uint32_t flags = 0)
{
    // The buffer is zero-filled and sized before the call, so a failed get still returns length
    // bytes and later comparisons fail with a clear diff.
    std::vector<uint8_t> out(length);
    const auto ec = r.get(out.data(), length, flags);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function returning
    // a value.
    EXPECT_FALSE(ec) << ec.message();
    return out;
}

TEST(RegisterNode, ReadsTheRegistersBytesOfASpan)
{
    auto doc = zt5::test::load_body(R"(
        <Port Name='Chunk'/>
        <Register Name='R'><Address>0x200</Address><Length>16</Length><pPort>Chunk</pPort></Register>)");
    ASSERT_NE(doc, nullptr);
    // Each byte holds its offset truncated to 8 bits, so byte 0x200 + k holds k for k below 256.
    std::array<std::byte, 0x300> span{};
    for (size_t i = 0; i < span.size(); ++i) {
        span[i] = static_cast<std::byte>(i);
    }
    ASSERT_FALSE(typed<IPort>(*doc, "Chunk").bind(span, 0));
    auto& r = typed<IRegister>(*doc, "R");
    std::vector<uint8_t> expected(16);
    // The 16 bytes at 0x200 through 0x20F are therefore 0, 1, ..., 15.
    std::iota(expected.begin(), expected.end(), uint8_t{0});
    EXPECT_EQ(read(r, 16), expected);
    // A shorter read takes the first bytes of the register, not its end.
    EXPECT_EQ(read(r, 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    // 17 bytes is one more than the Length of 16, so get and set both refuse it.
    std::array<std::byte, 17> too_long{};
    EXPECT_EQ(r.get(too_long.data(), too_long.size(), 0), code(error::invalid_parameter));
    EXPECT_EQ(r.set(too_long.data(), too_long.size(), 0), code(error::invalid_parameter));
    // A null buffer is refused whenever bytes are asked for, but with a length of zero the same
    // null buffer succeeds.
    EXPECT_EQ(r.get(nullptr, 4, 0), code(error::invalid_parameter));
    EXPECT_EQ(r.set(nullptr, 4, 0), code(error::invalid_parameter));
    EXPECT_FALSE(r.get(nullptr, 0, 0));
    EXPECT_FALSE(r.set(nullptr, 0, 0));
    // value_or(0) turns a missing result into a value that fails the comparison.
    EXPECT_EQ(r.get_address(0).value_or(0), 0x200);
    EXPECT_EQ(r.get_length(0).value_or(0), 16);
    EXPECT_EQ(r.get_node_type(), node_type::Register);
}

TEST(RegisterNode, WritesGoStraightToTheDevicePort)
{
    // Same overlaps the first 4 bytes of R, and Reader names R as its invalidator.
    device_document d(R"(
        <Register Name='R'><Address>0x10</Address><Length>8</Length><pPort>Device</pPort></Register>
        <IntReg Name='Same'><Address>0x10</Address><Length>4</Length><pPort>Device</pPort>
          <Endianess>LittleEndian</Endianess></IntReg>
        <Integer Name='Reader'><Value>0</Value><pInvalidator>R</pInvalidator></Integer>)");
    auto& r = d.get<IRegister>("R");
    auto& same = d.integer("Same");
    // Same is read once before the write, so the later check can show that writing through R
    // leaves this earlier result unchanged.
    EXPECT_EQ(same.get_val(0).value_or(-1), 0);
    callback_recorder callbacks;
    callbacks.watch(*d.doc);

    const std::array<uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    // Only 6 of R's 8 bytes are written, so the last two device bytes at 0x16 and 0x17 stay zero.
    ASSERT_FALSE(r.set(bytes.data(), 6, cache_only));
    EXPECT_EQ(d.device.bytes(0x10, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(d.device.last_flags, cache_only) << "the flags reach the device port unchanged";
    // The write fires R itself and then Reader, which lists R as pInvalidator.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"R", "Reader"}));
    EXPECT_EQ(same.get_val(0).value_or(-1), 0) << "the register cache is not touched";
    // Even with cache_only, the read returns the bytes the write left in the device.
    EXPECT_EQ(read(r, 8, cache_only), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));

    // From here the device port fails every access with device_lost, and set and get both pass
    // that code on.
    d.device.failure = code(error::device_lost);
    callbacks.fired.clear();
    EXPECT_EQ(r.set(bytes.data(), 8, 0), code(error::device_lost));
    EXPECT_TRUE(callbacks.fired.empty()) << "a failed write fires nothing";
    std::array<uint8_t, 8> out{};
    EXPECT_EQ(r.get(out.data(), 8, 0), code(error::device_lost));
}

TEST(RegisterNode, AccessModeAndMissingPort)
{
    device_document d(R"(
        <Register Name='ReadOnly'><Address>0</Address><Length>4</Length><pPort>Device</pPort>
          <AccessMode>RO</AccessMode></Register>
        <Register Name='NoPort'><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode></Register>
        <Register Name='NoPortWriteOnly'><Address>0</Address><Length>4</Length>
          <AccessMode>WO</AccessMode></Register>)");
    std::array<uint8_t, 4> bytes{};
    auto& read_only = d.get<IRegister>("ReadOnly");
    EXPECT_EQ(read_only.get_access_mode(), Access_t::RO);
    // The RO register refuses a write with access_denied but still reads.
    EXPECT_EQ(read_only.set(bytes.data(), 4, 0), code(error::access_denied));
    EXPECT_FALSE(read_only.get(bytes.data(), 4, 0));

    auto& no_port = d.get<IRegister>("NoPort");
    // Without a pPort, both calls answer not_implemented, even the write to an RO register.
    EXPECT_EQ(no_port.get(bytes.data(), 4, 0), code(error::not_implemented));
    EXPECT_EQ(no_port.set(bytes.data(), 4, 0), code(error::not_implemented)) << "the port is checked first";
    // A WO register without a port answers a read with access_denied, not not_implemented.
    EXPECT_EQ(d.get<IRegister>("NoPortWriteOnly").get(bytes.data(), 4, 0), code(error::access_denied));
    // None of the refused calls reached the device.
    EXPECT_EQ(d.device.writes, 0);
}

TEST(RegisterNode, ComputedAddressAndLength)
{
    // Captures the warning logged while the description loads, checked right after.
    zt5::test::genicam_log_recorder log;
    device_document d(R"(
        <Integer Name='Index'><Value>3</Value></Integer>
        <Integer Name='Len'><Value>8</Value></Integer>
        <Register Name='R'><Address>0x100</Address><pIndex>Index</pIndex><pLength>Len</pLength>
          <pPort>Device</pPort><PollingTime>1000</PollingTime></Register>
        <Register Name='Default'><Address>0x20</Address><pPort>Device</pPort></Register>)");
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "Register ('Default'). Node contains neither pLength nor Length XML elements."});
    auto& r = d.get<IRegister>("R");
    // The address is the base plus Index times the length: 0x100 + 3 * 8 = 0x118.
    EXPECT_EQ(r.get_address(0).value_or(0), 0x118);
    EXPECT_EQ(r.get_length(0).value_or(0), 8);
    EXPECT_EQ(r.get_polling_time(), 1000U);
    // The PollingTime on R makes the document report that it has polled nodes.
    EXPECT_TRUE(d.doc->has_polled_nodes());
    d.device.set_bytes(0x118, {9, 8, 7, 6, 5, 4, 3, 2});
    EXPECT_EQ(read(r, 8), (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));

    callback_recorder callbacks;
    callbacks.watch(r);
    // R takes its length from Len, so changing Len to -1 invalidates R.
    ASSERT_FALSE(d.integer("Len").set_val(-1, 0));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"R"}) << "the register depends on its length";
    std::array<uint8_t, 1> one{};
    // With a negative length, even a zero-byte get fails, unlike the zero-length null reads that
    // succeed on a fixed length.
    EXPECT_EQ(r.get(one.data(), 0, 0), code(error::invalid_parameter)) << "a negative length takes nothing";
    // get_length reports the negative value as it is.
    EXPECT_EQ(r.get_length(0).value_or(0), -1);

    auto& fallback = d.get<IRegister>("Default");
    // Default has neither Length nor pLength, so its length falls back to 4 and the load logs the
    // warning checked above.
    EXPECT_EQ(fallback.get_length(0).value_or(0), 4);
    EXPECT_EQ(fallback.get_polling_time(), std::nullopt);
}

} // namespace
