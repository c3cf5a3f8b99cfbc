/*
 * Turns the call's transform parameters into the numbers the demosaic, sharpness and denoise
 * kernels use. The colour path runs make_demosaic_weight_block → build_demosaic_weight_block →
 * make_output_color_transform → fold_color_adjustments → expand_weight_block. The white-balance
 * and colour matrix are multiplied first. The brightness, contrast, saturation and hue rows are
 * then multiplied onto it, and each site's interpolation weights are pushed through the result.
 * The strength functions map the parameter levels to slopes, biases and unsharp-mask factors in
 * integer and float form.
 */
#include "kernels_c/kernel_params.h"

#include <img/fourcc.h>

#include <algorithm>

namespace img_pipe {
namespace {

// Rows of the adjustment: luma, and the two chroma rows mixed by hue.
struct adjustment_rows
{
    float y[3];
    float u[3];
    float v[3];
};

// The u and v rows blend two base chroma rows: u = c·u0 + s·v0 and v = c·v0 + s·u0, where u0 is
// the row at c = 1, s = 0. So c = 0, s = 1 swaps the chroma rows.
adjustment_rows adjustment(float g, float c, float s) noexcept
{
    return {
        {0.299f * g, 0.587f * g, 0.114f * g},
        {0.512f * s - 0.173f * c, -0.339f * c - 0.427f * s, 0.512f * c - 0.084f * s},
        {0.512f * c - 0.173f * s, -0.427f * c - 0.339f * s, 0.512f * s - 0.084f * c},
    };
}

// Indexed by sharpness level as {m, k, shift}. Level 0 is all zeros, which turns sharpening off;
// the shift falls from 12 to 10 as k outgrows its range.
constexpr sharpness_level sharpness_levels[15] = {
    {0, 0, 0},     {125, 41, 12},  {100, 54, 12}, {83, 70, 12},  {71, 88, 12},
    {62, 109, 12}, {56, 134, 12},  {50, 164, 12}, {45, 200, 12}, {42, 245, 12},
    {38, 152, 11}, {36, 191, 11},  {33, 246, 11}, {31, 164, 10}, {29, 232, 10},
};

// r = level / 10 - 2, from -2 (level 0 and below) to 0.5 (level 25 and above).
float denoise_ratio(int32_t level) noexcept
{
    // For example, level 10 gives r = -1 and level 15 gives r = -0.5.
    return static_cast<float>(std::clamp(level, 0, 25)) / 10.0f - 2.0f;
}

} // namespace

bool is_yuv_fourcc(uint32_t fourcc) noexcept
{
    return img::get_fourcc_info(fourcc).yuv;
}

demosaic_weight_block make_demosaic_weight_block(const transform_params& params, uint32_t dst_fourcc,
                                                 float scale) noexcept
{
    const img::fourcc_info info = img::get_fourcc_info(dst_fourcc);
    return build_demosaic_weight_block(params, info.yuv || info.mono, scale);
}

demosaic_weight_block build_demosaic_weight_block(const transform_params& params, bool yuv_output,
                                                  float scale) noexcept
{
    return expand_weight_block(make_output_color_transform(params, yuv_output), scale);
}

output_color_transform make_output_color_transform(const transform_params& params, bool yuv_output) noexcept
{
    const brightness_contrast_coefficient_set gain = brightness_contrast_gain_offset(params.brightness, params.contrast);
    const saturation_hue_coefficient_set sh = saturation_hue_coefficients(params.saturation, params.hue);
    // The chroma offset adds the mean of the cos and sin terms to the set's own offset;
    // fold_color_adjustments uses it as q.
    const saturation_hue_coefficient_set chroma{sh.cos_term, sh.sin_term,
                                                (sh.sin_term + sh.cos_term) * 0.5f + sh.offset};
    return fold_color_adjustments(wb_color_matrix(params), gain, chroma, yuv_output);
}

matrix_3x3 wb_color_matrix(const transform_params& params) noexcept
{
    // wb_gains[1], the green gain of red rows, has no place in a per-channel diagonal.
    const matrix_3x3 gains{params.wb_gains[0], 0.0f, 0.0f, 0.0f, params.wb_gains[3], 0.0f, 0.0f, 0.0f,
                           params.wb_gains[2]};
    if (!params.apply_matrix) {
        return gains;
    }
    matrix_3x3 m;
    std::copy(std::begin(params.matrix), std::end(params.matrix), m.begin());
    // With the gain diagonal on the left, each gain scales one row of the colour matrix, so the
    // gains act on the matrix's output.
    return multiply_3x3(gains, m);
}

output_color_transform fold_color_adjustments(const matrix_3x3& matrix, const brightness_contrast_coefficient_set& gain,
                                              const saturation_hue_coefficient_set& chroma, bool yuv_output) noexcept
{
    const float o = gain.offset;
    const float q = chroma.offset;
    const adjustment_rows a = adjustment(gain.gain, chroma.cos_term, chroma.sin_term);
    matrix_3x3 f;
    output_color_transform t;
    if (yuv_output) {
        for (int i = 0; i < 3; ++i) {
            f[i] = a.y[i];
            f[3 + i] = a.u[i];
            f[6 + i] = a.v[i];
        }
        // Luma takes the brightness/contrast offset; both chroma channels take the chroma offset.
        t.offsets = {o, q, q};
    } else {
        // The inverse conversion uses 0.328125 for the blue-difference term of green.
        for (int i = 0; i < 3; ++i) {
            f[i] = a.y[i] + 1.370705f * a.v[i];
            f[3 + i] = a.y[i] - 0.698001f * a.v[i] - 0.328125f * a.u[i];
            f[6 + i] = a.y[i] + 1.732446f * a.u[i];
        }
        // These are o plus each conversion factor times (q - 0.5), with chroma centred on 0.5. The
        // green offset is written out term by term (0.3490005 = 0.698001 × 0.5, 0.1640625 =
        // 0.328125 × 0.5), which fixes its rounding.
        t.offsets = {o + 1.370705f * (q - 0.5f), o - 0.698001f * q + 0.3490005f - 0.328125f * q + 0.1640625f,
                     o + 1.732446f * (q - 0.5f)};
    }
    // f is on the left, so the white-balance and colour matrix apply to the input first and the
    // adjustments act on its output.
    t.matrix = multiply_3x3(f, matrix);
    return t;
}

matrix_3x3 multiply_3x3(const matrix_3x3& a, const matrix_3x3& b) noexcept
{
    matrix_3x3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row-major product: applying r to a vector equals applying b, then a.
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
    return r;
}

demosaic_weight_block expand_weight_block(const output_color_transform& transform, float scale) noexcept
{
    const matrix_3x3& t = transform.matrix;
    demosaic_weight_block block{};
    for (int p = 0; p < 4; ++p) {
        const int32_t(&red)[demosaic_term_count] = demosaic_interpolation_weights[p][0];
        const int32_t(&green)[demosaic_term_count] = demosaic_interpolation_weights[p][1];
        const int32_t(&blue)[demosaic_term_count] = demosaic_interpolation_weights[p][2];
        demosaic_site_weights& site = block.sites[p];
        for (int i = 0; i < demosaic_term_count; ++i) {
            const float r = static_cast<float>(red[i]);
            const float g = static_cast<float>(green[i]);
            const float b = static_cast<float>(blue[i]);
            // Each output channel's weight for a term is the transform row dotted with the red,
            // green and blue numerators, times 1/16. At phase 3 the red numerators are {16, 0, …},
            // so term 0 carries exactly t[0].
            site.weights[0][i] = (t[0] * r + t[1] * g + t[2] * b) * 0.0625f;
            site.weights[1][i] = (t[3] * r + t[4] * g + t[5] * b) * 0.0625f;
            // This row adds its green term first. Float addition is not associative, so reordering
            // these terms can change the bits.
            site.weights[2][i] = (t[7] * g + t[6] * r + t[8] * b) * 0.0625f;
        }
        for (int k = 0; k < 3; ++k) {
            // All four site phases get the same offsets, converted from full-scale units to
            // destination units.
            site.offsets[k] = transform.offsets[static_cast<std::size_t>(k)] * scale;
        }
    }
    return block;
}

bool copy_through_if_narrow(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // Returns false for widths of 5 and up; no copy is made.
    if (dst.width > 4) {
        return false;
    }
    if (src.fourcc == img::fourcc::YU8p || src.fourcc == img::fourcc::YUGp) {
        copy_chroma_planes(dst, src);
    } else {
        copy_image(dst, src);
    }
    return true;
}

// For example, a = -64 (level 10) gives slope 32 and bias 4 × (16 - 8 - 16) = -32, i.e. 0.5 and
// -0.125. a = -128 (level 0) gives slope 0, which switches denoising off.
denoise_strength<int32_t> denoise_strength_from_q6(int32_t a) noexcept
{
    // Every division truncates toward zero.
    return {(a < 0 ? a / 2 : a) + 64, 4 * ((a < 0 ? -(a / 4) : -(a / 2)) + a / 8 - 16)};
}

denoise_strength<int32_t> denoise_strength_int(int32_t level) noexcept
{
    // r × 64 lies in [-128, 32], so the truncating cast cannot overflow.
    return denoise_strength_from_q6(static_cast<int32_t>(denoise_ratio(level) * 64.0f));
}

denoise_strength<float> denoise_strength_float(int32_t level) noexcept
{
    const float r = denoise_ratio(level);
    // This matches the integer form scaled to 1.0. At r = 0.5 (level 25) it gives slope 1.5 and
    // bias -0.4375, which are 96/64 and -112/256.
    return {(r >= 0.0f ? r : 0.5f * r) + 1.0f, (r < 0.0f ? -0.25f : -0.5f) * r - (0.25f - 0.125f * r)};
}

sharpness_level sharpness_level_table(int32_t level) noexcept
{
    // Levels outside 0–14 give the zero entry, the same as level 0.
    return level >= 0 && level < 15 ? sharpness_levels[level] : sharpness_level{};
}

std::array<float, 2> sharpness_strength_float(int32_t level) noexcept
{
    const sharpness_level s = sharpness_level_table(level);
    const float divisor = static_cast<float>(1 << s.shift);
    // Level 1 {125, 41, 12} gives {5125/4096, 41/4096}.
    return {static_cast<float>(s.m * s.k) / divisor, static_cast<float>(s.k) / divisor};
}

sharpness_denoise_levels sharpness_denoise_levels_int(int32_t denoise, int32_t sharpness) noexcept
{
    const denoise_strength<int32_t> d = denoise_strength_int(denoise);
    return {d.slope, d.bias, sharpness_level_table(sharpness)};
}

sharpness_denoise_strengths sharpness_denoise_params_int(int32_t denoise, int32_t sharpness) noexcept
{
    const sharpness_denoise_levels l = sharpness_denoise_levels_int(denoise, sharpness);
    // Shifting k up to a shift of 12 puts every level on the 4096 scale. Level 13 {31, 164, 10}
    // gives c = 656 and centre 20336, the same ratio as 31 × 164 / 1024.
    const int32_t c = l.sharpness.k << (12 - l.sharpness.shift);
    return {l.denoise_slope, l.denoise_bias, c * l.sharpness.m, c};
}

sharpness_denoise_strengths_float sharpness_denoise_params_float(int32_t denoise, int32_t sharpness) noexcept
{
    const denoise_strength<float> d = denoise_strength_float(denoise);
    const std::array<float, 2> s = sharpness_strength_float(sharpness);
    return {d.slope, d.bias, s[0], s[1]};
}

} // namespace img_pipe
