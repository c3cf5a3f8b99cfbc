/*
 * Thread helpers over Linux calls: a per-thread copy of the name, kernel thread ids for per-thread
 * priority, a nice-level mapping of priorities and the affinity mask.
 */
#include "platform/thread.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {
// Each thread's own copy of its name, at most 63 characters.
thread_local std::string t_thread_name;
}

thread_id current_thread_id() noexcept
{
    // The kernel thread id, which setpriority accepts for changing just one thread.
    return static_cast<thread_id>(::syscall(SYS_gettid));
}

void set_current_thread_name(std::string_view name)
{
    t_thread_name.assign(name.substr(0, max_thread_name_length));
    const std::string os_name{name.substr(0, os_thread_name_length)};
    ::pthread_setname_np(::pthread_self(), os_name.c_str());
}

const std::string& current_thread_name() noexcept
{
    return t_thread_name;
}

void set_thread_priority(thread_id thread, int32_t priority) noexcept
{
    // Each step of the target's priority is worth five nice levels here.
    const int nice = std::clamp(-5 * static_cast<int64_t>(priority), int64_t{-20}, int64_t{19});
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), static_cast<int>(nice));
}

std::size_t usable_cores() noexcept
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
    }
    // hardware_concurrency may report 0, hence the floor of 1.
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

} // namespace platform
