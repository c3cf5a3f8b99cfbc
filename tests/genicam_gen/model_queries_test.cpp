/*
 * Checks the queries over a node list and the document_builder's template helpers. Lookups go by
 * exact, case-sensitive name and skip records left valueless by a failed emplace.
 * Dangling-reference checks and pruning look only at pFeature and pSelected. Writing nodes into a
 * pugixml document replaces a same-named element in place and appends the others under the root
 * element. The builder tests show the list taking precedence over a template, and
 * finish_from_document laying out the register space.
 */
#include <genicam_gen/document_builder.h>
#include <genicam_gen/model_queries.h>
#include <genicam_gen/xml_reader.h>
#include <genicam_gen/xml_writer.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace genicam_gen {
namespace {

// Builds a record of the given kind. References go to pFeature for categories and to pSelected for
// kinds that have it; other kinds, such as port_desc, drop them.
template <class Record>
Record named(std::string name, name_list references = {})
{
    Record r(std::move(name));
    if constexpr (std::is_same_v<Record, category_desc>) {
        r.pFeature = std::move(references);
    } else if constexpr (requires { r.pSelected; }) {
        r.pSelected = std::move(references);
    }
    return r;
}

// A record that holds no alternative: its construction failed after the old one was gone.
node_description valueless()
{
    struct failing_name
    {
        operator std::string() const { throw std::runtime_error("no name"); }
    };
    node_description record = category_desc("Old");
    try {
        record.emplace<category_desc>(failing_name{});
    } catch (const std::runtime_error&) {
    }
    return record;
}

TEST(ModelQueries, LookupsByName)
{
    node_list nodes;
    nodes.emplace_back(valueless());
    nodes.emplace_back(named<integer_desc>("Gain"));
    nodes.emplace_back(named<float_desc>("Gain"));
    nodes.emplace_back(named<port_desc>("Device"));
    nodes.emplace_back(named<float_desc>("gain"));
    ASSERT_TRUE(nodes.front().valueless_by_exception());

    // The integer and the float are both named Gain, and the first one in list order is returned.
    EXPECT_EQ(find_node(nodes, "Gain"), &*std::next(nodes.begin()));
    EXPECT_EQ(find_node(nodes, "gain"), &nodes.back());
    EXPECT_EQ(find_node(nodes, ""), nullptr); // the valueless record has no name, not an empty one
    EXPECT_EQ(find_node(nodes, "Missing"), nullptr);
    EXPECT_TRUE(contains_node(nodes, "Device"));
    EXPECT_FALSE(contains_node(nodes, "device"));

    // find_node_of_kind passes over same-named records of other kinds, so for float_desc it skips
    // the integer and returns the third element.
    EXPECT_EQ(find_node_of_kind<integer_desc>(nodes, "Gain"), std::get_if<integer_desc>(&*std::next(nodes.begin())));
    EXPECT_EQ(find_node_of_kind<float_desc>(nodes, "Gain"),
              std::get_if<float_desc>(&*std::next(nodes.begin(), 2)));
    // No boolean named Gain exists, so the result is nullptr even though two records carry that
    // name.
    EXPECT_EQ(find_node_of_kind<boolean_desc>(nodes, "Gain"), nullptr);
    // The const overloads return pointers into the same records.
    const node_list& same = nodes;
    const float_desc* found = find_node_of_kind<float_desc>(same, "gain");
    EXPECT_EQ(found, std::get_if<float_desc>(&nodes.back()));
    EXPECT_EQ(find_node(same, "Device"), &*std::next(nodes.begin(), 3));
}

TEST(ModelQueries, DanglingReferences)
{
    auto feature = [](name_list names) { return named<category_desc>("Root", std::move(names)); };
    struct row { node_list extra; bool dangling; };
    // Each row pairs some extra records with whether they leave a dangling reference. Names are
    // checked against record names only.
    const row rows[] = {
        {{}, false},
        {{feature({})}, false},
        {{feature({"Encoder", "Mode", "Flag", "Root"})}, false}, // any kind counts, the Port and itself too
        {{feature({"Encoder", "mode"})}, true},                   // case matters
        {{named<boolean_desc>("B", {"Auto"})}, true},             // an enumeration entry is no record
        {{named<int_reg_desc>("R", {"Mode"})}, false},
        {{named<masked_int_reg_desc>("M", {"x"})}, true},
        {{named<integer_desc>("I", {"Flag", ""})}, true},
        {{named<enumeration_desc>("E", {"Gone"})}, true},
        // Other reference fields take no part.
        {{[] {
             integer_desc i("I");
             i.pValueCopy = {"Gone"};
             i.pInvalidator = {"Gone"};
             i.pIsLocked = "Gone";
             return node_description(i);
         }()},
         false},
        {{valueless()}, false},
    };
    for (const auto& r : rows) {
        // The base list is rebuilt for each row: port Encoder, boolean Flag and enumeration Mode.
        // Mode's entry Auto is not a record of its own.
        node_list nodes{named<port_desc>("Encoder"), named<boolean_desc>("Flag")};
        enumeration_desc mode("Mode");
        add_enum_entry(mode, "Auto", "Auto");
        nodes.emplace_back(mode);
        nodes.insert(nodes.end(), r.extra.begin(), r.extra.end());
        // nodes.size() is streamed only to tell failing rows apart.
        EXPECT_EQ(has_dangling_references(nodes), r.dangling) << nodes.size();
        // Pruning removes names from reference lists but never removes records. The count
        // therefore stays at three plus the row's extras, and a second check finds nothing.
        prune_dangling_references(nodes);
        EXPECT_FALSE(has_dangling_references(nodes));
        EXPECT_EQ(nodes.size(), 3 + r.extra.size());
    }
}

TEST(ModelQueries, PruningKeepsOrderAndRecords)
{
    node_list nodes;
    // A reference to a record that comes later in the list is not dangling.
    nodes.emplace_back(named<category_desc>("Root", {"x", "Late", "Encoder", "late", "Late", "Auto"}));
    nodes.emplace_back(named<integer_desc>("I", {"Root", "Gone", "I"}));
    enumeration_desc mode("Mode");
    add_enum_entry(mode, "Auto", "Auto");
    mode.pSelected = {"Auto", "Mode"};
    nodes.emplace_back(mode);
    nodes.emplace_back(named<port_desc>("Encoder"));
    nodes.emplace_back(named<boolean_desc>("Late"));
    prune_dangling_references(nodes);

    auto it = nodes.begin();
    // x (unknown), late (wrong case) and Auto (an enum entry) are dropped. Both copies of Late
    // stay, so duplicates are not removed.
    EXPECT_EQ(std::get<category_desc>(*it++).pFeature, (name_list{"Late", "Encoder", "Late"}));
    EXPECT_EQ(std::get<integer_desc>(*it++).pSelected, (name_list{"Root", "I"}));
    const auto& pruned_mode = std::get<enumeration_desc>(*it++);
    // The enumeration's pSelected is pruned like any other, and its EnumEntry list keeps its one
    // entry.
    EXPECT_EQ(pruned_mode.pSelected, name_list{"Mode"});
    EXPECT_EQ(pruned_mode.EnumEntry.size(), 1u);
    EXPECT_EQ(nodes.size(), 5u);
}

// The Float Gain sits inside a Group, so the tests can see that in-place replacement keeps its
// position. Keep is a template Integer whose name the builder test also holds in its list as a
// boolean.
constexpr std::string_view template_text = R"(<RegisterDescription ModelName="Tpl" VendorName="V">
	<Group Comment="g">
		<Float Name="Gain">
			<Value>1.5</Value>
		</Float>
		<Integer Name="Keep" />
	</Group>
	<Category Name="Root">
		<pFeature>Gain</pFeature>
	</Category>
</RegisterDescription>
)";

