// The AVI writer's settings, declared with the generator: the text the node map loads and the
// register space behind it.
#include <genicam_gen/document_builder.h>
#include <genicam_gen/xml_writer.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace genicam_gen {
namespace {

constexpr const char* product_guid = "0F6C2A7E-41B3-4D95-9C18-7E2B5D03A4F1";
constexpr const char* version_guid = "B27D94E0-6A15-4C3F-8E70-19D4C6A5F2B8";

const std::string expected_description = std::string(R"(<?xml version="1.0"?>
<RegisterDescription ModelName="AVI_Writer" VendorName="NorthfieldOptics" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid=")") +
                                         product_guid + R"(" VersionGuid=")" + version_guid +
                                         R"(" xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">
	<Port Name="Encoder" />
	<Boolean Name="EncoderParamsLocked">
		<Visibility>Invisible</Visibility>
		<Value>0</Value>
	</Boolean>
	<IntReg Name="UncompressedFormatRegister">
		<Address>0x0</Address>
		<Length>4</Length>
		<AccessMode>RW</AccessMode>
		<pPort>Encoder</pPort>
		<Sign>Signed</Sign>
		<Endianess>LittleEndian</Endianess>
	</IntReg>
	<Enumeration Name="UncompressedFormat">
		<ToolTip>Uncompressed Format</ToolTip>
		<Description>Specifies the format of the image data in the AVI file</Description>
		<DisplayName>Uncompressed Format</DisplayName>
		<Visibility>Beginner</Visibility>
		<pIsLocked>EncoderParamsLocked</pIsLocked>
		<EnumEntry Name="Auto">
			<DisplayName>Auto</DisplayName>
			<Value>0</Value>
		</EnumEntry>
		<EnumEntry Name="RGB8">
			<DisplayName>RGB8</DisplayName>
			<Value>1</Value>
		</EnumEntry>
		<EnumEntry Name="RGB24">
			<DisplayName>RGB24</DisplayName>
			<Value>2</Value>
		</EnumEntry>
		<EnumEntry Name="RGB32">
			<DisplayName>RGB32</DisplayName>
			<Value>3</Value>
		</EnumEntry>
		<EnumEntry Name="Y800">
			<DisplayName>Y800</DisplayName>
			<Value>4</Value>
		</EnumEntry>
		<pValue>UncompressedFormatRegister</pValue>
	</Enumeration>
	<IntReg Name="StoreBayerAsMonoRegister">
		<Address>0x4</Address>
		<Length>1</Length>
		<AccessMode>RW</AccessMode>
		<pPort>Encoder</pPort>
		<Sign>Unsigned</Sign>
		<Endianess>LittleEndian</Endianess>
	</IntReg>
	<Boolean Name="StoreBayerRawDataAsMonochrome">
		<ToolTip>If true, and the input pixel format is a bayer format, the pixel data is interpreted as monochrome and stored as a monochrome image.</ToolTip>
		<Description>If true, and the input pixel format is a bayer format, the pixel data is interpreted as monochrome and stored as a monochrome image.</Description>
		<DisplayName>Store Bayer Raw Data As Monochrome</DisplayName>
		<Visibility>Beginner</Visibility>
		<pIsLocked>EncoderParamsLocked</pIsLocked>
		<pValue>StoreBayerAsMonoRegister</pValue>
	</Boolean>
	<Category Name="Root">
		<pFeature>UncompressedFormat</pFeature>
		<pFeature>StoreBayerRawDataAsMonochrome</pFeature>
	</Category>
</RegisterDescription>
)";

// The settings object's fields and their description, declared as the writer does.
struct settings
{
    int32_t uncompressed_format = 0;
    bool store_bayer_as_mono = false;
    generated_document description;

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

    settings()
    {
        document_info header;
        header.ModelName = "AVI_Writer";
        header.VendorName = "NorthfieldOptics";
        header.ProductGuid = make_guid_text(product_guid);
        header.VersionGuid = make_guid_text(version_guid);

        document_builder builder(0, port_desc("Encoder"));
        category_desc root("Root");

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
        for (const auto* name : {"Auto", "RGB8", "RGB24", "RGB32", "Y800"}) {
            add_enum_entry(format, name, name);
        }
        format.Value.set_ref(format_register->Name);
        add_feature(root, builder.add(std::move(format))->Name);

        const auto* mono_register = add_value_register(builder, "StoreBayerAsMonoRegister", &store_bayer_as_mono);
        boolean_desc mono("StoreBayerRawDataAsMonochrome");
        mono.ToolTip = "If true, and the input pixel format is a bayer format, the pixel data is interpreted as "
                       "monochrome and stored as a monochrome image.";
        mono.Description = mono.ToolTip;
        mono.DisplayName = "Store Bayer Raw Data As Monochrome";
        mono.Visibility = visibility::Beginner;
        mono.pIsLocked = "EncoderParamsLocked";
        mono.Value.set_ref(mono_register->Name);
        add_feature(root, builder.add(std::move(mono))->Name);

        builder.set_root_category(std::move(root));
        description = builder.finish(header);
    }
};

TEST(SettingsDescription, GeneratesTheExpectedText)
{
    const settings s;
    EXPECT_EQ(s.description.xml(), expected_description);
}

TEST(SettingsDescription, RegisterSpaceServesFieldsAndText)
{
    settings s;
    const auto& doc = s.description;
    ASSERT_EQ(doc.entries().size(), 3u);
    EXPECT_EQ(doc.xml_address(), 8u);

    const int32_t y800 = 4;
    EXPECT_EQ(doc.write(0, &y800, 4), std::error_code{});
    EXPECT_EQ(s.uncompressed_format, 4);
    std::array<unsigned char, 4> bytes{};
    EXPECT_EQ(doc.read(0, bytes.data(), 4), std::error_code{});
    EXPECT_EQ(bytes, (std::array<unsigned char, 4>{4, 0, 0, 0}));

    const unsigned char any_true = 0x7F;
    EXPECT_EQ(doc.write(4, &any_true, 1), std::error_code{});
    EXPECT_TRUE(s.store_bayer_as_mono);
    unsigned char stored = 0xEE;
    EXPECT_EQ(doc.read(4, &stored, 1), std::error_code{});
    EXPECT_EQ(stored, 1);

    std::string text(doc.xml().size(), '\0');
    uint64_t count = 0;
    EXPECT_EQ(doc.read(8, text.data(), text.size(), &count), std::error_code{});
    EXPECT_EQ(count, text.size());
    EXPECT_EQ(text, expected_description);
    EXPECT_FALSE(doc.read(8 + text.size(), text.data(), 1));
    EXPECT_FALSE(doc.read(5, text.data(), 1)); // the gap after the one-byte register
}

} // namespace
} // namespace genicam_gen
