#pragma once
// Worker pools: the threads a conversion's row bands run on.

#include <cstddef>
#include <cstdint>

namespace img_pipe::parallel {

struct work_task
{
    void* context = nullptr;
    void (*function)(void*) = nullptr;  // a null function is taken from the queue and skipped
};

// An intrusively counted pool; the last `release` stops it, runs what is still queued and joins
// its threads.
class worker_thread_pool
{
public:
    virtual ~worker_thread_pool() = default;
    virtual void add_ref() noexcept = 0;
    virtual void release() noexcept = 0;
    // Queues copies of the tasks; false (nothing queued) once the pool is stopping. Out of memory
    // it throws std::bad_alloc, also with nothing queued.
    virtual bool enqueue(const work_task* tasks, std::size_t count) = 0;
    // Takes back the queued tasks with this context that no thread has started yet and returns
    // how many; a pool that cannot take tasks back returns 0 and runs them all.
    virtual std::size_t withdraw(const void* context) noexcept
    {
        (void)context;
        return 0;
    }
};

struct work_pool_config
{
    const char* name = nullptr;    // thread-name prefix; null: threads are not named
    std::size_t thread_count = 0;  // 0: min(hardware threads, max_threads)
    std::size_t max_threads = 0;   // 0: 16
    int32_t priority = 0;          // the target's thread priority numbering
    bool set_priority = false;
};

// Never 0: a pool always has a thread that runs its tasks.
std::size_t thread_count_for(const work_pool_config& config) noexcept;

// A new pool holding one reference for the caller; null when it cannot be created.
worker_thread_pool* create_work_pool(const work_pool_config& config) noexcept;

// The process-wide default pool with a reference added for the caller; created as "imgpipe" on
// first use. Null only when creating it failed.
worker_thread_pool* get_default_pool() noexcept;
// The slot takes a reference to `pool` (null empties it) and drops the one it held.
void set_default_pool(worker_thread_pool* pool) noexcept;

} // namespace img_pipe::parallel

// The deleter of a shared pool reference.
void release_worker_thread_pool(img_pipe::parallel::worker_thread_pool* pool) noexcept;
