// Edge-directed demosaic of 8-bit Bayer images into "BGR3" and "BGR4", 16 pixels a step as eight
// lanes of even and eight of odd columns. Means round halves up (one rounding halving add);
// the colour matrix sums in 32 bits, since three products of a Q6 coefficient up to 255 and a
// sample up to 255 pass the 16-bit range.

#include "kernels_neon.h"
#include "neon_support.h"

#include "image_helpers.h"
#include "kernels_c/edge_demosaic.h"

#include <img/fourcc.h>

#include <array>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

struct edge_row_context
{
    q6_matrix m{};
    bool apply_matrix = false;
    bool green_smoothing = false;
};

edge_row_context make_edge_row_context_neon(const transform_params& p) noexcept
{
    return {to_q6_color_matrix(p.matrix), p.apply_matrix, p.green_smoothing};
}

// One source row around a step at even column s: its even and odd columns, the odd columns
// shifted right by one (column x - 1 of every even x) and the even columns shifted left by one
// (column x + 1 of every odd x).
struct row_lanes
{
    uint8x8_t even, odd, odd_prev, even_next;
};

// The first step forms column -1 from column 1; the last forms the column past the row from
// its last even column (it only feeds column w - 1, which takes column w - 2's values).
row_lanes load_row(const uint8_t* row, int32_t s, bool first, bool last) noexcept
{
    const uint8x8x2_t c = vld2_u8(row + s);
    row_lanes r{c.val[0], c.val[1], {}, {}};
    r.odd_prev = first ? vext_u8(vdup_lane_u8(c.val[1], 0), c.val[1], 7) : vld2_u8(row + s - 1).val[0];
    r.even_next = last ? vext_u8(c.val[0], vdup_lane_u8(c.val[0], 7), 1) : vld2_u8(row + s + 1).val[1];
    return r;
}

// A site and its eight neighbours, lane by lane.
struct neighbourhood
{
    uint8x8_t c, l, r, a, b, al, ar, bl, br;
};

neighbourhood even_sites(const row_lanes& up, const row_lanes& cur, const row_lanes& dn) noexcept
{
    return {cur.even, cur.odd_prev, cur.odd, up.even, dn.even, up.odd_prev, up.odd, dn.odd_prev, dn.odd};
}

neighbourhood odd_sites(const row_lanes& up, const row_lanes& cur, const row_lanes& dn) noexcept
{
    return {cur.odd, cur.even, cur.even_next, up.odd, dn.odd, up.even, up.even_next, dn.even, dn.even_next};
}

struct rgb_lanes
{
    uint8x8_t r, g, b;
};

enum class site
{
    red,
    blue,
    green_red_row,
    green_blue_row,
};

template <site Site, bool Smooth>
rgb_lanes site_pixels(const neighbourhood& n) noexcept
{
    if constexpr (Site == site::red || Site == site::blue) {
        const uint8x8_t hm = vrhadd_u8(n.l, n.r);
        const uint8x8_t vm = vrhadd_u8(n.a, n.b);
        const uint8x8_t dh = vabd_u8(n.l, n.r);
        const uint8x8_t dv = vabd_u8(n.a, n.b);
        const uint8x8_t g = vbsl_u8(vclt_u8(dh, dv), hm, vbsl_u8(vclt_u8(dv, dh), vm, vrhadd_u8(hm, vm)));
        const uint8x8_t diagonal = vrhadd_u8(vrhadd_u8(n.al, n.ar), vrhadd_u8(n.bl, n.br));
        return Site == site::red ? rgb_lanes{n.c, g, diagonal} : rgb_lanes{diagonal, g, n.c};
    } else {
        uint8x8_t g = n.c;
        if constexpr (Smooth) {
            const uint8x8_t six = vdup_n_u8(6);
            const uint8x8_t flat = vand_u8(vcle_u8(vabd_u8(n.al, n.ar), six), vcle_u8(vabd_u8(n.al, n.bl), six));
            const uint8x8_t mean = vrhadd_u8(vrhadd_u8(vrhadd_u8(n.al, n.ar), vrhadd_u8(n.bl, n.br)), n.c);
            g = vbsl_u8(flat, mean, n.c);
        }
        const uint8x8_t horizontal = vrhadd_u8(n.l, n.r);
        const uint8x8_t vertical = vrhadd_u8(n.a, n.b);
        return Site == site::green_red_row ? rgb_lanes{horizontal, g, vertical} : rgb_lanes{vertical, g, horizontal};
    }
}

