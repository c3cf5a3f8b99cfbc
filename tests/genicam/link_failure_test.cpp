// Links that name a node which does not exist, or whose value cannot be read: an access that
// needs them fails (or counts as locked, or not available) instead of going on without them,
// and each failure is logged once per node, not on every access.

#include "device_port.h"
#include "doc_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace GenICam;
using zt5::test::code;
using zt5::test::device_document;
using zt5::test::error_of;
using zt5::test::typed;

// Nodes the links below can name: an index of 1, and a Boolean whose every read fails.
constexpr std::string_view link_targets = R"(
    <Integer Name='Index'><Value>1</Value></Integer>
    <Boolean Name='Zero'><Value>false</Value></Boolean>
    <Boolean Name='Failing'><pIsImplemented>Zero</pIsImplemented><Value>true</Value></Boolean>
    <Category Name='Category'/>)";

// Each row breaks the address or length with a missing node, a missing pOffset target or a
// non-numeric Length text. A missing pLength fails even when a fixed Length of 4 is present beside
// it.
TEST(LinkFailure, AddressOrLengthThatCannotBeEvaluatedFailsTheAccess)
{
    // Without its missing term each register would lie at 0x8 (or 0xC): inside the device.
    struct row
    {
        const char* element;
        // Element XML placed inside the register, after its pPort.
        const char* children;
    };
    const row rows[] = {
        {"IntReg", "<Address>0x8</Address><pAddress>Missing</pAddress><Length>4</Length>"},
        {"IntReg", "<Address>0x8</Address><pIndex Offset='0x20'>Missing</pIndex><Length>4</Length>"},
        {"IntReg", "<Address>0x8</Address><pIndex pOffset='Missing'>Index</pIndex><Length>4</Length>"},
        {"IntReg", "<Address>0x8</Address><pLength>Missing</pLength>"},
        {"IntReg", "<Address>0x8</Address><pLength>Missing</pLength><Length>4</Length>"},
        {"IntReg", "<Address>0x8</Address><pIndex>Index</pIndex><Length>four</Length>"},
        {"MaskedIntReg", "<Address>0x8</Address><pAddress>Missing</pAddress><Length>4</Length><Bit>0</Bit>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.children);
        // Created before the document so lines logged while loading are captured. Its constructor
        // also empties the shared list left by the previous row.
        zt5::test::genicam_log_recorder log;
        // {0} names both the opening and closing tag of the register; {1} is the row's children.
        device_document d(std::string(link_targets) +
                          fmt::format("<{0} Name='R'><pPort>Device</pPort>{1}</{0}>", r.element, r.children));
        EXPECT_FALSE(log.all().empty()) << "the broken link is logged while loading";
        // Cleared so that the final check counts only lines logged by the accesses below.
        log.clear();
        // Two rounds show that a failure stays a failure and is not logged again.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(error_of(d.integer("R").get_val(0)), error::invalid_document);
            EXPECT_EQ(d.integer("R").set_val(1, 0), error::invalid_document);
        }
        // calls() counts device accesses, so zero means the fixed 0x8 address was never used as a
        // fallback.
        EXPECT_EQ(d.device.calls(), 0) << "nothing read or written at the remaining address";
        EXPECT_TRUE(log.all().empty()) << "not logged again on every access";
    }
}

// Failing has pIsImplemented linked to Zero, which is false, so reading it fails with
// node_not_implemented. The register passes that error through unchanged.
TEST(LinkFailure, FailedAddressTermIsLoggedOncePerNode)
{
    const char* rows[] = {
        "<Address>0x8</Address><pAddress>Failing</pAddress><Length>4</Length>",
        "<Address>0x8</Address><pIndex>Failing</pIndex><Length>4</Length>",
        "<Address>0x8</Address><pLength>Failing</pLength>",
    };
    for (const char* children : rows) {
        SCOPED_TRACE(children);
        // R and S have identical children, so the per-node logging can be told apart.
        device_document d(std::string(link_targets) + "<IntReg Name='R'><pPort>Device</pPort>" + children +
                          "</IntReg><IntReg Name='S'><pPort>Device</pPort>" + children + "</IntReg>");
        // Created after loading; only lines from the accesses below are counted.
        zt5::test::genicam_log_recorder log;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(error_of(d.integer("R").get_val(0)), error::node_not_implemented) << "the term's error";
            EXPECT_EQ(d.integer("R").set_val(1, 0), error::node_not_implemented);
        }
        // Six accesses to R produce a single line.
        EXPECT_EQ(log.all().size(), 1U);
        EXPECT_EQ(error_of(d.integer("S").get_val(0)), error::node_not_implemented);
        EXPECT_EQ(log.all().size(), 2U) << "once per node";
        EXPECT_EQ(d.device.calls(), 0);
    }
}

