/*
 * Tests the evaluation helpers that read and write any value-bearing node as double, int64, bool
 * or tValue, converting between node kinds with rounding, truncation and saturation. It also
 * covers the readers for limits and valid value sets, and the resolvers for XML elements that
 * carry either a literal or a node link. Most cases use fake nodes whose values, limits, entries
 * and failures are set directly. Boolean nodes come from small documents loaded from XML. The
 * ValueLinks fixture parses one Integer element at a time and hands it, with the document's
 * services, to the resolvers.
 */
#include "doc_fixture.h"
#include "fake_nodes.h"

#include "impl/eval_helper.h"
#include "impl/node_or_value.h"
#include "value_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using zt5::test::i64_min;
using zt5::test::i64_max;
using namespace GenICam;
using namespace GenICam::impl;
using math_parser::tValue;
using zt5::test::fake_enumeration;
using zt5::test::fake_entry;
using zt5::test::fake_float;
using zt5::test::fake_integer;
using zt5::test::fake_kind;

// Quiet NaN as input; expected NaN results are checked with std::isnan, since NaN never compares
// equal.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Builds a fake integer holding v; its limits keep the fake's defaults.
fake_integer integer(int64_t v)
{
    fake_integer n;
    n.value = v;
    return n;
}

fake_float floating(double v)
{
    fake_float n;
    n.value = v;
    return n;
}

// One node read in the four forms.
struct read_case
{
    const char* what;
    std::function<INode&()> node;
    double as_double; // NaN: expect NaN
    int64_t as_int;
    bool as_bool;
    bool tvalue_is_int;
};

TEST(ValueEvaluation, ReadConversions)
{
    auto doc = zt5::test::load_body("<Boolean Name='T'><Value>true</Value></Boolean>"
                                    "<Boolean Name='F'><Value>false</Value></Boolean>");
    ASSERT_NE(doc, nullptr);
    fake_integer i5 = integer(5), i0 = integer(0), imax = integer(i64_max);
    fake_float f25 = floating(2.5), fm25 = floating(-2.5), fbig = floating(1e300), fsmall = floating(-1e300),
               fnan = floating(nan), fzero = floating(-0.0);
    fake_enumeration e7;
    e7.value = 7;
    // Reading a double as int64 rounds halves away from zero (2.5 to 3, -2.5 to -3), saturates at
    // the int64 limits, and turns NaN into 0. Reads as bool are true for any non-zero value, NaN
    // included, and false for -0.0. Integer, Boolean and Enumeration nodes give an integer tValue;
    // Float nodes give a double one.
    const read_case cases[] = {
        {"Integer 5", [&]() -> INode& { return i5; }, 5.0, 5, true, true},
        {"Integer 0", [&]() -> INode& { return i0; }, 0.0, 0, false, true},
        {"Integer max", [&]() -> INode& { return imax; }, 9223372036854775807.0, i64_max, true, true},
        {"Float 2.5", [&]() -> INode& { return f25; }, 2.5, 3, true, false},
        {"Float -2.5", [&]() -> INode& { return fm25; }, -2.5, -3, true, false},
        {"Float 1e300", [&]() -> INode& { return fbig; }, 1e300, i64_max, true, false},
        {"Float -1e300", [&]() -> INode& { return fsmall; }, -1e300, i64_min, true, false},
        {"Float NaN", [&]() -> INode& { return fnan; }, nan, 0, true, false},
        {"Float -0.0", [&]() -> INode& { return fzero; }, -0.0, 0, false, false},
        {"Boolean true", [&]() -> INode& { return zt5::test::node(*doc, "T"); }, 1.0, 1, true, true},
        {"Boolean false", [&]() -> INode& { return zt5::test::node(*doc, "F"); }, 0.0, 0, false, true},
        {"Enumeration 7", [&]() -> INode& { return e7; }, 7.0, 7, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        INode& n = c.node();
        // Each node is read once per target type.
        const auto d = get_eval_val<double>(n, 0);
        ASSERT_TRUE(d);
        if (std::isnan(c.as_double)) {
            EXPECT_TRUE(std::isnan(*d));
        } else {
            // Exact comparison; 9223372036854775807.0 is the double nearest the int64 maximum.
            EXPECT_EQ(*d, c.as_double);
        }
        EXPECT_EQ(get_eval_val<int64_t>(n, 0), c.as_int);
        EXPECT_EQ(get_eval_val<bool>(n, 0), c.as_bool);
        const auto t = get_eval_val<tValue>(n, 0);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->is_int(), c.tvalue_is_int);
    }
}

