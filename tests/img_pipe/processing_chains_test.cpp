// The chain paths that the matrix demosaic, sharpness and denoise, green pre-smoothing, 2x2
// smoothing and the pixel fix complete, through transform_pipe on the generic tier: each path
// gives what its kernels give when run one after another by hand.

#include "test_image.h"
#include "transform_test_support.h"

#include "functions.h"
#include "image_helpers.h"
#include "kernels_c/matrix_demosaic.h"
#include "kernels_c/pixel_fix.h"
#include "kernels_c/sharpness_denoise.h"
#include "kernels_c/smoothing.h"
#include "transform_state.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

// The record the Bayer chain gives the matrix demosaic: colour values unclamped.
transform_params matrix_record(const transform_pipe_params& p)
{
    // The record starts value-initialised, so every field not set below stays zero and the kernel
    // sees no sharpness, denoise or scratch.
    transform_params t{};
    t.apply_matrix = p.apply_color_matrix;
    std::copy(std::begin(p.color_matrix), std::end(p.color_matrix), t.matrix);
    t.saturation = p.saturation;
    t.hue = p.hue;
    // The integer settings are scaled by 1/256; for example, brightness 300 becomes 1.171875 and
    // contrast -100 becomes -0.390625, with no clamping in either case.
    t.brightness = static_cast<float>(p.brightness) / 256.0f;
    t.contrast = static_cast<float>(p.contrast) / 256.0f;
    return t;
}

// Only sharpness and denoise are carried over; the colour fields stay zero, so the sharpness
// kernel applies no colour settings of its own.
transform_params sharpness_record(const transform_pipe_params& p)
{
    transform_params t{};
    t.sharpness = p.sharpness;
    t.denoise = p.denoise;
    return t;
}

// `state` runs the conversion under test, while `steps` builds the expected images one stage at a
// time, so the two never share cached work.
struct chains : testing::Test
{
    // SetUp runs before each test body, so every `functions::` call on `steps` uses these replaced
    // tables.
    void SetUp() override
    {
        // A second state on the generic tier converts the hand-made intermediate images.
        steps->tables = std::make_unique<std::vector<cpu_level_function_table>>(build_cpu_level_tables(cpu_level::arm_c));
    }

    bool convert(test_image& dst, const test_image& src, const transform_pipe_params& params)
    {
        // A fresh zeroed tonemapping state is made for each call, so no factors computed by one
        // conversion reach the next.
        tonemapping_state tonemapping = zeroed_tonemapping_state();
        return transform_pipe(*state, dst.desc(), src.desc(), params, &tonemapping);
    }

    // This is the single-descriptor overload: the image is both source and destination.
    bool in_place(test_image& image, const transform_pipe_params& params)
    {
        tonemapping_state tonemapping = zeroed_tonemapping_state();
        return transform_pipe(*state, image.desc(), params, &tonemapping);
    }

    // The copy is a separate image with the same format and size, so kernels can write into it
    // while the original stays as reference input.
    test_image copy_of(const test_image& image)
    {
        test_image copy(image.desc().fourcc, image.width(), image.height());
        copy_image(copy.desc(), image.desc());
        return copy;
    }

    transform_state_ptr state{create_transform_state({})};
    transform_state_ptr steps{create_transform_state({})};
    // The fixed seed makes the random images the same on every run.
    std::mt19937 rng{118};
};