// A condition that cannot be read fails in different directions. An unreadable pIsImplemented or
// pIsAvailable hides the node from reads and writes, yet is_implemented still reports true. An
// unreadable pIsLocked leaves reads working but locks writes.
TEST(LinkFailure, ConditionThatCannotBeEvaluatedLocksOrHidesTheNode)
{
    struct row
    {
        const char* condition;
        const char* target;
        std::error_code read;
        std::error_code write;
        bool available;
        bool locked;
    };
    // A default error_code means success.
    const std::error_code ok;
    const std::error_code hidden = code(error::node_not_available);
    const std::error_code locked = code(error::node_locked);
    const row rows[] = {
        {"pIsImplemented", "Missing", hidden, hidden, false, false},
        {"pIsImplemented", "Category", hidden, hidden, false, false},
        {"pIsImplemented", "Failing", hidden, hidden, false, false},
        {"pIsAvailable", "Missing", hidden, hidden, false, false},
        {"pIsAvailable", "Category", hidden, hidden, false, false},
        {"pIsAvailable", "Failing", hidden, hidden, false, false},
        {"pIsLocked", "Missing", ok, locked, true, true},
        {"pIsLocked", "Category", ok, locked, true, true},
        {"pIsLocked", "Failing", ok, locked, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.condition << " -> " << r.target);
        zt5::test::genicam_log_recorder log;
        // load_body yields a document pointer, null when loading fails. T and U carry the same
        // condition so the once-per-node logging can be checked.
        auto doc = zt5::test::load_body(std::string(link_targets) +
                                        fmt::format("<Boolean Name='T'><{0}>{1}</{0}><Value>true</Value></Boolean>"
                                                    "<Boolean Name='U'><{0}>{1}</{0}><Value>true</Value></Boolean>",
                                                    r.condition, r.target));
        ASSERT_NE(doc, nullptr);
        // Remembers how many lines loading produced, so access-time lines can be counted
        // separately.
        const size_t load_lines = log.all().size();
        auto& t = typed<IBoolean>(*doc, "T");
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(error_of(t.get_val(0)), r.read);
            EXPECT_EQ(t.set_val(false, 0), r.write);
            EXPECT_EQ(t.is_available(), r.available);
            EXPECT_EQ(t.is_locked(), r.locked);
            EXPECT_TRUE(t.is_implemented()) << "unknown is not the same as not implemented";
        }
        // skip_node_checks bypasses every condition, so this write succeeds in all rows.
        EXPECT_EQ(t.set_val(false, skip_node_checks), ok);
        if (r.locked) {
            // ignore_lock lifts only the lock, so it is tried only where the lock is the sole
            // obstacle.
            EXPECT_EQ(t.set_val(true, ignore_lock), ok);
        }
        // A missing or unfit node was logged while loading; a failing read is logged at its first failure.
        const size_t access_lines = std::string_view(r.target) == "Failing" ? 1 : 0;
        EXPECT_EQ(log.all().size(), load_lines + access_lines);
        // U's first access adds one more line, and only in the Failing rows.
        EXPECT_EQ(typed<IBoolean>(*doc, "U").set_val(false, 0), r.write);
        EXPECT_EQ(log.all().size(), load_lines + 2 * access_lines) << "once per node";
    }
}

TEST(LinkFailure, CyclicDescriptionLogsBoundedLines)
{
    // Every read of A reaches R, whose conditions and address read A again: without bounds each
    // level evaluated all three and logged each failure.
    device_document d(R"(
        <Integer Name='A'><pValue>R</pValue></Integer>
        <IntReg Name='R'><pPort>Device</pPort><pIsImplemented>A</pIsImplemented><pIsAvailable>A</pIsAvailable>
          <Address>0x8</Address><pAddress>A</pAddress><Length>4</Length></IntReg>
        <IntReg Name='S'><pPort>Device</pPort><Address>0x8</Address><pIndex>B</pIndex><pLength>B</pLength></IntReg>
        <Integer Name='B'><pValue>S</pValue><pIsAvailable>B</pIsAvailable></Integer>)");
    // Created after loading, so the bound below covers access-time lines only.
    zt5::test::genicam_log_recorder log;
    for (const char* name : {"A", "R", "S", "B"}) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 3; ++i) {
            // EXPECT_FALSE on the read result requires that it holds no value; EXPECT_TRUE on
            // set_val requires a non-empty error_code.
            EXPECT_FALSE(d.integer(name).get_val(0));
            EXPECT_TRUE(d.integer(name).set_val(1, 0));
        }
    }
    // There are four nodes, A, R, S and B, so four lines is once each.
    EXPECT_LE(log.all().size(), 4U) << "at most once per node";
    EXPECT_EQ(d.device.calls(), 0);
}

} // namespace
