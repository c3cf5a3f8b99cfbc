#pragma once
// The failed result of an operation that returns std::expected.

#include <genicam/error.h>

#include <expected>
#include <system_error>

namespace GenICam::impl {

inline std::unexpected<std::error_code> fail(error e)
{
    return std::unexpected{make_error_code(e)};
}

} // namespace GenICam::impl
