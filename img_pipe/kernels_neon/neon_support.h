#pragma once
// Row addressing and block loops shared by the NEON kernels (64-bit Arm only).
//
// A kernel is a block function over a fixed number of pixels plus one of the loops below.
// `for_blocks` ends a row with one block that ends at the row's last pixel and overlaps the
// block before it (the entry's minimum width guarantees one whole block; pointwise results make
// the overlap write the same values again). `for_row_blocks` serves rows of any width: whole
// blocks while the block's loads stay inside the row, then the rest of the row through a small
// stack buffer, so no kernel reads or writes past a row and none needs a scalar twin.

#include "cpu_tables.h"
#include "parallel.h"

#include <img/image.h>

#include <arm_neon.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace img_pipe::kernels_neon {

using img::img_descriptor;
using parallel::row_pointer;

// The pixels a pair conversion may touch: both images after the matcher have one size; taking
// the smaller keeps a kernel inside both when it is called directly.
inline int32_t common_width(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return std::min(dst.width, src.width);
}

inline int32_t common_height(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return std::min(dst.height, src.height);
}

// Calls f(x) at x = 0, n, 2n, ... while x < width - n, then at width - n. Needs width >= n.
template <class F>
inline void for_blocks(int32_t width, int32_t n, F f) noexcept
{
    int32_t x = 0;
    for (; x < width - n; x += n) {
        f(x);
    }
    f(width - n);
}

// Calls f(x) at x = 2, 2 + n, ... for the inner columns 2 .. width - 3 of a 5 x 5 neighbourhood;
// a block that would pass column width - 3 is moved back to end there, overlapping the one
// before it. Needs width >= n + 4.
template <class F>
inline void for_inner_blocks(int32_t width, int32_t n, F f) noexcept
{
    for (int32_t x = 2; x < width - 2; x += n) {
        f(std::min(x, width - 2 - n));
    }
}

// Calls f(y, x) for the rows y = 0, Rows, 2 Rows ... that leave Rows rows, and in each for the
// blocks of `n` pixels of for_blocks; nothing for a width below n.
template <int32_t Rows, class F>
inline void for_each_block(const img_descriptor& dst, const img_descriptor& src, int32_t n, F f) noexcept
{
    const int32_t w = common_width(dst, src);
    const int32_t h = common_height(dst, src);
    if (w < n) {
        return;
    }
    for (int32_t y = 0; y + Rows <= h; y += Rows) {
        for_blocks(w, n, [&](int32_t x) { f(y, x); });
    }
}

// The shape of one block: pixels it converts, source bytes it consumes, source bytes its loads
// may read from the block's start (at least the bytes it consumes), destination bytes it writes.
struct block_shape
{
    int32_t pixels;
    int32_t src_bytes;
    int32_t src_read;
    int32_t dst_bytes;
};

// Runs block(src, dst, x) over one row of `width` pixels whose source holds `src_line` bytes and
// whose destination holds `dst_line` bytes. Blocks start at even pixels (the block width is even),
// so a block knows the column parity of its lanes. Source bytes past the row read as 0.
template <block_shape S, class Block>
inline void for_row_blocks(const uint8_t* src, std::ptrdiff_t src_line, uint8_t* dst, std::ptrdiff_t dst_line,
                           int32_t width, Block block) noexcept
{
    static_assert(S.pixels % 2 == 0 && S.src_read >= S.src_bytes);
    int32_t x = 0;
    std::ptrdiff_t s = 0;
    std::ptrdiff_t d = 0;
    for (; width - x >= S.pixels && src_line - s >= S.src_read && dst_line - d >= S.dst_bytes;
         x += S.pixels, s += S.src_bytes, d += S.dst_bytes) {
        block(src + s, dst + d, x);
    }
    for (; x < width && d < dst_line; x += S.pixels, s += S.src_bytes, d += S.dst_bytes) {
        alignas(16) uint8_t in[S.src_read] = {};
        alignas(16) uint8_t out[S.dst_bytes];
        if (src_line > s) {
            std::memcpy(in, src + s, static_cast<std::size_t>(std::min<std::ptrdiff_t>(S.src_read, src_line - s)));
        }
        block(in, out, x);
        std::memcpy(dst + d, out, static_cast<std::size_t>(std::min<std::ptrdiff_t>(S.dst_bytes, dst_line - d)));
    }
}

// The same over every row of plane 0 of a pair; block(src, dst, x, y).
template <block_shape S, class Block>
inline void for_each_row_blocks(const img_descriptor& dst, const img_descriptor& src, Block block) noexcept
{
    const int32_t w = common_width(dst, src);
    const int32_t h = common_height(dst, src);
    if (w <= 0 || h <= 0) {
        return;
    }
    const std::ptrdiff_t src_line = img::get_line_bytes(src.fourcc, w);
    const std::ptrdiff_t dst_line = img::get_line_bytes(dst.fourcc, w);
    for (int32_t y = 0; y < h; ++y) {
        for_row_blocks<S>(row_pointer(src, y), src_line, row_pointer(dst, y), dst_line, w,
                          [&](const uint8_t* s, uint8_t* d, int32_t x) { block(s, d, x, y); });
    }
}

