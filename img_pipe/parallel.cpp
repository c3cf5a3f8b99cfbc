#include "parallel.h"

#include <img/fourcc.h>

#include <platform/semaphore.h>
#include <platform/thread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace img_pipe::parallel {
namespace {

class thread_work_pool final : public worker_thread_pool
{
public:
    explicit thread_work_pool(const work_pool_config& config)
    {
        if (config.name != nullptr) {
            name_prefix_ = std::string(config.name).substr(0, 61) + ":";
        }
        tasks_.reserve(64);
        const std::size_t count = thread_count_for(config);
        threads_.reserve(count);
        try {
            for (std::size_t i = 0; i < count; ++i) {
                threads_.emplace_back([this, i, config] { worker(i, config); });
            }
        } catch (...) {
            stop_and_join();  // the threads already started must not wait forever
            throw;
        }
    }

    ~thread_work_pool() override = default;

    void add_ref() noexcept override { ref_count_.fetch_add(1, std::memory_order_relaxed); }

    void release() noexcept override
    {
        if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        if (stop_and_join()) {
            delete this;
        }
        // Otherwise the last reference went on one of our own threads: that thread frees the
        // pool once its loop has ended.
    }

    bool enqueue(const work_task* tasks, std::size_t count) override
    {
        {
            std::lock_guard lock(queue_mutex_);
            if (stopping_.load(std::memory_order_acquire)) {
                return false;
            }
            tasks_.insert(tasks_.end(), tasks, tasks + count);
        }
        available_.release(static_cast<std::ptrdiff_t>(count));
        return true;
    }

private:
    // Joins every worker but the calling one; false when the caller is a worker of this pool,
    // which then frees the pool itself when its loop ends.
    bool stop_and_join() noexcept
    {
        {
            // Under the queue mutex, so that no enqueue slips in after the drain.
            std::lock_guard lock(queue_mutex_);
            stopping_.store(true, std::memory_order_release);
        }
        available_.release(static_cast<std::ptrdiff_t>(threads_.size()));
        const auto self = std::this_thread::get_id();
        bool on_own_thread = false;
        for (std::jthread& t : threads_) {
            if (t.get_id() == self) {
                on_own_thread = true;
                t.detach();
            } else if (t.joinable()) {
                t.join();
            }
        }
        if (on_own_thread) {
            free_on_exit_.store(true, std::memory_order_release);
            return false;
        }
        return true;
    }

    bool take(work_task& task)
    {
        std::lock_guard lock(queue_mutex_);
        if (tasks_.empty()) {
            return false;
        }
        task = tasks_.front();
        tasks_.erase(tasks_.begin());
        return true;
    }

    void worker(std::size_t index, const work_pool_config& config)
    {
        if (config.set_priority) {
            platform::set_thread_priority(platform::current_thread_id(), config.priority);
        }
        if (!name_prefix_.empty()) {
            platform::set_current_thread_name(name_prefix_ + std::to_string(index % 100));
        }
        work_task task;
        for (;;) {
            available_.acquire();
            if (stopping_.load(std::memory_order_acquire)) {
                break;
            }
            if (take(task) && task.function != nullptr) {
                task.function(task.context);
            }
        }
        while (take(task)) {
            if (task.function != nullptr) {
                task.function(task.context);
            }
        }
        if (free_on_exit_.load(std::memory_order_acquire)) {
            delete this;  // nothing of the pool is touched after this
        }
    }

    std::atomic<int64_t> ref_count_{1};
    std::vector<std::jthread> threads_;
    std::mutex queue_mutex_;
    std::vector<work_task> tasks_;
    platform::semaphore available_{0};
    std::atomic<bool> stopping_{false};
    std::string name_prefix_;
    std::atomic<bool> free_on_exit_{false};
};

struct default_slot
{
    std::mutex mutex;
    worker_thread_pool* pool = nullptr;

    ~default_slot()
    {
        if (pool != nullptr) {
            pool->release();
        }
    }
};

default_slot& slot()
{
    static default_slot s;
    return s;
}

// One band job on the caller's stack. The caller returns only after the last band has let go
// of the job: the count falls to zero and the waiter is notified under the job's mutex.
struct parallel_job
{
    std::vector<work_task> tasks;
    std::atomic<uint64_t> next_band{0};
    uint64_t bands = 0;
    func_caller* caller = nullptr;
    img::img_descriptor* destination = nullptr;
    img::img_descriptor* source = nullptr;
    uint64_t destination_rows = 0;
    uint64_t source_rows = 0;

    std::mutex done_mutex;
    std::condition_variable done;
    uint64_t remaining = 0;
};

void run_band(parallel_job& job, uint64_t index)
{
    const bool last = index + 1 == job.bands;
    img::img_descriptor dst = make_line_band_descriptor(*job.destination, index, job.destination_rows, last);
    img::img_descriptor src = make_line_band_descriptor(*job.source, index, job.source_rows, last);
    job.caller->invoke(dst, src);
    std::lock_guard lock(job.done_mutex);
    if (--job.remaining == 0) {
        job.done.notify_all();
    }
}

void band_task(void* context)
{
    auto& job = *static_cast<parallel_job*>(context);
    run_band(job, job.next_band.fetch_add(1, std::memory_order_relaxed));
}

bool is_420(uint32_t code) noexcept
{
    return code == img::fourcc::I420 || code == img::fourcc::YV12 || code == img::fourcc::SGB6;
}

} // namespace

