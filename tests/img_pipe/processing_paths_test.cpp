// The processing paths of the routines as the parameters select them, through transform_pipe on
// the generic tier, each against a composition of references: PWL sources, white balance,
// tonemapping and the empia fix. Bands on a pool of 8 threads give what one thread gives.

#include "bayer_model.h"
#include "reference_models.h"
#include "test_image.h"
#include "transform_test_support.h"

#include "kernels_c/pwl.h"
#include "kernels_c/tonemapping.h"
#include "lut_context.h"
#include "tonemapping.h"
#include "transform_state.h"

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
    transform_pipe_params params = test::generic_tier();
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
        transform_pipe_params params = test::generic_tier();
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
    EXPECT_FALSE(convert(dst, src, test::generic_tier()));
}

// The same pixels in an image of its own, without padding.
test_image copy_of(const test_image& src)
{
    test_image copy(src.desc().fourcc, src.width(), src.height());
    const std::vector<uint8_t> pixels = src.pixels();
    std::copy(pixels.begin(), pixels.end(), copy.row(0));
    return copy;
}

transform_pipe_params manual_tonemapping()
{
    transform_pipe_params p = test::generic_tier();
    p.tonemapping.enable = true;
    p.tonemapping.auto_factors = false;  // all factors 0: global level 0.4, exponent 0.5, scale 1
    return p;
}

constexpr tonemapping_factors default_manual_factors{1.0f, 0.0f, 0.4f, 0.5f, 1.0f, 0.0f};

std::unique_ptr<tonemap_lut_store> fresh_store()
{
    return std::make_unique<tonemap_lut_store>();
}

std::vector<uint8_t> grey_to_bgr4(const std::vector<uint8_t>& grey)
{
    std::vector<uint8_t> out;
    for (uint8_t g : grey) {
        out.insert(out.end(), {g, g, g, 255});
    }
    return out;
}

// Mono: manual factors through the u8 table; a scale without an exponent tonemaps nothing.
TEST_F(paths, MonoManualTonemapping)
{
    test_image src(Y800, 12, 6);
    src.fill_random(rng);
    src.desc().flags = img::descriptor_flags::caller_pixels;
    const std::vector<uint8_t> before = src.pixels();
    std::vector<uint8_t> mapped;
    auto store = fresh_store();
    const uint8_t* table = get_tonemap_lut_u8(*store, default_manual_factors);
    for (uint8_t v : before) {
        mapped.push_back(table[v]);
    }
    test_image dst(BGR4, 12, 6);
    ASSERT_TRUE(convert(dst, src, manual_tonemapping()));
    EXPECT_EQ(dst.pixels(), grey_to_bgr4(mapped));
    EXPECT_EQ(src.pixels(), before);

    transform_pipe_params half = manual_tonemapping();
    half.tonemapping.out_scale = 2.0f;
    ASSERT_TRUE(convert(dst, src, half));
    EXPECT_EQ(dst.pixels(), grey_to_bgr4(before));
}

// Automatic factors on a 16-bit image: computed from the frame, reported in the tonemapping
// state, applied through the u16 table.
TEST_F(paths, MonoAutomaticTonemappingReportsItsFactors)
{
    test_image src(Y16, 40, 30);
    src.fill_random(rng);
    test_image reference = copy_of(src);
    transform_pipe_params params = test::generic_tier();
    params.tonemapping.enable = true;
    params.tonemapping.intensity = 0.5f;
    params.tonemapping.light_adaptation = 0.3f;

    std::unique_ptr<lut_context, void (*)(lut_context*)> context(create_lut_context(), destroy_lut_context);
    const tonemapping_factors factors = calc_tonemapping_factors(reference.desc(), *context, 0.5f, 0.3f);
    ASSERT_NE(factors.out_scale, 0.0f);
    tonemap_y16(reference.desc(), factors, context->tonemap);

    test_image dst(Y16, 40, 30);
    ASSERT_TRUE(convert(dst, src, params));
    EXPECT_EQ(dst.pixels(), reference.pixels());
    EXPECT_TRUE(tonemapping.valid);
    EXPECT_EQ(tonemapping.intensity, 0.5f);
    EXPECT_EQ(tonemapping.global_level, factors.global_level);
    EXPECT_EQ(tonemapping.contrast_exponent, factors.contrast_exponent);
    EXPECT_EQ(tonemapping.out_scale, factors.out_scale);
    EXPECT_EQ(tonemapping.out_offset, factors.out_offset);

    // A uniform frame is reported with no factors and left as it is.
    test_image uniform(Y16, 40, 30);
    uniform.fill_random(rng, 77, 77);
    ASSERT_TRUE(convert(dst, uniform, params));
    EXPECT_EQ(dst.pixels(), uniform.pixels());
    EXPECT_EQ(tonemapping.out_scale, 0.0f);
}

