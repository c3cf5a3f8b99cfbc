#pragma once
// Writing node descriptions as GenApi schema 1.1 XML ("RegisterDescription" root, one element
// per line, tab indentation, UTF-8). Element order and number formats are fixed: the node map
// loads exactly this text. Numbers never depend on the C locale.

#include <genicam_gen/node_description.h>

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace genicam_gen {

// The declaration, the root with the header's attributes, and one element per record in list
// order. Records are not validated; a valueless record throws std::bad_variant_access.
std::string build_xml_document(const node_list& nodes, const document_info& header);

// Tab indentation, one element per line, UTF-8, no byte-order mark.
std::string serialize_to_string(const pugi::xml_document& document);

void write_document_header(pugi::xml_node element, const document_info& header);

// Each replaces whatever the element held by the record's description.
void write_node_description(pugi::xml_node element, const node_description& record);
void write_node_description(pugi::xml_node element, const port_desc& record);
void write_node_description(pugi::xml_node element, const int_reg_desc& record);
void write_node_description(pugi::xml_node element, const float_reg_desc& record);
void write_node_description(pugi::xml_node element, const string_reg_desc& record);
void write_node_description(pugi::xml_node element, const masked_int_reg_desc& record);
void write_node_description(pugi::xml_node element, const register_desc& record);
void write_node_description(pugi::xml_node element, const boolean_desc& record);
void write_node_description(pugi::xml_node element, const string_desc& record);
void write_node_description(pugi::xml_node element, const command_desc& record);
void write_node_description(pugi::xml_node element, const integer_desc& record);
void write_node_description(pugi::xml_node element, const float_desc& record);
void write_node_description(pugi::xml_node element, const enumeration_desc& record);
void write_node_description(pugi::xml_node element, const category_desc& record);
void write_node_description(pugi::xml_node element, const int_converter_desc& record);
void write_node_description(pugi::xml_node element, const converter_desc& record);
void write_node_description(pugi::xml_node element, const int_swiss_knife_desc& record);
void write_node_description(pugi::xml_node element, const swiss_knife_desc& record);

// Names the element and writes the attributes and elements every node (and EnumEntry) has.
void write_common_node_elements(pugi::xml_node element, std::string_view element_name,
                                const node_desc_base& record);
// Streamable to pInvalidator of a register kind.
void write_register_elements(pugi::xml_node element, const register_desc_base& record);

// The element text of each value; empty for a value outside its enumeration.
std::string_view to_text(yes_no value) noexcept;
std::string_view to_text(name_space value) noexcept;
std::string_view to_text(merge_priority value) noexcept;
std::string_view to_text(visibility value) noexcept;
std::string_view to_text(access_mode value) noexcept;
std::string_view to_text(caching_mode value) noexcept;
std::string_view to_text(sign value) noexcept;
std::string_view to_text(endianess value) noexcept;
std::string_view to_text(int_representation value) noexcept;
std::string_view to_text(float_representation value) noexcept;
std::string_view to_text(display_notation value) noexcept;
std::string_view to_text(slope value) noexcept;
std::string_view to_text(standard_name_space value) noexcept;

// ModelName and VendorName as XML identifiers: a "z" before a first character that is not an
// ASCII letter, then "_" for every byte that is not an ASCII letter, digit or underscore.
std::string make_xml_identifier(std::string_view text);

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a_64(std::string_view bytes) noexcept;
// "local:{name}_{hash:X}.xml;{address:X};{size:X}?SchemaVersion=1.1.0"
std::string make_document_url(std::string_view name, uint64_t address, uint64_t size, uint64_t hash);
std::string make_document_url(std::string_view name, uint64_t address, std::string_view xml);

// Writes the bytes to the file at `path` (mode "wb"); a file that cannot be opened is skipped.
void write_text_file(const std::string& path, const char* text, size_t length);

} // namespace genicam_gen
