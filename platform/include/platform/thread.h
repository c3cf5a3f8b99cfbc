#pragma once
#include <algorithm>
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

// Looks until `ready()` turns true or `time` has passed; whether it turned true. For the first
// 20 us (or `time`, if shorter) the looks only pause the core: a thread that yields sees work
// only once its system call returns, a microsecond and more where a virtual machine traps it,
// and the next band or job of a conversion mostly comes within that time (on 8 threads, 1080p
// copies took 1.3 to 1.5 times as long with yields between looks). After that the thread
// yields its core between looks, so that on a machine with more runnable threads than cores a
// thread that only waits does not keep one that has work from running.
template <class Ready>
bool look_until(Ready ready, std::chrono::steady_clock::duration time) noexcept
{
    using clock = std::chrono::steady_clock;
    constexpr unsigned looks_per_clock = 64;  // reading the clock costs more than a look
    const auto start = clock::now();
    const auto until = start + time;
    const auto busy_until = start + std::min<clock::duration>(time, std::chrono::microseconds(20));
    bool yielding = false;
    for (unsigned i = 1;; ++i) {
        if (ready()) {
            return true;
        }
        if (!yielding && i % looks_per_clock != 0) {
            cpu_relax();
            continue;
        }
        const auto now = clock::now();
        if (now >= until) {
            return false;
        }
        if (now >= busy_until) {
            yielding = true;
            std::this_thread::yield();
        }
    }
}

// The cores this process may run on (an affinity mask or `taskset` narrows them), at least 1.
std::size_t usable_cores() noexcept;

inline constexpr std::size_t max_thread_name_length = 63;
inline constexpr std::size_t os_thread_name_length = 15;

} // namespace platform
