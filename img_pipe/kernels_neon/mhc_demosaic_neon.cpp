// Matrix demosaic: the gradient-corrected 5x5 interpolation with the colour or YUV matrix folded
// into its weights, from 8-bit Bayer into "YU8p", "BGR4", "BGR3" and "I420" and from 16-bit Bayer
// into "YUGp", "RGB6", "BGR4" and "Y16 ". Four lanes of single precision; lanes 0 and 2 carry the
// weights of a row's even columns and lanes 1 and 3 those of its odd columns, so a vector that
// starts on an even column needs no shuffle.
//
// The 8-bit kernels add the products in the generic tier's order, each rounded on its own, and
// give its bytes. The 16-bit kernels start each sum with one fused multiply-add of the offset and
// the centre term, so a value within rounding distance of an integer may end one count off the
// generic tier's.

#include "kernels_neon.h"
#include "neon_support.h"

#include "image_helpers.h"
#include "kernels_c/kernel_params.h"

#include <img/fourcc.h>

#include <algorithm>
#include <array>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

// The weights of one row phase: [channel][term] and the channel offsets, lanes interleaved with
// the sibling phase (the phase of the row's odd columns).
struct phase_lane_weights
{
    float32x4_t w[3][demosaic_term_count];
    float32x4_t offset[3];
};

struct lane_weight_block
{
    phase_lane_weights phase[4];
};

static_assert(sizeof(lane_weight_block) == 1344);

lane_weight_block expand_lane_weights(const demosaic_weight_block& block) noexcept
{
    lane_weight_block lanes;
    for (int p = 0; p < 4; ++p) {
        const demosaic_site_weights& even = block.sites[p];
        const demosaic_site_weights& odd = block.sites[p ^ 1];
        const auto interleave = [](float a, float b) {
            const float v[4] = {a, b, a, b};
            return vld1q_f32(v);
        };
        for (int c = 0; c < 3; ++c) {
            for (int t = 0; t < demosaic_term_count; ++t) {
                lanes.phase[p].w[c][t] = interleave(even.weights[c][t], odd.weights[c][t]);
            }
            lanes.phase[p].offset[c] = interleave(even.offsets[c], odd.offsets[c]);
        }
    }
    return lanes;
}

lane_weight_block make_mhc_lane_weights_u8_neon(const transform_params& params, uint32_t dst_fourcc) noexcept
{
    return expand_lane_weights(make_demosaic_weight_block(params, dst_fourcc, 255.0f));
}

lane_weight_block make_mhc_lane_weights_i420_neon(const transform_params& params, uint32_t dst_fourcc) noexcept
{
    return make_mhc_lane_weights_u8_neon(params, dst_fourcc);
}

lane_weight_block make_mhc_lane_weights_u16_neon(const transform_params& params, uint32_t dst_fourcc) noexcept
{
    return expand_lane_weights(make_demosaic_weight_block(params, dst_fourcc, 65535.0f));
}

// Source rows y-2 .. y+2 around an output row and the output row of each plane.
struct row_window
{
    const uint8_t* src[5];
    uint8_t* dst[3];
};

// Source row at distance d from row y of a band of `height` rows: a missing row at distance 1 is
// the row at distance 1 on the other side, a missing row at distance 2 the centre row, so every
// mirrored row keeps the Bayer parity of the row it stands for.
int32_t window_row(int32_t y, int32_t d, int32_t height, bool above, bool below) noexcept
{
    const int32_t r = y + d;
    if ((r < 0 && !above) || (r >= height && !below)) {
        return d == -1 || d == 1 ? y - d : y;
    }
    return r;
}

row_window make_row_window(const img_descriptor& dst, const img_descriptor& src, int32_t y, int planes) noexcept
{
    const bool above = (src.flags & img::descriptor_flags::rows_above) != 0;
    const bool below = (src.flags & img::descriptor_flags::rows_below) != 0;
    row_window w{};
    for (int32_t d = -2; d <= 2; ++d) {
        w.src[d + 2] = row_pointer(src, window_row(y, d, src.height, above, below));
    }
    for (int p = 0; p < planes; ++p) {
        w.dst[p] = row_pointer(dst, y, p);
    }
    return w;
}

