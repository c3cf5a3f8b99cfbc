// YUV conversions: packed 4:2:2 ("YUY2", "UYVY") and 4:1:1 ("Y411", "Y412") to colour, grey,
// planar 4:4:4 ("YU8p") and 4:2:0 ("I420"); "YU8p" back to the packed formats; "I420" to colour.
// Chroma is shared by the pixels of its group as stored and averaged with the mean rounded down
// where it is subsampled; colour follows the tier's rule of neon_support.h.

#include "kernels_neon.h"
#include "neon_support.h"

#include <img/fourcc.h>

#include <array>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

// Loads exactly eight lane indices or constants into a vector; every call here passes eight
// values, the length the array holds.
uint8x8_t lanes8(std::initializer_list<uint8_t> l) noexcept
{
    uint8_t idx[8];
    std::copy(l.begin(), l.end(), idx);
    return vld1_u8(idx);
}

uint8x16_t lanes16(std::initializer_list<uint8_t> l) noexcept
{
    uint8_t idx[16];
    std::copy(l.begin(), l.end(), idx);
    return vld1q_u8(idx);
}

// --- Packed 4:2:2 ----------------------------------------------------------------------------

// 8 pixels: Y of each pixel and U, V of its pair. `YFirst`: "YUY2" (Y, U, Y, V), else "UYVY".
template <bool YFirst>
void load_422(const uint8_t* s, uint8x8_t& y, uint8x8_t& u, uint8x8_t& v) noexcept
{
    // vld2_u8 reads 16 bytes and splits them by parity: for "YUY2" the even bytes are the 8 Y
    // samples and the odd ones U0 V0 U1 V1 U2 V2 U3 V3. The tables then give each pair's chroma to
    // both of its pixels: u = U0 U0 U1 U1 U2 U2 U3 U3.
    const uint8x8x2_t p = vld2_u8(s);
    y = p.val[YFirst ? 0 : 1];
    const uint8x8_t c = p.val[YFirst ? 1 : 0];
    u = vtbl1_u8(c, lanes8({0, 0, 2, 2, 4, 4, 6, 6}));
    v = vtbl1_u8(c, lanes8({1, 1, 3, 3, 5, 5, 7, 7}));
}

// One block is 8 pixels, 16 source bytes; the chroma terms are computed once for all 8 lanes.
template <bool YFirst, int Bpp>
void block_422_to_bgr(const uint8_t* s, uint8_t* d) noexcept
{
    uint8x8_t y, u, v;
    load_422<YFirst>(s, y, u, v);
    store_bgr8<Bpp>(d, yuv_to_bgr_u8(y, yuv_chroma_terms(u, v)));
}

template <bool YFirst>
void block_422_to_y800(const uint8_t* s, uint8_t* d) noexcept
{
    vst1q_u8(d, vld2q_u8(s).val[YFirst ? 0 : 1]);
}

// "YUY2" to "YU8p", 16 pixels a step; each pair's U and V go to both of its columns.
void yuy2_to_yu8p_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    // vld4_u8 splits 32 bytes (16 pixels, hence the byte offset 2 x) into Y of even pixels, U, Y
    // of odd pixels and V. vst2 interleaves the two Y vectors back into pixel order, and stores
    // each chroma vector twice.
    for_each_block<1>(dst, src, 16, [&](int32_t y, int32_t x) {
        const uint8x8x4_t p = vld4_u8(row_pointer(src, y) + 2 * x);
        vst2_u8(row_pointer(dst, y, 0) + x, uint8x8x2_t{{p.val[0], p.val[2]}});
        vst2_u8(row_pointer(dst, y, 1) + x, uint8x8x2_t{{p.val[1], p.val[1]}});
        vst2_u8(row_pointer(dst, y, 2) + x, uint8x8x2_t{{p.val[3], p.val[3]}});
    });
}

// The means, rounded down, of the samples of each pair of 8: lanes 0..3 of the result.
uint8x8_t pair_means(uint8x8_t v) noexcept
{
    // vpaddl_u8 adds neighbouring lanes into four 16-bit sums and the shift halves them: 10 and 13
    // give 23, then 11. The sums are doubled only to fill a vector to narrow, so lanes 4..7 repeat
    // lanes 0..3.
    const uint16x4_t sums = vpaddl_u8(v);
    return vmovn_u16(vcombine_u16(vshr_n_u16(sums, 1), vshr_n_u16(sums, 1)));
}

