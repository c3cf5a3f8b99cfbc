/*
 * Tests the document as a whole: how XML is loaded or rejected with a log message, which elements
 * become nodes and in what order, and how duplicate, nameless and commented texts are handled. It
 * also covers what the header reports and the document services for root features, load options,
 * event delivery, streamable nodes and polling. The polling tests register periods by hand and
 * trace the wait that each poll call returns. That trace includes blocking through a pBlockPolling
 * node and the poll callback that fires whenever the block changes.
 */
#include "doc_fixture.h"

#include "genicam_doc.h"
#include "impl/genicam_boolean.h"

#include <gtest/gtest.h>

namespace {

using namespace GenICam;
using zt5::test::load_body;
using zt5::test::load_xml;
using zt5::test::names;

// Collects names through for_each_node, which, unlike find_node, also visits nodes whose names
// repeat.
std::vector<std::string> all_node_names(IGenICamDoc& doc)
{
    std::vector<std::string> out;
    doc.for_each_node([&](INode& n) { out.emplace_back(n.get_name()); });
    return out;
}

TEST(DocumentLoading, MalformedXmlGivesNoDocumentAndOneMessage)
{
    zt5::test::genicam_log_recorder log;
    // An unclosed element, an empty input and plain text each give no document and exactly one
    // level-1 message that names an offset.
    for (const std::string_view xml : {std::string_view{"<RegisterDescription><Boolean>"},
                                       std::string_view{""}, std::string_view{"just text"}}) {
        log.clear();
        EXPECT_EQ(load_xml(xml), nullptr) << xml;
        ASSERT_EQ(log.all().size(), 1U) << xml;
        EXPECT_EQ(log.all()[0].level, 1);
        EXPECT_TRUE(log.all()[0].text.starts_with("The XML document does contain errors : ")) << log.all()[0].text;
        EXPECT_NE(log.all()[0].text.find(" @ offset="), std::string::npos);
    }
    log.clear();
    EXPECT_EQ(load_xml("<a><b></a>"), nullptr);
    ASSERT_EQ(log.texts().size(), 1U);
    // The offset counts bytes from the start of the input; 8 falls on the name inside the closing
    // tag '</a>' of '<a><b></a>'.
    EXPECT_EQ(log.texts()[0], "The XML document does contain errors : Start-end tags mismatch @ offset=8.");
}

TEST(DocumentLoading, EmptyAndForeignRoots)
{
    auto empty = load_body("");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(all_node_names(*empty).empty());
    EXPECT_EQ(empty->find_node("Root"), nullptr);
    EXPECT_TRUE(empty->get_root_features().empty());
    EXPECT_FALSE(empty->has_polled_nodes());
    // With nothing registered for polling, poll reports -1 rather than a wait time.
    EXPECT_EQ(empty->poll(100), -1);

    auto other = load_xml("<Other><Category Name='Root'/></Other>");
    ASSERT_NE(other, nullptr);
    // A root element other than RegisterDescription is still walked.
    EXPECT_NE(other->find_node("Root", node_type::Category), nullptr);
}

TEST(DocumentLoading, WalksGroupsAndStructRegsInDocumentOrder)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(R"(
        <Boolean Name='A'><Value>true</Value></Boolean>
        <Group Comment='g1'>
          <Boolean Name='B'><Value>true</Value></Boolean>
          <Group><Group><Category Name='C'/></Group></Group>
          <StructReg Comment='s'>
            <Address>0x10</Address>
            <Boolean Name='D'><Value>false</Value></Boolean>
          </StructReg>
        </Group>
        <Category Name='E'/>
        <EnumEntry Name='F'><Value>1</Value></EnumEntry>
        <Integer Name='G'/>
        <Unknown Name='H'/>)");
    ASSERT_NE(doc, nullptr);
    // Groups and StructRegs are looked into but do not become nodes. An EnumEntry outside an
    // Enumeration, an Integer with no value and an unknown element give no node, and none of them
    // logs.
    EXPECT_EQ(all_node_names(*doc), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(doc->find_node("F"), nullptr);
    EXPECT_EQ(doc->find_node("G"), nullptr);
    EXPECT_TRUE(log.all().empty()) << log.texts()[0];
}

TEST(DocumentLoading, DeeplyNestedGroupsNeedNoDeepStack)
{
    // This depth only loads if the walk through Groups does not need a stack frame for each level.
    constexpr int depth = 100000;
    std::string body;
    for (int i = 0; i < depth; ++i) {
        body += "<Group>";
    }
    body += "<Category Name='Deep'/>";
    for (int i = 0; i < depth; ++i) {
        body += "</Group>";
    }
    auto doc = load_body(body);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(doc->find_node("Deep", node_type::Category), nullptr);
}

TEST(DocumentLoading, DispatchPicksTheFirstMatchingRow)
{
    auto doc = load_body(R"(
        <Boolean Name='Both'><pValue>Own</pValue><Value>true</Value></Boolean>
        <Boolean Name='Own'><Value>true</Value></Boolean>
        <Boolean Name='Neither'><OnValue>1</OnValue></Boolean>)");
    ASSERT_NE(doc, nullptr);
    // Both has a pValue and a Value, and the pValue class is chosen; an element matching no row,
    // like Neither with only OnValue, gives no node.
    EXPECT_NE(dynamic_cast<impl::boolean_pValue_type*>(doc->find_node("Both")), nullptr);
    EXPECT_NE(dynamic_cast<impl::boolean_Value_type*>(doc->find_node("Own")), nullptr);
    EXPECT_EQ(doc->find_node("Neither"), nullptr);
}

TEST(DocumentLoading, DuplicateNames)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(R"(
        <Category Name='P'><pFeature>Q</pFeature></Category>
        <Boolean Name='P'><Value>true</Value></Boolean>
        <Boolean Name='Q'><pIsAvailable>P</pIsAvailable><Value>true</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Failed to insert element 'Boolean ('P')' in lookup-map because an element "
                                        "with the same name is already registered.",
                                        // Q's condition resolves to the first P, a Category
                                        "Boolean ('Q'). Xml-node 'pIsAvailable', INode 'P' is not Boolean compatible."}));
    // The second P stays in the document's walk even though its insert into the lookup map failed.
    EXPECT_EQ(all_node_names(*doc), (std::vector<std::string>{"P", "P", "Q"}));
    EXPECT_EQ(doc->find_node("P")->get_node_type(), node_type::Category);
    EXPECT_NE(doc->find_node("P", node_type::Category), nullptr);
    EXPECT_EQ(doc->find_node("P", node_type::Boolean), nullptr) << "only the first node of a name is seen";
    EXPECT_EQ(doc->find_node("P", node_type::Port), nullptr);
    EXPECT_EQ(doc->find_node("Q", node_type::Category), nullptr);
    // An empty name never matches, with or without a kind.
    EXPECT_EQ(doc->find_node(""), nullptr);
    EXPECT_EQ(doc->find_node("", node_type::Boolean), nullptr);
}

