#pragma once
// MaskedIntReg: an integer in a bit field of a 1- to 8-byte register; writes merge the field into
// the register's current value.

#include "impl/genicam_int_reg.h"

namespace GenICam::impl {

// "Length" of a MaskedIntReg: 1 to 8, else 4 (logged when it does not parse).
uint64_t fetch_masked_int_reg_Length(const pugi::xml_node& element);

class masked_int_reg_type_base : public integer_register<masked_int_reg_type_base>
{
public:
    masked_int_reg_type_base(document_services& services, const pugi::xml_node& element);

    void drop_own_cache() override;

    std::error_code set_val(int64_t value, unsigned flags) override;
    std::expected<int64_t, std::error_code> get_val(unsigned flags) override;
    // From the field width and the sign.
    std::expected<int64_t, std::error_code> get_min(unsigned flags) override;
    std::expected<int64_t, std::error_code> get_max(unsigned flags) override;

    virtual std::expected<int64_t, std::error_code> get_register_address(unsigned flags) = 0;

protected:
    uint64_t length() const noexcept { return length_; }

private:
    // The register's value, with its address.
    std::expected<std::pair<int64_t, uint64_t>, std::error_code> read_register(unsigned flags);
    unsigned width() const noexcept;

    uint64_t length_;
    masked_field field_;
};

class masked_int_reg_type_const_address final : public masked_int_reg_type_base
{
public:
    masked_int_reg_type_const_address(document_services& services, const pugi::xml_node& element);

    std::expected<int64_t, std::error_code> get_register_address(unsigned) override { return address_; }

private:
    int64_t address_;
};

class masked_int_reg_type_dyn_address final : public masked_int_reg_type_base
{
public:
    using masked_int_reg_type_base::masked_int_reg_type_base;

    std::expected<int64_t, std::error_code> get_register_address(unsigned flags) override;

protected:
    void resolve_address(document_services& services, const pugi::xml_node& element) override;

private:
    address_eval address_;
};

} // namespace GenICam::impl
