#pragma once
// Errors raised on the host's side, in the numbering the module uses.

#include <common/error.h>

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>

namespace zt5::host {

namespace error_code = impl::error_code;

using impl::expected;

// Not logged: the host reports its errors to its own caller.
inline impl::InternalError host_error(int32_t code, std::string message,
                                      std::source_location where = std::source_location::current())
{
    return impl::InternalError{code, where.function_name(), std::move(message), impl::log_level::error};
}

inline std::unexpected<impl::InternalError> host_unexpected(
    int32_t code, std::string message, std::source_location where = std::source_location::current())
{
    return std::unexpected{host_error(code, std::move(message), where)};
}

} // namespace zt5::host