TEST(ValueEvaluation, ReadFailures)
{
    zt5::test::genicam_log_recorder log;
    fake_integer failing;
    // An error from the node itself passes through unchanged and logs nothing.
    failing.failure = make_error_code(error::access_denied);
    EXPECT_EQ(zt5::test::error_of(get_eval_val<double>(failing, 0)), error::access_denied);
    EXPECT_TRUE(log.all().empty());

    // A String node cannot be read as a number: not_implemented, with one log line naming the
    // node_type by its numeric value.
    fake_kind string_node(node_type::String);
    EXPECT_EQ(zt5::test::error_of(get_eval_val<int64_t>(string_node, 0)), error::not_implemented);
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "GenICam::impl::get_eval_val, Get value on a (4) node_type seems to be futile ..."});

    log.clear();
    EXPECT_EQ(zt5::test::error_of(get_eval_min<double>(string_node, 0)), error::not_implemented);
    EXPECT_TRUE(log.all().empty()) << "limit readers do not log";
}

TEST(ValueEvaluation, Limits)
{
    // Integer limits convert directly; Float limits read as int64 round halves away from zero, so
    // -2.5 and 2.5 become -3 and 3.
    fake_integer i;
    i.min = 3;
    i.max = 9;
    i.inc = 2;
    fake_float f;
    f.min = -2.5;
    f.max = 2.5;
    EXPECT_EQ(get_eval_min<double>(i, 0), 3.0);
    EXPECT_EQ(get_eval_max<int64_t>(i, 0), 9);
    EXPECT_EQ(get_eval_inc<int64_t>(i, 0), 2);
    EXPECT_EQ(get_eval_min<int64_t>(f, 0), -3);
    EXPECT_EQ(get_eval_max<int64_t>(f, 0), 3);
    EXPECT_EQ(get_eval_max<tValue>(f, 0)->double_value(), 2.5);
    // This float yields no increment, so the read reports not_implemented, as does any limit read
    // on a Boolean.
    EXPECT_EQ(zt5::test::error_of(get_eval_inc<double>(f, 0)), error::not_implemented);
    fake_kind boolean(node_type::Boolean);
    EXPECT_EQ(zt5::test::error_of(get_eval_min<double>(boolean, 0)), error::not_implemented);
}

TEST(ValueEvaluation, ValidValueSetsAreCutToTheOwnLimits)
{
    // Valid values outside the own node's min..max are dropped, bounds kept: with min 2 and max
    // 10, {1, 5, 10} becomes {5, 10}.
    fake_integer values;
    values.valid_values = {1, 5, 10};
    fake_integer own;
    own.min = 2;
    own.max = 10;
    EXPECT_TRUE(has_valid_value_set(values));
    EXPECT_EQ(get_eval_valid_value_set(own, values, 0), (std::vector<int64_t>{5, 10}));

    fake_float doubles;
    // Converting these doubles to int64 rounds 1.4 to 1 and 5.5 to 6, while NaN and 1e300 give 0
    // instead of saturating as a plain read does.
    doubles.valid_values = {1.4, nan, 1e300, 5.5};
    fake_integer wide;
    EXPECT_EQ(get_eval_valid_value_set(wide, doubles, 0), (std::vector<int64_t>{1, 0, 0, 6}))
        << "entries outside the int64 range and NaN give 0";

    fake_float own_float;
    own_float.min = 4.5;
    // A float own node yields doubles; min 4.5 drops only the 1.
    EXPECT_EQ(get_eval_valid_value_set(own_float, values, 0), (std::vector<double>{5.0, 10.0}));

    fake_kind other(node_type::Boolean);
    EXPECT_FALSE(has_valid_value_set(other));
    // A Boolean has no valid value set, so asking for one through it fails.
    EXPECT_EQ(zt5::test::error_of(get_eval_valid_value_set(own, other, 0)), error::not_implemented);
}

