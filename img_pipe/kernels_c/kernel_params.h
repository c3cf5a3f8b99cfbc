#pragma once
// Numbers the matrix demosaic and the sharpness and denoise kernels of both tiers precompute
// from a call's parameters: the demosaic weight block, with white balance, colour matrix,
// brightness, contrast, saturation, hue and the RGB-to-YUV conversion folded into the weights of
// the 5x5 interpolation; and the sharpness and denoise strengths. Plain functions: no state, no
// locks, no allocation. The NEON tier reads the same numbers, so every result here is fixed to
// the bit (single precision, sums in the order written).

#include "cpu_tables.h"
#include "image_helpers.h"

#include <img/image.h>

#include <array>
#include <cstdint>

namespace img_pipe {

// Neighbourhood terms of the pixel (x, y), in this order: 0 s(x, y); 1 s(x-1, y) + s(x+1, y);
// 2 s(x-2, y) + s(x+2, y); 3 s(x, y-1) + s(x, y+1); 4 the four diagonal neighbours;
// 5 s(x, y-2) + s(x, y+2).
inline constexpr int demosaic_term_count = 6;

// Site phase of a Bayer cell: 0 blue, 1 green in a blue row, 2 green in a red row, 3 red. The
// top-left pixel has the Bayer phase of the FOURCC; one column right flips bit 0, one row down
// bit 1.
//
// Numerators over 16 of the terms, per site phase and colour (red, green, blue): gradient-
// corrected linear interpolation. Green at green sites is smoothed, not copied.
inline constexpr int32_t demosaic_interpolation_weights[4][3][demosaic_term_count] = {
    {{12, 0, -3, 0, 4, -3}, {8, 4, -2, 4, 0, -2}, {16, 0, 0, 0, 0, 0}},
    {{10, 0, 1, 8, -2, -2}, {12, 0, -1, 0, 2, -1}, {10, 8, -2, 0, -2, 1}},
    {{10, 8, -2, 0, -2, 1}, {12, 0, -1, 0, 2, -1}, {10, 0, 1, 8, -2, -2}},
    {{16, 0, 0, 0, 0, 0}, {8, 4, -2, 4, 0, -2}, {12, 0, -3, 0, 4, -3}},
};

// Output channels: red, green, blue for colour outputs; Y, U, V for YUV and mono outputs.
struct demosaic_site_weights
{
    float weights[3][demosaic_term_count];  // [channel][term]
    float offsets[3];                       // [channel], in destination units
};

struct demosaic_weight_block
{
    demosaic_site_weights sites[4];  // by site phase
};

static_assert(sizeof(demosaic_site_weights) == 21 * sizeof(float));
static_assert(sizeof(demosaic_weight_block) == 4 * 21 * sizeof(float));

using matrix_3x3 = std::array<float, 9>;  // row-major

// The matrix from input red, green, blue to the output channels, and each channel's offset in
// units of full scale.
struct output_color_transform
{
    matrix_3x3 matrix{};
    std::array<float, 3> offsets{};
};

// The block for a destination FOURCC: a YUV block when the format is YUV or mono, else an RGB
// block. `scale` is the destination's full scale (255 or 65535).
demosaic_weight_block make_demosaic_weight_block(const transform_params& params, uint32_t dst_fourcc,
                                                 float scale) noexcept;
demosaic_weight_block build_demosaic_weight_block(const transform_params& params, bool yuv_output,
                                                  float scale) noexcept;
output_color_transform make_output_color_transform(const transform_params& params, bool yuv_output) noexcept;
// diag(red gain, green gain of blue rows, blue gain), times the colour matrix when it applies.
matrix_3x3 wb_color_matrix(const transform_params& params) noexcept;
// The adjustments as output rows, times `matrix`. `chroma` holds c, s and the chroma offset.
output_color_transform fold_color_adjustments(const matrix_3x3& matrix, const brightness_contrast_coefficient_set& gain,
                                              const saturation_hue_coefficient_set& chroma, bool yuv_output) noexcept;
matrix_3x3 multiply_3x3(const matrix_3x3& a, const matrix_3x3& b) noexcept;
demosaic_weight_block expand_weight_block(const output_color_transform& transform, float scale) noexcept;

bool is_yuv_fourcc(uint32_t fourcc) noexcept;

// Images at most 4 pixels wide are copied through (only the chroma planes of "YU8p" and
// "YUGp"); true when that was done.
bool copy_through_if_narrow(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// Integer strengths of the 8-bit kernels: slope 64 = 1, bias 256 = 1, sharpening 4096 = 1.
// A slope of 0 switches denoising off, a centre factor of 0 sharpening.
struct sharpness_denoise_strengths
{
    int32_t denoise_slope = 0;
    int32_t denoise_bias = 0;
    int32_t sharpen_centre = 0;
    int32_t sharpen_sum = 0;

    friend constexpr bool operator==(const sharpness_denoise_strengths&, const sharpness_denoise_strengths&) = default;
};

// The same for the 16-bit kernels, 1.0 = 1.
struct sharpness_denoise_strengths_float
{
    float denoise_slope = 0.0f;
    float denoise_bias = 0.0f;
    float sharpen_centre = 0.0f;
    float sharpen_sum = 0.0f;

    friend constexpr bool operator==(const sharpness_denoise_strengths_float&,
                                     const sharpness_denoise_strengths_float&) = default;
};

template <class T>
struct denoise_strength
{
    T slope{};
    T bias{};

    friend constexpr bool operator==(const denoise_strength&, const denoise_strength&) = default;
};

// An unsharp mask of the 5x5 window: sharpened = m x k / 2^shift x v - k / 2^shift x sum.
struct sharpness_level
{
    int32_t m = 0;
    int32_t k = 0;
    int32_t shift = 0;

    friend constexpr bool operator==(const sharpness_level&, const sharpness_level&) = default;
};

struct sharpness_denoise_levels
{
    int32_t denoise_slope = 0;
    int32_t denoise_bias = 0;
    sharpness_level sharpness;

    friend constexpr bool operator==(const sharpness_denoise_levels&, const sharpness_denoise_levels&) = default;
};

// Levels as the parameters carry them: denoise 0..25 (clamped), sharpness 1..14 (others: off).
sharpness_denoise_strengths sharpness_denoise_params_int(int32_t denoise, int32_t sharpness) noexcept;
sharpness_denoise_strengths_float sharpness_denoise_params_float(int32_t denoise, int32_t sharpness) noexcept;
sharpness_denoise_levels sharpness_denoise_levels_int(int32_t denoise, int32_t sharpness) noexcept;
denoise_strength<int32_t> denoise_strength_int(int32_t level) noexcept;
// From a = r x 64 truncated, r = level / 10 - 2.
denoise_strength<int32_t> denoise_strength_from_q6(int32_t a) noexcept;
denoise_strength<float> denoise_strength_float(int32_t level) noexcept;
sharpness_level sharpness_level_table(int32_t level) noexcept;
// {centre factor, sum factor}.
std::array<float, 2> sharpness_strength_float(int32_t level) noexcept;

} // namespace img_pipe