// 8-bit Bayer: tonemapping of a copy of the caller's pixels through the 2D table, then the
// edge-directed demosaic.
TEST_F(paths, BayerManualTonemapping)
{
    for (uint32_t f : {BA81, GBRG}) {
        SCOPED_TRACE(img::fourcc_text(f));
        test_image src(f, 10, 6);
        src.fill_random(rng);
        src.desc().flags = img::descriptor_flags::caller_pixels;
        const std::vector<uint8_t> before = src.pixels();
        test_image tonemapped = copy_of(src);
        std::vector<uint8_t> scratch(20);
        tonemap_bayer8(tonemapped.desc(), default_manual_factors, *fresh_store(), scratch.data(), scratch.size());

        test_image dst(BGR3, 10, 6);
        ASSERT_TRUE(convert(dst, src, manual_tonemapping()));
        EXPECT_EQ(dst.pixels(), test::demosaic_model(tonemapped, {}).bytes(3));
        EXPECT_EQ(src.pixels(), before);
    }
}

// 16-bit Bayer in place without colour steps: tonemapping on the image itself.
TEST_F(paths, Bayer16InPlaceTonemapping)
{
    test_image image(BG16, 8, 6);
    image.fill_random(rng);
    test_image reference = copy_of(image);
    std::vector<uint8_t> scratch(32);
    tonemap_bayer16(reference.desc(), default_manual_factors, *fresh_store(), scratch.data(), scratch.size());
    ASSERT_TRUE(transform_pipe(*state, image.desc(), manual_tonemapping(), &tonemapping));
    EXPECT_EQ(image.pixels(), reference.pixels());
}

// Packed YUV in place tonemaps the luma; "YUY2" to "YUY2" does not tonemap.
TEST_F(paths, PackedYuvTonemapsLumaOnlyInPlace)
{
    test_image image(YUY2, 8, 4);
    image.fill_random(rng);
    const std::vector<uint8_t> before = image.pixels();
    auto store = fresh_store();
    const uint8_t* table = get_tonemap_lut_u8(*store, default_manual_factors);
    std::vector<uint8_t> want = before;
    for (std::size_t i = 0; i < want.size(); i += 2) {
        want[i] = table[want[i]];  // Y U Y V: every even byte is luma
    }
    test_image copy(YUY2, 8, 4);
    ASSERT_TRUE(convert(copy, image, manual_tonemapping()));
    EXPECT_EQ(copy.pixels(), before);
    ASSERT_TRUE(transform_pipe(*state, image.desc(), manual_tonemapping(), &tonemapping));
    EXPECT_EQ(image.pixels(), want);
}

// PWL with tonemapping: float Bayer with white balance, tonemapped, to 8 bits without the gain,
// then demosaicked.
TEST_F(paths, PwlTonemappedThroughFloatBayer)
{
    const test_image src = pwl2_image(8, 6, rng);
    transform_pipe_params params = manual_tonemapping();
    params.pwl_gain_db = 40.0f;  // not applied after tonemapping
    params.wb_enable = true;
    params.wb_gains[2] = 2.0f;
    const float gains[4] = {1.0f, 1.0f, 2.0f, 1.0f};

    test_image linear(RGf0, 8, 6);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const float v = static_cast<float>(pwl_decompand(code_at(src, x, y))) / 16777216.0f;
            const float g = std::min(v * gains[rggb_index(x, y)], 1.0f);
            std::memcpy(linear.row(y) + 4 * x, &g, 4);
        }
    }
    std::vector<uint8_t> scratch(64);
    tonemap_bayer_float(linear.desc(), default_manual_factors, *fresh_store(), scratch.data(), scratch.size());
    test_image bayer(RGGB, 8, 6);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            float v;
            std::memcpy(&v, linear.row(y) + 4 * x, 4);
            bayer.row(y)[x] = static_cast<uint8_t>(std::clamp(std::trunc(v * 255.0f + 0.5f), 0.0f, 255.0f));
        }
    }
    test_image dst(BGR4, 8, 6);
    ASSERT_TRUE(convert(dst, src, params));
    EXPECT_EQ(dst.pixels(), test::demosaic_model(bayer, {}).bytes(4));
}