// Even rows start in the source's phase, odd rows in the phase one row down (bit 1 flipped).
int32_t row_phase(const img_descriptor& src, int32_t y) noexcept
{
    return (img::get_bayer_phase(src.fourcc) ^ (y & 1 ? 2 : 0)) & 3;
}

// --- Sums ------------------------------------------------------------------------------------

// One channel of four pixels: ((((((T0 W0 + T1 W1) + T2 W2) + T3 W3) + T4 W4) + T5 W5) + offset),
// every product and sum rounded on its own.
float32x4_t channel_sum_u8(const float32x4_t (&t)[demosaic_term_count], const phase_lane_weights& w, int c) noexcept
{
    float32x4_t v = vaddq_f32(vmulq_f32(t[0], w.w[c][0]), vmulq_f32(t[1], w.w[c][1]));
    for (int k = 2; k < demosaic_term_count; ++k) {
        v = vaddq_f32(v, vmulq_f32(t[k], w.w[c][k]));
    }
    return vaddq_f32(v, w.offset[c]);
}

// The same with the offset and the centre term fused: (((((offset + W0 T0) + W1 T1) + ...) + W5 T5).
float32x4_t channel_sum_u16(const float32x4_t (&t)[demosaic_term_count], const phase_lane_weights& w, int c) noexcept
{
    float32x4_t v = vfmaq_f32(w.offset[c], w.w[c][0], t[0]);
    for (int k = 1; k < demosaic_term_count; ++k) {
        v = vaddq_f32(v, vmulq_f32(w.w[c][k], t[k]));
    }
    return v;
}

float32x4_t to_f32(uint32x4_t v) noexcept
{
    return vcvtq_f32_u32(v);
}

// The six terms of 16 pixels from column x of 8-bit rows, as four vectors of four pixels each:
// integer sums, exact in single precision.
struct terms_u8
{
    float32x4_t t[4][demosaic_term_count];  // [quarter][term]

    terms_u8(const row_window& w, int32_t x) noexcept
    {
        const uint8_t* c = w.src[2] + x;
        const uint8_t* a = w.src[1] + x;
        const uint8_t* b = w.src[3] + x;
        uint16x8_t s[demosaic_term_count][2];
        const auto pair = [&s](int k, uint8x16_t p, uint8x16_t q) {
            s[k][0] = vaddl_u8(vget_low_u8(p), vget_low_u8(q));
            s[k][1] = vaddl_high_u8(p, q);
        };
        const uint8x16_t centre = vld1q_u8(c);
        s[0][0] = vmovl_u8(vget_low_u8(centre));
        s[0][1] = vmovl_high_u8(centre);
        pair(1, vld1q_u8(c - 1), vld1q_u8(c + 1));
        pair(2, vld1q_u8(c - 2), vld1q_u8(c + 2));
        pair(3, vld1q_u8(a), vld1q_u8(b));
        pair(4, vld1q_u8(a - 1), vld1q_u8(a + 1));
        const uint8x16_t bl = vld1q_u8(b - 1);
        const uint8x16_t br = vld1q_u8(b + 1);
        s[4][0] = vaddq_u16(s[4][0], vaddl_u8(vget_low_u8(bl), vget_low_u8(br)));
        s[4][1] = vaddq_u16(s[4][1], vaddl_high_u8(bl, br));
        pair(5, vld1q_u8(w.src[0] + x), vld1q_u8(w.src[4] + x));
        for (int k = 0; k < demosaic_term_count; ++k) {
            t[0][k] = to_f32(vmovl_u16(vget_low_u16(s[k][0])));
            t[1][k] = to_f32(vmovl_high_u16(s[k][0]));
            t[2][k] = to_f32(vmovl_u16(vget_low_u16(s[k][1])));
            t[3][k] = to_f32(vmovl_high_u16(s[k][1]));
        }
    }
};

