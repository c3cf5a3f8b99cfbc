#pragma once
// Boolean: a truth value over two integers, OnValue and OffValue, held by the node itself or by
// a value node it reads and writes.

#include "impl/node_base.h"

#include <atomic>

namespace GenICam::impl {

template <class T>
class implement_inode_boolean : public implement_inode<T, IBoolean>
{
public:
    std::span<INode* const> get_selected_features() const override { return selected_.nodes(); }

protected:
    ~implement_inode_boolean() = default;
    selected_nodes_container selected_;
};

// OnValue and OffValue of a Boolean element.
struct boolean_mapping
{
    explicit boolean_mapping(const pugi::xml_node& element);

    int64_t on_value = 1;
    int64_t off_value = 0;
};

class boolean_Value_type final : public node_base_impl_value, public implement_inode_boolean<boolean_Value_type>
{
public:
    boolean_Value_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }

    std::error_code set_val(bool value, unsigned flags) override;
    std::expected<bool, std::error_code> get_val(unsigned flags) override;

private:
    boolean_mapping mapping_;
    // Host threads read a lock while another thread sets it.
    std::atomic<int64_t> value_{0};
};

class boolean_pValue_type final : public node_base_impl_dependent_cache,
                                  public implement_inode_boolean<boolean_pValue_type>
{
public:
    boolean_pValue_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }
    INode* get_access_mode_node() const override { return value_node_; }

    std::error_code set_val(bool value, unsigned flags) override;
    std::expected<bool, std::error_code> get_val(unsigned flags) override;

private:
    boolean_mapping mapping_;
    INode* value_node_ = nullptr;
};

} // namespace GenICam::impl
