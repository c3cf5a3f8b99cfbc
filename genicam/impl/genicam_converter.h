#pragma once
// Converter, IntConverter, SwissKnife and IntSwissKnife nodes. Their values are computed on every
// read. A value read or write checks the node's own conditions first, as every node kind does;
// the limits and the valid value set are checked only through the nodes they reach.

#include "impl/converter_impl.h"
#include "impl/genicam_float.h"
#include "impl/genicam_integer.h"
#include "impl/node_base.h"

namespace GenICam::impl {

// The value operations of a Converter class T over Base (the IFloat or IInteger layer) with values
// of type V; T offers converter() and slope().
template <class T, class Base, class V>
class implement_converter : public Base
{
public:
    std::error_code set_val(V value, unsigned flags) override;
    std::expected<V, std::error_code> get_val(unsigned flags) override;
    std::expected<V, std::error_code> get_min(unsigned flags) override;
    std::expected<V, std::error_code> get_max(unsigned flags) override;
    bool has_valid_value_set() const override;
    std::expected<std::vector<V>, std::error_code> get_valid_value_set(unsigned flags) override;

protected:
    ~implement_converter() = default;

private:
    const T& self() const noexcept { return static_cast<const T&>(*this); }
};

// The value operations of a SwissKnife class T: its Formula is read, nothing can be written.
template <class T, class Base, class V>
class implement_swissknife : public Base
{
public:
    std::error_code set_val(V value, unsigned flags) override;
    std::expected<V, std::error_code> get_val(unsigned flags) override;

protected:
    ~implement_swissknife() = default;
};

class float_converter_type final
    : public node_base_impl_dependent_cache,
      public implement_converter<float_converter_type, implement_inode_IFloat<float_converter_type>, double>
{
public:
    float_converter_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    INode* get_access_mode_node() const override { return converter_.target(); }

    // With "IsLinear" "Yes": the target's increment, not passed through a formula.
    std::expected<double, std::error_code> get_inc(unsigned flags) override;

    const converter::converter_impl& converter() const noexcept { return converter_; }
    Slope_t slope() const noexcept { return slope_; }

private:
    converter::converter_impl converter_;
    Slope_t slope_;
};

class int_converter_type final
    : public node_base_impl_dependent_cache,
      public implement_converter<int_converter_type, implement_inode_IInteger<int_converter_type>, int64_t>
{
public:
    int_converter_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }
    INode* get_access_mode_node() const override { return converter_.target(); }
    std::span<INode* const> get_selected_features() const override { return selected_.nodes(); }

    const converter::converter_impl& converter() const noexcept { return converter_; }
    Slope_t slope() const noexcept { return slope_; }

private:
    converter::converter_impl converter_;
    selected_nodes_container selected_;
    Slope_t slope_;
};

// Read-only unless the element imposes another mode.
class float_swissknife_type final
    : public node_base_impl_dependent_cache,
      public implement_swissknife<float_swissknife_type, implement_inode_IFloat<float_swissknife_type>, double>
{
public:
    float_swissknife_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;

    const converter::swissknife_impl& swissknife() const noexcept { return swissknife_; }

private:
    converter::swissknife_impl swissknife_;
};

class int_swissknife_type final
    : public node_base_impl_dependent_cache,
      public implement_swissknife<int_swissknife_type, implement_inode_IInteger<int_swissknife_type>, int64_t>
{
public:
    int_swissknife_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }
    std::span<INode* const> get_selected_features() const override { return selected_.nodes(); }

    const converter::swissknife_impl& swissknife() const noexcept { return swissknife_; }

private:
    converter::swissknife_impl swissknife_;
    selected_nodes_container selected_;
};

} // namespace GenICam::impl