// Which of the gains (red, green on red rows, blue, green on blue rows) a cell of a Bayer image
// of any depth takes: a green's row neighbour is red or blue.
int gain_index(uint32_t fourcc, int32_t x, int32_t y)
{
    const uint32_t f = test::bayer8_format(img::get_bayer_phase(fourcc));
    switch (test::bayer_cell(f, x, y)) {
    case test::cell_colour::red: return 0;
    case test::cell_colour::blue: return 2;
    default: return test::bayer_cell(f, x ^ 1, y) == test::cell_colour::red ? 1 : 3;
    }
}

// White balance as the kernels apply it: 8- and 16-bit samples times trunc(gain x 64) / 64,
// limited to the top.
void model_white_balance(test_image& image, const float (&gains)[4])
{
    const bool sixteen = img::get_fourcc_info(image.desc().fourcc).bits_per_pixel == 16;
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const int g = static_cast<int>(std::min(gains[gain_index(image.desc().fourcc, x, y)] * 64.0f, 255.0f));
            uint8_t* p = image.row(y) + (sixteen ? 2 * x : x);
            if (sixteen) {
                const int v = std::min((p[0] | p[1] << 8) * g / 64, 65535);
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
            } else {
                p[0] = static_cast<uint8_t>(std::min(p[0] * g / 64, 255));
            }
        }
    }
}

transform_pipe_params white_balanced()
{
    transform_pipe_params p = test::generic_tier();
    p.wb_enable = true;
    const float gains[4] = {1.5f, 0.75f, 2.25f, 1.0f};
    std::copy(std::begin(gains), std::end(gains), p.wb_gains);
    return p;
}

constexpr float wb_gains_used[4] = {1.5f, 0.75f, 2.25f, 1.0f};

// 8-bit Bayer to colour: white balance of the work image (a copy of the caller's pixels, else
// the source itself), then the edge-directed demosaic.
TEST_F(paths, BayerWhiteBalanceBeforeTheDemosaic)
{
    for (uint32_t flags : {img::descriptor_flags::caller_pixels, 0u}) {
        test_image src(GRBG, 12, 6);
        src.fill_random(rng);
        src.desc().flags = flags;
        const std::vector<uint8_t> before = src.pixels();
        test_image balanced = copy_of(src);
        model_white_balance(balanced, wb_gains_used);
        test_image dst(BGR4, 12, 6);
        ASSERT_TRUE(convert(dst, src, white_balanced()));
        EXPECT_EQ(dst.pixels(), test::demosaic_model(balanced, {}).bytes(4));
        EXPECT_EQ(src.pixels(), flags != 0 ? before : balanced.pixels());
    }
}

// Raw copies, unpacking and in-place Bayer images take the white balance on the way.
TEST_F(paths, RawBayerWhiteBalance)
{
    struct raw_case
    {
        uint32_t src;
        uint32_t dst;
    };
    for (const raw_case c : {raw_case{BA81, RAW1}, raw_case{RGGB, RGGB}, raw_case{BG16, RAW2}, raw_case{GB16, GB16}}) {
        SCOPED_TRACE(img::fourcc_text(c.src) + " -> " + img::fourcc_text(c.dst));
        test_image src(c.src, 6, 5);
        src.fill_random(rng);
        test_image want = copy_of(src);
        model_white_balance(want, wb_gains_used);
        test_image dst(c.dst, 6, 5);
        ASSERT_TRUE(convert(dst, src, white_balanced()));
        EXPECT_EQ(dst.pixels(), want.pixels());

        test_image in_place = copy_of(src);
        ASSERT_TRUE(transform_pipe(*state, in_place.desc(), white_balanced(), &tonemapping));
        EXPECT_EQ(in_place.pixels(), want.pixels());
    }

    // "BA10" unpacks into "BA16" (10 bits at the top of the word), then the 16-bit gains apply.
    test_image packed(BA10, 6, 4);
    test_image unpacked(BA16, 6, 4);
    std::uniform_int_distribution<int> ten_bits(0, 1023);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const int v = ten_bits(rng);
            packed.row(y)[2 * x] = static_cast<uint8_t>(v);
            packed.row(y)[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            unpacked.row(y)[2 * x] = static_cast<uint8_t>(v << 6);
            unpacked.row(y)[2 * x + 1] = static_cast<uint8_t>(v >> 2);
        }
    }
    model_white_balance(unpacked, wb_gains_used);
    test_image dst(BA16, 6, 4);
    ASSERT_TRUE(convert(dst, packed, white_balanced()));
    EXPECT_EQ(dst.pixels(), unpacked.pixels());
}

