// Which steps the routines choose and what each step receives, observed through recording
// kernels in the operation slots (matrix demosaic, sharpness, white balance, colour adjustment,
// 2x2 smoothing) on top of the generic tier's conversions.

#include "test_image.h"

#include "image_helpers.h"
#include "lut_context.h"
#include "transform_state.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

struct step
{
    std::string op;
    uint32_t dst = 0;
    uint32_t src = 0;
    const uint8_t* src_data = nullptr;
    transform_params params;
};

std::vector<step>* steps = nullptr;

void record(const char* op, const img::img_descriptor& dst, const img::img_descriptor& src,
            const transform_params& params)
{
    steps->push_back({op, dst.fourcc, src.fourcc, src.planes[0].data, params});
}

// The matrix demosaic stand-in writes a flat image: Y 100 with neutral chroma for "YU8p" and
// "YUGp", U 90 and V 160 for "I420" (so that the chroma planes can be told apart), or 100 in
// every byte of the other formats.
void fake_matrix(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& params)
{
    record("matrix", dst, src, params);
    const uint32_t planes = img::get_plane_count(dst.fourcc);
    const bool i420 = dst.fourcc == I420;
    const uint8_t values[3] = {100, uint8_t(i420 ? 90 : 128), uint8_t(i420 ? 160 : 128)};
    for (uint32_t p = 0; p < planes && p < 3; ++p) {
        fill(planes > 1 ? make_plane_descriptor(dst, static_cast<int>(p)) : dst, values[p]);
    }
}

void fake_sharpen(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& params)
{
    record("sharpen", dst, src, params);
    copy_image(dst, src);
}

// White balance stand-in: marks the image it changes by adding 1 to its first byte.
void fake_wb(const img::img_descriptor& image, const transform_params& params)
{
    record("wb", image, image, params);
    ++image.planes[0].data[0];
}

void fake_brightness(const img::img_descriptor& image, const transform_params& params)
{
    record("brightness", image, image, params);
}

void fake_saturation(const img::img_descriptor& image, const transform_params& params)
{
    record("saturation", image, image, params);
}

void fake_smooth(const img::img_descriptor& image, const transform_params& params, const img::img_descriptor&)
{
    record("smooth", image, image, params);
}

bool bayer(uint32_t f)
{
    return f == BA81 || f == GBRG || f == GRBG || f == RGGB || f == BG16 || f == GB16 || f == BA16 || f == RG16;
}

entry_kernel matrix_finder(img::img_type, img::img_type src)
{
    return bayer(src.fourcc) ? fake_matrix : nullptr;
}

entry_kernel sharpen_finder(img::img_type, img::img_type)
{
    return fake_sharpen;
}

image_kernel wb_getter(img::img_type image)
{
    return bayer(image.fourcc) ? fake_wb : nullptr;
}

image_kernel brightness_getter(img::img_type)
{
    return fake_brightness;
}

image_kernel saturation_getter(img::img_type)
{
    return fake_saturation;
}

struct choices : testing::Test
{
    choices()
    {
        steps = &log;
        transform_state_settings settings;
        settings.pool = nullptr;
        state.reset(create_transform_state(settings));
        cpu_level_function_table t = get_arm_c_function_table();
        t.transform_by_matrix_to_dst = matrix_finder;
        t.transform_sharpness_denoise = sharpen_finder;
        t.apply_whitebalance = wb_getter;
        t.apply_brightness_contrast_params = brightness_getter;
        t.apply_saturation_hue_params = saturation_getter;
        t.apply_2x2_smooth_y8 = fake_smooth;
        state->tables = std::make_unique<std::vector<cpu_level_function_table>>(1, t);
        state->cpu_level_mask = cpu_level::arm_c;
    }
    ~choices() override { steps = nullptr; }

    transform_pipe_params params() const
    {
        transform_pipe_params p;
        p.cpu_level_mask = cpu_level::arm_c;
        return p;
    }

    bool convert(test_image& dst, const test_image& src, const transform_pipe_params& p)
    {
        tonemapping_state tm = zeroed_tonemapping_state();
        return transform_pipe(*state, dst.desc(), src.desc(), p, &tm);
    }

    bool in_place(test_image& image, const transform_pipe_params& p)
    {
        tonemapping_state tm = zeroed_tonemapping_state();
        return transform_pipe(*state, image.desc(), p, &tm);
    }

    std::vector<std::string> ops() const
    {
        std::vector<std::string> out;
        for (const step& s : log) {
            out.push_back(s.op + " " + img::fourcc_text(s.dst) + "<" + img::fourcc_text(s.src));
        }
        return out;
    }

    std::vector<step> log;
    transform_state_ptr state;
    std::mt19937 rng{8};
};

using ops_list = std::vector<std::string>;

