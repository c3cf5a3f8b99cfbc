// Sharpness and denoise of "Y800" and "YU8p" (8-bit) and "Y16 " and "YUGp" (16-bit): each inner
// pixel of the luma plane is blended toward its 5x5 mean where the 3x3 neighbourhood is flat and
// pushed away from it where it has edges; with denoise on, the chroma planes take their 5x5
// mean. 8-bit pixels in 16-bit integer lanes (divisions by 255 as shifts by 8, by 25 as a
// product by 1310 and a shift by 15), 16-bit pixels in single precision without fused
// multiply-add. The two outer rows and columns of the image are copies of the source.

#include "kernels_neon.h"
#include "neon_support.h"

#include "image_helpers.h"
#include "kernels_c/kernel_params.h"
#include "kernels_c/sharpness_denoise.h"

#include <img/fourcc.h>

#include <cstring>
#include <type_traits>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

// Source rows y-2 .. y+2.
using five_rows = const uint8_t* const (&)[5];

// --- The 5x5 neighbourhood --------------------------------------------------------------------

// Lane operations of 8-bit samples (16-bit lanes) and 16-bit samples (32-bit lanes).
uint16x8_t add(uint16x8_t a, uint16x8_t b) noexcept { return vaddq_u16(a, b); }
uint32x4_t add(uint32x4_t a, uint32x4_t b) noexcept { return vaddq_u32(a, b); }
uint16x8_t absolute_difference(uint16x8_t a, uint16x8_t b) noexcept { return vabdq_u16(a, b); }
uint32x4_t absolute_difference(uint32x4_t a, uint32x4_t b) noexcept { return vabdq_u32(a, b); }
// min(2 x gradient, the sample's maximum).
uint16x8_t edge_strength(uint16x8_t g) noexcept { return vminq_u16(vshlq_n_u16(g, 1), vdupq_n_u16(255)); }
uint32x4_t edge_strength(uint32x4_t g) noexcept { return vminq_u32(vshlq_n_u32(g, 1), vdupq_n_u32(65535)); }

// Columns x-2 onward of one row in two vectors; at<J>() holds column x-2+J of every pixel.
template <class V>
struct columns
{
    V lo, hi;

    template <int J>
    V at() const noexcept
    {
        if constexpr (std::is_same_v<V, uint16x8_t>) {
            return vextq_u16(lo, hi, J);
        } else if constexpr (J == 4) {
            return hi;
        } else {
            return vextq_u32(lo, hi, J);
        }
    }
};

template <class V>
columns<V> operator+(const columns<V>& a, const columns<V>& b) noexcept
{
    return {add(a.lo, b.lo), add(a.hi, b.hi)};
}

template <class V>
V sum3(const columns<V>& c) noexcept
{
    return add(add(c.template at<1>(), c.template at<2>()), c.template at<3>());
}

template <class V>
V sum5(const columns<V>& c) noexcept
{
    return add(add(add(c.template at<0>(), c.template at<1>()), add(c.template at<2>(), c.template at<3>())),
               c.template at<4>());
}

// Centre value c, edge strength E = min(2 (|Gh| + |Gv|), maximum) and 5x5 sum S of each pixel.
template <class V>
struct neighbourhood
{
    V c, e, s;
};

template <class V>
neighbourhood<V> neighbourhood_of(const columns<V> (&r)[5]) noexcept
{
    const columns<V> middle = r[1] + r[2] + r[3];
    const V gh = absolute_difference(middle.template at<3>(), middle.template at<1>());
    const V gv = absolute_difference(sum3(r[3]), sum3(r[1]));
    return {r[2].template at<2>(), edge_strength(add(gh, gv)), sum5(middle + r[0] + r[4])};
}

// --- 8-bit -----------------------------------------------------------------------------------

// W, O, G and F of the integer strengths, in every lane; the denoise step runs when W is not 0,
// the sharpening step when G is not 0.
struct strengths_u8
{
    int16x8_t w, o;
    uint16x8_t g, f;
    bool denoise, sharpen;
};

strengths_u8 make_strengths_u8(const transform_params& params) noexcept
{
    const sharpness_denoise_strengths k = sharpness_denoise_params_int(params.denoise, params.sharpness);
    return {vdupq_n_s16(static_cast<int16_t>(k.denoise_slope)), vdupq_n_s16(static_cast<int16_t>(k.denoise_bias)),
            vdupq_n_u16(static_cast<uint16_t>(k.sharpen_centre)), vdupq_n_u16(static_cast<uint16_t>(k.sharpen_sum)),
            k.denoise_slope != 0, k.sharpen_centre != 0};
}

