/*
 * Exercises Category and Boolean nodes by loading small XML bodies with load_body and looking
 * nodes up by name. Category tests contrast the direct feature list, which keeps document order
 * and duplicates, with the flattened one, which expands sub-categories and keeps each feature
 * once, even through cycles and very deep chains. Boolean tests cover the OnValue/OffValue
 * mapping, values that fail to parse, delegation through pValue, inherited access modes and the
 * callbacks fired when a lock changes.
 */
#include "doc_fixture.h"

#include "impl/genicam_boolean.h"

#include <fmt/format.h>
#include <gtest/gtest.h>


namespace {

using namespace GenICam;
using zt5::test::load_body;
using zt5::test::names;
using zt5::test::typed;

constexpr const char* features = R"(
    <Boolean Name='Width'><Value>true</Value></Boolean>
    <Boolean Name='Height'><Value>true</Value></Boolean>
    <Boolean Name='Gain'><Value>true</Value></Boolean>)";

TEST(Category, DirectAndFlattenedFeatures)
{
    // Created before loading, because the unresolved 'Nope' is reported during the load itself.
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(std::string(features) + R"(
        <Category Name='A'><pFeature>Width</pFeature><pFeature>Nope</pFeature><pFeature>B</pFeature>
          <pFeature>Height</pFeature></Category>
        <Category Name='B'><pFeature>Height</pFeature><pFeature>Gain</pFeature><pFeature>Gain</pFeature></Category>
        <Category Name='Empty'><pFeature>E1</pFeature><pFeature>E2</pFeature></Category>
        <Category Name='E1'/><Category Name='E2'/>)");
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(log.all().size(), 1U);
    EXPECT_EQ(log.all()[0].level, 2);
    EXPECT_EQ(log.all()[0].text, "Category ('A'). Failed to resolve 'pFeature' name: Nope.");

    auto& a = typed<ICategory>(*doc, "A");
    // 'Nope' is dropped, but the sub-category B stays in the direct list at its document position.
    EXPECT_EQ(names(a.get_direct_features()), (std::vector<std::string>{"Width", "B", "Height"}));
    // Flattening A walks Width, then B's Height and Gain (B's second Gain skipped), then A's own
    // Height, which is already present, so the result is Width, Height, Gain.
    EXPECT_EQ(names(a.get_features()), (std::vector<std::string>{"Width", "Height", "Gain"}));
    auto& b = typed<ICategory>(*doc, "B");
    EXPECT_EQ(names(b.get_direct_features()), (std::vector<std::string>{"Height", "Gain", "Gain"}));
    EXPECT_EQ(names(b.get_features()), (std::vector<std::string>{"Height", "Gain"}));
    EXPECT_TRUE(typed<ICategory>(*doc, "Empty").get_features().empty());
    EXPECT_EQ(zt5::test::node(*doc, "A").get_access_mode(), Access_t::RW);
}

TEST(Category, SharedAndCyclicSubcategories)
{
    auto doc = load_body(std::string(features) + R"(
        <Category Name='Root'><pFeature>A</pFeature><pFeature>Root</pFeature><pFeature>B</pFeature></Category>
        <Category Name='A'><pFeature>S</pFeature><pFeature>Width</pFeature></Category>
        <Category Name='B'><pFeature>S</pFeature><pFeature>Gain</pFeature></Category>
        <Category Name='S'><pFeature>Height</pFeature><pFeature>A</pFeature></Category>)");
    ASSERT_NE(doc, nullptr);
    // Walking Root: A leads to S, giving Height, then A gives Width, then B gives Gain; S reached
    // again through B, A reached again through S and Root's reference to itself add nothing.
    EXPECT_EQ(names(doc->get_root_features()), (std::vector<std::string>{"Height", "Width", "Gain"}));
}

TEST(Category, DeepNestingNeedsNoDeepStack)
{
    // 20001 categories are chained C0 to C20000 and only the last holds Gain, so a walk recursing
    // once per level would nest twenty thousand calls.
    constexpr int count = 20000;
    std::string body = std::string(features);
    for (int i = 0; i < count; ++i) {
        body += fmt::format("<Category Name='C{}'><pFeature>C{}</pFeature></Category>", i, i + 1);
    }
    body += fmt::format("<Category Name='C{}'><pFeature>Gain</pFeature></Category>", count);
    auto doc = load_body(body);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(names(typed<ICategory>(*doc, "C0").get_features()), std::vector<std::string>{"Gain"});
}

TEST(Boolean, OwnValue)
{
    auto doc = load_body(R"(
        <Boolean Name='B'><Value>true</Value></Boolean>
        <Boolean Name='Five'><Value>false</Value><OnValue>5</OnValue><OffValue>5</OffValue></Boolean>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    auto& b = typed<IBoolean>(*doc, "B");
    EXPECT_EQ(b.get_val(0), true);
    // set_val returns an error code, so EXPECT_FALSE means success; rewriting the current value
    // fires no callback.
    EXPECT_FALSE(b.set_val(true, 0));
    EXPECT_TRUE(callbacks.fired.empty()) << "the same value again changes nothing";
    EXPECT_FALSE(b.set_val(false, 0));
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"B"});
    EXPECT_EQ(b.get_val(0), false);

    callbacks.fired.clear();
    auto& five = typed<IBoolean>(*doc, "Five");
    // Both states map to 5, so the stored 5 matches OnValue, which is compared first, and reads
    // true although Value says false.
    EXPECT_EQ(five.get_val(0), true) << "OnValue is tested first";
    EXPECT_FALSE(five.set_val(false, 0));
    EXPECT_TRUE(callbacks.fired.empty()) << "false is 5 too";
}

