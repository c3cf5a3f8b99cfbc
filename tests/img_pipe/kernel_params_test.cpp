// The numbers the matrix demosaic and the sharpness and denoise kernels precompute: the
// interpolation filters, the weight block against an independent model, the denoise and
// sharpness strengths level by level, and the pass-through of narrow images.

#include "kernel_test_support.h"
#include "matrix_demosaic_model.h"

#include "kernels_c/kernel_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace kernel_test;
using img_pipe::demosaic_interpolation_weights;
using img_pipe::demosaic_weight_block;
using img_pipe::transform_params;

// Counted with their number of samples, the terms of every filter weigh 16; the site phases
// that differ only in the colour of the cell give the same filters with red and blue exchanged;
// and each filter is the one the geometry of its cell calls for.
TEST(InterpolationWeights, RowsSumToSixteenAndMirrorRedAndBlue)
{
    constexpr int samples[6] = {1, 2, 2, 2, 4, 2};
    for (int p = 0; p < 4; ++p) {
        const std::array<mhc_model::filter, 3> expected = mhc_model::site_filters(p);
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int i = 0; i < 6; ++i) {
                sum += samples[i] * demosaic_interpolation_weights[p][c][i];
                EXPECT_EQ(demosaic_interpolation_weights[p][c][i], expected[static_cast<std::size_t>(c)][i])
                    << p << " " << c << " " << i;
            }
            EXPECT_EQ(sum, 16) << "phase " << p << " colour " << c;
        }
        const int mirror = 3 - p;  // 0 <-> 3, 1 <-> 2
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(demosaic_interpolation_weights[p][0][i], demosaic_interpolation_weights[mirror][2][i]);
            EXPECT_EQ(demosaic_interpolation_weights[p][1][i], demosaic_interpolation_weights[mirror][1][i]);
        }
    }
}

void expect_block_equals_model(const demosaic_weight_block& block, const mhc_model::weights& model)
{
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(block.sites[p].weights[k][i], model.w[p][k][i]) << p << " " << k << " " << i;
            }
            EXPECT_EQ(block.sites[p].offsets[k], model.offset[k]) << p << " " << k;
        }
    }
}

// Every adjustment the block folds in, alone and together, for RGB, YUV and mono outputs.
TEST(DemosaicWeightBlock, EqualsTheModelForEveryAdjustment)
{
    struct block_case
    {
        const char* name;
        void (*set)(transform_params&);
    };
    const block_case cases[] = {
        {"identity", [](transform_params&) {}},
        {"white balance", [](transform_params& p) {
             p.wb_gains[0] = 1.5f; p.wb_gains[1] = 3.0f; p.wb_gains[2] = 0.75f; p.wb_gains[3] = 1.25f;
         }},
        {"colour matrix", [](transform_params& p) {
             p.apply_matrix = true;
             const float m[9] = {1.40625f, -0.203125f, -0.203125f, -0.2f, 1.3f, -0.1f, 0.05f, -0.5f, 1.45f};
             std::copy(std::begin(m), std::end(m), p.matrix);
             p.wb_gains[0] = 1.2f; p.wb_gains[3] = 0.9f; p.wb_gains[2] = 1.7f;
         }},
        {"brightness and contrast", [](transform_params& p) { p.brightness = 300.0f / 256.0f; p.contrast = 0.4f; }},
        {"negative contrast", [](transform_params& p) { p.brightness = -0.25f; p.contrast = -100.0f / 256.0f; }},
        {"saturation and hue", [](transform_params& p) { p.saturation = 1.8f; p.hue = 0.3f; }},
        {"everything", [](transform_params& p) {
             p.saturation = 0.4f; p.hue = -0.7f; p.brightness = 0.1f; p.contrast = 3.0f;
             p.apply_matrix = true;
             const float m[9] = {1.0f, 0.5f, -0.5f, 0.25f, 0.5f, 0.25f, -0.125f, 0.0f, 1.125f};
             std::copy(std::begin(m), std::end(m), p.matrix);
             p.wb_gains[0] = 2.0f; p.wb_gains[3] = 1.1f; p.wb_gains[2] = 0.5f;
         }},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        transform_params p{};
        c.set(p);
        for (uint32_t dst : {img::make_fourcc("BGR4"), img::make_fourcc("BGR3"), img::make_fourcc("RGB6"), img::make_fourcc("YU8p"), img::make_fourcc("I420"), img::make_fourcc("YUGp"), img::make_fourcc("Y16 ")}) {
            SCOPED_TRACE(img::fourcc_text(dst));
            const bool yuv = dst != img::make_fourcc("BGR4") && dst != img::make_fourcc("BGR3") && dst != img::make_fourcc("RGB6");
            for (float scale : {255.0f, 65535.0f}) {
                expect_block_equals_model(img_pipe::make_demosaic_weight_block(p, dst, scale),
                                          mhc_model::model_weights(p, yuv, scale));
            }
        }
    }
}

