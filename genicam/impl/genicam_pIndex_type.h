#pragma once
// Indexed Integer and Float nodes: the value of an index node selects an entry of a table (a node
// or a literal, with a default), which the node reads and writes.

#include "impl/genicam_float.h"
#include "impl/genicam_integer.h"

#include <expected>

namespace GenICam::impl {

// The index node and the table of an indexed node.
class indexed_value
{
public:
    // The "pIndex" node; false (and nothing more to resolve) when it names no Integer. A change of
    // the index reaches `owner`.
    bool resolve_index(document_services& services, const pugi::xml_node& element, INode& owner);
    void resolve_table(document_services& services, const pugi::xml_node& element, INode& owner, bool as_float);

    // The entry the index selects when read with `flags`; the read's error when it fails.
    std::expected<value_eval_indexed::entry*, std::error_code> current(unsigned flags);
    // The node of that entry; null for a literal entry or when the index cannot be read.
    INode* current_node(unsigned flags) const;
    // The node of that entry when it is of `kind`.
    INode* current_node(unsigned flags, node_type kind) const;
    // Every entry's node, then the default's.
    void add_read_links(dependency_collector& collector) const;

private:
    std::expected<int64_t, std::error_code> read_index(unsigned flags) const;

    IInteger* index_ = nullptr;
    value_eval_indexed table_;
};

class integer_pIndex_type final : public node_base_impl_value,
                                  public implement_inode_Integer_type<integer_pIndex_type>
{
public:
    integer_pIndex_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override { values_.add_read_links(collector); }
    INode* get_access_mode_node() const override { return values_.current_node(0); }

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;
    // Own "Representation" and "Unit" first, then the current entry's Integer node's.
    IntRepresentation_t get_representation() const override;
    std::string_view get_unit() const override;

    // Without a link of its own a limit is the current entry node's.
    std::expected<int64_t, std::error_code> unlinked_limit(limit_kind which, unsigned flags);
    bool unlinked_has_valid_value_set() const;
    std::expected<std::vector<int64_t>, std::error_code> unlinked_valid_value_set(unsigned flags);

private:
    indexed_value values_;
};

class float_pIndex_type final : public node_base_impl_value, public implement_inode_Float_type<float_pIndex_type>
{
public:
    using node_base_impl_value::node_base_impl_value;

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override { values_.add_read_links(collector); }
    INode* get_access_mode_node() const override { return values_.current_node(0); }

    std::error_code set_val(double value, unsigned flags) override;
    std::expected<double, std::error_code> get_val(unsigned flags) override;
    bool has_valid_value_set() const override;
    std::expected<std::vector<double>, std::error_code> get_valid_value_set(unsigned flags) override;
    // Own display elements first, then the current entry's Float node's.
    FloatRepresentation_t get_representation() const override;
    std::string_view get_unit() const override;
    DisplayNotation_t get_display_notation() const override;
    int64_t get_display_precision() const override;

    std::expected<double, std::error_code> unlinked_limit(limit_kind which, unsigned flags);

private:
    indexed_value values_;
};

} // namespace GenICam::impl