pugi::xml_document load_xml(std::string_view text)
{
    pugi::xml_document doc;
    // Uses EXPECT rather than ASSERT because the helper returns a value. A failed parse still
    // fails the test.
    EXPECT_TRUE(doc.load_buffer(text.data(), text.size()));
    return doc;
}

TEST(ModelQueries, WritesIntoAnExistingDocument)
{
    auto doc = load_xml(template_text);
    node_list nodes;
    integer_desc gain("Gain");
    gain.Value.set_value(3);
    nodes.emplace_back(gain);
    // Root references Gain, which the template's category already lists, and Extra, which is
    // appended as a second pFeature.
    nodes.emplace_back(named<category_desc>("Root", {"Gain", "Extra"}));
    nodes.emplace_back(named<boolean_desc>("Extra"));
    // A second record of a name the document lacked rewrites the element the first appended.
    boolean_desc extra_again("Extra");
    extra_again.Value.set_value(true);
    nodes.emplace_back(extra_again);
    write_nodes_into_document(nodes, doc);

    // The Integer takes the Float's place inside the Group; the rest is as it was.
    EXPECT_EQ(serialize_to_string(doc), R"(<RegisterDescription ModelName="Tpl" VendorName="V">
	<Group Comment="g">
		<Integer Name="Gain">
			<Value>3</Value>
		</Integer>
		<Integer Name="Keep" />
	</Group>
	<Category Name="Root">
		<pFeature>Gain</pFeature>
		<pFeature>Extra</pFeature>
	</Category>
	<Boolean Name="Extra">
		<Value>1</Value>
	</Boolean>
</RegisterDescription>
)");
    // Reading the element back gives exactly the integer record that was written.
    EXPECT_EQ(parse_node_by_name(doc, "Gain"), node_description(gain));

    // Writing the same list again changes nothing.
    const auto once = serialize_to_string(doc);
    write_nodes_into_document(nodes, doc);
    EXPECT_EQ(serialize_to_string(doc), once);

    node_list broken{named<boolean_desc>("Extra"), valueless()};
    // The valueless record makes write_nodes_into_document throw std::bad_variant_access; it is
    // not skipped as the lookups skip it.
    EXPECT_THROW(write_nodes_into_document(broken, doc), std::bad_variant_access);
}

