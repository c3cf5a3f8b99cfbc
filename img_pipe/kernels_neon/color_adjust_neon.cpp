// In-place operations: 2x2 smoothing of "Y800", saturation and hue of planar YUV chroma, and
// brightness and contrast of grey images and of planar YUV luma.

#include "kernels_neon.h"
#include "neon_support.h"

#include "image_helpers.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

// Truncation toward zero for the coefficients; NaN gives 0 and the 32-bit range saturates.
int32_t truncate(float v) noexcept
{
    // NaN is tested first because std::clamp passes NaN through unchanged, and converting NaN to
    // int32_t is undefined.
    if (std::isnan(v)) {
        return 0;
    }
    // 2147483520 is the largest float below 2^31, so the cast stays inside int32_t: 5e9 gives
    // 2147483520 and -5e9 gives -2147483520.
    return static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

// (a + b + c + d + 2) >> 2 of pixel x and its right and lower neighbours, row y still unchanged
// right of x.
void smooth_exact(uint8_t* top, const uint8_t* bottom, int32_t from, int32_t to) noexcept
{
    // Example: 10 and 11 above 12 and 13 sum to 46, plus 2 is 48, giving 12. top[x + 1] is still
    // the old value when read, because x only moves right.
    for (int32_t x = from; x < to; ++x) {
        top[x] = static_cast<uint8_t>((top[x] + top[x + 1] + bottom[x] + bottom[x + 1] + 2) >> 2);
    }
}

// Two rounding halvings: down the columns, then along the row. Loads both blocks before storing.
template <int N>
void smooth_halving_block(uint8_t* top, const uint8_t* bottom, int32_t x) noexcept
{
    // Each vrhadd is (a + b + 1) >> 1, so the result can differ from the exact form. With 1 over 0
    // beside 0 over 0, the column halves are 1 and 0 and the result is 1, where the exact form
    // gives (1 + 2) >> 2 = 0. The block reads top and bottom up to x + N, which must lie inside
    // the row.
    if constexpr (N == 16) {
        const uint8x16_t v0 = vrhaddq_u8(vld1q_u8(top + x), vld1q_u8(bottom + x));
        const uint8x16_t v1 = vrhaddq_u8(vld1q_u8(top + x + 1), vld1q_u8(bottom + x + 1));
        vst1q_u8(top + x, vrhaddq_u8(v0, v1));
    } else {
        const uint8x8_t v0 = vrhadd_u8(vld1_u8(top + x), vld1_u8(bottom + x));
        const uint8x8_t v1 = vrhadd_u8(vld1_u8(top + x + 1), vld1_u8(bottom + x + 1));
        vst1_u8(top + x, vrhadd_u8(v0, v1));
    }
}

// --- Saturation and hue ----------------------------------------------------------------------

// Runs op(u, v) on 8 pixels a step over planes 1 and 2 of every row; the row's last 8 pixels are
// loaded before the row changes, so no pixel is transformed twice. Needs a width of at least 8.
template <class Load, class Op>
void chroma_rows(const img_descriptor& image, int32_t bytes_per_sample, Load load, Op op) noexcept
{
    const int32_t w = image.width;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* u = row_pointer(image, y, 1);
        uint8_t* v = row_pointer(image, y, 2);
        // For a width of 12, the blocks cover 0 to 7 and last is 4. The tail keeps the old samples
        // 4 to 11, so pixels 4 to 7 are rewritten with the same values block 0 gave them.
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(w - 8) * bytes_per_sample;
        const auto tail_u = load(u + last);
        const auto tail_v = load(v + last);
        for (int32_t x = 0; x + 8 <= w; x += 8) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytes_per_sample;
            op(u + at, v + at, load(u + at), load(v + at));
        }
        op(u + last, v + last, tail_u, tail_v);
    }
}

template <class Load, class Op>
void plane0_rows(const img_descriptor& image, int32_t bytes_per_sample, Load load, Op op) noexcept
{
    const int32_t w = image.width;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* p = row_pointer(image, y, 0);
        // Same tail handling as chroma_rows, on plane 0 only.
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(w - 8) * bytes_per_sample;
        const auto tail = load(p + last);
        for (int32_t x = 0; x + 8 <= w; x += 8) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytes_per_sample;
            op(p + at, load(p + at));
        }
        op(p + last, tail);
    }
}

int16x8_t load_s16_of_u8(const uint8_t* p) noexcept
{
    // Zero extension keeps values 0 to 255, so reading the lanes as signed 16-bit changes no
    // value.
    return vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p)));
}

struct s32x8
{
    // Eight 32-bit lanes: lo holds lanes 0 to 3 and hi holds lanes 4 to 7.
    int32x4_t lo, hi;
};

