/*
 * Adjusts saturation/hue and brightness/contrast in place on 8- and 16-bit images, each in a
 * fixed-point and a single-precision float form. The adjust_samples types hide sample width.
 * mix_chroma walks planes 1 and 2 for saturation/hue, and map_plane0 walks plane 0 for
 * brightness/contrast. Each kernel returns at once on neutral parameters; otherwise it derives
 * coefficients from image_helpers and applies a clamped per-sample formula. The get_* selectors
 * pick a kernel by FOURCC and return null for any other format.
 */
#include "kernels_c/color_adjust.h"

#include "kernel_support.h"

#include "image_helpers.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

// One byte per sample. store keeps only the low byte, so every caller clamps the value first
// through clamp_sample or round_sample.
struct adjust_samples_8
{
    static constexpr int32_t max = 255;
    static int32_t load(const uint8_t* row, std::ptrdiff_t x) noexcept { return row[x]; }
    static void store(uint8_t* row, std::ptrdiff_t x, int32_t v) noexcept { row[x] = static_cast<uint8_t>(v); }
};

// Sample x sits at byte offset 2 * x and is read and written through load_u16 / store_u16.
struct adjust_samples_16
{
    static constexpr int32_t max = 65535;
    static int32_t load(const uint8_t* row, std::ptrdiff_t x) noexcept { return load_u16(row + 2 * x); }
    static void store(uint8_t* row, std::ptrdiff_t x, int32_t v) noexcept
    {
        store_u16(row + 2 * x, static_cast<uint32_t>(v));
    }
};

template <class Samples>
int32_t clamp_sample(int32_t v) noexcept
{
    return std::clamp(v, 0, Samples::max);
}

// Round half away from zero, then the sample range.
template <class Samples>
int32_t round_sample(float v) noexcept
{
    // std::round rounds halves away from zero before the clamp. For 8-bit, 254.5 gives 255, 300.2
    // gives 300 and then 255, and -0.5 gives -1 and then 0.
    return clamp_sample<Samples>(truncate_to_int(std::round(v)));
}

// Every (U, V) pair of planes 1 and 2 becomes mix(U, V), computed from the pair before the change.
template <class Samples, class Mix>
void mix_chroma(const img::img_descriptor& image, Mix mix) noexcept
{
    for (int32_t row = 0; row < image.height; ++row) {
        uint8_t* u = row_pointer(image, row, 1);
        uint8_t* v = row_pointer(image, row, 2);
        for (std::ptrdiff_t x = 0; x < image.width; ++x) {
            // Both new values come from the loaded pair before either store, so the V formula
            // still sees the original U.
            const auto [new_u, new_v] = mix(Samples::load(u, x), Samples::load(v, x));
            Samples::store(u, x, new_u);
            Samples::store(v, x, new_v);
        }
    }
}

// Every sample p of plane 0 becomes map(p).
template <class Samples, class Map>
void map_plane0(const img::img_descriptor& image, Map map) noexcept
{
    for (int32_t row = 0; row < image.height; ++row) {
        uint8_t* p = row_pointer(image, row);
        for (std::ptrdiff_t x = 0; x < image.width; ++x) {
            Samples::store(p, x, map(Samples::load(p, x)));
        }
    }
}

bool neutral_saturation_hue(const transform_params& params) noexcept
{
    // Exact float comparison. Any other value, however close, runs the full pass over the image.
    return params.saturation == 1.0f && params.hue == 0.0f;
}

bool neutral_brightness_contrast(const transform_params& params) noexcept
{
    return params.brightness == 0.0f && params.contrast == 0.0f;
}

// Fixed point with `FractionBits`; the offset is scaled to the chroma range (256 or 65536).
template <class Samples, int FractionBits>
void saturation_hue_fixed(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_saturation_hue(params)) {
        return;
    }
    // Only the fixed-point path clamps saturation to [0, 3.99999]. The float path passes it
    // unclamped.
    const saturation_hue_coefficient_set k =
        saturation_hue_coefficients(std::clamp(params.saturation, 0.0f, 3.99999f), params.hue);
    constexpr int32_t one = 1 << FractionBits;
    // With one = 1 << FractionBits (32 for 8-bit, 64 for 16-bit), a cos_term of 1.5 at 5 bits
    // gives c = 48.
    int32_t c = truncate_to_int(k.cos_term * static_cast<float>(one));
    int32_t n = truncate_to_int(k.sin_term * static_cast<float>(one));
    if constexpr (std::is_same_v<Samples, adjust_samples_8>) {
        // 8-bit coefficients.
        c = std::clamp(c, -128, 127);
        n = std::clamp(n, -128, 127);
    }
    // Offsets scale by 256 or 65536 here, while the float kernels scale by Samples::max (255 or
    // 65535).
    const float offset_scale = std::is_same_v<Samples, adjust_samples_8> ? 256.0f : 256.0f * 256.0f;
    const int32_t o = truncate_to_int(k.offset * offset_scale);
    mix_chroma<Samples>(image, [c, n, o](int32_t u, int32_t v) {
        // U' = o + (c*u + n*v) / one and V' = o + (n*u + c*v) / one. The division truncates toward
        // zero. With c = 48, n = 0, o = 0 and u = 100, U' is 4800 / 32 = 150.
        return std::pair{clamp_sample<Samples>(o + (c * u + n * v) / one),
                         clamp_sample<Samples>(o + (n * u + c * v) / one)};
    });
}

