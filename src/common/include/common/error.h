#pragma once
// Creating errors, with the logging rule that creation follows, and the mappings of
// GenICam and GenTL error values to the host's error codes.

#include <zt5/internal_error.h>

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>

namespace zt5::impl {

// Error codes of the host's numbering that the module raises or maps to.
namespace error_code {
inline constexpr int32_t success = 0;
inline constexpr int32_t failure = 1;
inline constexpr int32_t internal = 2;
inline constexpr int32_t wrong_call_order = 3;
inline constexpr int32_t out_of_memory = 4;
inline constexpr int32_t library_not_initialized = 5;
inline constexpr int32_t transport_layer = 6;
inline constexpr int32_t invalid_parameter = 7;
inline constexpr int32_t conversion_not_supported = 8;
inline constexpr int32_t never_logged = 9;
inline constexpr int32_t device_lost = 13;
inline constexpr int32_t invalid_data_format = 21;
inline constexpr int32_t timeout = 27;
inline constexpr int32_t not_all_values_set = 34;
inline constexpr int32_t sink_not_connected = 38;
inline constexpr int32_t buffer_mismatch = 39;
inline constexpr int32_t sink_already_attached = 40;
inline constexpr int32_t buffer_too_small = 50;
inline constexpr int32_t node_not_found = 101;
inline constexpr int32_t genicam_failure = 102;
inline constexpr int32_t node_wrong_kind = 103;
inline constexpr int32_t access_denied = 106;
inline constexpr int32_t not_implemented = 107;
inline constexpr int32_t out_of_range = 108;
inline constexpr int32_t port_not_bound = 109;
inline constexpr int32_t write_failed = 201;
inline constexpr int32_t open_access_denied = 202;
inline constexpr int32_t path_not_found = 203;
inline constexpr int32_t read_failed = 204;
} // namespace error_code

// spdlog's level numbering; every error the module raises uses `error`.
namespace log_level {
inline constexpr int32_t trace = 0;
inline constexpr int32_t debug = 1;
inline constexpr int32_t info = 2;
inline constexpr int32_t warn = 3;
inline constexpr int32_t error = 4;
inline constexpr int32_t critical = 5;
inline constexpr int32_t off = 6;
} // namespace log_level

template <class T>
using expected = std::expected<T, InternalError>;

// The name of a function in its signature: the identifier before the first '(' after the
// last ':' or blank ("ns::cls::fn(int)" gives "fn").
std::string_view short_function_name(const char* signature) noexcept;

// Code 0 gives success; any code but 9 is logged as "<short function name>: <message>" on
// the "internal" logger when `level` passes it.
InternalError make_error(int32_t code, std::string message, int32_t level = log_level::error,
                         std::source_location where = std::source_location::current());

std::unexpected<InternalError> make_unexpected(
    int32_t code, std::string message, int32_t level = log_level::error,
    std::source_location where = std::source_location::current());

std::unexpected<InternalError> make_unexpected(
    int32_t code, const char* message, int32_t level = log_level::error,
    std::source_location where = std::source_location::current());

// Adds context to an error: "<short function name>: <context> (<message>)".
InternalError wrap_error(const InternalError& error, std::string_view context,
                         int32_t level = log_level::error,
                         std::source_location where = std::source_location::current());

// A "GenICam Error" code to the host's code; only the 32-bit value is looked at.
int32_t map_genicam_error(uint32_t genicam_value) noexcept;
inline int32_t map_genicam_error(const std::error_code& ec) noexcept
{
    return map_genicam_error(static_cast<uint32_t>(ec.value()));
}

std::string default_error_message(int32_t code);

struct gentl_error
{
    int32_t value = 0;
    std::string message;
};

std::string gentl_error_name(int32_t value);
int32_t map_gentl_error(int32_t value) noexcept;
std::string gentl_error_text(const gentl_error& error);
InternalError make_gentl_error(const gentl_error& error, std::string_view context,
                               int32_t level = log_level::error,
                               std::source_location where = std::source_location::current());

} // namespace zt5::impl
