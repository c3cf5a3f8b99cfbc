#pragma once
#include <cstdint>

namespace platform {

// Monotonic time in whole microseconds (the target reads a performance counter).
int64_t steady_microseconds() noexcept;

} // namespace platform