// "YU8p" to "YUY2", 8 pixels a step: Y(x), U, Y(x + 1), V per pair.
void yu8p_to_yuy2_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    // The 8 U and 8 V samples become 4 pair means each, zipped into U0 V0 U1 V1 U2 V2 U3 V3.
    // Zipping that with the luma gives Y0 U0 Y1 V0 ... Y3 V1 and Y4 U2 ... Y7 V3, 16 bytes at byte
    // offset 2 x.
    for_each_block<1>(dst, src, 8, [&](int32_t y, int32_t x) {
        const uint8x8_t chroma =
            vzip1_u8(pair_means(vld1_u8(row_pointer(src, y, 1) + x)), pair_means(vld1_u8(row_pointer(src, y, 2) + x)));
        const uint8x8_t luma = vld1_u8(row_pointer(src, y, 0) + x);
        vst1q_u8(row_pointer(dst, y) + 2 * x, vcombine_u8(vzip1_u8(luma, chroma), vzip2_u8(luma, chroma)));
    });
}

// "YUY2" to "I420", 16 x 2 pixels a step; chroma is the mean, rounded down, of the two rows.
void yuy2_to_i420_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    // "YUY2" already has one chroma sample per pair, the horizontal spacing of "I420", so only
    // rows y and y + 1 are averaged. vhadd_u8 gives (a + b) >> 1 without overflow (200 and 201
    // give 200), and 8 U and 8 V go to chroma row y / 2, column x / 2.
    for_each_block<2>(dst, src, 16, [&](int32_t y, int32_t x) {
        const uint8x8x4_t a = vld4_u8(row_pointer(src, y) + 2 * x);
        const uint8x8x4_t b = vld4_u8(row_pointer(src, y + 1) + 2 * x);
        vst2_u8(row_pointer(dst, y, 0) + x, uint8x8x2_t{{a.val[0], a.val[2]}});
        vst2_u8(row_pointer(dst, y + 1, 0) + x, uint8x8x2_t{{b.val[0], b.val[2]}});
        vst1_u8(row_pointer(dst, y / 2, 1) + x / 2, vhadd_u8(a.val[1], b.val[1]));
        vst1_u8(row_pointer(dst, y / 2, 2) + x / 2, vhadd_u8(a.val[3], b.val[3]));
    });
}

// --- "I420" to colour ------------------------------------------------------------------------

template <int Bpp>
void i420_to_bgr_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    for_each_block<2>(dst, src, 16, [&](int32_t y, int32_t x) {
        // The 8 samples of each chroma plane at x / 2 cover all 16 pixels of both luma rows, so
        // they are read and turned into terms once per block.
        const uint8x8_t u = vld1_u8(row_pointer(src, y / 2, 1) + x / 2);
        const uint8x8_t v = vld1_u8(row_pointer(src, y / 2, 2) + x / 2);
        // Each chroma sample serves its two columns in both rows.
        const chroma_terms lo = yuv_chroma_terms(vzip1_u8(u, u), vzip1_u8(v, v));
        // vzip1 doubles lanes 0..3 for pixels x..x + 7 and vzip2 lanes 4..7 for x + 8..x + 15.
        // Each luma row is then converted in halves with lo and hi.
        const chroma_terms hi = yuv_chroma_terms(vzip2_u8(u, u), vzip2_u8(v, v));
        for (int32_t r = y; r < y + 2; ++r) {
            const uint8x16_t l = vld1q_u8(row_pointer(src, r, 0) + x);
            store_bgr16<Bpp>(row_pointer(dst, r) + static_cast<std::ptrdiff_t>(x) * Bpp,
                             yuv_to_bgr_u8(vget_low_u8(l), lo), yuv_to_bgr_u8(vget_high_u8(l), hi));
        }
    });
}

// --- Packed 4:1:1 ----------------------------------------------------------------------------

// The byte positions of Y, U and V over the 24 bytes of four groups (16 pixels).
struct layout_411
{
    // Lane indices into four 6-byte groups of 4 pixels. y takes the 16 luma bytes in pixel order,
    // and u and v repeat each group's chroma byte four times.
    uint8x16_t y, u, v;
};