s32x8 load_s32_of_u16(const uint8_t* p) noexcept
{
    // Each 16-bit sample is zero-extended to 32 bits, so values 0 to 65535 stay non-negative when
    // read as signed.
    const uint16x8_t v = vreinterpretq_u16_u8(vld1q_u8(p));
    return {vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v))), vreinterpretq_s32_u32(vmovl_high_u16(v))};
}

void store_u16_of_s32(uint8_t* p, const s32x8& v) noexcept
{
    // vqmovun_s32 saturates each lane into 0 to 65535: -5 stores 0 and 70000 stores 65535.
    vst1q_u8(p, vreinterpretq_u8_u16(vcombine_u16(vqmovun_s32(v.lo), vqmovun_s32(v.hi))));
}

bool neutral_saturation_hue(const transform_params& p) noexcept
{
    // The comparison is exact: only saturation 1 with hue 0 skips the pass, and any other pair
    // runs the full transform.
    return p.saturation == 1.0f && p.hue == 0.0f;
}

saturation_hue_coefficient_set sat_hue_coefficients(const transform_params& p) noexcept
{
    // Saturation is held between 0 and just below 4; hue goes through unchanged.
    return saturation_hue_coefficients(std::clamp(p.saturation, 0.0f, 3.99999f), p.hue);
}

// Each product in 16 signed bits, shifted on its own; U' and V' from the old U and V.
void saturation_hue_u8_neon(const img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_saturation_hue(params) || image.width < 8) {
        return;
    }
    const saturation_hue_coefficient_set k = sat_hue_coefficients(params);
    // The coefficients are Q5, so a cos term of 1 gives a = 32. The clamp to -128 to 127 keeps
    // products with samples up to 255 inside int16, as 255 x 127 = 32385 and 255 x -128 = -32640.
    // The offset is scaled by 256.
    const int16x8_t a = vdupq_n_s16(static_cast<int16_t>(std::clamp(truncate(32.0f * k.cos_term), -128, 127)));
    const int16x8_t b = vdupq_n_s16(static_cast<int16_t>(std::clamp(truncate(32.0f * k.sin_term), -128, 127)));
    const int16x8_t o = vdupq_n_s16(static_cast<int16_t>(truncate(256.0f * k.offset)));
    chroma_rows(image, 1, load_s16_of_u8, [&](uint8_t* pu, uint8_t* pv, int16x8_t u, int16x8_t v) {
        // Example: a = 32, b = 0 and o = 0 give nu = (200 x 32) >> 5 = 200. The arithmetic shift
        // rounds negative products toward minus infinity, and vqmovun_s16 clamps each sum to 0 to
        // 255.
        const int16x8_t nu = vaddq_s16(vaddq_s16(vshrq_n_s16(vmulq_s16(v, b), 5), vshrq_n_s16(vmulq_s16(u, a), 5)), o);
        const int16x8_t nv = vaddq_s16(vaddq_s16(vshrq_n_s16(vmulq_s16(u, b), 5), vshrq_n_s16(vmulq_s16(v, a), 5)), o);
        vst1_u8(pu, vqmovun_s16(nu));
        vst1_u8(pv, vqmovun_s16(nv));
    });
}

void saturation_hue_u16_neon(const img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_saturation_hue(params) || image.width < 8) {
        return;
    }
    const saturation_hue_coefficient_set k = sat_hue_coefficients(params);
    // Here the coefficients are Q6, so a cos term of 1 gives 64. Products are 32-bit, a and b get
    // no clamp, and the offset is scaled by 65536.
    const int32x4_t a = vdupq_n_s32(truncate(64.0f * k.cos_term));
    const int32x4_t b = vdupq_n_s32(truncate(64.0f * k.sin_term));
    const int32x4_t o = vdupq_n_s32(truncate(65536.0f * k.offset));
    // mix(x, y) is x times a plus y times b, each product shifted by 6, plus o. U' takes mix(u, v)
    // and V' takes mix(v, u), both from the loaded old values.
    const auto mix = [&](int32x4_t x, int32x4_t y) {
        return vaddq_s32(vaddq_s32(vshrq_n_s32(vmulq_s32(y, b), 6), vshrq_n_s32(vmulq_s32(x, a), 6)), o);
    };
    chroma_rows(image, 2, load_s32_of_u16, [&](uint8_t* pu, uint8_t* pv, const s32x8& u, const s32x8& v) {
        store_u16_of_s32(pu, {mix(u.lo, v.lo), mix(u.hi, v.hi)});
        store_u16_of_s32(pv, {mix(v.lo, u.lo), mix(v.hi, u.hi)});
    });
}

// --- Brightness and contrast -----------------------------------------------------------------

bool neutral_brightness_contrast(const transform_params& p) noexcept
{
    // Only both values at exactly zero skip the pass; any other pair runs it.
    return p.brightness == 0.0f && p.contrast == 0.0f;
}

