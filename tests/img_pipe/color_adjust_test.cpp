/*
 * Tests the C colour-adjust kernels on four things: which saturation/hue and brightness/contrast
 * kernel each FourCC selects, exact one-pixel results of the integer and float variants, that
 * neutral parameters leave an image byte-identical, and that any parameters keep writes inside the
 * image. The one-pixel tests build a 1x1 source with make_source and run the kernel in place on
 * its descriptor. They then read back the first sample of each plane; 16-bit formats go through
 * put_u16 and get_u16. The last test uses the functions layer, on a state with a null pool and
 * tables built from cpu_level::arm_c.
 */
#include "kernel_test_support.h"

#include "functions.h"
#include "kernels_c/color_adjust.h"
#include "transform_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

TEST(ColourAdjust, GettersByFourcc)
{
    // One row per FourCC holding the four kernel pointers the getters must return. nullptr means
    // the format has no kernel of that kind: only the planar YUV codes get saturation/hue, grey
    // gets brightness/contrast alone, and BGR4 and I420 get neither.
    struct getter_case
    {
        const char* code;
        image_kernel saturation;
        image_kernel saturation_float;
        image_kernel brightness;
        image_kernel brightness_float;
    };
    const getter_case cases[] = {
        {"YU8p", saturation_hue_yu8p, saturation_hue_yu8p_float, brightness_contrast_y8, brightness_contrast_y8_float},
        {"YUGp", saturation_hue_yugp, saturation_hue_yugp_float, brightness_contrast_y16,
         brightness_contrast_y16_float},
        {"Y800", nullptr, nullptr, brightness_contrast_y8, brightness_contrast_y8_float},
        {"Y16 ", nullptr, nullptr, brightness_contrast_y16, brightness_contrast_y16_float},
        {"BGR4", nullptr, nullptr, nullptr, nullptr},
        {"I420", nullptr, nullptr, nullptr, nullptr},
    };
    for (const getter_case& c : cases) {
        SCOPED_TRACE(c.code);
        // The 8x8 size is arbitrary; the 0x0 check after the loop shows the getters look only at
        // the FourCC.
        const img::img_type type = img::make_img_type(img::make_fourcc(c.code), 8, 8);
        EXPECT_EQ(get_saturation_hue_kernel(type), c.saturation);
        EXPECT_EQ(get_saturation_hue_kernel_float(type), c.saturation_float);
        EXPECT_EQ(get_brightness_contrast_kernel(type), c.brightness);
        EXPECT_EQ(get_brightness_contrast_kernel_float(type), c.brightness_float);
    }
    // The size does not matter.
    EXPECT_EQ(get_brightness_contrast_kernel(img::make_img_type(img::make_fourcc("Y800"), 0, 0)), brightness_contrast_y8);
}

// Sets only saturation and hue; every other field stays as a default-constructed transform_params
// has it.
transform_params saturation_hue(float saturation, float hue)
{
    transform_params p;
    p.saturation = saturation;
    p.hue = hue;
    return p;
}

// Counterpart of saturation_hue for the brightness and contrast fields.
transform_params brightness_contrast(float brightness, float contrast)
{
    transform_params p;
    p.brightness = brightness;
    p.contrast = contrast;
    return p;
}

// A one-pixel planar image: Y, U, V samples (8 or 16 bits) after the kernel.
std::vector<int> adjust_pixel(image_kernel kernel, const char* code, int y, int u, int v, const transform_params& p)
{
    // YUGp is the only 16-bit code this helper is called with; any other code is written one byte
    // per sample.
    const bool wide = code == std::string("YUGp");
    std::vector<uint8_t> bytes;
    for (int s : {y, u, v}) {
        if (wide) {
            put_u16(bytes, static_cast<uint16_t>(s));
        } else {
            bytes.push_back(static_cast<uint8_t>(s));
        }
    }
    test_image image = make_source(img::make_fourcc(code), 1, 1, bytes);
    // The kernel changes the image in place, so the result is read back from the same descriptor's
    // planes.
    kernel(image.desc, p);
    std::vector<int> out;
    // Reads three planes, so the helper fits only planar Y/U/V formats, even for the brightness
    // kernels.
    for (int plane = 0; plane < 3; ++plane) {
        const uint8_t* s = image.desc.planes[plane].data;
        out.push_back(wide ? get_u16(s) : s[0]);
    }
    return out;
}

