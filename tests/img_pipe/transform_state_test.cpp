/*
 * Tests transform_state caching, dispatch and resources. The fixture creates a state with no pool
 * and six configured threads, then plants a fake routine in the cached record with matching key
 * types, so transform_pipe runs it without searching the tables. The fake records its calls and
 * the active thread count through a global log pointer, which the fixture sets before creating the
 * state and clears on teardown. Other tests send unmatched or oversized pairs through
 * can_transform to check that the cache and scratch are emptied, check the copy fallback used when
 * nothing converts, and cover scratch carving, gamma lookup tables and pool ownership.
 */
#include "format_tables.h"
#include "transform_state.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;

// A routine standing in for the ones the tables will install.
struct routine_log
{
    // Counts invocations; tests compare it with the number of transform_pipe calls that reached
    // the cached routine.
    int calls = 0;
    // Holds state.pool.active_threads as it was while the routine ran, showing which thread count
    // the config applied.
    std::size_t active_threads = 0;
    // The routine returns this value, and transform_pipe's result follows it.
    bool result = true;
};
// Global because the routine's signature, shared with table entries, has no slot for the log; the
// routine may run only while a fixture is alive to point this at its log.
routine_log* current_log = nullptr;

// Besides logging, checks that transform_pipe hands over a tonemapping state and has built the
// tables before dispatching.
bool fake_routine(transform_state& state, img::img_descriptor&, const img::img_descriptor&,
                  const transform_pipe_params&, tonemapping_state* tonemapping)
{
    ++current_log->calls;
    current_log->active_threads = state.pool.active_threads;
    EXPECT_NE(tonemapping, nullptr);
    EXPECT_NE(state.tables, nullptr);
    return current_log->result;
}

struct state_fixture : testing::Test
{
    // The log pointer is set first so any routine run during or after creation finds it;
    // CreatedEmpty shows thread_count becoming configured_threads while active_threads starts at
    // one.
    state_fixture()
    {
        current_log = &log;
        transform_state_settings settings;
        settings.pool = nullptr;  // no pool: everything on this thread
        settings.thread_count = 6;
        state.reset(create_transform_state(settings));
    }
    ~state_fixture() override { current_log = nullptr; }

    // Puts the fake routine into the cache as if a table row had installed it.
    void cache(const img::img_type& dst, const img::img_type& src)
    {
        // Clears the record first so no field from an earlier lookup survives; a hit needs key_dst
        // and key_src equal to the img_type_of of the descriptors passed in.
        state->record = {};
        state->record.binary_routine = &fake_routine;
        state->key_dst = dst;
        state->key_src = src;
    }

    routine_log log;
    transform_state_ptr state;
};

// Sizes and zeroes memory to the type's buffer_size; the returned descriptor points into the
// vector, so the vector must outlive it and must not be resized.
img::img_descriptor descriptor(std::vector<uint8_t>& memory, uint32_t fourcc, int32_t w, int32_t h)
{
    const img::img_type t = img::make_img_type(fourcc, w, h);
    memory.assign(t.buffer_size, 0);
    return img::make_img_descriptor(t, memory.data());
}

TEST_F(state_fixture, CreatedEmpty)
{
    EXPECT_EQ(state->cpu_level_mask, 0u);
    EXPECT_EQ(state->record.binary_routine, nullptr);
    EXPECT_EQ(state->pool.pool, nullptr);
    EXPECT_EQ(state->pool.configured_threads, 6u);
    EXPECT_EQ(state->pool.active_threads, 1u);
    EXPECT_FALSE(state->is_parallel());
    EXPECT_TRUE(state->scratch.is_empty());
    EXPECT_EQ(state->lut, nullptr);
    EXPECT_EQ(state->tables, nullptr);
}

