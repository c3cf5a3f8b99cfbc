/*
 * Exercises string nodes against a fake device port: StringReg nodes that map a byte range, cut
 * reads at the first zero byte unless raw_string is passed, and keep their own cache, and String
 * nodes that hold text themselves or forward it through pValue. Each test builds a fresh
 * device_document from an XML body whose registers use the port named Device. The fixture's device
 * counts reads, writes and calls and can inject a failure. Tests also change its bytes behind the
 * node's back, to tell a cached read from a port read.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_stringreg.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::device_document;
using zt5::test::error_of;
using zt5::test::is_class;

// Wraps children verbatim inside a StringReg bound to the Device port, so each caller supplies
// Address, Length and any further elements.
std::string string_reg(std::string_view name, std::string_view children)
{
    return fmt::format("<StringReg Name='{}'><pPort>Device</pPort>{}</StringReg>", name, children);
}

// A StringReg of 8 bytes at 0x20 holding a b c 0 x y z 0.
struct eight_bytes : device_document
{
    // cachable is appended after Length so a row can add a Cachable element; the default adds
    // nothing.
    explicit eight_bytes(std::string_view cachable = "")
        : device_document(string_reg("S", fmt::format("<Address>0x20</Address><Length>8</Length>{}", cachable)))
    {
        // Preset after the document is built; the register spans 0x20 to 0x27, and the zero at
        // offset 3 is what ends a default read.
        device.set_bytes(0x20, {'a', 'b', 'c', 0, 'x', 'y', 'z', 0});
    }
    IString& s() { return get<IString>("S"); }
};

// Copies every char of the view, embedded zero bytes included, so a view built with an explicit
// length keeps its terminator.
std::vector<uint8_t> bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

TEST(StringReg, ReadsCutAtTheFirstZeroByte)
{
    eight_bytes d;
    EXPECT_TRUE(is_class<impl::string_reg_type>(zt5::test::node(*d.doc, "S")));
    EXPECT_EQ(d.s().get_node_type(), node_type::String);
    // A default read stops at the zero at offset 3; the raw read below returns all 8 bytes, zeros
    // included.
    EXPECT_EQ(d.s().get_val(0).value_or(""), "abc");
    EXPECT_EQ(d.s().get_val(raw_string).value_or(""), std::string("abc\0xyz\0", 8));
    // The maximum length is the Length element, not the length of the text just read.
    EXPECT_EQ(d.s().get_max_length(0).value_or(0), 8);
}

TEST(StringReg, WrittenBytes)
{
    using namespace std::string_view_literals;
    struct row
    {
        // A string_view, so the "A\0B"sv row keeps its embedded zero.
        std::string_view text;
        unsigned flags;
        std::vector<uint8_t> memory; // the 8 register bytes afterwards
    };
    // Each row starts from a b c 0 x y z 0. Without raw_string the text is written followed by one
    // zero byte; with it only the text bytes are written, so "AB" raw leaves the 'c' at offset 2.
    // An empty text writes just a zero at offset 0, or nothing in raw mode. Exactly 8 chars fill
    // the register and leave no room for a terminator, so none is written.
    const row rows[] = {
        {"abc", 0, {'a', 'b', 'c', 0, 'x', 'y', 'z', 0}},
        {"ABC", 0, {'A', 'B', 'C', 0, 'x', 'y', 'z', 0}},
        {"ABC", raw_string, {'A', 'B', 'C', 0, 'x', 'y', 'z', 0}},
        {"AB", raw_string, {'A', 'B', 'c', 0, 'x', 'y', 'z', 0}},
        {"", 0, {0, 'b', 'c', 0, 'x', 'y', 'z', 0}},
        {"", raw_string, {'a', 'b', 'c', 0, 'x', 'y', 'z', 0}},
        {"A\0B"sv, 0, {'A', 0, 'B', 0, 'x', 'y', 'z', 0}},
        {"ABCDEFGH", 0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
        {"ABCDEFG", 0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << '"' << r.text << "\" flags " << r.flags);
        // A fresh document per row, so no earlier write leaks into the expected bytes.
        eight_bytes d;
        ASSERT_FALSE(d.s().set_val(r.text, r.flags));
        EXPECT_EQ(d.device.bytes(0x20, 8), r.memory);
        EXPECT_EQ(d.device.bytes(0x28, 1), std::vector<uint8_t>{0}) << "nothing past the register";
    }
    eight_bytes d;
    // Nine chars exceed the 8-byte Length in either mode and are refused before any port access,
    // as the write count of 0 confirms.
    EXPECT_EQ(d.s().set_val("ABCDEFGHI", 0), code(error::value_out_of_range));
    EXPECT_EQ(d.s().set_val("ABCDEFGHI", raw_string), code(error::value_out_of_range));
    EXPECT_EQ(d.device.writes, 0);
}

TEST(StringReg, OwnCache)
{
    struct row
    {
        const char* cachable;
        unsigned flags;
        int reads; // device reads of two get_val
    };
    // With no Cachable element, or with WriteAround, the second read is served from the cache;
    // NoCache or the bypass_cache flag sends both reads to the port.
    const row rows[] = {
        {"", 0, 1},
        {"<Cachable>WriteAround</Cachable>", 0, 1},
        {"<Cachable>NoCache</Cachable>", 0, 2},
        {"", bypass_cache, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cachable << " flags " << r.flags);
        eight_bytes d(r.cachable);
        EXPECT_EQ(d.s().get_val(r.flags).value_or(""), "abc");
        // Changes offset 0 behind the node, so a cached read still returns abc while a port read
        // returns qbc.
        d.device.set_bytes(0x20, {'q'});
        EXPECT_EQ(d.s().get_val(r.flags).value_or(""), r.reads == 1 ? "abc" : "qbc");
        EXPECT_EQ(d.device.reads, r.reads);
    }

    // A fresh node has nothing cached, so cache_only fails with cache_miss and touches no port.
    eight_bytes d;
    EXPECT_EQ(error_of(d.s().get_val(cache_only)), code(error::cache_miss));
    EXPECT_EQ(d.device.reads, 0);
    EXPECT_EQ(d.s().get_val(0).value_or(""), "abc");
    // The cache holds all 8 raw bytes, not the cut text, so a raw cache_only read after a default
    // read still succeeds.
    EXPECT_EQ(d.s().get_val(cache_only | raw_string).value_or(""), std::string("abc\0xyz\0", 8));

    // A write empties the cache; one with cache_only reaches no device but fires the callbacks.
    callback_recorder callbacks;
    callbacks.watch(d.s());
    ASSERT_FALSE(d.s().set_val("hi", cache_only));
    EXPECT_EQ(d.device.writes, 0);
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"S"});
    EXPECT_EQ(error_of(d.s().get_val(cache_only)), code(error::cache_miss));
    // A normal write does not refill the cache either: the next read goes to the port, bringing
    // the total to 2, this node's first read plus this one.
    ASSERT_FALSE(d.s().set_val("hi", 0));
    EXPECT_EQ(d.s().get_val(0).value_or(""), "hi");
    EXPECT_EQ(d.device.reads, 2) << "the read after the write goes to the port";
}

// Length comes from a fixed Length element or, via pLength, from an integer node. The test expects
// the accepted range to be 0 to 65536 inclusive, checked on each access, so a linked length can
// become invalid after loading.
TEST(StringReg, LengthsFromTheDescription)
{
    zt5::test::genicam_log_recorder log;
    device_document d(R"(<Integer Name='Len'><Value>65536</Value></Integer>)" +
                      string_reg("Linked", "<Address>0</Address><pLength>Len</pLength>") +
                      string_reg("Huge", "<Address>0</Address><Length>0x7FFFFFFFFFFFFFFF</Length>") +
                      string_reg("NoLength", "<Address>0</Address>") +
                      string_reg("Empty", "<Address>0</Address><Length>0</Length>"));
    // Only the missing length is reported while loading; the out-of-range Huge length is reported
    // only when that node is used.
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "StringReg ('NoLength'). Node contains neither pLength nor Length XML elements."});
    log.clear();
    auto& linked = d.get<IString>("Linked");
    EXPECT_EQ(linked.get_max_length(0).value_or(0), 65536);
    // 65536 passes the node's check, so the request reaches the fake port, which refuses it.
    EXPECT_EQ(error_of(linked.get_val(0)), code(error::invalid_address)) << "the device refuses, not the node";

    const auto refused = code(error::index_out_of_range);
    // 65537 is one past the limit; -1 and the minimum show that negative lengths are refused
    // rather than wrapped.
    for (const int64_t length : {int64_t{65537}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        SCOPED_TRACE(length);
        ASSERT_FALSE(d.integer("Len").set_val(length, 0));
        EXPECT_EQ(error_of(linked.get_val(0)), refused);
        EXPECT_EQ(linked.set_val("", 0), refused);
        EXPECT_EQ(error_of(linked.get_max_length(0)), refused);
    }
    auto& huge = d.get<IString>("Huge");
    EXPECT_EQ(error_of(huge.get_val(0)), refused);
    EXPECT_EQ(huge.set_val("x", 0), refused);
    EXPECT_EQ(log.texts().back(), fmt::format("StringReg ('Huge'). Invalid Length value={} out of range [0;65536].",
                                              std::numeric_limits<int64_t>::max()));
    // The single port call is the refused read of 65536 bytes; no refused length ever reached the
    // port.
    EXPECT_EQ(d.device.calls(), 1);

    // With no length element, every access reports not_implemented rather than assuming a size.
    auto& no_length = d.get<IString>("NoLength");
    EXPECT_EQ(error_of(no_length.get_val(0)), code(error::not_implemented));
    EXPECT_EQ(no_length.set_val("", 0), code(error::not_implemented));
    EXPECT_EQ(error_of(no_length.get_max_length(0)), code(error::not_implemented));

    // A zero Length reads as empty and accepts an empty write, because no terminator is written
    // into a full register; one char is already too long.
    auto& empty = d.get<IString>("Empty");
    EXPECT_EQ(empty.get_val(0).value_or("x"), "");
    ASSERT_FALSE(empty.set_val("", 0));
    EXPECT_EQ(empty.set_val("a", 0), code(error::value_out_of_range));
}

// The effective address is Address plus Index times Length: 0x10 + 2 * 4 = 0x18. PollingTime 20
// lets poll drop the cached value once 20 ms are reported.
TEST(StringReg, AccessAddressPortAndPolling)
{
    device_document d(R"(<Integer Name='Index'><Value>2</Value></Integer>)" +
                      string_reg("Indexed", "<Address>0x10</Address><Length>4</Length><pIndex>Index</pIndex>"
                                            "<PollingTime>20</PollingTime>") +
                      string_reg("ReadOnly", "<Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>") +
                      "<StringReg Name='NoPort'><Address>0</Address><Length>4</Length></StringReg>");
    auto& indexed = d.get<IString>("Indexed");
    d.device.set_bytes(0x18, {'o', 'k', 0});
    EXPECT_EQ(indexed.get_val(0).value_or(""), "ok");
    // Only two bytes change; the zero at 0x1A still ends the text, and the cached "ok" is returned
    // anyway.
    d.device.set_bytes(0x18, {'n', 'o'});
    EXPECT_EQ(indexed.get_val(0).value_or(""), "ok");
    (void)d.doc->poll(20);
    EXPECT_EQ(indexed.get_val(0).value_or(""), "no") << "polling drops the cache";
    // Index 0 moves the address to 0x10, which differs from the cached one.
    ASSERT_FALSE(d.integer("Index").set_val(0, 0));
    d.device.set_bytes(0x10, {'z', 0});
    EXPECT_EQ(indexed.get_val(0).value_or(""), "z") << "another address misses the cache";

    auto& read_only = d.get<IString>("ReadOnly");
    EXPECT_EQ(read_only.get_access_mode(), Access_t::RO);
    EXPECT_EQ(read_only.set_val("a", 0), code(error::access_denied));
    auto& no_port = d.get<IString>("NoPort");
    // A StringReg without a pPort element reports not_implemented for reads and writes.
    EXPECT_EQ(error_of(no_port.get_val(0)), code(error::not_implemented));
    EXPECT_EQ(no_port.set_val("a", 0), code(error::not_implemented));

    // From here on, every port access fails with device_lost.
    d.device.failure = code(error::device_lost);
    callback_recorder callbacks;
    callbacks.watch(indexed);
    EXPECT_EQ(indexed.set_val("a", 0), code(error::device_lost));
    EXPECT_TRUE(callbacks.fired.empty());
    EXPECT_EQ(indexed.get_val(0).value_or("cached"), "z") << "a failed write leaves the cache";
    // bypass_cache forces a port read, which now fails.
    EXPECT_EQ(error_of(indexed.get_val(bypass_cache)), code(error::device_lost));
}

// Own holds its text, Empty has none, and pValue forwards to another node. The pValue to an
// Integer is reported at load; that node then reads empty, reports RW, and does not use its Value
// element.
TEST(StringNode, OwnValueAndValueNode)
{
    zt5::test::genicam_log_recorder log;
    device_document d(string_reg("Reg", "<Address>0</Address><Length>16</Length>") + R"(
        <String Name='Own'><Value>hello</Value></String>
        <String Name='Empty'/>
        <String Name='OverReg'><pValue>Reg</pValue><Value>ignored</Value></String>
        <String Name='OverOwn'><pValue>Own</pValue></String>
        <Integer Name='I'><Value>1</Value></Integer>
        <String Name='OverInteger'><pValue>I</pValue><Value>ignored</Value></String>)");
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "String ('OverInteger'). Failed to parse or resolve \"pValue\" xml node."});
    EXPECT_TRUE(is_class<impl::string_type>(zt5::test::node(*d.doc, "Own")));

    auto& own = d.get<IString>("Own");
    EXPECT_EQ(own.get_val(0).value_or(""), "hello");
    // A node holding its own text has no length limit, so it reports the int64 maximum.
    EXPECT_EQ(own.get_max_length(0).value_or(0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(d.get<IString>("Empty").get_val(0).value_or("x"), "");
    callback_recorder callbacks;
    callbacks.watch(*d.doc);
    ASSERT_FALSE(own.set_val("hello", 0));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"Own", "OverOwn"})) << "the same text fires too";
    // Writing through OverOwn stores the text in Own.
    ASSERT_FALSE(d.get<IString>("OverOwn").set_val(std::string(100000, 'x'), 0));
    EXPECT_EQ(own.get_val(0).value_or("").size(), 100000U) << "no length limit";

    auto& over_reg = d.get<IString>("OverReg");
    // The maximum length comes through pValue: Reg's Length of 16.
    EXPECT_EQ(over_reg.get_max_length(0).value_or(0), 16);
    ASSERT_FALSE(over_reg.set_val("written", 0));
    // Seven chars plus the terminating zero make up the 8 bytes compared.
    EXPECT_EQ(d.device.bytes(0, 8), bytes_of(std::string_view("written", 8)));
    EXPECT_EQ(over_reg.get_val(0).value_or(""), "written");
    // 17 chars exceed the 16-byte register.
    EXPECT_EQ(over_reg.set_val(std::string(17, 'x'), 0), code(error::value_out_of_range));

    auto& over_integer = d.get<IString>("OverInteger");
    EXPECT_EQ(over_integer.get_val(0).value_or("x"), "");
    EXPECT_EQ(over_integer.get_access_mode(), Access_t::RW);
}

// Hidden is unavailable because its pIsAvailable node reads 0. RO imposes read-only access, which
// OverRO takes on through pValue. A and B point at each other through pValue.
TEST(StringNode, AccessChecksAndCycles)
{
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Zero'><Value>0</Value></Integer>
        <String Name='Hidden'><Value>h</Value><pIsAvailable>Zero</pIsAvailable></String>
        <String Name='RO'><Value>r</Value><ImposedAccessMode>RO</ImposedAccessMode></String>
        <String Name='OverRO'><pValue>RO</pValue></String>
        <String Name='A'><pValue>B</pValue></String>
        <String Name='B'><pValue>A</pValue></String>)");
    ASSERT_NE(doc, nullptr);
    auto& hidden = zt5::test::typed<IString>(*doc, "Hidden");
    EXPECT_EQ(error_of(hidden.get_val(0)), code(error::node_not_available));
    EXPECT_EQ(hidden.set_val("x", 0), code(error::node_not_available));
    // skip_node_checks bypasses the availability check and returns the stored text.
    EXPECT_EQ(hidden.get_val(skip_node_checks).value_or(""), "h");
    auto& over_ro = zt5::test::typed<IString>(*doc, "OverRO");
    EXPECT_EQ(over_ro.get_access_mode(), Access_t::RO);
    EXPECT_EQ(over_ro.set_val("x", 0), code(error::access_denied));
    EXPECT_EQ(over_ro.get_val(0).value_or(""), "r");

    zt5::test::genicam_log_recorder quiet(0);
    const auto invalid = code(error::invalid_document);
    // Both ends of the pValue cycle report invalid_document for each value access, while their
    // access mode stays RW.
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        auto& n = zt5::test::typed<IString>(*doc, name);
        EXPECT_EQ(error_of(n.get_val(0)), invalid);
        EXPECT_EQ(n.set_val("x", 0), invalid);
        EXPECT_EQ(error_of(n.get_max_length(0)), invalid);
        EXPECT_EQ(n.get_access_mode(), Access_t::RW);
    }
}

} // namespace