// Truncation toward zero, then 0..255 (negative values and NaN give 0).
uint8x16_t to_u8(const float32x4_t (&v)[4]) noexcept
{
    const uint16x8_t lo = vcombine_u16(vqmovun_s32(vcvtq_s32_f32(v[0])), vqmovun_s32(vcvtq_s32_f32(v[1])));
    const uint16x8_t hi = vcombine_u16(vqmovun_s32(vcvtq_s32_f32(v[2])), vqmovun_s32(vcvtq_s32_f32(v[3])));
    return vcombine_u8(vqmovn_u16(lo), vqmovn_u16(hi));
}

// Channel c of the 16 pixels of a step.
uint8x16_t channel_u8(const terms_u8& t, const phase_lane_weights& w, int c) noexcept
{
    float32x4_t v[4];
    for (int q = 0; q < 4; ++q) {
        v[q] = channel_sum_u8(t.t[q], w, c);
    }
    return to_u8(v);
}

// --- 8-bit rows ------------------------------------------------------------------------------

// Columns 0 and 1 repeat column 2, columns w - 2 and w - 1 repeat column w - 3, `bytes` a pixel.
// The left copies come first (a narrow chroma row overlaps them).
void copy_border_pixels(uint8_t* row, int32_t width, int32_t bytes) noexcept
{
    const auto copy = [row, bytes](int32_t from, int32_t to) {
        std::copy_n(row + static_cast<std::ptrdiff_t>(from) * bytes, bytes, row + static_cast<std::ptrdiff_t>(to) * bytes);
    };
    copy(2, 0);
    copy(2, 1);
    copy(width - 3, width - 2);
    copy(width - 3, width - 1);
}

template <int Bpp>
void mhc_row_bgr_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    const phase_lane_weights k = weights;  // the row's own copy
    for_inner_blocks(width, 16, [&](int32_t x) {
        const terms_u8 t(w, x);
        const uint8x16_t r = channel_u8(t, k, 0);
        const uint8x16_t g = channel_u8(t, k, 1);
        const uint8x16_t b = channel_u8(t, k, 2);
        uint8_t* d = w.dst[0] + static_cast<std::ptrdiff_t>(x) * Bpp;
        if constexpr (Bpp == 3) {
            vst3q_u8(d, uint8x16x3_t{{b, g, r}});
        } else {
            vst4q_u8(d, uint8x16x4_t{{b, g, r, vdupq_n_u8(255)}});
        }
    });
    copy_border_pixels(w.dst[0], width, Bpp);
}

void mhc_row_bgr3_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    mhc_row_bgr_neon<3>(width, w, weights);
}

void mhc_row_bgr4_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    mhc_row_bgr_neon<4>(width, w, weights);
}

void mhc_row_yu8p_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    const phase_lane_weights k = weights;
    for_inner_blocks(width, 16, [&](int32_t x) {
        const terms_u8 t(w, x);
        for (int c = 0; c < 3; ++c) {
            vst1q_u8(w.dst[c] + x, channel_u8(t, k, c));
        }
    });
    for (int c = 0; c < 3; ++c) {
        copy_border_pixels(w.dst[c], width, 1);
    }
}

