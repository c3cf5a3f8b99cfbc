#pragma once
// IntReg: an integer held in 1 to 8 bytes of a port, reached through the port's register cache,
// at a constant address or one computed at each access.

#include "impl/genicam_integer.h"
#include "impl/register_helper.h"

#include <utility>

namespace GenICam::impl {

// What IntReg and MaskedIntReg share: the port link with its caching mode and byte order, the
// sign, pSelected, polling, and a resolution that ends with the class's address terms.
template <class T>
class integer_register : public node_base_impl_value, public implement_inode_IInteger<T>
{
public:
    INode* get_inode() override { return this; }
    // Port, pSelected, PollingTime, then the class's address (and length).
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override
    {
        resolve_register_links(*this, link_, &selected_, services, element);
        resolve_address(services, element);
    }
    void add_own_read_links(dependency_collector&) override {}
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }
    std::span<INode* const> get_selected_features() const override { return selected_.nodes(); }
    // A polling period ended.
    void invalidate() override { run_invalidation(false); }

protected:
    integer_register(document_services& services, const pugi::xml_node& element, CachingMode_t default_mode)
        : node_base_impl_value(services, element), link_(make_port_link(element, default_mode)),
          sign_(get_element_Sign(element).value_or(Sign_t::Unsigned))
    {
        set_actual_access_mode(get_element_AccessMode(element));
    }

    virtual void resolve_address(document_services&, const pugi::xml_node&) {}

    void run_write_invalidation(unsigned flags) { run_invalidation(keeps_own_cache_after_write(flags)); }

    register_port_link link_;
    Sign_t sign_;
    selected_nodes_container selected_;
};

class int_reg_type_base : public integer_register<int_reg_type_base>
{
public:
    // Without "Cachable" a document made with caching off gives NoCache.
    int_reg_type_base(document_services& services, const pugi::xml_node& element);

    // Drops the register's bytes from the port's cache.
    void drop_own_cache() override;

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;
    // From the current length and the sign.
    std::expected<int64_t, std::error_code> get_min(unsigned flags) override;
    std::expected<int64_t, std::error_code> get_max(unsigned flags) override;

    // (address, length) for an access with `flags`.
    virtual std::expected<std::pair<int64_t, int64_t>, std::error_code> get_register_address(unsigned flags) = 0;
    // The current length, read with flags 0; 4 when it cannot be had.
    virtual int64_t get_register_length() = 0;

private:
    // The access check, then the address of an access with a length of 1 to 8 (logged otherwise).
    register_address access_and_address(bool write, unsigned flags);
    // Lengths outside 1 to 8 count as 0 bytes below and as 8 above.
    std::pair<int64_t, int64_t> limits();
};

class int_reg_type_const_address final : public with_const_register_address<int_reg_type_base>
{
public:
    using with_const_register_address::with_const_register_address;
};

class int_reg_type_dyn final : public with_computed_register_address<int_reg_type_base>
{
public:
    using with_computed_register_address::with_computed_register_address;
};

} // namespace GenICam::impl
