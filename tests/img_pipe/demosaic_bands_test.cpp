// Row bands: the demosaic and whole routines split over a pool of 8 threads give the
// single-thread bytes, at heights whose bands end on a multiple of 4 rows and a last band that
// takes the rest.

#include "bayer_model.h"
#include "test_image.h"
#include "transform_test_support.h"

#include "functions.h"
#include "parallel.h"
#include "transform_state.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

using test::pool_deleter;

// A transform state over a pool of 8 threads.
struct bands : testing::Test
{
    // Each test gets a fresh 8-thread pool and a state told of 8 threads. The state receives the
    // pool as a raw pointer.
    void SetUp() override
    {
        pool.reset(parallel::create_work_pool({"bands", 8, 0, 0, false}));
        ASSERT_NE(pool, nullptr);
        transform_state_settings settings;
        settings.pool = pool.get();
        settings.thread_count = 8;
        state.reset(create_transform_state(settings));
        ASSERT_NE(state, nullptr);
    }

    // state is declared after pool, so it is destroyed first, while the pool it points to still
    // exists.
    std::unique_ptr<parallel::worker_thread_pool, pool_deleter> pool;
    transform_state_ptr state;
};

TEST_F(bands, EdgeDemosaicInEightThreadsGivesTheSingleThreadBytes)
{
    // Tables built from cpu_level::arm_c make the single and banded runs use the same C functions.
    state->tables = std::make_unique<std::vector<cpu_level_function_table>>(build_cpu_level_tables(cpu_level::arm_c));

    std::mt19937 rng(5);
    // phases[i], heights[i] and the other settings change together, so four cases cover each Bayer
    // phase once.
    const uint32_t phases[] = {BA81, GBRG, GRBG, RGGB};
    const int32_t heights[] = {128, 200, 480, 1080};
    for (int i = 0; i < 4; ++i) {
        const int32_t h = heights[i];
        // Even cases write BGR3 and odd cases write BGR4.
        const uint32_t dst_fourcc = i % 2 == 0 ? BGR3 : BGR4;
        test_image src(phases[i], 64, h);
        // The first two sources use the full range 0..255, and the last two use a narrow band of
        // 90..110.
        src.fill_random(rng, i < 2 ? 0 : 90, i < 2 ? 255 : 110);
        transform_params params{};
        // Green smoothing is on for cases 2 and 3 and the matrix only for case 3; m is copied into
        // params in every case.
        params.green_smoothing = i >= 2;
        params.apply_matrix = i == 3;
        const float m[9] = {1.25f, -0.125f, -0.125f, -0.25f, 1.5f, -0.25f, 0.0f, -0.5f, 1.5f};
        std::copy(std::begin(m), std::end(m), params.matrix);

        test_image single(dst_fourcc, 64, h);
        // banded differs from single only in its constructor options, whose second field follows i
        // == 1.
        test_image banded(dst_fourcc, 64, h, {8, i == 1, 0});
        // active_threads is switched on the same state between runs. 1 gives the reference, and 8
        // must make is_parallel true.
        state->pool.active_threads = 1;
        ASSERT_TRUE(functions::transform_by_edge_to_dst(*state, single.desc(), src.desc(), params));
        state->pool.active_threads = 8;
        ASSERT_TRUE(state->is_parallel());
        ASSERT_TRUE(functions::transform_by_edge_to_dst(*state, banded.desc(), src.desc(), params));
        SCOPED_TRACE(h);
        EXPECT_EQ(banded.pixels(), single.pixels());
        EXPECT_TRUE(banded.guards_intact());

        // The demosaic model gets the same smoothing flag, matrix flag and matrix, so matching it
        // ties the banded result to the model as well.
        test::demosaic_options options;
        options.green_smoothing = params.green_smoothing;
        options.apply_matrix = params.apply_matrix;
        std::copy(std::begin(m), std::end(m), options.matrix);
        // bytes takes the bytes per pixel: 4 for BGR4, 3 for BGR3.
        EXPECT_EQ(single.pixels(), test::demosaic_model(src, options).bytes(dst_fourcc == BGR4 ? 4 : 3));
    }
}

// The matrix demosaic of both depths into every destination: bands read the rows around them
// and give the single-thread bytes.
TEST_F(bands, MatrixDemosaicInEightThreadsGivesTheSingleThreadBytes)
{
    state->tables = std::make_unique<std::vector<cpu_level_function_table>>(build_cpu_level_tables(cpu_level::arm_c));
    // Four 8-bit and four 16-bit Bayer sources, each paired with its own destination format.
    const std::pair<uint32_t, uint32_t> pairs[] = {
        {BGR3, BA81}, {BGR4, GBRG}, {YU8p, GRBG}, {I420, RGGB},
        {BGR4, BG16}, {RGB6, GB16}, {Y16, BA16},  {YUGp, RG16},
    };
    std::mt19937 rng(9);
    transform_params params{};
    params.saturation = 1.2f;
    params.contrast = 0.1f;
    // run counts every case, so the second constructor option of banded alternates between true
    // and false from case to case.
    int run = 0;
    for (const auto& [dst_fourcc, src_fourcc] : pairs) {
        for (int32_t h : {128, 480, 1080}) {
            SCOPED_TRACE(img::fourcc_text(src_fourcc) + " -> " + img::fourcc_text(dst_fourcc) + " " +
                         std::to_string(h));
            test_image src(src_fourcc, 40, h);
            src.fill_random(rng);
            test_image single(dst_fourcc, 40, h);
            test_image banded(dst_fourcc, 40, h, {4, ++run % 2 == 0, 0});
            state->pool.active_threads = 1;
            ASSERT_TRUE(functions::transform_by_matrix_to_dst(*state, single.desc(), src.desc(), params));
            state->pool.active_threads = 8;
            ASSERT_TRUE(functions::transform_by_matrix_to_dst(*state, banded.desc(), src.desc(), params));
            EXPECT_EQ(banded.pixels(), single.pixels());
            EXPECT_TRUE(banded.guards_intact());
        }
    }
}