// 8-bit Bayer to colour: the edge-directed demosaic unless a colour or luma step, a planar
// destination or the matrix setting asks for the matrix demosaic.
TEST_F(choices, BayerDemosaicChoice)
{
    struct choice_case
    {
        const char* name;
        uint32_t dst;
        void (*set)(transform_pipe_params&);
        ops_list expected;
    };
    const choice_case cases[] = {
        {"defaults", BGR3, [](transform_pipe_params&) {}, {}},
        {"empia fix", BGR4, [](transform_pipe_params& p) { p.empia_fix = true; }, {}},
        {"colour matrix", BGR3, [](transform_pipe_params& p) { p.apply_color_matrix = true; }, {}},
        {"matrix setting", BGR3, [](transform_pipe_params& p) { p.use_matrix_demosaic = true; },
         {"matrix BGR3<BA81"}},
        {"hue", BGR4, [](transform_pipe_params& p) { p.hue = 0.25f; }, {"matrix BGR4<BA81"}},
        {"gamma", BGR3, [](transform_pipe_params& p) { p.gamma = 2.2f; }, {"matrix YU8p<BA81"}},
        {"sharpness", BGR3, [](transform_pipe_params& p) { p.sharpness = 3; },
         {"matrix YU8p<BA81", "sharpen YU8p<YU8p"}},
        {"I420", I420, [](transform_pipe_params&) {}, {"matrix I420<BA81"}},
        {"YV12", YV12, [](transform_pipe_params&) {}, {"matrix I420<BA81"}},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        test_image src(BA81, 8, 4);
        src.fill_random(rng);
        test_image dst(c.dst, 8, 4);
        transform_pipe_params p = params();
        c.set(p);
        ASSERT_TRUE(convert(dst, src, p));
        EXPECT_EQ(ops(), c.expected);
    }
}

// Through "YU8p" the gamma table applies to the luma before the conversion into the destination.
TEST_F(choices, GammaThroughPlanarYuv)
{
    test_image src(GRBG, 8, 4);
    test_image dst(BGR4, 8, 4);
    transform_pipe_params p = params();
    p.gamma = 2.2f;
    ASSERT_TRUE(convert(dst, src, p));
    gamma_luts luts;
    build_gamma_luts(luts, 2.2f);
    const uint8_t g = luts.t8[100];
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* px = dst.row(y) + 4 * x;
            ASSERT_EQ((std::vector<uint8_t>{px[0], px[1], px[2], px[3]}), (std::vector<uint8_t>{g, g, g, 255}));
        }
    }
}

// The matrix demosaic gets the colour parameters unclamped and never the green smoothing; a
// "YV12" destination reaches it as "I420" with the chroma planes exchanged.
TEST_F(choices, MatrixDemosaicParameters)
{
    test_image src(RGGB, 8, 4);
    test_image dst(YV12, 8, 4);
    transform_pipe_params p = params();
    p.brightness = 300;
    p.contrast = -100;
    p.saturation = 9.0f;
    p.hue = -3.0f;
    p.empia_fix = true;
    p.apply_color_matrix = true;
    ASSERT_TRUE(convert(dst, src, p));
    ASSERT_EQ(log.size(), 1u);
    const transform_params& t = log[0].params;
    EXPECT_FLOAT_EQ(t.brightness, 300.0f / 256.0f);
    EXPECT_FLOAT_EQ(t.contrast, -100.0f / 256.0f);
    EXPECT_FLOAT_EQ(t.saturation, 9.0f);
    EXPECT_FLOAT_EQ(t.hue, -3.0f);
    EXPECT_FALSE(t.green_smoothing);
    EXPECT_TRUE(t.apply_matrix);
    EXPECT_TRUE(std::equal(std::begin(t.matrix), std::end(t.matrix), std::begin(p.color_matrix)));
    EXPECT_FALSE(t.wb);
    // U went into the view's plane 1, which is plane 2 of the "YV12" image; V into its plane 1.
    const img::img_descriptor& d = dst.desc();
    EXPECT_EQ(d.planes[0].data[0], 100);
    EXPECT_EQ(d.planes[1].data[0], 160);
    EXPECT_EQ(d.planes[2].data[0], 90);
}

// White balance runs on a copy of the caller's pixels, or on the source itself; its gains are
// clamped to 0..4.
TEST_F(choices, WhiteBalanceOnTheWorkImage)
{
    for (uint32_t flags : {uint32_t{img::descriptor_flags::caller_pixels}, 0u}) {
        log.clear();
        test_image src(GBRG, 8, 4);
        src.fill_random(rng, 0, 200);
        src.desc().flags = flags;
        const std::vector<uint8_t> before = src.pixels();
        test_image dst(BGR3, 8, 4);
        transform_pipe_params p = params();
        p.wb_enable = true;
        const float gains[4] = {5.0f, -1.0f, 1.5f, 2.0f};
        std::copy(std::begin(gains), std::end(gains), p.wb_gains);
        ASSERT_TRUE(convert(dst, src, p));
        ASSERT_EQ(ops(), (ops_list{"wb GBRG<GBRG"}));
        EXPECT_TRUE(log[0].params.wb);
        const float clamped[4] = {4.0f, 0.0f, 1.5f, 2.0f};
        EXPECT_TRUE(std::equal(std::begin(clamped), std::end(clamped), log[0].params.wb_gains));
        const bool callers = flags != 0;
        EXPECT_EQ(log[0].src_data == src.desc().planes[0].data, !callers);
        std::vector<uint8_t> expected = before;
        if (!callers) {
            ++expected[0];
        }
        EXPECT_EQ(src.pixels(), expected);
    }

    // Deep Bayer: no conversion carries white balance to 8 bits, so it runs on the 8-bit image.
    log.clear();
    test_image deep(BG12, 8, 4);
    test_image dst(BGR4, 8, 4);
    transform_pipe_params p = params();
    p.wb_enable = true;
    ASSERT_TRUE(convert(dst, deep, p));
    EXPECT_EQ(ops(), (ops_list{"wb BA81<BA81"}));
}

