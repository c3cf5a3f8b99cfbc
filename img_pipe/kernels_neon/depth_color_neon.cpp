// Per-pixel conversions: 16 <-> 8 bit samples, grey to colour, "RGB6" to 8-bit colour and to
// 16-bit Bayer, colour to grey, 16 to 8 bit with white balance, and decompanded float to 8 bit.

#include "kernels_neon.h"
#include "neon_support.h"

#include "kernels_c/mosaic.h"

#include <img/fourcc.h>

#include <array>
#include <cmath>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

uint16x8_t load_u16x8(const uint8_t* s) noexcept
{
    // Reads sixteen bytes as eight 16-bit lanes in the machine's byte order.
    return vreinterpretq_u16_u8(vld1q_u8(s));
}

// --- Depth -----------------------------------------------------------------------------------

uint8x16_t high_bytes16(const uint8_t* s) noexcept
{
    // Two loads cover 32 bytes, or sixteen samples. The narrowing shift keeps each high byte with
    // no rounding, so 0xABCD gives 0xAB.
    return vcombine_u8(vshrn_n_u16(load_u16x8(s), 8), vshrn_n_u16(load_u16x8(s + 16), 8));
}

void block_16_to_8(const uint8_t* s, uint8_t* d) noexcept
{
    vst1q_u8(d, high_bytes16(s));
}

void block_8_to_16(const uint8_t* s, uint8_t* d) noexcept
{
    // vst2q interleaves a zero byte before each source byte, writing 32 bytes. Read as a
    // little-endian 16-bit value, 200 becomes 51200, which block_16_to_8 turns back into 200.
    vst2q_u8(d, uint8x16x2_t{{vdupq_n_u8(0), vld1q_u8(s)}});
}

// --- Grey to colour --------------------------------------------------------------------------

template <int Bpp>
void store_grey16(uint8_t* d, uint8x16_t v) noexcept
{
    // vst3q stores the same byte in all three channels of 16 pixels. Any Bpp other than 3 takes
    // the four-channel form, with alpha 255.
    if constexpr (Bpp == 3) {
        vst3q_u8(d, uint8x16x3_t{{v, v, v}});
    } else {
        vst4q_u8(d, uint8x16x4_t{{v, v, v, vdupq_n_u8(255)}});
    }
}

template <int Bpp>
void block_y16_to_bgr(const uint8_t* s, uint8_t* d) noexcept
{
    store_grey16<Bpp>(d, high_bytes16(s));
}

template <int Bpp>
void block_y800_to_bgr(const uint8_t* s, uint8_t* d) noexcept
{
    store_grey16<Bpp>(d, vld1q_u8(s));
}

void store_rgb6_grey(uint8_t* d, uint16x8_t v) noexcept
{
    // Writes eight pixels of four 16-bit channels each, 64 bytes in all, with the grey value in
    // the first three channels and alpha 0xFFFF.
    vst4q_u16(reinterpret_cast<uint16_t*>(d), uint16x8x4_t{{v, v, v, vdupq_n_u16(0xFFFF)}});
}

void block_y16_to_rgb6(const uint8_t* s, uint8_t* d) noexcept
{
    store_rgb6_grey(d, load_u16x8(s));
}

void block_y800_to_rgb6(const uint8_t* s, uint8_t* d) noexcept
{
    // The widening shift multiplies by 256: 200 gives 51200, and 255 gives 65280 rather than
    // 65535.
    store_rgb6_grey(d, vshll_n_u8(vld1_u8(s), 8));
}

// --- "RGB6" to 8-bit colour ------------------------------------------------------------------

uint16x8x4_t load_rgb6(const uint8_t* s) noexcept
{
    // vld4q deinterleaves 8 pixels, 64 bytes, so that val[n] holds channel n of each pixel.
    return vld4q_u16(reinterpret_cast<const uint16_t*>(s));
}

void block_rgb6_to_bgr3(const uint8_t* s, uint8_t* d) noexcept
{
    const uint16x8x4_t p = load_rgb6(s);
    // The first three channels keep their high bytes and alpha is dropped: 64 bytes in, 24 out.
    vst3_u8(d, uint8x8x3_t{{vshrn_n_u16(p.val[0], 8), vshrn_n_u16(p.val[1], 8), vshrn_n_u16(p.val[2], 8)}});
}

// The high byte of every value, alpha's too.
void block_rgb6_to_bgr4(const uint8_t* s, uint8_t* d) noexcept
{
    // vld2q splits the bytes by position, and val[1] holds the odd bytes, which are the high
    // halves on a little-endian machine. The two calls turn 64 bytes into 32.
    vst1q_u8(d, vld2q_u8(s).val[1]);
    vst1q_u8(d + 16, vld2q_u8(s + 32).val[1]);
}