// The entry kernel that runs block(src, dst) over every row in blocks of `S`.
template <block_shape S, auto Block>
void blocks_kernel(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    for_each_row_blocks<S>(dst, src, [](const uint8_t* s, uint8_t* d, int32_t, int32_t) { Block(s, d); });
}

template <const auto& Entries>
entry_span span_of() noexcept
{
    return {Entries.data(), Entries.size()};
}

// 8-bit YUV to BGR of the NEON tier, full range: with u = U - 128 and v = V - 128,
// B = sat((64Y + 111u + 32) >> 6), G = sat((64Y - 22u - 45v + 32) >> 6), R = sat((64Y + 88v + 32) >> 6).
// Every intermediate stays inside 16 signed bits (at most 30417 in magnitude).
struct bgr_u8x8
{
    uint8x8_t b, g, r;
};

// The chroma terms, shared by the pixels that use the same U and V.
struct chroma_terms
{
    int16x8_t b, g, r;
};

inline chroma_terms yuv_chroma_terms(uint8x8_t u8, uint8x8_t v8) noexcept
{
    const int16x8_t u = vreinterpretq_s16_u16(vsubl_u8(u8, vdup_n_u8(128)));
    const int16x8_t v = vreinterpretq_s16_u16(vsubl_u8(v8, vdup_n_u8(128)));
    chroma_terms t;
    t.b = vmulq_n_s16(u, 111);
    t.g = vmlaq_n_s16(vmulq_n_s16(u, -22), v, -45);
    t.r = vmulq_n_s16(v, 88);
    return t;
}

inline bgr_u8x8 yuv_to_bgr_u8(uint8x8_t y8, const chroma_terms& c) noexcept
{
    const int16x8_t y = vreinterpretq_s16_u16(vshll_n_u8(y8, 6));
    return {vqrshrun_n_s16(vaddq_s16(y, c.b), 6), vqrshrun_n_s16(vaddq_s16(y, c.g), 6),
            vqrshrun_n_s16(vaddq_s16(y, c.r), 6)};
}

// Stores 16 pixels of B, G, R (low 8 lanes first) as "BGR3" or "BGR4" (alpha 255).
template <int Bpp>
inline void store_bgr16(uint8_t* dst, const bgr_u8x8& lo, const bgr_u8x8& hi) noexcept
{
    if constexpr (Bpp == 3) {
        vst3q_u8(dst, uint8x16x3_t{{vcombine_u8(lo.b, hi.b), vcombine_u8(lo.g, hi.g), vcombine_u8(lo.r, hi.r)}});
    } else {
        vst4q_u8(dst, uint8x16x4_t{{vcombine_u8(lo.b, hi.b), vcombine_u8(lo.g, hi.g), vcombine_u8(lo.r, hi.r),
                                    vdupq_n_u8(255)}});
    }
}

template <int Bpp>
inline void store_bgr8(uint8_t* dst, const bgr_u8x8& p) noexcept
{
    if constexpr (Bpp == 3) {
        vst3_u8(dst, uint8x8x3_t{{p.b, p.g, p.r}});
    } else {
        vst4_u8(dst, uint8x8x4_t{{p.b, p.g, p.r, vdup_n_u8(255)}});
    }
}

// Q6 gains (64 = 1.0) from an f32 white-balance gain: trunc(g x 64) clamped to 0..255.
uint8_t q6_gain(float gain) noexcept;

// The Q6 gains of the four cells of a 2 x 2 Bayer block of `fourcc` (non-Bayer codes count as
// phase GB): row 0 column 0, row 0 column 1, row 1 column 0, row 1 column 1.
struct cell_gains
{
    uint8_t c00, c01, c10, c11;

    // The gains of a row of parity `odd`, lanes alternating even column, odd column.
    uint8x16_t row(int32_t odd) const noexcept
    {
        const uint8_t even_gain = odd ? c10 : c00;
        const uint8_t odd_gain = odd ? c11 : c01;
        return vreinterpretq_u8_u16(vdupq_n_u16(static_cast<uint16_t>(even_gain | odd_gain << 8)));
    }
};

cell_gains bayer_cell_gains(uint32_t fourcc, const float (&gains)[4]) noexcept;

// min(255, (v x q) >> 6) lane by lane.
inline uint8x16_t apply_q6(uint8x16_t v, uint8x16_t q) noexcept
{
    return vcombine_u8(vqshrn_n_u16(vmull_u8(vget_low_u8(v), vget_low_u8(q)), 6),
                       vqshrn_n_u16(vmull_high_u8(v, q), 6));
}

} // namespace img_pipe::kernels_neon
