/*
 * Tests for GenICam Integer nodes and the shared value-check helpers. Each test loads an XML body
 * through the doc fixture, looks nodes up by name and drives them through IInteger, comparing
 * returned values and error codes. callback_recorder and genicam_log_recorder capture callback
 * order and log text as side channels. The first tests cover which class the loader builds and how
 * unreadable elements are reported; the middle ones cover limits, write checks, value nodes, value
 * copies, callbacks and cycles; the last ones call check_int_value and check_float_range directly
 * on fake nodes.
 */
#include "device_port.h"
#include "doc_fixture.h"
#include "fake_nodes.h"

#include "impl/genicam_integer.h"
#include "impl/value_check.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using zt5::test::inf;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::is_class;
using zt5::test::typed;

// --- the classes ---------------------------------------------------------------------------

TEST(IntegerNodes, LoaderPicksTheClass)
{
    // The class follows from the elements present: a literal Value with an RO imposed mode gives
    // the constant class, a literal Value with any other imposed mode (even the unknown 'xx')
    // gives the floating class, pValue gives the linked class and any pValueCopy gives the copy
    // class. A node with neither Value nor pValue is not created, so find_node returns null for
    // 'Nothing'.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='A'><Value>1</Value></Integer>
        <Integer Name='Constant'><ImposedAccessMode>RO</ImposedAccessMode><Value>5</Value></Integer>
        <Integer Name='Own'><ImposedAccessMode>xx</ImposedAccessMode><Value>5</Value></Integer>
        <Integer Name='Linked'><pValue>A</pValue></Integer>
        <Integer Name='Copies'><pIndex>A</pIndex><pValue>A</pValue><pValueCopy>A</pValueCopy></Integer>
        <Integer Name='Nothing'><Min>0</Min></Integer>)");
    ASSERT_NE(doc, nullptr);
    using namespace impl;
    EXPECT_TRUE(is_class<integer_constant_value_type>(zt5::test::node(*doc, "Constant")));
    EXPECT_TRUE(is_class<integer_floating_value_type>(zt5::test::node(*doc, "Own")));
    EXPECT_TRUE(is_class<integer_pValue_type>(zt5::test::node(*doc, "Linked")));
    EXPECT_TRUE(is_class<integer_pValueCopy_type>(zt5::test::node(*doc, "Copies")));
    EXPECT_EQ(doc->find_node("Nothing"), nullptr);
}

TEST(IntegerNodes, ConstantAndOwnValue)
{
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Constant'><ImposedAccessMode>RO</ImposedAccessMode><Value>5</Value></Integer>
        <Integer Name='Own'><Value>0xFFFFFFFFFFFFFFF0</Value></Integer>)");
    ASSERT_NE(doc, nullptr);
    auto& constant = typed<IInteger>(*doc, "Constant");
    EXPECT_EQ(constant.get_val(0).value_or(0), 5);
    // The refusal is not lifted by skip_node_checks, so it does not depend on the flags passed to
    // set_val.
    EXPECT_EQ(constant.set_val(5, 0), code(error::access_denied));
    EXPECT_EQ(constant.set_val(5, skip_node_checks), code(error::access_denied));

    auto& own = typed<IInteger>(*doc, "Own");
    // The hex text is above the int64 range, so it is kept as a bit pattern: 0xFFFFFFFFFFFFFFF0
    // reads back as -16.
    EXPECT_EQ(own.get_val(0).value_or(0), static_cast<int64_t>(0xFFFFFFFFFFFFFFF0)) << "hex text is bits";
    // With no Min, Max or Inc element the node reports the whole int64 range and an increment of
    // 1.
    EXPECT_EQ(own.get_min(0).value_or(0), i64_min);
    EXPECT_EQ(own.get_max(0).value_or(0), i64_max);
    EXPECT_EQ(own.get_inc(0).value_or(0), 1);
    EXPECT_FALSE(own.has_valid_value_set());
    // A node without a set reports not_implemented here rather than an empty vector.
    EXPECT_EQ(error_of(own.get_valid_value_set(0)), code(error::not_implemented));
    EXPECT_EQ(own.get_representation(), IntRepresentation_t::PureNumber);
    EXPECT_TRUE(own.get_unit().empty());

    callback_recorder callbacks;
    callbacks.watch(*doc);
    // set_val returns an empty error_code on success, which converts to false for ASSERT_FALSE;
    // the first write changes the value and fires once, the second writes the same value.
    ASSERT_FALSE(own.set_val(i64_min, 0));
    EXPECT_EQ(own.get_val(0).value_or(0), i64_min);
    ASSERT_FALSE(own.set_val(i64_min, 0));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"Own"}) << "an equal value fires nothing";
}

