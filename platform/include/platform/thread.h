#pragma once
#include <cstdint>
#include <string>
#include <string_view>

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

inline constexpr std::size_t max_thread_name_length = 63;
inline constexpr std::size_t os_thread_name_length = 15;

} // namespace platform
