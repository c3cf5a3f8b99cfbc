#include "parallel.h"

#include <img/fourcc.h>
#include <img/image.h>

#include <platform/thread.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace img_pipe::parallel {
namespace {

// A pool reference released at scope end.
struct pool_ref
{
    explicit pool_ref(worker_thread_pool* p) : pool(p) {}
    pool_ref(const pool_ref&) = delete;
    pool_ref& operator=(const pool_ref&) = delete;
    ~pool_ref() { release_worker_thread_pool(pool); }
    worker_thread_pool* pool;
};

// A latch tasks wait on until the test opens it.
struct gate
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;

    void wait()
    {
        std::unique_lock l(m);
        cv.wait(l, [this] { return open; });
    }
    // Notifies under the lock: a waiter may destroy the gate as soon as it sees it open.
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

TEST(SplitLineRange, Table)
{
    struct row
    {
        uint64_t lines, threads;
        line_split want;
    };
    const row rows[] = {
        {127, 8, {}},        {128, 8, {2, 64}},     {200, 4, {3, 64}},    {480, 8, {7, 68}},
        {1080, 8, {8, 132}}, {1080, 16, {16, 64}},  {2048, 1, {}},        {260, 2, {2, 128}},
        {128, 0, {}},        {100000, 3, {3, 33332}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(split_line_range(r.lines, r.threads), r.want) << r.lines << " lines, " << r.threads << " threads";
    }
}

TEST(SplitLineRange, BandsCoverEveryLine)
{
    for (uint64_t lines = 0; lines < 3000; lines += 7) {
        for (uint64_t threads : {2, 3, 8, 16, 64}) {
            const line_split s = split_line_range(lines, threads);
            if (s.bands == 0) {
                continue;
            }
            EXPECT_EQ(s.rows_per_band % 4, 0u);
            EXPECT_GE(s.rows_per_band, 64u);
            EXPECT_LE(s.bands, threads);
            EXPECT_GE(lines - (s.bands - 1) * s.rows_per_band, s.rows_per_band);  // the last band is not shorter
        }
    }
}

TEST(BandDescriptor, I420In7Bands)
{
    std::vector<uint8_t> buffer(img::calc_buffer_size(img::fourcc::I420, 64, 480));
    const img::img_descriptor image = img::make_img_descriptor(img::make_img_type(img::fourcc::I420, 64, 480), buffer.data());
    const img::img_descriptor band = make_line_band_descriptor(image, 1, 68, false);
    EXPECT_EQ(band.height, 68);
    EXPECT_EQ(band.flags, 3u);
    EXPECT_EQ(band.planes[0].data, image.planes[0].data + 68 * 64);
    EXPECT_EQ(band.planes[1].data, image.planes[1].data + 34 * 32);
    EXPECT_EQ(band.planes[2].data, image.planes[2].data + 34 * 32);
    EXPECT_EQ(band.planes[1].pitch, 32);
    EXPECT_EQ(band.planes[0].size, 0u);
    EXPECT_EQ(band.data_size, 64u * 68 + 2 * (64 * 68 / 4));
    const img::img_descriptor last = make_line_band_descriptor(image, 6, 68, true);
    EXPECT_EQ(last.height, 480 - 6 * 68);
    EXPECT_EQ(last.flags, 1u);
    EXPECT_EQ(last.planes[3], img::img_plane{});
}

TEST(BandDescriptor, FlagsAndBottomUpImages)
{
    std::vector<uint8_t> buffer(10 * 1080);
    img::img_descriptor image = img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 10, 1080), buffer.data());
    image.flags = img::descriptor_flags::caller_pixels;
    const img::img_descriptor up = img::flip_vertically(image);
    const img::img_descriptor first = make_line_band_descriptor(up, 0, 132, false);
    const img::img_descriptor second = make_line_band_descriptor(up, 1, 132, false);
    const img::img_descriptor last = make_line_band_descriptor(up, 7, 132, true);
    EXPECT_EQ(first.flags, 8u | 2u);
    EXPECT_EQ(second.flags, 8u | 3u);
    EXPECT_EQ(last.flags, 8u | 1u);
    EXPECT_EQ(last.height, 156);
    // Bottom-up: later bands lie lower in memory.
    EXPECT_LT(second.planes[0].data, first.planes[0].data);
    EXPECT_EQ(first.planes[0].data - second.planes[0].data, 132 * 10);
}

