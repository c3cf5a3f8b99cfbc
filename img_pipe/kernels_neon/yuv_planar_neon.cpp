// Planar YUV 4:4:4: "YU8p" to "BGR3", "BGR4", "I420" and the four 8-bit Bayer mosaics, and
// "YUGp" to "RGB6", "BGR4" and "BGR3". 8 pixels a step; the last step of a row ends at its last
// pixel and overlaps the one before it, writing the same values again.

#include "kernels_neon.h"
#include "neon_support.h"

#include "image_helpers.h"
#include "kernels_c/mosaic.h"

#include <img/fourcc.h>

#include <array>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

// --- "YU8p" to colour and "I420" -------------------------------------------------------------

template <int Bpp>
void yu8p_to_bgr_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    for_each_block<1>(dst, src, 8, [&](int32_t y, int32_t x) {
        const chroma_terms c = yuv_chroma_terms(vld1_u8(row_pointer(src, y, 1) + x), vld1_u8(row_pointer(src, y, 2) + x));
        store_bgr8<Bpp>(row_pointer(dst, y) + static_cast<std::ptrdiff_t>(x) * Bpp,
                        yuv_to_bgr_u8(vld1_u8(row_pointer(src, y, 0) + x), c));
    });
}

// Each output sample is the mean, rounded down, of a 2 x 2 block of the source plane; a last odd
// source row is not used. Needs a source width of at least 16.
void downsample_2x2_plane_neon(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    if (src.width < 16 || dst.width < src.width / 2 || dst.height < src.height / 2) {
        return;
    }
    for (int32_t y = 0; y < src.height - 1; y += 2) {
        const uint8_t* a = row_pointer(src, y);
        const uint8_t* b = row_pointer(src, y + 1);
        uint8_t* d = row_pointer(dst, y / 2);
        for_blocks(src.width, 16, [&](int32_t x) {
            const uint16x8_t sum = vaddq_u16(vpaddlq_u8(vld1q_u8(a + x)), vpaddlq_u8(vld1q_u8(b + x)));
            vst1_u8(d + x / 2, vshrn_n_u16(sum, 2));
        });
    }
}

void yu8p_to_i420_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    copy_image(make_plane_descriptor(dst, 0), make_plane_descriptor(src, 0));
    for (int p = 1; p <= 2; ++p) {
        downsample_2x2_plane_neon(make_plane_descriptor(dst, p), make_plane_descriptor(src, p));
    }
}

// --- "YU8p" to Bayer -------------------------------------------------------------------------

using colour = colour_channel;

// One colour of the tier's rule for 8 pixels.
template <colour C>
uint8x8_t colour_u8(uint8x8_t y8, uint8x8_t u8, uint8x8_t v8) noexcept
{
    const int16x8_t y = vreinterpretq_s16_u16(vshll_n_u8(y8, 6));
    const int16x8_t u = vreinterpretq_s16_u16(vsubl_u8(u8, vdup_n_u8(128)));
    const int16x8_t v = vreinterpretq_s16_u16(vsubl_u8(v8, vdup_n_u8(128)));
    if constexpr (C == colour::b) {
        return vqrshrun_n_s16(vmlaq_n_s16(y, u, 111), 6);
    } else if constexpr (C == colour::g) {
        return vqrshrun_n_s16(vmlaq_n_s16(vmlaq_n_s16(y, u, -22), v, -45), 6);
    } else {
        return vqrshrun_n_s16(vmlaq_n_s16(y, v, 88), 6);
    }
}

// A row whose even columns take colour `Even` and odd columns `Odd` (one of them green): both
// colours for all 8 pixels, green in lanes 0..7 and the other in lanes 8..15 of one vector, the
// mosaic picked from it by a table lookup.
template <colour Even, colour Odd>
void mosaic_row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int32_t width) noexcept
{
    constexpr bool green_even = Even == colour::g;
    constexpr colour other = green_even ? Odd : Even;
    const uint8_t lanes[8] = {static_cast<uint8_t>(green_even ? 0 : 8), static_cast<uint8_t>(green_even ? 9 : 1),
                              static_cast<uint8_t>(green_even ? 2 : 10), static_cast<uint8_t>(green_even ? 11 : 3),
                              static_cast<uint8_t>(green_even ? 4 : 12), static_cast<uint8_t>(green_even ? 13 : 5),
                              static_cast<uint8_t>(green_even ? 6 : 14), static_cast<uint8_t>(green_even ? 15 : 7)};
    const uint8x8_t pick = vld1_u8(lanes);
    for_blocks(width, 8, [&](int32_t x) {
        const uint8x8_t y8 = vld1_u8(y + x);
        const uint8x8_t u8 = vld1_u8(u + x);
        const uint8x8_t v8 = vld1_u8(v + x);
        const uint8x16_t both = vcombine_u8(colour_u8<colour::g>(y8, u8, v8), colour_u8<other>(y8, u8, v8));
        vst1_u8(d + x, vqtbl1_u8(both, pick));
    });
}

using mosaic_row_function = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) noexcept;

template <bayer_row_colours Row>
constexpr mosaic_row_function mosaic_row_of = mosaic_row<Row.even, Row.odd>;

// Row y of the descriptor takes the pattern of its parity: a band restarts it at its first row.
template <int32_t Phase>
void yu8p_to_bayer8_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    const mosaic_row_function rows[2] = {mosaic_row_of<bayer_row_colours_of(Phase, 0)>,
                                         mosaic_row_of<bayer_row_colours_of(Phase, 1)>};
    const int32_t w = common_width(dst, src);
    if (w < 8) {
        return;
    }
    for (int32_t y = 0; y < common_height(dst, src); ++y) {
        rows[y & 1](row_pointer(src, y, 0), row_pointer(src, y, 1), row_pointer(src, y, 2), row_pointer(dst, y), w);
    }
}

