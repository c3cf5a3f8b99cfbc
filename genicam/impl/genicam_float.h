#pragma once
// Float nodes: a constant, an own value, or a value node read and written (pValue); the shared
// IFloat layers with the limits and the display settings.

#include "impl/node_base.h"
#include "impl/node_or_value.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

#include <atomic>
#include <limits>
#include <vector>

namespace GenICam::impl {

// The defaults of every node with the Float interface; the display settings are read from the
// element on every call.
template <class T>
class implement_inode_IFloat : public implement_inode<T, IFloat>
{
public:
    std::expected<double, std::error_code> get_min(unsigned) override { return -std::numeric_limits<double>::max(); }
    std::expected<double, std::error_code> get_max(unsigned) override { return std::numeric_limits<double>::max(); }
    std::expected<double, std::error_code> get_inc(unsigned) override
    {
        return std::unexpected{make_error_code(error::not_implemented)};
    }
    FloatRepresentation_t get_representation() const override
    {
        return get_element_FloatRepresentation(this->base().element());
    }
    std::string_view get_unit() const override { return get_element_Unit(this->base().element()); }
    DisplayNotation_t get_display_notation() const override
    {
        return get_element_DisplayNotation(this->base().element());
    }
    int64_t get_display_precision() const override { return get_element_DisplayPrecision(this->base().element()); }
    bool has_valid_value_set() const override { return false; }
    std::expected<std::vector<double>, std::error_code> get_valid_value_set(unsigned) override
    {
        return std::unexpected{make_error_code(error::not_implemented)};
    }

protected:
    ~implement_inode_IFloat() = default;
};

// The limits a Float node has when its element gives none: no increment.
std::expected<double, std::error_code> default_float_limit(limit_kind which) noexcept;

// The layer of the "Float" element classes: the Min/Max/Inc links. A class can answer for a limit
// it has no link for by hiding unlinked_limit.
template <class T>
class implement_inode_Float_type : public implement_inode_IFloat<T>
{
public:
    std::expected<double, std::error_code> get_min(unsigned flags) override { return limit(limit_kind::min, flags); }
    std::expected<double, std::error_code> get_max(unsigned flags) override { return limit(limit_kind::max, flags); }
    std::expected<double, std::error_code> get_inc(unsigned flags) override { return limit(limit_kind::inc, flags); }

protected:
    ~implement_inode_Float_type() = default;

    void resolve_float_limits(document_services& services, const pugi::xml_node& element)
    {
        limits_.resolve(services, element, self());
    }

    std::expected<double, std::error_code> unlinked_limit(limit_kind which, unsigned)
    {
        return default_float_limit(which);
    }

private:
    T& self() noexcept { return static_cast<T&>(*this); }

    std::expected<double, std::error_code> limit(limit_kind which, unsigned flags)
    {
        const auto& link = limits_[which];
        return link.resolved() ? link.read(flags) : self().unlinked_limit(which, flags);
    }

    limit_links<double> limits_;
};

// A "Value" with ImposedAccessMode RO: always readable, never writable.
class float_constant_value_type final : public node_base_impl_dependent_cache,
                                        public implement_inode_Float_type<float_constant_value_type>
{
public:
    using node_base_impl_dependent_cache::node_base_impl_dependent_cache;

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}

    std::error_code set_val(double value, unsigned flags) override;
    std::expected<double, std::error_code> get_val(unsigned flags) override;

private:
    double value_ = 0.0;
};

// An own value, changed by writes.
class float_floating_value_type final : public node_base_impl_value,
                                        public implement_inode_Float_type<float_floating_value_type>
{
public:
    using node_base_impl_value::node_base_impl_value;

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}

    std::error_code set_val(double value, unsigned flags) override;
    std::expected<double, std::error_code> get_val(unsigned flags) override;

private:
    // Host threads may read it while another thread writes it.
    std::atomic<double> value_{0.0};
};

// Reads and writes its value node; without limits of its own it reports the value node's.
class float_pValue_type final : public node_base_impl_dependent_cache,
                                public implement_inode_Float_type<float_pValue_type>
{
public:
    using node_base_impl_dependent_cache::node_base_impl_dependent_cache;

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    INode* get_access_mode_node() const override { return value_node_; }

    std::error_code set_val(double value, unsigned flags) override;
    std::expected<double, std::error_code> get_val(unsigned flags) override;
    bool has_valid_value_set() const override;
    std::expected<std::vector<double>, std::error_code> get_valid_value_set(unsigned flags) override;

    std::expected<double, std::error_code> unlinked_limit(limit_kind which, unsigned flags);

private:
    INode* value_node_ = nullptr;
};

} // namespace GenICam::impl