TEST(ValueEvaluation, WriteConversions)
{
    // Plain doubles written to an integer drop the fraction (2.7 to 2, -2.7 to -2), saturate 1e300
    // and turn NaN into 0. A double tValue instead rounds halves away from zero (2.7 to 3, -2.5 to
    // -3).
    fake_integer i;
    EXPECT_FALSE(set_eval_val(i, 2.7, 0));
    EXPECT_FALSE(set_eval_val(i, -2.7, 0));
    EXPECT_FALSE(set_eval_val(i, 1e300, 0));
    EXPECT_FALSE(set_eval_val(i, nan, 0));
    EXPECT_FALSE(set_eval_val(i, tValue::from_double(2.7), 0));
    EXPECT_FALSE(set_eval_val(i, tValue::from_double(-2.5), 0));
    EXPECT_FALSE(set_eval_val(i, int64_t{5}, 0));
    EXPECT_EQ(i.written, (std::vector<int64_t>{2, -2, i64_max, 0, 3, -3, 5}));

    fake_float f;
    // 9007199254740993 is 2^53 + 1, which has no exact double, so the nearest value,
    // 9007199254740992, is stored.
    EXPECT_FALSE(set_eval_val(f, int64_t{9007199254740993}, 0));
    EXPECT_FALSE(set_eval_val(f, tValue::from_int(3), 0));
    EXPECT_FALSE(set_eval_val(f, 0.25, 0));
    EXPECT_EQ(f.written, (std::vector<double>{9007199254740992.0, 3.0, 0.25}));

    // Each fake entry carries an integer and a double. Going by the expected selections, integers
    // match the first and doubles the second: 3 and 2.5 pick three, while 1.5 and 2 pick two.
    fake_entry two(2, 1.5);
    fake_entry three(3, 2.5);
    fake_enumeration e;
    e.entries = {&two, &three};
    EXPECT_FALSE(set_eval_val(e, int64_t{3}, 0));
    EXPECT_FALSE(set_eval_val(e, 1.5, 0));
    EXPECT_FALSE(set_eval_val(e, tValue::from_double(2.5), 0));
    EXPECT_FALSE(set_eval_val(e, tValue::from_int(2), 0));
    // No entry holds 4, so the write fails and selects nothing, leaving four selections.
    EXPECT_EQ(set_eval_val(e, int64_t{4}, 0), error::enum_entry_not_found);
    EXPECT_EQ(e.selected, (std::vector<IEnumEntry*>{&three, &two, &three, &two}));

    auto doc = zt5::test::load_body("<Boolean Name='B'><Value>false</Value></Boolean>");
    ASSERT_NE(doc, nullptr);
    auto& b = zt5::test::typed<IBoolean>(*doc, "B");
    // A Boolean stores true for any non-zero number, NaN included, and false for 0.
    EXPECT_FALSE(set_eval_val(b, int64_t{2}, 0));
    EXPECT_EQ(b.get_val(0), true);
    EXPECT_FALSE(set_eval_val(b, 0.0, 0));
    EXPECT_EQ(b.get_val(0), false);
    EXPECT_FALSE(set_eval_val(b, tValue::from_double(nan), 0));
    EXPECT_EQ(b.get_val(0), true);
}

