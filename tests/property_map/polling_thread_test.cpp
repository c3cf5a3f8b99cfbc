// The polling thread's schedule and lifetime, and records made from several threads.

#include "property_map_fixture.h"

#include "genicam/device_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zt5::impl::GenICamPollingThread;

// Records the timeouts the thread is about to wait for.
class wait_log
{
public:
    GenICamPollingThread::wait_observer observer()
    {
        return [this](int64_t timeout) {
            const std::lock_guard lock(mutex_);
            timeouts_.push_back(timeout);
            changed_.notify_all();
        };
    }
    // The timeouts up to and including the first idle wait.
    std::vector<int64_t> until_idle()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::ranges::find(timeouts_, GenICamPollingThread::idle_wait_ms) != timeouts_.end();
        });
        return timeouts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int64_t> timeouts_;
};

TEST(PollingThread, WaitsAsLongAsThePollAsks)
{
    constexpr int64_t idle = GenICamPollingThread::idle_wait_ms;
    constexpr int64_t far = std::numeric_limits<int64_t>::max();
    struct row
    {
        std::vector<int64_t> script;
        std::vector<int64_t> timeouts;
    };
    const row rows[] = {
        {{-1}, {idle}},
        {{0, 0, 0, -1}, {0, 0, 0, idle}},  // due nodes are polled back to back
        {{-7, -1}, {-7, idle}},           // a negative time never waits
        {{3, 1, -1}, {3, 1, idle}},
        {{far}, {far}},  // a deadline beyond the clock's range
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.script));
        zt5::test::fake_document doc;
        doc.script = r.script;
        wait_log waits;
        GenICamPollingThread thread(doc, waits.observer());
        if (r.script.back() == far) {
            ASSERT_TRUE(doc.wait_for_polls(1));
        } else {
            EXPECT_EQ(waits.until_idle(), r.timeouts);
        }
        // Returns although the far row's wait would never end on its own: the stop ends the wait.
        thread.stop();
        EXPECT_EQ(doc.elapsed().size(), r.timeouts.size());
        EXPECT_FALSE(thread.running());
    }
}

TEST(PollingThread, ElapsedTimeRunsFromPollToPoll)
{
    zt5::test::fake_document doc;
    doc.script = {25, -1};
    wait_log waits;
    GenICamPollingThread thread(doc, waits.observer());
    waits.until_idle();
    thread.stop();
    const auto elapsed = doc.elapsed();
    ASSERT_EQ(elapsed.size(), 2U);
    EXPECT_GE(elapsed[0], 0);
    EXPECT_GE(elapsed[1], 25) << "the thread waited until the poll was due";
}

TEST(PollingThread, TheDocumentsCallbackEndsTheWait)
{
    zt5::test::fake_document doc;
    GenICamPollingThread thread(doc);
    const auto replan = doc.wait_for_callback();
    ASSERT_TRUE(replan);
    ASSERT_TRUE(doc.wait_for_polls(1));
    replan();
    EXPECT_TRUE(doc.wait_for_polls(2)) << "a re-plan polls again before the idle wait ends";
    replan();
    EXPECT_TRUE(doc.wait_for_polls(3));
}

TEST(PollingThread, TheCallbackIsRemovedWhenTheThreadEnds)
{
    zt5::test::fake_document doc;
    {
        GenICamPollingThread thread(doc);
        ASSERT_TRUE(doc.wait_for_polls(1));
    }
    const auto callbacks = doc.callbacks();
    ASSERT_EQ(callbacks.size(), 2U);
    EXPECT_TRUE(callbacks[0]);
    EXPECT_FALSE(callbacks[1]);
    callbacks[0]();  // a late call from the document finds nothing freed
}

TEST(PropertyMapPolling, DestroyingTheMapStopsItsThread)
{
    auto owned = std::make_unique<zt5::test::fake_document>();
    zt5::test::fake_document* doc = owned.get();
    doc->polled = true;
    auto backend = std::make_shared<zt5::test::document_backend>(std::move(owned));
    auto map = std::make_shared<zt5::test::test_map>(backend);
    ASSERT_TRUE(doc->wait_for_polls(1));
    map.reset();
    const auto callbacks = doc->callbacks();
    ASSERT_EQ(callbacks.size(), 2U);
    EXPECT_FALSE(callbacks.back()) << "the thread took its callback with it";
}