TEST(DocumentLoading, NamelessNodesAreFoundOnlyByLinks)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(R"(
        <Boolean><Value>true</Value></Boolean>
        <Boolean Name='A'><pValue></pValue><Value>false</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->find_node(""), nullptr);
    auto* services = dynamic_cast<impl::document_services*>(doc.get());
    ASSERT_NE(services, nullptr);
    // The services lookup still finds the nameless Boolean under the empty name, while the public
    // find_node above refuses that name.
    EXPECT_NE(services->find_node(""), nullptr);
}

// Comments and CDATA sections inside an element do not cut its text: values, names, numbers and
// the texts handed out are whole.
TEST(DocumentLoading, TextsAroundCommentsAndCdataAreWhole)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(R"(
        <Category Name='Root'><pFeature>Li<!-- c -->nk</pFeature>
          <DisplayName>Gain <!-- c -->(<![CDATA[dB]]>)</DisplayName>
          <Extension><Color>re<!-- c -->d</Color></Extension></Category>
        <Integer Name='Target'><Value>1<!-- c -->2</Value><Max>2<![CDATA[0]]></Max></Integer>
        <Integer Name='Link'><pValue>Tar<!-- c -->get</pValue></Integer>
        <Float Name='F'><Value>2.<![CDATA[5]]></Value></Float>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(log.all().empty()) << log.texts().front();
    // The pFeature text 'Li<!-- c -->nk' resolves to the node Link, and Link reads 12 through
    // Target's split Value.
    EXPECT_EQ(names(doc->get_root_features()), std::vector<std::string>{"Link"});
    const INode& root = zt5::test::node(*doc, "Root");
    EXPECT_EQ(root.get_display_name(), "Gain (dB)");
    ASSERT_EQ(root.get_extensions().size(), 1U);
    EXPECT_EQ(root.get_extensions()[0], (extension_pair{"Color", "red"}));
    auto& link = zt5::test::typed<IInteger>(*doc, "Link");
    EXPECT_EQ(link.get_val(0).value_or(-1), 12);
    // The Max text '2' followed by the CDATA '0' reads as 20, and the Float's '2.' followed by '5'
    // reads as 2.5.
    EXPECT_EQ(zt5::test::typed<IInteger>(*doc, "Target").get_max(0).value_or(-1), 20);
    EXPECT_EQ(zt5::test::typed<IFloat>(*doc, "F").get_val(0).value_or(-1), 2.5);
}

