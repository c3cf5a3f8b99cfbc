/*
 * Category nodes turn their pFeature names into an arena array. The array is sized from the
 * pFeature child count at construction and filled in document order during resolution. Names that
 * match no node are logged and skipped, so count_ can be smaller than the array. get_features
 * flattens nested categories into one list.
 */
#include "impl/genicam_category.h"

#include "impl/log.h"

#include "impl/xml_parse_helper.h"

#include <unordered_set>

namespace GenICam::impl {

category_type::category_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_readonly(services, element),
      features_(arena_array<INode*>(services, count_child_elements(element, "pFeature")))
{
}

void category_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    for (auto child = element.child("pFeature"); child; child = child.next_sibling("pFeature")) {
        const std::string_view name = get_node_text(child);
        if (INode* node = services.find_node(name)) {
            // count_ cannot exceed the array size, because there is one slot per pFeature child
            // and at most one write per child.
            features_[count_++] = node;
        } else {
            log(log_level_info, "{}. Failed to resolve 'pFeature' name: {}.", node_identity(), name);
        }
    }
}

void category_type::add_own_read_links(dependency_collector& collector)
{
    // Subcategories are reported as read links themselves and are not expanded.
    for (INode* feature : get_direct_features()) {
        collector.add(&feature->get_node_base_data(), dependency_collector::read);
    }
}

std::vector<INode*> category_type::get_features() const
{
    // Depth first in document order. Each category is expanded once: a category met again adds
    // nothing new, and one that contains itself would otherwise never end.
    std::vector<INode*> features;
    std::unordered_set<const INode*> listed;
    std::unordered_set<const INode*> expanded{this};
    struct frame
    {
        std::span<INode* const> items;
        size_t next = 0;
    };
    // An explicit stack replaces recursion, so deeply nested categories use heap memory instead of
    // call stack.
    std::vector<frame> stack{{get_direct_features()}};
    while (!stack.empty()) {
        frame& top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        INode* node = top.items[top.next++];
        // Categories never appear in the result, only non-category features. Example: this=[x, B]
        // and B=[y, this, x] gives x, y.
        if (node->get_node_type() == node_type::Category) {
            if (expanded.insert(node).second) {
                // top is not used after this push_back, which may move the frames.
                stack.push_back({static_cast<ICategory*>(node)->get_direct_features()});
            }
        } else if (listed.insert(node).second) {
            features.push_back(node);
        }
    }
    return features;
}

} // namespace GenICam::impl