using row_operation = void (*)(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept;

// Every row of the band with its window and the weights of its phase.
void mhc_demosaic_rows_neon(row_operation row, const img_descriptor& dst, const img_descriptor& src,
                            const lane_weight_block& weights, int planes) noexcept
{
    for (int32_t y = 0; y < src.height; ++y) {
        row(src.width, make_row_window(dst, src, y, planes), weights.phase[row_phase(src, y)]);
    }
}

// The sizes the entries guarantee, with every plane of both images; other images are left alone,
// as the generic kernels leave them.
bool takes(const img_descriptor& dst, const img_descriptor& src, int32_t min_width, int32_t height_step) noexcept
{
    return dst.width == src.width && dst.height == src.height && src.width >= min_width && src.width % 2 == 0 &&
           src.height >= 2 && src.height % height_step == 0 && has_planes(dst) && has_planes(src);
}

void mhc_demosaic_bayer8_neon(const img_descriptor& dst, const img_descriptor& src,
                              const transform_params& params) noexcept
{
    if (!takes(dst, src, 32, 1)) {
        return;
    }
    switch (dst.fourcc) {
    case BGR3:
        mhc_demosaic_rows_neon(mhc_row_bgr3_neon, dst, src, make_mhc_lane_weights_u8_neon(params, dst.fourcc), 1);
        break;
    case BGR4:
        mhc_demosaic_rows_neon(mhc_row_bgr4_neon, dst, src, make_mhc_lane_weights_u8_neon(params, dst.fourcc), 1);
        break;
    case YU8p:
        mhc_demosaic_rows_neon(mhc_row_yu8p_neon, dst, src, make_mhc_lane_weights_u8_neon(params, dst.fourcc), 3);
        break;
    default:
        break;
    }
}

// --- 8-bit to "I420" -------------------------------------------------------------------------

// The pair sums U(2k) + U(2k + 1) of 16 pixels.
uint16x8_t pair_sums(uint8x16_t v) noexcept
{
    return vpaddlq_u8(v);
}

// Rows y and y + 1 together: each step gives 16 pixels of both rows, and each 2 x 2 block's
// chroma is the sum of its four 8-bit values shifted right by 2 (rounded down), so the pair sums
// of the even row never leave the registers.
void mhc_i420_row_pair_neon(int32_t width, const row_window& even, const row_window& odd,
                            const phase_lane_weights& even_weights, const phase_lane_weights& odd_weights) noexcept
{
    const phase_lane_weights ke = even_weights;
    const phase_lane_weights ko = odd_weights;
    for_inner_blocks(width, 16, [&](int32_t x) {
        const terms_u8 te(even, x);
        const terms_u8 to(odd, x);
        vst1q_u8(even.dst[0] + x, channel_u8(te, ke, 0));
        vst1q_u8(odd.dst[0] + x, channel_u8(to, ko, 0));
        for (int c = 1; c < 3; ++c) {
            const uint16x8_t sum = vaddq_u16(pair_sums(channel_u8(te, ke, c)), pair_sums(channel_u8(to, ko, c)));
            vst1_u8(odd.dst[c] + x / 2, vshrn_n_u16(sum, 2));
        }
    });
    copy_border_pixels(even.dst[0], width, 1);
    copy_border_pixels(odd.dst[0], width, 1);
    copy_border_pixels(odd.dst[1], width / 2, 1);
    copy_border_pixels(odd.dst[2], width / 2, 1);
}

void mhc_i420_bayer8_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params& params) noexcept
{
    if (!takes(dst, src, 36, 2)) {
        return;
    }
    const lane_weight_block weights = make_mhc_lane_weights_i420_neon(params, dst.fourcc);
    for (int32_t y = 0; y < src.height; y += 2) {
        row_window even = make_row_window(dst, src, y, 1);
        row_window odd = make_row_window(dst, src, y + 1, 1);
        odd.dst[1] = row_pointer(dst, y / 2, 1);
        odd.dst[2] = row_pointer(dst, y / 2, 2);
        mhc_i420_row_pair_neon(src.width, even, odd, weights.phase[row_phase(src, y)],
                               weights.phase[row_phase(src, y + 1)]);
    }
}

// --- 16-bit ----------------------------------------------------------------------------------

uint16x8_t load_u16(const uint8_t* row, int32_t x) noexcept
{
    return vreinterpretq_u16_u8(vld1q_u8(row + 2 * static_cast<std::ptrdiff_t>(x)));
}