// 8-bit Bayer takes the matrix demosaic for colour steps, an "I420" destination or the setting,
// straight into the destination; with luma steps through "YU8p" and sharpness and denoise.
TEST_F(chains, Bayer8MatrixDemosaicPaths)
{
    struct path
    {
        const char* name;
        uint32_t dst;
        void (*set)(transform_pipe_params&);
    };
    // Each entry pairs a destination format with a function that changes the parameters from the
    // generic-tier defaults.
    const path paths[] = {
        {"setting", BGR3, [](transform_pipe_params& p) { p.use_matrix_demosaic = true; }},
        {"colour steps", BGR4, [](transform_pipe_params& p) {
             p.saturation = 1.5f; p.hue = -0.1f; p.brightness = 300; p.contrast = -100;  // not clamped here
             p.apply_color_matrix = true;
         }},
        {"I420", I420, [](transform_pipe_params&) {}},
        {"I420 with colour", I420, [](transform_pipe_params& p) { p.hue = 0.2f; }},
        {"sharpness", BGR3, [](transform_pipe_params& p) { p.sharpness = 6; }},
        {"denoise into I420", I420, [](transform_pipe_params& p) { p.denoise = 18; p.sharpness = 2; }},
    };
    for (const path& c : paths) {
        SCOPED_TRACE(c.name);
        // The parameters are rebuilt on every pass, so settings from an earlier path never leak
        // into the next one.
        transform_pipe_params params = test::generic_tier();
        c.set(params);
        test_image src(GBRG, 24, 12);
        src.fill_random(rng);
        // With this flag the conversion must not write into the source, which is checked at the
        // end of the loop.
        src.desc().flags |= img::descriptor_flags::caller_pixels;
        const std::vector<uint8_t> before = src.memory();

        test_image expected(c.dst, 24, 12);
        // The branch order mirrors the pipe's choice: sharpness or denoise wins over an I420
        // destination. That is why "denoise into I420" expects the YU8p result converted by
        // `steps` rather than the direct I420 kernel.
        if (has_sharpness_or_denoise(params)) {
            test_image yuv(YU8p, 24, 12), sharpened(YU8p, 24, 12);
            // The demosaic writes YU8p here, so sharpness and denoise work on planar luma and
            // chroma before the final conversion.
            mhc_demosaic_bayer8(yuv.desc(), src.desc(), matrix_record(params));
            sharpness_denoise_8(sharpened.desc(), yuv.desc(), sharpness_record(params));
            ASSERT_TRUE(functions::transform_image(*steps, expected.desc(), sharpened.desc()));
        } else if (c.dst == I420) {
            // With no sharpness or denoise, an I420 destination takes the dedicated demosaic that
            // writes I420 directly.
            mhc_demosaic_bayer8_to_i420(expected.desc(), src.desc(), matrix_record(params));
        } else {
            mhc_demosaic_bayer8(expected.desc(), src.desc(), matrix_record(params));
        }
        test_image dst(c.dst, 24, 12, {3, c.dst != I420, 0});
        ASSERT_TRUE(convert(dst, src, params));
        // Only the pixels are compared, not the padding; the guards are checked separately on the
        // next line.
        EXPECT_EQ(dst.pixels(), expected.pixels());
        EXPECT_TRUE(dst.guards_intact());
        // The comparison covers the whole buffer, so any write into the caller's source, including
        // its padding, fails here.
        EXPECT_EQ(src.memory(), before);
    }
}

