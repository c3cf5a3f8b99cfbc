/*
 * Tests formula nodes: Converter and IntConverter, which read their pValue target through
 * FormulaFrom and write it through FormulaTo, and SwissKnife and IntSwissKnife, which only compute
 * a Formula. Helpers build paired float and integer nodes from the same text, so each case
 * compares both kinds side by side, then read results through typed interfaces or the eval helper.
 * Cases cover rounding to integers, limits chosen by Slope, increments, valid value sets,
 * condition checks, callbacks from targets and variables, variable binding, and the bounds that
 * turn cycles, deep chains and exploding work into errors.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/eval_helper.h"
#include "impl/genicam_converter.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using zt5::test::dbl_max;
using namespace GenICam;
using zt5::test::callback_recorder;
using zt5::test::code;
using zt5::test::error_of;
using zt5::test::genicam_log_recorder;
using zt5::test::is_class;
using zt5::test::typed;

std::unique_ptr<IGenICamDoc> load(const std::string& body)
{
    // ASSERT macros cannot be used in a function returning a value, so the helper records the
    // failure and throws to end the test rather than hand back a null document.
    auto doc = zt5::test::load_body(body);
    if (doc == nullptr) {
        ADD_FAILURE() << "the description did not load";
        throw std::runtime_error("no document");
    }
    return doc;
}

double value_of(INode& node)
{
    // Reads any numeric node as a double with no flags; -1 is returned on failure, so no case may
    // expect -1 as a real value.
    return impl::get_eval_val<double>(node, 0).value_or(-1);
}

bool logged(const genicam_log_recorder& log, std::string_view text)
{
    // Substring match over every recorded message, so cases can give just the distinctive part of
    // a message.
    for (const auto& t : log.texts()) {
        if (t.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// An IntConverter and a Converter named I and F over the target T, with the given formulas and
// extra children.
std::string converters(std::string_view target, std::string_view from, std::string_view to,
                       std::string_view extra = "")
{
    constexpr const char* node = "<{0} Name='{1}'><pValue>T</pValue><FormulaFrom>{2}</FormulaFrom>"
                                 "<FormulaTo>{3}</FormulaTo>{4}</{0}>";
    return std::string(target) + fmt::format(node, "IntConverter", "I", from, to, extra) +
           fmt::format(node, "Converter", "F", from, to, extra);
}

// --- loading -------------------------------------------------------------------------------

TEST(FormulaNodes, LoaderCreatesEveryKindAndTheInlineSwissKnivesOfRegisters)
{
    // T, IC, C, S and IS are top-level; the register R sits inside a Group and carries two inline
    // IntSwissKnives.
    auto doc = load(R"(
        <Integer Name='T'><Value>1</Value></Integer>
        <IntConverter Name='IC'><pValue>T</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>
        <Converter Name='C'><pValue>T</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>
        <SwissKnife Name='S'><Formula>1.5</Formula></SwissKnife>
        <IntSwissKnife Name='IS'><Formula>2</Formula></IntSwissKnife>
        <Group Comment='g'>
          <IntReg Name='R'><Address>0</Address><Length>4</Length><pPort>Device</pPort>
            <IntSwissKnife Name='K1'><Formula>1</Formula></IntSwissKnife>
            <IntSwissKnife Name='K2'><Formula>2</Formula></IntSwissKnife></IntReg>
        </Group>
        <Port Name='Device'/>)");
    using namespace impl;
    EXPECT_TRUE(is_class<int_converter_type>(zt5::test::node(*doc, "IC")));
    EXPECT_TRUE(is_class<float_converter_type>(zt5::test::node(*doc, "C")));
    EXPECT_TRUE(is_class<float_swissknife_type>(zt5::test::node(*doc, "S")));
    EXPECT_TRUE(is_class<int_swissknife_type>(zt5::test::node(*doc, "IS")));
    // Formula nodes report the node type of their value kind: IC and IS as Integer, C and S as
    // Float.
    EXPECT_EQ(zt5::test::node(*doc, "IC").get_node_type(), node_type::Integer);
    EXPECT_EQ(zt5::test::node(*doc, "C").get_node_type(), node_type::Float);
    EXPECT_EQ(zt5::test::node(*doc, "S").get_node_type(), node_type::Float);
    EXPECT_EQ(zt5::test::node(*doc, "IS").get_node_type(), node_type::Integer);

    std::vector<std::string> order;
    doc->for_each_node([&](INode& n) { order.emplace_back(n.get_name()); });
    // Nodes are enumerated in document order, with inline knives right after their register; the
    // Group itself is not a node.
    EXPECT_EQ(order, (std::vector<std::string>{"T", "IC", "C", "S", "IS", "R", "K1", "K2", "Device"}));
    // The inline K2 is an ordinary node that can be looked up and read, giving 2.
    EXPECT_EQ(typed<IInteger>(*doc, "K2").get_val(0).value_or(0), 2);
}

TEST(FormulaNodes, RegisterAddressedThroughInlineSwissKnives)
{
    // The register's address is Address plus its inline knives: 0x100 + Index * 0x20 + 4, which
    // with Index 2 is 0x100 + 0x40 + 4 = 0x144.
    zt5::test::device_document d(R"(
        <Integer Name='Index'><Value>2</Value></Integer>
        <IntReg Name='R'>
          <Address>0x100</Address>
          <IntSwissKnife Name='Row'><pVariable Name='I'>Index</pVariable><Formula>I * 0x20</Formula></IntSwissKnife>
          <IntSwissKnife Name='Column'><Constant Name='C'>4</Constant><Formula>C</Formula></IntSwissKnife>
          <Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess>
        </IntReg>)");
    auto& reg = d.integer("R");
    // Little-endian bytes 0x34, 0x12 at 0x144 read as 0x1234.
    d.device.set_bytes(0x144, {0x34, 0x12});
    EXPECT_EQ(reg.get_val(0).value_or(0), 0x1234);
    EXPECT_EQ(d.device.last_address, 0x144U);

    // A new index moves the register, and its readers hear of it.
    callback_recorder changes;
    changes.watch(reg);
    ASSERT_FALSE(d.integer("Index").set_val(3, 0));
    // Index feeds the address through Row, so changing it invalidates R.
    EXPECT_EQ(changes.fired, (std::vector<std::string>{"R"}));
    ASSERT_FALSE(reg.set_val(0x55AA, 0));
    // With Index 3 the address is 0x100 + 0x60 + 4 = 0x164, and 0x55AA is written low byte first.
    EXPECT_EQ(d.device.last_address, 0x164U);
    EXPECT_EQ(d.device.bytes(0x164, 2), (std::vector<uint8_t>{0xAA, 0x55}));

    // A term whose formula cannot be read fails the access instead of dropping out.
    zt5::test::device_document broken(R"(
        <IntReg Name='R'><Address>0x100</Address>
          <IntSwissKnife Name='Bad'><Formula>1 +* 2</Formula></IntSwissKnife>
          <Length>2</Length><pPort>Device</pPort></IntReg>)");
    // The failing term makes the read fail with not_implemented before any port access, so the
    // device sees no call.
    EXPECT_EQ(error_of(broken.integer("R").get_val(0)), code(error::not_implemented));
    EXPECT_EQ(broken.device.calls(), 0);
}

// --- Converter and IntConverter ------------------------------------------------------------

TEST(Converter, WithoutTargetOrFormulas)
{
    struct setup_case
    {
        const char* what;
        std::string body;
        const char* message;
    };
    // Every case leaves the Converter unusable: its value, write, limits and valid value set all
    // return not_implemented. An empty FormulaTo also keeps FormulaFrom from being compiled, so
    // even reads fail.
    const setup_case cases[] = {
        {"pValue names no node",
         "<Converter Name='C'><pValue>Nowhere</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo>"
         "<Slope>Increasing</Slope></Converter>",
         "Converter ('C'). Failed due to missing pValue element."},
        {"no pValue",
         "<Converter Name='C'><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>",
         "Converter ('C'). Failed due to missing pValue element."},
        {"empty FormulaFrom",
         "<Integer Name='T'><Value>1</Value></Integer>"
         "<Converter Name='C'><pValue>T</pValue><FormulaTo>TO</FormulaTo></Converter>",
         "Converter 'C'. Failed due to empty FormulaFrom expression."},
        {"empty FormulaTo: FormulaFrom is not compiled either",
         "<Integer Name='T'><Value>1</Value></Integer>"
         "<Converter Name='C'><pValue>T</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo> </FormulaTo></Converter>",
         "Converter 'C'. Failed due to empty FormulaTo expression."},
        {"FormulaFrom does not compile",
         "<Integer Name='T'><Value>1</Value></Integer>"
         "<Converter Name='C'><pValue>T</pValue><FormulaFrom>FROM +* 2</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>",
         "Converter ('C'). failed to evaluate 'FROM +* 2'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        genicam_log_recorder log;
        auto doc = load(c.body);
        EXPECT_TRUE(logged(log, c.message));
        auto& f = typed<IFloat>(*doc, "C");
        EXPECT_EQ(error_of(f.get_val(0)), code(error::not_implemented));
        EXPECT_EQ(f.set_val(1.0, 0), code(error::not_implemented));
        EXPECT_EQ(error_of(f.get_min(0)), code(error::not_implemented));
        EXPECT_EQ(error_of(f.get_max(0)), code(error::not_implemented));
        EXPECT_EQ(error_of(f.get_valid_value_set(0)), code(error::not_implemented));
    }

    // Varying needs neither target nor formulas.
    auto doc = load("<Converter Name='C'><pValue>X</pValue><Slope>Varying</Slope></Converter>"
                    "<IntConverter Name='I'><pValue>X</pValue><Slope>Varying</Slope></IntConverter>");
    // With Varying the limits are the full ranges without evaluating anything, so the unresolved X
    // causes no failure here, and the access mode is still reported as RW.
    EXPECT_EQ(typed<IFloat>(*doc, "C").get_min(0).value_or(0), -dbl_max);
    EXPECT_EQ(typed<IFloat>(*doc, "C").get_max(0).value_or(0), dbl_max);
    EXPECT_EQ(typed<IInteger>(*doc, "I").get_min(0).value_or(0), i64_min);
    EXPECT_EQ(typed<IInteger>(*doc, "I").get_max(0).value_or(0), i64_max);
    EXPECT_EQ(typed<IFloat>(*doc, "C").get_access_mode(), Access_t::RW);
}

TEST(Converter, ValuesAreRoundedForIntegerNodes)
{
    struct value_case
    {
        const char* target;
        const char* from;
        int64_t int_value;
        double float_value;
    };
    // Integer results round halves away from zero (2.5 to 3, -2.5 to -3, 7.5 to 8), 2.4 goes down
    // to 2, 1e30 clamps to the int64 maximum and NaN becomes 0, while the Float side keeps the
    // formula's value.
    const value_case cases[] = {
        {"2.5", "FROM", 3, 2.5},
        {"-2.5", "FROM", -3, -2.5},
        {"2.4", "FROM", 2, 2.4},
        {"1", "7.5", 8, 7.5},
        {"1", "-7.5", -8, -7.5},
        {"1", "1e30", i64_max, 1e30},
        {"1", "0.0 / 0.0", 0, std::nan("")},
        {"3", "FROM / 2", 1, 1.5}, // the IntConverter divides integers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " through " << c.from);
        auto doc = load(converters(fmt::format("<Float Name='T'><Value>{}</Value></Float>", c.target), c.from, "TO"));
        EXPECT_EQ(typed<IInteger>(*doc, "I").get_val(0).value_or(-1), c.int_value);
        const double f = typed<IFloat>(*doc, "F").get_val(0).value_or(-1);
        if (std::isnan(c.float_value)) {
            EXPECT_TRUE(std::isnan(f));
        } else {
            EXPECT_EQ(f, c.float_value);
        }
    }
}

TEST(Converter, WritesThroughFormulaTo)
{
    struct write_case
    {
        const char* target;
        double expected_after_int_write;   // IntConverter writes 5
        double expected_after_float_write; // Converter writes 5.0
    };
    // Writing 5 through TO/2: the IntConverter's integer division gives 2 for either target, while
    // the Converter's 2.5 is kept as is by the Float target.
    const write_case cases[] = {
        {"<Integer Name='T'><Value>0</Value></Integer>", 2, 3}, // the double 2.5 rounds to 3
        {"<Float Name='T'><Value>0</Value></Float>", 2.0, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto doc = load(converters(c.target, "FROM", "TO/2"));
        ASSERT_FALSE(typed<IInteger>(*doc, "I").set_val(5, 0));
        EXPECT_EQ(value_of(zt5::test::node(*doc, "T")), c.expected_after_int_write);
        ASSERT_FALSE(typed<IFloat>(*doc, "F").set_val(5.0, 0));
        EXPECT_EQ(value_of(zt5::test::node(*doc, "T")), c.expected_after_float_write);
    }

    // The target's own checks apply; the Converter makes none of its own.
    auto doc = load(converters("<Integer Name='T'><Value>0</Value><Min>0</Min><Max>10</Max></Integer>", "FROM",
                               "TO * 10", "<Slope>Increasing</Slope>"));
    // TO * 10 turns 2 into 20, above the target's Max 10, so the target rejects it; 1 becomes
    // exactly 10 and is accepted.
    EXPECT_EQ(typed<IInteger>(*doc, "I").set_val(2, 0), code(error::value_out_of_range));
    EXPECT_FALSE(typed<IInteger>(*doc, "I").set_val(1, 0));
    EXPECT_EQ(typed<IInteger>(*doc, "T").get_val(0).value_or(-1), 10);
}

// Descriptions scale a feature into an integer register with the one-argument ROUND.
TEST(Converter, ScalesIntoAnIntegerThroughRound)
{
    // Scale is 100: writing x stores ROUND(x * 100) in R, and reading divides R by 100.
    auto doc = load(R"(
        <Integer Name='Scale'><Value>100</Value></Integer>
        <Integer Name='R'><Value>0</Value></Integer>
        <Converter Name='C'><pVariable Name="SCALE">Scale</pVariable><FormulaTo>ROUND(FROM*SCALE)</FormulaTo>
          <FormulaFrom>TO/SCALE</FormulaFrom><pValue>R</pValue></Converter>)");
    struct scale_case
    {
        double written;
        int64_t stored;
        double read;
    };
    // 1.234 stores 123.4 rounded to 123 and reads back 1.23; 0.125 stores 12.5 rounded to 13 and
    // reads back 0.13.
    const scale_case cases[] = {
        {1.26, 126, 1.26},
        {1.234, 123, 1.23},
        {0.125, 13, 0.13}, // halves go away from zero
        {-0.125, -13, -0.13},
        {0, 0, 0},
    };
    auto& c = typed<IFloat>(*doc, "C");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.written);
        ASSERT_EQ(c.set_val(row.written, 0), std::error_code{});
        EXPECT_EQ(typed<IInteger>(*doc, "R").get_val(0).value_or(-1), row.stored);
        EXPECT_EQ(c.get_val(0).value_or(-1), row.read);
    }
}

TEST(Converter, LimitsFollowTheSlope)
{
    struct slope_case
    {
        const char* slope;
        const char* from;
        double min;
        double max;
    };
    const double nan = std::nan("");
    // T runs from 0 to 10. With 100-FROM, From(0) is 100 and From(10) is 90: Automatic orders them
    // as 90 to 100, Increasing takes min from From(Min) and max from From(Max) unswapped, giving
    // 100 and 90, and Decreasing takes min from From(Max), 90, and max from From(Min), 100. A
    // constant 5 gives 5 for both. In the NaN rows From(10) decides: 7 when only From(0) is NaN,
    // NaN when From(10) is.
    const slope_case cases[] = {
        {"Automatic", "100-FROM", 90, 100},
        {"", "100-FROM", 90, 100}, // no Slope: Automatic
        {"Increasing", "100-FROM", 100, 90},
        {"Decreasing", "100-FROM", 90, 100},
        {"Increasing", "FROM*2", 0, 20},
        {"Automatic", "5", 5, 5},
        {"Automatic", "FROM = 0 ? 0.0/0.0 : 7", 7, 7}, // unordered: From(max) for both
        {"Automatic", "FROM = 10 ? 0.0/0.0 : 7", nan, nan},
        {"Varying", "FROM", -dbl_max, dbl_max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slope << " " << c.from);
        const std::string slope = *c.slope ? fmt::format("<Slope>{}</Slope>", c.slope) : "";
        auto doc = load(converters("<Integer Name='T'><Value>3</Value><Min>0</Min><Max>10</Max></Integer>", c.from,
                                   "TO", slope));
        auto& f = typed<IFloat>(*doc, "F");
        const double min = f.get_min(0).value_or(-1);
        const double max = f.get_max(0).value_or(-1);
        if (std::isnan(c.min)) {
            EXPECT_TRUE(std::isnan(min) && std::isnan(max)) << min << " " << max;
        } else {
            EXPECT_EQ(min, c.min);
            EXPECT_EQ(max, c.max);
        }
        // The IntConverter's limits are checked against the same numbers, except for Varying,
        // whose integer limits are the int64 range, and the row expecting NaN.
        if (std::string_view(c.slope) != "Varying" && !std::isnan(c.min)) {
            EXPECT_EQ(typed<IInteger>(*doc, "I").get_min(0).value_or(-1), static_cast<int64_t>(c.min));
            EXPECT_EQ(typed<IInteger>(*doc, "I").get_max(0).value_or(-1), static_cast<int64_t>(c.max));
        }
    }
}

TEST(Converter, Increment)
{
    struct inc_case
    {
        const char* is_linear;
        bool has_inc;
    };
    // Only IsLinear 'Yes' gives the Float converter an increment; 'No', a missing element and the
    // unrecognised 'Maybe' all give not_implemented.
    const inc_case cases[] = {{"Yes", true}, {"No", false}, {"", false}, {"Maybe", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.is_linear);
        const std::string extra = *c.is_linear ? fmt::format("<IsLinear>{}</IsLinear>", c.is_linear) : "";
        auto doc = load(converters("<Integer Name='T'><Value>0</Value><Inc>4</Inc></Integer>", "FROM*3", "TO/3", extra));
        const auto inc = typed<IFloat>(*doc, "F").get_inc(0);
        if (c.has_inc) {
            EXPECT_EQ(inc.value_or(0), 4.0); // the target's, not passed through a formula
        } else {
            EXPECT_EQ(error_of(inc), code(error::not_implemented));
        }
        // The IntConverter reports increment 1 in every case, whatever IsLinear says and despite
        // the target's Inc of 4.
        EXPECT_EQ(typed<IInteger>(*doc, "I").get_inc(0).value_or(0), 1);
    }
}

TEST(Converter, ValidValueSetThroughFormulaFrom)
{
    // The target's set 3;1;2 goes through FROM*10 and comes out ascending as 10, 20, 30 for both
    // kinds.
    auto doc = load(converters("<Integer Name='T'><Value>1</Value><ValidValueSet>3;1;2</ValidValueSet></Integer>",
                               "FROM*10", "TO/10"));
    EXPECT_TRUE(typed<IInteger>(*doc, "I").has_valid_value_set());
    EXPECT_EQ(typed<IInteger>(*doc, "I").get_valid_value_set(0).value_or(std::vector<int64_t>{}),
              (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(typed<IFloat>(*doc, "F").get_valid_value_set(0).value_or(std::vector<double>{}),
              (std::vector<double>{10.0, 20.0, 30.0}));

    // Entries whose conversion fails are left out.
    auto partial = load(converters("<Integer Name='T'><Value>1</Value><ValidValueSet>0;1;2</ValidValueSet></Integer>",
                                   "10 / FROM", "TO"));
    // Entries are mapped in the order 0, 1, 2: 10 / 0 fails and is dropped, 10 / 1 and 10 / 2 give
    // 10 then 5, so the result is not re-sorted after conversion.
    EXPECT_EQ(typed<IInteger>(*partial, "I").get_valid_value_set(0).value_or(std::vector<int64_t>{}),
              (std::vector<int64_t>{10, 5}));

    // A FormulaFrom that is empty or did not compile converts nothing: no set, not an empty one.
    for (const auto& [from, to] : {std::pair{"", "TO"}, std::pair{"FROM +* 2", "TO"}, std::pair{"FROM", ""}}) {
        SCOPED_TRACE(testing::Message() << "'" << from << "' '" << to << "'");
        genicam_log_recorder log;
        auto unusable =
            load(converters("<Integer Name='T'><Value>1</Value><ValidValueSet>3;1;2</ValidValueSet></Integer>", from, to));
        EXPECT_EQ(error_of(typed<IInteger>(*unusable, "I").get_valid_value_set(0)), code(error::not_implemented));
        EXPECT_EQ(error_of(typed<IFloat>(*unusable, "F").get_valid_value_set(0)), code(error::not_implemented));
    }

    // A target without a set, or a Float target, has none to convert.
    auto none = load(converters("<Float Name='T'><Value>1</Value></Float>", "FROM", "TO"));
    // A Float target has no valid value set, so there is nothing to convert.
    EXPECT_FALSE(typed<IFloat>(*none, "F").has_valid_value_set());
    EXPECT_EQ(error_of(typed<IFloat>(*none, "F").get_valid_value_set(0)), code(error::not_implemented));
}

// A formula node's own conditions refuse its value reads and writes, as any node's do; the
// register under it is not touched by a refused write.
TEST(FormulaNodes, OwnConditionsGuardReadsAndWrites)
{
    // Each row names a formula kind and one condition; passes holds the flags that must let the
    // refused write through, or 0 when nothing should.
    struct row
    {
        const char* kind;
        const char* condition;
        error read;          // 0: the read succeeds
        error write;         // 0: the write succeeds
        unsigned passes;     // flags that let the write through; 0: none do
    };
    constexpr auto ok = error{};
    // Locked and RO nodes still read but refuse writes; the SwissKnife kinds refuse every write
    // with not_implemented whatever the condition, so no flag lets their write through.
    const row rows[] = {
        {"Converter", "<pIsImplemented>Zero</pIsImplemented>", error::node_not_implemented,
         error::node_not_implemented, skip_node_checks},
        {"Converter", "<pIsAvailable>Zero</pIsAvailable>", error::node_not_available, error::node_not_available,
         skip_node_checks},
        {"Converter", "<pIsLocked>One</pIsLocked>", ok, error::node_locked, ignore_lock},
        {"Converter", "<ImposedAccessMode>RO</ImposedAccessMode>", ok, error::access_denied, skip_node_checks},
        {"IntConverter", "<pIsImplemented>Zero</pIsImplemented>", error::node_not_implemented,
         error::node_not_implemented, skip_node_checks},
        {"IntConverter", "<pIsAvailable>Zero</pIsAvailable>", error::node_not_available, error::node_not_available,
         skip_node_checks},
        {"IntConverter", "<pIsLocked>One</pIsLocked>", ok, error::node_locked, ignore_lock},
        {"IntConverter", "<ImposedAccessMode>RO</ImposedAccessMode>", ok, error::access_denied, skip_node_checks},
        {"SwissKnife", "<pIsImplemented>Zero</pIsImplemented>", error::node_not_implemented, error::not_implemented, 0},
        {"SwissKnife", "<pIsAvailable>Zero</pIsAvailable>", error::node_not_available, error::not_implemented, 0},
        {"SwissKnife", "<pIsLocked>One</pIsLocked>", ok, error::not_implemented, 0},
        {"IntSwissKnife", "<pIsImplemented>Zero</pIsImplemented>", error::node_not_implemented,
         error::not_implemented, 0},
        {"IntSwissKnife", "<pIsAvailable>Zero</pIsAvailable>", error::node_not_available, error::not_implemented, 0},
        {"IntSwissKnife", "<pIsLocked>One</pIsLocked>", ok, error::not_implemented, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(fmt::format("{} {}", r.kind, r.condition));
        const bool knife = std::string_view{r.kind}.ends_with("SwissKnife");
        // The knives read R through a variable, while the converters have R as their target with
        // identity formulas, so each reads the register's 4 and writes 9 unchanged.
        const std::string formulas = knife ? "<pVariable Name='X'>R</pVariable><Formula>X</Formula>"
                                           : "<pValue>R</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo>";
        zt5::test::device_document d(fmt::format(
            "<IntReg Name='R'><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
            "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
            "<Integer Name='Zero'><Value>0</Value></Integer><Integer Name='One'><Value>1</Value></Integer>"
            "<{0} Name='N'>{1}{2}</{0}>",
            r.kind, r.condition, formulas));
        // The register starts at 4, so a successful read returns 4; value_or(4) keeps the value
        // check true when the read is refused, leaving the error check to decide.
        d.device.set_bytes(0, {4, 0, 0, 0});
        INode& n = *d.doc->find_node("N");

        const auto read = impl::get_eval_val<int64_t>(n, 0);
        EXPECT_EQ(error_of(read), r.read == ok ? std::error_code{} : code(r.read));
        EXPECT_EQ(read.value_or(4), 4);
        // skip_node_checks bypasses the node's own conditions, so this read reaches the register
        // in every row.
        EXPECT_EQ(impl::get_eval_val<int64_t>(n, skip_node_checks).value_or(-1), 4);

        EXPECT_EQ(impl::set_eval_val(n, int64_t{9}, 0), r.write == ok ? std::error_code{} : code(r.write));
        EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{4, 0, 0, 0})) << "a refused write reached the register";
        if (r.passes != 0) {
            // With the passing flag the same write reaches the register, which then holds 9.
            EXPECT_FALSE(impl::set_eval_val(n, int64_t{9}, r.passes));
            EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{9, 0, 0, 0}));
        }
    }
}

// A feature over a formula node passes the formula node's refusal on, as descriptions put them: a
// Boolean over a locked IntConverter, a Float over a Converter that is not implemented.
TEST(FormulaNodes, FeaturesPassTheirFormulaNodesRefusalOn)
{
    // ChunkEnable reads and writes through a locked IntConverter, BlackLevel through a Converter
    // whose pIsImplemented is 0; both converters sit on the register R, which starts at zero.
    zt5::test::device_document d(
        "<IntReg Name='R'><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
        "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
        "<Integer Name='TLParamsLocked'><Value>1</Value></Integer><Integer Name='Zero'><Value>0</Value></Integer>"
        "<Boolean Name='ChunkEnable'><pValue>ChunkEnableConv</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>"
        "<IntConverter Name='ChunkEnableConv'><pIsLocked>TLParamsLocked</pIsLocked><pValue>R</pValue>"
        "<FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>"
        "<Float Name='BlackLevel'><pValue>BlackLevelConv</pValue></Float>"
        "<Converter Name='BlackLevelConv'><pIsImplemented>Zero</pIsImplemented><pValue>R</pValue>"
        "<FormulaFrom>FROM / 2</FormulaFrom><FormulaTo>TO * 2</FormulaTo></Converter>");
    auto& chunk = d.get<IBoolean>("ChunkEnable");
    // The lock blocks only the write: the register's 0 matches OffValue, so the read yields false.
    EXPECT_EQ(chunk.get_val(0).value_or(true), false);
    EXPECT_EQ(chunk.set_val(true, 0), code(error::node_locked));
    EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));

    auto& black = d.get<IFloat>("BlackLevel");
    // Not being implemented blocks both directions, and the register stays untouched.
    EXPECT_EQ(error_of(black.get_val(0)), code(error::node_not_implemented));
    EXPECT_EQ(black.set_val(3.0, 0), code(error::node_not_implemented));
    EXPECT_EQ(d.device.bytes(0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Converter, ChecksAreThoseOfTheNodesItReaches)
{
    // A write-only target fails the read and every limit that needs the value.
    auto wo = load(converters("<Integer Name='T'><ImposedAccessMode>WO</ImposedAccessMode><Value>4</Value></Integer>",
                              "FROM", "TO", "<Slope>Increasing</Slope>"));
    // The Converter takes on its target's imposed WO mode.
    auto& w = typed<IInteger>(*wo, "I");
    EXPECT_EQ(w.get_access_mode(), Access_t::WO);
    EXPECT_EQ(error_of(w.get_val(0)), code(error::access_denied));
    EXPECT_EQ(error_of(w.get_min(0)), code(error::access_denied));
    EXPECT_EQ(error_of(w.get_max(0)), code(error::access_denied));
    // Writing still succeeds, since the target accepts writes.
    EXPECT_FALSE(w.set_val(9, 0));
}

TEST(Converter, ChangeOfTargetOrVariableReachesTheFormulaNodes)
{
    auto doc = load(converters("<Integer Name='T'><Value>4</Value></Integer><Integer Name='V'><Value>1</Value></Integer>",
                               "FROM * N", "TO", "<pVariable Name='N'>V</pVariable>") +
                    "<SwissKnife Name='S'><pVariable Name='N'>V</pVariable><Formula>N / 2</Formula></SwissKnife>");
    callback_recorder changes;
    changes.watch(*doc);
    ASSERT_FALSE(typed<IInteger>(*doc, "T").set_val(5, 0));
    EXPECT_EQ(changes.fired, (std::vector<std::string>{"T", "I", "F"}));
    changes.fired.clear();
    ASSERT_FALSE(typed<IInteger>(*doc, "V").set_val(3, 0));
    // V feeds all three formula nodes, so each is notified after V; then I = 5 * 3 = 15 and S = 3
    // / 2 = 1.5.
    EXPECT_EQ(changes.fired, (std::vector<std::string>{"V", "I", "F", "S"}));
    EXPECT_EQ(typed<IInteger>(*doc, "I").get_val(0).value_or(0), 15);
    EXPECT_EQ(typed<IFloat>(*doc, "S").get_val(0).value_or(0), 1.5);
}

// --- SwissKnife and IntSwissKnife ----------------------------------------------------------

TEST(SwissKnife, ReadOnlyFormulaWithoutInput)
{
    auto doc = load(R"(
        <Integer Name='V'><Value>7</Value></Integer>
        <SwissKnife Name='S'><pVariable Name='X'>V</pVariable><Formula>X / 2</Formula></SwissKnife>
        <IntSwissKnife Name='I'><pVariable Name='X'>V</pVariable><Formula>X / 2</Formula></IntSwissKnife>
        <IntSwissKnife Name='RW'><ImposedAccessMode>RW</ImposedAccessMode><Formula>1</Formula></IntSwissKnife>
        <SwissKnife Name='UsesTo'><Formula>TO + 1</Formula></SwissKnife>
        <SwissKnife Name='Empty'><Formula></Formula></SwissKnife>)");
    auto& s = typed<IFloat>(*doc, "S");
    auto& i = typed<IInteger>(*doc, "I");
    // The SwissKnife gives 7 / 2 = 3.5, while the IntSwissKnife divides in integers and gives 3.
    EXPECT_EQ(s.get_val(0).value_or(0), 3.5);
    EXPECT_EQ(i.get_val(0).value_or(0), 3);
    EXPECT_EQ(s.get_access_mode(), Access_t::RO);
    EXPECT_EQ(i.get_access_mode(), Access_t::RO);
    EXPECT_EQ(typed<IInteger>(*doc, "RW").get_access_mode(), Access_t::RO) << "an imposed RW does not widen RO";
    // The refused writes leave the variable V at 7.
    EXPECT_EQ(s.set_val(1.0, 0), code(error::not_implemented));
    EXPECT_EQ(i.set_val(1, 0), code(error::not_implemented));
    EXPECT_EQ(typed<IInteger>(*doc, "V").get_val(0).value_or(0), 7);

    // Limits are the full ranges of each kind; only the integer knife has an increment, 1, and
    // neither has a valid value set.
    EXPECT_EQ(s.get_min(0).value_or(0), -dbl_max);
    EXPECT_EQ(s.get_max(0).value_or(0), dbl_max);
    EXPECT_EQ(error_of(s.get_inc(0)), code(error::not_implemented));
    EXPECT_EQ(i.get_min(0).value_or(0), i64_min);
    EXPECT_EQ(i.get_max(0).value_or(0), i64_max);
    EXPECT_EQ(i.get_inc(0).value_or(0), 1);
    EXPECT_FALSE(s.has_valid_value_set());
    EXPECT_EQ(error_of(s.get_valid_value_set(0)), code(error::not_implemented));
    EXPECT_EQ(error_of(i.get_valid_value_set(0)), code(error::not_implemented));

    // Both formulas failed at set-up, so reading them returns not_implemented.
    EXPECT_EQ(error_of(typed<IFloat>(*doc, "UsesTo").get_val(0)), code(error::not_implemented));
    EXPECT_EQ(error_of(typed<IFloat>(*doc, "Empty").get_val(0)), code(error::not_implemented));
}

// A comment inside the formula's text does not cut it.
TEST(SwissKnife, FormulaAroundAComment)
{
    // The XML comment inside Formula must be skipped while the text around it is joined, so the
    // formula tests USER: 1 for USER 5 and 0 for USER 0, with nothing logged.
    for (const auto& [user, expected] : {std::pair{5, 1.0}, std::pair{0, 0.0}}) {
        SCOPED_TRACE(user);
        genicam_log_recorder log;
        auto doc = load(fmt::format(R"(
            <Integer Name='USER'><Value>{}</Value></Integer>
            <SwissKnife Name='S'><pVariable Name='USER'>USER</pVariable>
              <Formula>(((<!-- A && -->USER )) )? 1 : 0</Formula></SwissKnife>)",
                                    user));
        EXPECT_TRUE(log.all().empty());
        EXPECT_EQ(typed<IFloat>(*doc, "S").get_val(0).value_or(-1), expected);
    }
}

TEST(SwissKnife, SetupMessages)
{
    genicam_log_recorder log;
    // An empty Formula element and one that fails to compile are reported with different messages
    // at load.
    auto doc = load(R"(
        <SwissKnife Name='Empty'><Formula/></SwissKnife>
        <SwissKnife Name='Bad'><Formula>1 + )</Formula></SwissKnife>)");
    EXPECT_TRUE(logged(log, "SwissKnife ('Empty'). Failed due to missing Formula member."));
    EXPECT_TRUE(logged(log, "SwissKnife ('Bad'). failed to evaluate '1 + )'."));
}

// --- variables -----------------------------------------------------------------------------

// A SwissKnife and an IntSwissKnife named F and I with the same children.
std::string swissknives(std::string_view children)
{
    return fmt::format("<SwissKnife Name='F'>{0}</SwissKnife><IntSwissKnife Name='I'>{0}</IntSwissKnife>", children);
}

// Keeps both results with their errors, so a case can compare the values and still print the error
// message when one fails.
struct knife_values
{
    std::expected<double, std::error_code> f;
    std::expected<int64_t, std::error_code> i;
};

knife_values read_knives(IGenICamDoc& doc)
{
    return {typed<IFloat>(doc, "F").get_val(0), typed<IInteger>(doc, "I").get_val(0)};
}

TEST(FormulaVariables, ConstantsAndVariablesInEachMode)
{
    struct mode_case
    {
        const char* what;
        std::string children;
        double f;
        int64_t i;
    };
    // Values used below: Half is 2.5 with Min -4, Max 8.5 and Inc 0.5; Int is 3 with Min -1, Max
    // 100 and Inc 2; Flag reads 1; Mode selects High, value 9, whose NumericValue is 2.7.
    const std::string nodes = R"(
        <Float Name='Half'><Value>2.5</Value><Min>-4</Min><Max>8.5</Max><Inc>0.5</Inc></Float>
        <Float Name='MinusHalf'><Value>-2.5</Value></Float>
        <Integer Name='Int'><Value>3</Value><Min>-1</Min><Max>100</Max><Inc>2</Inc></Integer>
        <Boolean Name='Flag'><Value>1</Value></Boolean>
        <Enumeration Name='Mode'><EnumEntry Name='Low'><Value>3</Value></EnumEntry>
          <EnumEntry Name='High'><Value>9</Value><NumericValue>2.7</NumericValue></EnumEntry>
          <EnumEntry Name='Other'><Value>4</Value><Symbolic>Lowest</Symbolic></EnumEntry><Value>9</Value></Enumeration>)";
    // Constants are parsed per kind: the IntSwissKnife reads 1.5 as 1 and 0x10 as 16, while the
    // SwissKnife reads 0x10 as 0. Variables and formula results round halves away from zero, 2.5
    // to 3 and -0.5 to -1. 0.49999999999999994 gives 0, where adding 0.5 and flooring would give
    // 1, because that sum rounds up to 1.0 in double.
    const mode_case cases[] = {
        {"Constant 1.5", "<Constant Name='C'>1.5</Constant><Formula>C</Formula>", 1.5, 1},
        {"hexadecimal Constant", "<Constant Name='C'>0x10</Constant><Formula>C</Formula>", 0.0, 16},
        {"first of two Constants", "<Constant Name='C'>1</Constant><Constant Name='C'>2</Constant><Formula>C</Formula>", 1, 1},
        {"Float 2.5", "<pVariable Name='V'>Half</pVariable><Formula>V</Formula>", 2.5, 3},
        {"Float -2.5", "<pVariable Name='V'>MinusHalf</pVariable><Formula>V</Formula>", -2.5, -3},
        {"just below one half", "<Formula>0.49999999999999994</Formula>", 0.49999999999999994, 0},
        {"just above minus one half", "<Formula>-0.49999999999999994</Formula>", -0.49999999999999994, 0},
        {"one half", "<Formula>0.5</Formula>", 0.5, 1},
        {"minus one half", "<Formula>-0.5</Formula>", -0.5, -1},
        {"2.5", "<Formula>2.5</Formula>", 2.5, 3},
        {"-2.5", "<Formula>-2.5</Formula>", -2.5, -3},
        {"the last half below 2 ** 52", "<Formula>4503599627370495.5</Formula>", 4503599627370495.5, 4503599627370496},
        {"its negative", "<Formula>-4503599627370495.5</Formula>", -4503599627370495.5, -4503599627370496},
        {"Boolean", "<pVariable Name='V'>Flag</pVariable><Formula>V + 1</Formula>", 2, 2},
        {"Enumeration", "<pVariable Name='V'>Mode</pVariable><Formula>V</Formula>", 9, 9},
        {"Integer limits", "<pVariable Name='V.Min'>Int</pVariable><pVariable Name='V.Max'>Int</pVariable>"
                           "<pVariable Name='V.Inc'>Int</pVariable><Formula>V.Max * 100 + V.Inc * 10 + V.Min</Formula>",
         10019, 10019},
        {"Float limits", "<pVariable Name='V.Min'>Half</pVariable><pVariable Name='V.Max'>Half</pVariable>"
                         "<pVariable Name='V.Inc'>Half</pVariable><Formula>V.Max + V.Inc + V.Min</Formula>",
         5.0, 6}, // 9 + 1 - 4 after rounding each
        {"enumeration entry", "<pVariable Name='Mode.Entry.Low'>Mode</pVariable><Formula>Mode.Entry.Low</Formula>", 3, 3},
        {"entry's NumericValue", "<pVariable Name='M.Entry.High'>Mode</pVariable><Formula>M.Entry.High</Formula>", 2.7, 2},
        {"bound variables skip missing nodes without a gap",
         "<pVariable Name='A'>Missing</pVariable><pVariable Name='B'>Int</pVariable><pVariable Name='C'>Half</pVariable>"
         "<Formula>B * 10 + C</Formula>",
         32.5, 33},
        {"a pVariable repeating a Constant's name is the Constant",
         "<Constant Name='V'>5</Constant><pVariable Name='V'>Int</pVariable><Formula>V</Formula>", 5, 5},
        {"Expression over an earlier one",
         "<pVariable Name='V'>Int</pVariable><Expression Name='A'>V * 2</Expression><Expression Name='B'>A + 1</Expression>"
         "<Formula>B * 10</Formula>",
         70, 70},
        {"PI and E are the engine's", "<Constant Name='PI'>1</Constant><Formula>PI > 3</Formula>", 1, 1},
    };
    // Worked values: Integer limits give 100 * 100 + 2 * 10 - 1 = 10019; Float limits give 8.5 +
    // 0.5 - 4 = 5 for the float knife; the integer knife reads High's NumericValue 2.7 as 2 rather
    // than rounding it to 3; with A unbound, B * 10 + C is 30 + 2.5 = 32.5, rounded to 33; the
    // Expressions give A = 6, B = 7 and 70; PI keeps the engine's value above 3 despite the
    // Constant of 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        genicam_log_recorder log;
        auto doc = load(nodes + swissknives(c.children));
        const auto [f, i] = read_knives(*doc);
        EXPECT_EQ(f.value_or(-1), c.f) << error_of(f).message();
        EXPECT_EQ(i.value_or(-1), c.i) << error_of(i).message();
    }
}

TEST(FormulaVariables, NamesThatDoNotBind)
{
    struct unbound_case
    {
        const char* what;
        std::string children;
        const char* message; // logged at set-up
    };
    const std::string nodes = R"(
        <Integer Name='Int'><Value>3</Value></Integer>
        <Boolean Name='Flag'><Value>1</Value></Boolean>
        <Enumeration Name='Mode'><EnumEntry Name='Other'><Value>4</Value><Symbolic>Low</Symbolic></EnumEntry><Value>4</Value></Enumeration>)";
    // Each case fails while the knives load and logs its message. .Max and .Inc are refused for a
    // Boolean and .Entry for anything but an enumeration; entries are found by their name, not by
    // Symbolic; an Expression may use only Expressions defined before it, not itself or later
    // ones.
    const unbound_case cases[] = {
        {"Constant that does not parse", "<Constant Name='C'>abc</Constant><Formula>C</Formula>",
         "failed to parse Constant named='C' content='abc'."},
        {"Constant without Name", "<Constant>1</Constant><Formula>1</Formula>",
         "failed to parse Constant xml-node,because it has no 'Name' attribute content='1'."},
        {"pVariable without Name", "<pVariable>Int</pVariable><Formula>1</Formula>",
         "failed to parse pVariable xml-node, because it has no 'Name' attribute."},
        {"limit of a Boolean", "<pVariable Name='W.Max'>Flag</pVariable><Formula>W.Max</Formula>", "'.Max' specifier"},
        {"increment of a Boolean", "<pVariable Name='W.Inc'>Flag</pVariable><Formula>W.Inc</Formula>", "'.Inc' specifier"},
        {"entry of an Integer", "<pVariable Name='Int.Entry.Low'>Int</pVariable><Formula>Int.Entry.Low</Formula>",
         "did not find enumeration for pVariable with '.Entry' specifier."},
        {"entry found only by its Symbolic",
         "<pVariable Name='Mode.Entry.Low'>Mode</pVariable><Formula>Mode.Entry.Low</Formula>",
         "did not find entry in enumeration for pVariable with '.Entry' specifier."},
        {"entry without a name", "<pVariable Name='Mode.Entry'>Mode</pVariable><Formula>Mode.Entry</Formula>",
         "did not find entry in enumeration for pVariable with '.Entry' specifier."},
        {"pVariable naming no node", "<pVariable Name='V'>Missing</pVariable><Formula>V</Formula>",
         "Failed to resolve pVariable 'V': no node named 'Missing'."},
        {"Expression over a later one",
         "<Expression Name='A'>B + 1</Expression><Expression Name='B'>1</Expression><Formula>A</Formula>",
         "failed to compile Expression named='A' content='B + 1'."},
        {"Expression over itself", "<Expression Name='A'>A + 1</Expression><Formula>A</Formula>",
         "failed to compile Expression named='A' content='A + 1'."},
        {"FROM in a SwissKnife", "<Formula>FROM</Formula>", "Failed to map variable 'FROM'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        genicam_log_recorder log;
        auto doc = load(nodes + swissknives(c.children));
        EXPECT_TRUE(logged(log, c.message));
        // Nodes whose formula does not name the failed item still work.
        const auto [f, i] = read_knives(*doc);
        // Cases whose Formula is the plain 1 do not use the failed item, so the Float knife still
        // reads 1; the others fail with not_implemented on both kinds.
        if (std::string_view(c.children).find("<Formula>1</Formula>") != std::string_view::npos) {
            EXPECT_EQ(f.value_or(0), 1.0);
        } else {
            EXPECT_EQ(error_of(f), code(error::not_implemented));
            EXPECT_EQ(error_of(i), code(error::not_implemented));
        }
    }
}

TEST(FormulaVariables, ToAndFromAreTheInputInConverters)
{
    // FROM and TO are both the converter's input here: FormulaFrom 'FROM + TO' gives 4 + 4 = 8,
    // ignoring the Constant TO of 50 and the pVariable FROM bound to V's 100.
    auto doc = load(converters("<Integer Name='T'><Value>4</Value></Integer><Integer Name='V'><Value>100</Value></Integer>",
                               "FROM + TO", "TO", "<Constant Name='TO'>50</Constant><pVariable Name='FROM'>V</pVariable>"));
    EXPECT_EQ(typed<IInteger>(*doc, "I").get_val(0).value_or(0), 8);
}

TEST(FormulaVariables, FailedReadIsTheResultAndIsLoggedOnce)
{
    // The condition 0 selects the constant 1, yet the failing read of V decides the result; a
    // second failing read adds no log line, and the value returns once the port works again.
    zt5::test::device_document d(R"(
        <IntReg Name='R'><Address>0x10</Address><Length>4</Length><pPort>Device</pPort></IntReg>
        <IntSwissKnife Name='K'><pVariable Name='V'>R</pVariable><Formula>0 ? V : 1</Formula></IntSwissKnife>)");
    d.device.failure = code(error::device_lost);
    genicam_log_recorder log;
    auto& k = d.integer("K");
    EXPECT_EQ(error_of(k.get_val(0)), code(error::device_lost)); // both branches are evaluated
    EXPECT_EQ(error_of(k.get_val(0)), code(error::device_lost));
    size_t lines = 0;
    for (const auto& t : log.texts()) {
        lines += t.find("Failed to fetch value of pVariable 'V'") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1U);
    d.device.failure = {};
    EXPECT_EQ(k.get_val(0).value_or(0), 1);
}

// --- malformed descriptions ----------------------------------------------------------------

TEST(FormulaNodes, CyclesAndDeepChainsEndInErrors)
{
    genicam_log_recorder log;
    std::string chain;
    constexpr int length = 500;
    // K0 to K499 each add one to the next, ending at K500 = 0, so Ki reads 500 - i when the chain
    // fits; A and B read each other, and Self is its own target.
    for (int i = 0; i < length; ++i) {
        chain += fmt::format("<IntSwissKnife Name='K{}'><pVariable Name='N'>K{}</pVariable><Formula>N + 1</Formula>"
                             "</IntSwissKnife>",
                             i, i + 1);
    }
    chain += fmt::format("<Integer Name='K{}'><Value>0</Value></Integer>", length);
    auto doc = load(chain + R"(
        <SwissKnife Name='A'><pVariable Name='B'>B</pVariable><Formula>B + 1</Formula></SwissKnife>
        <SwissKnife Name='B'><pVariable Name='A'>A</pVariable><Formula>A + 1</Formula></SwissKnife>
        <Converter Name='Self'><pValue>Self</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>)");
    // Cycles end in invalid_document for reads, writes and limits alike.
    EXPECT_EQ(error_of(typed<IFloat>(*doc, "A").get_val(0)), code(error::invalid_document));
    EXPECT_EQ(error_of(typed<IFloat>(*doc, "Self").get_val(0)), code(error::invalid_document));
    EXPECT_EQ(typed<IFloat>(*doc, "Self").set_val(1.0, 0), code(error::invalid_document));
    EXPECT_EQ(error_of(typed<IFloat>(*doc, "Self").get_min(0)), code(error::invalid_document));
    // K0 would need 500 knives, or 1000 levels, past the limit; K480 needs 20 knives, or 40
    // levels, and reads 500 - 480 = 20.
    EXPECT_EQ(error_of(typed<IInteger>(*doc, "K0").get_val(0)), code(error::invalid_document));
    // Each formula node of a chain takes two of the evaluation's 64 levels.
    EXPECT_EQ(typed<IInteger>(*doc, "K480").get_val(0).value_or(0), 20);
}

TEST(FormulaNodes, WorkThatDoublesAtEveryLevelIsBounded)
{
    genicam_log_recorder log;
    // Each level reads the one below it four times: 4^30 reads if nothing stopped them.
    std::string levels = "<Integer Name='L0'><Value>1</Value></Integer>";
    // Li computes 4 * L(i-1), so L5 is 4^5 = 1024 while L30 would need 4^30 reads.
    for (int i = 1; i <= 30; ++i) {
        levels += fmt::format("<IntSwissKnife Name='L{}'><pVariable Name='N'>L{}</pVariable>"
                              "<Formula>N + N + N + N</Formula></IntSwissKnife>",
                              i, i - 1);
    }
    // Expressions that double at every step: the compiled formula would have 2^40 tokens.
    std::string expressions = "<Expression Name='X0'>1</Expression>";
    // Xi is twice X(i-1), so X10 is 1024 and X40 would expand to about 2^40 terms.
    for (int i = 1; i <= 40; ++i) {
        expressions += fmt::format("<Expression Name='X{}'>X{} + X{}</Expression>", i, i - 1, i - 1);
    }
    auto doc = load(levels + "<IntSwissKnife Name='Big'>" + expressions + "<Formula>X40</Formula></IntSwissKnife>" +
                    "<IntSwissKnife Name='Fits'>" + expressions + "<Formula>X10</Formula></IntSwissKnife>");
    EXPECT_EQ(typed<IInteger>(*doc, "L5").get_val(0).value_or(0), 1024);
    // Too much read work ends in invalid_document and too large an expansion in not_implemented,
    // while the smaller L5 and Fits still compute 1024.
    EXPECT_EQ(error_of(typed<IInteger>(*doc, "L30").get_val(0)), code(error::invalid_document));
    EXPECT_EQ(error_of(typed<IInteger>(*doc, "Big").get_val(0)), code(error::not_implemented));
    EXPECT_EQ(typed<IInteger>(*doc, "Fits").get_val(0).value_or(0), 1024);
}

} // namespace