// Sharpness and denoise of every format: bands read the two rows around them.
TEST_F(bands, SharpnessDenoiseInEightThreadsGivesTheSingleThreadBytes)
{
    state->tables = std::make_unique<std::vector<cpu_level_function_table>>(build_cpu_level_tables(cpu_level::arm_c));
    std::mt19937 rng(10);
    int run = 0;
    for (uint32_t fourcc : {Y800, Y16, YU8p, YUGp}) {
        for (int32_t h : {128, 480, 1080}) {
            SCOPED_TRACE(img::fourcc_text(fourcc) + " " + std::to_string(h));
            test_image src(fourcc, 24, h);
            // A narrow value band for sharpness and denoise. The same 9 and 14 go to both runs.
            src.fill_random(rng, 100, 140);
            test_image single(fourcc, 24, h);
            test_image banded(fourcc, 24, h, {4, ++run % 2 == 0, 0});
            state->pool.active_threads = 1;
            ASSERT_TRUE(functions::transform_sharpness_denoise(*state, single.desc(), src.desc(), 9, 14));
            state->pool.active_threads = 8;
            ASSERT_TRUE(functions::transform_sharpness_denoise(*state, banded.desc(), src.desc(), 9, 14));
            EXPECT_EQ(banded.pixels(), single.pixels());
            EXPECT_TRUE(banded.guards_intact());
        }
    }
}

// Whole routines (unpacking, demosaic, luma, YUV) split into bands give the single-thread bytes.
TEST_F(bands, RoutinesInEightThreadsGiveTheSingleThreadBytes)
{

    const std::pair<uint32_t, uint32_t> pairs[] = {
        {BGR4, BA81}, {BGR3, BGAp}, {BGR4, BG16}, {Y800, RGGB}, {Y800, BG12}, {BGR4, YUY2}, {BGR4, Y16}, {BGR3, I420},
    };
    std::mt19937 rng(11);
    for (const auto& [dst_fourcc, src_fourcc] : pairs) {
        for (int32_t h : {128, 200, 480, 1080}) {
            SCOPED_TRACE(img::fourcc_text(src_fourcc) + " -> " + img::fourcc_text(dst_fourcc) + " " +
                         std::to_string(h));
            test_image src(src_fourcc, 32, h);
            src.fill_random(rng);
            // Here the thread count goes through transform_pipe_config instead of active_threads;
            // the two configs differ only in their second field.
            test_image single(dst_fourcc, 32, h), banded(dst_fourcc, 32, h, {4, true, 0});
            ASSERT_TRUE(transform_pipe(*state, single.desc(), src.desc(), transform_pipe_config{1, 1}));
            ASSERT_TRUE(transform_pipe(*state, banded.desc(), src.desc(), transform_pipe_config{1, 8}));
            EXPECT_EQ(banded.pixels(), single.pixels());
            EXPECT_TRUE(banded.guards_intact());
        }
    }
}

// Routines with the matrix demosaic, sharpness and denoise in their chains: bands of every step
// give the single-thread bytes.
TEST_F(bands, ProcessingChainsInEightThreadsGiveTheSingleThreadBytes)
{
    // A destination, a source, and a function that sets the pipeline parameters for that chain.
    struct chain
    {
        uint32_t dst, src;
        void (*set)(transform_pipe_params&);
    };
    // The first chain sets nothing and keeps the default parameters.
    const chain chains[] = {
        {I420, BA81, [](transform_pipe_params&) {}},
        {BGR3, GRBG, [](transform_pipe_params& p) { p.sharpness = 8; p.denoise = 4; }},
        {RGB6, RG12, [](transform_pipe_params& p) { p.denoise = 20; p.saturation = 1.4f; }},
        {BGR4, Y800, [](transform_pipe_params& p) { p.sharpness = 3; }},
    };
    std::mt19937 rng(19);
    for (const chain& c : chains) {
        for (int32_t h : {128, 480, 1080}) {
            SCOPED_TRACE(img::fourcc_text(c.src) + " -> " + img::fourcc_text(c.dst) + " " + std::to_string(h));
            test_image src(c.src, 32, h);
            src.fill_random(rng);
            test_image single(c.dst, 32, h), banded(c.dst, 32, h, {4, true, 0});
            transform_pipe_params params;
            params.cpu_level_mask = cpu_level::arm_c;
            c.set(params);
            // One zeroed tonemapping state is passed to both runs of each case.
            tonemapping_state tonemapping = zeroed_tonemapping_state();
            // thread_count on params picks 1 thread for the reference run and 8 for the banded
            // run.
            params.thread_count = 1;
            ASSERT_TRUE(transform_pipe(*state, single.desc(), src.desc(), params, &tonemapping));
            params.thread_count = 8;
            ASSERT_TRUE(transform_pipe(*state, banded.desc(), src.desc(), params, &tonemapping));
            EXPECT_EQ(banded.pixels(), single.pixels());
            EXPECT_TRUE(banded.guards_intact());
        }
    }
}

} // namespace
} // namespace img_pipe