// Adds one to every pixel of a band; the band flags say which rows are inside.
struct add_one
{
    void operator()(img::img_descriptor& dst, img::img_descriptor& src) const
    {
        ASSERT_EQ(dst.height, src.height);
        for (int32_t y = 0; y < dst.height; ++y) {
            uint8_t* row = dst.planes[0].data + static_cast<std::ptrdiff_t>(y) * dst.planes[0].pitch;
            for (int32_t x = 0; x < dst.width; ++x) {
                ++row[x];
            }
        }
    }
};

TEST(ParallelForLines, EveryPixelExactlyOnce)
{
    pool_ref pool(create_work_pool({"cover", 4, 0, 0, false}));
    ASSERT_NE(pool.pool, nullptr);
    for (int32_t height : {1, 64, 127, 128, 129, 200, 480, 1080, 1083}) {
        for (std::size_t threads : {1, 2, 3, 8, 16}) {
            for (bool bottom_up : {false, true}) {
                SCOPED_TRACE(testing::Message() << height << " rows, " << threads << " threads, bottom-up " << bottom_up);
                constexpr int32_t width = 7;
                std::vector<uint8_t> buffer(static_cast<std::size_t>(width * height), 0);
                img::img_descriptor image =
                    img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, width, height), buffer.data());
                if (bottom_up) {
                    image = img::flip_vertically(image);
                }
                func_instance caller{add_one{}};
                img::img_descriptor src = image;
                parallel_for_lines({pool.pool, threads, threads}, caller, image, src);
                for (uint8_t v : buffer) {
                    ASSERT_EQ(v, 1);
                }
            }
        }
    }
}

// Counts how often each band of a 1080-row image ran, and on which threads.
struct band_counter
{
    std::mutex m;
    std::vector<int> runs;
    std::set<std::thread::id> threads;

    explicit band_counter(std::size_t bands) : runs(bands, 0) {}

    void operator()(img::img_descriptor& dst, img::img_descriptor& src, uint64_t rows_per_band)
    {
        ASSERT_EQ(dst.height, src.height);
        std::lock_guard l(m);
        const auto index = static_cast<std::size_t>(static_cast<uint64_t>(dst.planes[0].data - base) / rows_per_band);
        ++runs.at(index);
        threads.insert(std::this_thread::get_id());
    }

    uint8_t* base = nullptr;
};

// A job of `bands` bands on the pool, counted band by band: 1080 rows, or 64 for each band where
// 1080 rows make fewer bands.
void run_counted(worker_thread_pool* pool, std::size_t bands, band_counter& counter)
{
    const auto height = static_cast<int32_t>(std::max<std::size_t>(1080, 64 * bands));
    std::vector<uint8_t> column(static_cast<std::size_t>(height));
    img::img_descriptor image =
        img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 1, height), column.data());
    img::img_descriptor src = image;
    counter.base = column.data();
    const line_split split = split_line_range(static_cast<uint64_t>(height), bands);
    ASSERT_EQ(split.bands, bands);
    func_instance caller{[&](img::img_descriptor& d, img::img_descriptor& s) { counter(d, s, split.rows_per_band); }};
    parallel_for_lines({pool, bands, bands}, caller, image, src);
}

