#pragma once
// FloatReg: an IEEE 754 single (4 bytes) or double (8 bytes) held in a port, reached through the
// port's register cache, at a constant address or one computed at each access.

#include "impl/genicam_float.h"
#include "impl/register_helper.h"

#include <utility>

namespace GenICam::impl {

class float_reg_type_base : public node_base_impl_value, public implement_inode_IFloat<float_reg_type_base>
{
public:
    // Without "Cachable": WriteAround, or NoCache in a document made with caching off.
    float_reg_type_base(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    // Port and PollingTime, then the class's address (and length).
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    // Drops the register's bytes from the port's cache.
    void drop_own_cache() override;
    // A polling period ended.
    void invalidate() override { run_invalidation(false); }

    std::error_code set_val(double value, unsigned flags) override;
    std::expected<double, std::error_code> get_val(unsigned flags) override;
    // The range of a double for 8 bytes, of a single otherwise; never fails.
    std::expected<double, std::error_code> get_min(unsigned flags) override;
    std::expected<double, std::error_code> get_max(unsigned flags) override;

    // (address, length) for an access with `flags`.
    virtual std::expected<std::pair<int64_t, int64_t>, std::error_code> get_register_address(unsigned flags) = 0;
    // The current length, read with flags 0; 4 when it cannot be had.
    virtual int64_t get_register_length() = 0;

protected:
    virtual void resolve_address(document_services&, const pugi::xml_node&) {}

private:
    // The access check, then the address of an access with a length of 4 or 8 (logged otherwise).
    register_address access_and_address(bool write, unsigned flags);

    register_port_link link_;
};

class float_reg_type_const_address final : public with_const_register_address<float_reg_type_base>
{
public:
    using with_const_register_address::with_const_register_address;
};

class float_reg_type_dyn final : public with_computed_register_address<float_reg_type_base>
{
public:
    using with_computed_register_address::with_computed_register_address;
};

// `value` as the bits of an IEEE 754 single, rounded to the nearest single; values beyond the
// single range become infinities, as the rounding of IEEE 754 makes them.
uint32_t to_single_bits(double value) noexcept;

} // namespace GenICam::impl
