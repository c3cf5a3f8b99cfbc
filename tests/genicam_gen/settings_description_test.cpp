// The AVI writer's settings, declared with the generator: the text the node map loads and the
// register space behind it.
#include "settings_description_text.h"

#include <genicam_gen/document_builder.h>
#include <genicam_gen/xml_reader.h>
#include <genicam_gen/xml_writer.h>

#include <genicam/document.h>
#include <genicam/error.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace genicam_gen {
namespace {

using settings_text::expected_description;
using settings_text::product_guid;
using settings_text::version_guid;

// The settings object's fields and their description, declared as the writer does.
struct settings
{
    // Bound to UncompressedFormatRegister at address 0 as a 4-byte signed little-endian value;
    // every write that reaches that register, whether through the enumeration or the register
    // node, lands here.
    int32_t uncompressed_format = 0;
    // As a bool it gets an unsigned register of sizeof(bool) bytes, which is one byte at address 4
    // in the golden text; any nonzero byte written there reads back as 1.
    bool store_bayer_as_mono = false;
    // Holds both the text and the register space that serves it: the two value registers first,
    // then the text at address 8.
    generated_document description;
    // Copied from the builder after finish, so it holds every element of the text in order, Root
    // included; ReadsBackAsItsRecords compares it element by element with what the golden text
    // parses to.
    node_list records; // as they were written

    // Sign defaults by type only when the record carries none: bool becomes Unsigned and every
    // other T becomes Signed. Length likewise comes from sizeof(T) only if it is unset. The
    // returned pointer is used only to take the register's Name for a feature's pValue.
    template <class T>
    static int_reg_desc* add_value_register(document_builder& builder, std::string name, T* field)
    {
        auto* reg = builder.add(int_reg_desc(std::move(name)));
        if (!reg->Sign) {
            reg->Sign = std::is_same_v<T, bool> ? sign::Unsigned : sign::Signed;
        }
        set_length_if_unset(*reg, sizeof(T));
        bind_register_to_value(builder.port(), *reg, field);
        return reg;
    }