// --- Colour to grey --------------------------------------------------------------------------

// (14 B + 75 G + 38 R + 64) >> 7 in 16 bits; the weights add up to 127.
uint8x8_t luma8(uint8x8_t b, uint8x8_t g, uint8x8_t r) noexcept
{
    // The largest sum, 255 x 127 = 32385, fits in 16 bits. vrshrn adds 64 before the shift, so
    // white gives (32385 + 64) >> 7 = 253.
    uint16x8_t sum = vmull_u8(b, vdup_n_u8(14));
    sum = vmlal_u8(sum, g, vdup_n_u8(75));
    sum = vmlal_u8(sum, r, vdup_n_u8(38));
    return vrshrn_n_u16(sum, 7);
}

void block_bgr3_to_y800(const uint8_t* s, uint8_t* d) noexcept
{
    // vld3q deinterleaves 16 pixels into channels 0, 1 and 2, which are passed as B, G and R; each
    // half of 8 pixels goes through luma8.
    const uint8x16x3_t p = vld3q_u8(s);
    vst1q_u8(d, vcombine_u8(luma8(vget_low_u8(p.val[0]), vget_low_u8(p.val[1]), vget_low_u8(p.val[2])),
                            luma8(vget_high_u8(p.val[0]), vget_high_u8(p.val[1]), vget_high_u8(p.val[2]))));
}

void block_bgr4_to_y800(const uint8_t* s, uint8_t* d) noexcept
{
    // Works as the three-channel form does; the fourth channel is loaded but unused.
    const uint8x16x4_t p = vld4q_u8(s);
    vst1q_u8(d, vcombine_u8(luma8(vget_low_u8(p.val[0]), vget_low_u8(p.val[1]), vget_low_u8(p.val[2])),
                            luma8(vget_high_u8(p.val[0]), vget_high_u8(p.val[1]), vget_high_u8(p.val[2]))));
}

// (3735 B + 19234 G + 9797 R + 16384) >> 15 on 32-bit products; white gives 65531.
uint16x8_t rgb6_luma16(const uint8_t* s) noexcept
{
    const uint16x8x4_t p = load_rgb6(s);
    const auto half = [](uint16x4_t b, uint16x4_t g, uint16x4_t r) {
        // The weights sum to 32766, so the largest accumulator, 65535 x 32766 = 2147319810, fits
        // in 32 unsigned bits. vrshrn_n_u32 adds 16384 before narrowing to 16 bits.
        uint32x4_t acc = vmull_n_u16(b, 3735);
        acc = vmlal_n_u16(acc, g, 19234);
        acc = vmlal_n_u16(acc, r, 9797);
        return vrshrn_n_u32(acc, 15);
    };
    return vcombine_u16(half(vget_low_u16(p.val[0]), vget_low_u16(p.val[1]), vget_low_u16(p.val[2])),
                        half(vget_high_u16(p.val[0]), vget_high_u16(p.val[1]), vget_high_u16(p.val[2])));
}

void block_rgb6_to_y16(const uint8_t* s, uint8_t* d) noexcept
{
    vst1q_u8(d, vreinterpretq_u8_u16(rgb6_luma16(s)));
}

void block_rgb6_to_y800(const uint8_t* s, uint8_t* d) noexcept
{
    // Keeps the high byte of the 16-bit luma, so white gives 65531 >> 8 = 255.
    vst1_u8(d, vshrn_n_u16(rgb6_luma16(s), 8));
}

// --- "RGB6" to 16-bit Bayer ------------------------------------------------------------------

// Every cell takes the channel of its colour; rows alternate by parity from the image's first
// row, columns from its first column.
void rgb6_to_bayer16_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    // The phase comes from the destination fourcc; the row parity from y then picks this row's two
    // colours.
    const int32_t phase = img::get_bayer_phase(dst.fourcc);
    // Lanes 0, 2, 4 and 6 are all ones, so vbslq takes the even-column colour there and the
    // odd-column colour in lanes 1, 3, 5 and 7.
    const uint16_t lanes[8] = {0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0};
    const uint16x8_t even_columns = vld1q_u16(lanes);
    for_each_row_blocks<block_shape{8, 64, 64, 16}>(
        dst, src, [phase, even_columns](const uint8_t* s, uint8_t* d, int32_t, int32_t y) {
            const bayer_row_colours c = bayer_row_colours_of(phase, y & 1);
            const uint16x8x4_t p = load_rgb6(s);
            // The colour_channel value indexes the loaded channels directly, so its numbering must
            // match the order of the channels in memory.
            const uint16x8_t v = vbslq_u16(even_columns, p.val[static_cast<int>(c.even)], p.val[static_cast<int>(c.odd)]);
            vst1q_u8(d, vreinterpretq_u8_u16(v));
        });
}

