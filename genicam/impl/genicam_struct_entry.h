#pragma once
// StructEntry: one bit field of the register that its enclosing StructReg describes; reads and
// writes it like a MaskedIntReg (the whole register is read, and written back with only the
// field's bits changed).

#include "impl/genicam_integer.h"
#include "impl/register_helper.h"

namespace GenICam::impl {

class struct_entry_type final : public node_base_impl_value, public implement_inode_IInteger<struct_entry_type>
{
public:
    // The register's settings come from the enclosing StructReg; "AccessMode" and "Cachable" of
    // the entry itself come first.
    struct_entry_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    // The StructReg's address and length, port and pSelected; the entry's or else the StructReg's
    // PollingTime.
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    void drop_own_cache() override;
    // A polling period ended.
    void invalidate() override { run_invalidation(false); }

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;
    // From the field's width and the sign; they never fail.
    std::expected<int64_t, std::error_code> get_min(unsigned flags) override;
    std::expected<int64_t, std::error_code> get_max(unsigned flags) override;
    std::span<INode* const> get_selected_features() const override { return selected_.nodes(); }

private:
    // The access check, then (address, length) with a length of 1 to 8 bytes (logged otherwise).
    register_address access_and_address(bool write, unsigned flags);
    // |MSB - LSB| + 1, at most 64.
    unsigned width() const noexcept;

    register_port_link link_;
    computed_register_address address_;
    Sign_t sign_;
    selected_nodes_container selected_;
    std::pair<uint64_t, uint64_t> bits_; // {LSB, MSB}
};

} // namespace GenICam::impl