TEST(ParallelForLines, TheCallerRunsEveryBandWhileThePoolIsBusy)
{
    // The pool's only thread waits at the gate, so no helper can start: the caller must run all
    // the bands and take its helper tasks back instead of waiting for them.
    pool_ref pool(create_work_pool({"busy", 1, 0, 0, false}));
    gate g;
    work_task blocker{&g, [](void* p) { static_cast<gate*>(p)->wait(); }};
    ASSERT_TRUE(pool.pool->enqueue(&blocker, 1));
    band_counter counter(8);
    run_counted(pool.pool, 8, counter);
    EXPECT_EQ(counter.runs, std::vector<int>(8, 1));
    EXPECT_EQ(counter.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // Nothing of the job is left in the queue once the thread is free: only this task runs.
    std::atomic<int> later{0};
    work_task marker{&later, [](void* p) { ++*static_cast<std::atomic<int>*>(p); }};
    ASSERT_TRUE(pool.pool->enqueue(&marker, 1));
    g.release();
    release_worker_thread_pool(std::exchange(pool.pool, nullptr));
    EXPECT_EQ(later.load(), 1);
    EXPECT_EQ(counter.runs, std::vector<int>(8, 1));
}

TEST(ParallelForLines, TheCallerBeginsWithTheLastBandOnlyWhenHelpersWereQueued)
{
    // The last band is the largest and the caller starts before any helper: it takes that one
    // first, then the others in order (the pool's only thread is blocked, so the caller runs all).
    pool_ref pool(create_work_pool({"last", 1, 0, 0, false}));
    gate g;
    work_task blocker{&g, [](void* p) { static_cast<gate*>(p)->wait(); }};
    ASSERT_TRUE(pool.pool->enqueue(&blocker, 1));
    std::vector<uint8_t> column(1080);
    img::img_descriptor image = img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 1, 1080), column.data());
    img::img_descriptor src = image;
    std::vector<std::ptrdiff_t> first_rows;
    func_instance caller{[&](img::img_descriptor& d, img::img_descriptor&) {
        first_rows.push_back(d.planes[0].data - column.data());
    }};
    parallel_for_lines({pool.pool, 8, 8}, caller, image, src);
    EXPECT_EQ(first_rows, (std::vector<std::ptrdiff_t>{924, 0, 132, 264, 396, 528, 660, 792}));
    g.release();
}

TEST(ParallelForLines, TheCallerAndAPoolThreadRunBandsAtTheSameTime)
{
    // Whichever band begins first waits until the other has begun: the job ends only if another
    // thread runs the other band meanwhile. A pool of one thread is enough.
    pool_ref pool(create_work_pool({"pair", 1, 0, 0, false}));
    for (int round = 0; round < 20; ++round) {
        gate second_started;
        std::atomic<int> begun{0};
        std::mutex m;
        std::set<std::thread::id> threads;
        std::vector<uint8_t> column(1080);
        img::img_descriptor image =
            img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 1, 1080), column.data());
        img::img_descriptor src = image;
        func_instance caller{[&](img::img_descriptor&, img::img_descriptor&) {
            {
                std::lock_guard l(m);
                threads.insert(std::this_thread::get_id());
            }
            if (begun.fetch_add(1) == 0) {
                second_started.wait();
            } else {
                second_started.release();
            }
        }};
        parallel_for_lines({pool.pool, 2, 2}, caller, image, src);
        EXPECT_EQ(threads.size(), 2u);
        EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
    }
}

TEST(ParallelForLines, EveryBandOnceWhateverThePoolSize)
{
    // Up to 64 bands beside the caller's are taken by claim bits, more in turn: both sides of
    // that limit.
    for (std::size_t threads : {1, 2, 3, 8}) {
        pool_ref pool(create_work_pool({"sizes", threads, 0, 0, false}));
        for (std::size_t bands : {2, 3, 8, 16, 64, 65, 66, 100}) {
            for (int round = 0; round < 50; ++round) {
                band_counter counter(bands);
                run_counted(pool.pool, bands, counter);
                ASSERT_EQ(counter.runs, std::vector<int>(bands, 1)) << threads << " threads, " << bands << " bands";
            }
        }
    }
}