// The identity setting: luma of 0.299, 0.587 and 0.114 of the interpolated colours with chroma
// at half scale; an RGB output close to, not exactly, the identity.
TEST(DemosaicWeightBlock, IdentitySetting)
{
    const transform_params identity{};
    const demosaic_weight_block yuv = img_pipe::make_demosaic_weight_block(identity, img::make_fourcc("YU8p"), 255.0f);
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 6; ++i) {
            const float expected = (0.299f * static_cast<float>(demosaic_interpolation_weights[p][0][i]) +
                                    0.587f * static_cast<float>(demosaic_interpolation_weights[p][1][i]) +
                                    0.114f * static_cast<float>(demosaic_interpolation_weights[p][2][i])) /
                                   16.0f;
            EXPECT_NEAR(yuv.sites[p].weights[0][i], expected, 1e-6f);
        }
        EXPECT_EQ(yuv.sites[p].offsets[0], 0.0f);
        EXPECT_EQ(yuv.sites[p].offsets[1], 127.5f);
        EXPECT_EQ(yuv.sites[p].offsets[2], 127.5f);
    }
    EXPECT_EQ(img_pipe::make_demosaic_weight_block(identity, img::make_fourcc("Y16 "), 65535.0f).sites[0].offsets[1], 32767.5f);

    const img_pipe::output_color_transform rgb = img_pipe::make_output_color_transform(identity, false);
    const float expected[9] = {1.0008f, 0.0017f, -0.0011f, -0.0016f, 0.9963f, 0.0046f, -0.0007f, -0.0003f, 1.0010f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(rgb.matrix[static_cast<std::size_t>(i)], expected[i], 1e-4f) << i;
    }
    for (float offset : rgb.offsets) {
        EXPECT_NEAR(offset, 0.0f, 1e-6f);
    }
}

// Denoise levels: r = level / 10 - 2 as Q6, the slope and bias derived from it; levels beyond
// 0..25 behave as the nearest end.
TEST(SharpnessDenoiseStrengths, DenoiseLevels)
{
    struct level
    {
        int l, a, slope, bias;
    };
    const level levels[] = {
        {0, -128, 0, 0},    {1, -121, 4, -4},   {2, -115, 7, -8},   {3, -108, 10, -8},  {4, -102, 13, -12},
        {5, -96, 16, -16},  {6, -89, 20, -20},  {7, -83, 23, -24},  {8, -76, 26, -24},  {9, -70, 29, -28},
        {10, -64, 32, -32}, {11, -57, 36, -36}, {12, -51, 39, -40}, {13, -44, 42, -40}, {14, -38, 45, -44},
        {15, -32, 48, -48}, {16, -25, 52, -52}, {17, -19, 55, -56}, {18, -12, 58, -56}, {19, -6, 61, -60},
        {20, 0, 64, -64},   {21, 6, 70, -76},   {22, 12, 76, -84},  {23, 19, 83, -92},  {24, 25, 89, -100},
        {25, 32, 96, -112},
    };
    for (const level& l : levels) {
        SCOPED_TRACE(l.l);
        const img_pipe::denoise_strength<int32_t> expected{l.slope, l.bias};
        EXPECT_EQ(img_pipe::denoise_strength_int(l.l), expected);
        EXPECT_EQ(img_pipe::denoise_strength_from_q6(l.a), expected);
        // The float form: slope (r >= 0 ? r : r / 2) + 1, bias (r < 0 ? -r / 4 : -r / 2) - (1/4 - r / 8).
        const float r = static_cast<float>(l.l) / 10.0f - 2.0f;
        const img_pipe::denoise_strength<float> f = img_pipe::denoise_strength_float(l.l);
        EXPECT_FLOAT_EQ(f.slope, (r >= 0.0f ? r : r / 2.0f) + 1.0f);
        EXPECT_FLOAT_EQ(f.bias, (r < 0.0f ? -r / 4.0f : -r / 2.0f) - (0.25f - r / 8.0f));
        // Both forms agree to within the integer form's steps.
        EXPECT_NEAR(f.slope, static_cast<float>(l.slope) / 64.0f, 1.0f / 64.0f);
        EXPECT_NEAR(f.bias, static_cast<float>(l.bias) / 256.0f, 4.0f / 256.0f);
    }
    EXPECT_EQ(img_pipe::denoise_strength_int(30), img_pipe::denoise_strength_int(25));
    EXPECT_EQ(img_pipe::denoise_strength_int(-3), img_pipe::denoise_strength_int(0));
    EXPECT_EQ(img_pipe::denoise_strength_float(-3).slope, 0.0f);
    EXPECT_EQ(img_pipe::denoise_strength_float(30), img_pipe::denoise_strength_float(25));
}