TEST(SaturationHue, Examples)
{
    struct example
    {
        image_kernel kernel;
        const char* code;
        float saturation, hue;
        int y, u, v;
        std::vector<int> want;
    };
    // The saturation-2 row matches U*C/32 + O clamped to the sample range: 200*64/32 - 128 = 272
    // clamps to 255, and 100*64/32 - 128 = 72. Luma 0 is left alone.
    const example examples[] = {
        // Saturation 0: every chroma sample becomes the centre; luma is never touched.
        {saturation_hue_yu8p, "YU8p", 0.0f, 0.0f, 77, 3, 250, {77, 128, 128}},
        {saturation_hue_yugp, "YUGp", 0.0f, 0.0f, 77, 3, 65000, {77, 32768, 32768}},
        {saturation_hue_yu8p_float, "YU8p", 0.0f, 0.0f, 77, 3, 250, {77, 128, 128}},        // 127.5 rounds up
        {saturation_hue_yugp_float, "YUGp", 0.0f, 0.0f, 77, 3, 65000, {77, 32768, 32768}},  // 32767.5
        // Saturation 2: C = 64, O = -128.
        {saturation_hue_yu8p, "YU8p", 2.0f, 0.0f, 0, 200, 100, {0, 255, 72}},
        // Saturation 5 is 3.99999 in fixed point (C = 127, O = -383) but 5 in single precision.
        {saturation_hue_yu8p, "YU8p", 5.0f, 0.0f, 0, 128, 128, {0, 125, 125}},
        {saturation_hue_yu8p_float, "YU8p", 5.0f, 0.0f, 0, 128, 128, {0, 130, 130}},
        // Hue 1: U becomes about 256 - U.
        {saturation_hue_yu8p, "YU8p", 1.0f, 1.0f, 0, 100, 0, {0, 156, 255}},
        // Sums are divided rounding toward zero: -48 / 32 is -1, so 192 - 1.
        {saturation_hue_yu8p, "YU8p", 0.5f, 1.0f, 0, 3, 0, {0, 191, 192}},
    };
    for (const example& e : examples) {
        // The trace names the code and both parameters, so a failing row can be told apart from
        // the others.
        SCOPED_TRACE(testing::Message() << e.code << " saturation " << e.saturation << " hue " << e.hue);
        EXPECT_EQ(adjust_pixel(e.kernel, e.code, e.y, e.u, e.v, saturation_hue(e.saturation, e.hue)), e.want);
    }
}

TEST(BrightnessContrast, Examples)
{
    struct example
    {
        image_kernel kernel;
        const char* code;
        float brightness, contrast;
        int sample;
        int want;
    };
    // Expected values follow sample*gain + offset*range, clamped. 100*2 - 0.25*256 = 136; 100*0.5
    // + 0.5*256 = 178; 200 - 256 clamps to 0. For 16 bits the offset scales by 65536: 1000 + 32768
    // = 33768.
    const example examples[] = {
        {brightness_contrast_y8, "Y800", 0.998f, 0.0f, 0, 255},        // offset x 256, truncated
        {brightness_contrast_y8_float, "Y800", 0.998f, 0.0f, 0, 254},  // offset x 255, rounded
        {brightness_contrast_y8, "Y800", 0.25f, 1.0f, 100, 136},       // gain 2, offset -0.25
        {brightness_contrast_y8_float, "Y800", 0.25f, 1.0f, 100, 136},
        {brightness_contrast_y8, "Y800", 0.25f, -1.0f, 100, 178},  // gain 0.5, offset 0.5
        {brightness_contrast_y16, "Y16 ", 0.5f, 0.0f, 1000, 33768},
        {brightness_contrast_y16_float, "Y16 ", 0.5f, 0.0f, 1000, 33768},
        {brightness_contrast_y16, "Y16 ", 1.0f, 2.0f, 65535, 65535},  // clamped
        {brightness_contrast_y8, "Y800", -1.0f, 0.0f, 200, 0},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(testing::Message() << e.code << " brightness " << e.brightness << " contrast " << e.contrast);
        // One sample per image: Y16 takes two bytes through put_u16, and Y800 takes one byte.
        std::vector<uint8_t> bytes;
        if (e.code == std::string("Y16 ")) {
            put_u16(bytes, static_cast<uint16_t>(e.sample));
        } else {
            bytes.push_back(static_cast<uint8_t>(e.sample));
        }
        test_image image = make_source(img::make_fourcc(e.code), 1, 1, bytes);
        e.kernel(image.desc, brightness_contrast(e.brightness, e.contrast));
        const uint8_t* s = image.desc.planes[0].data;
        // Y800 results are read as s[0]; Y16 results are read through get_u16 of the same plane.
        EXPECT_EQ(e.code == std::string("Y16 ") ? get_u16(s) : s[0], e.want);
    }
    // Planar YUV: the luma plane only.
    EXPECT_EQ(adjust_pixel(brightness_contrast_y8, "YU8p", 10, 20, 30, brightness_contrast(0.5f, 0.0f)),
              (std::vector<int>{138, 20, 30}));
    // Offset 0.5 in 16 bits adds 32768 to the luma 10 and gives 32778. U and V come back as
    // written.
    EXPECT_EQ(adjust_pixel(brightness_contrast_y16_float, "YUGp", 10, 20, 30, brightness_contrast(0.5f, 0.0f)),
              (std::vector<int>{32778, 20, 30}));
}

