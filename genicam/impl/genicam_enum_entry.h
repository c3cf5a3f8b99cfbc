#pragma once
// EnumEntry: one name and integer Value of an Enumeration, built and owned by its Enumeration.

#include "impl/node_base.h"

namespace GenICam::impl {

class enum_entry_type final : public node_base_impl_dependent_cache, public implement_inode<enum_entry_type, IEnumEntry>
{
public:
    // `index`: the position among the Enumeration's "EnumEntry" children.
    enum_entry_type(document_services& services, const pugi::xml_node& element, uint32_t index);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services&, const pugi::xml_node&) override {}
    void add_own_read_links(dependency_collector&) override {}

    int64_t get_value() const override { return value_; }
    uint32_t get_index() const override { return index_; }
    // Read from the XML on every call.
    std::optional<double> get_numeric_value() const override;
    bool is_self_clearing() const override;
    std::string_view get_symbolic() const override;

private:
    int64_t value_ = 0;
    uint32_t index_;
};

} // namespace GenICam::impl