    // The order of the builder.add calls is the order of the elements in the text, which
    // GeneratesTheExpectedText compares byte for byte: Port, lock, format register, format, mono
    // register, mono, and Root last. Reordering them changes the golden text and the register
    // addresses.
    settings()
    {
        document_info header;
        header.ModelName = "AVI_Writer";
        header.VendorName = "NorthfieldOptics";
        header.ProductGuid = make_guid_text(product_guid);
        header.VersionGuid = make_guid_text(version_guid);

        // The Port element comes first in the text, and each register bound through builder.port()
        // names it in pPort.
        document_builder builder(0, port_desc("Encoder"));
        category_desc root("Root");

        // A literal Boolean with no register behind it. Both features name it in pIsLocked, so
        // setting it true in the node map makes them refuse writes; it is not listed in Root.
        boolean_desc locked("EncoderParamsLocked");
        locked.Visibility = visibility::Invisible;
        locked.Value.set_value(false);
        builder.add(std::move(locked));

        const auto* format_register = add_value_register(builder, "UncompressedFormatRegister", &uncompressed_format);
        enumeration_desc format("UncompressedFormat");
        format.ToolTip = "Uncompressed Format";
        format.Description = "Specifies the format of the image data in the AVI file";
        format.DisplayName = "Uncompressed Format";
        format.Visibility = visibility::Beginner;
        format.pIsLocked = "EncoderParamsLocked";
        // Entries take values in this order, 0 through 4, so Y800 is 4 and RGB24 is 2 in the tests
        // below; the name doubles as the display name.
        for (const auto* name : {"Auto", "RGB8", "RGB24", "RGB32", "Y800"}) {
            add_enum_entry(format, name, name);
        }
        // Selecting an entry writes its value into this register, and from there into
        // uncompressed_format.
        format.Value.set_ref(format_register->Name);
        // builder.add returns the stored record, and its Name puts the feature into Root's
        // pFeature list.
        add_feature(root, builder.add(std::move(format))->Name);

        const auto* mono_register = add_value_register(builder, "StoreBayerAsMonoRegister", &store_bayer_as_mono);
        boolean_desc mono("StoreBayerRawDataAsMonochrome");
        mono.ToolTip = "If true, and the input pixel format is a bayer format, the pixel data is interpreted as "
                       "monochrome and stored as a monochrome image.";
        // The same text appears twice; LoadsIntoTheNodeMap checks that tooltip and description
        // load equal.
        mono.Description = mono.ToolTip;
        mono.DisplayName = "Store Bayer Raw Data As Monochrome";
        mono.Visibility = visibility::Beginner;
        mono.pIsLocked = "EncoderParamsLocked";
        mono.Value.set_ref(mono_register->Name);
        add_feature(root, builder.add(std::move(mono))->Name);

        // Root is set last, so the Category element closes the text after every feature it lists.
        builder.set_root_category(std::move(root));
        // The header's model, vendor and GUIDs become the RegisterDescription attributes of the
        // finished text.
        description = builder.finish(header);
        records = builder.nodes();
    }
};

TEST(SettingsDescription, GeneratesTheExpectedText)
{
    // The whole text, declaration and trailing newline included, must equal the golden string.
    const settings s;
    EXPECT_EQ(s.description.xml(), expected_description);
}

TEST(SettingsDescription, RegisterSpaceServesFieldsAndText)
{
    settings s;
    const auto& doc = s.description;
    // Two value registers plus the text. The text starts at 8, after the format register at 0 to
    // 3, the mono byte at 4 and the unserved bytes 5 to 7.
    ASSERT_EQ(doc.entries().size(), 3u);
    EXPECT_EQ(doc.xml_address(), 8u);

    // Y800's value; little-endian storage makes it read back as the bytes 4, 0, 0, 0.
    const int32_t y800 = 4;
    EXPECT_EQ(doc.write(0, &y800, 4), std::error_code{});
    EXPECT_EQ(s.uncompressed_format, 4);
    std::array<unsigned char, 4> bytes{};
    EXPECT_EQ(doc.read(0, bytes.data(), 4), std::error_code{});
    EXPECT_EQ(bytes, (std::array<unsigned char, 4>{4, 0, 0, 0}));

    // 0x7F stands for any nonzero byte. The field becomes true and reads back as 1, and the 0xEE
    // start value shows that the read really overwrote the byte.
    const unsigned char any_true = 0x7F;
    EXPECT_EQ(doc.write(4, &any_true, 1), std::error_code{});
    EXPECT_TRUE(s.store_bayer_as_mono);
    unsigned char stored = 0xEE;
    EXPECT_EQ(doc.read(4, &stored, 1), std::error_code{});
    EXPECT_EQ(stored, 1);

    std::string text(doc.xml().size(), '\0');
    uint64_t count = 0;
    // The optional count reports the bytes delivered, here the whole text.
    EXPECT_EQ(doc.read(8, text.data(), text.size(), &count), std::error_code{});
    EXPECT_EQ(count, text.size());
    EXPECT_EQ(text, expected_description);
    // An empty result means no entry serves the address, here one byte past the end of the text.
    EXPECT_FALSE(doc.read(8 + text.size(), text.data(), 1));
    EXPECT_FALSE(doc.read(5, text.data(), 1)); // the gap after the one-byte register
}

// The text the writer ships reads back as the records it was written from, element by element
// and name by name.
TEST(SettingsDescription, ReadsBackAsItsRecords)
{
    const settings s;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(expected_description.data(), expected_description.size()));
    node_list read;
    // Each child element of RegisterDescription must parse as a record; the streamed message names
    // the element that did not.
    for (const auto& element : doc.document_element().children()) {
        auto record = parse_node_description(element);
        ASSERT_TRUE(record) << element.name();
        read.push_back(std::move(*record));
    }
    EXPECT_EQ(read, s.records);
    for (const auto& record : s.records) {
        // std::visit takes the Name out of whichever record kind the variant holds, and looking
        // that name up in the text must yield the same record.
        const auto& name = std::visit([](const auto& r) { return r.Name; }, record);
        EXPECT_EQ(parse_node_by_name(doc, name), record) << name;
    }
}