TEST_F(state_fixture, CacheHitIgnoresTheBufferSizeAndBuildsTablesOnce)
{
    std::vector<uint8_t> a, b;
    img::img_descriptor dst = descriptor(a, BGR4, 64, 48);
    img::img_descriptor src = descriptor(b, Y800, 64, 48);
    cache(img::img_type_of(dst), img::img_type_of(src));
    // data_size takes no part in the key comparison, so the planted routine still runs.
    src.data_size = 12345;  // a different size field still hits
    EXPECT_TRUE(transform_pipe(*state, dst, src, transform_pipe_config{}));
    EXPECT_EQ(log.calls, 1);
    // The default config gives mask 15 and a two-entry table, with all six configured threads
    // active.
    EXPECT_EQ(state->cpu_level_mask, 15u);
    const auto* tables = state->tables.get();
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->size(), 2u);
    EXPECT_EQ(log.active_threads, 6u);

    // Same mask: the tables stay; mask 1 rebuilds once, a second mask-1 call does not.
    EXPECT_TRUE(transform_pipe(*state, dst, src, transform_pipe_config{15, 1}));
    EXPECT_EQ(state->tables.get(), tables);
    EXPECT_EQ(log.active_threads, 1u);
    EXPECT_TRUE(transform_pipe(*state, dst, src, transform_pipe_config{1, 0}));
    const auto* rebuilt = state->tables.get();
    EXPECT_EQ(state->cpu_level_mask, 1u);
    EXPECT_EQ(rebuilt->size(), 1u);
    EXPECT_TRUE(transform_pipe(*state, dst, src, transform_pipe_config{1, 0}));
    EXPECT_EQ(state->tables.get(), rebuilt);
    // Four calls, each a cache hit, so the routine ran every time, including the calls that
    // rebuilt tables.
    EXPECT_EQ(log.calls, 4);
}

TEST_F(state_fixture, RoutineFailureIsReported)
{
    std::vector<uint8_t> a, b;
    img::img_descriptor dst = descriptor(a, BGR4, 8, 8);
    img::img_descriptor src = descriptor(b, Y800, 8, 8);
    cache(img::img_type_of(dst), img::img_type_of(src));
    log.result = false;
    // A failing routine makes transform_pipe return false after exactly one attempt.
    EXPECT_FALSE(transform_pipe(*state, dst, src, transform_pipe_config{}));
    EXPECT_EQ(log.calls, 1);
}

TEST_F(state_fixture, ASizeChangeSearchesAgain)
{
    std::vector<uint8_t> a, b;
    img::img_descriptor dst = descriptor(a, YUY2, 8, 8);
    img::img_descriptor src = descriptor(b, BGR4, 8, 8);
    // The cached keys are 8x6 but the images are 8x8, so the lookup misses and a table search
    // starts.
    cache(img::make_img_type(YUY2, 8, 6), img::make_img_type(BGR4, 8, 6));
    // The search finds no routine for the pair: nothing runs, the cache is emptied.
    EXPECT_FALSE(transform_pipe(*state, dst, src, transform_pipe_config{}));
    EXPECT_EQ(log.calls, 0);
    EXPECT_EQ(state->record.binary_routine, nullptr);
    EXPECT_EQ(state->key_dst, img::img_type{});
}

TEST_F(state_fixture, CanTransformWithoutARowClearsTheCache)
{
    cache(img::make_img_type(BGR4, 8, 8), img::make_img_type(Y800, 8, 8));
    ASSERT_TRUE(state->scratch.reserve(4096));
    // No row converts BGR4 to YUY2, so the earlier cache and the reserved scratch are dropped
    // together.
    EXPECT_FALSE(can_transform(*state, img::make_img_type(YUY2, 8, 8), img::make_img_type(BGR4, 8, 8)));
    EXPECT_EQ(state->record.binary_routine, nullptr);
    EXPECT_EQ(state->key_src, img::img_type{});
    EXPECT_TRUE(state->scratch.is_empty());
    // FOURCC 0 is refused for in-place transforms as well.
    EXPECT_FALSE(can_transform_inplace(*state, img::make_img_type(0, 8, 8)));
}

