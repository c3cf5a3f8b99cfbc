#include "property_map/PropertyMapImpl.h"

#include <genicam/document.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zt5::impl {
namespace {

using clock = std::chrono::steady_clock;

// What the document's poll callback reaches. Shared with the callback, so a call that comes
// after the thread has ended still finds it.
struct wake_signal
{
    std::mutex mutex;
    std::condition_variable_any changed;
    bool replan = false;  // the document asked for its polling to be planned again
};

// now + timeout, or the clock's last point when that lies beyond it.
clock::time_point deadline_after(clock::time_point now, int64_t timeout_ms)
{
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now);
    return timeout_ms < room.count() ? now + std::chrono::milliseconds(timeout_ms) : clock::time_point::max();
}

} // namespace

GenICamPollingThread::GenICamPollingThread(GenICam::IGenICamDoc& doc, wait_observer observer,
                                           std::shared_ptr<const void> document_owner)
    : thread_([&doc, observer = std::move(observer), owner = std::move(document_owner)](std::stop_token stop) {
          thread_func(std::move(stop), doc, observer);
      })
{
}

void GenICamPollingThread::stop() noexcept
{
    if (!thread_.joinable()) {
        return;
    }
    thread_.request_stop();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void GenICamPollingThread::thread_func(std::stop_token stop, GenICam::IGenICamDoc& doc,
                                       const wait_observer& observer)
{
    const auto wake = std::make_shared<wake_signal>();
    auto last = clock::now();
    doc.set_poll_callback([wake] {
        const std::lock_guard lock(wake->mutex);
        wake->replan = true;
        wake->changed.notify_all();
    });

    while (!stop.stop_requested()) {
        const auto now = clock::now();
        const int64_t next = doc.poll(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        const int64_t timeout = next == -1 ? idle_wait_ms : next;
        if (observer) {
            observer(timeout);
        }
        std::unique_lock lock(wake->mutex);
        // A re-plan ends the wait early: a node that was blocked may be due long before it ends.
        if (timeout > 0) {
            wake->changed.wait_until(lock, stop, deadline_after(now, timeout), [&] { return wake->replan; });
        }
        wake->replan = false;
        lock.unlock();
        last = now;
    }

    // The document must not call into a thread that is gone.
    doc.set_poll_callback({});
}

} // namespace zt5::impl
