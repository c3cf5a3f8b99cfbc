#pragma once
// Queries over a node list while a program assembles or edits a description: records by name,
// references to nodes the list does not hold, and writing the list into an existing document.
//
// Names are the key and compare byte for byte. A record that holds no alternative has no name
// and no lists: lookups and reference checks pass over it, writing it throws
// std::bad_variant_access.

#include <genicam_gen/node_description.h>

#include <pugixml.hpp>

#include <concepts>
#include <string_view>
#include <type_traits>
#include <variant>

namespace genicam_gen {

// The first record in list order with that name; null when none.
node_description* find_node(node_list& nodes, std::string_view name) noexcept;
const node_description* find_node(const node_list& nodes, std::string_view name) noexcept;
bool contains_node(const node_list& nodes, std::string_view name) noexcept;

// The first record of that kind with that name; records of other kinds are skipped.
template <node_record Record, class List>
    requires std::same_as<std::remove_const_t<List>, node_list>
auto* find_node_of_kind(List& nodes, std::string_view name) noexcept
{
    using result = std::conditional_t<std::is_const_v<List>, const Record*, Record*>;
    for (auto& node : nodes) {
        if (result record = std::get_if<Record>(&node); record != nullptr && record->Name == name) {
            return record;
        }
    }
    return result{};
}

// The reference lists checked and pruned are pSelected (Boolean, IntReg, MaskedIntReg, Integer,
// Enumeration) and pFeature (Category); a name counts when some record of the list has it (the
// entries of an Enumeration are no records).
bool has_dangling_references(const node_list& nodes);
// Removes the names no record has; the others keep their order. No record is removed.
void prune_dangling_references(node_list& nodes);

// Each record, in list order, rewrites the element of its name under the document element
// (found as find_node_element finds it, inside Groups too), or is appended as the document
// element's last child. Elements no record names and the header attributes stay as they are. A
// document without an element gets a bare "RegisterDescription" to hold the records.
void write_nodes_into_document(const node_list& nodes, pugi::xml_document& document);

} // namespace genicam_gen