TEST(IntegerNodes, UnreadableValuesAreLogged)
{
    // The recorder is created before load_body so it captures the messages written while the
    // document is parsed.
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body(R"(
        <Integer Name='C'><ImposedAccessMode>RO</ImposedAccessMode><Value>x</Value></Integer>
        <Integer Name='V'><Value>abc</Value><Representation>HexNumber</Representation><Unit>ms</Unit></Integer>
        <Integer Name='P'><pValue>Missing</pValue></Integer>
        <Integer Name='Q'><pValue>Missing</pValue><pValueCopy>V</pValueCopy></Integer>)");
    ASSERT_NE(doc, nullptr);
    // The bad text is quoted for 'V' and 'P' but not for 'C' or 'Q', so each expected line must
    // match its case word for word.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Integer ('C'). Failed to parse or resolve 'Value' xml element.",
                               "Integer ('V'). Failed to parse or resolve 'Value' ('abc') xml element.",
                               "Integer ('P'). Failed to parse or resolve 'pValue' ('Missing') xml element.",
                               "Integer ('Q'). Failed to parse or resolve 'pValue' xml element.",
                           }));
    auto& v = typed<IInteger>(*doc, "V");
    // A Value that failed to parse leaves the node readable with value 0, and the Representation
    // and Unit elements are still taken.
    EXPECT_EQ(v.get_val(0).value_or(1), 0);
    EXPECT_EQ(v.get_representation(), IntRepresentation_t::HexNumber);
    EXPECT_EQ(v.get_unit(), "ms");

    // Nodes without a value node touch nothing.
    auto& p = typed<IInteger>(*doc, "P");
    // With pValue unresolved, the linked node answers invalid_document for reads, writes and
    // limits, while the copy node 'Q' answers not_implemented for value, write and increment yet
    // still reports the full int64 range for min and max.
    EXPECT_EQ(error_of(p.get_val(0)), code(error::invalid_document));
    EXPECT_EQ(p.set_val(1, 0), code(error::invalid_document));
    EXPECT_EQ(error_of(p.get_min(0)), code(error::invalid_document));
    EXPECT_FALSE(p.has_valid_value_set());
    auto& q = typed<IInteger>(*doc, "Q");
    EXPECT_EQ(error_of(q.get_val(0)), code(error::not_implemented));
    EXPECT_EQ(q.set_val(1, 0), code(error::not_implemented));
    EXPECT_EQ(q.get_min(0).value_or(0), i64_min);
    EXPECT_EQ(q.get_max(0).value_or(0), i64_max);
    EXPECT_EQ(error_of(q.get_inc(0)), code(error::not_implemented));
}

// --- limits and write checks ---------------------------------------------------------------

