/*
 * Tests Float nodes loaded from description text with load_body and driven through IFloat, with
 * one test on an Integer reading a Float. They check which implementation class the loader picks
 * for each mix of Value, pValue and access mode. They also check how writes are range checked and
 * when they fire callbacks, and how limits and display settings come from elements or linked
 * nodes. Further tests cover how a Float over an Integer converts in both directions, and how bad
 * text, missing links and cycles fail. Most tests watch the log or the callbacks through recorders
 * that are set up before the action they observe.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_float.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zt5::test::dbl_max;
using zt5::test::inf;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::is_class;
using zt5::test::typed;

// A quiet NaN. It compares unequal to everything, itself included, which several checks below rely
// on.
const double nan = std::nan("");

TEST(FloatNodes, LoaderPicksTheClass)
{
    // An RO node with a Value is a constant, and an RW node with both Value and pValue keeps its
    // own value class. pValue alone gives the linked class. A Float with neither Value nor pValue
    // is not created at all.
    auto doc = zt5::test::load_body(R"(
        <Float Name='A'><Value>1</Value></Float>
        <Float Name='Constant'><ImposedAccessMode>RO</ImposedAccessMode><Value>2.5</Value></Float>
        <Float Name='Own'><ImposedAccessMode>RW</ImposedAccessMode><Value>2.5</Value><pValue>A</pValue></Float>
        <Float Name='Linked'><pValue>A</pValue></Float>
        <Float Name='Nothing'><Min>0</Min></Float>)");
    ASSERT_NE(doc, nullptr);
    using namespace impl;
    EXPECT_TRUE(is_class<float_constant_value_type>(zt5::test::node(*doc, "Constant")));
    EXPECT_TRUE(is_class<float_floating_value_type>(zt5::test::node(*doc, "Own")));
    EXPECT_TRUE(is_class<float_pValue_type>(zt5::test::node(*doc, "Linked")));
    EXPECT_EQ(doc->find_node("Nothing"), nullptr);
    EXPECT_EQ(zt5::test::node(*doc, "A").get_node_type(), node_type::Float);
}

TEST(FloatNodes, ConstantIsReadWithoutAccessCheck)
{
    // C is unavailable through pIsAvailable and read-only. Reading the constant ignores the
    // availability, while writing is refused even when node and value checks are skipped.
    auto doc = zt5::test::load_body(R"(
        <Integer Name='Zero'><Value>0</Value></Integer>
        <Float Name='C'><ImposedAccessMode>RO</ImposedAccessMode><Value>2.5</Value>
          <pIsAvailable>Zero</pIsAvailable></Float>)");
    ASSERT_NE(doc, nullptr);
    auto& c = typed<IFloat>(*doc, "C");
    EXPECT_EQ(c.get_val(0).value_or(0), 2.5);
    EXPECT_EQ(c.set_val(2.5, 0), code(error::access_denied));
    EXPECT_EQ(c.set_val(1, skip_node_checks | skip_value_checks), code(error::access_denied));
}

TEST(FloatNodes, OwnValueWithoutLimits)
{
    auto doc = zt5::test::load_body("<Float Name='F'><Value>-1.5e3</Value></Float>");
    ASSERT_NE(doc, nullptr);
    auto& f = typed<IFloat>(*doc, "F");
    EXPECT_EQ(f.get_val(0).value_or(0), -1500.0);
    // Without Min or Max the limits are the full finite double range, so the infinities below fail
    // the range check.
    EXPECT_EQ(f.get_min(0).value_or(0), -dbl_max);
    EXPECT_EQ(f.get_max(0).value_or(0), dbl_max);
    EXPECT_EQ(error_of(f.get_inc(0)), code(error::not_implemented));
    EXPECT_FALSE(f.has_valid_value_set());
    EXPECT_EQ(error_of(f.get_valid_value_set(0)), code(error::not_implemented));
    EXPECT_EQ(f.get_representation(), FloatRepresentation_t::PureNumber);
    EXPECT_EQ(f.get_display_notation(), DisplayNotation_t::Automatic);
    EXPECT_EQ(f.get_display_precision(), 6);
    EXPECT_TRUE(f.get_unit().empty());

    // The extreme finite values and -0.0 are each stored exactly as written.
    for (const double v : {dbl_max, -dbl_max, 1e-300, -0.0}) {
        ASSERT_FALSE(f.set_val(v, 0)) << v;
        EXPECT_EQ(f.get_val(0).value_or(0), v);
    }
    for (const double v : {inf, -inf}) {
        EXPECT_EQ(f.set_val(v, 0), code(error::value_out_of_range)) << v;
    }
    // NaN fails the range check and leaves the last good value, -0.0, in place; skip_value_checks
    // lets it through.
    EXPECT_EQ(f.set_val(nan, 0), code(error::value_out_of_range));
    EXPECT_EQ(f.get_val(0).value_or(0), -0.0);
    ASSERT_FALSE(f.set_val(nan, skip_value_checks));
    EXPECT_TRUE(std::isnan(f.get_val(0).value_or(0)));
}

TEST(FloatNodes, WritesFireCallbacksOnlyOnChange)
{
    auto doc = zt5::test::load_body(R"(
        <Float Name='F'><Value>0</Value></Float>
        <Float Name='Reader'><pValue>F</pValue></Float>)");
    ASSERT_NE(doc, nullptr);
    auto& f = typed<IFloat>(*doc, "F");
    callback_recorder callbacks;
    callbacks.watch(*doc);
    // 0.0 and -0.0 compare equal to the stored 0, so neither write counts as a change, and the
    // stored zero keeps its positive sign.
    ASSERT_FALSE(f.set_val(0.0, 0));
    ASSERT_FALSE(f.set_val(-0.0, 0));
    EXPECT_TRUE(callbacks.fired.empty()) << "equal values change nothing";
    EXPECT_FALSE(std::signbit(f.get_val(0).value_or(-1)));
    // Writing through Reader changes F, so callbacks fire for F and then for Reader.
    ASSERT_FALSE(typed<IFloat>(*doc, "Reader").set_val(1.25, 0));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"F", "Reader"}));
    callbacks.fired.clear();
    // Each NaN compares unequal to the stored NaN and counts as a change, firing F and Reader: two
    // writes give four callbacks.
    ASSERT_FALSE(f.set_val(nan, skip_value_checks));
    ASSERT_FALSE(f.set_val(nan, skip_value_checks));
    EXPECT_EQ(callbacks.fired.size(), 4U) << "NaN never equals the stored value";
}

TEST(FloatNodes, WriteRangeCheck)
{
    struct row
    {
        const char* limits;
        double value;
        bool stored;
        unsigned flags = 0;
    };
    // The check allows a small overshoot: at Max 10, 10.000001 and 10.00001 pass and 10.00002
    // fails, and at Min 0 the line falls between -0.000009 and -0.00001. A pMin to an unavailable
    // node drops the lower limit but keeps Max. 0x10 is read as hex 16. A Min above Max lets
    // nothing through, and NaN fails with or without limits.
    const row rows[] = {
        {"<Max>10</Max>", 10.000001, true},
        {"<Max>10</Max>", 10.00001, true},
        {"<Max>10</Max>", 10.00002, false},
        {"<Max>10</Max>", 11, false},
        {"<Max>10</Max>", 11, true, skip_value_checks},
        {"<Max>10</Max>", nan, false},
        {"", nan, false},
        {"<Min>0</Min>", -0.000009, true},
        {"<Min>0</Min>", -0.00001, false},
        {"<Min>3</Min>", 2.5, false},
        {"<Min>3</Min>", 3, true},
        {"<pMin>Hidden</pMin><Max>1</Max>", -1e300, true},
        {"<pMin>Hidden</pMin><Max>1</Max>", 2, false},
        {"<pMin>Half</pMin>", 1.4, false},
        {"<pMin>Half</pMin>", 1.5, true},
        {"<Max>0x10</Max>", 16, true},
        {"<Max>0x10</Max>", 17, false},
        {"<Min>1</Min><Max>0</Max>", 0.5, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.limits << " value " << r.value);
        auto doc = zt5::test::load_body(std::string(R"(
            <Integer Name='Zero'><Value>0</Value></Integer>
            <Float Name='Hidden'><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Float>
            <Float Name='Half'><Value>1.5</Value></Float>
            <Float Name='X'><Value>-7</Value>)") + r.limits + "</Float>");
        ASSERT_NE(doc, nullptr);
        auto& x = typed<IFloat>(*doc, "X");
        // Set up after loading, so it holds only lines from the write.
        zt5::test::genicam_log_recorder log;
        const std::error_code result = x.set_val(r.value, r.flags);
        EXPECT_EQ(result, r.stored ? std::error_code{} : code(error::value_out_of_range));
        EXPECT_EQ(x.get_val(0).value_or(0), r.stored ? r.value : -7.0);
        // A refused write leaves -7 stored and logs exactly one info-level line naming the node
        // and the value.
        if (!r.stored) {
            ASSERT_EQ(log.all().size(), 1U);
            EXPECT_EQ(log.all()[0].level, impl::log_level_info);
            EXPECT_EQ(log.texts()[0],
                      fmt::format("Float ('X'). Failed range check for parameter value={}. Err: Passed value is out "
                                  "of range of Min/Max.",
                                  r.value));
        }
    }
}

TEST(FloatNodes, LimitLinksFollowTheirNodes)
{
    auto doc = zt5::test::load_body(R"(
        <Float Name='Low'><Value>1.5</Value></Float>
        <Integer Name='Step'><Value>2</Value></Integer>
        <Float Name='F'><Value>4</Value><pMin>Low</pMin><Max>3</Max><pInc>Step</pInc></Float>)");
    ASSERT_NE(doc, nullptr);
    auto& f = typed<IFloat>(*doc, "F");
    EXPECT_EQ(f.get_min(0).value_or(0), 1.5);
    EXPECT_EQ(f.get_max(0).value_or(0), 3.0);
    // The increment comes from the Integer Step through pInc and is reported as the double 2.0.
    EXPECT_EQ(f.get_inc(0).value_or(0), 2.0);
    callback_recorder callbacks;
    callbacks.watch(f);
    // Low is F's pMin, so changing it moves F's minimum and also fires F's callback.
    ASSERT_FALSE(typed<IFloat>(*doc, "Low").set_val(-2, 0));
    EXPECT_EQ(f.get_min(0).value_or(0), -2.0);
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"F"}) << "a change of a limit reaches the node";
}

TEST(FloatNodes, DisplaySettingsAreReadFromTheElement)
{
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body(R"(
        <Float Name='F'><Value>0</Value><Representation>Logarithmic</Representation><Unit>dB</Unit>
          <DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>3</DisplayPrecision></Float>
        <Float Name='Bad'><Value>0</Value><Representation>HexNumber</Representation>
          <DisplayNotation>Engineering</DisplayNotation><DisplayPrecision>x</DisplayPrecision></Float>)");
    ASSERT_NE(doc, nullptr);
    auto& f = typed<IFloat>(*doc, "F");
    EXPECT_EQ(f.get_representation(), FloatRepresentation_t::Logarithmic);
    EXPECT_EQ(f.get_unit(), "dB");
    EXPECT_EQ(f.get_display_notation(), DisplayNotation_t::Fixed);
    EXPECT_EQ(f.get_display_precision(), 3);

    auto& bad = typed<IFloat>(*doc, "Bad");
    // Drops earlier lines, so the count below covers only the three getter calls.
    log.clear();
    // Each unknown text falls back to the default a node without the element reports: PureNumber,
    // Automatic and 6.
    EXPECT_EQ(bad.get_representation(), FloatRepresentation_t::PureNumber);
    EXPECT_EQ(bad.get_display_notation(), DisplayNotation_t::Automatic);
    EXPECT_EQ(bad.get_display_precision(), 6);
    EXPECT_EQ(log.all().size(), 3U) << "each invalid text is logged when it is read";
}

TEST(FloatNodes, ValueNodeOverAnInteger)
{
    auto doc = zt5::test::load_body(R"(
        <Integer Name='I'><Value>7</Value><Min>0</Min><Max>255</Max>
          <ValidValueSet>1;5;10;300</ValidValueSet></Integer>
        <Float Name='OverI'><pValue>I</pValue></Float>
        <Float Name='Narrowed'><pValue>I</pValue><Min>2</Min></Float>
        <Integer Name='RO'><ImposedAccessMode>RO</ImposedAccessMode><Value>1</Value></Integer>
        <Float Name='OverRO'><pValue>RO</pValue></Float>)");
    ASSERT_NE(doc, nullptr);
    auto& over = typed<IFloat>(*doc, "OverI");
    auto& i = typed<IInteger>(*doc, "I");
    // The Float reports I's limits and increment as doubles. 300 is in I's ValidValueSet but above
    // I's Max of 255, so the reported set keeps 1, 5 and 10. Narrowed adds Min 2, which also drops
    // 1.
    EXPECT_EQ(over.get_min(0).value_or(-1), 0.0);
    EXPECT_EQ(over.get_max(0).value_or(-1), 255.0);
    EXPECT_EQ(over.get_inc(0).value_or(-1), 1.0);
    EXPECT_TRUE(over.has_valid_value_set());
    EXPECT_EQ(over.get_valid_value_set(0).value_or(std::vector<double>{}), (std::vector<double>{1, 5, 10}));
    EXPECT_EQ(typed<IFloat>(*doc, "Narrowed").get_valid_value_set(0).value_or(std::vector<double>{}),
              (std::vector<double>{5, 10}));

    callback_recorder callbacks;
    callbacks.watch(over);
    EXPECT_EQ(over.set_val(300, 0), code(error::value_out_of_range));
    EXPECT_EQ(i.get_val(0).value_or(0), 7) << "the check runs before the Integer is touched";
    ASSERT_FALSE(over.set_val(5.9, 0));
    EXPECT_EQ(i.get_val(0).value_or(0), 5) << "a double written into an Integer is truncated";
    EXPECT_EQ(over.get_val(0).value_or(0), 5.0);
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"OverI"});
    // 7 passes the Float's own checks but is not in I's valid value set, so I's check rejects it.
    EXPECT_EQ(over.set_val(7, 0), code(error::not_in_valid_value_set)) << "the Integer's own checks run too";

    auto& over_ro = typed<IFloat>(*doc, "OverRO");
    // The access mode follows the linked node: over a read-only Integer, the Float is RO.
    EXPECT_EQ(over_ro.get_access_mode(), Access_t::RO);
    EXPECT_EQ(over_ro.set_val(1, 0), code(error::access_denied));
}

// Integer nodes read Floats by rounding halves away from zero, saturating.
TEST(FloatNodes, IntegerOverAFloat)
{
    struct row
    {
        const char* value;
        int64_t expected;
    };
    // Halves round away from zero: 2.5 to 3 and -2.5 to -3. Values beyond int64 saturate, and NaN
    // reads as 0. The Float's Min of -3.5 rounds to -4 and its Max of 1e301 saturates. A Float
    // without an increment makes get_inc fail.
    const row rows[] = {
        {"2.5", 3},
        {"-2.5", -3},
        {"2.4999", 2},
        {"1e300", std::numeric_limits<int64_t>::max()},
        {"-1e300", std::numeric_limits<int64_t>::min()},
        {"nan", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        auto doc = zt5::test::load_body(fmt::format(R"(
            <Float Name='F'><Value>{}</Value><Min>-3.5</Min><Max>1e301</Max></Float>
            <Integer Name='I'><pValue>F</pValue></Integer>)",
                                                    r.value));
        ASSERT_NE(doc, nullptr);
        auto& i = typed<IInteger>(*doc, "I");
        EXPECT_EQ(i.get_val(0).value_or(-1), r.expected);
        EXPECT_EQ(i.get_min(0).value_or(0), -4) << "the Float's limits, rounded";
        EXPECT_EQ(i.get_max(0).value_or(0), std::numeric_limits<int64_t>::max());
        EXPECT_EQ(error_of(i.get_inc(0)), code(error::not_implemented));
    }
}

TEST(FloatNodes, UnresolvedLinksAreLoggedAndTouchNothing)
{
    zt5::test::genicam_log_recorder log;
    auto doc = zt5::test::load_body(R"(
        <Float Name='C'><ImposedAccessMode>RO</ImposedAccessMode><Value>x</Value></Float>
        <Float Name='V'><Value></Value></Float>
        <Float Name='P'><pValue>Missing</pValue></Float>)");
    ASSERT_NE(doc, nullptr);
    // Unparsable or empty Value text and an unresolved pValue are each logged once at load, in
    // element order.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Float ('C'). Failed to parse 'Value' xml element.",
                               "Float ('V'). Failed to parse or resolve 'Value' xml element.",
                               "Float ('P'). Failed to parse or resolve 'pValue' xml element.",
                           }));
    // C and V still load and read as 0.
    EXPECT_EQ(typed<IFloat>(*doc, "C").get_val(0).value_or(1), 0.0);
    EXPECT_EQ(typed<IFloat>(*doc, "V").get_val(0).value_or(1), 0.0);
    auto& p = typed<IFloat>(*doc, "P");
    // P has no value node to reach, so every value call fails with invalid_document. The valid
    // value set and the access mode fall back to none and RW.
    const auto invalid = code(error::invalid_document);
    EXPECT_EQ(error_of(p.get_val(0)), invalid);
    EXPECT_EQ(p.set_val(1, 0), invalid);
    EXPECT_EQ(error_of(p.get_min(0)), invalid);
    EXPECT_FALSE(p.has_valid_value_set());
    EXPECT_EQ(error_of(p.get_valid_value_set(0)), code(error::not_implemented));
    EXPECT_EQ(p.get_access_mode(), Access_t::RW);
}

TEST(FloatNodes, CyclesOfValueNodesEnd)
{
    // A and B link to each other, and B's max also links to A.
    auto doc = zt5::test::load_body(R"(
        <Float Name='A'><pValue>B</pValue></Float>
        <Float Name='B'><pValue>A</pValue><pMax>A</pMax></Float>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::genicam_log_recorder log(0);
    const auto invalid = code(error::invalid_document);
    // Each call follows the cycle, stops, and fails with invalid_document instead of recursing
    // without end. The access mode falls back to RW.
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        auto& n = typed<IFloat>(*doc, name);
        EXPECT_EQ(error_of(n.get_val(0)), invalid);
        EXPECT_EQ(n.set_val(1, 0), invalid);
        EXPECT_FALSE(n.has_valid_value_set());
        EXPECT_EQ(n.get_access_mode(), Access_t::RW);
    }
    EXPECT_EQ(error_of(typed<IFloat>(*doc, "A").get_min(0)), invalid);
}

} // namespace
