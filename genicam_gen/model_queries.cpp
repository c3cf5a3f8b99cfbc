/*
 * Looks up, checks and prunes node description records by name, and writes a list of records into
 * a GenApi XML document. A record holding no alternative has no name, so lookups and pruning pass
 * over it. Pruning and the dangling check look only at a Category's pFeature and at a pSelected
 * list where the kind has one. Writing rewrites the first existing element of each record's name
 * and appends the rest under the root, creating a RegisterDescription root when the document has
 * none.
 */
#include <genicam_gen/model_queries.h>

#include "group_walk.h"

#include <genicam_gen/xml_reader.h>
#include <genicam_gen/xml_writer.h>

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace genicam_gen {
namespace {

// Null for a record that holds no alternative.
const std::string* name_of(const node_description& record) noexcept
{
    // Returning null here keeps std::visit from throwing std::bad_variant_access on such a record.
    if (record.valueless_by_exception()) {
        return nullptr;
    }
    return std::visit([](const auto& r) { return &r.Name; }, record);
}

// The reference list of the record that pruning looks at; null for the kinds without one.
template <class Node>
auto pruned_list(Node& record) noexcept
{
    using list_pointer = std::conditional_t<std::is_const_v<Node>, const name_list*, name_list*>;
    if (record.valueless_by_exception()) {
        return list_pointer{};
    }
    return std::visit(
        [](auto& r) -> list_pointer {
            // A Category yields pFeature, any other kind with a pSelected member yields that list,
            // and the rest yield null. The constness of Node picks a read-only pointer for the
            // check and a writable one for pruning.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(r)>, category_desc>) {
                return &r.pFeature;
            } else if constexpr (requires { r.pSelected; }) {
                return &r.pSelected;
            } else {
                return nullptr;
            }
        },
        record);
}

// With duplicate names the first record in list order wins; the result points into the list, keeps
// its constness and is null when nothing matches.
template <class List>
auto find_first(List& nodes, std::string_view name) noexcept
{
    const auto it = std::ranges::find_if(nodes, [name](const node_description& record) {
        const auto* own = name_of(record);
        return own != nullptr && *own == name;
    });
    return it == nodes.end() ? nullptr : &*it;
}

using name_set = std::unordered_set<std::string_view>;

// The views point into the records' Name strings, so the set is valid only while no record is
// renamed or moved; duplicate names collapse into one entry.
name_set names_of(const node_list& nodes)
{
    name_set names;
    names.reserve(nodes.size());
    for (const auto& record : nodes) {
        if (const auto* name = name_of(record)) {
            names.insert(*name);
        }
    }
    return names;
}

} // namespace

node_description* find_node(node_list& nodes, std::string_view name) noexcept
{
    return find_first(nodes, name);
}

const node_description* find_node(const node_list& nodes, std::string_view name) noexcept
{
    return find_first(nodes, name);
}

bool contains_node(const node_list& nodes, std::string_view name) noexcept
{
    return find_node(nodes, name) != nullptr;
}

// For example, pFeature {"A","Gain"} with no record named Gain gives true.
bool has_dangling_references(const node_list& nodes)
{
    const auto names = names_of(nodes);
    return std::ranges::any_of(nodes, [&names](const node_description& record) {
        const auto* list = pruned_list(record);
        return list != nullptr &&
               std::ranges::any_of(*list, [&names](const std::string& n) { return !names.contains(n); });
    });
}

void prune_dangling_references(node_list& nodes)
{
    // The set holds views of record names, which pruning never touches.
    const auto names = names_of(nodes);
    for (auto& record : nodes) {
        if (auto* list = pruned_list(record)) {
            std::erase_if(*list, [&names](const std::string& n) { return !names.contains(n); });
        }
    }
}

void write_nodes_into_document(const node_list& nodes, pugi::xml_document& document)
{
    auto root = document.document_element();
    if (!root) {
        root = document.append_child("RegisterDescription");
        // pugixml reports a failed allocation as an empty handle, which is turned into
        // std::bad_alloc.
        if (!root) {
            throw std::bad_alloc();
        }
    }
    // Where find_node_element would look, indexed once: name -> first element of that name in
    // document order. Rewriting an element keeps its name, and appended elements come after all
    // others, so the index stays what a fresh search would find.
    const auto search = search_root(root);
    std::unordered_map<std::string, pugi::xml_node> elements;
    find_in_groups(search, [&elements](const pugi::xml_node& e) {
        // try_emplace keeps the first element of each name, which matches the
        // first-in-document-order rule of find_node_element.
        elements.try_emplace(std::string(attribute_text(e, "Name")), e);
        return false;
    });
    for (const auto& record : nodes) {
        // Unlike the lookups above, a valueless record throws std::bad_variant_access here.
        const auto& name = std::visit([](const auto& r) -> const std::string& { return r.Name; }, record);
        if (const auto it = elements.find(name); it != elements.end()) {
            write_node_description(it->second, record);
            continue;
        }
        auto element = root.append_child(pugi::node_element);
        if (!element) {
            throw std::bad_alloc();
        }
        write_node_description(element, record);
        // When the search runs below the root, a fresh search would not see an appended element.
        // It stays out of the index, and a later record with the same name appends another
        // element.
        if (search == root) {
            elements.emplace(name, element);
        }
    }
}

} // namespace genicam_gen