TEST(IntegerNodes, WriteChecksOfAnOwnValue)
{
    // Each row loads a fresh document in which X holds 0, so after a rejected write X still reads
    // 0 and after an accepted one it reads the written value. 'Hidden' is made unavailable through
    // pIsAvailable pointing at 'Zero'.
    struct row
    {
        const char* limits;
        int64_t value;
        std::error_code expected;
        unsigned flags = 0;
    };
    const auto out_of_range = code(error::value_out_of_range);
    const auto increment = code(error::not_dividable_by_increment);
    const auto not_in_set = code(error::not_in_valid_value_set);
    // The increment is measured from 0, not from Min: with Min 1 and Inc 2, 3 fails because 3 % 2
    // = 1, though 3 - 1 = 2 would divide. A negative Inc counts by its size (10 passes with -5, 12
    // fails), Inc 0 switches the test off, and fractional limits let 3 pass Max 2.5 and -3 pass
    // Min -2.5. Values outside Min and Max but inside the set's reach fail as not_in_set. With
    // pMin on the unavailable node, -7 passes despite the set {1}, while Max still rejects 10.
    const row rows[] = {
        {"<Min>0</Min><Max>100</Max><Inc>10</Inc>", 50, {}},
        {"<Min>0</Min><Max>100</Max><Inc>10</Inc>", 55, increment},
        {"<Min>0</Min><Max>100</Max><Inc>10</Inc>", 110, out_of_range},
        {"<Min>0</Min><Max>100</Max><Inc>10</Inc>", -10, out_of_range},
        {"<Min>0</Min><Max>100</Max><Inc>10</Inc>", 55, {}, skip_value_checks},
        {"<Min>1</Min><Inc>2</Inc>", 3, increment},
        {"<Min>1</Min><Inc>2</Inc>", 4, {}},
        {"<Inc>-5</Inc>", 10, {}},
        {"<Inc>-5</Inc>", 12, increment},
        {"<Inc>0</Inc>", 13, {}},
        {"<Inc>-9223372036854775808</Inc>", i64_min, {}},
        {"<Inc>-9223372036854775808</Inc>", 0, {}},
        {"<Inc>-9223372036854775808</Inc>", i64_max, increment},
        {"<Inc>-1</Inc>", i64_min, {}},
        {"<Max>2.5</Max>", 3, {}},
        {"<Max>2.5</Max>", 4, out_of_range},
        {"<Min>-2.5</Min>", -3, {}},
        {"<Min>-2.5</Min>", -4, out_of_range},
        {"<ValidValueSet>10;1;5;5</ValidValueSet><Min>2</Min><Max>9</Max>", 1, not_in_set},
        {"<ValidValueSet>10;1;5;5</ValidValueSet><Min>2</Min><Max>9</Max>", 5, {}},
        {"<ValidValueSet>10;1;5;5</ValidValueSet><Min>2</Min><Max>9</Max>", 10, not_in_set},
        {"<ValidValueSet>10;1;5;5</ValidValueSet><Min>20</Min>", 20, not_in_set},
        {"<ValidValueSet>1;3</ValidValueSet><Inc>2</Inc>", 3, increment},
        {"<pMin>Hidden</pMin><ValidValueSet>1</ValidValueSet><Max>9</Max>", -7, {}},
        {"<pMin>Hidden</pMin><ValidValueSet>1</ValidValueSet><Max>9</Max>", 10, out_of_range},
        {"<pInc>Hidden</pInc>", 7, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.limits << " value " << r.value);
        auto doc = zt5::test::load_body(std::string(R"(
            <Integer Name='Zero'><Value>0</Value></Integer>
            <Integer Name='Hidden'><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>
            <Integer Name='X'><Value>0</Value>)") + r.limits + "</Integer>");
        ASSERT_NE(doc, nullptr);
        auto& x = typed<IInteger>(*doc, "X");
        // The recorder is created after loading, so it holds only what set_val writes.
        zt5::test::genicam_log_recorder log;
        EXPECT_EQ(x.set_val(r.value, r.flags), r.expected);
        EXPECT_EQ(x.get_val(0).value_or(-1), r.expected ? 0 : r.value);
        if (r.expected) {
            // A failed check writes exactly one info-level message carrying the value and the
            // error's own message text.
            ASSERT_EQ(log.all().size(), 1U);
            EXPECT_EQ(log.all()[0].level, impl::log_level_info);
            EXPECT_EQ(log.texts()[0], fmt::format("Integer ('X'). Failed range check for parameter value={}. Err: {}.",
                                                  r.value, r.expected.message()));
        }
    }
}

TEST(IntegerNodes, ValidValueSetParsing)
{
    struct row
    {
        const char* text;
        std::vector<int64_t> values;
        size_t logs;
    };
    // The parsed set is sorted and keeps duplicates, and a decimal item is cut to its integer
    // part. A trailing empty item is silent, a leading or inner one logs once. When no item
    // parses, each bad item logs plus one summary line: "x;y" gives 2 + 1 = 3 and " 5" gives 1 + 1
    // = 2, so a leading space is not accepted.
    const row rows[] = {
        {"10;1;5;5", {1, 5, 5, 10}, 0},
        {"1;x;2", {1, 2}, 1},
        {"1;2;", {1, 2}, 0},
        {";1", {1}, 1},
        {"1;;2", {1, 2}, 1},
        {"2.5", {2}, 0},
        {"x;y", {}, 3},
        {" 5", {}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        zt5::test::genicam_log_recorder log;
        auto doc = zt5::test::load_body(fmt::format(
            "<Integer Name='X'><Value>0</Value><ValidValueSet>{}</ValidValueSet></Integer>", r.text));
        ASSERT_NE(doc, nullptr);
        auto& x = typed<IInteger>(*doc, "X");
        EXPECT_EQ(log.all().size(), r.logs);
        // An empty result means the node has no set, so get_valid_value_set fails and value_or
        // yields {-1}; an empty expected vector is mapped to that same sentinel before comparing.
        EXPECT_EQ(x.has_valid_value_set(), !r.values.empty());
        const auto set = x.get_valid_value_set(0);
        EXPECT_EQ(set.value_or(std::vector<int64_t>{-1}), r.values.empty() ? std::vector<int64_t>{-1} : r.values);
    }
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body("<Integer Name='X'><Value>0</Value><ValidValueSet>x;1</ValidValueSet></Integer>");
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "ValidValueSet, node='Integer ('X')'. Failed to parse integer in 'x' of ValidValueSet: 'x;1'."});
    // Only the last message is compared, because a per-item message for 'y' comes before the
    // summary line.
    log.clear();
    doc = zt5::test::load_body("<Integer Name='X'><Value>0</Value><ValidValueSet>y</ValidValueSet></Integer>");
    EXPECT_EQ(log.texts().back(), "ValidValueSet, node='Integer ('X')'. Failed to parse ValidValueSet 'y'.");
}

