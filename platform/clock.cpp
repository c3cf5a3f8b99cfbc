/*
 * Reads the steady clock in microseconds; only differences between two readings carry meaning.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

int64_t steady_microseconds() noexcept
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
