#pragma once
// Reading GenApi XML elements back into node description records: finding the element that
// describes a named node (through "Group" elements), and reading one element of any kind.
//
// The reader is lenient and takes outside input: it reports nothing and throws nothing. An
// element it cannot use gives an empty result; a child it cannot parse leaves its field absent,
// empty or at its initial value. Texts mean what they mean to the node map's loader. Element
// handles point into the document they were found in; records own copies of every text.

#include <genicam_gen/node_description.h>

#include <pugixml.hpp>

#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace genicam_gen {

// The 17 element names ("Port" ... "SwissKnife") and the node kinds 0 to 16.
std::optional<size_t> kind_of_element_name(std::string_view element_name) noexcept;
// Empty for a number outside 0 to 16.
std::string_view element_name_of_kind(size_t kind) noexcept;

// The text of the attribute, of the element's first text child, of the first child element of
// that name; empty when absent.
std::string_view attribute_text(const pugi::xml_node& element, const char* attribute) noexcept;
std::string_view element_text(const pugi::xml_node& element) noexcept;
std::string_view child_text(const pugi::xml_node& element, const char* child) noexcept;

// The first element, in document order, whose Name attribute equals the name. When the node's
// first element child is "RegisterDescription" the search runs inside it. "Group" elements are
// searched through, never matched; other elements are not looked into. Empty when none.
pugi::xml_node find_node_element(const pugi::xml_node& node, std::string_view name) noexcept;
// The same search from the node itself, matching the element name as well.
pugi::xml_node find_typed_node_element(const pugi::xml_node& node, std::string_view element_name,
                                       std::string_view name) noexcept;
// The first "Category" element, searched the same way from the node itself, that lists the
// feature in one of its "pFeature" children.
pugi::xml_node find_category_listing(const pugi::xml_node& node, std::string_view feature) noexcept;
// The kind of the element find_node_element finds.
std::optional<size_t> find_node_kind(const pugi::xml_node& node, std::string_view name) noexcept;

// Fill a record in place from the element's children: the part every node (and EnumEntry) has,
// and the block of the register kinds. False when memory ran out (the record is then partly read).
bool read_common_node_elements(const pugi::xml_node& element, node_desc_base& record) noexcept;
bool read_register_elements(const pugi::xml_node& element, register_desc_base& record) noexcept;

// One element read as a record of the given kind, whatever the element's own name. Empty for an
// Integer or Float that uses pIndex and a Float that has pValueCopy.
template <node_record Record>
std::optional<Record> parse_node_record(const pugi::xml_node& element) noexcept;

// One element of any kind; empty when the element name is no kind or the kind's reader refuses.
std::optional<node_description> parse_node_description(const pugi::xml_node& element) noexcept;
// find_node_element, then parse_node_description.
std::optional<node_description> parse_node_by_name(const pugi::xml_node& node, std::string_view name) noexcept;

template <class Record>
concept findable_record =
    std::same_as<Record, boolean_desc> || std::same_as<Record, category_desc> || std::same_as<Record, command_desc> ||
    std::same_as<Record, enumeration_desc> || std::same_as<Record, float_desc> ||
    std::same_as<Record, float_reg_desc> || std::same_as<Record, int_reg_desc> ||
    std::same_as<Record, integer_desc> || std::same_as<Record, port_desc> || std::same_as<Record, register_desc> ||
    std::same_as<Record, string_desc> || std::same_as<Record, string_reg_desc>;

// The element of that kind and name (find_typed_node_element) and its record.
template <findable_record Record>
std::optional<std::pair<Record, pugi::xml_node>> find_and_parse_node(const pugi::xml_node& node,
                                                                     std::string_view name) noexcept
{
    auto element = find_typed_node_element(node, element_name_of_kind(kind_of<Record>), name);
    if (!element) {
        return std::nullopt;
    }
    auto record = parse_node_record<Record>(element);
    if (!record) {
        return std::nullopt;
    }
    return std::pair{std::move(*record), element};
}

// The element called `name` when it is a Category (a "Root" taken from a template document).
std::optional<category_desc> load_category_template(const pugi::xml_node& node, std::string_view name) noexcept;

} // namespace genicam_gen
