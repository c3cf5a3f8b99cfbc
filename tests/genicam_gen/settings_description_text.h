/*
 * Holds the golden description of the AVI writer's settings and the two GUID strings that are
 * spliced into its header. The settings test compares the generated text with it byte for byte,
 * parses it back into records, loads it into the node map and reads it through the Port, so every
 * tab, the attribute order and the final newline all count. Its register elements fix the layout
 * the tests rely on: the format value is 4 bytes, signed, at 0x0, and the mono flag is 1 byte,
 * unsigned, at 0x4, both little-endian behind the Encoder port.
 */
#pragma once
// The AVI writer's settings description, byte for byte: the generator's golden text, also the
// text the writer's settings object must produce.

#include <string>

namespace genicam_gen::settings_text {

// The settings object builds its header from this constant and the golden text below splices it
// in, so both sides carry the same value; the version GUID is shared in the same way.
inline constexpr const char* product_guid = "0F6C2A7E-41B3-4D95-9C18-7E2B5D03A4F1";
inline constexpr const char* version_guid = "B27D94E0-6A15-4C3F-8E70-19D4C6A5F2B8";

// Concatenation splices the GUID constants into the header attributes, so the text is built at run
// time as an inline std::string, one object for every file that includes it. It begins with the
// XML declaration, indents with tabs and ends with a newline after the closing tag.
inline const std::string expected_description = std::string(R"(<?xml version="1.0"?>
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

} // namespace genicam_gen::settings_text