TEST(ValueEvaluation, WritesToOtherKindsAreRefused)
{
    zt5::test::genicam_log_recorder log;
    // Each of these kinds is refused with not_implemented and one log line naming the node_type by
    // its numeric value.
    for (const node_type kind : {node_type::String, node_type::Command, node_type::Category, node_type::Register,
                                 node_type::Port, node_type::EnumEntry}) {
        log.clear();
        fake_kind n(kind);
        EXPECT_EQ(set_eval_val(n, 1.0, 0), error::not_implemented);
        EXPECT_EQ(log.texts(),
                  std::vector<std::string>{fmt::format(
                      "GenICam::impl::set_eval_val, Set value on a ({}) node_type seems to be futile ...",
                      static_cast<int>(kind))});
    }
}

class ValueLinks : public testing::Test
{
protected:
    // Each test gets a document with Booleans B and C, viewed as document_services so that it can
    // be passed to the resolvers.
    void SetUp() override
    {
        doc_ = zt5::test::load_body("<Boolean Name='B'><Value>true</Value></Boolean>"
                                    "<Boolean Name='C'><Value>true</Value></Boolean>");
        ASSERT_NE(doc_, nullptr);
        services_ = dynamic_cast<document_services*>(doc_.get());
    }

    // Wraps children in an Integer element named n, the name the log lines carry; each call
    // reloads xml_, so a node returned by an earlier call no longer refers to parsed data.
    pugi::xml_node element(const std::string& children)
    {
        const std::string xml = "<Integer Name='n'>" + children + "</Integer>";
        EXPECT_TRUE(xml_.load_string(xml.c_str()));
        return xml_.first_child();
    }

    std::unique_ptr<IGenICamDoc> doc_;
    document_services* services_ = nullptr;
    pugi::xml_document xml_;
    // Records log lines for the whole test; cases clear it before each check.
    zt5::test::genicam_log_recorder log_;
};