// Columns x-2 .. x+13 of a row whose last column is width - 1; columns past it read as 0 (only
// x-2 .. x+9 are used). The row holds at least 16 bytes.
uint8x16_t window_u8(const uint8_t* row, int32_t x, int32_t width) noexcept
{
    if (x + 14 <= width) {
        return vld1q_u8(row + x - 2);
    }
    // The row's last 16 bytes, moved down so that lane 0 holds column x - 2.
    const uint8_t iota[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8x16_t lanes = vaddq_u8(vld1q_u8(iota), vdupq_n_u8(static_cast<uint8_t>(x - 2 - (width - 16))));
    return vqtbl1q_u8(vld1q_u8(row + width - 16), lanes);
}

neighbourhood<uint16x8_t> neighbourhood_at_u8(five_rows rows, int32_t x, int32_t width) noexcept
{
    columns<uint16x8_t> r[5];
    for (int k = 0; k < 5; ++k) {
        const uint8x16_t v = window_u8(rows[k], x, width);
        r[k] = {vmovl_u8(vget_low_u8(v)), vmovl_high_u8(v)};
    }
    return neighbourhood_of(r);
}

// (a x b) >> Shift with the product in 32 bits and the result saturated to 16 bits.
template <int Shift>
uint16x8_t mul_shift(uint16x8_t a, uint16x8_t b) noexcept
{
    return vcombine_u16(vqshrn_n_u32(vmull_u16(vget_low_u16(a), vget_low_u16(b)), Shift),
                        vqshrn_n_u32(vmull_high_u16(a, b), Shift));
}

// ((a x b) >> 8) with the product in 16 bits.
uint16x8_t mul_255(uint16x8_t a, uint16x8_t b) noexcept
{
    return vshrq_n_u16(vmulq_u16(a, b), 8);
}

template <bool Denoise, bool Sharpen>
uint8x8_t filter_u8(const neighbourhood<uint16x8_t>& n, const strengths_u8& k) noexcept
{
    const uint16x8_t max = vdupq_n_u16(255);
    uint16x8_t x = n.c;
    if constexpr (Denoise) {
        const uint16x8_t m = mul_shift<15>(vaddq_u16(n.s, vdupq_n_u16(12)), vdupq_n_u16(1310));
        const int16x8_t flat = vreinterpretq_s16_u16(vsubq_u16(max, n.e));
        const int16x8_t t = vminq_s16(vmaxq_s16(vaddq_s16(k.o, vshrq_n_s16(vmulq_s16(k.w, flat), 6)), vdupq_n_s16(0)),
                                      vdupq_n_s16(255));
        const uint16x8_t tu = vreinterpretq_u16_s16(t);
        x = vaddq_u16(mul_255(n.c, vsubq_u16(max, tu)), mul_255(m, tu));
    }
    if constexpr (Sharpen) {
        const int16x8_t diff =
            vsubq_s16(vreinterpretq_s16_u16(mul_shift<12>(x, k.g)), vreinterpretq_s16_u16(mul_shift<12>(n.s, k.f)));
        const uint16x8_t u = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(diff, vdupq_n_s16(0)), vdupq_n_s16(255)));
        x = vaddq_u16(mul_255(x, vsubq_u16(max, n.e)), mul_255(u, n.e));
    }
    return vqmovn_u16(x);
}

// Pixels 2 .. width - 3 of one row, 8 a step.
template <bool Denoise, bool Sharpen>
void filter_row_u8(uint8_t* dst, five_rows rows, int32_t width, const strengths_u8& k) noexcept
{
    for_inner_blocks(width, 8, [&](int32_t x) {
        vst1_u8(dst + x, filter_u8<Denoise, Sharpen>(neighbourhood_at_u8(rows, x, width), k));
    });
}

constexpr auto sharpen_denoise_row_u8_neon = filter_row_u8<true, true>;
constexpr auto sharpen_row_u8_neon = filter_row_u8<false, true>;
constexpr auto denoise_row_u8_neon = filter_row_u8<true, false>;

// (S x 1310) >> 15: the chroma mean, without the luma mean's rounding term.
void box_mean_row_u8(uint8_t* dst, five_rows rows, int32_t width, const strengths_u8&) noexcept
{
    for_inner_blocks(width, 8, [&](int32_t x) {
        const uint16x8_t s = neighbourhood_at_u8(rows, x, width).s;
        vst1_u8(dst + x, vqmovn_u16(mul_shift<15>(s, vdupq_n_u16(1310))));
    });
}

// --- 16-bit ----------------------------------------------------------------------------------