// p becomes clamp(O + ((G x p) >> 6)) with an unsigned product (the gain is 0 to 3).
void brightness_contrast_u8_neon(const img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_brightness_contrast(params) || image.width < 8) {
        return;
    }
    const brightness_contrast_coefficient_set k = brightness_contrast_gain_offset(params.brightness, params.contrast);
    // The gain is Q6 and clamped to 0 to 255, so 1.5 gives 96. The offset is scaled by 256, so 0.1
    // gives 25.
    const uint8x8_t g = vdup_n_u8(static_cast<uint8_t>(std::clamp(truncate(64.0f * k.gain), 0, 255)));
    const int16x8_t o = vdupq_n_s16(static_cast<int16_t>(truncate(256.0f * k.offset)));
    plane0_rows(image, 1, vld1_u8, [&](uint8_t* p, uint8x8_t v) {
        // Example: v = 100 gives 9600 >> 6 = 150, plus o = 25 is 175. The largest product, 255 x
        // 255 = 65025, shifted by 6 is 1016, which fits in signed 16 bits before the saturating
        // narrow.
        const int16x8_t scaled = vreinterpretq_s16_u16(vshrq_n_u16(vmull_u8(v, g), 6));
        vst1_u8(p, vqmovun_s16(vaddq_s16(scaled, o)));
    });
}

void brightness_contrast_u16_neon(const img_descriptor& image, const transform_params& params) noexcept
{
    if (neutral_brightness_contrast(params) || image.width < 8) {
        return;
    }
    const brightness_contrast_coefficient_set k = brightness_contrast_gain_offset(params.brightness, params.contrast);
    // The gain clamps to 0 to 65535. A 16 x 16-bit product fits in 32 unsigned bits and stays
    // below 2^26 after the shift by 6, so the signed view holds it.
    const uint16x4_t g = vdup_n_u16(static_cast<uint16_t>(std::clamp(truncate(64.0f * k.gain), 0, 65535)));
    const int32x4_t o = vdupq_n_s32(truncate(65536.0f * k.offset));
    const auto load = [](const uint8_t* p) { return vreinterpretq_u16_u8(vld1q_u8(p)); };
    plane0_rows(image, 2, load, [&](uint8_t* p, uint16x8_t v) {
        const int32x4_t lo = vreinterpretq_s32_u32(vshrq_n_u32(vmull_u16(vget_low_u16(v), g), 6));
        const int32x4_t hi = vreinterpretq_s32_u32(vshrq_n_u32(vmull_u16(vget_high_u16(v), g), 6));
        store_u16_of_s32(p, {vaddq_s32(lo, o), vaddq_s32(hi, o)});
    });
}

} // namespace

void smooth_2x2_y8_neon(const img_descriptor& image, const transform_params&, const img_descriptor&) noexcept
{
    const int32_t w = image.width;
    if (w < 2 || image.height < 2) {
        return;
    }
    // Rows go top to bottom and each pass writes only the upper row, so row y + 1 is still
    // original when row y reads it. The last row and the last column are never written.
    for (int32_t y = 0; y + 1 < image.height; ++y) {
        uint8_t* top = row_pointer(image, y);
        const uint8_t* bottom = row_pointer(image, y + 1);
        if (w < 32) {  // the exact form everywhere, as the generic routine
            smooth_exact(top, bottom, 0, w - 1);
            continue;
        }
        // Example: w = 40 gives k = 1, so one 16-wide block at 0, one 8-wide block at 16, then the
        // exact form over 24 to 38. w = 32 gives k = 0, so one 8-wide block at 0, then the exact
        // form over 8 to 30. For w above 32, the halving blocks read no further than index w - 9.
        const int32_t k = w == 32 ? 0 : (w - 33) / 16 + 1;
        for (int32_t x = 0; x < 16 * k; x += 16) {
            smooth_halving_block<16>(top, bottom, x);
        }
        smooth_halving_block<8>(top, bottom, 16 * k);
        smooth_exact(top, bottom, 16 * k + 8, w - 1);
    }
}

image_kernel get_saturation_hue_neon(img::img_type type) noexcept
{
    // Types narrower than 16 pixels get no kernel here. YU8p takes the 8-bit kernel, YUGp the
    // 16-bit one, and any other fourcc gets nullptr.
    if (type.width < 16) {
        return nullptr;
    }
    return type.fourcc == YU8p ? saturation_hue_u8_neon : type.fourcc == YUGp ? saturation_hue_u16_neon : nullptr;
}

image_kernel get_brightness_contrast_neon(img::img_type type) noexcept
{
    if (type.width < 16) {
        return nullptr;
    }
    // Grey and planar YUV share one kernel per depth because the kernels touch only plane 0.
    if (type.fourcc == Y800 || type.fourcc == YU8p) {
        return brightness_contrast_u8_neon;
    }
    return type.fourcc == Y16 || type.fourcc == YUGp ? brightness_contrast_u16_neon : nullptr;
}

} // namespace img_pipe::kernels_neon
