#include "parallel.h"

#include <img/fourcc.h>

#include <platform/semaphore.h>
#include <platform/thread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace img_pipe::parallel {
namespace {

constexpr std::size_t no_pool_thread = SIZE_MAX;

// The parked threads that queued work wakes itself, and that each woken thread wakes in turn.
constexpr std::size_t wakes_by_queuer = 2;
constexpr std::size_t wakes_by_woken = 3;

// The number of the pool thread running on this thread, counted from 0 in its pool.
thread_local std::size_t this_pool_thread = no_pool_thread;

// How long an idle thread keeps looking for work before it sleeps. The steps of one conversion,
// and frames converted back to back, follow each other within a band's time (tens to hundreds
// of microseconds), and a thread that finished a small band waits for the largest: threads that
// look that long are there for the next job without a wake-up, which costs more than the whole
// wait where waking an idle core is slow (virtual machines). At a camera's pace they sleep
// between frames and cost nothing.
constexpr auto spin_time = std::chrono::microseconds(200);

// Whether `ready()` turned true within the spin time.
template <class Ready>
bool spin_until(Ready ready) noexcept
{
    return platform::look_until(ready, spin_time);
}

// A lock held for a few instructions (a queue or list update) that all the idle threads reach
// at once when a job is queued. Its waiters look again instead of sleeping: a sleeping waiter
// needs a wake-up from the thread that unlocks, and those wake-ups, one after another, made the
// threads start a job up to 30 microseconds apart.
class spin_mutex
{
public:
    void lock() noexcept
    {
        constexpr unsigned busy_looks = 64;
        for (unsigned i = 1;; ++i) {
            if (!locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire)) {
                return;
            }
            if (i < busy_looks) {
                platform::cpu_relax();
            } else {
                std::this_thread::yield();  // the holder may have lost its core
            }
        }
    }

    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};

// Threads that take tasks from one FIFO queue. An idle thread looks for work for a short while,
// then parks on a semaphore of its own. Work queued behind an empty queue is first handed
// straight to the threads that look, one task each; the rest is queued, counts on the threads
// still looking (those not already owed to tasks queued before it) and wakes parked threads for
// the tasks left over, each with a wake-up of its own. The thread that queued the work wakes
// two at most and each woken thread up to three more while tasks are left over: a wake-up costs
// the waker 10 to 20 us where waking a core is slow, and a light 1080p frame after a pause took
// longer on 8 threads than on one while its caller woke seven. Only threads 0 to (cores - 2)
// look, counting the cores this process may use; the others park as soon as they are idle. The
// thread that queues a banded job runs a band itself, and a looking thread more than the cores
// took a core from a band, while the threads that look keep their numbers and so their bands
// from one job to the next (warm copies on 8 threads ran up to 2 times slower without both).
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
        looking_threads_ = std::max<std::size_t>(1, std::min(count, platform::usable_cores()) - 1);
        mailboxes_ = std::make_unique<mailbox[]>(looking_threads_);
        threads_.reserve(count);
        parking_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            parking_.push_back(std::make_unique<platform::semaphore>(0));
        }
        // Never grows past the thread count: a parked thread needs no allocation.
        parked_.reserve(count);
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
        std::size_t uncovered = 0;
        {
            std::lock_guard lock(queue_mutex_);
            if (stopping_.load(std::memory_order_acquire)) {
                return false;
            }
            // Handed out only behind an empty queue: tasks start in the order they were queued.
            const std::size_t given = tasks_.empty() ? deliver(tasks, count) : 0;
            tasks_.insert(tasks_.end(), tasks + given, tasks + count);
            // A looking thread either is counted here or, having stopped looking, sees the
            // tasks before it parks (both sides in one order: sequentially consistent).
            queued_.store(tasks_.size(), std::memory_order_seq_cst);
            uncovered = uncovered_tasks(count - given);
        }
        // Threads that have just run a task look again within microseconds: a job queued right
        // after the last one ended waits about 5 us for them rather than waking a parked thread,
        // which costs this thread far more where waking a core is slow (20 us and more).
        if (uncovered != 0 && lookers_.load(std::memory_order_seq_cst) != 0) {
            platform::look_until([&] { return (uncovered = uncovered_tasks(uncovered)) == 0; },
                                 std::chrono::microseconds(5));
        }
        wake(std::min(uncovered, wakes_by_queuer));
        return true;
    }

    std::size_t withdraw(const void* context) noexcept override
    {
        // Tasks handed to looking threads are theirs; only the queue holds tasks to take back.
        if (queued_.load(std::memory_order_acquire) == 0) {
            return 0;
        }
        std::lock_guard lock(queue_mutex_);
        const std::size_t taken = std::erase_if(tasks_, [context](const work_task& t) { return t.context == context; });
        queued_.store(tasks_.size(), std::memory_order_release);
        return taken;
    }