template <class Samples>
void saturation_hue_single(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_saturation_hue(params)) {
        return;
    }
    // The float path uses the coefficients unscaled and rounds each result, so it skips the
    // fixed-point truncation of c and n.
    const saturation_hue_coefficient_set k = saturation_hue_coefficients(params.saturation, params.hue);
    const float offset = k.offset * static_cast<float>(Samples::max);
    mix_chroma<Samples>(image, [&k, offset](int32_t u, int32_t v) {
        const auto fu = static_cast<float>(u);
        const auto fv = static_cast<float>(v);
        return std::pair{round_sample<Samples>(fu * k.cos_term + fv * k.sin_term + offset),
                         round_sample<Samples>(fv * k.cos_term + fu * k.sin_term + offset)};
    });
}

template <class Samples>
void brightness_contrast_fixed(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_brightness_contrast(params)) {
        return;
    }
    const brightness_contrast_coefficient_set k = brightness_contrast_gain_offset(params.brightness, params.contrast);
    // Gain is in 1/64 steps: a gain of 1.5 gives 96, and sample 100 maps to offset + 100 * 96 / 64
    // = offset + 150, truncated.
    const int32_t gain = truncate_to_int(k.gain * 64.0f);
    const float offset_scale = std::is_same_v<Samples, adjust_samples_8> ? 256.0f : 256.0f * 256.0f;
    const int32_t offset = truncate_to_int(k.offset * offset_scale);
    map_plane0<Samples>(image, [gain, offset](int32_t p) { return clamp_sample<Samples>(offset + p * gain / 64); });
}

template <class Samples>
void brightness_contrast_single(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_brightness_contrast(params)) {
        return;
    }
    const brightness_contrast_coefficient_set k = brightness_contrast_gain_offset(params.brightness, params.contrast);
    // The offset is a fraction of the sample maximum, for example 0.1 gives 25.5 for 8-bit before
    // rounding with the sample.
    const float offset = k.offset * static_cast<float>(Samples::max);
    map_plane0<Samples>(
        image, [&k, offset](int32_t p) { return round_sample<Samples>(static_cast<float>(p) * k.gain + offset); });
}

// Kernels of an 8-bit and a 16-bit format.
image_kernel by_depth(uint32_t fourcc, image_kernel kernel_8, image_kernel kernel_16, uint32_t code_8,
                      uint32_t code_16) noexcept
{
    // Null for every FOURCC other than the two codes given, which is how the selectors reject
    // unsupported formats.
    return fourcc == code_8 ? kernel_8 : fourcc == code_16 ? kernel_16 : nullptr;
}

image_kernel grey_or_luma(uint32_t fourcc, image_kernel kernel_8, image_kernel kernel_16) noexcept
{
    // Grey formats are tried first, then YU8p/YUGp. Brightness/contrast touches only plane 0, the
    // luma plane of the planar YUV formats.
    if (image_kernel k = by_depth(fourcc, kernel_8, kernel_16, Y800, Y16)) {
        return k;
    }
    return by_depth(fourcc, kernel_8, kernel_16, YU8p, YUGp);
}

} // namespace

// Saturation/hue uses 5 fraction bits for 8-bit samples and 6 for 16-bit samples.
void saturation_hue_yu8p(const img::img_descriptor& image, const transform_params& params) noexcept
{
    saturation_hue_fixed<adjust_samples_8, 5>(image, params);
}

void saturation_hue_yugp(const img::img_descriptor& image, const transform_params& params) noexcept
{
    saturation_hue_fixed<adjust_samples_16, 6>(image, params);
}

void saturation_hue_yu8p_float(const img::img_descriptor& image, const transform_params& params) noexcept
{
    saturation_hue_single<adjust_samples_8>(image, params);
}

void saturation_hue_yugp_float(const img::img_descriptor& image, const transform_params& params) noexcept
{
    saturation_hue_single<adjust_samples_16>(image, params);
}

void brightness_contrast_y8(const img::img_descriptor& image, const transform_params& params) noexcept
{
    brightness_contrast_fixed<adjust_samples_8>(image, params);
}

void brightness_contrast_y16(const img::img_descriptor& image, const transform_params& params) noexcept
{
    brightness_contrast_fixed<adjust_samples_16>(image, params);
}

void brightness_contrast_y8_float(const img::img_descriptor& image, const transform_params& params) noexcept
{
    brightness_contrast_single<adjust_samples_8>(image, params);
}

void brightness_contrast_y16_float(const img::img_descriptor& image, const transform_params& params) noexcept
{
    brightness_contrast_single<adjust_samples_16>(image, params);
}

image_kernel get_saturation_hue_kernel(img::img_type type) noexcept
{
    // Only YU8p and YUGp get a kernel. Other 4:4:4 planar formats such as YUfp get null here.
    return by_depth(type.fourcc, saturation_hue_yu8p, saturation_hue_yugp, YU8p, YUGp);
}

image_kernel get_saturation_hue_kernel_float(img::img_type type) noexcept
{
    return by_depth(type.fourcc, saturation_hue_yu8p_float, saturation_hue_yugp_float, YU8p, YUGp);
}

image_kernel get_brightness_contrast_kernel(img::img_type type) noexcept
{
    return grey_or_luma(type.fourcc, brightness_contrast_y8, brightness_contrast_y16);
}

// Same formats as the fixed-point selector, with the float kernels that round each sample instead
// of truncating.
image_kernel get_brightness_contrast_kernel_float(img::img_type type) noexcept
{
    return grey_or_luma(type.fourcc, brightness_contrast_y8_float, brightness_contrast_y16_float);
}

} // namespace img_pipe