TEST(ParallelForLines, BandsMayRunBandedJobsOnTheSamePool)
{
    // Every band of the outer job runs a whole banded job of its own, on a pool whose threads
    // may all be inside outer bands: an inner job never waits for a thread to become free.
    for (std::size_t threads : {1, 4}) {
        pool_ref pool(create_work_pool({"nested", threads, 0, 0, false}));
        std::atomic<int> inner_bands{0};
        std::vector<uint8_t> outer(1080);
        img::img_descriptor image =
            img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 1, 1080), outer.data());
        img::img_descriptor src = image;
        func_instance caller{[&](img::img_descriptor&, img::img_descriptor&) {
            band_counter counter(8);
            run_counted(pool.pool, 8, counter);
            EXPECT_EQ(counter.runs, std::vector<int>(8, 1));
            inner_bands += 8;
        }};
        parallel_for_lines({pool.pool, 4, 4}, caller, image, src);
        EXPECT_EQ(inner_bands.load(), 32) << threads << " threads";
    }
}

TEST(ParallelForLines, ABandThatThrowsOnTheCallerLeavesNoTaskBehind)
{
    // The caller's first band (the last of the image, taken before any shared band) and a shared
    // band after it, with shared bands taken by claim bits and (over 64) in turn: either way the
    // error reaches the caller and nothing of the job stays queued.
    for (const auto& [throwing_run, bands] : {std::pair{1, 8}, {3, 8}, {1, 100}, {3, 100}}) {
        SCOPED_TRACE(testing::Message() << "run " << throwing_run << " of " << bands << " bands");
        pool_ref pool(create_work_pool({"throws", 1, 0, 0, false}));
        gate g;
        work_task blocker{&g, [](void* p) { static_cast<gate*>(p)->wait(); }};
        ASSERT_TRUE(pool.pool->enqueue(&blocker, 1));
        int ran = 0;
        {
            const int32_t height = std::max(1080, 64 * bands);
            std::vector<uint8_t> column(static_cast<std::size_t>(height));
            img::img_descriptor image =
                img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 1, height), column.data());
            img::img_descriptor src = image;
            func_instance caller{[&](img::img_descriptor&, img::img_descriptor&) {
                if (++ran == throwing_run) {
                    throw std::runtime_error("band failed");
                }
            }};
            const auto threads = static_cast<std::size_t>(bands);
            EXPECT_THROW(parallel_for_lines({pool.pool, threads, threads}, caller, image, src), std::runtime_error);
        }
        // The helper tasks went with the job: once free, the thread has nothing of it to run.
        g.release();
        release_worker_thread_pool(std::exchange(pool.pool, nullptr));
        EXPECT_EQ(ran, throwing_run);
    }
}

// A pool that takes no task: it is stopping, or its queue cannot grow.
class unwilling_pool final : public worker_thread_pool
{
public:
    explicit unwilling_pool(bool out_of_memory) : out_of_memory_(out_of_memory) {}
    void add_ref() noexcept override {}
    void release() noexcept override {}
    bool enqueue(const work_task*, std::size_t) override
    {
        if (out_of_memory_) {
            throw std::bad_alloc();
        }
        return false;
    }

private:
    bool out_of_memory_;
};

TEST(ParallelForLines, APoolThatTakesNothingLeavesTheBandsToTheCaller)
{
    for (bool out_of_memory : {false, true}) {
        SCOPED_TRACE(out_of_memory ? "queue out of memory" : "pool stopping");
        unwilling_pool pool(out_of_memory);
        std::vector<uint8_t> buffer(5 * 1080, 0);
        img::img_descriptor image =
            img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 5, 1080), buffer.data());
        img::img_descriptor src = image;
        const std::thread::id me = std::this_thread::get_id();
        std::vector<uint32_t> band_flags;
        func_instance caller{[&](img::img_descriptor& d, img::img_descriptor& s) {
            EXPECT_EQ(std::this_thread::get_id(), me);
            band_flags.push_back(d.flags);
            add_one{}(d, s);
        }};
        EXPECT_NO_THROW(parallel_for_lines({&pool, 8, 8}, caller, image, src));
        EXPECT_EQ(band_flags, (std::vector<uint32_t>{2, 3, 3, 3, 3, 3, 3, 1}));
        for (uint8_t v : buffer) {
            ASSERT_EQ(v, 1);
        }
    }
}