// The sites of the even and the odd columns of a row of each phase (0 BG, 1 GB, 2 GR, 3 RG).
constexpr std::array<std::array<site, 2>, 4> phase_sites{{
    {site::blue, site::green_blue_row},
    {site::green_blue_row, site::blue},
    {site::green_red_row, site::red},
    {site::red, site::green_red_row},
}};

// (m0 x a + m1 x b + m2 x c + 32) >> 6 clamped to 0..255, for 16 lanes.
uint8x16_t matrix_row(int16_t m0, int16_t m1, int16_t m2, int16x8_t a_lo, int16x8_t a_hi, int16x8_t b_lo,
                      int16x8_t b_hi, int16x8_t c_lo, int16x8_t c_hi) noexcept
{
    const auto half = [&](int16x4_t a, int16x4_t b, int16x4_t c) {
        int32x4_t acc = vmull_n_s16(a, m0);
        acc = vmlal_n_s16(acc, b, m1);
        acc = vmlal_n_s16(acc, c, m2);
        return vqrshrun_n_s32(acc, 6);
    };
    const uint16x8_t lo = vcombine_u16(half(vget_low_s16(a_lo), vget_low_s16(b_lo), vget_low_s16(c_lo)),
                                       half(vget_high_s16(a_lo), vget_high_s16(b_lo), vget_high_s16(c_lo)));
    const uint16x8_t hi = vcombine_u16(half(vget_low_s16(a_hi), vget_low_s16(b_hi), vget_low_s16(c_hi)),
                                       half(vget_high_s16(a_hi), vget_high_s16(b_hi), vget_high_s16(c_hi)));
    return vcombine_u8(vqmovn_u16(lo), vqmovn_u16(hi));
}

int16x8_t widen_lo(uint8x16_t v) noexcept
{
    return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v)));
}

int16x8_t widen_hi(uint8x16_t v) noexcept
{
    return vreinterpretq_s16_u16(vmovl_high_u8(v));
}

struct edge_row_window
{
    const uint8_t* above;
    const uint8_t* current;
    const uint8_t* below;
    uint8_t* dst;
};

template <int Phase, bool Smooth, bool Matrix, int Bpp>
void edge_row(const edge_row_window& w, int32_t width, const edge_row_context& ctx) noexcept
{
    constexpr site even_site = phase_sites[Phase][0];
    constexpr site odd_site = phase_sites[Phase][1];
    const auto step = [&](int32_t s) {
        const bool first = s == 0;
        const bool last = s == width - 16;
        const row_lanes up = load_row(w.above, s, first, last);
        const row_lanes cur = load_row(w.current, s, first, last);
        const row_lanes dn = load_row(w.below, s, first, last);
        rgb_lanes e = site_pixels<even_site, Smooth>(even_sites(up, cur, dn));
        rgb_lanes o = site_pixels<odd_site, Smooth>(odd_sites(up, cur, dn));
        if (first) {  // pixel 0 takes pixel 1's values
            e.r = vcopy_lane_u8(e.r, 0, o.r, 0);
            e.g = vcopy_lane_u8(e.g, 0, o.g, 0);
            e.b = vcopy_lane_u8(e.b, 0, o.b, 0);
        }
        if (last) {  // pixel w - 1 takes pixel w - 2's values
            o.r = vcopy_lane_u8(o.r, 7, e.r, 7);
            o.g = vcopy_lane_u8(o.g, 7, e.g, 7);
            o.b = vcopy_lane_u8(o.b, 7, e.b, 7);
        }
        uint8x16_t r = vcombine_u8(vzip1_u8(e.r, o.r), vzip2_u8(e.r, o.r));
        uint8x16_t g = vcombine_u8(vzip1_u8(e.g, o.g), vzip2_u8(e.g, o.g));
        uint8x16_t b = vcombine_u8(vzip1_u8(e.b, o.b), vzip2_u8(e.b, o.b));
        if constexpr (Matrix) {
            const q6_matrix& m = ctx.m;
            const int16x8_t r0 = widen_lo(r), r1 = widen_hi(r);
            const int16x8_t g0 = widen_lo(g), g1 = widen_hi(g);
            const int16x8_t b0 = widen_lo(b), b1 = widen_hi(b);
            r = matrix_row(m[0], m[1], m[2], r0, r1, g0, g1, b0, b1);
            g = matrix_row(m[3], m[4], m[5], r0, r1, g0, g1, b0, b1);
            b = matrix_row(m[6], m[7], m[8], r0, r1, g0, g1, b0, b1);
        }
        uint8_t* d = w.dst + static_cast<std::ptrdiff_t>(s) * Bpp;
        if constexpr (Bpp == 3) {
            vst3q_u8(d, uint8x16x3_t{{b, g, r}});
        } else {
            vst4q_u8(d, uint8x16x4_t{{b, g, r, vdupq_n_u8(255)}});
        }
    };
    // Every step starts on an even column, the last one too (at w - 16 of an even width), so
    // the lanes keep the row's colour pattern.
    for_blocks(width, 16, step);
}