// Sizes the matrix demosaic does not serve make the conversion fail and leave the destination.
TEST_F(chains, Bayer8ToI420OfAnUnservedSizeFails)
{
    // The pipe serves only sizes with width at least 8 and height at least 4: 6x4 fails on width,
    // 10x2 fails on height, and 10x6 is served.
    for (const auto& [w, h] : {std::pair{6, 4}, std::pair{10, 2}, std::pair{10, 6}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        test_image src(BA81, w, h);
        src.fill_random(rng);
        test_image dst(I420, w, h);
        const std::vector<uint8_t> before = dst.memory();
        const bool served = w >= 8 && h >= 4;
        EXPECT_EQ(convert(dst, src, test::generic_tier()), served);
        if (!served) {
            // A failed conversion must leave every byte of the destination as it was before.
            EXPECT_EQ(dst.memory(), before);
        }
    }
}

// 10-, 12- and 16-bit Bayer to "RGB6" and to "Y16 " take the 16-bit matrix demosaic (through
// "YUGp" and sharpness with luma steps); green pre-smoothing comes first when asked for.
TEST_F(chains, DeepBayerMatrixDemosaicPaths)
{
    struct path
    {
        const char* name;
        uint32_t src;
        uint32_t dst;
        void (*set)(transform_pipe_params&);
    };
    const path paths[] = {
        {"16-bit to RGB6", RG16, RGB6, [](transform_pipe_params&) {}},
        {"12-bit to RGB6 with colour", BG12, RGB6, [](transform_pipe_params& p) { p.saturation = 0.5f; }},
        {"16-bit to RGB6 with sharpness", GB16, RGB6, [](transform_pipe_params& p) { p.sharpness = 4; p.denoise = 2; }},
        {"pre-smoothed 16-bit", BA16, RGB6, [](transform_pipe_params& p) { p.bayer_presmoothing = true; }},
        {"pre-smoothed 10-bit", GB10, RGB6, [](transform_pipe_params& p) { p.bayer_presmoothing = true; }},
        {"16-bit to Y16", BG16, Y16, [](transform_pipe_params&) {}},
        {"12-bit to Y16", RG12, Y16, [](transform_pipe_params&) {}},
    };
    for (const path& c : paths) {
        SCOPED_TRACE(c.name);
        transform_pipe_params params = test::generic_tier();
        c.set(params);
        test_image src(c.src, 16, 8);
        src.fill_random(rng);
        // The samples are little-endian words, so masking the high byte with 0x0F keeps each
        // 12-bit sample within 0..4095.
        if (c.src == BG12 || c.src == RG12) {
            for (int32_t y = 0; y < 8; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    src.row(y)[2 * x + 1] &= 0x0F;
                }
            }
        }
        // The source is mapped to the 16-bit Bayer format of the same phase: BG12 and BG16 give
        // BG16, GB10 and GB16 give GB16, BA16 stays BA16, and everything else gives RG16.
        const uint32_t b16 = c.src == BG12 || c.src == BG16 ? BG16 : c.src == GB10 || c.src == GB16 ? GB16
                             : c.src == BA16 ? BA16 : RG16;
        test_image unpacked(b16, 16, 8);
        // Because of the short-circuit, the unpacking is still tried when the source is already
        // that 16-bit format; only then may it fail, and the next lines copy the source instead.
        ASSERT_TRUE(functions::transform_image(*steps, unpacked.desc(), src.desc()) || b16 == c.src);
        if (b16 == c.src) {
            copy_image(unpacked.desc(), src.desc());
        }
        // The pre-smoothing reads `unpacked` and writes `work`, so `work` begins as a copy and
        // stays unsmoothed when pre-smoothing is off.
        test_image work = copy_of(unpacked);
        if (params.bayer_presmoothing) {
            smooth_bayer_green_16(work.desc(), unpacked.desc());
        }
        test_image expected(c.dst, 16, 8);
        if (c.dst == Y16) {
            // A Y16 destination gets default parameters, so no colour settings reach the demosaic
            // on this path.
            mhc_demosaic_bayer16(expected.desc(), work.desc(), transform_params{});
        } else if (has_sharpness_or_denoise(params)) {
            test_image yuv(YUGp, 16, 8), sharpened(YUGp, 16, 8);
            mhc_demosaic_bayer16(yuv.desc(), work.desc(), matrix_record(params));
            sharpness_denoise_16(sharpened.desc(), yuv.desc(), sharpness_record(params));
            ASSERT_TRUE(functions::transform_image(*steps, expected.desc(), sharpened.desc()));
        } else {
            mhc_demosaic_bayer16(expected.desc(), work.desc(), matrix_record(params));
        }
        test_image dst(c.dst, 16, 8, {2, true, 0});
        // The pipe is handed the original packed or deep source and must do the unpacking and
        // pre-smoothing itself.
        ASSERT_TRUE(convert(dst, src, params));
        EXPECT_EQ(dst.pixels(), expected.pixels());
        EXPECT_TRUE(dst.guards_intact());
    }
}