TEST(DocumentHeader, DefaultsAndValues)
{
    auto bare = load_xml("<RegisterDescription/>");
    ASSERT_NE(bare, nullptr);
    const document_header d = bare->get_header_info();
    EXPECT_EQ(d.ModelName, "");
    EXPECT_EQ(d.VendorName, "");
    EXPECT_EQ(d.ToolTip, "");
    EXPECT_EQ(d.StandardNameSpace, StandardNameSpace_t::None);
    // Without attributes the schema version reads 1.1.0, and every other number and both GUIDs are
    // zero.
    EXPECT_EQ(d.SchemaMajorVersion, 1U);
    EXPECT_EQ(d.SchemaMinorVersion, 1U);
    EXPECT_EQ(d.SchemaSubMinorVersion, 0U);
    EXPECT_EQ(d.MajorVersion, 0U);
    EXPECT_EQ(d.MinorVersion, 0U);
    EXPECT_EQ(d.SubMinorVersion, 0U);
    EXPECT_EQ(d.ProductGuid, (std::array<char, 36>{}));
    EXPECT_EQ(d.VersionGuid, (std::array<char, 36>{}));
    EXPECT_EQ(bare->reserved_text(), "");

    auto full = load_xml(R"(<RegisterDescription ModelName='M' VendorName='V' ToolTip='T'
        StandardNameSpace='GEV' SchemaMajorVersion='1' SchemaMinorVersion='0x1' SchemaSubMinorVersion='x'
        MajorVersion='3' MinorVersion='2' SubMinorVersion='18446744073709551615'
        ProductGuid='01234567-89ab-cdef-0123-456789abcdef' VersionGuid='0123456789abcdef'/>)");
    ASSERT_NE(full, nullptr);
    const document_header h = full->get_header_info();
    EXPECT_EQ(h.ModelName, "M");
    EXPECT_EQ(h.VendorName, "V");
    EXPECT_EQ(h.ToolTip, "T");
    EXPECT_EQ(h.StandardNameSpace, StandardNameSpace_t::GEV);
    // '0x1' is read as hexadecimal 1, and the unparsable 'x' falls back to 0.
    EXPECT_EQ(h.SchemaMinorVersion, 1U);
    EXPECT_EQ(h.SchemaSubMinorVersion, 0U);
    EXPECT_EQ(h.MajorVersion, 3U);
    // The largest 64-bit value is accepted without overflow.
    EXPECT_EQ(h.SubMinorVersion, UINT64_MAX);
    EXPECT_EQ(std::string(h.ProductGuid.begin(), h.ProductGuid.end()), "01234567-89ab-cdef-0123-456789abcdef");
    // A GUID text that is not 36 characters long is not stored.
    EXPECT_EQ(h.VersionGuid, (std::array<char, 36>{}));
}

TEST(DocumentServices, RootFeaturesAndOptions)
{
    auto root_is_boolean = load_body("<Boolean Name='Root'><Value>true</Value></Boolean>");
    ASSERT_NE(root_is_boolean, nullptr);
    // A node named Root that is not a Category does not count as the root, so there are no root
    // features.
    EXPECT_EQ(root_is_boolean->get_root(), nullptr);
    EXPECT_TRUE(root_is_boolean->get_root_features().empty());

    auto doc = load_body("<Category Name='Root'><pFeature>A</pFeature></Category>"
                         "<Boolean Name='A'><Value>true</Value></Boolean>",
                         0x0100);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(names(doc->get_root_features()), std::vector<std::string>{"A"});
    // Option bit 0x0100 turns no_cache_by_default on, and 0x0001 alone leaves it off.
    EXPECT_TRUE(dynamic_cast<impl::document_services&>(*doc).no_cache_by_default);
    auto plain = load_body("", 0x0001);
    EXPECT_FALSE(dynamic_cast<impl::document_services&>(*plain).no_cache_by_default);
}

TEST(DocumentServices, EventDataNotifiesRegisteredNodes)
{
    auto doc = load_body(R"(
        <Boolean Name='Ev'><EventID>1F</EventID><Value>true</Value></Boolean>
        <Boolean Name='Reader'><pValue>Ev</pValue></Boolean>
        <Boolean Name='Other'><Value>true</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    const std::byte payload[4]{};
    // The EventID text '1F' is read as hex 0x1F, so 0x20 matches no node, returns false and fires
    // nothing. Delivering 0x1F fires Ev and then Reader, which depends on Ev, but not Other.
    EXPECT_FALSE(doc->deliver_event_data(0x20, payload));
    EXPECT_TRUE(callbacks.fired.empty());
    EXPECT_TRUE(doc->deliver_event_data(0x1F, payload));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"Ev", "Reader"}));
}

