// The writer's settings: the register space behind the generated description and the lock that
// holds them while a file is open.
#include "settings_description_text.h"

#include <videowriter_avi/AviWriterSettings.h>

#include <genicam/error.h>
#include <genicam_gen/xml_reader.h>
#include <genicam_gen/xml_writer.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt5::test {
namespace {

using vidwrite::AviFileFormat;
using vidwrite::AviWriterSettings;

// The errors the settings return for a write refused by the lock and for an address outside both
// the registers and the description.
const std::error_code locked_error = GenICam::make_error_code(GenICam::error::node_locked);
const std::error_code invalid_address = GenICam::make_error_code(GenICam::error::invalid_address);

// Reads four bytes at `address` and requires the read to report 4. The buffer starts as 0xEE so
// any byte the read leaves untouched shows up in the comparison.
std::array<unsigned char, 4> read4(AviWriterSettings& s, uint64_t address)
{
    std::array<unsigned char, 4> bytes{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(s.read(address, bytes.data(), 4, 0), 4u);
    return bytes;
}

// Both helpers write through the settings' own register interface: the 32-bit format register at
// address 0, and the one-byte Bayer-as-mono register at address 4.
std::error_code write_i32(AviWriterSettings& s, int32_t value) { return s.write(0, &value, 4, 0); }
std::error_code write_u8(AviWriterSettings& s, unsigned char value) { return s.write(4, &value, 1, 0); }

TEST(WriterSettings, RegistersServeTheFields)
{
    // Default settings hold format Auto, which is register value 0, and mono storage off.
    AviWriterSettings s;
    EXPECT_EQ(s.current_values().uncompressed_format, AviFileFormat::Auto);
    EXPECT_FALSE(s.current_values().store_bayer_as_mono);
    EXPECT_EQ(read4(s, 0), (std::array<unsigned char, 4>{0, 0, 0, 0}));

    EXPECT_EQ(write_i32(s, 4), std::error_code{});
    EXPECT_EQ(s.uncompressed_format, 4);
    EXPECT_EQ(read4(s, 0), (std::array<unsigned char, 4>{4, 0, 0, 0}));
    // Not in the enumeration, but the register takes it: Auto's own choice for YUV 4:2:2.
    EXPECT_EQ(write_i32(s, 5), std::error_code{});
    EXPECT_EQ(s.current_values().uncompressed_format, AviFileFormat::YUY2);

    // Any nonzero byte turns mono storage on, and the register then reads back as 1, not as the
    // 0x80 written.
    EXPECT_EQ(write_u8(s, 0x80), std::error_code{});
    EXPECT_TRUE(s.current_values().store_bayer_as_mono);
    unsigned char stored = 0xEE;
    EXPECT_EQ(s.read(4, &stored, 1, 0), 1u);
    EXPECT_EQ(stored, 1);
}

TEST(WriterSettings, DescriptionIsServedAfterTheRegisters)
{
    AviWriterSettings s;
    // The description's XML must equal the text the generator produced, byte for byte.
    const std::string& xml = s.description.xml();
    EXPECT_EQ(xml, genicam_gen::settings_text::expected_description);
    std::string text(xml.size(), '\0');
    // The description is served read-only from address 8, right after the two registers. One byte
    // past its end gives invalid_address, as do address 5 between the registers and a far address,
    // while a write into it gives access_denied.
    EXPECT_EQ(s.read(8, text.data(), text.size(), 0), text.size());
    EXPECT_EQ(text, xml);
    char byte = 0;
    EXPECT_EQ(s.read(8 + xml.size(), &byte, 1, 0), std::unexpected(invalid_address));
    EXPECT_EQ(s.read(5, &byte, 1, 0), std::unexpected(invalid_address));
    EXPECT_EQ(s.write(8, &byte, 1, 0), GenICam::make_error_code(GenICam::error::access_denied));
    EXPECT_EQ(s.write(1u << 20, &byte, 1, 0), invalid_address);
}

TEST(WriterSettings, LockRefusesEveryWriteUntilReleased)
{
    AviWriterSettings s;
    // A value is written before locking so the lock tests can see it kept: 2 maps to RGB24.
    ASSERT_EQ(write_i32(s, 2), std::error_code{});
    ASSERT_NE(s.params_locked_node, nullptr);

    // set_params_locked sets the lock feature and also makes the registers themselves refuse
    // writes.
    s.set_params_locked(true);
    EXPECT_EQ(s.params_locked_node->get_val(0), true);
    // The registers themselves refuse, not only the features that name the lock.
    EXPECT_EQ(write_i32(s, 4), locked_error);
    EXPECT_EQ(write_u8(s, 1), locked_error);
    // Clearing the feature behind the writer's back does not release the settings.
    ASSERT_EQ(s.params_locked_node->set_val(false, 0), std::error_code{});
    EXPECT_EQ(write_i32(s, 4), locked_error);
    // The value written before locking, 2, is still in place: RGB24, and mono storage still off.
    EXPECT_EQ(s.current_values().uncompressed_format, AviFileFormat::RGB24);
    EXPECT_FALSE(s.current_values().store_bayer_as_mono);

    // Only set_params_locked releases the settings; afterwards 4 is accepted and maps to Y800.
    s.set_params_locked(false);
    EXPECT_EQ(s.params_locked_node->get_val(0), false);
    EXPECT_EQ(write_i32(s, 4), std::error_code{});
    EXPECT_EQ(s.current_values().uncompressed_format, AviFileFormat::Y800);
}

// Looks a node up by name and kind in the settings' node map and returns it as interface I; the
// caller passes the kind that matches I.
template <class I>
I& node(AviWriterSettings& s, std::string_view name, GenICam::node_type kind)
{
    auto* found = s.document().find_node(name, kind);
    EXPECT_NE(found, nullptr) << name;
    return *static_cast<I*>(found);
}

TEST(WriterSettings, FeaturesOfTheNodeMapReachTheFields)
{
    using kind = GenICam::node_type;
    AviWriterSettings s;
    auto& format = node<GenICam::IEnumeration>(s, "UncompressedFormat", kind::Enumeration);
    auto& mono = node<GenICam::IBoolean>(s, "StoreBayerRawDataAsMonochrome", kind::Boolean);
    auto& format_register = node<GenICam::IInteger>(s, "UncompressedFormatRegister", kind::Integer);
    // The enumeration's integer value mirrors the format register, 0 for Auto at the start.
    EXPECT_EQ(format.get_int_value(0), 0);
    EXPECT_EQ(mono.get_val(0), false);
    // Both user features name the writer's own lock node, so locking reaches them through it.
    EXPECT_EQ(format.get_lock_node(), s.params_locked_node);
    EXPECT_EQ(mono.get_lock_node(), s.params_locked_node);

    // Selecting Y800 stores 4 in the field. The register feature, not the enumeration, then writes
    // 5, which the current values read as YUY2.
    EXPECT_EQ(format.set_selected_entry(format.find_entry_by_name("Y800"), 0), std::error_code{});
    EXPECT_EQ(s.uncompressed_format, 4);
    EXPECT_EQ(mono.set_val(true, 0), std::error_code{});
    EXPECT_TRUE(s.store_bayer_as_mono);
    EXPECT_EQ(format_register.set_val(5, 0), std::error_code{});
    EXPECT_EQ(s.current_values().uncompressed_format, AviFileFormat::YUY2);

    // Locked: the features refuse, and so do the paths around them.
    constexpr unsigned ignore_lock = 0x2000;
    s.set_params_locked(true);
    EXPECT_EQ(format.set_selected_entry(format.find_entry_by_name("RGB24"), 0), locked_error);
    EXPECT_EQ(mono.set_val(false, 0), locked_error);
    // Even with ignore_lock passed, the locked features refuse, and so does the register feature.
    // The values therefore stay YUY2 with mono storage on.
    EXPECT_NE(format.set_selected_entry(format.find_entry_by_name("RGB24"), ignore_lock), std::error_code{});
    EXPECT_NE(mono.set_val(false, ignore_lock), std::error_code{});
    EXPECT_NE(format_register.set_val(2, 0), std::error_code{});
    EXPECT_EQ(s.current_values().uncompressed_format, AviFileFormat::YUY2);
    EXPECT_TRUE(s.current_values().store_bayer_as_mono);
    EXPECT_EQ(mono.get_val(0), true);

    s.set_params_locked(false);
    EXPECT_EQ(format.set_selected_entry(format.find_entry_by_name("RGB24"), 0), std::error_code{});
    // Once released, RGB24 can be selected and reads back as integer 2.
    EXPECT_EQ(format.get_int_value(0), 2);
}

// The shipped description as the node map reads it: the header, the features with their texts
// and kinds, the enumeration's entries, and the text read back through the document's own Port.
TEST(WriterSettings, DescriptionLoadsWithItsHeaderAndFeatures)
{
    using kind = GenICam::node_type;
    AviWriterSettings s;
    // The GUID fields are compared with texts built from the same product and version GUIDs the
    // description was generated from.
    const auto header = s.document().get_header_info();
    EXPECT_EQ(header.ModelName, "AVI_Writer");
    EXPECT_EQ(header.VendorName, "NorthfieldOptics");
    EXPECT_EQ(header.ProductGuid, genicam_gen::make_guid_text(genicam_gen::settings_text::product_guid));
    EXPECT_EQ(header.VersionGuid, genicam_gen::make_guid_text(genicam_gen::settings_text::version_guid));

    // Every node of the description with the kind the node map must report: the port, the lock,
    // both registers, both user features and the root category.
    const std::pair<std::string_view, kind> nodes[] = {
        {"Encoder", kind::Port},
        {"EncoderParamsLocked", kind::Boolean},
        {"UncompressedFormatRegister", kind::Integer},
        {"UncompressedFormat", kind::Enumeration},
        {"StoreBayerAsMonoRegister", kind::Integer},
        {"StoreBayerRawDataAsMonochrome", kind::Boolean},
        {"Root", kind::Category},
    };
    for (const auto& [name, node_kind] : nodes) {
        const auto* found = s.document().find_node(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->get_node_type(), node_kind) << name;
    }
    // The lock feature is invisible to users; set_params_locked is what drives it in these tests.
    EXPECT_EQ(s.params_locked_node->get_visibility(), GenICam::Visibility_t::Invisible);

    auto& mono = node<GenICam::IBoolean>(s, "StoreBayerRawDataAsMonochrome", kind::Boolean);
    EXPECT_EQ(mono.get_display_name(), "Store Bayer Raw Data As Monochrome");
    EXPECT_EQ(mono.get_tooltip(), mono.get_description());
    EXPECT_EQ(mono.get_visibility(), GenICam::Visibility_t::Beginner);

    auto& format = node<GenICam::IEnumeration>(s, "UncompressedFormat", kind::Enumeration);
    std::vector<std::string_view> entries;
    for (const auto* entry : format.get_entries()) {
        entries.push_back(entry->get_name());
    }
    // The entries in their listed order; YUY2, which register value 5 reaches, is not among them.
    EXPECT_EQ(entries, (std::vector<std::string_view>{"Auto", "RGB8", "RGB24", "RGB32", "Y800"}));

    auto& port = node<GenICam::IPort>(s, "Encoder", kind::Port);
    const std::string& xml = s.description.xml();
    std::string text(xml.size(), '\0');
    // Reading through the Encoder port at the description's xml_address gives the same text as the
    // description itself.
    EXPECT_EQ(port.read(s.description.xml_address(), text.data(), text.size(), 0), text.size());
    EXPECT_EQ(text, xml);
}

// Each element of the shipped text reads back as a record that the generator writes out as the
// same element.
TEST(WriterSettings, DescriptionElementsReadBackAsTheirRecords)
{
    AviWriterSettings s;
    pugi::xml_document doc;
    const std::string& xml = s.description.xml();
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
    // The elements are counted so that a change in their number fails even when each element
    // round-trips.
    std::size_t elements = 0;
    for (const auto& element : doc.document_element().children()) {
        ++elements;
        const auto record = genicam_gen::parse_node_description(element);
        ASSERT_TRUE(record) << element.name();
        pugi::xml_document original;
        original.append_copy(element);
        pugi::xml_document written;
        // The record is written into an element of the same name, and its serialized text is
        // compared with a lone copy of the original element.
        genicam_gen::write_node_description(written.append_child(element.name()), *record);
        EXPECT_EQ(genicam_gen::serialize_to_string(written), genicam_gen::serialize_to_string(original))
            << element.name();
    }
    // Seven elements, one for each node the header test lists.
    EXPECT_EQ(elements, 7u);
}

// A settings write racing the lock either lands before it or is refused: what a file begins with
// is what it keeps.
TEST(WriterSettings, WritesRacingTheLockNeverChangeALockedValue)
{
    AviWriterSettings s;
    std::atomic<bool> stop{false};
    // The writer thread cycles the format register through 0 to 4 as fast as it can. The results
    // are ignored, since writes refused by the lock are expected.
    std::thread writer_thread([&] {
        for (int32_t value = 0; !stop.load(); value = (value + 1) % 5) {
            (void)write_i32(s, value);
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Once set_params_locked returns, every read of the format must give the same value until
        // the release. A register write landing after the lock would change it.
        s.set_params_locked(true);
        const auto taken = s.current_values().uncompressed_format;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(s.current_values().uncompressed_format, taken);
        }
        s.set_params_locked(false);
    }
    stop = true;
    writer_thread.join();
}

} // namespace
} // namespace zt5::test