layout_411 y411_layout() noexcept
{
    // By these indices a "Y411" group is U, Y, Y, V, Y, Y; by the next function a "Y412" group is
    // Y, Y, U, Y, Y, V.
    return {lanes16({1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20, 22, 23}),
            lanes16({0, 0, 0, 0, 6, 6, 6, 6, 12, 12, 12, 12, 18, 18, 18, 18}),
            lanes16({3, 3, 3, 3, 9, 9, 9, 9, 15, 15, 15, 15, 21, 21, 21, 21})};
}

layout_411 y412_layout() noexcept
{
    return {lanes16({0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22}),
            lanes16({2, 2, 2, 2, 8, 8, 8, 8, 14, 14, 14, 14, 20, 20, 20, 20}),
            lanes16({5, 5, 5, 5, 11, 11, 11, 11, 17, 17, 17, 17, 23, 23, 23, 23})};
}

template <bool Y411>
layout_411 layout_of() noexcept
{
    return Y411 ? y411_layout() : y412_layout();
}

// Exactly the 24 bytes of four groups.
uint8x16x2_t load24(const uint8_t* s) noexcept
{
    // The lookups take a 32-byte table. The last 8 bytes are loaded as a half vector and padded
    // with zeros instead of reading past the four groups. No layout index reaches 24, so the
    // padding is never picked.
    return {{vld1q_u8(s), vcombine_u8(vld1_u8(s + 16), vdup_n_u8(0))}};
}

template <bool Y411>
void block_411_to_y800(const uint8_t* s, uint8_t* d) noexcept
{
    vst1q_u8(d, vqtbl2q_u8(load24(s), layout_of<Y411>().y));
}

template <bool Y411, int Bpp>
void block_411_to_bgr(const uint8_t* s, uint8_t* d) noexcept
{
    // The colour step works on 8 lanes, so each lookup is used in halves: the first two groups,
    // then the last two.
    const layout_411 l = layout_of<Y411>();
    const uint8x16x2_t b = load24(s);
    const uint8x16_t y = vqtbl2q_u8(b, l.y);
    const uint8x16_t u = vqtbl2q_u8(b, l.u);
    const uint8x16_t v = vqtbl2q_u8(b, l.v);
    store_bgr16<Bpp>(d, yuv_to_bgr_u8(vget_low_u8(y), yuv_chroma_terms(vget_low_u8(u), vget_low_u8(v))),
                     yuv_to_bgr_u8(vget_high_u8(y), yuv_chroma_terms(vget_high_u8(u), vget_high_u8(v))));
}

std::ptrdiff_t packed_411_offset(int32_t x) noexcept
{
    // 4 pixels take 6 bytes, so x = 16 gives byte 24. An x inside a group, such as 18, rounds down
    // to that group's start, also 24.
    return static_cast<std::ptrdiff_t>(x / 4) * 6;
}

template <bool Y411>
void y411_to_yu8p_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    const layout_411 l = layout_of<Y411>();
    for_each_block<1>(dst, src, 16, [&](int32_t y, int32_t x) {
        const uint8x16x2_t b = load24(row_pointer(src, y) + packed_411_offset(x));
        vst1q_u8(row_pointer(dst, y, 0) + x, vqtbl2q_u8(b, l.y));
        vst1q_u8(row_pointer(dst, y, 1) + x, vqtbl2q_u8(b, l.u));
        vst1q_u8(row_pointer(dst, y, 2) + x, vqtbl2q_u8(b, l.v));
    });
}

// The means, rounded down, of each four samples of 16: lanes 0..3.
uint16x4_t quad_means(uint8x16_t v) noexcept
{
    // vpaddlq_u8 then vpaddlq_u16 add each run of four samples into a 32-bit sum, and the shift
    // floors the quarter: 1, 2, 3, 5 give 11, then 2. The result fits in 8 bits, as the caller's
    // narrowing needs.
    return vmovn_u32(vshrq_n_u32(vpaddlq_u16(vpaddlq_u8(v)), 2));
}

