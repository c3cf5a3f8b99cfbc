/*
 * Builds InternalError values and logs them once, when they are created. make_error builds a new
 * error, wrap_error puts context in front of an existing one and make_gentl_error turns a GenTL
 * result into an error. Each names the raising function through short_function_name, applied to
 * the caller's source_location. Code 0 yields success without logging, and code 9 is returned but
 * never logged. Lookup functions turn GenICam and GenTL values into the host's codes and texts.
 */
#include "common/error.h"

#include "common/logging.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace zt5::impl {
std::string_view short_function_name(const char* signature) noexcept
{
    const std::string_view sig{signature != nullptr ? signature : ""};
    // Without a '(' the whole signature is the head. Example: "void ns::cls::fn(int)" is cut to
    // "void ns::cls::fn", and its last ':' leaves "fn"; the blank also drops a leading return
    // type, as in "void fn".
    const std::size_t end = std::min(sig.find('('), sig.size());
    const std::string_view head = sig.substr(0, end);
    const std::size_t sep = head.find_last_of(": ");
    return sep == std::string_view::npos ? head : head.substr(sep + 1);
}

InternalError make_error(int32_t code, std::string message, int32_t level, std::source_location where)
{
    if (code == error_code::success) {
        return InternalError::success();
    }
    if (code != error_code::never_logged) {
        const auto name = short_function_name(where.function_name());
        log_line(internal_logger(), level, fmt::format("{}: {}", name, message), where);
    }
    // The error keeps the full signature, while the log line uses the short name.
    return InternalError{code, where.function_name(), std::move(message), level};
}

std::unexpected<InternalError> make_unexpected(int32_t code, std::string message, int32_t level,
                                               std::source_location where)
{
    return std::unexpected{make_error(code, std::move(message), level, where)};
}

std::unexpected<InternalError> make_unexpected(int32_t code, const char* message, int32_t level,
                                               std::source_location where)
{
    // A null message becomes empty text.
    return std::unexpected{make_error(code, std::string{message != nullptr ? message : ""}, level, where)};
}

InternalError wrap_error(const InternalError& error, std::string_view context, int32_t level,
                         std::source_location where)
{
    if (error.code() == error_code::success) {
        return InternalError::success();
    }
    const auto name = short_function_name(where.function_name());
    // Example: context "loading" on an error whose message is "bad size", raised in fn, gives "fn:
    // loading (bad size)"; the code stays the same.
    std::string message = fmt::format("{}: {} ({})", name, context, error.message());
    if (error.code() != error_code::never_logged) {
        log_line(internal_logger(), level, message, where);
    }
    return InternalError{error.code(), name, std::move(message), level};
}

int32_t map_genicam_error(uint32_t genicam_value) noexcept
{
    struct row { uint32_t genicam; int32_t code; };
    static constexpr std::array<row, 12> table{{
        {0x00000000, error_code::success},
        {0x80000003, error_code::device_lost},
        {0x80000004, error_code::not_implemented},
        {0x80000005, error_code::access_denied},
        {0x80000010, error_code::buffer_too_small},
        {0x80000102, error_code::out_of_range},
        {0x80000110, error_code::out_of_range},
        {0x80000112, error_code::access_denied},
        {0x80000113, error_code::access_denied},
        {0x80000114, error_code::out_of_range},
        {0x80000116, error_code::port_not_bound},
        {0x80000117, error_code::out_of_range},
    }};
    // Linear search over the pairs; an unlisted value gives genicam_failure.
    for (const auto& r : table) {
        if (r.genicam == genicam_value) {
            return r.code;
        }
    }
    return error_code::genicam_failure;
}

std::string default_error_message(int32_t code)
{
    switch (code) {
    case 0: return {};
    case 1: return "Unknown error";
    case 5: return "Library not initialized. Call zt5_init_library() before any other function.";
    case 13: return "The device has become invalid (e.g. it was unplugged)";
    case 38: return "The operation is not available unless the sink is connected";
    case 40: return "The sink is already attached to a grabber";
    case 50: return "The passed buffer was too small to receive the available data";
    // A code without a text here, such as 99, gives "No message, code 99".
    default: return fmt::format("No message, code {}", code);
    }
}

std::string gentl_error_name(int32_t value)
{
    static constexpr std::array<const char*, 24> names{
        "No Error",           "Generic Error",       "GCInitLib was not called",
        "Function is not implemented", "Resource in use", "Access Denied",
        "Invalid Handle",     "Invalid ID specified", "No Data",
        "Invalid Parameter",  "IO Error",            "Timeout",
        "Operation Aborted",  "Invalid Buffer",      "Not Available",
        "Invalid Address",    "Buffer too small",    "Invalid Index",
        "Error parsing chunk data", "Invalid Value specified", "Resource Exhausted",
        "Out of memory",      "Busy",                "Ambiguous",
    };
    if (value == 0) {
        return names[0];
    }
    // GenTL values run from -1001 down to -1023, so -1001 maps to index 1 and -1023 to index 23,
    // and every value in that range has a name.
    if (value <= -1001 && value >= -1023) {
        return names[static_cast<std::size_t>(-1000 - value)];
    }
    return fmt::format("Unknown Error ID: {}", value);
}

int32_t map_gentl_error(int32_t value) noexcept
{
    switch (value) {
    case 0: return error_code::success;
    case -1021: return error_code::out_of_memory;
    // By the name table, these four are invalid index, buffer too small, invalid parameter and
    // GCInitLib not called.
    case -1017:
    case -1016:
    case -1009:
    case -1002: return error_code::internal;
    case -1011: return error_code::timeout;
    // Every other nonzero value, unknown ones included, becomes transport_layer.
    default: return error_code::transport_layer;
    }
}

std::string gentl_error_text(const gentl_error& error)
{
    // A GenTL result without its own message falls back to the standard name of its value.
    return error.message.empty() ? gentl_error_name(error.value) : error.message;
}

InternalError make_gentl_error(const gentl_error& error, std::string_view context, int32_t level,
                               std::source_location where)
{
    const int32_t code = map_gentl_error(error.value);
    if (code == error_code::success) {
        return InternalError::success();
    }
    const std::string text = gentl_error_text(error);
    // Example: context "stream" with value -1011 and no message gives "stream: Timeout" under code
    // timeout.
    std::string message = context.empty() ? text : fmt::format("{}: {}", context, text);
    const auto name = short_function_name(where.function_name());
    if (code != error_code::never_logged) {
        log_line(internal_logger(), level, message, where);
    }
    return InternalError{code, name, std::move(message), level};
}

} // namespace zt5::impl