TEST_F(ValueLinks, LinkOrValue)
{
    struct link_case
    {
        const char* children;
        const char* node;      // expected linked node, or null
        std::optional<int64_t> int_literal;
        std::optional<double> double_literal;
        const char* message;
    };
    // A link wins over a constant, but the conflict is logged. Constants parse as hex integers or
    // as doubles. A pMin text is taken as a node name, so "5" fails to resolve. No element at all
    // gives no result and no log.
    const link_case cases[] = {
        {"<Min>10</Min><pMin>B</pMin>", "B", {}, {}, "Integer ('n'). XML element contains link and constant value nodes."},
        {"<Min>0x10</Min>", nullptr, 16, {}, nullptr},
        {"<Min>-1.5</Min>", nullptr, {}, -1.5, nullptr},
        {"<Min>abc</Min>", nullptr, {}, {}, "Integer ('n'). Failed to parse 'abc' as tValue."},
        {"<pMin>Missing</pMin>", nullptr, {}, {}, "Integer ('n'). Failed to resolve link to 'Missing'."},
        {"<pMin>5</pMin>", nullptr, {}, {}, "Integer ('n'). Failed to resolve link to '5'."},
        {"", nullptr, {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        log_.clear();
        const auto r = resolve_link_or_value(*services_, element(c.children), "Min", "pMin");
        if (c.node != nullptr) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->node, doc_->find_node(c.node));
        } else if (c.int_literal) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->node, nullptr);
            EXPECT_TRUE(r->value.is_int());
            EXPECT_EQ(r->value.int_value(), *c.int_literal);
        } else if (c.double_literal) {
            ASSERT_TRUE(r);
            EXPECT_FALSE(r->value.is_int());
            EXPECT_EQ(r->value.double_value(), *c.double_literal);
        } else {
            EXPECT_FALSE(r);
        }
        EXPECT_EQ(log_.texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

TEST_F(ValueLinks, ConstOrNode)
{
    // An unset holder is unresolved and its read reports not_implemented; setting a node replaces
    // the constant, and reading a Boolean that holds true gives 1.
    node_or_const_value<int64_t> v;
    EXPECT_FALSE(v.resolved());
    EXPECT_EQ(zt5::test::error_of(v.read(0)), error::not_implemented);
    v.set(int64_t{42});
    EXPECT_EQ(v.read(0), 42);
    v.set(doc_->find_node("B"));
    EXPECT_EQ(v.node(), doc_->find_node("B"));
    EXPECT_EQ(v.read(0), 1);
}

TEST_F(ValueLinks, IndexedValues)
{
    auto& owner = zt5::test::node(*doc_, "C");
    value_eval_indexed table;
    // The last argument is false here and true for the tables below, which read 1.5 as a double
    // literal. pValueIndexed entries are handled before ValueIndexed ones, so the Missing link is
    // logged ahead of the unparsable 'x' index. Index '0x2' parses as 2, and its 9 loses to the
    // earlier 7.
    ASSERT_TRUE(table.resolve_references(*services_,
                                         element("<pValueIndexed Index='1'>B</pValueIndexed>"
                                                 "<ValueIndexed Index='1'>5</ValueIndexed>"
                                                 "<ValueIndexed Index='2'>7</ValueIndexed>"
                                                 "<ValueIndexed Index='0x2'>9</ValueIndexed>"
                                                 "<ValueIndexed Index='x'>9</ValueIndexed>"
                                                 "<pValueIndexed Index='3'>Missing</pValueIndexed>"
                                                 "<ValueDefault>3</ValueDefault>"),
                                         owner, false));
    EXPECT_EQ(log_.texts(), (std::vector<std::string>{
                                "Integer ('n'). Failed to parse resolve contents of 'pValueIndexed' element.",
                                "Integer ('n'). Failed to parse 'Index' attribute of 'ValueIndexed' element."}));
    EXPECT_EQ(table.find(1).node, doc_->find_node("B")) << "pValueIndexed wins";
    EXPECT_EQ(table.find(2).int_literal, 7) << "the first entry of an index wins";
    // An index without an entry yields the default, marked by index -1.
    EXPECT_EQ(table.find(9).int_literal, 3);
    EXPECT_EQ(table.find(9).index, -1);
    // Resolving registered the owner C as a node affected by B.
    EXPECT_EQ(zt5::test::names(zt5::test::node(*doc_, "B").get_affected_nodes()), std::vector<std::string>{"C"})
        << "the owner reads B";

    value_eval_indexed floats;
    ASSERT_TRUE(floats.resolve_references(*services_, element("<ValueDefault>1.5</ValueDefault>"), owner, true));
    EXPECT_EQ(floats.find(0).double_literal, 1.5);
    // Resolving again replaces the default; this pValueDefault links to C, the owner itself.
    ASSERT_TRUE(floats.resolve_references(*services_, element("<pValueDefault>C</pValueDefault>"), owner, true));
    EXPECT_EQ(floats.find(0).node, &owner);

    log_.clear();
    value_eval_indexed none;
    // Without any default the table refuses to resolve and reads none of its entries, so lookups
    // give an empty result.
    EXPECT_FALSE(none.resolve_references(*services_, element("<ValueIndexed Index='1'>5</ValueIndexed>"), owner, false));
    EXPECT_EQ(none.find(1).node, nullptr);
    EXPECT_EQ(none.find(1).int_literal, 0) << "no entries were read";
    EXPECT_EQ(log_.texts(),
              std::vector<std::string>{"Integer ('n'). Invalid or no 'pValueDefault'/'ValueDefault' element."});

    log_.clear();
    // B is a Boolean, not an integer node, so it does not resolve as pIndex.
    EXPECT_EQ(resolve_pIndex(*services_, element("<pIndex>B</pIndex>")), nullptr);
    EXPECT_EQ(log_.texts(), std::vector<std::string>{"Integer ('n'). Invalid or no IInteger base 'pIndex' element."});
}

} // namespace