template <bool Y411>
void yu8p_to_y411_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    // Over the table {Y 0..15, U means 16..19, V means 20..23}: the bytes of four groups.
    const uint8x16_t first = Y411 ? lanes16({16, 0, 1, 20, 2, 3, 17, 4, 5, 21, 6, 7, 18, 8, 9, 22})
                                  : lanes16({0, 1, 16, 2, 3, 20, 4, 5, 17, 6, 7, 21, 8, 9, 18, 10});
    // The "Y411" bytes begin 16, 0, 1, 20: group 0's U mean, Y0, Y1, group 0's V mean.
    const uint8x8_t rest = Y411 ? lanes8({10, 11, 19, 12, 13, 23, 14, 15}) : lanes8({11, 22, 12, 13, 19, 14, 15, 23});
    for_each_block<1>(dst, src, 16, [&](int32_t y, int32_t x) {
        // Lanes 0..3 of means are the groups' U means and lanes 4..7 their V means, so in the
        // table's second register they sit at indices 16..19 and 20..23.
        const uint8x8_t means = vmovn_u16(vcombine_u16(quad_means(vld1q_u8(row_pointer(src, y, 1) + x)),
                                                       quad_means(vld1q_u8(row_pointer(src, y, 2) + x))));
        const uint8x16x2_t table{{vld1q_u8(row_pointer(src, y, 0) + x), vcombine_u8(means, vdup_n_u8(0))}};
        // 16 pixels write 24 bytes: 16 from the 16-lane lookup and 8 from the 8-lane one.
        uint8_t* out = row_pointer(dst, y) + packed_411_offset(x);
        vst1q_u8(out, vqtbl2q_u8(table, first));
        vst1_u8(out + 16, vqtbl2_u8(table, rest));
    });
}

template <bool Y411>
void y411_to_i420_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params&) noexcept
{
    const layout_411 l = layout_of<Y411>();
    // Each group's chroma for its two I420 columns.
    const uint8x8_t u_lanes = Y411 ? lanes8({0, 0, 6, 6, 12, 12, 18, 18}) : lanes8({2, 2, 8, 8, 14, 14, 20, 20});
    const uint8x8_t v_lanes = Y411 ? lanes8({3, 3, 9, 9, 15, 15, 21, 21}) : lanes8({5, 5, 11, 11, 17, 17, 23, 23});
    for_each_block<2>(dst, src, 16, [&](int32_t y, int32_t x) {
        const uint8x16x2_t a = load24(row_pointer(src, y) + packed_411_offset(x));
        const uint8x16x2_t b = load24(row_pointer(src, y + 1) + packed_411_offset(x));
        vst1q_u8(row_pointer(dst, y, 0) + x, vqtbl2q_u8(a, l.y));
        vst1q_u8(row_pointer(dst, y + 1, 0) + x, vqtbl2q_u8(b, l.y));
        // Each 4-pixel group yields two "I420" columns from its one chroma byte; the rows are
        // averaged, rounding down, into 8 samples at row y / 2, column x / 2.
        vst1_u8(row_pointer(dst, y / 2, 1) + x / 2, vhadd_u8(vqtbl2_u8(a, u_lanes), vqtbl2_u8(b, u_lanes)));
        vst1_u8(row_pointer(dst, y / 2, 2) + x / 2, vhadd_u8(vqtbl2_u8(a, v_lanes), vqtbl2_u8(b, v_lanes)));
    });
}

// --- Tables ----------------------------------------------------------------------------------

constexpr conversion_entry entry(uint32_t dst, uint32_t src, int32_t min_w, int32_t min_h, int32_t step_w,
                                 int32_t step_h, entry_kernel k) noexcept
{
    return {dst, src, min_w, min_h, step_w, step_h, k};
}

// The numbers match one block: 8 pixels of packed 4:2:2 are 16 source bytes and 24 bytes of
// "BGR3", and 16 pixels of 4:1:1 are 24 bytes.
constexpr block_shape yuv422_bgr3{8, 16, 16, 24};
constexpr block_shape yuv422_bgr4{8, 16, 16, 32};
constexpr block_shape yuv422_y800{16, 32, 32, 16};
constexpr block_shape y411_bgr3{16, 24, 24, 48};
constexpr block_shape y411_bgr4{16, 24, 24, 64};
constexpr block_shape y411_y800{16, 24, 24, 16};