std::size_t thread_count_for(const work_pool_config& config) noexcept
{
    if (config.thread_count != 0) {
        return config.thread_count;
    }
    const std::size_t hardware = std::thread::hardware_concurrency();
    const std::size_t limit = config.max_threads != 0 ? config.max_threads : 16;
    return std::max<std::size_t>(1, std::min(hardware, limit));
}

worker_thread_pool* create_work_pool(const work_pool_config& config) noexcept
{
    try {
        return new thread_work_pool(config);
    } catch (...) {
        // Out of memory or no thread could be started.
        return nullptr;
    }
}

worker_thread_pool* get_default_pool() noexcept
{
    default_slot& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.pool == nullptr) {
        s.pool = create_work_pool({"imgpipe", 0, 0, 0, false});
        if (s.pool == nullptr) {
            return nullptr;
        }
    }
    s.pool->add_ref();
    return s.pool;
}

void set_default_pool(worker_thread_pool* pool) noexcept
{
    worker_thread_pool* previous = nullptr;
    {
        default_slot& s = slot();
        std::lock_guard lock(s.mutex);
        if (pool != nullptr) {
            pool->add_ref();
        }
        previous = std::exchange(s.pool, pool);
    }
    // Released outside the slot's mutex: a last release joins the pool's threads.
    if (previous != nullptr) {
        previous->release();
    }
}

line_split split_line_range(uint64_t lines, uint64_t threads) noexcept
{
    if (threads <= 1 || lines < 128) {
        return {};
    }
    uint64_t n = lines / threads >= 64 ? threads : lines / 64 + 1;
    while (n > 1) {
        const uint64_t b = lines / n / 4 * 4;
        if (b >= 64) {
            return {n, b};
        }
        --n;
    }
    return {};
}

img::img_descriptor make_line_band_descriptor(const img::img_descriptor& image, uint64_t index,
                                              uint64_t rows_per_band, bool last) noexcept
{
    const auto y0 = static_cast<int64_t>(index * rows_per_band);
    const int64_t h = last && index > 0 ? image.height - y0 : static_cast<int64_t>(rows_per_band);
    img::img_descriptor band{};
    band.fourcc = image.fourcc;
    band.width = image.width;
    band.height = static_cast<int32_t>(h);
    const bool first = index == 0;
    band.flags = image.flags | (first ? img::descriptor_flags::rows_below
                                      : (last ? img::descriptor_flags::rows_above
                                              : img::descriptor_flags::rows_above | img::descriptor_flags::rows_below));
    const img::fourcc_info info = img::get_fourcc_info(image.fourcc);
    for (uint32_t p = 0; p < info.plane_count && p < 4; ++p) {
        const img::img_plane& src = image.planes[p];
        const int64_t divisor = info.plane_count > 1 ? info.planes[p].y_divisor : 1;
        band.planes[p] = {src.data == nullptr ? nullptr : src.data + y0 / divisor * src.pitch, src.pitch, 0};
    }
    // Signed 32-bit size arithmetic of the image-size rule, in 64 bits.
    const int64_t w = image.width;
    int64_t size = 0;
    if (is_420(image.fourcc)) {
        size = w * h + 2 * (w * h / 4);
    } else {
        const int64_t line_bits = info.plane_count > 1 ? w * info.planes[0].bits_per_pixel / info.planes[0].x_divisor
                                                       : w * info.bits_per_pixel;
        size = line_bits / 8 * info.plane_count * h;
    }
    band.data_size = size >= 0 && size <= INT32_MAX ? static_cast<uint32_t>(size) : 0;
    return band;
}

uint8_t* row_pointer(const img::img_descriptor& image, int32_t row, int plane) noexcept
{
    const img::img_plane& p = image.planes[plane];
    return p.data + static_cast<std::ptrdiff_t>(row) * p.pitch;
}

void parallel_for_lines(const pool_handle& handle, func_caller& caller, img::img_descriptor& destination,
                        img::img_descriptor& source)
{
    if (handle.pool == nullptr || source.height != destination.height || source.height <= 0) {
        caller.invoke(destination, source);
        return;
    }
    const line_split split = split_line_range(static_cast<uint64_t>(source.height), handle.active_threads);
    if (split.rows_per_band == 0) {
        caller.invoke(destination, source);
        return;
    }
    parallel_job job;
    job.bands = split.bands;
    job.remaining = split.bands;
    job.caller = &caller;
    job.destination = &destination;
    job.source = &source;
    job.destination_rows = split.rows_per_band;
    job.source_rows = split.rows_per_band;
    // A pool that is stopping, or that has no memory for the tasks, takes none: the caller then
    // runs the bands itself, and no exception leaves the pipeline.
    bool queued = false;
    try {
        job.tasks.assign(split.bands, work_task{&job, &band_task});
        queued = handle.pool->enqueue(job.tasks.data(), job.tasks.size());
    } catch (const std::bad_alloc&) {
        queued = false;
    }
    if (!queued) {
        for (uint64_t i = 0; i < job.bands; ++i) {
            run_band(job, i);
        }
        return;
    }
    std::unique_lock lock(job.done_mutex);
    job.done.wait(lock, [&job] { return job.remaining == 0; });
}

} // namespace img_pipe::parallel

void release_worker_thread_pool(img_pipe::parallel::worker_thread_pool* pool) noexcept
{
    if (pool != nullptr) {
        pool->release();
    }
}