// --- "YUGp" to colour ------------------------------------------------------------------------

struct rgb_u16x4
{
    uint16x4_t r, g, b;
};

// B = sat16((16384 Y + 28999 u + 8192) >> 14), G = sat16((16384 Y - 5636 u - 11698 v + 8192) >> 14),
// R = sat16((16384 Y + 22986 v + 8192) >> 14) with u = U - 32768 and v = V - 32768; no sum leaves
// 32 signed bits, and the rounding and the clamp are one narrowing shift.
rgb_u16x4 yuv16_to_rgb_neon(uint16x4_t y16, uint16x4_t u16, uint16x4_t v16) noexcept
{
    const int32x4_t y = vreinterpretq_s32_u32(vshll_n_u16(y16, 14));
    const int32x4_t u = vreinterpretq_s32_u32(vsubl_u16(u16, vdup_n_u16(32768)));
    const int32x4_t v = vreinterpretq_s32_u32(vsubl_u16(v16, vdup_n_u16(32768)));
    return {vqrshrun_n_s32(vmlaq_n_s32(y, v, 22986), 14),
            vqrshrun_n_s32(vmlsq_n_s32(vmlsq_n_s32(y, u, 5636), v, 11698), 14),
            vqrshrun_n_s32(vmlaq_n_s32(y, u, 28999), 14)};
}

uint16x8_t load_u16x8(const uint8_t* p) noexcept
{
    return vreinterpretq_u16_u8(vld1q_u8(p));
}

// Bytes a pixel: 8 for "RGB6" (16-bit B, G, R, alpha), else the high bytes as "BGR3" or "BGR4".
template <int Bpp>
void yugp_to_colour_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    for_each_block<1>(dst, src, 8, [&](int32_t y, int32_t x) {
        const std::ptrdiff_t at = 2 * static_cast<std::ptrdiff_t>(x);
        const uint16x8_t y16 = load_u16x8(row_pointer(src, y, 0) + at);
        const uint16x8_t u16 = load_u16x8(row_pointer(src, y, 1) + at);
        const uint16x8_t v16 = load_u16x8(row_pointer(src, y, 2) + at);
        const rgb_u16x4 lo = yuv16_to_rgb_neon(vget_low_u16(y16), vget_low_u16(u16), vget_low_u16(v16));
        const rgb_u16x4 hi = yuv16_to_rgb_neon(vget_high_u16(y16), vget_high_u16(u16), vget_high_u16(v16));
        const uint16x8_t r = vcombine_u16(lo.r, hi.r);
        const uint16x8_t g = vcombine_u16(lo.g, hi.g);
        const uint16x8_t b = vcombine_u16(lo.b, hi.b);
        uint8_t* d = row_pointer(dst, y) + static_cast<std::ptrdiff_t>(x) * Bpp;
        if constexpr (Bpp == 8) {
            vst4q_u16(reinterpret_cast<uint16_t*>(d), uint16x8x4_t{{b, g, r, vdupq_n_u16(65535)}});
        } else {
            store_bgr8<Bpp>(d, {vshrn_n_u16(b, 8), vshrn_n_u16(g, 8), vshrn_n_u16(r, 8)});
        }
    });
}

// --- Tables ----------------------------------------------------------------------------------

constexpr std::array yu8p_to_bayer8{
    conversion_entry{BA81, YU8p, 16, 1, 2, 1, yu8p_to_bayer8_neon<img::bayer_phase::bg>},
    conversion_entry{GBRG, YU8p, 16, 1, 2, 1, yu8p_to_bayer8_neon<img::bayer_phase::gb>},
    conversion_entry{RGGB, YU8p, 16, 1, 2, 1, yu8p_to_bayer8_neon<img::bayer_phase::rg>},
    conversion_entry{GRBG, YU8p, 16, 1, 2, 1, yu8p_to_bayer8_neon<img::bayer_phase::gr>},
};

constexpr std::array yu8p_to_i420{conversion_entry{I420, YU8p, 16, 2, 2, 2, yu8p_to_i420_neon}};

constexpr std::array yu8p_to_bgr{
    conversion_entry{BGR4, YU8p, 8, 1, 1, 1, yu8p_to_bgr_neon<4>},
    conversion_entry{BGR3, YU8p, 8, 1, 1, 1, yu8p_to_bgr_neon<3>},
};

constexpr std::array yugp_to_bgr{
    conversion_entry{RGB6, YUGp, 8, 1, 1, 1, yugp_to_colour_neon<8>},
    conversion_entry{BGR4, YUGp, 8, 1, 1, 1, yugp_to_colour_neon<4>},
    conversion_entry{BGR3, YUGp, 8, 1, 1, 1, yugp_to_colour_neon<3>},
};

} // namespace

entry_span yu8p_to_bayer8_entries_neon() noexcept { return span_of<yu8p_to_bayer8>(); }
entry_span yu8p_to_i420_entries_neon() noexcept { return span_of<yu8p_to_i420>(); }
entry_span yu8p_to_bgr_entries_neon() noexcept { return span_of<yu8p_to_bgr>(); }
entry_span yugp_to_bgr_entries_neon() noexcept { return span_of<yugp_to_bgr>(); }

} // namespace img_pipe::kernels_neon