// Sharpness levels 1..14 of the table and their integer and float strengths; other levels are
// off.
TEST(SharpnessDenoiseStrengths, SharpnessLevels)
{
    struct level
    {
        int s, m, k, shift, centre, sum;
    };
    const level levels[] = {
        {0, 0, 0, 0, 0, 0},             {1, 125, 41, 12, 5125, 41},    {2, 100, 54, 12, 5400, 54},
        {3, 83, 70, 12, 5810, 70},      {4, 71, 88, 12, 6248, 88},     {5, 62, 109, 12, 6758, 109},
        {6, 56, 134, 12, 7504, 134},    {7, 50, 164, 12, 8200, 164},   {8, 45, 200, 12, 9000, 200},
        {9, 42, 245, 12, 10290, 245},   {10, 38, 152, 11, 11552, 304}, {11, 36, 191, 11, 13752, 382},
        {12, 33, 246, 11, 16236, 492},  {13, 31, 164, 10, 20336, 656}, {14, 29, 232, 10, 26912, 928},
        {15, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},
    };
    for (const level& l : levels) {
        SCOPED_TRACE(l.s);
        const img_pipe::sharpness_level expected{l.m, l.k, l.shift};
        EXPECT_EQ(img_pipe::sharpness_level_table(l.s), expected);
        const img_pipe::sharpness_denoise_strengths s = img_pipe::sharpness_denoise_params_int(20, l.s);
        EXPECT_EQ(s, (img_pipe::sharpness_denoise_strengths{64, -64, l.centre, l.sum}));
        const img_pipe::sharpness_denoise_levels levels5 = img_pipe::sharpness_denoise_levels_int(20, l.s);
        EXPECT_EQ(levels5, (img_pipe::sharpness_denoise_levels{64, -64, expected}));
        const img_pipe::sharpness_denoise_strengths_float f = img_pipe::sharpness_denoise_params_float(20, l.s);
        // 4096 = 1 in the integer form, which the float form gives exactly.
        EXPECT_EQ(f.sharpen_centre, static_cast<float>(l.centre) / 4096.0f);
        EXPECT_EQ(f.sharpen_sum, static_cast<float>(l.sum) / 4096.0f);
        EXPECT_EQ(f.denoise_slope, 1.0f);
        EXPECT_EQ(f.denoise_bias, -0.25f);
        if (l.m != 0) {
            // The unsharp mask keeps a flat area's level within a few percent.
            const double flat_gain = l.k * (l.m - 25) / std::pow(2.0, l.shift);
            EXPECT_GE(flat_gain, 0.90);
            EXPECT_LE(flat_gain, 1.03);
        }
    }
}

// At most 4 pixels wide an image is copied through, "YU8p" and "YUGp" only in their chroma
// planes; from 5 pixels nothing is copied.
TEST(CopyThroughIfNarrow, CopiesChromaOfPlanarYuvOrTheWholeImage)
{
    std::mt19937 rng(7);
    struct narrow_case
    {
        const char* fourcc;
        int32_t width;
        bool copied;
    };
    const narrow_case cases[] = {
        {"YU8p", 4, true}, {"YUGp", 3, true}, {"Y800", 4, true}, {"Y16 ", 1, true},
        {"YU8p", 5, false}, {"Y800", 5, false},
    };
    for (const narrow_case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.width));
        const uint32_t f = img::make_fourcc(c.fourcc);
        const test_image src = make_source(f, c.width, 6, rng);
        const test_image dst = make_destination(f, c.width, 6, 0x11);
        const std::vector<uint8_t> before = content(dst.desc);
        EXPECT_EQ(img_pipe::copy_through_if_narrow(dst.desc, src.desc), c.copied);
        const std::vector<uint8_t> after = content(dst.desc);
        const std::vector<uint8_t> source = content(src.desc);
        const std::size_t luma = static_cast<std::size_t>(plane_line(dst.desc, 0) * plane_rows(dst.desc, 0));
        const bool planar = plane_count(f) == 3;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool expect_copy = c.copied && (!planar || i >= luma);
            EXPECT_EQ(after[i], expect_copy ? source[i] : before[i]) << i;
        }
        EXPECT_TRUE(guards_intact(dst));
    }
}

} // namespace