TEST(IntegerNodes, ValueNodeOverARegisterAndOtherKinds)
{
    auto doc = zt5::test::load_body(R"(
        <Port Name='Device'/>
        <IntReg Name='Byte'><Address>0</Address><Length>1</Length><pPort>Device</pPort></IntReg>
        <IntReg Name='ReadOnly'><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode>
          <pPort>Device</pPort></IntReg>
        <Boolean Name='Flag'><Value>true</Value></Boolean>
        <Enumeration Name='Choice'><EnumEntry Name='Seven'><Value>7</Value></EnumEntry><Value>7</Value></Enumeration>
        <Integer Name='OverByte'><pValue>Byte</pValue></Integer>
        <Integer Name='OverReadOnly'><pValue>ReadOnly</pValue></Integer>
        <Integer Name='OverFlag'><pValue>Flag</pValue></Integer>
        <Integer Name='OverChoice'><pValue>Choice</pValue></Integer>
        <Integer Name='NarrowedByte'><pValue>Byte</pValue><Max>100</Max></Integer>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::counting_device_port device;
    // The port is bound to a counting fake device at offset 0, so register reads and writes go to
    // its byte store and are counted.
    ASSERT_FALSE(typed<IPort>(*doc, "Device").bind(&device, 0));

    auto& over_byte = typed<IInteger>(*doc, "OverByte");
    // With no limits of its own, the Integer takes its range from the one-byte IntReg, 0 to 255.
    EXPECT_EQ(over_byte.get_min(0).value_or(-1), 0);
    EXPECT_EQ(over_byte.get_max(0).value_or(-1), 255);
    EXPECT_EQ(over_byte.set_val(300, 0), code(error::value_out_of_range));
    EXPECT_EQ(device.calls(), 0) << "the check runs before the register is touched";
    ASSERT_FALSE(over_byte.set_val(200, 0));
    // 200 fits one byte and lands at address 0, the register's Address.
    EXPECT_EQ(device.bytes(0, 1), std::vector<uint8_t>{200});
    EXPECT_EQ(over_byte.get_val(0).value_or(0), 200);
    // NarrowedByte's own Max 100 narrows the register's 255, so 101 is out of range.
    EXPECT_EQ(typed<IInteger>(*doc, "NarrowedByte").set_val(101, 0), code(error::value_out_of_range));

    auto& over_read_only = typed<IInteger>(*doc, "OverReadOnly");
    // The access mode comes from the value node, so an RO register makes the Integer RO and writes
    // are denied.
    EXPECT_EQ(over_read_only.get_access_mode(), Access_t::RO);
    EXPECT_EQ(over_read_only.set_val(1, 0), code(error::access_denied));

    // A Boolean value node reads as 1 for true, and an Enumeration gives its current entry's
    // value; writing 8, which has no entry, fails with the enumeration's own error.
    EXPECT_EQ(typed<IInteger>(*doc, "OverFlag").get_val(0).value_or(0), 1);
    EXPECT_EQ(typed<IInteger>(*doc, "OverChoice").get_val(0).value_or(0), 7);
    EXPECT_EQ(typed<IInteger>(*doc, "OverChoice").set_val(8, 0), code(error::enum_entry_not_found));
}

TEST(IntegerNodes, ValueCopiesAreWrittenInDocumentOrder)
{
    // Only A to D are watched, so callbacks from 'Copy', 'Failing', 'Twice' and 'OverFlag'
    // themselves never appear in the recorder.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='A'><Value>0</Value><Max>50</Max><Inc>1</Inc></Integer>
        <Integer Name='B'><ImposedAccessMode>RO</ImposedAccessMode><Value>0</Value><Max>5</Max></Integer>
        <Integer Name='C'><Value>0</Value><Min>-3</Min></Integer>
        <Integer Name='D'><Value>0</Value></Integer>
        <Boolean Name='Flag'><Value>true</Value></Boolean>
        <Integer Name='Copy'><pValueCopy>C</pValueCopy><pValue>A</pValue><pValueCopy>D</pValueCopy></Integer>
        <Integer Name='Failing'><pValue>A</pValue><pValueCopy>B</pValueCopy><pValueCopy>C</pValueCopy></Integer>
        <Integer Name='Twice'><pValue>C</pValue><pValue>D</pValue><pValueCopy>A</pValueCopy></Integer>
        <Integer Name='OverFlag'><pValue>A</pValue><pValueCopy>Flag</pValueCopy></Integer>)");
    ASSERT_NE(doc, nullptr);
    callback_recorder callbacks;
    for (const char* n : {"A", "B", "C", "D"}) {
        callbacks.watch(zt5::test::node(*doc, n));
    }
    auto& copy = typed<IInteger>(*doc, "Copy");
    // The writes follow the XML order of pValue and pValueCopy children, not pValue first: C, then
    // A, then D.
    ASSERT_FALSE(copy.set_val(7, 0));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"C", "A", "D"}));
    EXPECT_EQ(copy.get_val(0).value_or(0), 7);
    // Worked: C's Min is -3 and A and D default to i64_min, so the largest is -3; A's Max is 50
    // and the others default to i64_max, so the smallest is 50.
    EXPECT_EQ(copy.get_min(0).value_or(0), -3) << "the largest minimum of the list";
    EXPECT_EQ(copy.get_max(0).value_or(0), 50) << "the smallest maximum of the list";

    auto& failing = typed<IInteger>(*doc, "Failing");
    // The limit is the smallest of A's 50, B's 5 and C's i64_max.
    EXPECT_EQ(failing.get_max(0).value_or(0), 5);
    EXPECT_EQ(failing.get_inc(0).value_or(0), 1) << "the value node's increment";
    callbacks.fired.clear();
    // 4 passes the limit of 5, so A is written before B's RO mode refuses and the loop stops; C
    // keeps the 7 written through 'Copy'.
    EXPECT_EQ(failing.set_val(4, 0), code(error::access_denied));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"A"}) << "A is written, B refuses, C is untouched";
    EXPECT_EQ(typed<IInteger>(*doc, "A").get_val(0).value_or(0), 4);
    EXPECT_EQ(typed<IInteger>(*doc, "C").get_val(0).value_or(0), 7);

    callbacks.fired.clear();
    ASSERT_FALSE(typed<IInteger>(*doc, "Twice").set_val(9, 0));
    // Both pValue children are written, in order, before the copy A.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"C", "D", "A"})) << "every pValue child is written";

    // A Boolean among the copies makes the combined minimum unavailable.
    EXPECT_EQ(error_of(typed<IInteger>(*doc, "OverFlag").get_min(0)), code(error::not_implemented));
}