TEST_F(state_fixture, ScratchTheSystemRefusesLeavesNoRoutine)
{
    // "Y800" to "BGR3" at 2^30 x 2^30 needs exabytes of scratch: the row is found, the
    // reservation fails, and nothing of the pair or of the routine cached before stays.
    cache(img::make_img_type(BGR4, 8, 8), img::make_img_type(Y800, 8, 8));
    ASSERT_TRUE(state->scratch.reserve(4096));
    const int32_t huge = 1 << 30;
    EXPECT_FALSE(can_transform(*state, img::make_img_type(BGR3, huge, huge), img::make_img_type(Y800, huge, huge)));
    EXPECT_EQ(state->record.binary_routine, nullptr);
    EXPECT_EQ(state->key_dst, img::img_type{});
    EXPECT_TRUE(state->scratch.is_empty());

    // The next call searches again and converts.
    std::vector<uint8_t> a, b;
    img::img_descriptor dst = descriptor(a, BGR3, 4, 2);
    img::img_descriptor src = descriptor(b, Y800, 4, 2);
    std::iota(b.begin(), b.end(), 1);
    EXPECT_TRUE(transform_pipe(*state, dst, src, transform_pipe_config{}));
    // Source bytes are 1..8 for the eight pixels; byte 3*7+2 is the third channel of the last
    // destination pixel and takes that pixel's value, 8.
    EXPECT_EQ(a[3 * 7 + 2], 8);
}

TEST_F(state_fixture, CopyWhenNothingConverts)
{
    // The five-argument overload takes params whose copy_if_no_transform starts enabled, as the
    // later reset to false shows.
    transform_pipe_params params;
    tonemapping_state tm{};
    // Same FOURCC: copy_image, each side with its pitch.
    std::vector<uint8_t> a(16 * 4, 0), b(8 * 4);
    std::iota(b.begin(), b.end(), 1);
    img::img_descriptor dst = img::make_img_descriptor(img::make_img_type(RGB6, 1, 4), a.data());
    dst.planes[0].pitch = 16;
    const img::img_descriptor src = img::make_img_descriptor(img::make_img_type(RGB6, 1, 4), b.data());
    // Copying is not a transform, so the result is false even though the pixels were written.
    EXPECT_FALSE(transform_pipe(*state, dst, src, params, &tm));
    for (int y = 0; y < 4; ++y) {
        for (int i = 0; i < 16; ++i) {
            // Row y of the source occupies bytes y*8 to y*8+7; the destination's pitch of 16
            // leaves bytes 8 to 15 of each row at zero.
            EXPECT_EQ(a[static_cast<std::size_t>(y * 16 + i)], i < 8 ? b[static_cast<std::size_t>(y * 8 + i)] : 0);
        }
    }
    // Different FOURCCs: the smaller size of raw bytes.
    std::vector<uint8_t> c(8 * 2, 0xEE), d(4 * 2);
    std::iota(d.begin(), d.end(), 100);
    img::img_descriptor rgb6 = img::make_img_descriptor(img::make_img_type(RGB6, 1, 2), c.data());
    const img::img_descriptor bgr4 = img::make_img_descriptor(img::make_img_type(BGR4, 1, 2), d.data());
    // RGB6 1x2 holds 16 bytes and BGR4 1x2 holds 8, so 8 bytes are copied and c[8] keeps 0xEE.
    EXPECT_FALSE(transform_pipe(*state, rgb6, bgr4, params, &tm));
    EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 8), d);
    EXPECT_EQ(c[8], 0xEE);
    // Without copy_if_no_transform, and for the four-argument call, nothing is written.
    std::fill(c.begin(), c.end(), 0xEE);
    params.copy_if_no_transform = false;
    EXPECT_FALSE(transform_pipe(*state, rgb6, bgr4, params, &tm));
    // The four-argument overload with a default config never falls back to copying.
    EXPECT_FALSE(transform_pipe(*state, rgb6, bgr4, transform_pipe_config{}));
    EXPECT_EQ(c, std::vector<uint8_t>(16, 0xEE));
}