TEST(ParallelForLines, ABandThatThrowsWhileThePoolTakesNothingReachesTheCaller)
{
    // The caller runs every band in order: the ones before the throwing band ended, none after it
    // starts.
    unwilling_pool pool(false);
    std::vector<uint8_t> column(1080);
    img::img_descriptor image = img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 1, 1080), column.data());
    img::img_descriptor src = image;
    int ran = 0;
    func_instance caller{[&](img::img_descriptor&, img::img_descriptor&) {
        if (++ran == 3) {
            throw std::runtime_error("band failed");
        }
    }};
    EXPECT_THROW(parallel_for_lines({&pool, 8, 8}, caller, image, src), std::runtime_error);
    EXPECT_EQ(ran, 3);
}

TEST(ParallelForLines, DifferentHeightsRunOnceOnTheCaller)
{
    pool_ref pool(create_work_pool({"heights", 4, 0, 0, false}));
    std::vector<uint8_t> a(100 * 400), b(50 * 200);
    img::img_descriptor dst = img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 100, 400), a.data());
    img::img_descriptor src = img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 50, 200), b.data());
    std::vector<std::thread::id> seen;
    func_instance caller{[&](img::img_descriptor& d, img::img_descriptor& s) {
        seen.push_back(std::this_thread::get_id());
        EXPECT_EQ(d.height, 400);
        EXPECT_EQ(s.height, 200);
    }};
    parallel_for_lines({pool.pool, 4, 4}, caller, dst, src);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::this_thread::get_id());
}

TEST(WorkPool, ThreadCounts)
{
    const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(thread_count_for({nullptr, 3, 0, 0, false}), 3u);
    EXPECT_EQ(thread_count_for({nullptr, 0, 4, 0, false}), std::min<std::size_t>(hw, 4));
    EXPECT_EQ(thread_count_for({nullptr, 0, 0, 0, false}), std::min<std::size_t>(hw, 16));
    EXPECT_GE(thread_count_for({nullptr, 0, 1, 0, false}), 1u);
}

// The names the threads of a pool gave themselves, collected by one task per thread.
std::set<std::string> thread_names(const char* name, std::size_t threads)
{
    std::mutex m;
    std::set<std::string> names;
    gate g;
    std::atomic<std::size_t> arrived{0};
    struct ctx
    {
        std::mutex* m;
        std::set<std::string>* names;
        gate* g;
        std::atomic<std::size_t>* arrived;
        std::size_t threads;
    } c{&m, &names, &g, &arrived, threads};
    pool_ref pool(create_work_pool({name, threads, 0, 0, false}));  // joined before the locals go
    std::vector<work_task> tasks(threads, work_task{&c, [](void* p) {
                                                         auto& x = *static_cast<ctx*>(p);
                                                         {
                                                             std::lock_guard l(*x.m);
                                                             x.names->insert(platform::current_thread_name());
                                                         }
                                                         // Hold every thread until all have a task.
                                                         if (++*x.arrived == x.threads) {
                                                             x.g->release();
                                                         }
                                                         x.g->wait();
                                                     }});
    EXPECT_TRUE(pool.pool->enqueue(tasks.data(), tasks.size()));
    g.wait();
    release_worker_thread_pool(std::exchange(pool.pool, nullptr));  // waits for the tasks
    return names;
}

TEST(WorkPool, ThreadNames)
{
    const std::set<std::string> three = thread_names("imgpipe", 3);
    EXPECT_EQ(three, (std::set<std::string>{"imgpipe:0", "imgpipe:1", "imgpipe:2"}));
    EXPECT_EQ(thread_names("", 2), (std::set<std::string>{":0", ":1"}));
    EXPECT_EQ(thread_names(nullptr, 2), (std::set<std::string>{""}));
    const std::string long_name(70, 'n');
    EXPECT_EQ(thread_names(long_name.c_str(), 1), (std::set<std::string>{std::string(61, 'n') + ":0"}));
    // Thread 105 is named after its index modulo 100.
    const std::set<std::string> many = thread_names("imgpipe", 106);
    EXPECT_EQ(many.size(), 100u);
    EXPECT_TRUE(many.contains("imgpipe:5"));
    EXPECT_TRUE(many.contains("imgpipe:99"));
}