TEST(IntegerNodes, LimitNodesAndValueNodesReachTheCallbacks)
{
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Limit'><Value>10</Value></Integer>
        <Integer Name='Bounded'><Value>0</Value><pMax>Limit</pMax></Integer>
        <Integer Name='Reader'><pValue>Bounded</pValue></Integer>)");
    ASSERT_NE(doc, nullptr);
    callback_recorder callbacks;
    // Watching the whole document records every node whose callback fires, dependents included.
    callbacks.watch(*doc);
    auto& limit = typed<IInteger>(*doc, "Limit");
    auto& bounded = typed<IInteger>(*doc, "Bounded");
    // The rejected write fires nothing, so the recorder afterwards holds only the three names from
    // the write to Limit.
    EXPECT_EQ(bounded.set_val(11, 0), code(error::value_out_of_range));
    ASSERT_FALSE(limit.set_val(20, 0));
    // Changing Limit fires Limit, then Bounded through its pMax, then Reader through its pValue.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"Limit", "Bounded", "Reader"}));
    ASSERT_FALSE(bounded.set_val(11, 0));
    // Reader's maximum follows its value node's pMax, now 20.
    EXPECT_EQ(typed<IInteger>(*doc, "Reader").get_max(0).value_or(0), 20);
}

TEST(IntegerNodes, CyclesOfValueNodesEnd)
{
    // A and B reach each other through pValue (and B also through pValueCopy), and E names itself,
    // so every call runs into a cycle.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='A'><pValue>B</pValue></Integer>
        <Integer Name='B'><pValue>A</pValue><pValueCopy>A</pValueCopy></Integer>
        <Enumeration Name='E'><pValue>E</pValue><EnumEntry Name='X'><Value>0</Value></EnumEntry></Enumeration>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::genicam_log_recorder log(0);
    const auto invalid = code(error::invalid_document);
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        auto& n = typed<IInteger>(*doc, name);
        // Each cycle ends in invalid_document for values, writes, limits and sets instead of
        // recursing without end, and the access mode falls back to RW.
        EXPECT_EQ(error_of(n.get_val(0)), invalid);
        EXPECT_EQ(n.set_val(1, 0), invalid);
        EXPECT_EQ(error_of(n.get_min(0)), invalid);
        EXPECT_FALSE(n.has_valid_value_set());
        EXPECT_EQ(error_of(n.get_valid_value_set(0)), invalid);
        EXPECT_EQ(n.get_access_mode(), Access_t::RW);
    }
    auto& e = typed<IEnumeration>(*doc, "E");
    EXPECT_EQ(error_of(e.get_int_value(0)), invalid);
    EXPECT_EQ(e.set_selected_entry(e.get_entries()[0], 0), invalid);
}

