#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

using thread_id = int64_t;

// Id of the calling thread, usable with set_thread_priority from any thread.
thread_id current_thread_id() noexcept;

// Names the calling thread. The name is kept as given (cut to 63 characters, as the target
// system keeps it) and can be read back; the operating system gets its first 15 bytes.
void set_current_thread_name(std::string_view name);
// The name given to the calling thread by set_current_thread_name; empty when none.
const std::string& current_thread_name() noexcept;

// Applies a thread priority in the target's numbering (-15 idle, -2..2, 15 time-critical),
// best effort: a refusal by the system is ignored.
void set_thread_priority(thread_id thread, int32_t priority) noexcept;

// A hint inside a spin-wait loop: the core runs the waiting thread slower and saves power, and a
// sibling hardware thread gets its share.
inline void cpu_relax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Looks until `ready()` turns true or `time` has passed; whether it turned true. The first looks
// only pause the core; after them the thread yields its core between looks, so that on a
// machine with more runnable threads than cores a thread that only waits does not keep one that
// has work from running.
template <class Ready>
bool look_until(Ready ready, std::chrono::steady_clock::duration time) noexcept
{
    constexpr unsigned busy_looks = 64;
    const auto until = std::chrono::steady_clock::now() + time;
    for (unsigned i = 1;; ++i) {
        if (ready()) {
            return true;
        }
        if (i < busy_looks) {
            cpu_relax();
            continue;
        }
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
}

// The cores this process may run on (an affinity mask or `taskset` narrows them), at least 1.
std::size_t usable_cores() noexcept;

inline constexpr std::size_t max_thread_name_length = 63;
inline constexpr std::size_t os_thread_name_length = 15;

} // namespace platform
