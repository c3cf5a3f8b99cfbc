/*
 * Every operation keeps the count under one mutex. Release adds to the count and wakes waiters
 * only after unlocking. Each waiting call rechecks the count under the lock before it takes one,
 * so a wake-up that finds no count only sends the waiter back to sleep.
 */
#pragma once
// A counting semaphore over a mutex and a condition variable. The standard library's
// semaphore of this toolchain has lost wake-ups under contention.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace platform {

class semaphore
{
public:
    explicit semaphore(std::ptrdiff_t initial = 0) : count_(initial) {}
    semaphore(const semaphore&) = delete;
    semaphore& operator=(const semaphore&) = delete;

    void release(std::ptrdiff_t n = 1)
    {
        {
            std::lock_guard lock(mutex_);
            count_ += n;
        }
        // Waking one waiter is enough for one count; for more, all waiters wake and each takes a
        // count only if one is left.
        if (n == 1) {
            cv_.notify_one();
        } else {
            cv_.notify_all();
        }
    }

    void acquire()
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return count_ > 0; });
        --count_;
    }

    bool try_acquire()
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0) {
            return false;
        }
        --count_;
        return true;
    }

    template <class Rep, class Period>
    bool try_acquire_for(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(mutex_);
        // A timeout returns false and leaves the count untouched.
        if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) {
            return false;
        }
        --count_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::ptrdiff_t count_;
};

} // namespace platform