TEST(DocumentServices, StreamableNodes)
{
    auto doc = load_body(R"(
        <Boolean Name='S1'><Streamable>Yes</Streamable><Value>true</Value></Boolean>
        <Boolean Name='N'><Streamable>No</Streamable><Value>true</Value></Boolean>
        <Category Name='S2'><Streamable>Yes</Streamable></Category>)");
    ASSERT_NE(doc, nullptr);
    // Only nodes marked Streamable Yes are listed, of any kind and in document order.
    EXPECT_EQ(names(doc->get_streamable_nodes()), (std::vector<std::string>{"S1", "S2"}));
}

TEST(DocumentPolling, CountdownsAndBlocking)
{
    auto doc = load_body(R"(
        <Boolean Name='A'><Value>true</Value></Boolean>
        <Boolean Name='B'><Value>true</Value><pBlockPolling>Block</pBlockPolling></Boolean>
        <Boolean Name='Block'><Value>false</Value></Boolean>
        <Boolean Name='Z'><Value>true</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    auto& services = dynamic_cast<impl::document_services&>(*doc);
    auto& a = doc->find_node("A")->get_node_base_data();
    auto& b = doc->find_node("B")->get_node_base_data();
    services.register_polled_node(&a, 100, nullptr);
    b.register_polling(250);
    // Z's period is 0, and it never shows up as a wait in the results below.
    services.register_polled_node(&doc->find_node("Z")->get_node_base_data(), 0, nullptr);
    EXPECT_TRUE(doc->has_polled_nodes());

    // Trace with A every 100 and B every 250: at 0, A is next due in 100. After 100, A reruns and
    // B has 150 left, so the wait is 100. After another 100, B has 50 left. After 50, B reruns and
    // A has 50 left. A step of 1000 overruns both and restarts them at 100 and 250.
    EXPECT_EQ(doc->poll(0), 100);
    EXPECT_EQ(doc->poll(100), 100);
    EXPECT_EQ(doc->poll(100), 50);
    EXPECT_EQ(doc->poll(50), 50);
    EXPECT_EQ(doc->poll(1000), 100);

    int wakeups = 0;
    doc->set_poll_callback([&] { ++wakeups; });
    auto& block = zt5::test::typed<IBoolean>(*doc, "Block");
    // Each change of the blocking node calls the poll callback once.
    ASSERT_FALSE(block.set_val(true, 0));
    EXPECT_EQ(wakeups, 1);
    // With B blocked only A counts, so the wait is A's 100 whatever the step.
    EXPECT_EQ(doc->poll(250), 100) << "B is blocked";
    EXPECT_EQ(doc->poll(100), 100) << "B stays blocked";
    ASSERT_FALSE(block.set_val(false, 0));
    EXPECT_EQ(wakeups, 2);
    // After unblocking, B restarts at 250: after 100, A is due again in 100 and B has 150 left.
    // After 50 more, A is at 50 and B at 100.
    EXPECT_EQ(doc->poll(100), 100) << "B counts again from its full period";
    EXPECT_EQ(doc->poll(50), 50);
}

TEST(DocumentPolling, CallbacksMayPollAgain)
{
    auto doc = load_body(R"(
        <Boolean Name='B'><Value>true</Value><pBlockPolling>Block</pBlockPolling></Boolean>
        <Boolean Name='Block'><Value>false</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    doc->find_node("B")->get_node_base_data().register_polling(100);
    std::vector<int64_t> polled;
    // The callback calls poll from inside the block change and records what the nested call
    // returns.
    doc->set_poll_callback([&] { polled.push_back(doc->poll(0)); });
    EXPECT_EQ(doc->poll(50), 50);
    auto& block = zt5::test::typed<IBoolean>(*doc, "Block");
    ASSERT_FALSE(block.set_val(true, 0));
    EXPECT_EQ(doc->poll(100), -1) << "B is blocked and nothing else counts";
    ASSERT_FALSE(block.set_val(false, 0));
    // The nested polls returned -1 while B, the only polled node, was blocked, and B's full 100
    // once it was unblocked.
    EXPECT_EQ(polled, (std::vector<int64_t>{-1, 100}));
}

TEST(DocumentPolling, LongPeriodsNeverReadAsNegativeWaits)
{
    auto doc = load_body("<Boolean Name='A'><Value>true</Value></Boolean>");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->has_polled_nodes());
    EXPECT_EQ(doc->poll(100), -1);
    auto& services = dynamic_cast<impl::document_services&>(*doc);
    // A PollingTime of 2^63 ms arrives as the bits of a negative number.
    services.register_polled_node(&doc->find_node("A")->get_node_base_data(),
                                  std::numeric_limits<int64_t>::min(), nullptr);
    // The wait is capped at the largest int64 instead of wrapping to a negative number.
    EXPECT_EQ(doc->poll(0), std::numeric_limits<int64_t>::max());
}

} // namespace