TEST(Boolean, OnAndOffValues)
{
    struct mapping_case
    {
        const char* children;
        int64_t on;
        int64_t off;
    };
    // Missing children give the defaults 1 and 0; '0x10' parses as 16; 'abc' and an empty element
    // fall back to the defaults without a log message.
    const mapping_case cases[] = {
        {"", 1, 0},
        {"<OnValue>-1</OnValue><OffValue>0x10</OffValue>", -1, 16},
        {"<OnValue>abc</OnValue><OffValue></OffValue>", 1, 0},
    };
    zt5::test::genicam_log_recorder log;
    for (const auto& c : cases) {
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_string((std::string("<Boolean>") + c.children + "</Boolean>").c_str()));
        const impl::boolean_mapping mapping(xml.first_child());
        EXPECT_EQ(mapping.on_value, c.on) << c.children;
        EXPECT_EQ(mapping.off_value, c.off) << c.children;
    }
    EXPECT_TRUE(log.all().empty());
}

TEST(Boolean, InvalidValues)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(R"(
        <Boolean Name='Caps'><Value>TRUE</Value><pSelected>Other</pSelected></Boolean>
        <Boolean Name='Odd'><Value>TRUE</Value><OnValue>5</OnValue><OffValue>6</OffValue></Boolean>
        <Boolean Name='Dangling'><pValue>Nobody</pValue></Boolean>
        <Boolean Name='Other'><Value>true</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    // 'TRUE' fails to parse for Caps and Odd, and Dangling's pValue names no node; each is logged
    // once at load.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Boolean ('Caps'). Failed to parse or resolve 'Value' xml element.",
                                                     "Boolean ('Odd'). Failed to parse or resolve 'Value' xml element.",
                                                     "Boolean ('Dangling'). Failed to parse or resolve 'pValue' xml element."}));
    log.clear();
    auto& caps = typed<IBoolean>(*doc, "Caps");
    // Caps reads false, and its pSelected naming the existing Other still yields no selected
    // features.
    EXPECT_EQ(caps.get_val(0), false);
    EXPECT_TRUE(caps.get_selected_features().empty());
    EXPECT_TRUE(log.all().empty());

    // Odd holds 0 after its failed parse, matching neither 5 nor 6; the read yields false and logs
    // the invalid contents.
    EXPECT_EQ(typed<IBoolean>(*doc, "Odd").get_val(0), false);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Boolean ('Odd'). Invalid floating_value contents=0."});

    auto& dangling = typed<IBoolean>(*doc, "Dangling");
    // With no node behind pValue, reading and writing both report invalid_document.
    EXPECT_EQ(zt5::test::error_of(dangling.get_val(0)), error::invalid_document);
    EXPECT_EQ(dangling.set_val(true, 0), error::invalid_document);
}

TEST(Boolean, ValueNode)
{
    // V maps true to OnValue 7 and false to the default 0; P forwards to V, and OverRO forwards to
    // RO, taking on RO's imposed read-only mode.
    auto doc = load_body(R"(
        <Boolean Name='V'><Value>false</Value><OnValue>7</OnValue></Boolean>
        <Boolean Name='P'><pValue>V</pValue><pSelected>V</pSelected></Boolean>
        <Boolean Name='RO'><ImposedAccessMode>RO</ImposedAccessMode><Value>true</Value></Boolean>
        <Boolean Name='OverRO'><pValue>RO</pValue></Boolean>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    auto& p = typed<IBoolean>(*doc, "P");
    EXPECT_EQ(p.get_val(0), false);
    EXPECT_FALSE(p.set_val(true, 0));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"V", "P"}));
    EXPECT_EQ(typed<IBoolean>(*doc, "V").get_val(0), true);
    EXPECT_EQ(names(p.get_selected_features()), std::vector<std::string>{"V"});

    auto& over_ro = typed<IBoolean>(*doc, "OverRO");
    EXPECT_EQ(over_ro.get_access_mode(), Access_t::RO);
    // The write is refused with access_denied and RO keeps its true.
    EXPECT_EQ(over_ro.set_val(false, 0), error::access_denied);
    EXPECT_EQ(over_ro.get_val(0), true);
}

constexpr const char* locked_settings = R"(
    <Boolean Name='Lock'><Visibility>Invisible</Visibility><Value>false</Value></Boolean>
    <Boolean Name='S1'><pIsLocked>Lock</pIsLocked><Value>false</Value></Boolean>
    <Boolean Name='S2'><pIsLocked>Lock</pIsLocked><pValue>Store</pValue></Boolean>
    <Boolean Name='Store'><Value>false</Value></Boolean>)";

TEST(Boolean, LockFansOutToTheNodesItLocks)
{
    auto doc = load_body(locked_settings);
    ASSERT_NE(doc, nullptr);
    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    auto& lock = typed<IBoolean>(*doc, "Lock");
    ASSERT_FALSE(lock.set_val(true, 0));
    // Changing Lock also fires the callbacks of every node naming it in pIsLocked, in document
    // order.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"Lock", "S1", "S2"}));
    for (const char* name : {"S1", "S2"}) {
        auto& s = typed<IBoolean>(*doc, name);
        EXPECT_TRUE(s.is_locked()) << name;
        // While locked, a plain write fails with node_locked and the value stays false;
        // ignore_lock lets the same write through.
        EXPECT_EQ(s.set_val(true, 0), error::node_locked) << name;
        EXPECT_EQ(s.get_val(0), false) << name;
        EXPECT_FALSE(s.set_val(true, ignore_lock)) << name;
    }
    // After unlocking, S1, left true by the ignore_lock write, accepts a plain write of false.
    ASSERT_FALSE(lock.set_val(false, 0));
    EXPECT_FALSE(typed<IBoolean>(*doc, "S1").set_val(false, 0));
}

} // namespace
