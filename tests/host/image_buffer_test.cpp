/*
 * Tests the host's image buffers and their pool with GoogleTest: sizes and pitches derived from
 * the pixel format and dimensions, refusal of layouts that can't be described, reference counting,
 * chunk lists, and the lock count whose drop to zero runs the release hook once. The pool tests
 * check that acquire hands out locked buffers until none is left, that a buffer returns only when
 * its last lock goes, also after hand_over and from other threads, and that buffers outliving
 * their pool stay readable and are freed.
 */
#include <host/image_buffer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zt5::test {
namespace {

using host::BufferPool;
using host::BufferRef;
using host::HostImageBuffer;
using host::LockedBuffer;

constexpr uint32_t mono8 = 0x01080001;
constexpr uint32_t bayer_rg12p = 0x010C0059;
constexpr uint32_t i420 = 0x820C0120;

TEST(HostImageBuffer, SizesFollowTheFormatAndPitch)
{
    struct sized
    {
        ImageType type;
        int32_t pitch;
        int32_t expected_pitch;
        uint64_t expected_size;
    };
    // A pitch of 0 takes the row size; e.g. the 12-bit packed case has 7-byte rows, times 3 rows
    // gives 21, and I420's 460800 is 640*480 for the full plane plus two quarter planes.
    const sized cases[] = {
        {{mono8, 640, 480}, 0, 640, 640 * 480},
        {{mono8, 640, 480}, 704, 704, 704 * 480},
        {{bayer_rg12p, 5, 3}, 0, 7, 21},  // 60 bits make 7 whole bytes
        {{0x02180015, 3, 2}, 0, 9, 18},   // BGR8
        {{i420, 640, 480}, 0, 640, 460800},
        {{i420, 640, 480}, 640, 640, 460800},
    };
    for (const sized& c : cases) {
        auto buffer = HostImageBuffer::create(c.type, c.pitch);
        ASSERT_TRUE(buffer) << buffer.error().message();
        EXPECT_EQ((*buffer)->pitch, c.expected_pitch);
        EXPECT_EQ((*buffer)->data_size(), c.expected_size);
        EXPECT_EQ((*buffer)->pixels().size(), c.expected_size);
        EXPECT_EQ(*(*buffer)->image_type(), c.type);
        // A new buffer holds one reference, the returned one, and no locks.
        EXPECT_EQ((*buffer)->ref_count.load(), 1);
        EXPECT_EQ((*buffer)->lock_count.load(), 0);
    }
}

TEST(HostImageBuffer, RefusesWhatHasNoLayout)
{
    struct refused
    {
        const char* what;
        ImageType type;
        int32_t pitch;
    };
    // Each case must fail with code 7; the planar case shows I420 takes only a pitch equal to its
    // row, as the accepted pitch 640 above does.
    const refused cases[] = {
        {"no FOURCC (Mono14)", {0x01100025, 16, 16}, 0},
        {"no pixel format", {ImageType::no_pixel_format, 16, 16}, 0},
        {"zero width", {mono8, 0, 16}, 0},
        {"zero height", {mono8, 16, 0}, 0},
        {"width past 31 bits", {mono8, 0x80000000u, 1}, 0},
        {"row bytes past 31 bits", {0x02400051, 0x10000000u, 1}, 0},
        {"pitch below a row", {mono8, 16, 4}, 15},
        {"negative pitch", {mono8, 16, 4}, -16},
        {"padded planar rows", {i420, 16, 4}, 32},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.what);
        auto buffer = HostImageBuffer::create(c.type, c.pitch);
        ASSERT_FALSE(buffer);
        EXPECT_EQ(buffer.error().code(), 7);
    }
}

TEST(HostImageBuffer, ReferencesAndChunks)
{
    BufferRef first = HostImageBuffer::create({mono8, 8, 8}).value();
    {
        // A copy adds a reference; the move below hands it over without adding one and leaves
        // second empty.
        BufferRef second = first;
        EXPECT_EQ(first->ref_count.load(), 2);
        BufferRef third = std::move(second);
        EXPECT_EQ(first->ref_count.load(), 2);
        EXPECT_FALSE(second);  // NOLINT(bugprone-use-after-move)
    }
    EXPECT_EQ(first->ref_count.load(), 1);

    const std::byte payload[4] = {};
    // The second chunk points into the buffer's own pixels and asks to skip the bounds check;
    // chunk_entries must give both back in order.
    first->set_chunks({{7, payload, 4, false}, {9, first->data(), 8, true}});
    std::span<const impl::ImageBufferChunk> chunks;
    first->chunk_entries(chunks);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].chunk_id, 7u);
    EXPECT_EQ(chunks[1].data, first->data());
    EXPECT_TRUE(chunks[1].skip_bounds_check);
}