// --- 16 to 8 bit with white balance ----------------------------------------------------------

bool convert_16_to_8_wb_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params& params) noexcept
{
    // The gains depend only on the source fourcc and params, so both row vectors are built once
    // before the loop. Row parity y & 1 picks the vector for each block, and the function returns
    // true on every call.
    const cell_gains gains = bayer_cell_gains(src.fourcc, params.wb_gains);
    const uint8x16_t rows[2] = {gains.row(0), gains.row(1)};
    for_each_row_blocks<block_shape{16, 32, 32, 16}>(dst, src, [&rows](const uint8_t* s, uint8_t* d, int32_t, int32_t y) {
        vst1q_u8(d, apply_q6(high_bytes16(s), rows[y & 1]));
    });
    return true;
}

// --- Decompanded float to 8 bit --------------------------------------------------------------

void pwl_float_to_8_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params& params) noexcept
{
    // The gain in dB becomes a linear factor times 255: 0 dB gives 255 and 20 dB gives 2550. At 0
    // dB, a sample of 0.5 gives 127.5, which truncates to 127.
    const float factor = std::pow(10.0f, params.pwl_gain_db / 20.0f) * 255.0f;
    for_each_row_blocks<block_shape{16, 64, 64, 16}>(dst, src, [factor](const uint8_t* s, uint8_t* d, int32_t, int32_t) {
        const float* f = reinterpret_cast<const float*>(s);
        uint16x4_t q[4];
        for (int i = 0; i < 4; ++i) {
            // Truncation toward zero that gives 0 for negative values and NaN.
            q[i] = vqmovn_u32(vcvtq_u32_f32(vmulq_n_f32(vld1q_f32(f + 4 * i), factor)));
        }
        // Each block takes 16 floats, 64 bytes. The two saturating narrows clamp each value to 0
        // to 255, so 300 stores 255.
        vst1q_u8(d, vcombine_u8(vqmovn_u16(vcombine_u16(q[0], q[1])), vqmovn_u16(vcombine_u16(q[2], q[3]))));
    });
}

// --- Tables ----------------------------------------------------------------------------------

template <block_shape S, auto Block>
constexpr conversion_entry any_size(uint32_t dst, uint32_t src) noexcept
{
    // Every entry built here passes 1 for each of the four numbers between the fourccs and the
    // kernel; the hand-written entries below use other values.
    return {dst, src, 1, 1, 1, 1, blocks_kernel<S, Block>};
}

constexpr block_shape y800_bgr3{16, 16, 16, 48};
constexpr block_shape y800_bgr4{16, 16, 16, 64};
constexpr block_shape y800_rgb6{8, 8, 8, 64};
constexpr block_shape y16_bgr3{16, 32, 32, 48};
constexpr block_shape y16_bgr4{16, 32, 32, 64};
constexpr block_shape y16_rgb6{8, 16, 16, 64};
constexpr block_shape shape_16_to_8{16, 32, 32, 16};
constexpr block_shape shape_8_to_16{16, 16, 16, 32};

constexpr std::array y800_to_color{
    any_size<y800_bgr3, block_y800_to_bgr<3>>(BGR3, Y800),
    any_size<y800_bgr4, block_y800_to_bgr<4>>(BGR4, Y800),
    any_size<y800_rgb6, block_y800_to_rgb6>(RGB6, Y800),
};

constexpr std::array y16_to_color{
    any_size<y16_bgr3, block_y16_to_bgr<3>>(BGR3, Y16),
    any_size<y16_bgr4, block_y16_to_bgr<4>>(BGR4, Y16),
    any_size<y16_rgb6, block_y16_to_rgb6>(RGB6, Y16),
};

// Each 16-bit fourcc is paired with the 8-bit fourcc that eight_bit_counterpart_of gives for it;
// depth_8_to_16 lists the same pairs reversed.
constexpr std::array depth_16_to_8{
    any_size<shape_16_to_8, block_16_to_8>(BA81, BG16), any_size<shape_16_to_8, block_16_to_8>(GBRG, GB16),
    any_size<shape_16_to_8, block_16_to_8>(RGGB, RG16), any_size<shape_16_to_8, block_16_to_8>(GRBG, BA16),
    any_size<shape_16_to_8, block_16_to_8>(Y800, Y16),  any_size<shape_16_to_8, block_16_to_8>(RAW1, RAW2),
};

constexpr std::array depth_8_to_16{
    any_size<shape_8_to_16, block_8_to_16>(BG16, BA81), any_size<shape_8_to_16, block_8_to_16>(GB16, GBRG),
    any_size<shape_8_to_16, block_8_to_16>(RG16, RGGB), any_size<shape_8_to_16, block_8_to_16>(BA16, GRBG),
    any_size<shape_8_to_16, block_8_to_16>(Y16, Y800),  any_size<shape_8_to_16, block_8_to_16>(RAW2, RAW1),
};

