/*
 * Tests IntReg and MaskedIntReg nodes against an in-memory device port: decoding of byte order and
 * sign for each length, writes that keep only the low bytes, limits derived from length and sign,
 * rejected lengths, caching modes and cache bypass, port and access failures, bit fields, computed
 * addresses, invalidation and polling. device_document loads a body next to a port named Device,
 * and its device object counts reads, writes and calls and keeps the last address, so a test can
 * check both the value and which device accesses happened. int_reg builds the XML for a register
 * bound to that port.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_int_reg.h"
#include "impl/genicam_masked_int_reg.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::counting_device_port;
using zt5::test::device_document;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::typed;

// Name and children are pasted in as they are, with no escaping, so callers pass well-formed XML
// fragments.
std::string int_reg(std::string_view name, std::string_view children)
{
    return fmt::format("<IntReg Name='{}'><pPort>Device</pPort>{}</IntReg>", name, children);
}

// --- IntReg --------------------------------------------------------------------------------

TEST(IntReg, ByteOrderAndSignForEveryLength)
{
    struct row
    {
        int length;
        const char* endianess;
        int64_t as_unsigned;
        int64_t as_signed;
    };
    // Worked rows: length 2 little-endian reads FE FF as 0xFFFE = 65534, or -2 signed; big-endian
    // reads 0xFEFF = 65279, or 65279 - 65536 = -257 signed. Length 3 little-endian gives 0x01FFFE
    // = 131070, whose top bit is clear, so both signs agree. At length 8 the int64 result already
    // holds all 64 bits, so both columns match.
    const row rows[] = {
        {1, "LittleEndian", 254, -2},
        {1, "BigEndian", 254, -2},
        {2, "LittleEndian", 65534, -2},
        {2, "BigEndian", 65279, -257},
        {3, "LittleEndian", 131070, 131070},
        {3, "BigEndian", 16711425, -65791},
        {4, "LittleEndian", 2147614718, -2147352578},
        {4, "BigEndian", 4278124928, -16842368},
        {8, "LittleEndian", -6192448940025970690, -6192448940025970690},
        {8, "BigEndian", -72337417616486230, -72337417616486230},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.length << " " << r.endianess);
        const auto children = [&](const char* sign) {
            return fmt::format("<Address>0x10</Address><Length>{}</Length><Endianess>{}</Endianess><Sign>{}</Sign>",
                               r.length, r.endianess, sign);
        };
        // U and S sit at the same address in one document and differ only in Sign.
        device_document d(int_reg("U", children("Unsigned")) + int_reg("S", children("Signed")));
        // Eight bytes are set so that every length reads from the same data.
        d.device.set_bytes(0x10, {0xFE, 0xFF, 0x01, 0x80, 0x7F, 0x00, 0x10, 0xAA});
        EXPECT_EQ(d.integer("U").get_val(0).value_or(0), r.as_unsigned);
        EXPECT_EQ(d.integer("S").get_val(0).value_or(0), r.as_signed);
    }
    // Without Endianess and Sign a register is big-endian and unsigned.
    device_document d(int_reg("R", "<Address>0</Address><Length>2</Length>"));
    d.device.set_bytes(0, {0xFE, 0xFF});
    // 65279 equals the big-endian unsigned row for length 2.
    EXPECT_EQ(d.integer("R").get_val(0).value_or(0), 65279);
}

TEST(IntReg, WritesTheLowBytes)
{
    struct row
    {
        int length;
        const char* endianess;
        int64_t value;
        std::vector<uint8_t> bytes;
    };
    // Worked rows: 0x12345 in 2 little-endian bytes keeps 0x2345 and writes 45 23, dropping the
    // high bits without an error; -2 in 3 big-endian bytes is FF FF FE; i64_min little-endian puts
    // 0x80 in the last byte.
    const row rows[] = {
        {2, "LittleEndian", 0x12345, {0x45, 0x23}},
        {2, "LittleEndian", -1, {0xFF, 0xFF}},
        {4, "BigEndian", 0x01020304, {1, 2, 3, 4}},
        {3, "BigEndian", -2, {0xFF, 0xFF, 0xFE}},
        {8, "LittleEndian", i64_min, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.length << " " << r.endianess << " " << r.value);
        device_document d(int_reg("R", fmt::format("<Address>8</Address><Length>{}</Length><Endianess>{}</Endianess>",
                                                   r.length, r.endianess)));
        ASSERT_FALSE(d.integer("R").set_val(r.value, 0)) << "no range check on registers";
        EXPECT_EQ(d.device.bytes(8, r.bytes.size()), r.bytes);
    }
}

TEST(IntReg, LimitsFromLengthAndSign)
{
    struct row
    {
        const char* length;
        const char* sign;
        int64_t min;
        int64_t max;
    };
    // Length 3 unsigned spans 0..2^24-1 = 16777215, and signed spans -2^23..2^23-1. An 8-byte
    // unsigned register stops at i64_max because values are int64. Length 9 still reports the full
    // signed range. Hidden is write-only, so its length cannot be read and the limits are those of
    // 4 bytes, 2^32-1.
    const row rows[] = {
        {"<Length>1</Length>", "Unsigned", 0, 255},
        {"<Length>3</Length>", "Unsigned", 0, 16777215},
        {"<Length>3</Length>", "Signed", -8388608, 8388607},
        {"<Length>8</Length>", "Unsigned", 0, i64_max},
        {"<Length>8</Length>", "Signed", i64_min, i64_max},
        {"<Length>9</Length>", "Signed", i64_min, i64_max},
        {"<pLength>Two</pLength>", "Signed", -32768, 32767},
        {"<pLength>Hidden</pLength>", "Unsigned", 0, 4294967295},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.length << " " << r.sign);
        device_document d("<Integer Name='Two'><Value>2</Value></Integer>"
                          "<Integer Name='Hidden'><Value>2</Value><ImposedAccessMode>WO</ImposedAccessMode></Integer>" +
                          int_reg("R", fmt::format("<Address>0</Address>{}<Sign>{}</Sign>", r.length, r.sign)));
        // value_or(1) differs from the expected minimums of 0, so a failed call cannot pass.
        EXPECT_EQ(d.integer("R").get_min(0).value_or(1), r.min);
        EXPECT_EQ(d.integer("R").get_max(0).value_or(1), r.max);
        EXPECT_EQ(d.integer("R").get_inc(0).value_or(0), 1);
        EXPECT_FALSE(d.integer("R").has_valid_value_set());
        EXPECT_EQ(error_of(d.integer("R").get_valid_value_set(0)), code(error::not_implemented));
    }
}

TEST(IntReg, LengthOutsideOneToEight)
{
    // A literal length of 9 and a length node reading 0 are both outside 1..8.
    for (const char* length : {"<Length>9</Length>", "<pLength>Zero</pLength>"}) {
        SCOPED_TRACE(length);
        device_document d("<Integer Name='Zero'><Value>0</Value></Integer>" +
                          int_reg("R", std::string("<Address>0</Address>") + length));
        // Created after loading, so only the two calls below are recorded.
        zt5::test::genicam_log_recorder log;
        EXPECT_EQ(error_of(d.integer("R").get_val(0)), code(error::index_out_of_range));
        EXPECT_EQ(d.integer("R").set_val(1, 0), code(error::index_out_of_range));
        // Both the read and the write log a message, giving two lines.
        EXPECT_EQ(log.all().size(), 2U);
        EXPECT_TRUE(log.texts()[0].starts_with("IntReg ('R'). Invalid Length value="));
        // The length check fails before the port is touched.
        EXPECT_EQ(d.device.calls(), 0);
    }
}

TEST(IntReg, CachingModes)
{
    struct row
    {
        const char* cachable;
        uint16_t options;
        int device_reads;
    };
    // Each row writes 5 and reads it back; device_reads counts the reads that reach the device.
    // With default caching the read is served from the cache; doc_option_no_cache_by_default sends
    // it to the device unless Cachable says WriteThrough; the option value 0x0001 and the unknown
    // text Sometimes leave default caching in place.
    const row rows[] = {
        {"", 0, 0},
        {"", doc_option_no_cache_by_default, 1},
        {"", 0x0001, 0},
        {"<Cachable>NoCache</Cachable>", 0, 1},
        {"<Cachable>WriteAround</Cachable>", 0, 1},
        {"<Cachable>WriteThrough</Cachable>", doc_option_no_cache_by_default, 0},
        {"<Cachable>Sometimes</Cachable>", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cachable << " options " << r.options);
        device_document d(int_reg("R", std::string("<Address>0</Address><Length>4</Length>") + r.cachable),
                          r.options);
        ASSERT_FALSE(d.integer("R").set_val(5, 0));
        EXPECT_EQ(d.integer("R").get_val(0).value_or(0), 5);
        EXPECT_EQ(d.device.writes, 1);
        EXPECT_EQ(d.device.reads, r.device_reads);
    }
}

// A write that bypasses the cache must not leave the register's cached bytes behind.
TEST(IntReg, WritesPastTheCacheDropTheOwnEntry)
{
    // The masked register's field, bits 24 to 31, is the last byte in the default big-endian
    // numbering, so writing 5 lands in byte 3 as the bytes below show.
    for (const char* reg : {"<IntReg Name='R'><pPort>Device</pPort><Address>0</Address><Length>4</Length></IntReg>",
                            "<MaskedIntReg Name='R'><pPort>Device</pPort><Address>0</Address><Length>4</Length>"
                            "<LSB>31</LSB><MSB>24</MSB></MaskedIntReg>"}) {
        SCOPED_TRACE(reg);
        device_document d(reg);
        auto& r = d.integer("R");
        // The first read fills the cache with 0.
        ASSERT_EQ(r.get_val(0).value_or(-1), 0);
        ASSERT_FALSE(r.set_val(5, bypass_cache));
        EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0, 0, 0, 5}));
        const int reads = d.device.reads;
        EXPECT_EQ(r.get_val(0).value_or(-1), 5);
        // The next read goes to the device once, and the one after it is served from the refilled
        // cache.
        EXPECT_EQ(d.device.reads, reads + 1);
        EXPECT_EQ(r.get_val(0).value_or(-1), 5);
        EXPECT_EQ(d.device.reads, reads + 1) << "cached again";
    }
}

TEST(IntReg, PortAndAccessFailures)
{
    zt5::test::genicam_log_recorder log;
    // Device is a port with nothing bound to it.
    auto doc = zt5::test::load_body(R"(
        <Port Name='Device'/>
        <IntReg Name='NoPort'><Address>0</Address><Length>4</Length></IntReg>
        <IntReg Name='Unbound'><Address>0</Address><Length>4</Length><pPort>Device</pPort></IntReg>
        <IntReg Name='ReadOnly'><Address>0</Address><Length>4</Length><pPort>Device</pPort>
          <AccessMode>RO</AccessMode></IntReg>
        <IntReg Name='Conflict'><Address>0</Address><Length>4</Length><pPort>Device</pPort>
          <ImposedAccessMode>RO</ImposedAccessMode><AccessMode>RW</AccessMode></IntReg>)");
    ASSERT_NE(doc, nullptr);
    // Conflict keeps its ImposedAccessMode and logs the attempt to override it; the expected order
    // of the two lines is not their document order.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "IntReg ('Conflict'). Tried to change access mode from ImposedAccessMode of 'RO' to 'RW'.",
                               "IntReg ('NoPort'). Failed to resolve port ''.",
                           }));
    auto& no_port = typed<IInteger>(*doc, "NoPort");
    // Without pPort the register can neither read nor write.
    EXPECT_EQ(error_of(no_port.get_val(0)), code(error::invalid_document));
    EXPECT_EQ(no_port.set_val(1, 0), code(error::invalid_document));
    // A named port that is not bound gives port_not_bound instead.
    EXPECT_EQ(error_of(typed<IInteger>(*doc, "Unbound").get_val(0)), code(error::port_not_bound));
    auto& read_only = typed<IInteger>(*doc, "ReadOnly");
    EXPECT_EQ(read_only.get_access_mode(), Access_t::RO);
    EXPECT_EQ(read_only.set_val(1, 0), code(error::access_denied));
    EXPECT_EQ(typed<IInteger>(*doc, "Conflict").get_access_mode(), Access_t::RO);
}

// --- MaskedIntReg --------------------------------------------------------------------------

TEST(MaskedIntReg, FieldsInBothByteOrders)
{
    struct row
    {
        const char* children;
        std::vector<uint8_t> register_bytes;
        int64_t value;
        int64_t min;
        int64_t max;
    };
    // Little-endian counts bits from the low end: bits 4..7 of 0xA5 are 0xA = 10 unsigned, or -6
    // signed in 4 bits. Big-endian counts from the top of the register: bit 0 is 0x80 of the first
    // byte and bits 24..31 are the last byte. A field whose LSB and MSB run the wrong way for its
    // byte order is empty. MSB 40 is clipped to bit 31, giving 0xF, and bit 32 is outside 4 bytes.
    // The last row's field covers all 64 bits with the top bit set, so it reads i64_min although
    // max is i64_max.
    const row rows[] = {
        {"<Endianess>LittleEndian</Endianess><LSB>4</LSB><MSB>7</MSB>", {0xA5, 0, 0, 0}, 10, 0, 15},
        {"<Endianess>LittleEndian</Endianess><LSB>4</LSB><MSB>7</MSB><Sign>Signed</Sign>", {0xA5, 0, 0, 0}, -6, -8, 7},
        {"<LSB>31</LSB><MSB>24</MSB>", {0, 0, 0, 0xA5}, 0xA5, 0, 255},
        {"<Bit>0</Bit>", {0x80, 0, 0, 0}, 1, 0, 1},
        {"<Bit>3</Bit><Sign>Signed</Sign>", {0x10, 0, 0, 0}, -1, -1, 0},
        {"<Endianess>LittleEndian</Endianess><LSB>7</LSB><MSB>4</MSB>", {0xFF, 0, 0, 0}, 0, 0, 0},
        {"<LSB>4</LSB><MSB>7</MSB>", {0xFF, 0, 0, 0}, 0, 0, 0},
        {"<Endianess>LittleEndian</Endianess><LSB>28</LSB><MSB>40</MSB>", {0, 0, 0, 0xF0}, 15, 0, 15},
        {"<Endianess>LittleEndian</Endianess><Bit>32</Bit>", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
        {"<Length>8</Length><Endianess>LittleEndian</Endianess><LSB>0</LSB><MSB>63</MSB><Sign>Signed</Sign>",
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -2, i64_min, i64_max},
        {"<Length>8</Length><LSB>63</LSB><MSB>0</MSB>", {0x80, 0, 0, 0, 0, 0, 0, 0}, i64_min, 0, i64_max},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.children);
        // Length 4 is added unless the row brings its own Length.
        device_document d(fmt::format("<MaskedIntReg Name='M'><pPort>Device</pPort><Address>0x20</Address>{}{}"
                                      "</MaskedIntReg>",
                                      std::string_view{r.children}.find("Length") == std::string_view::npos
                                          ? "<Length>4</Length>"
                                          : "",
                                      r.children));
        // Bytes are set one at a time starting at 0x20.
        for (size_t i = 0; i < r.register_bytes.size(); ++i) {
            d.device.set_bytes(0x20 + i, {r.register_bytes[i]});
        }
        // 12345 matches no expected value, so a failed call cannot pass.
        EXPECT_EQ(d.integer("M").get_val(0).value_or(12345), r.value);
        EXPECT_EQ(d.integer("M").get_min(0).value_or(12345), r.min);
        EXPECT_EQ(d.integer("M").get_max(0).value_or(12345), r.max);
    }
}

TEST(MaskedIntReg, WritesMergeTheField)
{
    // M covers bits 4..7 of byte 0; Empty lists the same bits reversed, which gives no field.
    device_document d("<MaskedIntReg Name='M'><pPort>Device</pPort><Address>0</Address><Length>4</Length>"
                      "<Endianess>LittleEndian</Endianess><LSB>4</LSB><MSB>7</MSB></MaskedIntReg>"
                      "<MaskedIntReg Name='Empty'><pPort>Device</pPort><Address>0</Address><Length>4</Length>"
                      "<Endianess>LittleEndian</Endianess><LSB>7</LSB><MSB>4</MSB></MaskedIntReg>");
    d.device.set_bytes(0, {0xA5, 0x11, 0x22, 0x33});
    auto& m = d.integer("M");
    ASSERT_FALSE(m.set_val(3, 0));
    // 0xA5 with its high nibble replaced by 3 is 0x35; bytes 1 to 3 are left as they were.
    EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0x35, 0x11, 0x22, 0x33}));
    ASSERT_FALSE(m.set_val(0x1F, 0)) << "bits beyond the field are dropped";
    // 0x1F keeps only 0xF in the 4-bit field, giving 0xF5.
    EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0xF5, 0x11, 0x22, 0x33}));
    ASSERT_FALSE(d.integer("Empty").set_val(-1, 0));
    // Writing to the empty field leaves every byte unchanged.
    EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0xF5, 0x11, 0x22, 0x33}));

    // With flag 0x100 the merge happens in the cache alone.
    const int writes = d.device.writes;
    ASSERT_FALSE(m.set_val(2, cache_only));
    EXPECT_EQ(d.device.writes, writes);
    EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0xF5, 0x11, 0x22, 0x33}));
    // The cached value is 2 while the device still holds 0xF5.
    EXPECT_EQ(m.get_val(cache_only).value_or(0), 2);
}

TEST(MaskedIntReg, Length)
{
    struct row
    {
        const char* length;
        size_t logs;
    };
    // A missing, unparsable or zero length is logged once; 9 is not logged, and in every case the
    // register behaves as 4 bytes.
    for (const row r : {row{"", 1}, {"<Length>9</Length>", 0}, {"<Length>x</Length>", 1}, {"<Length>0</Length>", 1}}) {
        SCOPED_TRACE(r.length);
        zt5::test::genicam_log_recorder log;
        device_document d(fmt::format("<MaskedIntReg Name='M'><pPort>Device</pPort><Address>0</Address>{}"
                                      "<Endianess>LittleEndian</Endianess><LSB>0</LSB><MSB>63</MSB></MaskedIntReg>",
                                      r.length));
        EXPECT_EQ(log.all().size(), r.logs);
        EXPECT_EQ(d.integer("M").get_max(0).value_or(0), 4294967295) << "4 bytes";
        ASSERT_TRUE(d.integer("M").get_val(0));
        EXPECT_EQ(d.device.last_address, 0U);
    }
    zt5::test::genicam_log_recorder log;
    // Neither Length nor pPort is given; the first log line reports the Length.
    auto doc = zt5::test::load_body("<MaskedIntReg Name='M'><Address>0</Address><Bit>1</Bit></MaskedIntReg>");
    EXPECT_EQ(log.texts()[0], "MaskedIntReg ('M'). Failed to parse 'Length' XML element.");
}

// --- addresses of computed registers ---------------------------------------------------------

TEST(IntRegAddress, IndexOffsetAndLengthNodes)
{
    struct row
    {
        const char* children;
        uint64_t address;
    };
    // Worked rows: Address + index * Length gives 0x100 + 3*4 = 0x10C. Offset replaces Length as
    // the step, 0x100 + 3*8 = 0x118, unless it is 0. pOffset adds index * its value, and with both
    // present 0x100 + 24 + 6 = 0x11E. Each pAddress value is added, 0x100 + 3 + 2 = 0x105.
    // 0x4000000000000001 * 2 + 0x10 = 0x8000000000000012 goes past int64 range, and -1 + 2 wraps
    // to 1.
    const row rows[] = {
        {"<Address>0x100</Address><Length>4</Length><pIndex>Three</pIndex>", 0x10C},
        {"<Address>0x100</Address><Length>4</Length><pIndex Offset='8'>Three</pIndex>", 0x118},
        {"<Address>0x100</Address><Length>4</Length><pIndex Offset='0'>Three</pIndex>", 0x10C},
        {"<Address>0x100</Address><Length>4</Length><pIndex pOffset='Two'>Three</pIndex>", 0x106},
        {"<Address>0x100</Address><Length>4</Length><pIndex Offset='8' pOffset='Two'>Three</pIndex>", 0x11E},
        {"<Address>0x100</Address><pLength>Len</pLength><pIndex>Three</pIndex>", 0x10C},
        {"<Address>0x100</Address><Length>2</Length><pAddress>Three</pAddress><pAddress>Two</pAddress>", 0x105},
        {"<Address>0x10</Address><Length>1</Length><pIndex Offset='0x4000000000000001'>Two</pIndex>",
         0x8000000000000012},
        {"<Address>-1</Address><Length>1</Length><pAddress>Two</pAddress>", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.children);
        device_document d(std::string("<Integer Name='Three'><Value>3</Value></Integer>"
                                      "<Integer Name='Two'><Value>2</Value></Integer>"
                                      "<Integer Name='Len'><Value>4</Value></Integer>") +
                          int_reg("R", r.children));
        (void)d.integer("R").get_val(bypass_cache);
        EXPECT_EQ(d.device.last_address, r.address);
    }

    // A length node that changes from 4 to 8 moves the register and widens it.
    device_document d("<Integer Name='Len'><Value>4</Value></Integer><Integer Name='Three'><Value>3</Value></Integer>" +
                      int_reg("R", "<Address>0x100</Address><pLength>Len</pLength><pIndex>Three</pIndex>"));
    callback_recorder callbacks;
    callbacks.watch(d.integer("R"));
    // Growing the length from 4 to 8 fires R, widens it to the full int64 range and moves it to
    // 0x100 + 3*8 = 0x118.
    ASSERT_FALSE(d.integer("Len").set_val(8, 0));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"R"});
    EXPECT_EQ(d.integer("R").get_max(0).value_or(0), i64_max);
    ASSERT_TRUE(d.integer("R").get_val(0));
    EXPECT_EQ(d.device.last_address, 0x118U);
    // A change of the index moves the register too.
    callbacks.fired.clear();
    ASSERT_FALSE(d.integer("Three").set_val(1, 0));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"R"});
}

TEST(IntRegAddress, FailuresAndCycles)
{
    // BadAddress takes its address from a write-only node; each of the other three registers gets
    // its address or length from a node that reads back that same register.
    device_document d(R"(
        <Integer Name='Hidden'><Value>1</Value><ImposedAccessMode>WO</ImposedAccessMode></Integer>
        <IntReg Name='BadAddress'><pPort>Device</pPort><Length>4</Length><pAddress>Hidden</pAddress></IntReg>
        <IntReg Name='SelfAddressed'><pPort>Device</pPort><Length>4</Length><pAddress>Loop</pAddress></IntReg>
        <Integer Name='Loop'><pValue>SelfAddressed</pValue></Integer>
        <IntReg Name='SelfLength'><pPort>Device</pPort><Address>0</Address><pLength>LenLoop</pLength></IntReg>
        <Integer Name='LenLoop'><pValue>SelfLength</pValue></Integer>
        <MaskedIntReg Name='MaskedLoop'><pPort>Device</pPort><Length>4</Length><pAddress>MaskedIndex</pAddress>
          <Bit>1</Bit></MaskedIntReg>
        <Integer Name='MaskedIndex'><pValue>MaskedLoop</pValue></Integer>)");
    zt5::test::genicam_log_recorder log(0);
    EXPECT_EQ(error_of(d.integer("BadAddress").get_val(0)), code(error::access_denied));
    EXPECT_EQ(d.integer("BadAddress").set_val(1, 0), code(error::access_denied));
    for (const char* name : {"SelfAddressed", "SelfLength", "MaskedLoop"}) {
        SCOPED_TRACE(name);
        // A cycle is reported as invalid_document on read and on write.
        EXPECT_EQ(error_of(d.integer(name).get_val(0)), code(error::invalid_document));
        EXPECT_EQ(d.integer(name).set_val(1, 0), code(error::invalid_document));
    }
    // None of these failures reaches the device.
    EXPECT_EQ(d.device.calls(), 0);
}

// --- invalidation and polling --------------------------------------------------------------

TEST(IntRegInvalidation, WritesKeepTheOwnEntryAndFireReaders)
{
    device_document d(int_reg("R", "<Address>0</Address><Length>4</Length>") +
                      "<Integer Name='Reader'><pValue>R</pValue></Integer>" +
                      int_reg("Other", "<Address>4</Address><Length>4</Length><pInvalidator>R</pInvalidator>") +
                      "<Enumeration Name='E'><pValue>R</pValue><EnumEntry Name='One'><Value>1</Value></EnumEntry>"
                      "</Enumeration>");
    // Other is affected because it lists R as its pInvalidator.
    EXPECT_EQ(zt5::test::names(zt5::test::node(*d.doc, "R").get_affected_nodes()),
              (std::vector<std::string>{"Reader", "E", "Other"}));
    // Fills Other's cache so the reads after R's write show whether that entry was dropped.
    ASSERT_TRUE(d.integer("Other").get_val(0));
    const int reads = d.device.reads;
    callback_recorder callbacks;
    callbacks.watch(*d.doc);
    ASSERT_FALSE(d.integer("R").set_val(1, 0));
    // The firing order differs from the order of the affected-node list.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"R", "Other", "Reader", "E"}));
    EXPECT_EQ(d.integer("R").get_val(0).value_or(0), 1);
    EXPECT_EQ(d.device.reads, reads) << "R kept its fresh entry";
    ASSERT_TRUE(d.integer("Other").get_val(0));
    EXPECT_EQ(d.device.reads, reads + 1) << "Other dropped its entry";

    // Binding with flag 1 reaches every register of the port and their readers.
    callbacks.fired.clear();
    auto& port = typed<IPort>(*d.doc, "Device");
    // Unbinding with invalidate_dependents fires the port first, then its registers, then the
    // nodes that read them.
    port.unbind(IPort::invalidate_dependents);
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"Device", "R", "Other", "Reader", "E"}));
}

TEST(IntRegPolling, DueRegistersDropTheirCacheAndFire)
{
    // A is polled every 100, B every 250 while Block is false, and Unpolled has polling time 0.
    device_document d(int_reg("A", "<Address>0</Address><Length>4</Length><PollingTime>100</PollingTime>") +
                      int_reg("B", "<Address>4</Address><Length>4</Length><PollingTime>250</PollingTime>"
                                   "<pBlockPolling>Block</pBlockPolling>") +
                      "<Boolean Name='Block'><Value>false</Value></Boolean>"
                      "<Integer Name='Reader'><pValue>A</pValue></Integer>" +
                      int_reg("Unpolled", "<Address>8</Address><Length>4</Length><PollingTime>0</PollingTime>"));
    ASSERT_TRUE(d.doc->has_polled_nodes());
    ASSERT_TRUE(d.integer("A").get_val(0));
    ASSERT_TRUE(d.integer("B").get_val(0));
    EXPECT_EQ(d.device.reads, 2);

    callback_recorder callbacks;
    callbacks.watch(*d.doc);
    // A callback may poll again: the list's lock is not held while nodes are invalidated.
    std::vector<int64_t> nested;
    d.integer("Reader").set_callback([&](INode&) { nested.push_back(d.doc->poll(0)); });
    // Elapsed-time trace: at 0 the next due is A at 100. At 100 A fires and 100 is left. At 200 A
    // fires again and B is due at 250, so 50 is left. At 250 B fires and A is due at 300, again
    // 50.
    EXPECT_EQ(d.doc->poll(0), 100);
    EXPECT_EQ(d.doc->poll(100), 100);
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"A"});
    // When A fires, Reader's callback runs and its nested poll(0) returns 100 without firing
    // anything more.
    EXPECT_EQ(nested, std::vector<int64_t>{100});
    ASSERT_TRUE(d.integer("A").get_val(0));
    EXPECT_EQ(d.device.reads, 3) << "A's entry was dropped";
    EXPECT_EQ(d.doc->poll(100), 50);
    EXPECT_EQ(d.doc->poll(50), 50);
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"A", "A", "B"}));

    int wakeups = 0;
    d.doc->set_poll_callback([&] { ++wakeups; });
    // Changing the blocking node runs the poll callback once.
    ASSERT_FALSE(typed<IBoolean>(*d.doc, "Block").set_val(true, 0));
    EXPECT_EQ(wakeups, 1);
    callbacks.fired.clear();
    // At 1250 elapsed A fires and B is skipped because Block is now true.
    EXPECT_EQ(d.doc->poll(1000), 100) << "B is due but blocked";
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"A"});
}

} // namespace