// Packed Bayer to colour: unpacked to 8 bits, white balanced there, then demosaicked.
TEST_F(paths, PackedBayerWhiteBalanceAtEightBits)
{
    test_image src(BGCp, 8, 6);
    src.fill_random(rng);
    test_image bayer8(BA81, 8, 6);
    const std::vector<uint8_t> top = test::samples_8bit(src);
    std::copy(top.begin(), top.end(), bayer8.row(0));
    model_white_balance(bayer8, wb_gains_used);
    test_image dst(BGR3, 8, 6);
    ASSERT_TRUE(convert(dst, src, white_balanced()));
    EXPECT_EQ(dst.pixels(), test::demosaic_model(bayer8, {}).bytes(3));
}

// Deep Bayer to "RGB6": unpacked to 16 bits, white balanced and tonemapped there, then the plain
// 16-bit conversion.
TEST_F(paths, DeepBayerWhiteBalanceAndTonemappingAtSixteenBits)
{
    test_image src(BG12, 8, 6);
    test_image work(BG16, 8, 6);
    std::uniform_int_distribution<int> twelve_bits(0, 4095);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const int v = twelve_bits(rng);
            src.row(y)[2 * x] = static_cast<uint8_t>(v);
            src.row(y)[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            work.row(y)[2 * x] = static_cast<uint8_t>(v << 4);
            work.row(y)[2 * x + 1] = static_cast<uint8_t>(v >> 4);
        }
    }
    model_white_balance(work, wb_gains_used);
    std::vector<uint8_t> scratch(32);
    tonemap_bayer16(work.desc(), default_manual_factors, *fresh_store(), scratch.data(), scratch.size());
    test_image want(RGB6, 8, 6);
    transform_state_ptr plain(create_transform_state({}));
    ASSERT_TRUE(transform_pipe(*plain, want.desc(), work.desc(), test::generic_tier(), &tonemapping));

    transform_pipe_params params = white_balanced();
    params.tonemapping = manual_tonemapping().tonemapping;
    test_image dst(RGB6, 8, 6);
    ASSERT_TRUE(convert(dst, src, params));
    EXPECT_EQ(dst.pixels(), want.pixels());
}

// The empia fix: gains from the means of the four positions of the 2 x 2 cells on the sampling
// grid, applied to the grey image as if it were "RGGB".
TEST_F(paths, EmpiaFixOfMonoImages)
{
    constexpr int32_t w = 64, h = 40;
    test_image src(Y800, w, h);
    const int levels[2][2] = {{60, 120}, {90, 30}};
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            src.row(y)[x] = static_cast<uint8_t>(levels[y % 2][x % 2] + noise(rng));
        }
    }
    // Means per position over the grid points (x, y), x = 1, 2, ... < w - 1, y = 1, 2, ... < h - 1
    // (steps max(1, w / 41), max(1, h / 31)); each cell's (x, y) is its top-left pixel.
    double sums[2][2] = {};
    int n = 0;
    for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) {
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    sums[(y + dy) % 2][(x + dx) % 2] += src.row(y + dy)[x + dx];
                }
            }
            ++n;
        }
    }
    // RGGB: red (0, 0), green on red rows (0, 1), blue (1, 1), green on blue rows (1, 0).
    const double means[4] = {sums[0][0] / n, sums[0][1] / n, sums[1][1] / n, sums[1][0] / n};
    const double brightest = *std::max_element(means, means + 4);
    float gains[4];
    for (int i = 0; i < 4; ++i) {
        gains[i] = static_cast<float>(brightest / means[i]);
    }
    test_image want = copy_of(src);
    want.desc().fourcc = RGGB;
    model_white_balance(want, gains);

    transform_pipe_params params = test::generic_tier();
    params.empia_fix = true;
    test_image dst(Y800, w, h);
    ASSERT_TRUE(convert(dst, src, params));
    EXPECT_EQ(dst.pixels(), want.pixels());

    // A black image has no gains and stays black.
    test_image black(Y800, w, h);
    ASSERT_TRUE(convert(dst, black, params));
    EXPECT_EQ(dst.pixels(), black.pixels());
}

} // namespace
} // namespace img_pipe