constexpr std::array rgb6_to_bgr{
    conversion_entry{BGR3, RGB6, 4, 1, 1, 1, blocks_kernel<block_shape{8, 64, 64, 24}, block_rgb6_to_bgr3>},
    conversion_entry{BGR4, RGB6, 2, 1, 1, 1, blocks_kernel<block_shape{8, 64, 64, 32}, block_rgb6_to_bgr4>},
};

constexpr std::array color_to_y800{
    conversion_entry{Y800, BGR3, 8, 1, 1, 1, blocks_kernel<block_shape{16, 48, 48, 16}, block_bgr3_to_y800>},
    conversion_entry{Y800, BGR4, 8, 1, 1, 1, blocks_kernel<block_shape{16, 64, 64, 16}, block_bgr4_to_y800>},
    conversion_entry{Y800, RGB6, 8, 1, 1, 1, blocks_kernel<block_shape{8, 64, 64, 8}, block_rgb6_to_y800>},
};

constexpr std::array rgb6_to_y16{
    conversion_entry{Y16, RGB6, 8, 1, 1, 1, blocks_kernel<block_shape{8, 64, 64, 16}, block_rgb6_to_y16>},
};

constexpr std::array rgb6_to_bayer16{
    conversion_entry{BG16, RGB6, 4, 1, 2, 1, rgb6_to_bayer16_neon},
    conversion_entry{GB16, RGB6, 4, 1, 2, 1, rgb6_to_bayer16_neon},
    conversion_entry{BA16, RGB6, 4, 1, 2, 1, rgb6_to_bayer16_neon},
    conversion_entry{RG16, RGB6, 4, 1, 2, 1, rgb6_to_bayer16_neon},
};

} // namespace

// Each getter hands over a namespace-scope constexpr array, which has static storage.
entry_span y800_to_color_entries_neon() noexcept { return span_of<y800_to_color>(); }
entry_span y16_to_color_entries_neon() noexcept { return span_of<y16_to_color>(); }
entry_span depth_16_to_8_entries_neon() noexcept { return span_of<depth_16_to_8>(); }
entry_span depth_8_to_16_entries_neon() noexcept { return span_of<depth_8_to_16>(); }
entry_span rgb6_to_bgr_entries_neon() noexcept { return span_of<rgb6_to_bgr>(); }
entry_span color_to_y800_entries_neon() noexcept { return span_of<color_to_y800>(); }
entry_span rgb6_to_y16_entries_neon() noexcept { return span_of<rgb6_to_y16>(); }
entry_span rgb6_to_bayer16_entries_neon() noexcept { return span_of<rgb6_to_bayer16>(); }

uint32_t eight_bit_counterpart_of(uint32_t fourcc) noexcept
{
    // Searches the six pairs in order; any fourcc not listed as a 16-bit one, including every
    // 8-bit fourcc, yields 0.
    constexpr std::array<std::array<uint32_t, 2>, 6> pairs{
        {{Y16, Y800}, {RAW2, RAW1}, {GB16, GBRG}, {BA16, GRBG}, {BG16, BA81}, {RG16, RGGB}}};
    for (const auto& p : pairs) {
        if (p[0] == fourcc) {
            return p[1];
        }
    }
    return 0;
}

checked_kernel select_16_to_8_wb_neon(const img::img_type& dst, const img::img_type& src) noexcept
{
    // The != 0 test stops a source with no counterpart from matching a destination fourcc of 0.
    // Beyond that, the sizes must match exactly and the width must be at least 32.
    const bool accepted = dst.width == src.width && dst.height == src.height && src.width >= 32 &&
                          eight_bit_counterpart_of(src.fourcc) != 0 && eight_bit_counterpart_of(src.fourcc) == dst.fourcc;
    return accepted ? convert_16_to_8_wb_neon : nullptr;
}

entry_kernel get_pwl_float_to_8_neon(img::img_type dst, img::img_type src) noexcept
{
    constexpr std::array<std::array<uint32_t, 2>, 6> pairs{
        {{GRBG, BAf0}, {GBRG, GBf0}, {BA81, BGf0}, {RGGB, RGf0}, {Y800, MONf}, {RAW1, RAWf}}};
    // The sizes must match and the width must be at least 16. Each pair lists the destination
    // first and the float source second, and only those six combinations get the kernel.
    if (dst.width != src.width || dst.height != src.height || src.width < 16) {
        return nullptr;
    }
    for (const auto& p : pairs) {
        if (p[0] == dst.fourcc && p[1] == src.fourcc) {
            return pwl_float_to_8_neon;
        }
    }
    return nullptr;
}

} // namespace img_pipe::kernels_neon