TEST(WorkPool, TasksStartInFifoOrder)
{
    pool_ref pool(create_work_pool({"fifo", 1, 0, 0, false}));
    std::vector<int> order;
    struct ctx
    {
        std::vector<int>* order;
        int value;
    };
    std::vector<ctx> contexts;
    for (int i = 0; i < 50; ++i) {
        contexts.push_back({&order, i});
    }
    gate g;
    work_task blocker{&g, [](void* p) { static_cast<gate*>(p)->wait(); }};
    ASSERT_TRUE(pool.pool->enqueue(&blocker, 1));
    for (ctx& c : contexts) {
        work_task t{&c, [](void* p) {
                        auto& x = *static_cast<ctx*>(p);
                        x.order->push_back(x.value);
                    }};
        ASSERT_TRUE(pool.pool->enqueue(&t, 1));
    }
    work_task skipped{nullptr, nullptr};
    ASSERT_TRUE(pool.pool->enqueue(&skipped, 1));
    g.release();
    release_worker_thread_pool(std::exchange(pool.pool, nullptr));  // drains the queue
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(WorkPool, ATaskThatWaitsForALaterOneDoesNotStopIt)
{
    // Queued work counts on the threads looking for work; a looking thread that takes the first
    // task and waits in it must not be counted on for the second: that one wakes a parked
    // thread (with two threads, the second never looks). Queued as a pair and one by one, so
    // that the second task finds the looking thread before and after it took the first.
    pool_ref pool(create_work_pool({"pairs", 2, 0, 0, false}));
    struct gates
    {
        gate second_ran;
        gate first_done;
    };
    for (int round = 0; round < 200; ++round) {
        gates g;
        const std::array<work_task, 2> pair{work_task{&g,
                                                      [](void* p) {
                                                          auto& both = *static_cast<gates*>(p);
                                                          both.second_ran.wait();
                                                          both.first_done.release();
                                                      }},
                                            work_task{&g.second_ran, [](void* p) { static_cast<gate*>(p)->release(); }}};
        if (round % 2 == 0) {
            ASSERT_TRUE(pool.pool->enqueue(pair.data(), 2));
        } else {
            ASSERT_TRUE(pool.pool->enqueue(&pair[0], 1));
            ASSERT_TRUE(pool.pool->enqueue(&pair[1], 1));
        }
        g.first_done.wait();
    }
}

TEST(WorkPool, TasksThatWaitForEachOtherWakeEveryThreadTheyNeed)
{
    // The thread that queues work wakes only a few parked threads and the woken ones wake the
    // rest: tasks that can only end together need every one of them awake. Twice the usable
    // cores, so that most threads park at once instead of looking for work.
    const std::size_t threads = 2 * platform::usable_cores();
    const auto count = static_cast<std::ptrdiff_t>(threads);
    struct latches
    {
        explicit latches(std::ptrdiff_t n) : started(n), done(n) {}
        std::latch started;
        std::latch done;
    };
    constexpr int rounds = 50;
    // Declared before the pool: a task may still be inside count_down when its round's wait
    // returns, so the latches outlive the pool's threads.
    std::vector<std::unique_ptr<latches>> all;
    pool_ref pool(create_work_pool({"together", threads, 0, 0, false}));
    for (int round = 0; round < rounds; ++round) {
        latches& l = *all.emplace_back(std::make_unique<latches>(count));
        const std::vector<work_task> tasks(threads, work_task{&l, [](void* p) {
                                                                  auto& both = *static_cast<latches*>(p);
                                                                  both.started.arrive_and_wait();
                                                                  both.done.count_down();
                                                              }});
        ASSERT_TRUE(pool.pool->enqueue(tasks.data(), tasks.size()));
        l.done.wait();
    }
}

TEST(WorkPool, LastReleaseRunsQueuedTasksAndLaterEnqueueIsRefused)
{
    worker_thread_pool* pool = create_work_pool({"drain", 2, 0, 0, false});
    std::atomic<int> ran{0};
    gate g;
    struct ctx
    {
        gate* g;
        worker_thread_pool* pool;
        std::atomic<int>* ran;
        std::atomic<bool> refused{false};
    } c{&g, pool, &ran};
    // The first task waits; when it resumes the stop has begun and the pool refuses work.
    work_task first{&c, [](void* p) {
                        auto& x = *static_cast<ctx*>(p);
                        x.g->wait();
                        work_task t{nullptr, nullptr};
                        x.refused = !x.pool->enqueue(&t, 1);
                        ++*x.ran;
                    }};
    work_task counted{&ran, [](void* p) { ++*static_cast<std::atomic<int>*>(p); }};
    ASSERT_TRUE(pool->enqueue(&first, 1));
    std::vector<work_task> more(20, counted);
    ASSERT_TRUE(pool->enqueue(more.data(), more.size()));
    std::thread releaser([pool] { pool->release(); });
    // The first task resumes only once the stop has begun, which shows as a refused enqueue. The
    // pool outlives the loop: its stop waits for the first task, which waits for the gate.
    const work_task skipped{nullptr, nullptr};
    while (pool->enqueue(&skipped, 1)) {
        std::this_thread::yield();
    }
    g.release();
    releaser.join();
    EXPECT_EQ(ran.load(), 21);
    EXPECT_TRUE(c.refused.load());
}

TEST(WorkPool, LastReleaseOnItsOwnThreadDoesNotJoinItself)
{
    worker_thread_pool* pool = create_work_pool({"self", 3, 0, 0, false});
    gate start, done;
    struct ctx
    {
        worker_thread_pool* pool;
        gate* start;
        gate* done;
    } c{pool, &start, &done};
    // The task owns the pool's last reference once the test has dropped its own. A release that
    // joined its own thread would end the process instead of returning.
    work_task t{&c, [](void* p) {
                    auto& x = *static_cast<ctx*>(p);
                    x.start->wait();
                    x.pool->release();
                    x.done->release();
                }};
    pool->add_ref();
    ASSERT_TRUE(pool->enqueue(&t, 1));
    pool->release();
    start.release();
    done.wait();
}

TEST(WorkPool, DefaultPool)
{
    set_default_pool(nullptr);
    worker_thread_pool* a = get_default_pool();
    ASSERT_NE(a, nullptr);
    worker_thread_pool* b = get_default_pool();
    EXPECT_EQ(a, b);
    worker_thread_pool* own = create_work_pool({"zt5avi", 2, 0, 0, false});
    set_default_pool(own);
    worker_thread_pool* c = get_default_pool();
    EXPECT_EQ(c, own);
    release_worker_thread_pool(c);
    release_worker_thread_pool(own);  // the slot keeps it alive
    set_default_pool(nullptr);        // and now it goes
    worker_thread_pool* fresh = get_default_pool();
    ASSERT_NE(fresh, nullptr);
    release_worker_thread_pool(fresh);
    release_worker_thread_pool(a);
    release_worker_thread_pool(b);
    release_worker_thread_pool(nullptr);
    set_default_pool(nullptr);
}

// Many small banded jobs from several threads on one pool.
TEST(ParallelForLines, StressSeveralCallersOnePool)
{
    pool_ref pool(create_work_pool({"stress", 4, 0, 0, false}));
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            std::vector<uint8_t> buffer(16 * 300);
            for (int i = 0; i < 200; ++i) {
                std::fill(buffer.begin(), buffer.end(), 0);
                const int32_t height = 128 + (i * 7 + t) % 172;
                img::img_descriptor image =
                    img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 16, height), buffer.data());
                img::img_descriptor src = image;
                func_instance caller{add_one{}};
                parallel_for_lines({pool.pool, 4, 2 + static_cast<std::size_t>(i % 4)}, caller, image, src);
                for (int32_t k = 0; k < 16 * height; ++k) {
                    if (buffer[static_cast<std::size_t>(k)] != 1) {
                        ++failures;
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& c : callers) {
        c.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace img_pipe::parallel