// P0, P0 + P1, G and F of the float strengths, in every lane; the denoise step runs when P0 is
// not 0, the sharpening step when G is not 0.
struct strengths_u16
{
    float32x4_t p0, p01, g, f;
    bool denoise, sharpen;
};

strengths_u16 make_strengths_u16(const transform_params& params) noexcept
{
    const sharpness_denoise_strengths_float k = sharpness_denoise_params_float(params.denoise, params.sharpness);
    const float p01 = k.denoise_slope + k.denoise_bias;
    return {vdupq_n_f32(k.denoise_slope), vdupq_n_f32(p01), vdupq_n_f32(k.sharpen_centre), vdupq_n_f32(k.sharpen_sum),
            k.denoise_slope != 0.0f, k.sharpen_centre != 0.0f};
}

// Columns x-2 .. x+5 of a 16-bit row: exactly the columns that pixels x .. x+3 use.
neighbourhood<uint32x4_t> neighbourhood_at_u16(five_rows rows, int32_t x) noexcept
{
    columns<uint32x4_t> r[5];
    for (int k = 0; k < 5; ++k) {
        const uint16x8_t v = vreinterpretq_u16_u8(vld1q_u8(rows[k] + 2 * (static_cast<std::ptrdiff_t>(x) - 2)));
        r[k] = {vmovl_u16(vget_low_u16(v)), vmovl_high_u16(v)};
    }
    return neighbourhood_of(r);
}

float32x4_t clamp_f32(float32x4_t v, float lo, float hi) noexcept
{
    return vminq_f32(vmaxq_f32(v, vdupq_n_f32(lo)), vdupq_n_f32(hi));
}

// Every product and sum rounded on its own, in the order written.
template <bool Denoise, bool Sharpen>
uint16x4_t filter_u16(const neighbourhood<uint32x4_t>& n, const strengths_u16& k) noexcept
{
    const float32x4_t c = vcvtq_f32_u32(n.c);
    const float32x4_t s = vcvtq_f32_u32(n.s);
    // 1 / 65535 rounded to single precision: 65537 / 2^32.
    const float32x4_t e = vmulq_f32(vcvtq_f32_u32(n.e), vdupq_n_f32(65537.0f / 4294967296.0f));
    float32x4_t x = c;
    if constexpr (Denoise) {
        const float32x4_t t = clamp_f32(vsubq_f32(k.p01, vmulq_f32(k.p0, e)), 0.0f, 1.0f);
        x = vaddq_f32(c, vmulq_f32(vsubq_f32(vmulq_f32(s, vdupq_n_f32(0.04f)), c), t));
    }
    if constexpr (Sharpen) {
        const float32x4_t u = clamp_f32(vsubq_f32(vmulq_f32(x, k.g), vmulq_f32(s, k.f)), 0.0f, 65535.0f);
        x = vaddq_f32(x, vmulq_f32(vsubq_f32(u, x), e));
    }
    return vqmovn_u32(vcvtq_u32_f32(x));
}

void store_u16x4(uint8_t* row, int32_t x, uint16x4_t v) noexcept
{
    vst1_u8(row + 2 * static_cast<std::ptrdiff_t>(x), vreinterpret_u8_u16(v));
}

template <bool Denoise, bool Sharpen>
void filter_row_u16(uint8_t* dst, five_rows rows, int32_t width, const strengths_u16& k) noexcept
{
    for_inner_blocks(width, 4, [&](int32_t x) {
        store_u16x4(dst, x, filter_u16<Denoise, Sharpen>(neighbourhood_at_u16(rows, x), k));
    });
}

constexpr auto sharpen_denoise_row_u16_neon = filter_row_u16<true, true>;
constexpr auto sharpen_row_u16_neon = filter_row_u16<false, true>;
constexpr auto denoise_row_u16_neon = filter_row_u16<true, false>;

// trunc(S x 0.04) in single precision.
void box_mean_row_u16(uint8_t* dst, five_rows rows, int32_t width, const strengths_u16&) noexcept
{
    for_inner_blocks(width, 4, [&](int32_t x) {
        const float32x4_t s = vcvtq_f32_u32(neighbourhood_at_u16(rows, x).s);
        store_u16x4(dst, x, vqmovn_u32(vcvtq_u32_f32(vmulq_f32(s, vdupq_n_f32(0.04f)))));
    });
}

// --- Plane walk ------------------------------------------------------------------------------

// A depth: its sample size, formats, strengths, row routines ([denoise][sharpen]; none when
// neither step runs) and border-row copies.
template <class Strengths>
using row_function = void (*)(uint8_t*, five_rows, int32_t, const Strengths&) noexcept;

