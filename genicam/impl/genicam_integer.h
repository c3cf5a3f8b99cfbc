#pragma once
// Integer nodes: a constant, an own value, a value node read and written (pValue), or a value
// node read and written together with copies (pValueCopy); the shared IInteger layers with
// limits and the valid value set.

#include "impl/node_base.h"
#include "impl/node_or_value.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace GenICam::impl {

// The defaults of every node with the Integer interface.
template <class T>
class implement_inode_IInteger : public implement_inode<T, IInteger>
{
public:
    std::expected<int64_t, std::error_code> get_min(unsigned) override { return std::numeric_limits<int64_t>::min(); }
    std::expected<int64_t, std::error_code> get_max(unsigned) override { return std::numeric_limits<int64_t>::max(); }
    std::expected<int64_t, std::error_code> get_inc(unsigned) override { return 1; }
    IntRepresentation_t get_representation() const override
    {
        return get_element_IntRepresentation(this->base().element());
    }
    std::string_view get_unit() const override { return get_element_Unit(this->base().element()); }
    bool has_valid_value_set() const override { return false; }
    std::expected<std::vector<int64_t>, std::error_code> get_valid_value_set(unsigned) override
    {
        return std::unexpected{make_error_code(error::not_implemented)};
    }

protected:
    ~implement_inode_IInteger() = default;
};

// "ValidValueSet": the values in the document arena, ascending, duplicates kept.
class valid_value_set_node
{
public:
    valid_value_set_node() = default;
    // Unreadable parts are logged and skipped.
    valid_value_set_node(document_services& services, const pugi::xml_node& element);

    std::span<const int64_t> values() const noexcept { return {values_, count_}; }

private:
    int64_t* values_ = nullptr;
    size_t count_ = 0;
};

// The limits a node has when its element gives none.
std::expected<int64_t, std::error_code> default_limit(limit_kind which) noexcept;

// The layer of the "Integer" element classes: pSelected, Min/Max/Inc links, ValidValueSet. A class
// without a limit or a valid value set of its own can answer with its value node's by hiding
// unlinked_limit, unlinked_has_valid_value_set and unlinked_valid_value_set.
template <class T>
class implement_inode_Integer_type : public implement_inode_IInteger<T>
{
public:
    std::expected<int64_t, std::error_code> get_min(unsigned flags) override { return limit(limit_kind::min, flags); }
    std::expected<int64_t, std::error_code> get_max(unsigned flags) override { return limit(limit_kind::max, flags); }
    std::expected<int64_t, std::error_code> get_inc(unsigned flags) override { return limit(limit_kind::inc, flags); }
    std::span<INode* const> get_selected_features() const override { return selected_.nodes(); }
    bool has_valid_value_set() const override
    {
        return !valid_values_.values().empty() || self().unlinked_has_valid_value_set();
    }
    std::expected<std::vector<int64_t>, std::error_code> get_valid_value_set(unsigned flags) override
    {
        const auto set = valid_values_.values();
        if (set.empty()) {
            return self().unlinked_valid_value_set(flags);
        }
        const auto min = this->get_min(flags);
        if (!min) {
            return std::unexpected{min.error()};
        }
        const auto max = this->get_max(flags);
        if (!max) {
            return std::unexpected{max.error()};
        }
        if (*min > *max) {
            return std::vector<int64_t>{};
        }
        return std::vector<int64_t>(std::lower_bound(set.begin(), set.end(), *min),
                                    std::upper_bound(set.begin(), set.end(), *max));
    }

protected:
    explicit implement_inode_Integer_type(document_services& services, const pugi::xml_node& element)
        : valid_values_(services, element)
    {
    }
    ~implement_inode_Integer_type() = default;

    // Limits first, then pSelected; the class's own links follow.
    void resolve_integer_links(document_services& services, const pugi::xml_node& element)
    {
        limits_.resolve(services, element, self());
        selected_.resolve(self(), services, element);
    }

    std::expected<int64_t, std::error_code> unlinked_limit(limit_kind which, unsigned) { return default_limit(which); }
    bool unlinked_has_valid_value_set() const { return false; }
    std::expected<std::vector<int64_t>, std::error_code> unlinked_valid_value_set(unsigned)
    {
        return std::unexpected{make_error_code(error::not_implemented)};
    }

    selected_nodes_container selected_;

private:
    T& self() noexcept { return static_cast<T&>(*this); }
    const T& self() const noexcept { return static_cast<const T&>(*this); }

    std::expected<int64_t, std::error_code> limit(limit_kind which, unsigned flags)
    {
        const auto& link = limits_[which];
        return link.resolved() ? link.read(flags) : self().unlinked_limit(which, flags);
    }

    limit_links<int64_t> limits_;
    valid_value_set_node valid_values_;
};

// A "Value" with ImposedAccessMode RO: reads pass the access check, writes are always refused.
class integer_constant_value_type final : public node_base_impl_dependent_cache,
                                          public implement_inode_Integer_type<integer_constant_value_type>
{
public:
    integer_constant_value_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;

private:
    int64_t value_ = 0;
};

// An own value, changed by writes.
class integer_floating_value_type final : public node_base_impl_value,
                                          public implement_inode_Integer_type<integer_floating_value_type>
{
public:
    integer_floating_value_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;

private:
    // Host threads may read it while another thread writes it.
    std::atomic<int64_t> value_{0};
};

// The layer of the two classes that read a value node: without limits or a valid value set of
// their own they answer with the value node's, and they report its access mode.
template <class T>
class integer_value_link : public node_base_impl_dependent_cache, public implement_inode_Integer_type<T>
{
public:
    INode* get_inode() override { return this; }
    void add_own_read_links(dependency_collector& collector) override
    {
        if (value_node_ != nullptr) {
            collector.add(&value_node_->get_node_base_data(), dependency_collector::read);
        }
    }
    std::span<INode* const> get_selected_nodes() const override { return this->selected_.nodes(); }
    INode* get_access_mode_node() const override { return value_node_; }

    bool unlinked_has_valid_value_set() const;
    std::expected<std::vector<int64_t>, std::error_code> unlinked_valid_value_set(unsigned flags);

protected:
    integer_value_link(document_services& services, const pugi::xml_node& element)
        : node_base_impl_dependent_cache(services, element), implement_inode_Integer_type<T>(services, element)
    {
    }

    // Limits and pSelected, then "pValue" (the value node, which this node then depends on).
    void resolve_value_node(document_services& services, const pugi::xml_node& element);

    INode* value_node_ = nullptr;
};

// Reads and writes its value node.
class integer_pValue_type final : public integer_value_link<integer_pValue_type>
{
public:
    integer_pValue_type(document_services& services, const pugi::xml_node& element) : integer_value_link(services, element) {}

    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;

    std::expected<int64_t, std::error_code> unlinked_limit(limit_kind which, unsigned flags);
};

// Reads its value node; writes the value node and every copy node, in document order.
class integer_pValueCopy_type final : public integer_value_link<integer_pValueCopy_type>
{
public:
    integer_pValueCopy_type(document_services& services, const pugi::xml_node& element) : integer_value_link(services, element) {}

    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;

    // The narrowest minimum and maximum of the copy list; the value node's increment.
    std::expected<int64_t, std::error_code> unlinked_limit(limit_kind which, unsigned flags);

private:
    std::span<INode*> copies_;
};

} // namespace GenICam::impl