// The width step is the pixels sharing chroma, 2 for 4:2:2 and 4 for 4:1:1, and the height step is
// 2 where "I420" chroma spans two rows. Each minimum width equals the kernel's block width.
constexpr std::array yuv422_to_bgr{
    entry(BGR4, UYVY, 8, 1, 2, 1, blocks_kernel<yuv422_bgr4, block_422_to_bgr<false, 4>>),
    entry(BGR4, YUY2, 8, 1, 2, 1, blocks_kernel<yuv422_bgr4, block_422_to_bgr<true, 4>>),
    entry(BGR3, UYVY, 8, 1, 2, 1, blocks_kernel<yuv422_bgr3, block_422_to_bgr<false, 3>>),
    entry(BGR3, YUY2, 8, 1, 2, 1, blocks_kernel<yuv422_bgr3, block_422_to_bgr<true, 3>>),
};

constexpr std::array yuv422_to_y800{
    entry(Y800, YUY2, 16, 1, 2, 1, blocks_kernel<yuv422_y800, block_422_to_y800<true>>),
    entry(Y800, UYVY, 16, 1, 2, 1, blocks_kernel<yuv422_y800, block_422_to_y800<false>>),
};

constexpr std::array yuy2_yu8p{
    entry(YU8p, YUY2, 16, 1, 2, 1, yuy2_to_yu8p_neon),
    entry(YUY2, YU8p, 8, 1, 2, 1, yu8p_to_yuy2_neon),
};

constexpr std::array yuy2_to_i420{entry(I420, YUY2, 16, 2, 2, 2, yuy2_to_i420_neon)};

constexpr std::array i420_to_bgr{
    entry(BGR4, I420, 16, 2, 2, 2, i420_to_bgr_neon<4>),
    entry(BGR3, I420, 16, 2, 2, 2, i420_to_bgr_neon<3>),
};

constexpr std::array y411_yu8p{
    entry(YU8p, Y411, 16, 1, 4, 1, y411_to_yu8p_neon<true>),
    entry(YU8p, Y412, 16, 1, 4, 1, y411_to_yu8p_neon<false>),
    entry(Y411, YU8p, 16, 1, 4, 1, yu8p_to_y411_neon<true>),
    entry(Y412, YU8p, 16, 1, 4, 1, yu8p_to_y411_neon<false>),
};

constexpr std::array y411_to_i420{
    entry(I420, Y412, 16, 2, 4, 2, y411_to_i420_neon<false>),
    entry(I420, Y411, 16, 2, 4, 2, y411_to_i420_neon<true>),
};

constexpr std::array y411_to_y800{
    entry(Y800, Y411, 16, 1, 4, 1, blocks_kernel<y411_y800, block_411_to_y800<true>>),
    entry(Y800, Y412, 16, 1, 4, 1, blocks_kernel<y411_y800, block_411_to_y800<false>>),
};

constexpr std::array y411_to_bgr{
    entry(BGR4, Y411, 16, 1, 4, 1, blocks_kernel<y411_bgr4, block_411_to_bgr<true, 4>>),
    entry(BGR4, Y412, 16, 1, 4, 1, blocks_kernel<y411_bgr4, block_411_to_bgr<false, 4>>),
    entry(BGR3, Y411, 16, 1, 4, 1, blocks_kernel<y411_bgr3, block_411_to_bgr<true, 3>>),
    entry(BGR3, Y412, 16, 1, 4, 1, blocks_kernel<y411_bgr3, block_411_to_bgr<false, 3>>),
};

} // namespace

entry_span yuv422_to_bgr_entries_neon() noexcept { return span_of<yuv422_to_bgr>(); }
entry_span yuv422_to_y800_entries_neon() noexcept { return span_of<yuv422_to_y800>(); }
entry_span yuy2_yu8p_entries_neon() noexcept { return span_of<yuy2_yu8p>(); }
entry_span yuy2_to_i420_entries_neon() noexcept { return span_of<yuy2_to_i420>(); }
entry_span i420_to_bgr_entries_neon() noexcept { return span_of<i420_to_bgr>(); }
entry_span y411_y412_yu8p_entries_neon() noexcept { return span_of<y411_yu8p>(); }
entry_span y411_y412_to_i420_entries_neon() noexcept { return span_of<y411_to_i420>(); }
entry_span y411_y412_to_y800_entries_neon() noexcept { return span_of<y411_to_y800>(); }
entry_span y411_y412_to_bgr_entries_neon() noexcept { return span_of<y411_to_bgr>(); }

} // namespace img_pipe::kernels_neon
