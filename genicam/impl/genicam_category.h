/*
 * Category node whose resolved pFeature links live in a document-arena array: get_direct_features
 * exposes them as a span, get_features flattens nested categories.
 */
#pragma once
// Category: an ordered list of features, which may themselves be categories.

#include "impl/node_base.h"

namespace GenICam::impl {

class category_type final : public node_base_impl_readonly, public implement_inode<category_type, ICategory>
{
public:
    category_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;

    std::span<INode* const> get_direct_features() const override { return {features_, count_}; }
    std::vector<INode*> get_features() const override;

private:
    // Arena-owned; its capacity is the pFeature child count, and count_ holds how many entries
    // resolved.
    INode** features_ = nullptr;
    size_t count_ = 0;
};

} // namespace GenICam::impl