TEST(HostImageBuffer, UnlockFromOtherThreadsRunsTheHookOnce)
{
    constexpr int threads = 8;
    constexpr int rounds = 500;
    BufferRef buffer = HostImageBuffer::create({mono8, 8, 8}).value();
    std::atomic<int> calls{0};
    // Each round: the buffer is locked once per thread, then every thread unlocks it at once.
    std::barrier sync{threads + 1};
    std::vector<std::jthread> unlockers;
    for (int i = 0; i < threads; ++i) {
        unlockers.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                sync.arrive_and_wait();
                buffer->unlock();
                sync.arrive_and_wait();
            }
        });
    }
    for (int round = 0; round < rounds; ++round) {
        buffer->release_hook = [&](impl::ImageBuffer&) { calls.fetch_add(1); };
        for (int i = 0; i < threads; ++i) {
            buffer->lock();
        }
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        // The count grows by exactly one a round, so only the unlock that brought the count to
        // zero ran the hook.
        ASSERT_EQ(calls.load(), round + 1) << "round " << round;
        ASSERT_EQ(buffer->lock_count.load(), 0);
    }
}

TEST(BufferPool, HandsOutLockedBuffersAndTakesThemBack)
{
    auto pool = BufferPool::create({mono8, 16, 4}, 2);
    ASSERT_TRUE(pool);
    // Sixteen one-byte mono8 pixels times four rows make 64.
    EXPECT_EQ(pool->buffer_size(), 64u);
    LockedBuffer a = pool->acquire();
    LockedBuffer b = pool->acquire();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->lock_count.load(), 1);
    // With both buffers out, acquire gives an empty handle at once rather than waiting.
    EXPECT_FALSE(pool->acquire()) << "every buffer is out";
    EXPECT_EQ(pool->available(), 0u);

    // A second user locks it too: the buffer comes back only when both let go.
    HostImageBuffer* shared = a.get();
    shared->lock();
    // Dropping a releases one of two locks, so the buffer stays out until shared->unlock().
    a = LockedBuffer{};
    EXPECT_EQ(pool->available(), 0u);
    shared->unlock();
    EXPECT_EQ(pool->available(), 1u);

    // Handed over, the buffer comes back when the receiver unlocks it.
    impl::ImageBuffer* handed = b.hand_over();
    EXPECT_FALSE(b);
    EXPECT_EQ(pool->available(), 1u);
    handed->unlock();
    EXPECT_EQ(pool->available(), 2u);

    // A returned buffer goes out again, locked and with a fresh hook.
    LockedBuffer again = pool->acquire();
    EXPECT_EQ(again->lock_count.load(), 1);
    EXPECT_TRUE(again->release_hook);
}

TEST(BufferPool, RefusesBadSets)
{
    EXPECT_EQ(BufferPool::create({mono8, 16, 4}, 0).error().code(), 7);
    EXPECT_EQ(BufferPool::create({mono8, 0, 4}, 2).error().code(), 7);
}

TEST(BufferPool, BuffersOutliveThePool)
{
    // Declared outside the block so the buffer outlives the pool.
    LockedBuffer kept;
    {
        auto pool = BufferPool::create({mono8, 16, 4}, 3);
        ASSERT_TRUE(pool);
        kept = pool->acquire();
    }
    // The pool is gone: the buffer is still readable and is freed when it is unlocked (the
    // sanitizer build reports a leak or a use after free otherwise).
    EXPECT_EQ(kept->data_size(), 64u);
    // This drops the last lock; with the pool gone the buffer must free itself.
    kept = LockedBuffer{};
}

TEST(BufferPool, BuffersComeBackFromOtherThreads)
{
    constexpr int buffers = 4;
    constexpr int frames = 2000;
    auto created = BufferPool::create({mono8, 64, 8}, buffers);
    ASSERT_TRUE(created);
    // Held in an optional so it can be destroyed mid-test while the consumer still works.
    std::optional<BufferPool> pool{std::move(*created)};

    // A consumer thread unlocks what the producer hands it, as a writer's worker might; the pool
    // is destroyed while the last buffers may still be on their way back.
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<impl::ImageBuffer*> queue;
    bool done = false;
    std::jthread consumer([&] {
        for (;;) {
            std::unique_lock lock{mutex};
            ready.wait(lock, [&] { return !queue.empty() || done; });
            if (queue.empty()) {
                return;
            }
            impl::ImageBuffer* next = queue.back();
            queue.pop_back();
            lock.unlock();
            // The unlock runs outside the mutex, so returning the buffer never waits on the queue.
            next->unlock();
        }
    });
    int sent = 0;
    while (sent < frames) {
        LockedBuffer frame = pool->acquire();
        // With four buffers and all in the queue, acquire fails; the producer yields and tries
        // again.
        if (!frame) {
            std::this_thread::yield();
            continue;
        }
        // The value wraps at 256, e.g. frame 300 writes 44.
        frame->pixels()[0] = std::byte(sent);
        {
            std::lock_guard lock{mutex};
            // The buffer is handed over under the mutex, so the consumer only ever sees buffers
            // that are still locked.
            queue.push_back(frame.hand_over());
        }
        ready.notify_one();
        ++sent;
    }
    // The pool goes before done is set, so the consumer may still be unlocking its buffers after
    // the pool is gone.
    pool.reset();
    {
        std::lock_guard lock{mutex};
        // The consumer stops only once the queue is empty, so every handed buffer is unlocked
        // before the jthread joins at the end of scope.
        done = true;
    }
    ready.notify_one();
}

} // namespace
} // namespace zt5::test