// --- the check functions -------------------------------------------------------------------

TEST(ValueChecks, IntegerTable)
{
    struct row
    {
        int64_t min;
        int64_t max;
        int64_t inc;
        std::vector<int64_t> valid;
        int64_t value;
        error expected;
    };
    // Here the set is given as the node reports it, so the table shows the increment failing
    // before set membership is tested ({1, 3} with Inc 2 rejects 3 as not_dividable). The rows
    // with i64_min as increment or value cover remainders that are hard to take in int64: i64_min
    // is a multiple of itself, of -1 and of 2, but not of 3, and -1 is not a multiple of i64_min.
    const row rows[] = {
        {0, 100, 10, {}, 50, error::success},
        {0, 100, 10, {}, 55, error::not_dividable_by_increment},
        {0, 100, 10, {}, -10, error::value_out_of_range},
        {0, 100, 10, {}, 110, error::value_out_of_range},
        {i64_min, i64_max, -5, {}, 10, error::success},
        {i64_min, i64_max, -5, {}, 12, error::not_dividable_by_increment},
        {i64_min, i64_max, 0, {}, 13, error::success},
        {i64_min, i64_max, i64_min, {}, i64_min, error::success},
        {i64_min, i64_max, i64_min, {}, -1, error::not_dividable_by_increment},
        {i64_min, i64_max, -1, {}, i64_min, error::success},
        {i64_min, i64_max, 3, {}, i64_min, error::not_dividable_by_increment},
        {i64_min, i64_max, 2, {}, i64_min, error::success},
        // The node's set as it reports it: already cut to its limits.
        {2, 10, 1, {5, 10}, 1, error::not_in_valid_value_set},
        {2, 10, 1, {5, 10}, 5, error::success},
        {2, 10, 1, {5, 10}, 7, error::not_in_valid_value_set},
        {0, 10, 2, {1, 3}, 3, error::not_dividable_by_increment},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.min << ".." << r.max << " inc " << r.inc << " value " << r.value);
        zt5::test::fake_integer node;
        node.min = r.min;
        node.max = r.max;
        node.inc = r.inc;
        node.valid_values = r.valid;
        // The result is the raw error number as uint32, 0 on success, and skip_value_checks makes
        // every row pass.
        EXPECT_EQ(impl::check_int_value(node, r.value, 0), static_cast<uint32_t>(r.expected));
        EXPECT_EQ(impl::check_int_value(node, r.value, skip_value_checks), 0U);
    }
    // A minimum that cannot be read skips its own test only.
    zt5::test::fake_integer node;
    // With the minimum unreadable, even i64_min passes, while the readable Max of 10 still rejects
    // 11.
    node.min_failure = code(error::node_not_available);
    node.max = 10;
    EXPECT_EQ(impl::check_int_value(node, i64_min, 0), 0U);
    EXPECT_EQ(impl::check_int_value(node, 11, 0), static_cast<uint32_t>(error::value_out_of_range));
}