template <class Strengths>
struct depth
{
    using strengths = Strengths;
    std::size_t bytes;
    uint32_t planar;
    uint32_t grey;
    Strengths (*make)(const transform_params&) noexcept;
    row_function<Strengths> rows[2][2];
    row_function<Strengths> box_mean;
    int32_t (*copy_top)(const img_descriptor&, const img_descriptor&, int32_t&) noexcept;
    void (*copy_bottom)(const img_descriptor&, const img_descriptor&) noexcept;
};

constexpr depth<strengths_u8> depth_u8{
    1,
    YU8p,
    Y800,
    make_strengths_u8,
    {{nullptr, sharpen_row_u8_neon}, {denoise_row_u8_neon, sharpen_denoise_row_u8_neon}},
    box_mean_row_u8,
    copy_top_border_rows_u8,
    copy_bottom_border_rows_u8};
constexpr depth<strengths_u16> depth_u16{
    2,
    YUGp,
    Y16,
    make_strengths_u16,
    {{nullptr, sharpen_row_u16_neon}, {denoise_row_u16_neon, sharpen_denoise_row_u16_neon}},
    box_mean_row_u16,
    copy_top_border_rows_u16,
    copy_bottom_border_rows_u16};

// Rows of one plane: the border rows as the band flags say, and in every inner row the two
// outer pixels of each side copied and the inner ones filtered by `row` (copied when null).
template <const auto& D>
void filter_plane(const img_descriptor& dst, const img_descriptor& src,
                  row_function<typename std::decay_t<decltype(D)>::strengths> row,
                  const typename std::decay_t<decltype(D)>::strengths& k) noexcept
{
    const int32_t w = src.width;
    int32_t end = 0;
    const int32_t first = D.copy_top(dst, src, end);
    const std::size_t line = D.bytes * static_cast<std::size_t>(w);
    for (int32_t y = first; y < end; ++y) {
        uint8_t* out = row_pointer(dst, y);
        const uint8_t* in = row_pointer(src, y);
        if (row == nullptr) {
            std::memcpy(out, in, line);
            continue;
        }
        const uint8_t* const rows[5] = {row_pointer(src, y - 2), row_pointer(src, y - 1), in, row_pointer(src, y + 1),
                                        row_pointer(src, y + 2)};
        std::memcpy(out, in, 2 * D.bytes);
        row(out, rows, w, k);
        std::memcpy(out + line - 2 * D.bytes, in + line - 2 * D.bytes, 2 * D.bytes);
    }
    D.copy_bottom(dst, src);
}

// The 5x5 mean of planes 1 and 2 of the planar format, or of a whole grey image.
template <const auto& D>
void smooth_5x5_planes(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    const typename std::decay_t<decltype(D)>::strengths none{};
    if (src.fourcc == D.planar) {
        for (int p = 1; p <= 2; ++p) {
            filter_plane<D>(make_plane_descriptor(dst, p), make_plane_descriptor(src, p), D.box_mean, none);
        }
    } else if (src.fourcc == D.grey) {
        filter_plane<D>(dst, src, D.box_mean, none);
    }
}

// The luma plane filtered; the chroma planes of the planar format copied with denoise 0 (the
// level itself, so a negative one smooths them), else replaced by their 5x5 mean.
template <const auto& D>
void sharpness_denoise_neon(const img_descriptor& dst, const img_descriptor& src, const transform_params& params) noexcept
{
    if (dst.fourcc != src.fourcc || dst.width != src.width || dst.height != src.height || src.width < 16) {
        return;
    }
    const auto k = D.make(params);
    filter_plane<D>(make_plane_descriptor(dst, 0), make_plane_descriptor(src, 0), D.rows[k.denoise][k.sharpen], k);
    if (src.fourcc == D.planar) {
        if (params.denoise == 0) {
            copy_chroma_planes(dst, src);
        } else {
            smooth_5x5_planes<D>(dst, src);
        }
    }
}

constexpr auto sharpness_denoise_y8_neon = sharpness_denoise_neon<depth_u8>;
constexpr auto sharpness_denoise_y16_neon = sharpness_denoise_neon<depth_u16>;

} // namespace

entry_kernel get_sharpness_denoise_neon(img::img_type dst, img::img_type src) noexcept
{
    if (dst.fourcc != src.fourcc || dst.width != src.width || dst.height != src.height || src.width < 16) {
        return nullptr;
    }
    if (src.fourcc == Y800 || src.fourcc == YU8p) {
        return sharpness_denoise_y8_neon;
    }
    return src.fourcc == Y16 || src.fourcc == YUGp ? sharpness_denoise_y16_neon : nullptr;
}

} // namespace img_pipe::kernels_neon
