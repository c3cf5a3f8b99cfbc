/*
 * Tests the behaviour that every node kind shares. Common XML elements are parsed when the node is
 * built. Texts and links are read again on each call. The access mode comes from
 * ImposedAccessMode, the class mode and the value node. One access check combines the implemented,
 * available and locked conditions with the caller's flags. Cycles and deep chains of conditions
 * end in bounded work. Each test loads a small XML body with load_body or device_document, queries
 * the nodes through their interfaces, and compares the exact logged text with
 * genicam_log_recorder.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/eval_helper.h"
#include "impl/node_base.h"

#include <genicam/error.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace GenICam;
using zt5::test::load_body;
using zt5::test::typed;

// The common elements of a node, read once into its flag word or on every call from the XML.
struct common_case
{
    const char* attributes;
    const char* children;
    Access_t access;
    Visibility_t visibility;
    NameSpace_t name_space;
    MergePriority_t merge_priority;
    bool streamable;
    bool deprecated;
    // Stays nullopt when the ExposeStatic attribute is absent.
    std::optional<bool> expose_static;
    // Compared as the whole log: exactly this one line, or no line at all.
    const char* message; // logged at construction, or null
};

TEST(NodeBase, CommonElementsAndFlagWord)
{
    // The third case shows lowercase 'standard', MergePriority '2' and IsDeprecated 'yes' falling
    // back to their defaults with nothing logged. The fourth and fifth cases show a bad
    // ImposedAccessMode or Visibility being logged while the default is kept. MergePriority '-1'
    // maps to Low and '+1' to High.
    const common_case cases[] = {
        {"", "", Access_t::RW, Visibility_t::Beginner, NameSpace_t::Custom, MergePriority_t::Mid, false, false,
         std::nullopt, nullptr},
        {"NameSpace='Standard' MergePriority='+1' ExposeStatic='Yes'",
         "<ImposedAccessMode>RO</ImposedAccessMode><Visibility>Guru</Visibility><Streamable>Yes</Streamable>"
         "<IsDeprecated>Yes</IsDeprecated>",
         Access_t::RO, Visibility_t::Guru, NameSpace_t::Standard, MergePriority_t::High, true, true, true, nullptr},
        {"NameSpace='standard' MergePriority='2' ExposeStatic='No'",
         "<ImposedAccessMode>WO</ImposedAccessMode><Visibility>Invisible</Visibility><Streamable>No</Streamable>"
         "<IsDeprecated>yes</IsDeprecated>",
         Access_t::WO, Visibility_t::Invisible, NameSpace_t::Custom, MergePriority_t::Mid, false, false, false,
         nullptr},
        {"MergePriority='-1'", "<ImposedAccessMode>rw</ImposedAccessMode>", Access_t::RW, Visibility_t::Beginner,
         NameSpace_t::Custom, MergePriority_t::Low, false, false, std::nullopt,
         "Category ('N'). Failed to parse 'ImposedAccessMode' node contents: 'rw'."},
        {"", "<Visibility>Novice</Visibility>", Access_t::RW, Visibility_t::Beginner, NameSpace_t::Custom,
         MergePriority_t::Mid, false, false, std::nullopt,
         "Category ('N'). Failed to parse 'Visibility' xml node contents 'Novice'."},
        {"", "<Streamable>Maybe</Streamable>", Access_t::RW, Visibility_t::Beginner, NameSpace_t::Custom,
         MergePriority_t::Mid, false, false, std::nullopt,
         "Category ('N'). Failed to parse 'Streamable' xml node contents 'Maybe'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + c.children);
        // Created before loading, so lines logged while the node is built are captured.
        zt5::test::genicam_log_recorder log;
        auto doc = load_body(std::string("<Category Name='N' ") + c.attributes + ">" + c.children + "</Category>");
        ASSERT_NE(doc, nullptr);
        const INode& n = zt5::test::node(*doc, "N");
        EXPECT_EQ(n.get_access_mode(), c.access);
        EXPECT_EQ(n.get_visibility(), c.visibility);
        EXPECT_EQ(n.get_name_space(), c.name_space);
        EXPECT_EQ(n.get_merge_priority(), c.merge_priority);
        EXPECT_EQ(n.is_streamable(), c.streamable);
        EXPECT_EQ(n.is_deprecated(), c.deprecated);
        EXPECT_EQ(n.get_expose_static(), c.expose_static);
        if (c.message != nullptr) {
            EXPECT_EQ(log.texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(log.all().empty());
        }
    }
}

TEST(NodeBase, TextsExtensionsAndLinksReadOnEveryCall)
{
    zt5::test::genicam_log_recorder log;
    // EventID is read as hex text, so '0aF' yields 0xAF. The unparsable 'zz' on A yields nullopt.
    auto doc = load_body(R"(
        <Category Name='N'>
          <ToolTip>tip</ToolTip><Description>desc</Description><DocuURL>http://x/y</DocuURL>
          <EventID>0aF</EventID><pAlias>A</pAlias><pCastAlias>Missing</pCastAlias>
          <Extension><Color>red</Color><Size>3</Size></Extension>
        </Category>
        <Category Name='A'><EventID>zz</EventID></Category>)");
    ASSERT_NE(doc, nullptr);
    const INode& n = zt5::test::node(*doc, "N");
    EXPECT_EQ(n.get_name(), "N");
    EXPECT_EQ(n.get_display_name(), "") << "no fallback to the name";
    EXPECT_EQ(n.get_tooltip(), "tip");
    EXPECT_EQ(n.get_description(), "desc");
    EXPECT_EQ(n.get_docu_url(), "http://x/y");
    EXPECT_EQ(n.get_event_id(), 0xAFU);
    EXPECT_EQ(zt5::test::node(*doc, "A").get_event_id(), std::nullopt);
    // Extensions come back as name/text pairs in document order.
    ASSERT_EQ(n.get_extensions().size(), 2U);
    EXPECT_EQ(n.get_extensions()[0], (extension_pair{"Color", "red"}));
    EXPECT_EQ(n.get_extensions()[1], (extension_pair{"Size", "3"}));
    EXPECT_EQ(n.get_alias(), doc->find_node("A"));
    // Drops any lines logged while loading, so only the cast-alias lines below are counted.
    log.clear();
    EXPECT_EQ(n.get_cast_alias(), nullptr);
    EXPECT_EQ(n.get_cast_alias(), nullptr);
    // Two identical lines for two calls: the missing pCastAlias target is resolved and logged
    // again on every call rather than once at load.
    EXPECT_EQ(log.texts(), (std::vector<std::string>(
                               2, "Category ('N'). Failed to resolve 'pCastAlias' xml node contents 'Missing'.")));
}

TEST(NodeBase, ImposedAccessModeWinsOverTheClassMode)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body("<Category Name='R'><ImposedAccessMode>RO</ImposedAccessMode></Category>"
                         "<Category Name='F'/>");
    ASSERT_NE(doc, nullptr);
    auto& r = zt5::test::node(*doc, "R");
    // R has ImposedAccessMode RO, so a later attempt to set RW keeps RO and logs the conflict. F
    // has no imposed mode and simply takes the mode it is given.
    r.get_node_base_data().set_actual_access_mode(Access_t::RW);
    EXPECT_EQ(r.get_access_mode(), Access_t::RO);
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "Category ('R'). Tried to change access mode from ImposedAccessMode of 'RO' to 'RW'."});
    auto& f = zt5::test::node(*doc, "F");
    f.get_node_base_data().set_actual_access_mode(Access_t::WO);
    EXPECT_EQ(f.get_access_mode(), Access_t::WO);
    f.get_node_base_data().set_actual_access_mode(Access_t::WO);
    EXPECT_EQ(log.all().size(), 1U) << "the same mode again is no conflict";
}

// The access check over implemented, available, locked, the access mode and the flags.
struct access_case
{
    // 0, skip_node_checks or ignore_lock.
    unsigned flags;
    bool implemented;
    bool available;
    bool locked;
    const char* target; // T_RW, T_RO or T_WO
    bool write;
    // Raw value of the resulting error code, compared as an unsigned 32-bit number.
    uint32_t expected;
};

// I, A and L are plain Booleans that drive the pIsImplemented, pIsAvailable and pIsLocked links of
// all three targets. Each case sets them first. The table fixes the order of the checks. Not
// implemented beats not available, for example impl=false and avail=false gives not_impl. Not
// available beats locked. The lock matters only for writes. For an RO target, locked is reported
// before access denied, and only ignore_lock exposes the denial. skip_node_checks bypasses both
// the conditions and the access mode.
TEST(NodeBase, AccessCheck)
{
    constexpr const char* conditions =
        "<pIsImplemented>I</pIsImplemented><pIsAvailable>A</pIsAvailable><pIsLocked>L</pIsLocked>";
    auto doc = load_body(std::string(R"(
        <Boolean Name='I'><Value>true</Value></Boolean>
        <Boolean Name='A'><Value>true</Value></Boolean>
        <Boolean Name='L'><Value>false</Value></Boolean>
        <Boolean Name='T_RW'><Value>true</Value>)") + conditions + R"(</Boolean>
        <Boolean Name='T_RO'><ImposedAccessMode>RO</ImposedAccessMode><Value>true</Value>)" + conditions +
                         R"(</Boolean>
        <Boolean Name='T_WO'><ImposedAccessMode>WO</ImposedAccessMode><Value>true</Value>)" + conditions +
                         "</Boolean>");
    ASSERT_NE(doc, nullptr);
    const uint32_t ok = 0;
    const uint32_t not_impl = 0x80000111;
    const uint32_t not_avail = 0x80000113;
    const uint32_t locked = 0x80000112;
    const uint32_t denied = 0x80000005;
    const access_case cases[] = {
        {0, true, true, false, "T_RW", false, ok},
        {0, true, true, false, "T_RW", true, ok},
        {0, false, false, false, "T_RW", false, not_impl},
        {0, false, true, false, "T_RW", true, not_impl},
        {0, true, false, false, "T_RW", false, not_avail},
        {0, true, false, true, "T_RW", true, not_avail},
        {skip_node_checks, false, false, true, "T_RO", true, ok},
        {skip_node_checks, true, true, false, "T_WO", false, ok},
        {0, true, true, true, "T_RW", false, ok},
        {0, true, true, true, "T_RW", true, locked},
        {ignore_lock, true, true, true, "T_RW", true, ok},
        {0, true, true, true, "T_RO", true, locked},
        {0, true, true, false, "T_RO", true, denied},
        {ignore_lock, true, true, true, "T_RO", true, denied},
        {0, true, true, false, "T_RO", false, ok},
        {0, true, true, true, "T_WO", false, denied},
        {0, true, true, false, "T_WO", false, denied},
        {0, true, true, false, "T_WO", true, ok},
        {0, true, true, true, "T_WO", true, locked},
    };
    auto& i = typed<IBoolean>(*doc, "I");
    auto& a = typed<IBoolean>(*doc, "A");
    auto& l = typed<IBoolean>(*doc, "L");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << (c.write ? " write" : " read") << " flags=" << std::hex
                                        << c.flags << " impl=" << c.implemented << " avail=" << c.available
                                        << " locked=" << c.locked);
        // set_val returns an error_code, so ASSERT_FALSE requires that the condition write
        // succeeded.
        ASSERT_FALSE(i.set_val(c.implemented, 0));
        ASSERT_FALSE(a.set_val(c.available, 0));
        ASSERT_FALSE(l.set_val(c.locked, 0));
        auto& target = typed<IBoolean>(*doc, c.target);
        const std::error_code ec = c.write ? target.set_val(true, c.flags) : zt5::test::error_of(target.get_val(c.flags));
        EXPECT_EQ(static_cast<uint32_t>(ec.value()), c.expected) << ec.message();
        EXPECT_EQ(target.is_implemented(), c.implemented);
        EXPECT_EQ(target.is_available(), c.available);
        EXPECT_EQ(target.is_locked(), c.locked);
        // The overload taking flags gives the same answer as the plain call when no flags are set.
        EXPECT_EQ(target.is_locked(0), c.locked);
        // The lock node is the pIsLocked target L, whatever the case.
        EXPECT_EQ(target.get_lock_node(), &l);
    }
}

TEST(NodeBase, ConditionLinksAcceptOnlyNumericKinds)
{
    zt5::test::genicam_log_recorder log;
    // Category C cannot serve as a Boolean condition, and 'Nobody' does not exist. Both links are
    // rejected and logged while loading. The pIsAvailable line comes first, even though pIsLocked
    // precedes it in the XML.
    auto doc = load_body(R"(
        <Category Name='C'/>
        <Boolean Name='T'><pIsLocked>C</pIsLocked><pIsAvailable>Nobody</pIsAvailable><Value>true</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Boolean ('T'). Xml-node 'pIsAvailable', failed to find link target 'Nobody'.",
                               "Boolean ('T'). Xml-node 'pIsLocked', INode 'C' is not Boolean compatible."}));
    // Such a link does not drop out: the node counts as locked and not available.
    auto& t = typed<IBoolean>(*doc, "T");
    EXPECT_EQ(t.get_lock_node(), nullptr);
    EXPECT_TRUE(t.is_locked());
    EXPECT_FALSE(t.is_available());
    // Not available is reported before locked, and skip_node_checks bypasses both.
    EXPECT_EQ(t.set_val(false, 0), error::node_not_available);
    EXPECT_EQ(t.set_val(false, skip_node_checks), std::error_code{});
}

TEST(NodeBase, AccessModeFollowsTheValueNode)
{
    // Top reaches Base through Mid, so the RO of Base passes up two levels. Own imposes WO over
    // the same RO base and keeps WO. Free has no link and defaults to RW.
    auto doc = load_body(R"(
        <Boolean Name='Base'><ImposedAccessMode>RO</ImposedAccessMode><Value>true</Value></Boolean>
        <Boolean Name='Mid'><pValue>Base</pValue></Boolean>
        <Boolean Name='Top'><pValue>Mid</pValue></Boolean>
        <Boolean Name='Own'><ImposedAccessMode>WO</ImposedAccessMode><pValue>Base</pValue></Boolean>
        <Boolean Name='Free'><Value>true</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(zt5::test::node(*doc, "Top").get_access_mode(), Access_t::RO);
    EXPECT_EQ(zt5::test::node(*doc, "Own").get_access_mode(), Access_t::WO);
    EXPECT_EQ(zt5::test::node(*doc, "Free").get_access_mode(), Access_t::RW);
    auto& top = typed<IBoolean>(*doc, "Top");
    EXPECT_EQ(top.set_val(false, 0), error::access_denied);
    EXPECT_EQ(top.get_val(0), true);
    EXPECT_EQ(typed<IBoolean>(*doc, "Base").get_val(0), true) << "the refused write changed nothing";
}

// An imposed access mode never widens the mode a node has without it; a narrower one stands.
TEST(NodeBase, ImposedAccessModeNeverWidens)
{
    struct imposed_case
    {
        // XML for the node N, built with the helpers below and appended to the shared registers.
        std::string node; // N, over the registers below
        Access_t mode;
        std::optional<uint32_t> write; // writing 1 through N, where N is numeric
    };
    // Raw error values compared with set_eval_val's result; IntSwissKnife yields not_implemented
    // rather than denied.
    constexpr uint32_t ok = 0;
    constexpr uint32_t denied = 0x80000005;
    constexpr uint32_t not_implemented = 0x80000004;
    // Fixed registers at addresses 0, 4, 8 and 16, and Sel for the indexed case. A node's own
    // register sits at 12, so nothing overlaps.
    const std::string registers = R"(
        <IntReg Name='RegRO'><Address>0</Address><Length>4</Length><pPort>Device</pPort><AccessMode>RO</AccessMode></IntReg>
        <IntReg Name='RegRW'><Address>4</Address><Length>4</Length><pPort>Device</pPort><AccessMode>RW</AccessMode></IntReg>
        <IntReg Name='RegWO'><Address>8</Address><Length>4</Length><pPort>Device</pPort><AccessMode>WO</AccessMode></IntReg>
        <StringReg Name='StrRO'><Address>16</Address><Length>4</Length><pPort>Device</pPort><AccessMode>RO</AccessMode></StringReg>
        <Integer Name='Sel'><Value>0</Value></Integer>)";
    // A node of `tag` named N with ImposedAccessMode `imposed`; a register of its own at 12.
    const auto n = [](std::string_view tag, std::string_view imposed, std::string_view children) {
        return fmt::format("<{0} Name='N'><ImposedAccessMode>{1}</ImposedAccessMode>{2}</{0}>", tag, imposed, children);
    };
    // extra is placed before AccessMode; MaskedIntReg uses it for its Bit element.
    const auto reg = [&n](std::string_view tag, std::string_view imposed, std::string_view access,
                          std::string_view extra = "") {
        return n(tag, imposed,
                 fmt::format("<Address>12</Address><Length>4</Length><pPort>Device</pPort>{}<AccessMode>{}</AccessMode>",
                             extra, access));
    };
    // Where the imposed mode and the underlying mode overlap, the narrower one wins. RW over RO
    // gives RO, RO over RW gives RO, and RW over WO gives WO. The last case puts N on a
    // StructEntry inside a StructReg, whose address, length and port the entry shares.
    const imposed_case cases[] = {
        {n("Integer", "RW", "<pValue>RegRO</pValue>"), Access_t::RO, denied},
        {n("Integer", "RW", "<pValue>RegRW</pValue>"), Access_t::RW, ok},
        {n("Integer", "RO", "<pValue>RegRW</pValue>"), Access_t::RO, denied},
        {n("Integer", "RW", "<pValue>RegWO</pValue>"), Access_t::WO, ok},
        // RO and WO share nothing: the imposed mode stands, and the register refuses the write.
        {n("Integer", "WO", "<pValue>RegRO</pValue>"), Access_t::WO, denied},
        {n("Integer", "RW", "<pIndex>Sel</pIndex><pValueIndexed Index='0'>RegRO</pValueIndexed>"
                            "<ValueDefault>0</ValueDefault>"),
         Access_t::RO, denied},
        {n("Float", "RW", "<pValue>RegRO</pValue>"), Access_t::RO, denied},
        {n("Boolean", "RW", "<pValue>RegRO</pValue>"), Access_t::RO, denied},
        {n("Enumeration", "RW", "<pValue>RegRO</pValue><EnumEntry Name='One'><Value>1</Value></EnumEntry>"),
         Access_t::RO, denied},
        {n("Command", "RW", "<pValue>RegRO</pValue><CommandValue>1</CommandValue>"), Access_t::RO, std::nullopt},
        {n("String", "RW", "<pValue>StrRO</pValue>"), Access_t::RO, std::nullopt},
        {n("IntConverter", "RW", "<pValue>RegRO</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo>"),
         Access_t::RO, denied},
        {n("Converter", "RW", "<pValue>RegRO</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo>"),
         Access_t::RO, denied},
        {n("IntSwissKnife", "RW", "<Formula>1</Formula>"), Access_t::RO, not_implemented},
        {reg("IntReg", "RW", "RO"), Access_t::RO, denied},
        {reg("IntReg", "RW", "RW"), Access_t::RW, ok},
        {reg("IntReg", "RO", "RW"), Access_t::RO, denied},
        {reg("MaskedIntReg", "RW", "RO", "<Bit>0</Bit>"), Access_t::RO, denied},
        {reg("FloatReg", "RW", "RO"), Access_t::RO, denied},
        {reg("StringReg", "RW", "RO"), Access_t::RO, std::nullopt},
        {reg("Register", "RW", "RO"), Access_t::RO, std::nullopt},
        {fmt::format("<StructReg><Address>12</Address><Length>4</Length><pPort>Device</pPort>{}</StructReg>",
                     n("StructEntry", "RW", "<Bit>0</Bit><AccessMode>RO</AccessMode>")),
         Access_t::RO, denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        zt5::test::genicam_log_recorder log;
        zt5::test::device_document d(registers + c.node);
        INode& node = zt5::test::node(*d.doc, "N");
        EXPECT_EQ(node.get_access_mode(), c.mode);
        if (c.write) {
            // Writes the integer 1 through the generic evaluation helper, whatever N's interface
            // type.
            EXPECT_EQ(static_cast<uint32_t>(impl::set_eval_val(node, int64_t{1}, 0).value()), *c.write);
        }
    }
}

TEST(NodeBase, CyclesEndWithAnError)
{
    zt5::test::genicam_log_recorder log;
    // P and Q form a pValue loop. Self's conditions point to itself. X and Y make each other's
    // availability depend on the other.
    auto doc = load_body(R"(
        <Boolean Name='P'><pValue>Q</pValue></Boolean>
        <Boolean Name='Q'><pValue>P</pValue></Boolean>
        <Boolean Name='Self'><pIsImplemented>Self</pIsImplemented><pIsLocked>Self</pIsLocked><Value>true</Value></Boolean>
        <Boolean Name='X'><pIsAvailable>Y</pIsAvailable><Value>true</Value></Boolean>
        <Boolean Name='Y'><pIsAvailable>X</pIsAvailable><Value>true</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    auto& p = typed<IBoolean>(*doc, "P");
    // Working out the access mode through the loop still yields RW; only the value access fails.
    EXPECT_EQ(p.get_access_mode(), Access_t::RW);
    EXPECT_EQ(zt5::test::error_of(p.get_val(0)), error::invalid_document);
    EXPECT_EQ(p.set_val(true, 0), error::invalid_document);

    // A condition that cannot be read (it leads back to itself) hides the node.
    auto& self = typed<IBoolean>(*doc, "Self");
    EXPECT_EQ(zt5::test::error_of(self.get_val(0)), error::node_not_available);
    EXPECT_EQ(self.set_val(false, 0), error::node_not_available);
    EXPECT_EQ(self.set_val(false, skip_node_checks), std::error_code{});
    // ignore_lock does not bypass availability, unlike skip_node_checks.
    EXPECT_EQ(self.set_val(false, ignore_lock), error::node_not_available);
    EXPECT_EQ(zt5::test::error_of(typed<IBoolean>(*doc, "X").get_val(0)), error::node_not_available);
}

TEST(NodeBase, DiamondsOfConditionsCostBoundedWork)
{
    // Each node reads the next one three times (value, implemented, available): without a work
    // limit a read of N0 would take 3^40 steps.
    constexpr int count = 40;
    std::string body;
    for (int i = 0; i < count; ++i) {
        // Node Ni links N(i+1) as its value and as both of its conditions, so each level fans out
        // three ways.
        body += fmt::format("<Boolean Name='N{0}'><pValue>N{1}</pValue><pIsImplemented>N{1}</pIsImplemented>"
                            "<pIsAvailable>N{1}</pIsAvailable></Boolean>",
                            i, i + 1);
    }
    // The last node, N40, holds a plain value and ends the chain.
    body += fmt::format("<Boolean Name='N{}'><Value>true</Value></Boolean>", count);
    auto doc = load_body(body);
    ASSERT_NE(doc, nullptr);
    // Created after loading, so only lines logged during the read below are counted.
    zt5::test::genicam_log_recorder log;
    const auto result = typed<IBoolean>(*doc, "N0").get_val(0);
    EXPECT_EQ(zt5::test::error_of(result), error::node_not_available) << "a condition ran out of work";
    EXPECT_LE(log.all().size(), static_cast<size_t>(count)) << "at most once per node";
    // N35 is only five links from the plain N40, so its read stays within the work limit.
    EXPECT_EQ(typed<IBoolean>(*doc, "N35").get_val(0), true) << "a short chain is fine";
}

} // namespace
