// White balance of 8- and 16-bit Bayer images in place: every sample becomes
// min(max, (v x q) >> 6) with q the Q6 gain of its cell. 16 (8-bit) or 8 (16-bit) pixels a
// step from column 0; a row that is not a whole number of steps ends with one step over its last
// pixels, loaded before the row changes, so no pixel is multiplied twice.

#include "kernels_neon.h"
#include "neon_support.h"

#include <img/fourcc.h>

#include <array>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

cell_gains q6_cell_gains(uint32_t fourcc, const transform_params& params) noexcept
{
    if (!params.wb) {
        return {64, 64, 64, 64};
    }
    return bayer_cell_gains(fourcc, params.wb_gains);
}

bool neutral(const cell_gains& g) noexcept
{
    return g.c00 == 64 && g.c01 == 64 && g.c10 == 64 && g.c11 == 64;
}

// The gains of a row's column parities in the lanes of a step that starts on an even column,
// and their swapped twin for a closing step that starts on an odd one.
struct gain_pair
{
    uint8x16_t even_start;
    uint8x16_t odd_start;
};

gain_pair row_gains(const cell_gains& g, int32_t odd_row) noexcept
{
    const uint8x16_t lanes = g.row(odd_row);
    return {lanes, vrev16q_u8(lanes)};
}

uint16x8_t apply_q6_u16(uint16x8_t v, uint8x16_t q) noexcept
{
    const uint16x8_t q16 = vmovl_u8(vget_low_u8(q));
    return vcombine_u16(vqshrn_n_u32(vmull_u16(vget_low_u16(v), vget_low_u16(q16)), 6),
                        vqshrn_n_u32(vmull_high_u16(v, q16), 6));
}

// One depth: its step in pixels, and a step's load, gain and store.
struct samples_8
{
    static constexpr int32_t step = 16;
    using vector = uint8x16_t;
    static vector load(const uint8_t* row, int32_t x) noexcept { return vld1q_u8(row + x); }
    static void store(uint8_t* row, int32_t x, vector v) noexcept { vst1q_u8(row + x, v); }
    static vector apply(vector v, uint8x16_t q) noexcept { return apply_q6(v, q); }
};

struct samples_16
{
    static constexpr int32_t step = 8;
    using vector = uint16x8_t;
    static vector load(const uint8_t* row, int32_t x) noexcept
    {
        return vreinterpretq_u16_u8(vld1q_u8(row + 2 * static_cast<std::ptrdiff_t>(x)));
    }
    static void store(uint8_t* row, int32_t x, vector v) noexcept
    {
        vst1q_u8(row + 2 * static_cast<std::ptrdiff_t>(x), vreinterpretq_u8_u16(v));
    }
    static vector apply(vector v, uint8x16_t q) noexcept { return apply_q6_u16(v, q); }
};

// Row y takes the gains of the pattern's row y & 1: the pattern is anchored at the first row,
// and an odd last row takes those of the even rows.
template <class S>
void whitebalance_rows(const img_descriptor& image, const transform_params& params) noexcept
{
    const int32_t w = image.width;
    const cell_gains g = q6_cell_gains(image.fourcc, params);
    if (w < S::step || neutral(g)) {
        return;
    }
    const gain_pair rows[2] = {row_gains(g, 0), row_gains(g, 1)};
    const int32_t whole = w - w % S::step;
    const int32_t last = w - S::step;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = row_pointer(image, y);
        const gain_pair& q = rows[y & 1];
        const typename S::vector tail = S::load(row, last);
        for (int32_t x = 0; x < whole; x += S::step) {
            S::store(row, x, S::apply(S::load(row, x), q.even_start));
        }
        if (whole != w) {
            S::store(row, last, S::apply(tail, last % 2 == 0 ? q.even_start : q.odd_start));
        }
    }
}

bool is_bayer8(uint32_t f) noexcept
{
    return f == BA81 || f == GBRG || f == GRBG || f == RGGB;
}

bool is_bayer16(uint32_t f) noexcept
{
    return f == BA16 || f == GB16 || f == BG16 || f == RG16;
}

void whitebalance_bayer8_neon(const img_descriptor& image, const transform_params& params) noexcept
{
    if (is_bayer8(image.fourcc)) {
        whitebalance_rows<samples_8>(image, params);
    }
}

void whitebalance_bayer16_neon(const img_descriptor& image, const transform_params& params) noexcept
{
    if (is_bayer16(image.fourcc)) {
        whitebalance_rows<samples_16>(image, params);
    }
}

constexpr std::array<whitebalance_format, 4> bayer8_formats{{
    {BA81, whitebalance_bayer8_neon, 16, 1, 1, 1},
    {GBRG, whitebalance_bayer8_neon, 16, 1, 1, 1},
    {GRBG, whitebalance_bayer8_neon, 16, 1, 1, 1},
    {RGGB, whitebalance_bayer8_neon, 16, 1, 1, 1},
}};

} // namespace

image_kernel get_whitebalance_neon(img::img_type type) noexcept
{
    if (type.width < 16) {
        return nullptr;
    }
    if (is_bayer8(type.fourcc)) {
        return whitebalance_bayer8_neon;
    }
    return is_bayer16(type.fourcc) ? whitebalance_bayer16_neon : nullptr;
}

std::span<const whitebalance_format> whitebalance_format_list_neon() noexcept
{
    return bayer8_formats;
}

} // namespace img_pipe::kernels_neon
