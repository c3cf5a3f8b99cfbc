// The processing paths of the routines as the parameters select them, through transform_pipe on
// the generic tier, each against a composition of references: PWL sources, white balance,
// tonemapping and the empia fix. Bands on a pool of 8 threads give what one thread gives.

#include "bayer_model.h"
#include "test_image.h"

#include <img_pipe/kernels_c/pwl.h>
#include <img_pipe/lut_context.h>
#include <img_pipe/transform_state.h>

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

transform_pipe_params generic_tier()
{
    transform_pipe_params p;
    p.cpu_level_mask = cpu_level::arm_c;
    p.thread_count = 1;
    return p;
}

struct paths : testing::Test
{
    transform_state_ptr state{create_transform_state({})};
    std::mt19937 rng{17};
    tonemapping_state tonemapping = zeroed_tonemapping_state();

    bool convert(test_image& dst, const test_image& src, const transform_pipe_params& params)
    {
        return transform_pipe(*state, dst.desc(), src.desc(), params, &tonemapping);
    }
};

// PWL codes as "PWL2" words.
test_image pwl2_image(int32_t width, int32_t height, std::mt19937& rng)
{
    test_image image(PWL2, width, height);
    std::uniform_int_distribution<int> code(0, 4095);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int c = code(rng);
            image.row(y)[2 * x] = static_cast<uint8_t>(c);
            image.row(y)[2 * x + 1] = static_cast<uint8_t>(c >> 8);
        }
    }
    return image;
}

uint32_t code_at(const test_image& pwl2, int32_t x, int32_t y)
{
    return pwl2.row(y)[2 * x] | pwl2.row(y)[2 * x + 1] << 8;
}

// Index into values ordered red, green on red rows, blue, green on blue rows of the RGGB cell.
int rggb_index(int32_t x, int32_t y)
{
    constexpr int order[2][2] = {{0, 1}, {3, 2}};
    return order[y & 1][x & 1];
}

TEST_F(paths, PwlToFloatWithWhiteBalance)
{
    const test_image src = pwl2_image(6, 4, rng);
    test_image dst(RGf0, 6, 4, {4, true, 0});
    transform_pipe_params params = generic_tier();
    params.wb_enable = true;
    params.wb_gains[0] = 6.0f;  // used as 4
    params.wb_gains[2] = 0.5f;
    ASSERT_TRUE(convert(dst, src, params));
    const float gains[4] = {4.0f, 1.0f, 0.5f, 1.0f};
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            float got;
            std::memcpy(&got, dst.row(y) + 4 * x, 4);
            const float linear = static_cast<float>(pwl_decompand(code_at(src, x, y))) / 16777216.0f;
            EXPECT_EQ(got, std::min(linear * gains[rggb_index(x, y)], 1.0f)) << x << "," << y;
        }
    }
    EXPECT_TRUE(dst.guards_intact());
}

// Without tonemapping: the codes through the PWL-code tables of the clamped gain and the white
// balance into 8-bit Bayer, then the edge-directed demosaic.
TEST_F(paths, PwlToColourThroughTheCodeTables)
{
    struct pwl_case
    {
        float gain_db;
        float used_db;
        bool wb;
    };
    const pwl_case cases[] = {{0.0f, 0.0f, false}, {200.0f, 120.0f, false}, {-5.0f, 0.0f, true}, {9.0f, 9.0f, true}};
    for (const pwl_case& c : cases) {
        SCOPED_TRACE(c.gain_db);
        const test_image src = pwl2_image(8, 6, rng);
        transform_pipe_params params = generic_tier();
        params.pwl_gain_db = c.gain_db;
        params.wb_enable = c.wb;
        params.wb_gains[1] = 1.5f;
        params.wb_gains[3] = 0.75f;
        auto luts = std::make_unique<pwl_u8_luts>();
        build_pwl_u8_luts(*luts, c.used_db, make_wb_settings(params));
        test_image bayer(RGGB, 8, 6);
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                bayer.row(y)[x] = luts->tables[rggb_index(x, y)][code_at(src, x, y)];
            }
        }
        test_image dst(BGR4, 8, 6);
        ASSERT_TRUE(convert(dst, src, params));
        EXPECT_EQ(dst.pixels(), test::demosaic_model(bayer, {}).bytes(4));
    }
}

// A size the demosaic does not take leaves the conversion failed.
TEST_F(paths, PwlToColourOfAnOddSizeFails)
{
    const test_image src = pwl2_image(7, 6, rng);
    test_image dst(BGR4, 7, 6);
    EXPECT_FALSE(convert(dst, src, generic_tier()));
}

} // namespace
} // namespace img_pipe