// The six terms of 8 pixels from column x of 16-bit rows, as two vectors of four pixels.
struct terms_u16
{
    float32x4_t t[2][demosaic_term_count];  // [half][term]

    terms_u16(const row_window& w, int32_t x) noexcept
    {
        uint32x4_t s[demosaic_term_count][2];
        const auto pair = [&s](int k, uint16x8_t p, uint16x8_t q) {
            s[k][0] = vaddl_u16(vget_low_u16(p), vget_low_u16(q));
            s[k][1] = vaddl_high_u16(p, q);
        };
        const uint8_t* c = w.src[2];
        const uint8_t* a = w.src[1];
        const uint8_t* b = w.src[3];
        const uint16x8_t centre = load_u16(c, x);
        s[0][0] = vmovl_u16(vget_low_u16(centre));
        s[0][1] = vmovl_high_u16(centre);
        pair(1, load_u16(c, x - 1), load_u16(c, x + 1));
        pair(2, load_u16(c, x - 2), load_u16(c, x + 2));
        pair(3, load_u16(a, x), load_u16(b, x));
        pair(4, load_u16(a, x - 1), load_u16(a, x + 1));
        const uint16x8_t bl = load_u16(b, x - 1);
        const uint16x8_t br = load_u16(b, x + 1);
        s[4][0] = vaddq_u32(s[4][0], vaddl_u16(vget_low_u16(bl), vget_low_u16(br)));
        s[4][1] = vaddq_u32(s[4][1], vaddl_high_u16(bl, br));
        pair(5, load_u16(w.src[0], x), load_u16(w.src[4], x));
        for (int k = 0; k < demosaic_term_count; ++k) {
            t[0][k] = to_f32(s[k][0]);
            t[1][k] = to_f32(s[k][1]);
        }
    }
};

// Channel c of the 8 pixels: truncated toward zero, then 0..65535 (negative values and NaN
// give 0).
uint16x8_t channel_u16(const terms_u16& t, const phase_lane_weights& w, int c) noexcept
{
    return vcombine_u16(vqmovn_u32(vcvtq_u32_f32(channel_sum_u16(t.t[0], w, c))),
                        vqmovn_u32(vcvtq_u32_f32(channel_sum_u16(t.t[1], w, c))));
}

void store_u16(uint8_t* row, int32_t x, uint16x8_t v) noexcept
{
    vst1q_u8(row + 2 * static_cast<std::ptrdiff_t>(x), vreinterpretq_u8_u16(v));
}

void mhc16_row_y16_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    const phase_lane_weights k = weights;
    for_inner_blocks(width, 8, [&](int32_t x) { store_u16(w.dst[0], x, channel_u16(terms_u16(w, x), k, 0)); });
    copy_border_pixels(w.dst[0], width, 2);
}

void mhc16_row_bgr4_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    const phase_lane_weights k = weights;
    for_inner_blocks(width, 8, [&](int32_t x) {
        const terms_u16 t(w, x);
        vst4_u8(w.dst[0] + 4 * static_cast<std::ptrdiff_t>(x),
                uint8x8x4_t{{vshrn_n_u16(channel_u16(t, k, 2), 8), vshrn_n_u16(channel_u16(t, k, 1), 8),
                             vshrn_n_u16(channel_u16(t, k, 0), 8), vdup_n_u8(255)}});
    });
    copy_border_pixels(w.dst[0], width, 4);
}

void mhc16_row_rgb6_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    const phase_lane_weights k = weights;
    for_inner_blocks(width, 8, [&](int32_t x) {
        const terms_u16 t(w, x);
        vst4q_u16(reinterpret_cast<uint16_t*>(w.dst[0] + 8 * static_cast<std::ptrdiff_t>(x)),
                  uint16x8x4_t{{channel_u16(t, k, 2), channel_u16(t, k, 1), channel_u16(t, k, 0), vdupq_n_u16(65535)}});
    });
    copy_border_pixels(w.dst[0], width, 8);
}

