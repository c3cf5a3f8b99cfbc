#pragma once
// Walking the node elements of a description through its "Group" elements.

#include <pugixml.hpp>

#include <string_view>

namespace genicam_gen {

// Visits the element children of `start` in document order, descending into "Group" elements
// (which are never matched) and into no other element, and returns the first element that
// `match` accepts, or an empty handle. It walks by parent links rather than by recursion, so
// Groups nested to any depth cost no stack.
template <class Match>
pugi::xml_node find_in_groups(const pugi::xml_node& start, Match&& match)
{
    pugi::xml_node node = start.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            if (std::string_view(node.name()) == "Group") {
                if (const auto first = node.first_child()) {
                    node = first;
                    continue;
                }
            } else if (match(node)) {
                return node;
            }
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == start) {
                return {};
            }
        }
        node = node.next_sibling();
    }
    return {};
}

// The node whose children find_node_element searches: the "RegisterDescription" element when
// it is the node's first element child, else the node itself. The first element child rather
// than the first child, so that a declaration or comment kept before the root does not hide
// the whole description.
inline pugi::xml_node search_root(const pugi::xml_node& node) noexcept
{
    auto first = node.first_child();
    while (first && first.type() != pugi::node_element) {
        first = first.next_sibling();
    }
    return first && std::string_view(first.name()) == "RegisterDescription" ? first : node;
}

} // namespace genicam_gen