// The device behind the document's Port: the generated register space.
class register_space_port final : public GenICam::IDevicePort
{
public:
    // Keeps only a reference, so the generated document must outlive the port; writes go on to the
    // fields that document is bound to.
    explicit register_space_port(const generated_document& space) : space_(space) {}

    // An empty result from the register space becomes invalid_address, a held error is passed on,
    // and success reports the full requested length; the trailing argument is not used.
    std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length, uint32_t) override
    {
        const auto result = space_.read(address, buffer, length);
        if (!result) {
            return std::unexpected(GenICam::make_error_code(GenICam::error::invalid_address));
        }
        if (*result) {
            return std::unexpected(*result);
        }
        return length;
    }

    std::error_code write(uint64_t address, const void* buffer, uint64_t length, uint32_t) override
    {
        // value_or turns an address the space does not serve into invalid_address; a held code,
        // empty on success, is returned as it is.
        return space_.write(address, buffer, length).value_or(GenICam::make_error_code(GenICam::error::invalid_address));
    }

private:
    const generated_document& space_;
};

std::unique_ptr<GenICam::IGenICamDoc> load(const generated_document& description)
{
    const std::string& xml = description.xml();
    // The node map parses the text straight from its bytes.
    return GenICam::create_genicam_doc(std::as_bytes(std::span(xml.data(), xml.size())), 0);
}

template <class I>
I* find(GenICam::IGenICamDoc& doc, std::string_view name, GenICam::node_type kind)
{
    // static_cast does no checking; the result matches only because find_node is given the node
    // kind that corresponds to I.
    return static_cast<I*>(doc.find_node(name, kind));
}

TEST(SettingsDescription, LoadsIntoTheNodeMap)
{
    const settings s;
    const auto doc = load(s.description);
    ASSERT_NE(doc, nullptr);
    const auto header = doc->get_header_info();
    EXPECT_EQ(header.ModelName, "AVI_Writer");
    EXPECT_EQ(header.VendorName, "NorthfieldOptics");
    EXPECT_EQ(header.ProductGuid, make_guid_text(product_guid));
    EXPECT_EQ(header.VersionGuid, make_guid_text(version_guid));

    auto* locked = find<GenICam::IBoolean>(*doc, "EncoderParamsLocked", GenICam::node_type::Boolean);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->get_visibility(), GenICam::Visibility_t::Invisible);
    EXPECT_EQ(locked->get_val(0), false);

    auto* mono = find<GenICam::IBoolean>(*doc, "StoreBayerRawDataAsMonochrome", GenICam::node_type::Boolean);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->get_display_name(), "Store Bayer Raw Data As Monochrome");
    EXPECT_EQ(mono->get_tooltip(), mono->get_description());
    EXPECT_EQ(mono->get_visibility(), GenICam::Visibility_t::Beginner);
    // The lock node returned is the very EncoderParamsLocked node found above.
    EXPECT_EQ(mono->get_lock_node(), locked);

    EXPECT_NE(doc->find_node("Root", GenICam::node_type::Category), nullptr);

    auto* port = find<GenICam::IPort>(*doc, "Encoder", GenICam::node_type::Port);
    ASSERT_NE(port, nullptr);
    register_space_port device(s.description);
    // Binding connects the Port node to the register space, so reads through the Port reach the
    // same addresses the generated document serves.
    EXPECT_EQ(port->bind(&device, 0), std::error_code{});
    // The description reads back through the Port from where the register space serves it.
    std::string text(s.description.xml().size(), '\0');
    EXPECT_EQ(port->read(s.description.xml_address(), text.data(), text.size(), 0), text.size());
    EXPECT_EQ(text, expected_description);
    // One byte past the text fails with the code that register_space_port gives an unserved
    // address.
    EXPECT_EQ(port->read(s.description.xml_address() + text.size(), text.data(), 1, 0),
              std::unexpected(GenICam::make_error_code(GenICam::error::invalid_address)));
}

