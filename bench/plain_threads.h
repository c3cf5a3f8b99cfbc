#pragma once
// Threads that do nothing but run the parts of one job at a time: the caller runs part 0 and
// the helpers the others. The bounds and the peer libraries run on these, so that their
// all-thread figures owe nothing to the module's pool. Between jobs the threads keep looking
// for the next one instead of sleeping (they sleep only once a benchmark has left them for a
// while): a wake-up per job would be measured with every bound, and waking idle cores is slow
// on virtual machines.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <platform/thread.h>

namespace zt5::bench {

class plain_threads
{
public:
    explicit plain_threads(std::size_t count) : count_(count < 1 ? 1 : count)
    {
        for (std::size_t i = 1; i < count_; ++i) {
            helpers_.emplace_back([this, i] { serve(i); });
        }
    }

    plain_threads(const plain_threads&) = delete;
    plain_threads& operator=(const plain_threads&) = delete;

    ~plain_threads()
    {
        stopping_.store(true);
        generation_.fetch_add(1);
        generation_.notify_all();
        for (std::thread& t : helpers_) {
            t.join();
        }
    }

    std::size_t count() const noexcept { return count_; }

    // Runs part(index, count) for every index below count() and returns when all are done.
    void run(const std::function<void(std::size_t, std::size_t)>& part)
    {
        if (count_ == 1) {
            part(0, 1);
            return;
        }
        job_ = &part;
        remaining_.store(count_ - 1);
        generation_.fetch_add(1);
        generation_.notify_all();
        part(0, count_);
        for (std::size_t left = remaining_.load(); left != 0; left = remaining_.load()) {
            look_then_wait(remaining_, left);
        }
        job_ = nullptr;
    }

private:
    // Returns once `value` no longer holds `old`, looking for up to 50 ms before it sleeps.
    template <class T>
    static void look_then_wait(const std::atomic<T>& value, T old)
    {
        if (!platform::look_until([&] { return value.load() != old; }, std::chrono::milliseconds(50))) {
            value.wait(old);
        }
    }

    void serve(std::size_t index)
    {
        uint64_t seen = 0;
        for (;;) {
            look_then_wait(generation_, seen);
            seen = generation_.load();
            if (stopping_.load()) {
                return;
            }
            (*job_)(index, count_);
            if (remaining_.fetch_sub(1) == 1) {
                remaining_.notify_one();
            }
        }
    }

    std::size_t count_;
    std::vector<std::thread> helpers_;
    const std::function<void(std::size_t, std::size_t)>* job_ = nullptr;
    std::atomic<uint64_t> generation_{0};
    std::atomic<std::size_t> remaining_{0};
    std::atomic<bool> stopping_{false};
};

// Rows [first, end) of part `index` of `count` equal parts of `rows` rows, each starting on an
// even row (Bayer phases and 4:2:0 row pairs stay whole).
struct row_range
{
    uint32_t first;
    uint32_t end;
};

inline row_range rows_of_part(uint32_t rows, std::size_t index, std::size_t count)
{
    const uint64_t pairs = rows / 2;
    const auto first = static_cast<uint32_t>(2 * (pairs * index / count));
    const auto end = index + 1 == count ? rows : static_cast<uint32_t>(2 * (pairs * (index + 1) / count));
    return {first, end};
}

} // namespace zt5::bench
