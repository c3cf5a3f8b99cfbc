/*
 * Tests nodes whose value comes from a table chosen by an index node (pIndex). The loader picks an
 * implementation class from the mix of elements. Literal ValueIndexed entries and the default are
 * read and written in memory. pValueIndexed entries hand value, limits, access mode, valid value
 * sets and display settings to the selected node, and an unreadable index or a broken table yields
 * errors instead of values. Each test loads a document body, fetches typed interfaces by name,
 * changes the index node and checks what the indexed node then returns; callback_recorder keeps
 * the names of fired nodes in firing order.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_pIndex_type.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using zt5::test::dbl_max;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::is_class;
using zt5::test::typed;

// Only the set of child elements decides the class, not their order: FloatIndexed lists pValue
// before pIndex and still gets the pIndex class. A node with its own Value is built as a plain
// value node although it also has pIndex, and pValueCopy wins over pIndex.
TEST(IndexedNodes, LoaderPicksTheClass)
{
    auto doc = zt5::test::load_body(R"(
        <Integer Name='I'><Value>0</Value></Integer>
        <Integer Name='Indexed'><pIndex>I</pIndex><pValue>I</pValue><ValueDefault>0</ValueDefault></Integer>
        <Integer Name='OwnValue'><Value>1</Value><pIndex>I</pIndex></Integer>
        <Integer Name='Copies'><pIndex>I</pIndex><pValue>I</pValue><pValueCopy>I</pValueCopy></Integer>
        <Float Name='FloatIndexed'><pValue>I</pValue><pIndex>I</pIndex><ValueDefault>0</ValueDefault></Float>
        <Float Name='FloatOwn'><pIndex>I</pIndex><Value>1</Value></Float>)");
    // Stops the test here, so the node lookups below never dereference a null document.
    ASSERT_NE(doc, nullptr);
    using namespace impl;
    EXPECT_TRUE(is_class<integer_pIndex_type>(zt5::test::node(*doc, "Indexed")));
    EXPECT_TRUE(is_class<integer_floating_value_type>(zt5::test::node(*doc, "OwnValue")));
    EXPECT_TRUE(is_class<integer_pValueCopy_type>(zt5::test::node(*doc, "Copies")));
    EXPECT_TRUE(is_class<float_pIndex_type>(zt5::test::node(*doc, "FloatIndexed")));
    EXPECT_TRUE(is_class<float_floating_value_type>(zt5::test::node(*doc, "FloatOwn")));
}

// The table of the edge cases: index 2 selects 20, an unknown index the default 99.
struct literal_table
{
    // The body runs after every member initializer, so the document and the three references
    // already exist when the recorder starts watching all of the document's nodes.
    literal_table()
    {
        callbacks.watch(*doc);
    }

    // doc must stay the first member: index, x and f are initialised from it in declaration order.
    // X holds two entries for index 2, and the tests read 20, so the later duplicate (21) is never
    // used.
    std::unique_ptr<IGenICamDoc> doc = zt5::test::load_body(R"(
        <Integer Name='Index'><Value>2</Value></Integer>
        <Integer Name='X'><pIndex>Index</pIndex>
          <ValueIndexed Index='1'>10</ValueIndexed><ValueIndexed Index='2'>20</ValueIndexed>
          <ValueIndexed Index='2'>21</ValueIndexed><ValueDefault>99</ValueDefault></Integer>
        <Float Name='F'><pIndex>Index</pIndex>
          <ValueIndexed Index='1'>1.5</ValueIndexed><ValueIndexed Index='2'>2.5</ValueIndexed>
          <ValueDefault>-0.5</ValueDefault></Float>)");
    IInteger& index = typed<IInteger>(*doc, "Index");
    IInteger& x = typed<IInteger>(*doc, "X");
    IFloat& f = typed<IFloat>(*doc, "F");
    callback_recorder callbacks;
};

TEST(IndexedNodes, LiteralEntriesAndTheDefault)
{
    literal_table t;
    // Binds names to the members of t in declaration order; they are references into t, not
    // copies.
    auto& [doc, index, x, f, callbacks] = t;

    struct row
    {
        int64_t index;
        int64_t integer;
        double floating;
    };
    // Rows with index 7 and -1 match no entry and fall back to the default, so a negative index is
    // not an error.
    for (const row r : {row{2, 20, 2.5}, row{1, 10, 1.5}, row{7, 99, -0.5}, row{-1, 99, -0.5}}) {
        SCOPED_TRACE(r.index);
        // Cleared per row so each check sees only the callbacks of that row's index write.
        callbacks.fired.clear();
        ASSERT_FALSE(index.set_val(r.index, 0));
        EXPECT_EQ(x.get_val(0).value_or(0), r.integer);
        EXPECT_EQ(f.get_val(0).value_or(0), r.floating);
        // Index already holds 2, so the first row writes an unchanged value and its callbacks are
        // not checked; for the other rows the index fires before the two nodes that depend on it.
        if (r.index != 2) {
            EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"Index", "X", "F"}));
        }
    }
}

TEST(IndexedNodes, WritesChangeLiteralEntriesInMemory)
{
    literal_table t;
    auto& [doc, index, x, f, callbacks] = t;

    // With index 2 selected, the write replaces the in-memory literal 20; no other node depends on
    // X, so only X fires.
    ASSERT_FALSE(x.set_val(25, 0));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"X"});
    EXPECT_EQ(x.get_val(0).value_or(0), 25);
    ASSERT_FALSE(x.set_val(25, 0));
    EXPECT_EQ(callbacks.fired.size(), 1U) << "an equal value fires nothing";
    // NaN fails the range check unless skip_value_checks is passed.
    EXPECT_EQ(f.set_val(std::nan(""), 0), code(error::value_out_of_range));
    ASSERT_FALSE(f.set_val(std::nan(""), skip_value_checks));
    ASSERT_FALSE(f.set_val(std::nan(""), skip_value_checks));
    // Count trace: 1 after the write of 25, 2 after the first NaN, 3 after the second, because a
    // comparison with a stored NaN never reports equality.
    EXPECT_EQ(callbacks.fired.size(), 3U) << "NaN never equals the literal";

    // The other entries and the default keep their values; an unmatched index writes the default.
    ASSERT_FALSE(index.set_val(1, 0));
    EXPECT_EQ(x.get_val(0).value_or(0), 10);
    ASSERT_FALSE(index.set_val(5, 0));
    // Index 5 matches no entry, so -4 goes into the default; index 6 then reads the same -4,
    // showing all unmatched indices share one default.
    ASSERT_FALSE(x.set_val(-4, 0));
    ASSERT_FALSE(index.set_val(6, 0));
    EXPECT_EQ(x.get_val(0).value_or(0), -4);
    ASSERT_FALSE(index.set_val(2, 0));
    EXPECT_EQ(x.get_val(0).value_or(0), 25);
}

TEST(IndexedNodes, NodeEntries)
{
    // device_document supplies a port named Device backed by in-memory bytes; X mixes two node
    // entries, one literal entry and a default node.
    zt5::test::device_document d(R"(
        <Integer Name='Index'><Value>1</Value></Integer>
        <IntReg Name='Byte'><pPort>Device</pPort><Address>0</Address><Length>1</Length></IntReg>
        <Integer Name='Limited'><Value>5</Value><Max>100</Max><Representation>HexNumber</Representation>
          <Unit>px</Unit></Integer>
        <Integer Name='Fallback'><Value>0</Value></Integer>
        <Integer Name='X'><pIndex>Index</pIndex><pValueIndexed Index='1'>Byte</pValueIndexed>
          <pValueIndexed Index='2'>Limited</pValueIndexed><ValueIndexed Index='3'>0</ValueIndexed>
          <pValueDefault>Fallback</pValueDefault></Integer>)");
    auto& index = d.integer("Index");
    auto& x = d.integer("X");
    callback_recorder callbacks;
    callbacks.watch(x);

    // Index 1: the register, with its own limits and checks.
    d.device.set_bytes(0, {42});
    EXPECT_EQ(x.get_val(0).value_or(0), 42);
    // A one-byte unsigned register has a maximum of 255, and X reports the entry's limit.
    EXPECT_EQ(x.get_max(0).value_or(0), 255);
    EXPECT_EQ(x.set_val(256, 0), code(error::value_out_of_range));
    // 256 is rejected before anything reaches the device, so no write is counted.
    EXPECT_EQ(d.device.writes, 0);
    ASSERT_FALSE(x.set_val(200, 0));
    EXPECT_EQ(d.device.bytes(0, 1), std::vector<uint8_t>{200});
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"X"}) << "a change of the entry's node reaches the node";

    // Index 2: an Integer with a maximum and display settings of its own.
    ASSERT_FALSE(index.set_val(2, 0));
    // Limited's own Max of 100 applies through X, and the rejected write leaves Limited at 5.
    EXPECT_EQ(x.set_val(101, 0), code(error::value_out_of_range));
    EXPECT_EQ(d.integer("Limited").get_val(0).value_or(0), 5);
    EXPECT_EQ(x.get_representation(), IntRepresentation_t::HexNumber);
    EXPECT_EQ(x.get_unit(), "px");

    // Index 3: a literal has the full range and increment 1.
    ASSERT_FALSE(index.set_val(3, 0));
    EXPECT_EQ(x.get_min(0).value_or(0), i64_min);
    EXPECT_EQ(x.get_max(0).value_or(0), i64_max);
    EXPECT_EQ(x.get_inc(0).value_or(0), 1);
    EXPECT_EQ(x.get_representation(), IntRepresentation_t::PureNumber);
    EXPECT_TRUE(x.get_unit().empty());

    // An unmatched index reads and writes the default node, whose changes alone do not reach X.
    ASSERT_FALSE(index.set_val(9, 0));
    // The index change above may fire X; clearing leaves only what the write to the default
    // causes.
    callbacks.fired.clear();
    ASSERT_FALSE(x.set_val(7, 0));
    EXPECT_EQ(d.integer("Fallback").get_val(0).value_or(0), 7);
    EXPECT_EQ(x.get_val(0).value_or(0), 7);
    EXPECT_TRUE(callbacks.fired.empty());
}

TEST(IndexedNodes, AccessModeAndValidValuesFollowTheEntry)
{
    // X has its own Min of 2, which is applied on top of whichever entry is selected.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Index'><Value>1</Value></Integer>
        <Integer Name='RO'><ImposedAccessMode>RO</ImposedAccessMode><Value>3</Value></Integer>
        <Integer Name='Set'><Value>5</Value><ValidValueSet>1;5;9</ValidValueSet></Integer>
        <Integer Name='X'><pIndex>Index</pIndex><pValueIndexed Index='1'>RO</pValueIndexed>
          <pValueIndexed Index='2'>Set</pValueIndexed><ValueDefault>0</ValueDefault><Min>2</Min></Integer>
        <Float Name='F'><pIndex>Index</pIndex><pValueIndexed Index='1'>RO</pValueIndexed>
          <pValueIndexed Index='2'>Set</pValueIndexed><ValueDefault>0</ValueDefault></Float>)");
    ASSERT_NE(doc, nullptr);
    auto& index = typed<IInteger>(*doc, "Index");
    auto& x = typed<IInteger>(*doc, "X");
    auto& f = typed<IFloat>(*doc, "F");
    // Index 1 selects the RO entry, so X and F both report RO and X refuses writes.
    EXPECT_EQ(x.get_access_mode(), Access_t::RO);
    EXPECT_EQ(x.set_val(3, 0), code(error::access_denied));
    EXPECT_EQ(f.get_access_mode(), Access_t::RO);
    EXPECT_FALSE(x.has_valid_value_set());

    ASSERT_FALSE(index.set_val(2, 0));
    EXPECT_EQ(x.get_access_mode(), Access_t::RW);
    EXPECT_TRUE(x.has_valid_value_set());
    EXPECT_EQ(x.get_valid_value_set(0).value_or(std::vector<int64_t>{}), (std::vector<int64_t>{5, 9}))
        << "the entry's set, cut to this node's own minimum";
    // 1 is in the entry's set but was cut away by X's own minimum, so the write is refused.
    EXPECT_EQ(x.set_val(1, 0), code(error::not_in_valid_value_set));
    ASSERT_FALSE(x.set_val(9, 0));
    EXPECT_TRUE(f.has_valid_value_set());
    // F has no minimum of its own and gets the entry's full set as doubles.
    EXPECT_EQ(f.get_valid_value_set(0).value_or(std::vector<double>{}), (std::vector<double>{1, 5, 9}));

    // Index 3 matches nothing, so both nodes fall back to their literal default, which is RW and
    // has no valid value set.
    ASSERT_FALSE(index.set_val(3, 0));
    EXPECT_EQ(x.get_access_mode(), Access_t::RW);
    EXPECT_FALSE(f.has_valid_value_set());
    EXPECT_EQ(error_of(f.get_valid_value_set(0)), code(error::not_implemented));
    EXPECT_EQ(error_of(f.get_inc(0)), code(error::not_implemented));
    // A float literal spans the full finite double range, so dbl_max is accepted and infinity is
    // not.
    EXPECT_EQ(f.get_min(0).value_or(0), -dbl_max);
    ASSERT_FALSE(f.set_val(dbl_max, 0));
    EXPECT_EQ(f.set_val(std::numeric_limits<double>::infinity(), 0), code(error::value_out_of_range));
}

TEST(IndexedNodes, FloatDisplaySettings)
{
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Index'><Value>1</Value></Integer>
        <Float Name='Entry'><Value>0</Value><Representation>Logarithmic</Representation><Unit>dB</Unit>
          <DisplayNotation>Scientific</DisplayNotation><DisplayPrecision>2</DisplayPrecision></Float>
        <Float Name='Inherits'><pIndex>Index</pIndex><pValueIndexed Index='1'>Entry</pValueIndexed>
          <ValueDefault>0</ValueDefault><DisplayPrecision>bad</DisplayPrecision></Float>
        <Float Name='Own'><pIndex>Index</pIndex><pValueIndexed Index='1'>Entry</pValueIndexed>
          <ValueDefault>0</ValueDefault><Representation>Linear</Representation><Unit>V</Unit>
          <DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>9</DisplayPrecision></Float>)");
    ASSERT_NE(doc, nullptr);
    // Created after loading, so only log lines caused by the getters below are recorded.
    zt5::test::genicam_log_recorder log;
    auto& inherits = typed<IFloat>(*doc, "Inherits");
    // Inherits sets none of these itself and reports the selected entry's representation, unit,
    // notation and precision.
    EXPECT_EQ(inherits.get_representation(), FloatRepresentation_t::Logarithmic);
    EXPECT_EQ(inherits.get_unit(), "dB");
    EXPECT_EQ(inherits.get_display_notation(), DisplayNotation_t::Scientific);
    EXPECT_EQ(inherits.get_display_precision(), 2);
    EXPECT_TRUE(log.all().empty()) << "an invalid own text falls back without a log";
    auto& own = typed<IFloat>(*doc, "Own");
    // Own settings replace the entry's.
    EXPECT_EQ(own.get_representation(), FloatRepresentation_t::Linear);
    EXPECT_EQ(own.get_unit(), "V");
    EXPECT_EQ(own.get_display_notation(), DisplayNotation_t::Fixed);
    EXPECT_EQ(own.get_display_precision(), 9);

    // Index 2 selects no entry, so Inherits shows the literal defaults; its unparsable own
    // precision still yields the default 6.
    ASSERT_FALSE(typed<IInteger>(*doc, "Index").set_val(2, 0));
    EXPECT_EQ(inherits.get_representation(), FloatRepresentation_t::PureNumber);
    EXPECT_TRUE(inherits.get_unit().empty());
    EXPECT_EQ(inherits.get_display_notation(), DisplayNotation_t::Automatic);
    EXPECT_EQ(inherits.get_display_precision(), 6);
}

TEST(IndexedNodes, LiteralsAreReadAsTheNodeKind)
{
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Index'><Value>1</Value></Integer>
        <Integer Name='X'><pIndex>Index</pIndex><ValueIndexed Index='1'>1.5</ValueIndexed>
          <ValueDefault>0x10</ValueDefault></Integer>
        <Float Name='F'><pIndex>Index</pIndex><ValueIndexed Index='1'>1.5</ValueIndexed>
          <ValueDefault>1e3</ValueDefault></Float>)");
    ASSERT_NE(doc, nullptr);
    // Literals are parsed as the node's kind: "1.5" reads as 1 for the Integer, "0x10" as 16 and
    // "1e3" as 1000.0.
    EXPECT_EQ(typed<IInteger>(*doc, "X").get_val(0).value_or(0), 1);
    EXPECT_EQ(typed<IFloat>(*doc, "F").get_val(0).value_or(0), 1.5);
    // Index 0 matches no entry, so both nodes read their defaults.
    ASSERT_FALSE(typed<IInteger>(*doc, "Index").set_val(0, 0));
    EXPECT_EQ(typed<IInteger>(*doc, "X").get_val(0).value_or(0), 16);
    EXPECT_EQ(typed<IFloat>(*doc, "F").get_val(0).value_or(0), 1000.0);
}

TEST(IndexedNodes, IndexThatCannotBeRead)
{
    // Index's availability comes from Zero, whose value is 0, so the index cannot be read.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Zero'><Value>0</Value></Integer>
        <Integer Name='Index'><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>
        <Integer Name='Entry'><Value>1</Value><Max>5</Max></Integer>
        <Integer Name='X'><pIndex>Index</pIndex><pValueIndexed Index='1'>Entry</pValueIndexed>
          <ValueDefault>0</ValueDefault></Integer>
        <Float Name='F'><pIndex>Index</pIndex><pValueIndexed Index='1'>Entry</pValueIndexed>
          <ValueDefault>0</ValueDefault></Float>)");
    ASSERT_NE(doc, nullptr);
    const auto unavailable = code(error::node_not_available);
    auto& x = typed<IInteger>(*doc, "X");
    // Reads and writes through X fail with node_not_available, while the limits and access mode
    // fall back to defaults instead of failing.
    EXPECT_EQ(error_of(x.get_val(0)), unavailable);
    EXPECT_EQ(x.set_val(1, 0), unavailable);
    EXPECT_EQ(x.get_min(0).value_or(0), i64_min) << "the limits fall back to the defaults";
    EXPECT_EQ(x.get_max(0).value_or(0), i64_max);
    EXPECT_EQ(x.get_access_mode(), Access_t::RW);
    auto& f = typed<IFloat>(*doc, "F");
    EXPECT_EQ(error_of(f.get_val(0)), unavailable);
    EXPECT_EQ(f.get_max(0).value_or(0), dbl_max);
    // The entry itself remains readable; only access through the indexed node fails.
    EXPECT_EQ(typed<IInteger>(*doc, "Entry").get_val(0).value_or(0), 1);
}

TEST(IndexedNodes, BrokenTablesAndCycles)
{
    // Created before loading so the load-time messages are recorded.
    zt5::test::genicam_log_recorder log;
    // NoIndex names a missing index node, WrongIndex uses a Float as index, NoDefault has no
    // default, A and B index each other, and Self lists itself as an entry.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Index'><Value>1</Value></Integer>
        <Float Name='NotInteger'><Value>1</Value></Float>
        <Integer Name='NoIndex'><pIndex>Missing</pIndex><ValueDefault>3</ValueDefault></Integer>
        <Float Name='WrongIndex'><pIndex>NotInteger</pIndex><ValueDefault>3</ValueDefault></Float>
        <Integer Name='NoDefault'><pIndex>Index</pIndex><ValueIndexed Index='1'>5</ValueIndexed></Integer>
        <Integer Name='A'><pIndex>B</pIndex><ValueDefault>1</ValueDefault></Integer>
        <Integer Name='B'><pIndex>A</pIndex><ValueDefault>1</ValueDefault></Integer>
        <Integer Name='Self'><pIndex>Index</pIndex><pValueIndexed Index='1'>Self</pValueIndexed>
          <ValueDefault>1</ValueDefault></Integer>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Integer ('NoIndex'). Invalid or no IInteger base 'pIndex' element.",
                               "Float ('WrongIndex'). Invalid or no IInteger base 'pIndex' element.",
                               "Integer ('NoDefault'). Invalid or no 'pValueDefault'/'ValueDefault' element.",
                           }));
    log.clear();
    const auto invalid = code(error::invalid_document);
    auto& no_index = typed<IInteger>(*doc, "NoIndex");
    // An invalid pIndex makes reads and writes return invalid_document, but the maximum still
    // falls back to i64_max.
    EXPECT_EQ(error_of(no_index.get_val(0)), invalid);
    EXPECT_EQ(no_index.set_val(1, 0), invalid);
    EXPECT_EQ(no_index.get_max(0).value_or(0), i64_max);
    EXPECT_EQ(error_of(typed<IFloat>(*doc, "WrongIndex").get_val(0)), invalid);

    // Without a default the table is empty: every index reads the all-zero default, and writes change it.
    auto& no_default = typed<IInteger>(*doc, "NoDefault");
    // value_or(-1) keeps a failed read from passing as the expected 0.
    EXPECT_EQ(no_default.get_val(0).value_or(-1), 0);
    ASSERT_FALSE(no_default.set_val(8, 0));
    EXPECT_EQ(no_default.get_val(0).value_or(-1), 8);

    zt5::test::genicam_log_recorder quiet(0);
    for (const char* name : {"A", "B", "Self"}) {
        SCOPED_TRACE(name);
        auto& n = typed<IInteger>(*doc, name);
        // Each cycle is reported as invalid_document on read and write rather than recursing.
        EXPECT_EQ(error_of(n.get_val(0)), invalid);
        EXPECT_EQ(n.set_val(2, 0), invalid);
        (void)n.get_min(0);
        (void)n.get_representation();
        (void)n.has_valid_value_set();
        (void)n.get_access_mode();
    }
}

} // namespace