using edge_row_function = void (*)(const edge_row_window&, int32_t, const edge_row_context&) noexcept;

template <int Bpp, int Phase>
constexpr std::array<edge_row_function, 4> routines_of_phase{
    edge_row<Phase, false, false, Bpp>,
    edge_row<Phase, true, false, Bpp>,
    edge_row<Phase, false, true, Bpp>,
    edge_row<Phase, true, true, Bpp>,
};

// The 16 row routines of a destination, by phase, then matrix and smoothing.
template <int Bpp>
constexpr std::array<std::array<edge_row_function, 4>, 4> edge_routines{
    routines_of_phase<Bpp, 0>, routines_of_phase<Bpp, 1>, routines_of_phase<Bpp, 2>, routines_of_phase<Bpp, 3>};

template <int Bpp>
void edge_demosaic_bayer8_neon(const img_descriptor& dst, const img_descriptor& src,
                               const transform_params& params) noexcept
{
    const int32_t w = common_width(dst, src);
    const int32_t h = common_height(dst, src);
    // The entry guarantees these sizes; other sizes, and images without their planes, are left
    // alone, as the generic kernel leaves them.
    if (w < 16 || h < 2 || w % 2 != 0 || !has_planes(dst) || !has_planes(src)) {
        return;
    }
    const edge_row_context ctx = make_edge_row_context_neon(params);
    const int32_t phase0 = img::get_bayer_phase(src.fourcc) & 3;
    const int32_t phase1 = phase0 ^ 2;  // 0 <-> 2, 1 <-> 3
    const int variant = (ctx.apply_matrix ? 2 : 0) + (ctx.green_smoothing ? 1 : 0);
    const bool rows_above = (src.flags & img::descriptor_flags::rows_above) != 0;
    const bool rows_below = (src.flags & img::descriptor_flags::rows_below) != 0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t above = y > 0 ? y - 1 : rows_above ? -1 : 1;
        const int32_t below = y < h - 1 ? y + 1 : rows_below ? h : h - 2;
        const edge_row_window window{row_pointer(src, above), row_pointer(src, y), row_pointer(src, below),
                                     row_pointer(dst, y)};
        edge_routines<Bpp>[(y & 1) ? phase1 : phase0][variant](window, w, ctx);
    }
}

template <int Bpp>
constexpr conversion_entry edge_entry(uint32_t dst, uint32_t src) noexcept
{
    return {dst, src, 32, 2, 2, 2, edge_demosaic_bayer8_neon<Bpp>};
}

constexpr std::array edge_entries{
    edge_entry<4>(BGR4, BA81), edge_entry<4>(BGR4, GBRG), edge_entry<4>(BGR4, RGGB), edge_entry<4>(BGR4, GRBG),
    edge_entry<3>(BGR3, BA81), edge_entry<3>(BGR3, GBRG), edge_entry<3>(BGR3, RGGB), edge_entry<3>(BGR3, GRBG),
};

} // namespace

entry_kernel find_edge_demosaic_neon(img::img_type dst, img::img_type src) noexcept
{
    const conversion_entry* e = find_conversion_entry(edge_entries.data(), edge_entries.size(), dst, src);
    return e != nullptr ? e->kernel : nullptr;
}

} // namespace img_pipe::kernels_neon