TEST(ValueChecks, FloatRangeWithTolerance)
{
    const double nan = std::nan("");
    struct row
    {
        double min;
        double max;
        double value;
        bool passes;
    };
    constexpr double lowest = -std::numeric_limits<double>::max();
    constexpr double highest = std::numeric_limits<double>::max();
    // A small overshoot is accepted at both ends: Max 10 takes 10.00001 but not 10.00002, and Min
    // 0 takes -0.000009 but not -0.00001. NaN and both infinities fail even within the widest
    // limits, while 1e300 passes.
    const row rows[] = {
        {lowest, 10, 10.00001, true},  {lowest, 10, 10.00002, false}, {0, highest, -0.000009, true},
        {0, highest, -0.00001, false}, {lowest, highest, 1e300, true}, {lowest, highest, inf, false},
        {lowest, highest, -inf, false}, {lowest, highest, nan, false}, {0, 1, 0.5, true},
        {0, 1, -nan, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.min << ".." << r.max << " value " << r.value);
        zt5::test::fake_float node;
        node.min = r.min;
        node.max = r.max;
        EXPECT_EQ(impl::check_float_range(node, r.value, 0),
                  r.passes ? 0U : static_cast<uint32_t>(error::value_out_of_range));
        EXPECT_EQ(impl::check_float_range(node, r.value, skip_value_checks), 0U);
    }
    zt5::test::fake_float node;
    node.min_failure = code(error::node_not_available);
    node.max = 1;
    EXPECT_EQ(impl::check_float_range(node, -inf, 0), 0U) << "only the maximum is tested";
    EXPECT_NE(impl::check_float_range(node, 2, 0), 0U);

    // 1 and 1 + 1e-6 are within 1e-5, but NaN and infinity never count as within tolerance, even
    // of themselves.
    EXPECT_TRUE(impl::is_within_tolerance(1.0, 1.0 + 1e-6, 1e-5));
    EXPECT_FALSE(impl::is_within_tolerance(nan, nan, 1e-5));
    EXPECT_FALSE(impl::is_within_tolerance(inf, inf, 1e-5));
}

} // namespace