// Pairs a kernel with a FourCC it is run on. brightness_contrast_y8 and _y16 each appear twice,
// once on grey and once on planar YUV.
struct kernel_on
{
    image_kernel kernel;
    const char* code;
};

constexpr kernel_on all_kernels[] = {
    {saturation_hue_yu8p, "YU8p"},           {saturation_hue_yugp, "YUGp"},     {saturation_hue_yu8p_float, "YU8p"},
    {saturation_hue_yugp_float, "YUGp"},     {brightness_contrast_y8, "Y800"},  {brightness_contrast_y8, "YU8p"},
    {brightness_contrast_y16, "Y16 "},       {brightness_contrast_y16, "YUGp"}, {brightness_contrast_y8_float, "Y800"},
    {brightness_contrast_y16_float, "Y16 "},
};

// Neutral values change nothing; other values stay inside every row, for values the routines
// never pass too (NaN, infinities, huge hues).
TEST(ColourAdjust, NeutralValuesChangeNothingAndRowsAreKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // These parameters mix extreme finite values with NaN and infinities. Only the guards are
    // checked after them, not pixel values.
    const transform_params strange[] = {
        saturation_hue(2.5f, 0.3f),     saturation_hue(nan, 0.0f),        saturation_hue(1.0f, inf),
        saturation_hue(inf, 1e30f),     brightness_contrast(0.3f, -0.7f), brightness_contrast(nan, nan),
        brightness_contrast(-inf, inf),
    };
    // The fixed seed gives the same random sources on each run.
    std::mt19937 rng(172);
    for (const kernel_on& k : all_kernels) {
        // Widths 1 to 9 with height 3 give every small width, odd and even.
        for (int32_t w = 1; w <= 9; ++w) {
            SCOPED_TRACE(testing::Message() << k.code << " width " << w);
            const test_image src = make_source(img::make_fourcc(k.code), w, 3, rng);
            // bytes is taken from src before any kernel runs and serves as the reference for the
            // neutral pass.
            const std::vector<uint8_t> bytes = content(src.desc);
            const test_image image = bottom_up_copy(src);
            // The kernel runs on the flipped view of a bottom-up copy, not on src. guards_intact
            // then checks the copy that backs the view.
            const img::img_descriptor view = image.flipped();
            // A value-initialised transform_params is the neutral setting and must leave every
            // byte unchanged.
            k.kernel(view, transform_params{});
            EXPECT_EQ(content(view), bytes);
            for (const transform_params& p : strange) {
                // The cases are applied one after another to the same view, so each starts from
                // the previous result.
                k.kernel(view, p);
                EXPECT_TRUE(guards_intact(image));
            }
        }
    }
}

// The pipeline's brightness and contrast pass at 0 / 0, as every grey frame of the writer gets
// it, leaves the image as it was.
TEST(ColourAdjust, NeutralPassThroughThePipeline)
{
    transform_state_settings settings;
    settings.pool = nullptr;
    // No pool is given, so each call here runs on the calling thread's state alone.
    transform_state_ptr state(create_transform_state(settings));
    ASSERT_NE(state, nullptr);
    state->tables = std::make_unique<std::vector<cpu_level_function_table>>(build_cpu_level_tables(cpu_level::arm_c));
    std::mt19937 rng(1720);
    // Covers grey and planar YUV at 8 and 16 bits; the width of 33 is odd.
    for (const char* code : {"Y800", "Y16 ", "YU8p", "YUGp"}) {
        SCOPED_TRACE(code);
        test_image image = make_source(img::make_fourcc(code), 33, 5, rng);
        const std::vector<uint8_t> before = content(image.desc);
        functions::apply_brightness_contrast_params(*state, image.desc, 0.0f, 0.0f);
        EXPECT_EQ(content(image.desc), before);
        // Saturation 1 with hue 0 is the neutral pair, and it is applied to grey formats too,
        // which must stay unchanged.
        functions::apply_saturation_hue_params(*state, image.desc, 1.0f, 0.0f);
        EXPECT_EQ(content(image.desc), before);
        functions::apply_brightness_contrast_params(*state, image.desc, 0.25f, 0.0f);
        // A non-zero brightness must change the bytes. This shows the calls above reach a kernel,
        // so their equality checks mean something.
        EXPECT_NE(content(image.desc), before);
    }
}

} // namespace