TEST(ModelQueries, WritesIntoAnEmptyDocument)
{
    pugi::xml_document doc;
    // With no root element, a RegisterDescription element without attributes is created, and the
    // records follow it in list order.
    write_nodes_into_document(node_list{named<port_desc>("Device"), named<category_desc>("Root", {"Device"})}, doc);
    EXPECT_EQ(serialize_to_string(doc), "<RegisterDescription>\n\t<Port Name=\"Device\" />\n\t<Category Name=\"Root\">\n"
                                        "\t\t<pFeature>Device</pFeature>\n\t</Category>\n</RegisterDescription>\n");
}

TEST(TemplateDocuments, FindOrLoadNode)
{
    const auto tpl = load_xml(template_text);
    // The builder's list starts with the port record, so the counts below are one more than the
    // number of records added.
    document_builder builder(0, port_desc("Encoder"));
    builder.add(named<boolean_desc>("Keep"));

    // Taken from the template once; afterwards found in the list.
    auto* gain = builder.find_or_load_node(tpl, "Gain");
    ASSERT_NE(gain, nullptr);
    // A record loaded from the template is appended at the end of the list.
    EXPECT_EQ(gain, &builder.nodes().back());
    ASSERT_TRUE(std::holds_alternative<float_desc>(*gain));
    EXPECT_EQ(std::get<float_desc>(*gain).Value, value_or_ref<double>::of_value(1.5));
    // The second lookup finds the copy in the list and adds nothing.
    EXPECT_EQ(builder.find_or_load_node(tpl, "Gain"), gain);
    // find_or_load_record points at the same record as the float_desc alternative.
    EXPECT_EQ(builder.find_or_load_record(tpl, "Gain"), std::get_if<float_desc>(gain));
    EXPECT_EQ(builder.nodes().size(), 3u);

    // The list comes first, whatever kind the template has under the name.
    EXPECT_TRUE(std::holds_alternative<boolean_desc>(*builder.find_or_load_node(tpl, "Keep")));
    EXPECT_EQ(builder.find_or_load_record(tpl, "Encoder")->Name, "Encoder");

    EXPECT_EQ(builder.find_or_load_node(tpl, "Missing"), nullptr);
    EXPECT_EQ(builder.find_or_load_record(tpl, "Missing"), nullptr);
    const auto unreadable = load_xml("<RegisterDescription><Integer Name=\"Indexed\"><pIndex>I</pIndex></Integer>"
                                  "</RegisterDescription>");
    // An element the reader does not turn into a record yields nullptr and leaves the list
    // unchanged.
    EXPECT_EQ(builder.find_or_load_node(unreadable, "Indexed"), nullptr);
    EXPECT_EQ(builder.nodes().size(), 3u);
}