TEST(SettingsDescription, ServesTheSettingsThroughThePort)
{
    settings s;
    const auto doc = load(s.description);
    ASSERT_NE(doc, nullptr);
    using kind = GenICam::node_type;
    const std::pair<std::string_view, kind> nodes[] = {
        {"Encoder", kind::Port},
        {"EncoderParamsLocked", kind::Boolean},
        {"UncompressedFormatRegister", kind::Integer},
        {"UncompressedFormat", kind::Enumeration},
        {"StoreBayerAsMonoRegister", kind::Integer},
        {"StoreBayerRawDataAsMonochrome", kind::Boolean},
        {"Root", kind::Category},
    };
    // Registers declared as IntReg are reported by the node map as node_type::Integer, as the
    // table expects.
    for (const auto& [name, node_kind] : nodes) {
        const auto* node = doc->find_node(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->get_node_type(), node_kind) << name;
    }
    auto* port = find<GenICam::IPort>(*doc, "Encoder", kind::Port);
    ASSERT_NE(port, nullptr);
    register_space_port device(s.description);
    ASSERT_EQ(port->bind(&device, 0), std::error_code{});

    auto* format = find<GenICam::IEnumeration>(*doc, "UncompressedFormat", kind::Enumeration);
    auto* mono = find<GenICam::IBoolean>(*doc, "StoreBayerRawDataAsMonochrome", kind::Boolean);
    auto* locked = find<GenICam::IBoolean>(*doc, "EncoderParamsLocked", kind::Boolean);
    auto* format_register = find<GenICam::IInteger>(*doc, "UncompressedFormatRegister", kind::Integer);
    std::vector<std::string_view> entries;
    for (const auto* entry : format->get_entries()) {
        entries.push_back(entry->get_name());
    }
    EXPECT_EQ(entries, (std::vector<std::string_view>{"Auto", "RGB8", "RGB24", "RGB32", "Y800"}));
    // Starts at 0, which is Auto, because the field is 0; mono likewise starts false from its
    // field.
    EXPECT_EQ(format->get_int_value(0), 0);
    EXPECT_EQ(mono->get_val(0), false);

    // Selecting Y800 writes 4 through the format register into the field.
    EXPECT_EQ(format->set_selected_entry(format->find_entry_by_name("Y800"), 0), std::error_code{});
    EXPECT_EQ(s.uncompressed_format, 4);
    EXPECT_EQ(mono->set_val(true, 0), std::error_code{});
    EXPECT_TRUE(s.store_bayer_as_mono);

    // The lock refuses both settings and leaves the fields alone.
    ASSERT_EQ(locked->set_val(true, 0), std::error_code{});
    // With the lock set, both writes fail with node_locked and neither value reaches the register
    // space.
    EXPECT_EQ(format->set_selected_entry(format->find_entry_by_name("RGB24"), 0),
              GenICam::make_error_code(GenICam::error::node_locked));
    EXPECT_EQ(mono->set_val(false, 0), GenICam::make_error_code(GenICam::error::node_locked));
    EXPECT_EQ(s.uncompressed_format, 4);
    EXPECT_TRUE(s.store_bayer_as_mono);
    ASSERT_EQ(locked->set_val(false, 0), std::error_code{});
    // Once unlocked, RGB24 writes its value 2.
    EXPECT_EQ(format->set_selected_entry(format->find_entry_by_name("RGB24"), 0), std::error_code{});
    EXPECT_EQ(s.uncompressed_format, 2);

    // Writing the register node directly bypasses the enumeration: 5 matches no entry, yet it
    // still reaches the field.
    EXPECT_EQ(format_register->set_val(5, 0), std::error_code{});
    EXPECT_EQ(s.uncompressed_format, 5);
}

} // namespace
} // namespace genicam_gen