// 16-bit Bayer to "RGB6" always takes the matrix demosaic; the caller's pixels are copied once
// even without any processing.
TEST_F(choices, Bayer16ToRgb64)
{
    for (uint32_t flags : {uint32_t{img::descriptor_flags::caller_pixels}, 0u}) {
        log.clear();
        test_image src(RG16, 8, 4);
        src.desc().flags = flags;
        test_image dst(RGB6, 8, 4);
        ASSERT_TRUE(convert(dst, src, params()));
        ASSERT_EQ(ops(), (ops_list{"matrix RGB6<RG16"}));
        EXPECT_EQ(log[0].src_data == src.desc().planes[0].data, flags == 0);
    }
    // 10-bit packed sources are unpacked to 16 bits first; gamma goes through "YUGp".
    log.clear();
    test_image packed(BGAp, 8, 4);
    test_image dst(RGB6, 8, 4);
    transform_pipe_params p = params();
    p.gamma = 0.8f;
    ASSERT_TRUE(convert(dst, packed, p));
    EXPECT_EQ(ops(), (ops_list{"matrix YUGp<BG16"}));
}

// The mono chain: 2x2 smoothing only on "Y800" and then no other fix; brightness and contrast
// always run, clamped before the division by 256.
TEST_F(choices, MonoChain)
{
    struct mono_case
    {
        const char* name;
        uint32_t fourcc;
        void (*set)(transform_pipe_params&);
        ops_list expected;
    };
    const mono_case cases[] = {
        {"defaults", Y800, [](transform_pipe_params&) {}, {"brightness Y800<Y800"}},
        {"smoothing", Y800, [](transform_pipe_params& p) { p.smooth_2x2 = true; p.empia_fix = true; },
         {"smooth Y800<Y800", "brightness Y800<Y800"}},
        {"smoothing on 16 bit", Y16, [](transform_pipe_params& p) { p.smooth_2x2 = true; p.empia_fix = true; },
         {"brightness Y16 <Y16 "}},
        {"sharpness", Y16, [](transform_pipe_params& p) { p.sharpness = 2; p.denoise = 1; },
         {"sharpen Y16 <Y16 "}},
        {"sharpness with a step", Y800, [](transform_pipe_params& p) { p.sharpness = 2; p.contrast = 5; },
         {"brightness Y800<Y800", "sharpen Y800<Y800"}},
    };
    for (const mono_case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        test_image src(c.fourcc, 8, 4);
        test_image dst(c.fourcc, 8, 4);
        transform_pipe_params p = params();
        c.set(p);
        ASSERT_TRUE(convert(dst, src, p));
        EXPECT_EQ(ops(), c.expected);
        if (c.expected.back() == "sharpen Y16 <Y16 ") {
            EXPECT_EQ(log.back().params.sharpness, 2);
            EXPECT_EQ(log.back().params.denoise, 1);
        }
    }

    log.clear();
    test_image image(Y800, 8, 4);
    transform_pipe_params p = params();
    p.brightness = 300;
    p.contrast = -100;
    ASSERT_TRUE(in_place(image, p));
    ASSERT_EQ(ops(), (ops_list{"brightness Y800<Y800"}));
    EXPECT_FLOAT_EQ(log[0].params.brightness, 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(log[0].params.contrast, -64.0f / 256.0f);
}

// Packed YUV to itself: copied without steps; with a colour step through "YU8p", where
// saturation and hue arrive clamped and brightness and contrast run as well.
TEST_F(choices, PackedYuvColourSteps)
{
    test_image src(YUY2, 8, 2);
    src.fill_random(rng);
    test_image dst(YUY2, 8, 2);
    ASSERT_TRUE(convert(dst, src, params()));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(dst.pixels(), src.pixels());

    transform_pipe_params p = params();
    p.saturation = 9.0f;
    p.hue = -3.0f;
    ASSERT_TRUE(convert(dst, src, p));
    ASSERT_EQ(ops(), (ops_list{"saturation YU8p<YU8p", "brightness YU8p<YU8p"}));
    EXPECT_FLOAT_EQ(log[0].params.saturation, 4.0f);
    EXPECT_FLOAT_EQ(log[0].params.hue, -1.0f);
}

} // namespace
} // namespace img_pipe
