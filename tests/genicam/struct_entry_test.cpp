/*
 * Tests StructEntry nodes, integer views onto bit fields of one StructReg register on the fake
 * device. The tests cover how LSB, MSB and Bit pick bits in each byte order, and how Sign sets
 * extraction, min and max. They check that entries sharing a register keep each other's bits on
 * write, and that an entry's own settings win over the StructReg's. Register lengths are validated
 * against a fixed range. A write first reads the register bytes and writes them back with only the
 * field changed.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_struct_entry.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::device_document;
using zt5::test::error_of;
using zt5::test::is_class;

// A StructReg at 0x40 around `entries`.
std::string struct_reg(std::string_view register_children, std::string_view entries)
{
    // The StructReg sits at 0x40 on the Device port and has no Name, so load messages show empty
    // quotes; register_children and entries are inserted verbatim.
    return fmt::format("<StructReg Comment='r'><Address>0x40</Address><pPort>Device</pPort>{}{}</StructReg>",
                       register_children, entries);
}

std::string entry(std::string_view name, std::string_view children)
{
    return fmt::format("<StructEntry Name='{}'>{}</StructEntry>", name, children);
}

TEST(StructEntry, FieldsOfBothByteOrders)
{
    struct row
    {
        const char* endianess;
        const char* bits;
        const char* sign;
        int64_t read;
        int64_t written;                     // written into the field
        std::vector<uint8_t> register_after; // the 4 register bytes afterwards
        int64_t min;
        int64_t max;
    };
    // The LSB 4..7 rows work like this on 0xF0: unsigned reads 15, and signed reads -1 within
    // -8..7. Writing 5 gives byte 0x50; 0x1F is cut to 4 bits, so the byte stays 0xF0. Bits 0..4
    // hold 0b10000, which is -16 as a signed 5-bit value. A reversed LSB/MSB pair, or a field
    // wholly past bit 31, reads 0 and writes nothing, yet its min and max follow the width. A
    // missing or unparsable bit spec acts like bit 0.
    const row rows[] = {
        // The register holds 0x000000F0.
        {"LittleEndian", "<LSB>4</LSB><MSB>7</MSB>", "Unsigned", 15, 5, {0x50, 0, 0, 0}, 0, 15},
        {"LittleEndian", "<LSB>4</LSB><MSB>7</MSB>", "Signed", -1, 5, {0x50, 0, 0, 0}, -8, 7},
        {"LittleEndian", "<LSB>4</LSB><MSB>7</MSB>", "Unsigned", 15, 0x1F, {0xF0, 0, 0, 0}, 0, 15},
        {"LittleEndian", "<LSB>0</LSB><MSB>4</MSB>", "Signed", -16, 1, {0xE1, 0, 0, 0}, -16, 15},
        {"LittleEndian", "<Bit>3</Bit>", "Unsigned", 0, 1, {0xF8, 0, 0, 0}, 0, 1},
        {"LittleEndian", "<Bit>4</Bit>", "Signed", -1, 0, {0xE0, 0, 0, 0}, -1, 0},
        {"LittleEndian", "<LSB>24</LSB><MSB>31</MSB>", "Unsigned", 0, 0xAB, {0xF0, 0, 0, 0xAB}, 0, 255},
        {"LittleEndian", "<LSB>7</LSB><MSB>4</MSB>", "Unsigned", 0, 3, {0xF0, 0, 0, 0}, 0, 15},
        {"LittleEndian", "<LSB>28</LSB><MSB>40</MSB>", "Unsigned", 0, -1, {0xF0, 0, 0, 0xF0}, 0, 8191},
        {"LittleEndian", "<LSB>32</LSB><MSB>35</MSB>", "Unsigned", 0, 15, {0xF0, 0, 0, 0}, 0, 15},
        {"LittleEndian", "<LSB>1000</LSB><MSB>18446744073709551615</MSB>", "Signed", 0, -1, {0xF0, 0, 0, 0},
         i64_min, i64_max},
        {"LittleEndian", "<LSB>0</LSB><MSB>63</MSB>", "Unsigned", 0xF0, 1, {1, 0, 0, 0}, 0, i64_max},
        {"LittleEndian", "", "Unsigned", 0, 1, {0xF1, 0, 0, 0}, 0, 1},
        {"LittleEndian", "<LSB>x</LSB><MSB>7</MSB>", "Unsigned", 0, 1, {0xF1, 0, 0, 0}, 0, 1},
        // The register holds 0x000000F0, most significant byte first: bit 0 is the top bit.
        {"BigEndian", "<LSB>27</LSB><MSB>24</MSB>", "Unsigned", 15, 5, {0, 0, 0, 0x50}, 0, 15},
        {"BigEndian", "<Bit>31</Bit>", "Unsigned", 0, 1, {0, 0, 0, 0xF1}, 0, 1},
        {"BigEndian", "<Bit>0</Bit>", "Unsigned", 0, 1, {0x80, 0, 0, 0xF0}, 0, 1},
        {"BigEndian", "<LSB>24</LSB><MSB>27</MSB>", "Unsigned", 0, 5, {0, 0, 0, 0xF0}, 0, 15},
        {"BigEndian", "<LSB>40</LSB><MSB>36</MSB>", "Unsigned", 0, 5, {0, 0, 0, 0xF0}, 0, 31},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.endianess << " " << r.bits << " " << r.sign);
        device_document d(struct_reg(fmt::format("<Length>4</Length><Endianess>{}</Endianess>", r.endianess),
                                     entry("E", fmt::format("{}<Sign>{}</Sign>", r.bits, r.sign))));
        // Both layouts store the value 0xF0. Big-endian rows count bit 0 from the top of the
        // 32-bit value, so LSB 27 with MSB 24 covers value bits 4..7, and Bit 0 sets 0x80 in byte
        // 0.
        if (std::string_view(r.endianess) == "LittleEndian") {
            d.device.set_bytes(0x40, {0xF0, 0, 0, 0});
        } else {
            d.device.set_bytes(0x40, {0, 0, 0, 0xF0});
        }
        auto& e = d.integer("E");
        EXPECT_EQ(e.get_val(0).value_or(-99), r.read);
        EXPECT_EQ(e.get_min(0).value_or(-99), r.min);
        EXPECT_EQ(e.get_max(0).value_or(-99), r.max);
        // set_val takes values outside min..max and cuts them to the field width, as the 0x1F row
        // shows.
        ASSERT_FALSE(e.set_val(r.written, 0)) << "no range check";
        EXPECT_EQ(d.device.bytes(0x40, 4), r.register_after);
        // The register ends at 0x43; byte 0x44 must stay untouched even for fields reaching past
        // bit 31, such as bits 28..40.
        EXPECT_EQ(d.device.bytes(0x44, 1), std::vector<uint8_t>{0});
    }
}

TEST(StructEntry, EntriesShareTheRegister)
{
    // Two entries split a 2-byte little-endian register; pSelected sits on the StructReg, while
    // Representation and Unit sit on Low only.
    device_document d(struct_reg("<Length>2</Length><Endianess>LittleEndian</Endianess><pSelected>Other</pSelected>",
                                 entry("Low", "<LSB>0</LSB><MSB>7</MSB><Representation>HexNumber</Representation>"
                                              "<Unit>px</Unit>") +
                                     entry("High", "<LSB>8</LSB><MSB>15</MSB>")) +
                      "<Integer Name='Other'><Value>0</Value></Integer>");
    EXPECT_TRUE(is_class<impl::struct_entry_type>(zt5::test::node(*d.doc, "Low")));
    auto& low = d.integer("Low");
    auto& high = d.integer("High");
    ASSERT_FALSE(low.set_val(0x12, 0));
    // High's write must keep the 0x12 that Low just wrote, so both bytes end up set.
    ASSERT_FALSE(high.set_val(0x34, 0));
    EXPECT_EQ(d.device.bytes(0x40, 2), (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(low.get_val(0).value_or(0), 0x12);
    EXPECT_EQ(low.get_representation(), IntRepresentation_t::HexNumber);
    EXPECT_EQ(low.get_unit(), "px");
    EXPECT_EQ(high.get_representation(), IntRepresentation_t::PureNumber);
    // Both entries report the StructReg's pSelected node.
    EXPECT_EQ(zt5::test::names(low.get_selected_features()), std::vector<std::string>{"Other"});
    EXPECT_EQ(zt5::test::names(high.get_selected_features()), std::vector<std::string>{"Other"});
    EXPECT_EQ(low.get_inc(0).value_or(0), 1);
    EXPECT_FALSE(low.has_valid_value_set());
}

TEST(StructEntry, SettingsOfTheEntryComeFirst)
{
    // The StructReg is RW with a 100 ms period. Entries may set their own AccessMode, Cachable and
    // PollingTime, and BadOwn shows that invalid own values are not used.
    device_document d(struct_reg("<Length>4</Length><AccessMode>RW</AccessMode><PollingTime>100</PollingTime>",
                                 entry("ReadOnly", "<Bit>0</Bit><AccessMode>RO</AccessMode>") +
                                     entry("Uncached", "<Bit>1</Bit>") +
                                     entry("Cached", "<Bit>2</Bit><Cachable>WriteThrough</Cachable>"
                                                     "<PollingTime>30</PollingTime>") +
                                     entry("BadOwn", "<Bit>3</Bit><AccessMode>xx</AccessMode>"
                                                     "<Cachable>xx</Cachable>")));
    auto& read_only = d.integer("ReadOnly");
    EXPECT_EQ(read_only.get_access_mode(), Access_t::RO);
    EXPECT_FALSE(error_of(read_only.get_val(0)));
    EXPECT_EQ(read_only.set_val(1, 0), code(error::access_denied));
    EXPECT_EQ(d.integer("BadOwn").get_access_mode(), Access_t::RW) << "an invalid own setting falls back";

    auto& uncached = d.integer("Uncached");
    (void)uncached.get_val(0);
    (void)uncached.get_val(0);
    // One read by ReadOnly plus two uncached reads by Uncached.
    EXPECT_EQ(d.device.reads, 3) << "without Cachable anywhere: NoCache";
    auto& cached = d.integer("Cached");
    (void)cached.get_val(0);
    (void)cached.get_val(0);
    // WriteThrough on Cached makes its second read come from the cache.
    EXPECT_EQ(d.device.reads, 4);

    callback_recorder callbacks;
    callbacks.watch(*d.doc);
    // poll is expected to return 30 each time; after 30 ms only Cached, whose own period is 30,
    // fires.
    EXPECT_EQ(d.doc->poll(0), 30);
    EXPECT_EQ(d.doc->poll(30), 30);
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"Cached"});
    callbacks.fired.clear();
    // At 100 ms in total, the StructReg's period fires ReadOnly, Uncached and BadOwn, and Cached
    // fires again.
    EXPECT_EQ(d.doc->poll(70), 30);
    EXPECT_EQ(callbacks.fired.size(), 4U) << "the entries without a period of their own take the StructReg's";
}

TEST(StructEntry, RegisterLengthsAndPorts)
{
    zt5::test::genicam_log_recorder log;
    // Linked takes its length from Len through pLength. The second StructReg has no length and the
    // third no pPort; both problems are logged while loading.
    device_document d(R"(<Integer Name='Len'><Value>8</Value></Integer>)" +
                      struct_reg("<pLength>Len</pLength><Endianess>LittleEndian</Endianess>",
                                 entry("Linked", "<LSB>56</LSB><MSB>63</MSB>")) +
                      struct_reg("", entry("NoLength", "<Bit>0</Bit>")) +
                      "<StructReg><Address>0</Address><Length>4</Length>" + entry("NoPort", "<Bit>0</Bit>") +
                      "</StructReg>");
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "StructReg (''). Node contains neither pLength nor Length XML elements.",
                               "StructReg (''). Failed to resolve port ''.",
                           }));
    log.clear();
    auto& linked = d.integer("Linked");
    // Bits 56..63 of the 8-byte little-endian register are byte 7, at 0x47.
    d.device.set_bytes(0x47, {0x9A});
    EXPECT_EQ(linked.get_val(0).value_or(0), 0x9A);

    const auto refused = code(error::index_out_of_range);
    // The accepted lengths are 1 to 8, so 9, 0, -1 and the maximum are refused; the unchanged call
    // count shows no refused access reaches the port.
    for (const int64_t length : {int64_t{9}, int64_t{0}, int64_t{-1}, i64_max}) {
        SCOPED_TRACE(length);
        ASSERT_FALSE(d.integer("Len").set_val(length, 0));
        const int calls = d.device.calls();
        EXPECT_EQ(error_of(linked.get_val(0)), refused);
        EXPECT_EQ(linked.set_val(1, 0), refused);
        EXPECT_EQ(d.device.calls(), calls);
    }
    EXPECT_EQ(log.texts().back(),
              fmt::format("StructEntry ('Linked'). Invalid Length value={} out of range [1;8].", i64_max));

    auto& no_length = d.integer("NoLength");
    EXPECT_EQ(error_of(no_length.get_val(0)), code(error::not_implemented));
    EXPECT_EQ(no_length.set_val(1, 0), code(error::not_implemented));
    auto& no_port = d.integer("NoPort");
    // A StructReg without a port gives invalid_document, while a missing length gives
    // not_implemented.
    EXPECT_EQ(error_of(no_port.get_val(0)), code(error::invalid_document));
    EXPECT_EQ(no_port.set_val(1, 0), code(error::invalid_document));
    // drop_cache on the portless entry is only called, with no expectation after it.
    no_port.get_node_base_data().drop_cache();
}

TEST(StructEntry, WritesReadTheRegisterFirst)
{
    // With no Endianess, the test expects bits counted from the top of the byte: LSB 3 and MSB 0
    // form the upper nibble, so writing 0xA into 0x0F gives 0xAF.
    device_document d(struct_reg("<Length>1</Length><Cachable>WriteThrough</Cachable>",
                                 entry("E", "<LSB>3</LSB><MSB>0</MSB>")));
    auto& e = d.integer("E");
    d.device.set_bytes(0x40, {0x0F});
    ASSERT_FALSE(e.set_val(0xA, 0));
    EXPECT_EQ(d.device.bytes(0x40, 1), std::vector<uint8_t>{0xAF});
    // The write read the register once, to keep the low nibble 0xF.
    EXPECT_EQ(d.device.reads, 1);
    EXPECT_EQ(e.get_val(0).value_or(0), 0xA);
    EXPECT_EQ(d.device.reads, 1) << "the written bytes stay in the cache";
    ASSERT_FALSE(e.set_val(0x5, 0));
    EXPECT_EQ(d.device.reads, 1) << "the old value comes from the cache";

    // A bypassing write drops what the cache held.
    ASSERT_FALSE(e.set_val(0x3, bypass_cache));
    // The bypassing write dropped the cache, so this read sees the new 0x7F and returns its upper
    // nibble, 0x7.
    d.device.set_bytes(0x40, {0x7F});
    EXPECT_EQ(e.get_val(0).value_or(0), 0x7);

    d.device.failure = code(error::device_lost);
    callback_recorder callbacks;
    callbacks.watch(e);
    EXPECT_EQ(e.set_val(1, bypass_cache), code(error::device_lost));
    // The three counted writes are those of 0xA, 0x5 and 0x3.
    EXPECT_EQ(d.device.writes, 3) << "a write whose read fails writes nothing";
    EXPECT_TRUE(callbacks.fired.empty());
}

} // namespace