// Bayer images in place: with luma or colour steps the matrix demosaic, then back into the
// mosaic (8-bit through "YU8p" or "BGR3", 16-bit through "RGB6").
TEST_F(chains, BayerInPlaceThroughTheMatrixDemosaic)
{
    struct path
    {
        const char* name;
        uint32_t fourcc;
        void (*set)(transform_pipe_params&);
    };
    const path paths[] = {
        {"8-bit with sharpness", BA81, [](transform_pipe_params& p) { p.sharpness = 5; }},
        {"8-bit with saturation", GRBG, [](transform_pipe_params& p) { p.saturation = 1.7f; }},
        {"16-bit with hue", RG16, [](transform_pipe_params& p) { p.hue = 0.3f; }},
    };
    for (const path& c : paths) {
        SCOPED_TRACE(c.name);
        transform_pipe_params params = test::generic_tier();
        c.set(params);
        test_image image(c.fourcc, 16, 8);
        image.fill_random(rng);
        // `expected` keeps the mosaic format, so converting into it turns the demosaicked image
        // back into a mosaic of the same phase.
        test_image expected = copy_of(image);
        // The 16-bit path always goes through RGB6; its only case sets hue, so no sharpness step
        // is modelled here.
        if (c.fourcc == RG16) {
            test_image rgb(RGB6, 16, 8);
            mhc_demosaic_bayer16(rgb.desc(), image.desc(), matrix_record(params));
            ASSERT_TRUE(functions::transform_image(*steps, expected.desc(), rgb.desc()));
        } else if (has_sharpness_or_denoise(params)) {
            test_image yuv(YU8p, 16, 8), sharpened(YU8p, 16, 8);
            mhc_demosaic_bayer8(yuv.desc(), image.desc(), matrix_record(params));
            sharpness_denoise_8(sharpened.desc(), yuv.desc(), sharpness_record(params));
            ASSERT_TRUE(functions::transform_image(*steps, expected.desc(), sharpened.desc()));
        } else {
            test_image bgr(BGR3, 16, 8);
            mhc_demosaic_bayer8(bgr.desc(), image.desc(), matrix_record(params));
            ASSERT_TRUE(functions::transform_image(*steps, expected.desc(), bgr.desc()));
        }
        ASSERT_TRUE(in_place(image, params));
        EXPECT_EQ(image.pixels(), expected.pixels());
    }
}

// Green pre-smoothing before the edge-directed demosaic, in raw copies and in place; below 4 x 4
// the work image is a plain copy.
TEST_F(chains, GreenPresmoothingPaths)
{
    // The Bayer input is RGGB rather than 16-bit, so this case takes the edge-directed demosaic
    // instead of the matrix demosaic.
    transform_pipe_params params = test::generic_tier();
    params.bayer_presmoothing = true;

    test_image src(RGGB, 16, 8);
    src.fill_random(rng);
    // `src` is used again for the raw copy below, so that result also relies on this conversion
    // leaving the caller's pixels unchanged.
    src.desc().flags |= img::descriptor_flags::caller_pixels;
    test_image smoothed(RGGB, 16, 8);
    smooth_bayer_green_8(smoothed.desc(), src.desc());
    test_image expected(BGR3, 16, 8);
    // Default parameters leave pre-smoothing as the only extra step between source and demosaic.
    ASSERT_TRUE(functions::transform_by_edge_to_dst(*steps, expected.desc(), smoothed.desc(), transform_params{}));
    test_image dst(BGR3, 16, 8);
    ASSERT_TRUE(convert(dst, src, params));
    EXPECT_EQ(dst.pixels(), expected.pixels());

    // A raw copy into the same mosaic format still receives the pre-smoothing.
    test_image raw(RGGB, 16, 8);
    ASSERT_TRUE(convert(raw, src, params));
    EXPECT_EQ(raw.pixels(), smoothed.pixels());

    test_image src16(BG16, 8, 6);
    src16.fill_random(rng);
    test_image smoothed16(BG16, 8, 6);
    smooth_bayer_green_16(smoothed16.desc(), src16.desc());
    // A 16-bit source copied to RAW2 receives the 16-bit pre-smoothing; 8x6 is still at least 4 x
    // 4.
    test_image raw16(RAW2, 8, 6);
    ASSERT_TRUE(convert(raw16, src16, params));
    EXPECT_EQ(raw16.pixels(), smoothed16.pixels());

    // At 2x2 the image is below 4 x 4, so the raw output must equal the input byte for byte.
    test_image tiny(GRBG, 2, 2);
    tiny.fill_random(rng);
    test_image tiny_raw(RAW1, 2, 2);
    ASSERT_TRUE(convert(tiny_raw, tiny, params));
    EXPECT_EQ(tiny_raw.pixels(), tiny.pixels());
}

