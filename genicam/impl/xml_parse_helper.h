#pragma once
// Reading the contents of GenApi XML elements: text-to-value parsers, accessors over the element
// tree, and element readers that fall back to the schema default (logging invalid contents).
// Parsers never log; they return no value for a text they do not accept. Nothing is trimmed.

#include <genicam/enums.h>

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GenICam::impl {

// "0x"/"0X" and hexadecimal digits (taken bit for bit as signed), else parse_decimal_int64.
std::optional<int64_t> parse_int64(std::string_view text) noexcept;
// An optional '-' and decimal digits; the first non-digit ends the number.
std::optional<int64_t> parse_decimal_int64(std::string_view text) noexcept;
// "0x"/"0X" and hexadecimal digits, else decimal digits; no sign.
std::optional<uint64_t> parse_uint64(std::string_view text) noexcept;
std::optional<uint64_t> parse_decimal_uint64(std::string_view text) noexcept;
// Hexadecimal digits without prefix; leading zeros are allowed while the value fits.
std::optional<uint64_t> parse_hex_uint64(std::string_view text) noexcept;
// parse_uint64, except that a decimal 0 is refused (register lengths).
std::optional<uint64_t> parse_nonzero_uint64(std::string_view text) noexcept;
// One leading '+' is dropped; then the longest floating-point prefix (inf and nan included).
std::optional<double> parse_double(std::string_view text) noexcept;
// "true"/"1" and "false"/"0".
std::optional<bool> parse_bool(std::string_view text) noexcept;

std::optional<Access_t> parse_Access_t(std::string_view text) noexcept;
std::optional<CachingMode_t> parse_CachingMode_t(std::string_view text) noexcept;
std::optional<DisplayNotation_t> parse_DisplayNotation_t(std::string_view text) noexcept;
std::optional<Endianess_t> parse_Endianess_t(std::string_view text) noexcept;
std::optional<FloatRepresentation_t> parse_FloatRepresentation_t(std::string_view text) noexcept;
std::optional<IntRepresentation_t> parse_IntRepresentation_t(std::string_view text) noexcept;
std::optional<MergePriority_t> parse_MergePriority(std::string_view text) noexcept;
std::optional<NameSpace_t> parse_NameSpace(std::string_view text) noexcept;
std::optional<Sign_t> parse_Sign_t(std::string_view text) noexcept;
std::optional<Slope_t> parse_Slope_t(std::string_view text) noexcept;
std::optional<StandardNameSpace_t> parse_StandardNameSpace(std::string_view text) noexcept;
std::optional<Visibility_t> parse_Visibility(std::string_view text) noexcept;
std::optional<YesNo_t> parse_YesNo_t(std::string_view text) noexcept;

using guid_text = std::array<char, 36>;
// The first 36 characters when they have '-' at positions 8, 13, 18 and 23.
std::optional<guid_text> parse_guid(std::string_view text) noexcept;

// The ';'-separated parts read by parse_int64; unreadable parts are skipped.
std::vector<int64_t> parse_int64_list(std::string_view text);

// A null element handle behaves like an element without children or attributes.
std::string_view get_attribute_text(const pugi::xml_node& element, const char* attribute) noexcept;
// The element's text: its text and CDATA children in order, comments and processing instructions
// left out. The loader's parse keeps no text that is only white space (keeping it would add a text
// child for every indentation of every description), so `1<!--x--> <!--y-->2` reads "12". The view
// points into the document, so a text that they split is joined into its first part once, when the
// document loads (join_split_texts); in a tree not joined this is that first part.
std::string_view get_node_text(const pugi::xml_node& element) noexcept;
// Joins the split texts of every element under `root`; false when memory runs out.
bool join_split_texts(const pugi::xml_node& root);
// get_node_text of the first child element called `child`; empty when absent.
std::string_view get_element_text(const pugi::xml_node& element, const char* child) noexcept;
size_t count_child_elements(const pugi::xml_node& element, const char* child) noexcept;
// Child nodes of any kind.
size_t count_children(const pugi::xml_node& element) noexcept;
// "<tag> ('<Name attribute>')", the identity every node message starts with.
std::string describe_xml_node(const pugi::xml_node& element);

bool is_ascii_letter(char c) noexcept;
bool is_digit_or_underscore(char c) noexcept;
bool is_name_char(char c) noexcept;
bool is_valid_name(std::string_view text) noexcept;
std::optional<std::string_view> parse_name(std::string_view text) noexcept;
std::optional<std::string_view> parse_url(std::string_view text) noexcept;
// Text of the child called `name` of the element's "Extension" child.
std::string_view get_extension_text(const pugi::xml_node& element, const char* name) noexcept;

// Element readers: the child's contents, or the default when the child is absent, empty or
// invalid; invalid contents are logged at level 1.
Access_t get_element_AccessMode(const pugi::xml_node& element);
std::optional<CachingMode_t> get_element_Cachable(const pugi::xml_node& element);
DisplayNotation_t get_element_DisplayNotation(const pugi::xml_node& element);
int64_t get_element_DisplayPrecision(const pugi::xml_node& element);
Endianess_t get_element_Endianess(const pugi::xml_node& element);
FloatRepresentation_t get_element_FloatRepresentation(const pugi::xml_node& element);
Access_t get_element_ImposedAccessMode(const pugi::xml_node& element);
IntRepresentation_t get_element_IntRepresentation(const pugi::xml_node& element);
YesNo_t get_element_IsLinear(const pugi::xml_node& element);
std::optional<uint64_t> get_element_PollingTime(const pugi::xml_node& element);
std::optional<Sign_t> get_element_Sign(const pugi::xml_node& element);
Slope_t get_element_Slope(const pugi::xml_node& element);
std::string_view get_element_Unit(const pugi::xml_node& element);

} // namespace GenICam::impl