TEST(PropertyMapPolling, NoThreadWithoutPolledNodes)
{
    auto owned = std::make_unique<zt5::test::fake_document>();
    zt5::test::fake_document* doc = owned.get();
    auto backend = std::make_shared<zt5::test::document_backend>(std::move(owned));
    auto map = std::make_shared<zt5::test::test_map>(backend);
    map.reset();
    EXPECT_TRUE(doc->callbacks().empty());
    EXPECT_TRUE(doc->elapsed().empty());
}

// A register polled every few milliseconds, whose polling another thread blocks and unblocks.
TEST(PropertyMapPolling, ALoadedDocumentIsPolledWhileHostThreadsWrite)
{
    auto backend = std::make_shared<zt5::test::document_backend>(zt5::test::load_body(R"(
        <Port Name='Device'/>
        <Boolean Name='Block'><Value>false</Value></Boolean>
        <IntReg Name='Polled'><pPort>Device</pPort><Address>0</Address><Length>4</Length>
            <PollingTime>2</PollingTime><pBlockPolling>Block</pBlockPolling></IntReg>)"));
    GenICam::IGenICamDoc& doc = backend->document();
    zt5::test::counting_device_port device;
    ASSERT_FALSE(zt5::test::typed<GenICam::IPort>(doc, "Device").bind(&device, 0));
    std::mutex mutex;
    std::condition_variable fired;
    int refreshes = 0;
    zt5::test::node(doc, "Polled").set_callback([&](GenICam::INode&) {
        const std::lock_guard lock(mutex);
        ++refreshes;
        fired.notify_all();
    });
    const auto refreshed = [&](int count) {
        std::unique_lock lock(mutex);
        return fired.wait_for(lock, std::chrono::seconds(30), [&] { return refreshes >= count; });
    };

    // Another thread changes the blocker while the thread starts, and again while it ends.
    auto& block = zt5::test::typed<GenICam::IBoolean>(doc, "Block");
    const auto toggle = [&] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_FALSE(block.set_val(i % 2 == 0, 0));
        }
        EXPECT_FALSE(block.set_val(false, 0));
    };
    std::jthread host(toggle);
    auto map = std::make_shared<zt5::test::test_map>(backend);
    host.join();
    EXPECT_TRUE(refreshed(3));
    host = std::jthread(toggle);
    map.reset();
}

// A host change callback, run by the polling thread, may hold the last reference to the map:
// the map then goes on that thread, which cannot wait for itself.
TEST(PropertyMapPolling, TheMapReleasedFromItsOwnPollingThread)
{
    auto backend = std::make_shared<zt5::test::document_backend>(zt5::test::load_body(R"(
        <Port Name='Device'/>
        <IntReg Name='Polled'><pPort>Device</pPort><Address>0</Address><Length>4</Length>
            <PollingTime>2</PollingTime></IntReg>)"));
    GenICam::IGenICamDoc& doc = backend->document();
    zt5::test::counting_device_port device;
    ASSERT_FALSE(zt5::test::typed<GenICam::IPort>(doc, "Device").bind(&device, 0));
    auto map = std::make_shared<zt5::test::test_map>(backend);
    // Its record removes the callback that is running when the map goes.
    map->find_or_create_property("Polled", map->find_node("Polled"));
    std::atomic<bool> holding{false};
    std::atomic<bool> host_released{false};
    zt5::test::node(doc, "Polled").set_callback(
        [weak = std::weak_ptr<zt5::test::test_map>(map), &holding, &host_released](GenICam::INode&) {
            if (const auto held = weak.lock()) {
                holding = true;
                while (!host_released) {
                    std::this_thread::yield();
                }
            }
        });
    while (!holding) {
        std::this_thread::yield();
    }
    map.reset();
    host_released = true;

    // The thread keeps the document until it has left it; then the document goes.
    zt5::test::event document_gone;
    backend->on_destroy = [&document_gone] { document_gone.set(); };
    backend.reset();
    EXPECT_TRUE(document_gone.wait());
}

TEST(PropertyRecordsThreaded, ConcurrentRequestsShareOneRecordPerName)
{
    auto map = zt5::test::make_map(zt5::test::load_body(R"(
        <Boolean Name='A'><Value>false</Value></Boolean>
        <Boolean Name='B'><Value>false</Value></Boolean>)"));
    const std::string names[] = {"A", "B"};
    std::vector<std::shared_ptr<zt5::c_interface::Property>> seen(8 * 200);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < 200; ++i) {
                    const std::string& name = names[i % 2];
                    seen[t * 200 + i] = map->find_or_create_property(name, map->find_node(name));
                }
            });
        }
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], seen[i % 2]);
        EXPECT_EQ(seen[i]->name, names[i % 2]);
    }
}

} // namespace
