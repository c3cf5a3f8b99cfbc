// The processing paths with white balance, tonemapping, PWL sources and the empia fix, split
// into row bands over a pool of 8 threads, give the single-thread bytes.

#include "test_image.h"
#include "transform_test_support.h"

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

// Seven paths at three heights each: every case converts one source once with one thread and once
// with eight, and the eight-thread bytes must equal the single-thread bytes.
TEST(ProcessingBands, PathsInEightThreadsGiveTheSingleThreadBytes)
{
    // The pool has eight workers and is released through pool_deleter when the test ends; both
    // transform states below borrow it through the settings.
    std::unique_ptr<parallel::worker_thread_pool, pool_deleter> pool(
        parallel::create_work_pool({"bands", 8, 0, 0, false}));
    ASSERT_NE(pool, nullptr);
    // Both states get these same settings, so the two runs differ only in the thread_count put
    // into the params before each call.
    transform_state_settings settings;
    settings.pool = pool.get();
    settings.thread_count = 8;

    struct path
    {
        const char* name;
        uint32_t src;
        uint32_t dst;
        // Captureless lambdas convert to this plain function pointer; each one changes only the
        // parameters its path is about.
        void (*set)(transform_pipe_params&);
    };
    const path paths[] = {
        {"PWL to colour", PWL1, BGR4, [](transform_pipe_params& p) { p.pwl_gain_db = 6.0f; }},
        {"PWL tonemapped", PWL3, BGR4, [](transform_pipe_params& p) { p.tonemapping.enable = true; }},
        {"PWL to float", PWL2, RGf0, [](transform_pipe_params& p) { p.wb_enable = true; p.wb_gains[0] = 2.0f; }},
        {"Bayer tonemapped", GBRG, BGR3, [](transform_pipe_params& p) { p.tonemapping.enable = true; }},
        {"Bayer white balance", BGAp, BGR4, [](transform_pipe_params& p) { p.wb_enable = true; p.wb_gains[2] = 1.7f; }},
        {"mono tonemapped", Y16, BGR4, [](transform_pipe_params& p) { p.tonemapping.enable = true; }},
        {"empia fix", Y800, I420, [](transform_pipe_params& p) { p.empia_fix = true; }},
    };
    // A fixed seed gives every case the same random source from run to run, so a failure can be
    // repeated.
    std::mt19937 rng(12);
    for (const path& c : paths) {
        // Each height gets a new source, filled from the continuing random stream.
        for (int32_t h : {128, 200, 480}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(h));
            test_image src(c.src, 32, h);
            src.fill_random(rng);
            src.desc().flags = img::descriptor_flags::caller_pixels;  // both runs read the same pixels
            transform_pipe_params params;
            params.cpu_level_mask = cpu_level::arm_c;
            c.set(params);
            // Each run has a fresh state: automatic tonemapping smooths its factors over frames.
            test_image single(c.dst, 32, h), banded(c.dst, 32, h, {4, true, 0});
            tonemapping_state tm = zeroed_tonemapping_state();
            // The single-thread run gives the reference bytes that the banded run is checked
            // against.
            params.thread_count = 1;
            transform_state_ptr one(create_transform_state(settings));
            ASSERT_TRUE(transform_pipe(*one, single.desc(), src.desc(), params, &tm));
            params.thread_count = 8;
            transform_state_ptr eight(create_transform_state(settings));
            ASSERT_TRUE(transform_pipe(*eight, banded.desc(), src.desc(), params, &tm));
            EXPECT_EQ(banded.pixels(), single.pixels());
            EXPECT_TRUE(banded.guards_intact());
        }
    }
}

} // namespace
} // namespace img_pipe