TEST_F(state_fixture, RawCopyHonoursPitchAndDirection)
{
    // A bottom-up BGR4 source copied as raw bytes into an RGB6 destination with padded rows.
    std::vector<uint8_t> src_bytes(4 * 3);
    std::iota(src_bytes.begin(), src_bytes.end(), 1);
    const img::img_descriptor src =
        img::flip_vertically(img::make_img_descriptor(img::make_img_type(BGR4, 1, 3), src_bytes.data()));
    std::vector<uint8_t> dst_bytes(12 * 3, 0);
    img::img_descriptor dst = img::make_img_descriptor(img::make_img_type(RGB6, 1, 3), dst_bytes.data());
    dst.planes[0].pitch = 12;
    tonemapping_state tm{};
    // Source rows hold 1..4, 5..8 and 9..12 in memory; after the flip, 9..12 is the top row.
    EXPECT_FALSE(transform_pipe(*state, dst, src, transform_pipe_params{}, &tm));
    // 12 bytes: source rows top-down (memory rows 2, 1, 0), destination rows of 8 bytes each.
    const std::vector<uint8_t> want{9, 10, 11, 12, 5, 6, 7, 8, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    // Only 12 bytes move because the source total, 12, is smaller than the destination's 24; the
    // third destination row stays zero.
    EXPECT_EQ(std::vector<uint8_t>(dst_bytes.begin(), dst_bytes.begin() + 24), want);
}

TEST_F(state_fixture, ScratchAndLutContext)
{
    // The extra 64 bytes leave room for the one-byte request below but not for a 4096-byte Y800
    // image.
    ASSERT_TRUE(state->scratch.reserve(img::calc_buffer_size(I420, 64, 64) + 64));
    const img::img_descriptor image = state->scratch_image(I420, 64, 64);
    EXPECT_NE(image.planes[2].data, nullptr);
    // The second I420 plane starts right after the 64x64 luma plane.
    EXPECT_EQ(image.planes[1].data - image.planes[0].data, 64 * 64);
    EXPECT_NE(state->scratch_bytes(1), nullptr);
    EXPECT_EQ(state->scratch_image(Y800, 64, 64).planes[0].data, nullptr);  // exhausted
    state->scratch.reset();

    EXPECT_EQ(state->lut, nullptr);
    // The lookup context is created on first request, because lut was null just before.
    const gamma_luts* luts = state->get_lut_context(1.0f);
    ASSERT_NE(luts, nullptr);
    EXPECT_EQ(luts->t8[200], 200);
    EXPECT_EQ(luts->t16[65535], 65279);
    EXPECT_EQ(state->get_lut_context(0.0f)->t8[0], 255);
    EXPECT_EQ(state->get_lut_context(0.0f)->t16[7], 65280);
    state->lut->statistics.initialized = true;
    // can_transform resets the statistics flag in the lookup context, even for a same-format pair.
    can_transform(*state, img::make_img_type(Y800, 8, 8), img::make_img_type(Y800, 8, 8));
    EXPECT_FALSE(state->lut->statistics.initialized);
}

TEST(TransformState, PoolReferencesAndDestroy)
{
    // A null state is accepted by destroy_transform_state.
    destroy_transform_state(nullptr);
    parallel::worker_thread_pool* pool = parallel::create_work_pool({"state", 2, 0, 0, false});
    transform_state_settings settings;
    settings.pool = pool;
    settings.create_lut_context = true;
    transform_state* state = create_transform_state(settings);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->pool.pool, pool);
    EXPECT_NE(state->lut, nullptr);
    // Releasing the caller's reference leaves the state's pool usable, as the later checks show.
    release_worker_thread_pool(pool);  // the state keeps the pool alive
    state->pool.active_threads = 2;
    // is_parallel depends on active_threads exceeding one, here set directly to two.
    EXPECT_TRUE(state->is_parallel());
    destroy_transform_state(state);

    // Without a pool in the settings the state takes the default pool.
    parallel::set_default_pool(nullptr);
    transform_state_ptr with_default{create_transform_state({})};
    EXPECT_NE(with_default->pool.pool, nullptr);
    parallel::worker_thread_pool* def = parallel::get_default_pool();
    EXPECT_EQ(with_default->pool.pool, def);
    release_worker_thread_pool(def);
    // Clears the default again so it does not carry into other tests.
    parallel::set_default_pool(nullptr);
}

} // namespace
} // namespace img_pipe