private:
    // Where a looking thread is handed a task. Each looking thread watches a line of its own:
    // handing tasks to seven threads through one queue and its lock made them start one after
    // another, 0.2 us apart and up to 2.5 us after the job was queued.
    struct alignas(64) mailbox
    {
        enum : uint32_t { away, looking, filling, delivered };
        std::atomic<uint32_t> state{away};
        work_task task;  // written while `filling`, read once `delivered`
    };

    // Hands the first of `count` tasks to the looking threads, one each; how many were handed.
    // Called under the queue mutex.
    std::size_t deliver(const work_task* tasks, std::size_t count) noexcept
    {
        // No more boxes look than threads are counted as looking (a thread is counted before its
        // box looks and stops looking before it is counted out), and each box tried costs a line:
        // none is tried after a pause, and no more than that count otherwise.
        const std::size_t wanted = std::min(count, lookers_.load(std::memory_order_relaxed));
        std::size_t given = 0;
        for (std::size_t k = 0; k < looking_threads_ && given < wanted; ++k) {
            mailbox& box = mailboxes_[k];
            uint32_t expected = mailbox::looking;
            // One exchange claims the box (the line moves here once), then the task is written.
            if (box.state.compare_exchange_strong(expected, mailbox::filling, std::memory_order_seq_cst)) {
                box.task = tasks[given++];
                box.state.store(mailbox::delivered, std::memory_order_release);
            }
        }
        if (given != 0) {
            lookers_.fetch_sub(given, std::memory_order_seq_cst);  // they look no more
        }
        return given;
    }

    // Wakes up to `count` parked threads, each on its own semaphore.
    void wake(std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count; ++i) {
            platform::semaphore* parked = nullptr;
            {
                std::lock_guard lock(park_mutex_);
                if (parked_.empty()) {
                    return;
                }
                parked = parked_.back();
                parked_.pop_back();
            }
            parked->release();
        }
    }

    // Parks thread `index` until work is queued or the pool stops. Whoever queues work or stops
    // the pool changes the queue first and then looks here under the same mutex, so a thread
    // either sees the change before it parks or is found parked and woken.
    void park(std::size_t index) noexcept
    {
        platform::semaphore& own = *parking_[index];
        {
            std::lock_guard lock(park_mutex_);
            if (queued_.load(std::memory_order_seq_cst) != 0 || stopping_.load(std::memory_order_relaxed)) {
                return;
            }
            parked_.push_back(&own);
        }
        own.acquire();
        // Woken: pass the wake-up on while queued work is left that no thread will take (this
        // thread takes one).
        if (const std::size_t left = uncovered_tasks(SIZE_MAX); left > 1) {
            wake(std::min(left - 1, wakes_by_woken));
        }
    }

    // Joins every worker but the calling one; false when the caller is a worker of this pool,
    // which then frees the pool itself when its loop ends.
    bool stop_and_join() noexcept
    {
        {
            // Under the queue mutex, so that no enqueue slips in after the drain.
            std::lock_guard lock(queue_mutex_);
            stopping_.store(true, std::memory_order_release);
        }
        wake(threads_.size());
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

    // Takes the first queued task. A looking thread stops being counted as one in the same step,
    // before the queue shrinks: whoever reads the queue's size and then the lookers never counts
    // a looker for a task that is gone.
    bool take(work_task& task, bool looking = false) noexcept
    {
        if (queued_.load(std::memory_order_acquire) == 0) {
            return false;
        }
        std::lock_guard lock(queue_mutex_);
        if (tasks_.empty()) {
            return false;
        }
        if (looking) {
            lookers_.fetch_sub(1, std::memory_order_seq_cst);
        }
        task = tasks_.front();
        tasks_.erase(tasks_.begin());
        queued_.store(tasks_.size(), std::memory_order_release);
        return true;
    }

    // The queued tasks, up to `limit`, beyond the ones the looking threads will take.
    std::size_t uncovered_tasks(std::size_t limit) const noexcept
    {
        const std::size_t waiting = queued_.load(std::memory_order_seq_cst);
        const std::size_t looking = lookers_.load(std::memory_order_seq_cst);
        return std::min(limit, waiting > looking ? waiting - looking : 0);
    }

    // Looks for work for the spin time on threads 0 to looking_threads_ - 1 (the others park at
    // once): a task handed to this thread, or one in the queue; whether it got one. A thread stays
    // counted among the lookers until it has a task or stops looking, so that queued tasks never
    // seem less covered than they are while the lookers take them.
    bool look_for_work(std::size_t index, work_task& task) noexcept
    {
        if (index >= looking_threads_) {
            return false;
        }
        mailbox& box = mailboxes_[index];
        auto seen = [this, &box] {
            return box.state.load(std::memory_order_relaxed) >= mailbox::filling ||
                   queued_.load(std::memory_order_relaxed) != 0 || stopping_.load(std::memory_order_relaxed);
        };
        lookers_.fetch_add(1, std::memory_order_seq_cst);
        for (;;) {
            box.state.store(mailbox::looking, std::memory_order_seq_cst);
            const bool work = spin_until(seen);
            uint32_t expected = mailbox::looking;
            if (!box.state.compare_exchange_strong(expected, mailbox::away, std::memory_order_seq_cst)) {
                // Handed a task (the one who handed it counted this thread out).
                while (box.state.load(std::memory_order_acquire) != mailbox::delivered) {
                    platform::cpu_relax();
                }
                task = box.task;
                box.state.store(mailbox::away, std::memory_order_relaxed);
                return true;
            }
            if (!work || stopping_.load(std::memory_order_acquire)) {
                lookers_.fetch_sub(1, std::memory_order_seq_cst);
                return false;
            }
            if (take(task, true)) {
                return true;
            }
            // Another thread took the queued task first: look again.
        }
    }

    void worker(std::size_t index, const work_pool_config& config)
    {
        this_pool_thread = index;
        if (config.set_priority) {
            platform::set_thread_priority(platform::current_thread_id(), config.priority);
        }
        if (!name_prefix_.empty()) {
            platform::set_current_thread_name(name_prefix_ + std::to_string(index % 100));
        }
        work_task task;
        for (;;) {
            if (take(task) || look_for_work(index, task)) {
                if (task.function != nullptr) {
                    task.function(task.context);
                }
                continue;
            }
            if (stopping_.load(std::memory_order_acquire)) {
                break;
            }
            park(index);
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
    spin_mutex queue_mutex_;
    std::vector<work_task> tasks_;
    std::atomic<std::size_t> queued_{0};  // the size of tasks_, readable without the mutex
    std::atomic<std::size_t> lookers_{0};  // threads looking for work
    std::size_t looking_threads_ = 1;  // threads 0 to this - 1 look before they park
    std::unique_ptr<mailbox[]> mailboxes_;  // one for each looking thread
    spin_mutex park_mutex_;
    std::vector<platform::semaphore*> parked_;
    std::vector<std::unique_ptr<platform::semaphore>> parking_;  // one for each thread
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

// The control of one banded call, shared by the caller and the helper tasks it queued, and freed
// by whichever lets go of it last. The caller's own data (the callable and the two descriptors)
// is touched only while a band runs, and the caller returns once every band that began has
// ended: a helper that starts after the work is done finds no band left and touches nothing but
// this block, so the caller never waits for a thread that comes late.
struct parallel_job
{
    std::atomic<uint32_t> references{1};
    std::atomic<uint64_t> next_band{0};  // more shared bands than claim bits: the next one to run
    std::atomic<uint64_t> claimed{0};  // up to 64 shared bands: bit i is set once band i is taken
    std::atomic<uint64_t> bands_done{0};
    line_split split;  // the bands and the rows per band, of the destination and of the source
    uint64_t shared_bands = 0;  // the bands that any thread may take: the first ones
    func_caller* caller = nullptr;
    img::img_descriptor* destination = nullptr;
    img::img_descriptor* source = nullptr;

    std::mutex done_mutex;
    std::condition_variable done;
    std::atomic<bool> caller_sleeps{false};
};

void let_go(parallel_job* job, uint32_t references) noexcept
{
    if (job->references.fetch_sub(references, std::memory_order_acq_rel) == references) {
        delete job;
    }
}

void run_band(func_caller& caller, const img::img_descriptor& destination, const img::img_descriptor& source,
              line_split split, uint64_t index)
{
    const bool last = index + 1 == split.bands;
    img::img_descriptor dst = make_line_band_descriptor(destination, index, split.rows_per_band, last);
    img::img_descriptor src = make_line_band_descriptor(source, index, split.rows_per_band, last);
    caller.invoke(dst, src);
}

// Runs band `index` and counts it. Each band that ends wakes the caller if it sleeps: the count
// and the caller's flag are written and read in one order by both (sequentially consistent), so
// either the caller sees the count or the band sees the flag.
void run_counted_band(parallel_job& job, uint64_t index)
{
    run_band(*job.caller, *job.destination, *job.source, job.split, index);
    job.bands_done.fetch_add(1, std::memory_order_seq_cst);
    if (job.caller_sleeps.load(std::memory_order_seq_cst)) {
        std::lock_guard lock(job.done_mutex);
        job.done.notify_one();
    }
}

constexpr uint64_t claim_bits = 64;

uint64_t claimable(const parallel_job& job) noexcept
{
    return job.shared_bands == claim_bits ? ~uint64_t{0} : (uint64_t{1} << job.shared_bands) - 1;
}

bool claim(parallel_job& job, uint64_t index) noexcept
{
    const uint64_t bit = uint64_t{1} << index;
    return (job.claimed.fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
}

// Takes a shared band that no thread has taken: `preferred` while it is free, else the first
// free one. Pool thread k prefers band k, so that frame after frame, and step after step of one
// frame, a band's rows go to the thread (and mostly the core) whose caches hold them from the
// last time; rows that moved between threads made the copies of warm frames up to 1.5 times
// slower.
bool take_band(parallel_job& job, std::size_t preferred, uint64_t& index) noexcept
{
    if (job.shared_bands > claim_bits) {
        index = job.next_band.fetch_add(1, std::memory_order_relaxed);
        return index < job.shared_bands;
    }
    if (preferred < job.shared_bands && claim(job, preferred)) {
        index = preferred;
        return true;
    }
    const uint64_t all = claimable(job);
    for (uint64_t taken = job.claimed.load(std::memory_order_relaxed); (taken & all) != all;
         taken = job.claimed.load(std::memory_order_relaxed)) {
        index = static_cast<uint64_t>(std::countr_zero(~taken & all));
        if (claim(job, index)) {
            return true;
        }
    }
    return false;
}

// Takes every shared band that is still free; returns how many had been taken before.
uint64_t close_bands(parallel_job& job) noexcept
{
    if (job.shared_bands > claim_bits) {
        return std::min(job.next_band.exchange(job.shared_bands), job.shared_bands);
    }
    const uint64_t all = claimable(job);
    return static_cast<uint64_t>(std::popcount(job.claimed.fetch_or(all, std::memory_order_relaxed) & all));
}

// Runs shared bands, the preferred one first while it is free, until none is left.
void run_bands(parallel_job& job, std::size_t preferred)
{
    for (uint64_t index = 0; take_band(job, preferred, index); preferred = no_pool_thread) {
        run_counted_band(job, index);
    }
}

void helper_task(void* context)
{
    auto* job = static_cast<parallel_job*>(context);
    run_bands(*job, this_pool_thread);
    let_go(job, 1);
}

// Waits until `count` bands have ended. They end at about the time the caller ends its own, so
// the caller looks for a short while before it sleeps.
void wait_for_bands(parallel_job& job, uint64_t count)
{
    auto ended = [&job, count] { return job.bands_done.load(std::memory_order_seq_cst) == count; };
    if (spin_until(ended)) {
        return;
    }
    std::unique_lock lock(job.done_mutex);
    job.caller_sleeps.store(true, std::memory_order_seq_cst);
    job.done.wait(lock, ended);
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
    // A pool that is stopping, or no memory for the job or its tasks: the caller runs every
    // band, and no exception leaves the pipeline.
    auto* job = new (std::nothrow) parallel_job;
    if (job == nullptr) {
        for (uint64_t i = 0; i < split.bands; ++i) {
            run_band(caller, destination, source, split, i);
        }
        return;
    }
    job->split = split;
    job->caller = &caller;
    job->destination = &destination;
    job->source = &source;
    // The caller, which starts at once, runs the last band, the largest; helpers start a wake-up
    // later and share the others with the caller. A helper that starts late then delays the job
    // by one of the smaller bands at most.
    job->shared_bands = split.bands - 1;
    // One helper for each shared band, each holding a reference to the job.
    const uint64_t helpers = job->shared_bands;
    job->references.store(static_cast<uint32_t>(1 + helpers), std::memory_order_relaxed);
    constexpr std::size_t local_tasks = 64;
    std::array<work_task, local_tasks> local{};
    std::vector<work_task> more;
    bool queued = false;
    try {
        const work_task task{job, &helper_task};
        const work_task* tasks = local.data();
        if (helpers <= local_tasks) {
            std::fill_n(local.begin(), helpers, task);
        } else {
            more.assign(helpers, task);
            tasks = more.data();
        }
        queued = handle.pool->enqueue(tasks, helpers);
    } catch (const std::bad_alloc&) {
        queued = false;
    }
    uint32_t references = 1 + (queued ? 0 : static_cast<uint32_t>(helpers));
    if (!queued) {
        job->shared_bands = split.bands;  // no helper exists: the bands run in order
    }
    // Helper tasks that no thread has started are taken back: they would find nothing to do.
    auto take_back = [&] {
        if (queued) {
            references += static_cast<uint32_t>(handle.pool->withdraw(job));
        }
    };
    try {
        if (queued) {
            run_counted_band(*job, split.bands - 1);
        }
        run_bands(*job, no_pool_thread);
    } catch (...) {
        // No band starts any more; those that did, but the one that threw, must end first (the
        // caller's own last band either ended or is the one that threw).
        const uint64_t started = close_bands(*job);
        take_back();
        wait_for_bands(*job, started + (queued ? 1 : 0) - 1);
        let_go(job, references);
        throw;
    }
    take_back();
    wait_for_bands(*job, split.bands);
    let_go(job, references);
}

} // namespace img_pipe::parallel

void release_worker_thread_pool(img_pipe::parallel::worker_thread_pool* pool) noexcept
{
    if (pool != nullptr) {
        pool->release();
    }
}
