#pragma once
// Generic tier: edge-directed demosaic of 8-bit Bayer images into "BGR3" or "BGR4". Green at a
// red or blue site is interpolated along the smaller gradient; green sites can be smoothed with
// their diagonal neighbours in flat areas; an optional colour matrix in Q6 is applied last.
//
// The site rules are offered one by one here; the row kernels inline exactly these.

#include "cpu_tables.h"

#include <img/image.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace img_pipe {

// Entries "BGR4" and "BGR3" from "BA81", "GBRG", "RGGB", "GRBG": at least 4 x 2, even sizes.
entry_span get_edge_demosaic_entries() noexcept;
// The edge-demosaic slot of the generic table.
entry_kernel find_edge_demosaic_kernel(img::img_type dst, img::img_type src) noexcept;

// Entry kernels: read `green_smoothing`, `apply_matrix` and `matrix` of the parameters and the
// source's band flags. Images of other sizes than their entries allow are left alone.
void edge_demosaic_bayer8_to_bgr3(const img::img_descriptor& dst, const img::img_descriptor& src,
                                  const transform_params& params) noexcept;
void edge_demosaic_bayer8_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src,
                                  const transform_params& params) noexcept;

using q6_matrix = std::array<int16_t, 9>;

// -64 at or below -1.0, 255 from 3.98 up, else trunc(v x 64); NaN gives 0.
int16_t to_q6_coefficient(float value) noexcept;
q6_matrix to_q6_color_matrix(const float (&matrix)[9]) noexcept;

struct edge_demosaic_params
{
    q6_matrix matrix_q6 = {};  // rows give R, G, B; columns weigh R, G, B
    bool apply_matrix = false;
    bool green_smoothing = false;
};

// The three source rows around one output row, and the output row.
struct edge_row_window
{
    const uint8_t* above = nullptr;
    const uint8_t* current = nullptr;
    const uint8_t* below = nullptr;
    uint8_t* dst = nullptr;
};

// A pixel as R in bits 0-7, G in bits 8-15, B in bits 16-23.
constexpr uint32_t pack_rgb(uint32_t r, uint32_t g, uint32_t b) noexcept
{
    return r | g << 8 | b << 16;
}

// Green at a red or blue site (`cur` points at the site) along the smaller gradient; a tie
// takes all four neighbours.
inline uint32_t directed_green(const uint8_t* up, const uint8_t* cur, const uint8_t* dn) noexcept
{
    const int32_t left = cur[-1], right = cur[1], above = up[0], below = dn[0];
    const int32_t dh = std::abs(left - right);
    const int32_t dv = std::abs(above - below);
    // All three candidates, then a selection by masks: the gradients of real images follow no
    // pattern a branch could predict, and a compiler turns a plain choice into branches.
    const uint32_t horizontal = static_cast<uint32_t>(left + right) >> 1;
    const uint32_t vertical = static_cast<uint32_t>(above + below) >> 1;
    const uint32_t both = static_cast<uint32_t>(left + right + above + below) >> 2;
    const uint32_t take_horizontal = 0u - static_cast<uint32_t>(dh < dv);
    const uint32_t take_vertical = 0u - static_cast<uint32_t>(dv < dh);
    return (horizontal & take_horizontal) | (vertical & take_vertical) | (both & ~(take_horizontal | take_vertical));
}

// Green at a green site with its four diagonal greens; an edge between the upper two or the
// left two keeps the centre. The lower-right neighbour is averaged but never tested.
inline uint32_t smoothed_green(const uint8_t* up, const uint8_t* cur, const uint8_t* dn) noexcept
{
    const int32_t ul = up[-1], ur = up[1], dl = dn[-1], dr = dn[1];
    if (std::abs(ul - ur) > 6 || std::abs(ul - dl) > 6) {
        return cur[0];
    }
    return (4 * cur[0] + ul + ur + dl + dr) >> 3;
}

inline uint32_t q6_channel(int32_t sum) noexcept
{
    return static_cast<uint32_t>(std::clamp(sum / 64, 0, 255));  // division truncates toward zero
}

inline uint32_t apply_q6_matrix(const edge_demosaic_params& p, uint32_t pixel) noexcept
{
    const int32_t r = pixel & 0xFF, g = pixel >> 8 & 0xFF, b = pixel >> 16 & 0xFF;
    const q6_matrix& m = p.matrix_q6;
    return pack_rgb(q6_channel(m[0] * r + m[1] * g + m[2] * b), q6_channel(m[3] * r + m[4] * g + m[5] * b),
                    q6_channel(m[6] * r + m[7] * g + m[8] * b));
}

enum class edge_site
{
    green_in_blue_row,
    green_in_red_row,
    red,
    blue,
};

// One output pixel at column `x` of the window's row.
template <edge_site Site, bool Smoothing>
uint32_t edge_site_pixel(int32_t x, const edge_row_window& w) noexcept
{
    const uint8_t* up = w.above + x;
    const uint8_t* cur = w.current + x;
    const uint8_t* dn = w.below + x;
    if constexpr (Site == edge_site::red || Site == edge_site::blue) {
        const uint32_t diagonal = (up[-1] + up[1] + dn[-1] + dn[1]) >> 2;
        const uint32_t g = directed_green(up, cur, dn);
        return Site == edge_site::red ? pack_rgb(cur[0], g, diagonal) : pack_rgb(diagonal, g, cur[0]);
    } else {
        const uint32_t g = Smoothing ? smoothed_green(up, cur, dn) : cur[0];
        const uint32_t vertical = (up[0] + dn[0]) >> 1;
        const uint32_t horizontal = (cur[-1] + cur[1]) >> 1;
        return Site == edge_site::green_in_blue_row ? pack_rgb(vertical, g, horizontal)
                                                    : pack_rgb(horizontal, g, vertical);
    }
}

template <edge_site Site, bool Smoothing>
uint32_t edge_site_pixel(int32_t x, const edge_row_window& w, const edge_demosaic_params& p) noexcept
{
    return apply_q6_matrix(p, edge_site_pixel<Site, Smoothing>(x, w));
}

inline void store_bgr3(uint8_t* row, int32_t x, uint32_t pixel) noexcept
{
    uint8_t* d = row + 3 * static_cast<std::ptrdiff_t>(x);
    d[0] = static_cast<uint8_t>(pixel >> 16);
    d[1] = static_cast<uint8_t>(pixel >> 8);
    d[2] = static_cast<uint8_t>(pixel);
}

// One store of the word B, G, R, 255 (in memory order) instead of four single bytes.
inline void store_bgr4(uint8_t* row, int32_t x, uint32_t pixel) noexcept
{
    const uint32_t r = pixel & 0xFF, g = pixel >> 8 & 0xFF, b = pixel >> 16 & 0xFF;
    const uint32_t word = std::endian::native == std::endian::little ? b | g << 8 | r << 16 | 0xFF000000u
                                                                     : b << 24 | g << 16 | r << 8 | 0xFFu;
    std::memcpy(row + 4 * static_cast<std::ptrdiff_t>(x), &word, sizeof word);
}

// One destination row of the given row phase (0 BG, 1 GB, 2 GR, 3 RG); another phase writes
// nothing, and so does a width below 4. The width is even.
void edge_demosaic_row_bgr3(int32_t phase, const edge_row_window& window, int32_t width,
                            const edge_demosaic_params& params) noexcept;
void edge_demosaic_row_bgr4(int32_t phase, const edge_row_window& window, int32_t width,
                            const edge_demosaic_params& params) noexcept;

} // namespace img_pipe
