/*
 * Tests a Port node's binding rules, its reads and writes through a bound device or byte span, and
 * the register cache behind it. Most tests build a port_fixture, bind either a
 * counting_device_port (which records calls, flags and bytes) or a caller's array, and check
 * results through IPort or through impl::port_reg_interface, which adds a caching mode to each
 * register access. Table-driven tests give each row a fresh fixture or cache, so no binding or
 * cache entry carries over between rows. The last group drives impl::register_cache directly to
 * pin down how entries are stored, looked up and dropped.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_port.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>

namespace {

using namespace GenICam;
using zt5::test::counting_device_port;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::typed;

// A document with one Port "P" and what else the test needs.
struct port_fixture
{
    // extra is appended after the Port element, so a test can add nodes such as a second Port
    // beside 'P'; the reference dynamic_cast throws std::bad_cast if the port lacks the register
    // interface.
    explicit port_fixture(std::string_view extra = {})
        : doc(zt5::test::load_body("<Port Name='P'/>" + std::string(extra))), port(typed<IPort>(*doc, "P")),
          regs(dynamic_cast<impl::port_reg_interface&>(port))
    {
    }

    // Declared before port and regs because members are initialised in declaration order and both
    // refer into the document, which must also outlive them.
    std::unique_ptr<IGenICamDoc> doc;
    IPort& port;
    impl::port_reg_interface& regs;
};

// Builds a 4-byte buffer from literal values, used both as data to write and as the expected
// result of a read.
std::array<std::byte, 4> four(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return {std::byte{a}, std::byte{b}, std::byte{c}, std::byte{d}};
}

// --- binding -------------------------------------------------------------------------------

TEST(PortBinding, StateTable)
{
    // Two devices whose byte 0 differs (1 and 2, set below), so a read of address 0 tells which
    // binding is active.
    counting_device_port first;
    counting_device_port second;
    // Only the first element is set, 0xA or 0xB, so address 0 again identifies the span.
    std::array<std::byte, 4> span_a{std::byte{0xA}};
    std::array<std::byte, 4> span_b{std::byte{0xB}};

    enum class op { device_first, device_second, first_span, second_span, unbind };
    struct row
    {
        const char* what;
        std::vector<op> ops;
        std::error_code last;
        uint8_t first_byte; // what a read of address 0 then gives; 0 when unbound
    };
    // Read the rows as: once a device is bound, every later bind is refused with access_denied and
    // the device stays; a device over a span is refused too, while a span over a span is accepted;
    // after unbind a device can be bound. first_byte doubles as the bound flag, which works
    // because no source here has 0 at address 0.
    const row rows[] = {
        {"device twice: the first binding stays", {op::device_first, op::device_second}, code(error::access_denied), 1},
        {"device after span", {op::first_span, op::device_first}, code(error::access_denied), 0xA},
        {"span after device", {op::device_first, op::first_span}, code(error::access_denied), 1},
        {"span after span replaces it", {op::first_span, op::second_span}, {}, 0xB},
        {"device after unbind", {op::first_span, op::unbind, op::device_second}, {}, 2},
        {"unbound", {op::first_span, op::unbind}, {}, 0},
    };
    first.set_bytes(0, {1});
    second.set_bytes(0, {2});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh fixture per row, so each sequence starts from an unbound port; the devices and
        // spans are shared by all rows.
        port_fixture f;
        std::error_code last;
        for (const op o : r.ops) {
            switch (o) {
            case op::device_first:
                last = f.port.bind(&first, 0);
                break;
            case op::device_second:
                last = f.port.bind(&second, 0);
                break;
            case op::first_span:
                last = f.port.bind(span_a, 0);
                break;
            case op::second_span:
                last = f.port.bind_readonly(span_b, 0);
                break;
            case op::unbind:
                f.port.unbind(0);
                // unbind returns nothing, so the row's expected result is no error.
                last = {};
                break;
            }
        }
        EXPECT_EQ(last, r.last);
        std::byte b{};
        const auto read = f.port.read(0, &b, 1, 0);
        // A row whose last bind was refused still reads through the binding it kept; for example,
        // 'span after device' reads 1 from the first device.
        EXPECT_EQ(f.port.is_bound(), r.first_byte != 0);
        if (r.first_byte == 0) {
            EXPECT_EQ(error_of(read), code(error::port_not_bound));
            EXPECT_EQ(f.port.write(0, &b, 1, 0), code(error::port_not_bound));
        } else {
            // A successful read returns the byte count, here 1.
            EXPECT_EQ(read.value_or(0), 1U);
            EXPECT_EQ(static_cast<uint8_t>(b), r.first_byte);
        }
    }
}

// Each refusal writes its own message, one for a second device and another for a span over a
// device, while the successful bind writes none.
TEST(PortBinding, RefusalsAreLoggedOnceEach)
{
    port_fixture f;
    counting_device_port device;
    std::array<std::byte, 4> span{};
    zt5::test::genicam_log_recorder log;
    ASSERT_FALSE(f.port.bind(&device, 0));
    EXPECT_EQ(f.port.bind(&device, 0), code(error::access_denied));
    EXPECT_EQ(f.port.bind(span, 0), code(error::access_denied));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Port ('P'). Failed binding port because port was already bound.",
                               "Port ('P'). Failed to bind, because port is already bound to a device port.",
                           }));
}

TEST(PortBinding, NullDeviceIsRefused)
{
    port_fixture f;
    // The cast selects the device overload; after the refusal the port stays unbound.
    EXPECT_EQ(f.port.bind(static_cast<IDevicePort*>(nullptr), 0), code(error::invalid_parameter));
    EXPECT_FALSE(f.port.is_bound());
}

TEST(PortBinding, DeviceGetsTheCallersArgumentsAndItsResultsPassBack)
{
    port_fixture f;
    counting_device_port device;
    ASSERT_FALSE(f.port.bind(&device, 0));
    const auto bytes = four(1, 2, 3, 4);
    // The flags, including a high bit and bypass_cache, reach the device unchanged.
    ASSERT_FALSE(f.port.write(0x10, bytes.data(), 4, 0x80000000 | bypass_cache));
    EXPECT_EQ(device.last_flags, 0x80000000 | bypass_cache);
    EXPECT_EQ(device.bytes(0x10, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    std::array<std::byte, 4> back{};
    // The read's result is the byte count, 4, and its flags are forwarded as given as well.
    EXPECT_EQ(f.port.read(0x10, back.data(), 4, 7).value_or(0), 4U);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(device.last_flags, 7U);
    // An error from the device at 0x400 is passed back as the read's error.
    EXPECT_EQ(error_of(f.port.read(0x400, back.data(), 4, 0)), code(error::invalid_address));
}

// --- spans ---------------------------------------------------------------------------------

TEST(PortSpan, ReadsOfAHundredBytes)
{
    port_fixture f;
    std::array<std::byte, 100> span{};
    // Byte i of the span holds i, so the first byte read tells the offset it came from.
    std::iota(reinterpret_cast<uint8_t*>(span.data()), reinterpret_cast<uint8_t*>(span.data()) + 100, uint8_t{0});
    ASSERT_FALSE(f.port.bind(span, 0));

    // Two fixed addresses outside the span answer 8-byte reads with a 64-bit value: the span's
    // size (100) and zero; any other length there gives invalid_parameter.
    constexpr uint64_t size_address = 0x7FFFFFFFFFFFFFF0;
    constexpr uint64_t zero_address = 0x7FFFFFFFFFFFFFFF;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    struct row
    {
        uint64_t address;
        uint64_t length;
        std::error_code error;
        uint64_t first_byte_or_value;
    };
    // Worked rows: an address cast from a negative number counts back from the span's end, so -4
    // reads byte 96 and -100 reads byte 0, while -101 lies before the start. From 96, 4 bytes end
    // exactly at 100 and succeed; from 97 they would end at 101. 50 plus the largest length would
    // wrap past zero and is still refused, and max - 1 is -2, whose 4 bytes run past the end. A
    // zero-length read at 100 succeeds.
    const row rows[] = {
        {size_address, 8, {}, 100},
        {zero_address, 8, {}, 0},
        {size_address, 4, code(error::invalid_parameter), 0},
        {zero_address, 9, code(error::invalid_parameter), 0},
        {static_cast<uint64_t>(-4), 4, {}, 96},
        {static_cast<uint64_t>(-100), 100, {}, 0},
        {static_cast<uint64_t>(-101), 4, code(error::index_out_of_range), 0},
        {static_cast<uint64_t>(std::numeric_limits<int64_t>::min()), 1, code(error::index_out_of_range), 0},
        {97, 4, code(error::index_out_of_range), 0},
        {96, 4, {}, 96},
        {0, 100, {}, 0},
        {0, 101, code(error::index_out_of_range), 0},
        {50, max, code(error::index_out_of_range), 0},
        {max - 1, 4, code(error::index_out_of_range), 0},
        {100, 0, {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.address << " length " << std::dec << r.length);
        std::array<std::byte, 100> buffer{};
        const auto result = f.port.read(r.address, buffer.data(), r.length, 0);
        ASSERT_EQ(error_of(result), r.error);
        if (r.error) {
            continue;
        }
        EXPECT_EQ(*result, r.length);
        // The special addresses fill 8 bytes with a native-order uint64_t, read back with memcpy.
        if (r.address == size_address || r.address == zero_address) {
            uint64_t value = 1;
            std::memcpy(&value, buffer.data(), 8);
            EXPECT_EQ(value, r.first_byte_or_value);
        } else if (r.length != 0) {
            EXPECT_EQ(static_cast<uint64_t>(buffer[0]), r.first_byte_or_value);
        }
    }
    // The two addresses have no meaning for writes: they lie outside the span.
    const auto bytes = four(9, 9, 9, 9);
    // A write at the size address is range-checked like any other address and refused.
    EXPECT_EQ(f.port.write(size_address, bytes.data(), 8, 0), code(error::index_out_of_range));
    // The negative form works for writes as well, reaching bytes 96 to 99.
    EXPECT_EQ(f.port.write(static_cast<uint64_t>(-4), bytes.data(), 4, 0), std::error_code{});
    EXPECT_EQ(span[96], std::byte{9}) << "a referenced span is the caller's memory";
}

TEST(PortSpan, EmptyReadOnlyAndCopiedSpans)
{
    port_fixture f;
    const auto bytes = four(5, 6, 7, 8);
    std::array<std::byte, 4> out{};

    // An empty span makes is_bound true, yet every read and write, even of the size address or of
    // zero bytes, reports port_not_bound.
    ASSERT_FALSE(f.port.bind(std::span<std::byte>{}, 0));
    EXPECT_TRUE(f.port.is_bound());
    EXPECT_EQ(error_of(f.port.read(0x7FFFFFFFFFFFFFF0, out.data(), 8, 0)), code(error::port_not_bound));
    EXPECT_EQ(f.port.write(0, bytes.data(), 0, 0), code(error::port_not_bound));

    std::array<std::byte, 4> callers = four(1, 2, 3, 4);
    // A read-only span may replace the empty one, since binding a span over a span is allowed.
    ASSERT_FALSE(f.port.bind_readonly(callers, 0));
    EXPECT_EQ(f.port.write(0, bytes.data(), 4, 0), code(error::access_denied));
    EXPECT_EQ(f.port.read(0, out.data(), 4, 0).value_or(0), 4U);
    EXPECT_EQ(out, callers);

    // copy_data binds a private copy of callers, so the write below lands in that copy.
    ASSERT_FALSE(f.port.bind(callers, IPort::copy_data));
    ASSERT_FALSE(f.port.write(0, bytes.data(), 4, 0));
    EXPECT_EQ(callers, four(1, 2, 3, 4)) << "the port writes its own copy";
    ASSERT_TRUE(f.port.read(0, out.data(), 4, 0));
    EXPECT_EQ(out, bytes);
    // Even with a working binding, a null destination buffer is an error.
    EXPECT_EQ(error_of(f.port.read(0, nullptr, 4, 0)), code(error::invalid_parameter));
}

TEST(PortSpan, CacheChunkDataCopiesEveryBinding)
{
    // The extra Port 'C' declares CacheChunkData, and this test uses it instead of 'P'.
    port_fixture f("<Port Name='C'><CacheChunkData>Yes</CacheChunkData></Port>");
    auto& port = typed<IPort>(*f.doc, "C");
    std::array<std::byte, 4> callers = four(1, 2, 3, 4);
    // Bound without copy_data, yet the change to callers[0] after binding is not seen, so the port
    // read from its own copy.
    ASSERT_FALSE(port.bind(callers, 0));
    callers[0] = std::byte{0x55};
    std::byte b{};
    ASSERT_TRUE(port.read(0, &b, 1, 0));
    EXPECT_EQ(b, std::byte{1});
}

TEST(PortSpan, EventDataRebindsToACopy)
{
    // Both ports listen to event 7; 'Bound' is given a device first.
    auto doc = zt5::test::load_body(R"(
        <Port Name='Event'><EventID>7</EventID></Port>
        <Port Name='Bound'><EventID>7</EventID></Port>)");
    ASSERT_NE(doc, nullptr);
    auto& event = typed<IPort>(*doc, "Event");
    auto& bound = typed<IPort>(*doc, "Bound");
    counting_device_port device;
    ASSERT_FALSE(bound.bind(&device, 0));
    int callbacks = 0;
    event.set_callback([&](INode&) { ++callbacks; });
    {
        // payload lives only in this block, so the later read shows the port kept a copy of it.
        const auto payload = four(1, 2, 3, 4);
        EXPECT_TRUE(doc->deliver_event_data(7, payload));
    }
    // Delivery notified the event port's callback once.
    EXPECT_EQ(callbacks, 1);
    std::array<std::byte, 4> out{};
    ASSERT_TRUE(event.read(0, out.data(), 4, 0));
    EXPECT_EQ(out, four(1, 2, 3, 4));
    // Event data is bound read-only, so writes are refused.
    EXPECT_EQ(event.write(0, out.data(), 4, 0), code(error::access_denied));
    ASSERT_TRUE(bound.read(0, out.data(), 4, 0));
    // The read of 'Bound' reached the device, so event delivery did not replace its device
    // binding.
    EXPECT_EQ(device.reads, 1) << "the port bound to a device kept its binding";
}

TEST(PortChunkId, ConstantNodeOrNone)
{
    // 'Hex' carries both a literal ChunkID, parsed as hexadecimal, and a pChunkID; the literal
    // wins (0x1A, not 1). A linked Boolean true gives 1, and a dangling or absent id reports
    // not_implemented.
    auto doc = zt5::test::load_body(R"(
        <Boolean Name='Id'><Value>true</Value></Boolean>
        <Port Name='Hex'><ChunkID>1A</ChunkID><pChunkID>Id</pChunkID></Port>
        <Port Name='Linked'><pChunkID>Id</pChunkID></Port>
        <Port Name='Dangling'><pChunkID>Missing</pChunkID></Port>
        <Port Name='None'/>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(typed<IPort>(*doc, "Hex").get_chunk_id(0).value_or(0), 0x1A);
    EXPECT_EQ(typed<IPort>(*doc, "Linked").get_chunk_id(0).value_or(0), 1);
    EXPECT_EQ(error_of(typed<IPort>(*doc, "Dangling").get_chunk_id(0)), code(error::not_implemented));
    EXPECT_EQ(error_of(typed<IPort>(*doc, "None").get_chunk_id(0)), code(error::not_implemented));
}

TEST(PortLookup, PortSharesItsNameWithAnEarlierNode)
{
    auto doc = zt5::test::load_body("<Boolean Name='P'><Value>true</Value></Boolean><Port Name='P'/>");
    ASSERT_NE(doc, nullptr);
    // An untyped lookup returns the earlier Boolean; naming the type reaches the Port, and naming
    // Boolean returns the same node as the untyped lookup.
    EXPECT_EQ(doc->find_node("P")->get_node_type(), node_type::Boolean);
    ASSERT_NE(doc->find_node("P", node_type::Port), nullptr);
    EXPECT_EQ(doc->find_node("P", node_type::Port)->get_node_type(), node_type::Port);
    EXPECT_EQ(doc->find_node("P", node_type::Boolean), doc->find_node("P"));
}

// --- register cache through a device -------------------------------------------------------

TEST(RegisterCache, CachingModesCountedOnTheDevice)
{
    struct row
    {
        CachingMode_t mode;
        uint32_t flags;
        int reads_after_write_and_two_reads;
    };
    // Each row writes once, then reads twice, and counts device reads. WriteThrough keeps the
    // written bytes, so both reads hit (0); WriteAround does not cache the write, so the first
    // read fetches and the second hits (1); NoCache, or bypass_cache under WriteThrough, sends
    // both reads to the device (2).
    const row rows[] = {
        {CachingMode_t::WriteThrough, 0, 0},
        {CachingMode_t::WriteAround, 0, 1},
        {CachingMode_t::NoCache, 0, 2},
        {CachingMode_t::WriteThrough, bypass_cache, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.mode));
        port_fixture f;
        counting_device_port device;
        ASSERT_FALSE(f.port.bind(&device, 0));
        const auto bytes = four(1, 2, 3, 4);
        ASSERT_FALSE(f.regs.write_register(r.mode, 0x100, bytes.data(), 4, r.flags));
        // In each row the write reaches the device exactly once.
        EXPECT_EQ(device.writes, 1);
        for (int i = 0; i < 2; ++i) {
            std::array<std::byte, 4> out{};
            ASSERT_FALSE(f.regs.read_register(r.mode, 0x100, out.data(), 4, r.flags));
            EXPECT_EQ(out, bytes);
        }
        EXPECT_EQ(device.reads, r.reads_after_write_and_two_reads);
    }
}

TEST(RegisterCache, CacheOnlyAndBypassFlags)
{
    port_fixture f;
    counting_device_port device;
    ASSERT_FALSE(f.port.bind(&device, 0));
    device.set_bytes(0x100, {1, 2, 3, 4});
    std::array<std::byte, 4> out{};
    const auto mode = CachingMode_t::WriteThrough;

    // With cache_only and nothing cached, both directions fail with cache_miss and the device is
    // never called.
    EXPECT_EQ(f.regs.read_register(mode, 0x100, out.data(), 4, cache_only), code(error::cache_miss));
    const auto bytes = four(9, 8, 7, 6);
    EXPECT_EQ(f.regs.write_register(mode, 0x100, bytes.data(), 4, cache_only), code(error::cache_miss));
    EXPECT_EQ(device.calls(), 0);

    // An ordinary read fills the cache from the device: one call.
    ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 4, 0));
    EXPECT_EQ(out, four(1, 2, 3, 4));
    // A cache_only write succeeds once an entry exists and changes only the cached copy.
    ASSERT_FALSE(f.regs.write_register(mode, 0x100, bytes.data(), 4, cache_only));
    ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 4, cache_only));
    EXPECT_EQ(out, bytes) << "the cached bytes changed";
    EXPECT_EQ(device.bytes(0x100, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "the device did not";
    EXPECT_EQ(device.calls(), 1);

    // bypass_cache reads the device's unchanged 1, 2, 3, 4 and does not store them, so the next
    // ordinary read still returns 9, 8, 7, 6.
    ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 4, bypass_cache));
    EXPECT_EQ(out, four(1, 2, 3, 4));
    ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 4, 0));
    EXPECT_EQ(out, bytes) << "a bypassing read leaves the cache alone";

    // Registers longer than 8 bytes always go to the device; flag 0x100 does not stop them.
    std::array<std::byte, 16> wide{};
    ASSERT_FALSE(f.regs.read_register(mode, 0x200, wide.data(), 16, 0));
    ASSERT_FALSE(f.regs.read_register(mode, 0x200, wide.data(), 16, cache_only));
    // Count: the first ordinary read, the bypassing read and both 16-byte reads; the reads
    // answered from the cache do not count.
    EXPECT_EQ(device.reads, 4);
}

TEST(RegisterCache, HitsNeedAnEntryAsLongAsTheRequest)
{
    port_fixture f;
    counting_device_port device;
    ASSERT_FALSE(f.port.bind(&device, 0));
    device.set_bytes(0x100, {1, 2, 3, 4});
    const auto mode = CachingMode_t::WriteThrough;
    std::array<std::byte, 4> out{};

    // A 2-byte read stores a 2-byte entry at 0x100.
    ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 2, 0));
    // The 4-byte read misses, reads the device and replaces the entry with 4 bytes, which then
    // also answers the shorter read.
    ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 4, 0));
    EXPECT_EQ(out, four(1, 2, 3, 4)) << "the 2-byte entry cannot answer 4 bytes";
    EXPECT_EQ(device.reads, 2);
    ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 2, 0));
    EXPECT_EQ(device.reads, 2) << "the entry now holds 4 bytes";

    // Zero-length transfers store nothing.
    ASSERT_FALSE(f.regs.read_register(mode, 0x180, out.data(), 0, 0));
    EXPECT_EQ(f.regs.read_register(mode, 0x180, out.data(), 1, cache_only), code(error::cache_miss));
}

TEST(RegisterCache, WritesDropOverlappingEntries)
{
    for (const auto mode : {CachingMode_t::WriteThrough, CachingMode_t::WriteAround}) {
        SCOPED_TRACE(static_cast<int>(mode));
        port_fixture f;
        counting_device_port device;
        ASSERT_FALSE(f.port.bind(&device, 0));
        std::array<std::byte, 4> out{};
        // Caches 0x100 to 0x103; the expected result below shows the device holds zeros at 0x100
        // and 0x101.
        ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 4, 0));
        const auto half = four(7, 8, 0, 0);
        // The 2-byte write to 0x102 and 0x103 lies inside that entry, which is dropped rather than
        // patched, so the next read goes to the device (the second device read) and sees the
        // written bytes at the end.
        ASSERT_FALSE(f.regs.write_register(mode, 0x102, half.data(), 2, 0));
        ASSERT_FALSE(f.regs.read_register(mode, 0x100, out.data(), 4, 0));
        EXPECT_EQ(out, four(0, 0, 7, 8)) << "the 4-byte register overlapping the write";
        EXPECT_EQ(device.reads, 2);
    }
}

TEST(RegisterCache, FailedDeviceAccessesLeaveTheCache)
{
    port_fixture f;
    counting_device_port device;
    ASSERT_FALSE(f.port.bind(&device, 0));
    const auto mode = CachingMode_t::WriteThrough;
    const auto old_bytes = four(1, 1, 1, 1);
    // This write succeeds and, under WriteThrough, caches 1, 1, 1, 1.
    ASSERT_FALSE(f.regs.write_register(mode, 0x10, old_bytes.data(), 4, 0));
    // From here the device reports device_lost.
    device.failure = code(error::device_lost);
    const auto bytes = four(2, 2, 2, 2);
    // The failed write leaves the cached bytes as they were rather than storing 2, 2, 2, 2.
    EXPECT_EQ(f.regs.write_register(mode, 0x10, bytes.data(), 4, 0), code(error::device_lost));
    std::array<std::byte, 4> out{};
    // An uncached address has to reach the device and fails, while 0x10 is still answered from the
    // cache.
    EXPECT_EQ(f.regs.read_register(mode, 0x20, out.data(), 4, 0), code(error::device_lost));
    ASSERT_FALSE(f.regs.read_register(mode, 0x10, out.data(), 4, 0));
    EXPECT_EQ(out, old_bytes);
}

TEST(RegisterCache, BindFlagsAndUnbinding)
{
    port_fixture f;
    int port_callbacks = 0;
    f.port.set_callback([&](INode&) { ++port_callbacks; });
    std::array<std::byte, 4> span = four(1, 2, 3, 4);
    const auto mode = CachingMode_t::WriteThrough;
    std::array<std::byte, 4> out{};

    ASSERT_FALSE(f.port.bind(span, 0));
    // Caches 1, 2, 3, 4 from the caller's span.
    ASSERT_FALSE(f.regs.read_register(mode, 0, out.data(), 4, 0));
    span[0] = std::byte{9};
    // unbind with no flags keeps the cache and fires no callback.
    f.port.unbind(0);
    ASSERT_FALSE(f.regs.read_register(mode, 0, out.data(), 4, 0)) << "the cache outlives the binding";
    EXPECT_EQ(out, four(1, 2, 3, 4));
    EXPECT_EQ(port_callbacks, 0);

    // Rebinding with clear_cache empties the cache, so the next read sees the 9 written into the
    // span; invalidate_dependents fires the port's callback once.
    ASSERT_FALSE(f.port.bind(span, IPort::clear_cache | IPort::invalidate_dependents));
    EXPECT_EQ(port_callbacks, 1);
    ASSERT_FALSE(f.regs.read_register(mode, 0, out.data(), 4, 0));
    EXPECT_EQ(out[0], std::byte{9}) << "bind flag 4 cleared the cache";
    // The same flag on unbind fires the callback again.
    f.port.unbind(IPort::invalidate_dependents);
    EXPECT_EQ(port_callbacks, 2);

    // A copied span changes with every bind: its registers are not cached.
    ASSERT_FALSE(f.port.bind(span, IPort::copy_data | IPort::clear_cache));
    // Had this read been cached, the rebind below, which has no clear_cache, would still return 9;
    // instead it shows the new 7.
    ASSERT_FALSE(f.regs.read_register(mode, 0, out.data(), 4, 0));
    span[0] = std::byte{7};
    ASSERT_FALSE(f.port.bind(span, IPort::copy_data));
    ASSERT_FALSE(f.regs.read_register(mode, 0, out.data(), 4, 0));
    EXPECT_EQ(out[0], std::byte{7});
}

// --- register cache entries ----------------------------------------------------------------

TEST(RegisterCacheEntries, StoresLookupsAndInvalidationAmongNeighbours)
{
    // Entries of differing lengths, with gaps of 1, 4, 4 and 2 bytes between them.
    struct entry
    {
        char name;
        int64_t start;
        uint64_t length;
    };
    // Byte ranges: A 0xF0-0xF7, B 0xF9-0xFB, C 0x100-0x103, D 0x108, E 0x10B-0x112, leaving gaps
    // at 0xF8, 0xFC-0xFF, 0x104-0x107 and 0x109-0x10A.
    constexpr entry layout[] = {{'A', 0xF0, 8}, {'B', 0xF9, 3}, {'C', 0x100, 4}, {'D', 0x108, 1}, {'E', 0x10B, 8}};
    // Entry bytes derive from the name: A holds 0x10, 0x11 and so on, B 0x20 onwards, so a lookup
    // shows whose bytes it returned.
    const auto bytes_of = [](char name) {
        std::array<std::byte, 8> b{};
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<std::byte>((name - 'A' + 1) * 0x10 + i);
        }
        return b;
    };
    // Bytes every store writes, distinct from all entry bytes.
    constexpr std::array<std::byte, 8> written{std::byte{0xE0}, std::byte{0xE1}, std::byte{0xE2}, std::byte{0xE3},
                                               std::byte{0xE4}, std::byte{0xE5}, std::byte{0xE6}, std::byte{0xE7}};

    // clear invalidates every entry; drop_c invalidates only C, through a 4-byte range at its
    // start.
    enum class before { nothing, clear, drop_c };
    enum class op { lookup, insert, update, invalidate };
    struct row
    {
        const char* what;
        before first;
        op o;
        int64_t address;
        int64_t length;
        bool result;        // the lookup's hit or the store's answer
        bool hit_after;     // stores: a lookup of (address, length) afterwards
        const char* cached; // the layout's entries that then answer with their own length
    };
    // In these rows, insert succeeds only at an entry's own start or where the whole range fits in
    // a gap without reaching the next entry, and never for 0 or more than 8 bytes; the entry then
    // takes the new length, so C at 2 bytes misses a 4-byte lookup while D grows to 3. update
    // needs an entry starting at the address, valid or not, and never lengthens it. Cleared and
    // dropped entries keep their place, so an insert over a cleared C is refused.
    const row rows[] = {
        {"an entry answers its length", before::nothing, op::lookup, 0x100, 4, true, false, "ABCDE"},
        {"and less", before::nothing, op::lookup, 0x100, 3, true, false, "ABCDE"},
        {"and nothing", before::nothing, op::lookup, 0x100, 0, true, false, "ABCDE"},
        {"but not more", before::nothing, op::lookup, 0x100, 5, false, false, "ABCDE"},
        {"8 bytes", before::nothing, op::lookup, 0x10B, 8, true, false, "ABCDE"},
        {"inside an entry", before::nothing, op::lookup, 0x102, 1, false, false, "ABCDE"},
        {"in a gap", before::nothing, op::lookup, 0xF8, 1, false, false, "ABCDE"},
        {"cleared", before::clear, op::lookup, 0x100, 4, false, false, ""},

        {"insert starting inside an entry", before::nothing, op::insert, 0x102, 4, false, false, "ABCDE"},
        {"insert covering an entry", before::nothing, op::insert, 0xFC, 8, false, false, "ABCDE"},
        {"insert filling a gap", before::nothing, op::insert, 0xFC, 4, true, true, "ABCDE"},
        {"insert reaching the next entry", before::nothing, op::insert, 0xFC, 5, false, false, "ABCDE"},
        {"insert at an entry's last byte", before::nothing, op::insert, 0xFB, 1, false, false, "ABCDE"},
        {"insert into a 1-byte gap", before::nothing, op::insert, 0xF8, 1, true, true, "ABCDE"},
        {"insert too long for a 1-byte gap", before::nothing, op::insert, 0xF8, 2, false, false, "ABCDE"},
        {"insert from an entry's end to the next start", before::nothing, op::insert, 0x104, 4, true, true, "ABCDE"},
        {"insert past the next start", before::nothing, op::insert, 0x104, 5, false, false, "ABCDE"},
        {"insert filling a 2-byte gap", before::nothing, op::insert, 0x109, 2, true, true, "ABCDE"},
        {"insert too long for a 2-byte gap", before::nothing, op::insert, 0x109, 3, false, false, "ABCDE"},
        {"insert after the last entry", before::nothing, op::insert, 0x113, 8, true, true, "ABCDE"},
        {"insert 7 bytes into an 8-byte entry", before::nothing, op::insert, 0x112, 1, false, false, "ABCDE"},
        {"insert reuses an entry, shorter", before::nothing, op::insert, 0x100, 2, true, true, "ABDE"},
        {"insert reuses an entry, longer", before::nothing, op::insert, 0x108, 3, true, true, "ABCDE"},
        {"insert at an entry, reaching the next", before::nothing, op::insert, 0x108, 4, false, false, "ABCDE"},
        {"insert of nothing", before::nothing, op::insert, 0x300, 0, false, false, "ABCDE"},
        {"insert of nothing at an entry", before::nothing, op::insert, 0x100, 0, false, true, "ABCDE"},
        {"insert of more than 8 bytes", before::nothing, op::insert, 0x300, 9, false, false, "ABCDE"},
        {"a cleared entry still holds its place", before::clear, op::insert, 0x102, 4, false, false, ""},
        {"a dropped entry is reused", before::drop_c, op::insert, 0x100, 4, true, true, "ABCDE"},

        {"update without an entry", before::nothing, op::update, 0x300, 4, false, false, "ABCDE"},
        {"update inside an entry", before::nothing, op::update, 0x102, 2, false, false, "ABCDE"},
        {"update of a valid entry keeps its length", before::nothing, op::update, 0x100, 2, true, true, "ABCDE"},
        {"and does not lengthen it", before::nothing, op::update, 0x100, 8, true, false, "ABCDE"},
        {"update of a dropped entry shortens it", before::drop_c, op::update, 0x100, 2, true, true, "ABDE"},
        {"update of a cleared entry", before::clear, op::update, 0x100, 4, true, true, "C"},
        {"update of a cleared entry does not lengthen it", before::clear, op::update, 0x108, 4, true, false, "D"},
        {"update of nothing at a known entry", before::nothing, op::update, 0x100, 0, true, true, "ABCDE"},
        {"update of nothing at a dropped entry", before::drop_c, op::update, 0x100, 0, true, false, "ABDE"},
        {"update of nothing without an entry", before::nothing, op::update, 0x300, 0, false, false, "ABCDE"},

        {"inside an entry", before::nothing, op::invalidate, 0x102, 2, false, false, "ABDE"},
        {"in a gap", before::nothing, op::invalidate, 0x104, 2, false, false, "ABCDE"},
        {"ending at an entry", before::nothing, op::invalidate, 0xFC, 4, false, false, "ABCDE"},
        {"reaching an entry", before::nothing, op::invalidate, 0xFC, 5, false, false, "ABDE"},
        {"everything", before::nothing, op::invalidate, 0x0, 0x1000, false, false, ""},
        {"a negative length ending before an entry", before::nothing, op::invalidate, 0x103, -8, false, false,
         "ABCDE"},
        {"a negative length ending inside an entry", before::nothing, op::invalidate, 0x112, -4, false, false,
         "ABCD"},
        {"an 8-byte entry's last byte", before::nothing, op::invalidate, 0xF7, 1, false, false, "BCDE"},
        {"an 8-byte entry from 7 bytes on", before::nothing, op::invalidate, 0x112, 1, false, false, "ABCD"},
        {"a 1-byte gap", before::nothing, op::invalidate, 0xF8, 1, false, false, "ABCDE"},
        {"a 3-byte entry's last byte", before::nothing, op::invalidate, 0xFB, 1, false, false, "ACDE"},
        {"a 1-byte entry", before::nothing, op::invalidate, 0x108, 1, false, false, "ABCE"},
        {"from an entry's end to the next start", before::nothing, op::invalidate, 0x104, 4, false, false,
         "ABCDE"},
        {"after the last entry", before::nothing, op::invalidate, 0x113, 0x10, false, false, "ABCDE"},
        {"three entries and parts of two", before::nothing, op::invalidate, 0xF4, 0x10, false, false, "DE"},
        {"nothing inside an entry", before::nothing, op::invalidate, 0x101, 0, false, false, "ABDE"},
        {"nothing at an entry's start", before::nothing, op::invalidate, 0x100, 0, false, false, "ABCDE"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.what << " at " << std::hex << r.address << " " << std::dec << r.length);
        // A fresh cache per row, filled with the five layout entries as inserts; none overlap, so
        // all succeed.
        impl::register_cache c;
        for (const entry& e : layout) {
            ASSERT_TRUE(c.store(e.start, bytes_of(e.name).data(), e.length, true));
        }
        if (r.first == before::clear) {
            c.clear();
        } else if (r.first == before::drop_c) {
            c.invalidate_range(0x100, 4);
        }

        std::array<std::byte, 8> out{};
        // Only invalidation rows have negative lengths, and they pass r.length unconverted.
        const auto length = static_cast<uint64_t>(r.length);
        switch (r.o) {
        case op::lookup:
            EXPECT_EQ(c.lookup(r.address, out.data(), length), r.result);
            break;
        case op::insert:
        case op::update:
            EXPECT_EQ(c.store(r.address, written.data(), length, r.o == op::insert), r.result);
            EXPECT_EQ(c.lookup(r.address, out.data(), length), r.hit_after);
            if (r.hit_after) {
                // After a refused store, the only row with a hit is the zero-length one at C's
                // start, where the comparison covers no bytes.
                EXPECT_EQ(std::memcmp(out.data(), r.result ? written.data() : bytes_of('C').data(), length), 0);
            }
            break;
        case op::invalidate:
            // Per the rows, an entry is dropped when the range overlaps its bytes: a range ending
            // at an entry's start or beginning just after its end leaves it, a zero length inside
            // C drops C, and a zero length at C's start does not.
            c.invalidate_range(r.address, r.length);
            break;
        }
        // A store at an entry's start rewrites its bytes; every other entry keeps its own.
        const bool rewritten = r.o != op::lookup && r.o != op::invalidate && r.result && r.length != 0;
        for (const entry& e : layout) {
            SCOPED_TRACE(e.name);
            const bool cached = std::string_view{r.cached}.find(e.name) != std::string_view::npos;
            out.fill(std::byte{0});
            ASSERT_EQ(c.lookup(e.start, out.data(), e.length), cached);
            // The entry the store rewrote holds written bytes, not its own, so it is skipped.
            if (cached && !(rewritten && e.start == r.address)) {
                EXPECT_EQ(std::memcmp(out.data(), bytes_of(e.name).data(), e.length), 0);
            }
        }
    }
}

TEST(RegisterCacheEntries, RangesAtTheEndsOfTheAddressSpace)
{
    const auto bytes = four(1, 2, 3, 4);
    std::array<std::byte, 8> out{};
    // Looks up into the shared out buffer.
    const auto hit = [&](impl::register_cache& c, int64_t address, uint64_t length) {
        return c.lookup(address, out.data(), length);
    };
    impl::register_cache c;

    // Ranges at the ends of the address space compare without overflow.
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    constexpr int64_t bottom = std::numeric_limits<int64_t>::min();
    // An entry at top - 1 runs past the largest address, and the store still succeeds.
    ASSERT_TRUE(c.store(top - 1, bytes.data(), 4, true));
    ASSERT_TRUE(c.store(bottom, bytes.data(), 4, true));
    // top lies inside that entry, so this insert is refused.
    EXPECT_FALSE(c.store(top, bytes.data(), 1, true));
    EXPECT_TRUE(hit(c, top - 1, 4));
    // A range starting at top with a large length drops the entry covering top; one at bottom with
    // a negative length leaves the entry at bottom.
    c.invalidate_range(top, top);
    c.invalidate_range(bottom, bottom);
    EXPECT_FALSE(hit(c, top - 1, 4));
    EXPECT_TRUE(hit(c, bottom, 4));
    // clear invalidates the entry that invalidate_range left.
    c.clear();
    EXPECT_FALSE(hit(c, bottom, 4));
}

} // namespace
