/*
 * Maps GenICam numeric error codes into the std::error_code system through a custom error
 * category. A constexpr table pairs each code with its message text and a portable std::errc
 * condition. The category's message and default_error_condition both look codes up through
 * find_row, and make_error_code tags a code with the single category instance.
 */
#include <genicam/error.h>

#include <array>
#include <string>

namespace GenICam {
namespace {

// A row ties one code to its text and condition, and several codes can share a condition, as "Out
// of memory" and "Non-memory resource exhausted" both do with not_enough_memory.
struct error_row
{
    uint32_t code;
    std::string_view text;
    std::errc condition;
};

constexpr std::array error_table{
    error_row{0x80000001, "Generic Error", std::errc::io_error},
    error_row{0x80000002, "Timeout", std::errc::timed_out},
    error_row{0x80000003, "Device lost", std::errc::no_such_device},
    error_row{0x80000004, "Not implemented", std::errc::not_supported},
    error_row{0x80000005, "Access denied", std::errc::permission_denied},
    error_row{0x80000006, "Out of memory", std::errc::not_enough_memory},
    error_row{0x80000007, "Non-memory resource exhausted", std::errc::not_enough_memory},
    error_row{0x80000008, "No data available", std::errc::not_connected},
    error_row{0x80000010, "Buffer too small", std::errc::no_buffer_space},
    error_row{0x80000011, "Invalid parameter", std::errc::invalid_argument},
    error_row{0x80000012, "Invalid address", std::errc::address_not_available},
    error_row{0x80000013, "Bad Alignment", std::errc::invalid_argument},
    error_row{0x80000101, "Failed to fetch cached value in a 'NoCache' request",
              std::errc::operation_would_block},
    error_row{0x80000102, "Index out of range", std::errc::invalid_argument},
    error_row{0x80000103, "Failed to parse formula", std::errc::protocol_error},
    error_row{0x80000104, "Operation failed due to an invalid document.", std::errc::protocol_error},
    error_row{0x80000110, "Passed value is out of range of Min/Max", std::errc::result_out_of_range},
    error_row{0x80000111,
              "Access failed because node was 'not-implemented' INode::is_implemented() == false",
              std::errc::not_supported},
    error_row{0x80000112, "Writing failed because node was locked, INode::is_locked() == true",
              std::errc::permission_denied},
    error_row{0x80000113,
              "Access failed because node was not available INode::is_available() == false",
              std::errc::permission_denied},
    error_row{0x80000114, "Passed value not part of valid value set", std::errc::invalid_argument},
    error_row{0x80000115, "Passed value is not dividable by the increment",
              std::errc::invalid_argument},
    error_row{0x80000116, "Port is not bound to a memory span or an actual device port",
              std::errc::address_not_available},
    error_row{0x80000117, "Failed to find enumeration entry for passed value",
              std::errc::invalid_argument},
};

// Scans the table in order and returns the first row whose code matches, or nullptr when no row
// matches.
constexpr const error_row* find_row(uint32_t code) noexcept
{
    for (const auto& row : error_table) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

struct genicam_error_category final : std::error_category
{
    constexpr genicam_error_category() noexcept = default;

    const char* name() const noexcept override { return "GenICam Error"; }

    std::string message(int code) const override
    {
        // Example: make_error_code(0x80000002) stores the int -2147483646, and casting it back to
        // uint32_t restores 0x80000002, so the lookup yields "Timeout".
        return std::string{impl::error_text(static_cast<uint32_t>(code))};
    }

    std::error_condition default_error_condition(int code) const noexcept override
    {
        // Zero means success and maps to the generic value 0, so it compares equal to a
        // default-constructed std::error_condition.
        if (code == 0) {
            return {0, std::generic_category()};
        }
        if (const auto* row = find_row(static_cast<uint32_t>(code))) {
            return std::make_error_condition(row->condition);
        }
        // An unknown code stays in this category, so it matches only a condition built from that
        // same code here.
        return {code, *this};
    }
};

// Constant-initialised and never destroyed: codes may still be inspected while other static
// objects are destroyed.
union category_holder
{
    genicam_error_category category;
    constexpr category_holder() noexcept : category() {}
    ~category_holder() {}
};
// constinit forces constant initialisation, so the category exists before any dynamic static
// initialiser can call genicam_category.
constinit const category_holder category_instance;

} // namespace

const std::error_category& genicam_category() noexcept
{
    return category_instance.category;
}

std::error_code make_error_code(uint32_t code) noexcept
{
    // Any uint32_t is accepted without checking, and codes absent from the table report "Unknown
    // error".
    return {static_cast<int>(code), category_instance.category};
}

namespace impl {

std::string_view error_text(uint32_t code) noexcept
{
    // Zero is handled before the lookup because the table has no row for it.
    if (code == 0) {
        return "Success";
    }
    const auto* row = find_row(code);
    return row != nullptr ? row->text : "Unknown error";
}

} // namespace impl
} // namespace GenICam