// The mono chain: 2x2 smoothing of "Y800", the pixel fix of "Y800" and "Y16 ", then sharpness
// and denoise into the destination.
TEST_F(chains, MonoPixelFixesAndSharpness)
{
    struct path
    {
        const char* name;
        uint32_t fourcc;
        uint32_t dst;
        void (*set)(transform_pipe_params&);
    };
    const path paths[] = {
        {"2x2 smoothing", Y800, BGR4, [](transform_pipe_params& p) { p.smooth_2x2 = true; }},
        {"pixel fix", Y800, Y800, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {"pixel fix 16-bit", Y16, Y16, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {"pixel fix and sharpness", Y800, BGR3, [](transform_pipe_params& p) { p.r5x1_fix = true; p.sharpness = 9; }},
        {"denoise 16-bit", Y16, Y16, [](transform_pipe_params& p) { p.denoise = 25; }},
    };
    for (const path& c : paths) {
        SCOPED_TRACE(c.name);
        transform_pipe_params params = test::generic_tier();
        c.set(params);
        test_image src(c.fourcc, 24, 16);
        src.fill_random(rng, 40, 180);
        src.desc().flags |= img::descriptor_flags::caller_pixels;

        // The stages run in the same order as the pipe: 2x2 smoothing, then the pixel fix, then
        // sharpness and denoise, each changing `work` in turn.
        test_image work = copy_of(src);
        if (params.smooth_2x2) {
            smooth_2x2_y8(work.desc());
        }
        if (params.r5x1_fix) {
            // Whole 64-bit words hold at least r5x1_state_bytes bytes, 8-byte aligned; for
            // example, 20 bytes gives 3 words, which is 24 bytes.
            std::vector<uint64_t> memory(r5x1_state_bytes(img::img_type_of(work.desc())) / 8 + 1);
            transform_params fix{};
            fix.scratch = memory.data();
            // The reported size is the full vector, which may exceed the requested byte count by
            // up to 8 bytes.
            fix.scratch_bytes = memory.size() * 8;
            apply_r5x1_pixelfix(work.desc(), fix);
        }
        // Without sharpness or denoise, `final_image` is simply `work`, unchanged.
        test_image final_image = copy_of(work);
        if (has_sharpness_or_denoise(params)) {
            ASSERT_TRUE(functions::transform_sharpness_denoise(*steps, final_image.desc(), work.desc(),
                                                               params.sharpness, params.denoise));
        }
        test_image expected(c.dst, 24, 16);
        // When the formats match, the expected image is a plain copy; otherwise `steps` converts
        // it into the destination format.
        if (c.dst == c.fourcc) {
            copy_image(expected.desc(), final_image.desc());
        } else {
            ASSERT_TRUE(functions::transform_image(*steps, expected.desc(), final_image.desc()));
        }
        test_image dst(c.dst, 24, 16);
        ASSERT_TRUE(convert(dst, src, params));
        EXPECT_EQ(dst.pixels(), expected.pixels());

        // In place the image itself carries the result.
        if (c.dst == c.fourcc) {
            test_image image = copy_of(src);
            ASSERT_TRUE(in_place(image, params));
            EXPECT_EQ(image.pixels(), expected.pixels());
        }
    }
}

} // namespace
} // namespace img_pipe
