/*
 * Tests FloatReg nodes, which hold a float in device memory reached through the port named Device.
 * Each test loads a small description into device_document and drives the node through IFloat. It
 * then checks the bytes the fake device holds, the number of device reads, the log and the
 * callbacks that fire. The tests cover how the loader chooses between a fixed and a computed
 * address, and the single and double byte layouts with their endianness. They also cover
 * conversion of out-of-range doubles to singles, the limits a register reports, the caching modes,
 * access and port errors, and polling.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_float_reg.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using zt5::test::dbl_max;
using zt5::test::inf;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::device_document;
using zt5::test::error_of;
using zt5::test::is_class;

// Largest finite single, held as a double. One unit in its last place is 2^104, so half a unit is
// 2^103.
constexpr double flt_max = std::numeric_limits<float>::max();

// Wraps children in a FloatReg element tied to the Device port, so each test only states the
// address, length and options.
std::string float_reg(std::string_view name, std::string_view children)
{
    return fmt::format("<FloatReg Name='{}'><pPort>Device</pPort>{}</FloatReg>", name, children);
}

// A literal Address and Length give the const-address class. A pIndex or a pLength makes the
// address or size depend on another node, so the node gets the dynamic class. Both report
// node_type Float.
TEST(FloatReg, LoaderPicksTheAddressClass)
{
    device_document d(R"(<Integer Name='I'><Value>0</Value></Integer>)" +
                      float_reg("Const", "<Address>0</Address><Length>4</Length>") +
                      float_reg("Indexed", "<Address>0</Address><Length>4</Length><pIndex>I</pIndex>") +
                      float_reg("LinkedLength", "<Address>0</Address><pLength>I</pLength>"));
    EXPECT_TRUE(is_class<impl::float_reg_type_const_address>(zt5::test::node(*d.doc, "Const")));
    EXPECT_TRUE(is_class<impl::float_reg_type_dyn>(zt5::test::node(*d.doc, "Indexed")));
    EXPECT_TRUE(is_class<impl::float_reg_type_dyn>(zt5::test::node(*d.doc, "LinkedLength")));
    EXPECT_EQ(zt5::test::node(*d.doc, "Const").get_node_type(), node_type::Float);
}

TEST(FloatReg, BytesOfSinglesAndDoubles)
{
    struct row
    {
        int length;
        const char* endianess;
        double value;
        std::vector<uint8_t> bytes;
    };
    // Each row writes a value, compares the raw bytes at 0x10, and reads the value back with
    // bypass_cache so the device answers, not the cache. Length 4 stores an IEEE single and length
    // 8 a double. The 0.1f row passes a value that is exact as a single, so the read-back compares
    // equal.
    const row rows[] = {
        {4, "LittleEndian", 1.0, {0x00, 0x00, 0x80, 0x3F}},
        {4, "BigEndian", 1.0, {0x3F, 0x80, 0x00, 0x00}},
        {4, "BigEndian", -2.5, {0xC0, 0x20, 0x00, 0x00}},
        {4, "LittleEndian", 0.1f, {0xCD, 0xCC, 0xCC, 0x3D}},
        {8, "BigEndian", 2.0, {0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {8, "LittleEndian", 2.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}},
        {8, "BigEndian", -dbl_max, {0xFF, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {8, "LittleEndian", inf, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x7F}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.length << " " << r.endianess << " " << r.value);
        device_document d(float_reg(
            "F", fmt::format("<Address>0x10</Address><Length>{}</Length><Endianess>{}</Endianess>", r.length,
                             r.endianess)));
        auto& f = d.get<IFloat>("F");
        ASSERT_FALSE(f.set_val(r.value, 0));
        EXPECT_EQ(d.device.bytes(0x10, r.bytes.size()), r.bytes);
        EXPECT_EQ(f.get_val(bypass_cache).value_or(0), r.value);
    }
}

// Doubles that do not fit a single are rounded as IEEE 754 rounds them, without a cast that
// overflows.
TEST(FloatReg, DoublesOutsideTheSingleRange)
{
    struct row
    {
        double value;
        uint32_t bits;
    };
    // Rounding is to nearest, ties to even. flt_max + 2^102 is less than half a unit above
    // flt_max, so it rounds down to it. flt_max + 2^103 lies exactly halfway, and since flt_max
    // has an odd last bit, the tie goes up to infinity. Tiny values underflow to a zero that keeps
    // the sign.
    const row rows[] = {
        {1e300, 0x7F800000},
        {-1e300, 0xFF800000},
        {inf, 0x7F800000},
        {-inf, 0xFF800000},
        {flt_max, 0x7F7FFFFF},
        {flt_max + 0x1p102, 0x7F7FFFFF},
        {flt_max + 0x1p103, 0x7F800000},
        {-(flt_max + 0x1p102), 0xFF7FFFFF},
        {dbl_max, 0x7F800000},
        {1e-50, 0x00000000},
        {-1e-50, 0x80000000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(impl::to_single_bits(r.value), r.bits);
    }
    // Only NaN-ness is checked, not which NaN bits come out.
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(impl::to_single_bits(std::nan("")))));

    device_document d(float_reg("F", "<Address>0</Address><Length>4</Length>"));
    auto& f = d.get<IFloat>("F");
    // A 4-byte register takes 1e300 and stores infinity. With no Endianess element, the bytes come
    // out most significant first.
    ASSERT_FALSE(f.set_val(1e300, 0)) << "no range check";
    EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0x7F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(f.get_val(bypass_cache).value_or(0), inf);
    ASSERT_FALSE(f.set_val(std::nan(""), 0));
    EXPECT_TRUE(std::isnan(f.get_val(bypass_cache).value_or(0)));
}

TEST(FloatReg, LimitsAndDisplay)
{
    device_document d(R"(<Integer Name='Len'><Value>8</Value></Integer>)" +
                      float_reg("Single", "<Address>0</Address><Length>4</Length><Unit>K</Unit>") +
                      float_reg("Double", "<Address>0</Address><pLength>Len</pLength>"
                                          "<DisplayNotation>Scientific</DisplayNotation>") +
                      float_reg("Short", "<Address>0</Address><Length>2</Length>"));
    auto& single = d.get<IFloat>("Single");
    // A 4-byte register reports the single range as its limits. The max below is flt_max written
    // out as a double.
    EXPECT_EQ(single.get_min(0).value_or(0), -flt_max);
    EXPECT_EQ(single.get_max(0).value_or(0), 3.4028234663852886e38);
    EXPECT_EQ(error_of(single.get_inc(0)), code(error::not_implemented));
    EXPECT_FALSE(single.has_valid_value_set());
    EXPECT_EQ(error_of(single.get_valid_value_set(0)), code(error::not_implemented));
    EXPECT_EQ(single.get_unit(), "K");
    EXPECT_EQ(single.get_representation(), FloatRepresentation_t::PureNumber);
    EXPECT_EQ(single.get_display_precision(), 6);

    auto& dbl = d.get<IFloat>("Double");
    EXPECT_EQ(dbl.get_min(0).value_or(0), -dbl_max);
    EXPECT_EQ(dbl.get_max(0).value_or(0), dbl_max);
    EXPECT_EQ(dbl.get_display_notation(), DisplayNotation_t::Scientific);
    // Len drives Double's length through pLength, and setting it to 4 makes the register a single.
    ASSERT_FALSE(d.integer("Len").set_val(4, 0));
    EXPECT_EQ(dbl.get_max(0).value_or(0), flt_max) << "the length is read on every call";

    zt5::test::genicam_log_recorder log;
    auto& short_reg = d.get<IFloat>("Short");
    // A length other than 4 or 8 fails each read and write with index_out_of_range and logs one
    // line per attempt. get_max still answers with the single limit, and the device is never
    // touched.
    EXPECT_EQ(error_of(short_reg.get_val(0)), code(error::index_out_of_range));
    EXPECT_EQ(short_reg.set_val(1, 0), code(error::index_out_of_range));
    EXPECT_EQ(log.texts(),
              std::vector<std::string>(
                  2, "FloatReg ('Short'). Invalid length value (2). For a FloatReg this must be either 4 or 8."));
    EXPECT_EQ(short_reg.get_max(0).value_or(0), flt_max);
    EXPECT_EQ(d.device.calls(), 0);
}

TEST(FloatReg, CachingModes)
{
    struct row
    {
        const char* cachable;
        uint16_t options;
        int reads_after_write; // device reads of two get_val after a set_val
    };
    // Each row counts device reads for two reads after a write. With no Cachable element the
    // register acts like WriteAround: the write leaves the cache empty and the first read fills it
    // (1). WriteThrough caches the written bytes (0), and NoCache reads every time (2).
    // doc_option_no_cache_by_default changes only the default, so an explicit WriteThrough still
    // caches.
    const row rows[] = {
        {"", 0, 1},
        {"<Cachable>WriteAround</Cachable>", 0, 1},
        {"<Cachable>WriteThrough</Cachable>", 0, 0},
        {"<Cachable>NoCache</Cachable>", 0, 2},
        {"", doc_option_no_cache_by_default, 2},
        {"<Cachable>WriteThrough</Cachable>", doc_option_no_cache_by_default, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cachable << " options " << r.options);
        device_document d(float_reg("F", std::string("<Address>0</Address><Length>8</Length>") + r.cachable),
                          r.options);
        auto& f = d.get<IFloat>("F");
        ASSERT_FALSE(f.set_val(0.5, 0));
        const int before = d.device.reads;
        EXPECT_EQ(f.get_val(0).value_or(0), 0.5);
        EXPECT_EQ(f.get_val(0).value_or(0), 0.5);
        EXPECT_EQ(d.device.reads - before, r.reads_after_write);
    }

    // A write past the cache drops what the cache held.
    device_document d(float_reg("F", "<Address>0</Address><Length>4</Length><Cachable>WriteThrough</Cachable>"));
    auto& f = d.get<IFloat>("F");
    ASSERT_FALSE(f.set_val(1, 0));
    ASSERT_FALSE(f.set_val(2, bypass_cache));
    EXPECT_EQ(f.get_val(0).value_or(0), 2.0);
}

TEST(FloatReg, AccessPortsAndCallbacks)
{
    device_document d(float_reg("F", "<Address>0</Address><Length>4</Length>") +
                      float_reg("ReadOnly", "<Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode>") +
                      "<FloatReg Name='NoPort'><Address>0</Address><Length>4</Length></FloatReg>"
                      "<Float Name='Over'><pValue>F</pValue><Max>10</Max></Float>");
    auto& f = d.get<IFloat>("F");
    auto& over = d.get<IFloat>("Over");
    callback_recorder callbacks;
    callbacks.watch(*d.doc);
    // Over is a Float over F. The write goes down to the register, and callbacks fire for F first,
    // then for Over.
    ASSERT_FALSE(over.set_val(7.25, 0));
    EXPECT_EQ(f.get_val(0).value_or(0), 7.25);
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"F", "Over"}));
    // Over's own Max of 10 applies even though the register itself would take 11.
    EXPECT_EQ(over.set_val(11, 0), code(error::value_out_of_range));
    EXPECT_EQ(over.get_min(0).value_or(0), -flt_max) << "a Float stands on the register's limits";

    EXPECT_EQ(d.get<IFloat>("ReadOnly").set_val(1, 0), code(error::access_denied));
    // A FloatReg without pPort fails both reads and writes with invalid_document.
    EXPECT_EQ(error_of(d.get<IFloat>("NoPort").get_val(0)), code(error::invalid_document));
    EXPECT_EQ(d.get<IFloat>("NoPort").set_val(1, 0), code(error::invalid_document));

    // The fake device now fails every access, and set_val hands that error back unchanged.
    d.device.failure = code(error::device_lost);
    callbacks.fired.clear();
    EXPECT_EQ(f.set_val(8, 0), code(error::device_lost));
    EXPECT_TRUE(callbacks.fired.empty()) << "a failed write fires nothing";
}

TEST(FloatReg, ComputedAddressAndPolling)
{
    device_document d(R"(<Integer Name='Index'><Value>2</Value></Integer>)" +
                      float_reg("F", "<Address>0x10</Address><Length>4</Length><pIndex>Index</pIndex>"
                                     "<Endianess>LittleEndian</Endianess><PollingTime>50</PollingTime>"));
    auto& f = d.get<IFloat>("F");
    // With Index 2 and Length 4, the address is 0x10 + 2 * 4 = 0x18. The bytes are 1.0 as a
    // little-endian single.
    d.device.set_bytes(0x18, {0x00, 0x00, 0x80, 0x3F});
    EXPECT_EQ(f.get_val(0).value_or(0), 1.0) << "0x10 + 2 times the length";
    ASSERT_TRUE(d.doc->has_polled_nodes());
    callback_recorder callbacks;
    callbacks.watch(f);
    // The device value changes behind the node, yet the next read still returns the cached 1.0.
    d.device.set_bytes(0x18, {0x00, 0x00, 0x00, 0x40});
    EXPECT_EQ(f.get_val(0).value_or(0), 1.0) << "served from the cache";
    (void)d.doc->poll(50);
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"F"});
    EXPECT_EQ(f.get_val(0).value_or(0), 2.0) << "polling dropped the cached bytes";
}

} // namespace