TEST(TemplateDocuments, NodeExists)
{
    const auto tpl = load_xml(template_text);
    document_builder builder(0, port_desc("Encoder"));
    struct row { std::string_view name; bool exists; };
    // Names are looked up in the list and among the template's Name attributes. g is only a
    // Comment attribute, and gain differs in case.
    const row rows[] = {{"Encoder", true}, {"Gain", true}, {"Root", true}, {"Keep", true},
                        {"g", false}, {"gain", false}, {"Missing", false}};
    for (const auto& r : rows) {
        EXPECT_EQ(builder.node_exists(tpl, r.name), r.exists) << r.name;
    }
    EXPECT_EQ(builder.nodes().size(), 1u);
}

TEST(TemplateDocuments, LoadRootCategory)
{
    struct row { std::string_view text; bool loaded; name_list features; };
    // loaded is true only when a Category named Root is found, including one inside a Group. A
    // template where an Integer shares the name, a lowercase root or an empty document all give
    // false.
    const row rows[] = {
        {template_text, true, {"Gain"}},
        {"<RegisterDescription><Group><Category Name=\"Root\"><pFeature>A</pFeature><pFeature>B</pFeature>"
         "</Category></Group></RegisterDescription>",
         true, {"A", "B"}},
        {"<RegisterDescription><Integer Name=\"Root\"/><Category Name=\"Root\"/></RegisterDescription>", false, {}},
        {"<RegisterDescription><Category Name=\"root\"/></RegisterDescription>", false, {}},
        {"", false, {}},
    };
    for (const auto& r : rows) {
        pugi::xml_document tpl;
        // The parse result is ignored, because the empty row does not parse and still expects a
        // Root category.
        tpl.load_buffer(r.text.data(), r.text.size());
        document_builder builder(0, port_desc("Encoder"));
        EXPECT_EQ(builder.load_root_category(tpl), r.loaded) << r.text;
        // Whatever the template held, the builder ends with the port and a Root category, which is
        // empty when nothing was loaded.
        ASSERT_EQ(builder.nodes().size(), 2u);
        EXPECT_EQ(builder.root_category(), std::get_if<category_desc>(&builder.nodes().back()));
        ASSERT_NE(builder.root_category(), nullptr);
        EXPECT_EQ(builder.root_category()->Name, "Root");
        EXPECT_EQ(builder.root_category()->pFeature, r.features);
    }
}

TEST(TemplateDocuments, FinishFromDocument)
{
    auto doc = load_xml(template_text);
    document_builder builder(0, port_desc("Encoder"));
    // Root comes from the template with its pFeature Gain, so Width is added after it.
    builder.load_root_category(doc);
    int32_t width = 640;
    auto* reg = builder.add(int_reg_desc("WidthReg"));
    // A length of 4 gives the register a four-byte slot at address 0, which puts the text at
    // address 4.
    set_length_if_unset(*reg, 4);
    // Binds the register on the builder's port to width, so reading address 0 below gives 640.
    bind_register_to_value(builder.port(), *reg, &width);
    integer_desc integer("Width");
    integer.Value.set_ref("WidthReg");
    builder.add(integer);
    add_feature(*builder.root_category(), "Width");

    // The nodes are written into the template document itself, and the generated text is its
    // serialization, so the template's ModelName survives.
    const auto generated = builder.finish_from_document(doc);
    EXPECT_EQ(generated.xml(), serialize_to_string(doc));
    EXPECT_EQ(doc.document_element().attribute("ModelName").value(), std::string_view("Tpl"));
    EXPECT_EQ(std::get<category_desc>(*parse_node_by_name(doc, "Root")).pFeature, (name_list{"Gain", "Width"}));
    EXPECT_TRUE(std::holds_alternative<float_desc>(*parse_node_by_name(doc, "Gain")));
    EXPECT_EQ(parse_node_by_name(doc, "WidthReg"), node_description(*reg));

    // The register first, then the text, as finish places them.
    EXPECT_EQ(reg->Address, std::vector<int64_t>{0});
    EXPECT_EQ(generated.xml_address(), 4u);
    std::string text(generated.xml().size(), '\0');
    EXPECT_EQ(generated.read(4, text.data(), text.size()), std::error_code{});
    EXPECT_EQ(text, generated.xml());
    int32_t read_width = 0;
    EXPECT_EQ(generated.read(0, &read_width, 4), std::error_code{});
    EXPECT_EQ(read_width, 640);
    // The port holds no entries after finish, yet the generated document still answers reads at
    // address 0.
    EXPECT_TRUE(builder.port().entries().empty());
}

} // namespace
} // namespace genicam_gen
