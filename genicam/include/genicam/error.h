#pragma once
// Errors of the GenICam layers: std::error_code values of the "GenICam Error" category.

#include <cstdint>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace GenICam {

// The 32-bit GenICam error values.
enum class error : uint32_t {
    success = 0,
    generic_error = 0x80000001,
    timeout = 0x80000002,
    device_lost = 0x80000003,
    not_implemented = 0x80000004,
    access_denied = 0x80000005,
    out_of_memory = 0x80000006,
    resource_exhausted = 0x80000007,
    no_data = 0x80000008,
    buffer_too_small = 0x80000010,
    invalid_parameter = 0x80000011,
    invalid_address = 0x80000012,
    bad_alignment = 0x80000013,
    cache_miss = 0x80000101,
    index_out_of_range = 0x80000102,
    formula_parse_failed = 0x80000103,
    invalid_document = 0x80000104,
    value_out_of_range = 0x80000110,
    node_not_implemented = 0x80000111,
    node_locked = 0x80000112,
    node_not_available = 0x80000113,
    not_in_valid_value_set = 0x80000114,
    not_dividable_by_increment = 0x80000115,
    port_not_bound = 0x80000116,
    enum_entry_not_found = 0x80000117,
};

// {code, the "GenICam Error" category}; 0 is success.
std::error_code make_error_code(uint32_t code) noexcept;

inline std::error_code make_error_code(error e) noexcept
{
    return make_error_code(static_cast<uint32_t>(e));
}

const std::error_category& genicam_category() noexcept;

namespace impl {
// The text of a code, "Unknown error" for a value the table does not hold.
std::string_view error_text(uint32_t code) noexcept;
} // namespace impl

} // namespace GenICam

template <>
struct std::is_error_code_enum<GenICam::error> : std::true_type
{
};