void mhc16_row_yugp_neon(int32_t width, const row_window& w, const phase_lane_weights& weights) noexcept
{
    const phase_lane_weights k = weights;
    for_inner_blocks(width, 8, [&](int32_t x) {
        const terms_u16 t(w, x);
        for (int c = 0; c < 3; ++c) {
            store_u16(w.dst[c], x, channel_u16(t, k, c));
        }
    });
    for (int c = 0; c < 3; ++c) {
        copy_border_pixels(w.dst[c], width, 2);
    }
}

void mhc_demosaic_bayer16_neon(const img_descriptor& dst, const img_descriptor& src,
                               const transform_params& params) noexcept
{
    if (!takes(dst, src, 32, 1)) {
        return;
    }
    row_operation row = nullptr;
    int planes = 1;
    switch (dst.fourcc) {
    case Y16:
        row = mhc16_row_y16_neon;
        break;
    case BGR4:
        row = mhc16_row_bgr4_neon;
        break;
    case RGB6:
        row = mhc16_row_rgb6_neon;
        break;
    case YUGp:
        row = mhc16_row_yugp_neon;
        planes = 3;
        break;
    default:
        return;
    }
    // The row walk of the 8-bit kernels: phases, band flags and mirrored windows.
    mhc_demosaic_rows_neon(row, dst, src, make_mhc_lane_weights_u16_neon(params, dst.fourcc), planes);
}

// --- Entries ---------------------------------------------------------------------------------

template <uint32_t Dst, entry_kernel Kernel>
constexpr std::array<conversion_entry, 4> from_bayer16{{
    {Dst, BG16, 32, 4, 2, 2, Kernel},
    {Dst, GB16, 32, 4, 2, 2, Kernel},
    {Dst, RG16, 32, 4, 2, 2, Kernel},
    {Dst, BA16, 32, 4, 2, 2, Kernel},
}};

template <uint32_t Dst, entry_kernel Kernel, int32_t MinWidth>
constexpr std::array<conversion_entry, 4> from_bayer8{{
    {Dst, BA81, MinWidth, 4, 2, 2, Kernel},
    {Dst, GBRG, MinWidth, 4, 2, 2, Kernel},
    {Dst, RGGB, MinWidth, 4, 2, 2, Kernel},
    {Dst, GRBG, MinWidth, 4, 2, 2, Kernel},
}};

template <const auto&... Parts>
constexpr auto joined_entries() noexcept
{
    std::array<conversion_entry, (Parts.size() + ...)> all{};
    std::size_t i = 0;
    ((std::copy(Parts.begin(), Parts.end(), all.begin() + i), i += Parts.size()), ...);
    return all;
}

constexpr auto bayer16_entries =
    joined_entries<from_bayer16<YUGp, mhc_demosaic_bayer16_neon>, from_bayer16<RGB6, mhc_demosaic_bayer16_neon>,
                   from_bayer16<BGR4, mhc_demosaic_bayer16_neon>, from_bayer16<Y16, mhc_demosaic_bayer16_neon>>();
constexpr auto bayer8_entries =
    joined_entries<from_bayer8<YU8p, mhc_demosaic_bayer8_neon, 32>, from_bayer8<BGR4, mhc_demosaic_bayer8_neon, 32>,
                   from_bayer8<BGR3, mhc_demosaic_bayer8_neon, 32>>();

} // namespace

entry_span mhc_bayer16_entries_neon() noexcept { return span_of<bayer16_entries>(); }
entry_span mhc_bayer8_entries_neon() noexcept { return span_of<bayer8_entries>(); }
entry_span mhc_bayer8_i420_entries_neon() noexcept { return span_of<from_bayer8<I420, mhc_i420_bayer8_neon, 36>>(); }

} // namespace img_pipe::kernels_neon
