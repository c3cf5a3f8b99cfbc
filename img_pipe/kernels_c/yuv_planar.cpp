// Planar YUV conversions: "YU8p" to grey, colour, "I420" and 8-bit Bayer; "I420" to colour;
// "YUGp" to colour.

#include "kernels_c/yuv.h"

#include "kernel_support.h"

#include "image_helpers.h"
#include "kernels_c/mosaic.h"

#include <img/fourcc.h>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;
namespace phase = img::bayer_phase;

// Writes one pixel of an 8-bit colour row at byte PixelBytes * x in B, G, R order. Only the 4-byte
// form also writes an alpha byte, set to 255, so 3-byte rows hold pixels packed back to back.
template <std::ptrdiff_t PixelBytes>
void put_bgr8(uint8_t* dst, std::ptrdiff_t x, bgr8 c) noexcept
{
    uint8_t* p = dst + PixelBytes * x;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    if constexpr (PixelBytes == 4) {
        p[3] = 255;
    }
}

// Each plane row supplies Y, U and V at the same column x, so every pixel has its own chroma. The
// lambda writes only d.p0.
template <std::ptrdiff_t PixelBytes>
void yu8p_to_bgr(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    for_each_planar_row(dst, src, [](plane_rows s, plane_rows d, int32_t width) {
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            put_bgr8<PixelBytes>(d.p0, x, yuv_to_bgr8(s.p0[x], s.p1[x], s.p2[x]));
        }
    });
}

void yu8p_to_y800(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    // Only plane 0, the luma that yuv_to_bgr8 takes first, is copied; planes 1 and 2 are dropped.
    copy_image(dst, make_plane_descriptor(src, 0));
}

void yu8p_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    // Luma keeps its full size, while each chroma plane halves in both directions through
    // average_2x2_plane. That function takes its row and column counts from the smaller of half
    // the source plane and the destination plane.
    copy_image(make_plane_descriptor(dst, 0), make_plane_descriptor(src, 0));
    average_2x2_plane(make_plane_descriptor(dst, 1), make_plane_descriptor(src, 1));
    average_2x2_plane(make_plane_descriptor(dst, 2), make_plane_descriptor(src, 2));
}

// Each 2 x 2 block shares plane 1 [k][j] and plane 2 [k][j]; an odd last row or column is not
// a whole block (the entries take even sizes only).
template <std::ptrdiff_t PixelBytes>
void i420_to_bgr(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    const extent e = common_extent(dst, src);
    // Rows go in pairs that share one chroma row: rows 2 and 3 read chroma row 1, and columns 4
    // and 5 read chroma entry 2, so one U, V pair serves four pixels. With a height of 5, rows 0
    // to 3 are written and row 4 is left as it was.
    for (int32_t row = 0; row + 1 < e.height; row += 2) {
        const uint8_t* y0 = row_pointer(src, row, 0);
        const uint8_t* y1 = row_pointer(src, row + 1, 0);
        const uint8_t* u = row_pointer(src, row / 2, 1);
        const uint8_t* v = row_pointer(src, row / 2, 2);
        uint8_t* d0 = row_pointer(dst, row);
        uint8_t* d1 = row_pointer(dst, row + 1);
        for (std::ptrdiff_t x = 0; x + 1 < e.width; x += 2) {
            const uint8_t cu = u[x / 2];
            const uint8_t cv = v[x / 2];
            put_bgr8<PixelBytes>(d0, x, yuv_to_bgr8(y0[x], cu, cv));
            put_bgr8<PixelBytes>(d0, x + 1, yuv_to_bgr8(y0[x + 1], cu, cv));
            put_bgr8<PixelBytes>(d1, x, yuv_to_bgr8(y1[x], cu, cv));
            put_bgr8<PixelBytes>(d1, x + 1, yuv_to_bgr8(y1[x + 1], cu, cv));
        }
    }
}

// "RGB6" keeps the 16-bit channels and alpha 65535; "BGR3" and "BGR4" take their high bytes.
template <std::ptrdiff_t PixelBytes>
void put_rgb16(uint8_t* dst, std::ptrdiff_t x, rgb16 c) noexcept
{
    // The 8-byte form stores four 16-bit values at byte 8 * x: B, G, R, then alpha.
    if constexpr (PixelBytes == 8) {
        uint8_t* p = dst + 8 * x;
        store_u16(p, c.b);
        store_u16(p + 2, c.g);
        store_u16(p + 4, c.r);
        store_u16(p + 6, 65535);
    } else {
        // Shifting by 8 keeps the high byte with no rounding, e.g. 0x12AB gives 0x12.
        put_bgr8<PixelBytes>(
            dst, x, {static_cast<uint8_t>(c.b >> 8), static_cast<uint8_t>(c.g >> 8), static_cast<uint8_t>(c.r >> 8)});
    }
}

template <std::ptrdiff_t PixelBytes>
void yugp_to_colour(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    for_each_planar_row(dst, src, [](plane_rows s, plane_rows d, int32_t width) {
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            // Samples are two bytes wide, so pixel x starts at byte 2 * x in each of the three
            // planes.
            const std::ptrdiff_t i = 2 * x;
            put_rgb16<PixelBytes>(d.p0, x, yuv16_to_rgb16(load_u16(s.p0 + i), load_u16(s.p1 + i), load_u16(s.p2 + i)));
        }
    });
}

// The one line of the colour equation a Bayer cell needs.
uint8_t yuv_channel(colour_channel c, uint8_t y, uint8_t u, uint8_t v) noexcept
{
    // The red case breaks to the return after the switch, so red, and any value other than b or g,
    // takes yuv_to_r8. The function never ends without a value.
    switch (c) {
    case colour_channel::b: return yuv_to_b8(y, u);
    case colour_channel::g: return yuv_to_g8(y, u, v);
    case colour_channel::r: break;
    }
    return yuv_to_r8(y, v);
}

template <int32_t Phase>
void yu8p_to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    const extent e = common_extent(dst, src);
    for (int32_t row = 0; row < e.height; ++row) {
        const plane_rows s = rows_of_planes(src, row);
        uint8_t* d = row_pointer(dst, row);
        // Row parity picks this row's pair of colours from the phase, and column parity picks one
        // of them: column 3 of an even row takes colours.odd. Only that one channel is computed
        // for the cell.
        const bayer_row_colours colours = bayer_row_colours_of(Phase, row & 1);
        const colour_channel channel[2] = {colours.even, colours.odd};
        for (std::ptrdiff_t x = 0; x < e.width; ++x) {
            d[x] = yuv_channel(channel[x & 1], s.p0[x], s.p1[x], s.p2[x]);
        }
    }
}

// Each name binds one template instance to the entry_kernel type the tables store, fixing the
// Bayer phase or pixel width at compile time.
constexpr entry_kernel yu8p_to_ba81 = yu8p_to_bayer8<phase::bg>;
constexpr entry_kernel yu8p_to_gbrg = yu8p_to_bayer8<phase::gb>;
constexpr entry_kernel yu8p_to_rggb = yu8p_to_bayer8<phase::rg>;
constexpr entry_kernel yu8p_to_grbg = yu8p_to_bayer8<phase::gr>;
constexpr entry_kernel yu8p_to_bgr4 = yu8p_to_bgr<4>;
constexpr entry_kernel yu8p_to_bgr3 = yu8p_to_bgr<3>;
constexpr entry_kernel i420_to_bgr4 = i420_to_bgr<4>;
constexpr entry_kernel i420_to_bgr3 = i420_to_bgr<3>;
constexpr entry_kernel yugp_to_rgb6 = yugp_to_colour<8>;
constexpr entry_kernel yugp_to_bgr4 = yugp_to_colour<4>;
constexpr entry_kernel yugp_to_bgr3 = yugp_to_colour<3>;

constexpr conversion_entry yu8p_to_bayer8_table[] = {
    entry(BA81, YU8p, yu8p_to_ba81),
    entry(GBRG, YU8p, yu8p_to_gbrg),
    entry(RGGB, YU8p, yu8p_to_rggb),
    entry(GRBG, YU8p, yu8p_to_grbg),
};

constexpr conversion_entry yu8p_to_i420_table[] = {
    entry(I420, YU8p, yu8p_to_i420, 2, 2, 2, 2),
};

constexpr conversion_entry yu8p_to_bgr_table[] = {
    entry(BGR4, YU8p, yu8p_to_bgr4),
    entry(BGR3, YU8p, yu8p_to_bgr3),
};

constexpr conversion_entry yu8p_to_y800_table[] = {
    entry(Y800, YU8p, yu8p_to_y800),
};

constexpr conversion_entry i420_to_bgr_table[] = {
    entry(BGR4, I420, i420_to_bgr4, 2, 2, 2, 2),
    entry(BGR3, I420, i420_to_bgr3, 2, 2, 2, 2),
};

constexpr conversion_entry yugp_to_colour_table[] = {
    entry(RGB6, YUGp, yugp_to_rgb6),
    entry(BGR4, YUGp, yugp_to_bgr4),
    entry(BGR3, YUGp, yugp_to_bgr3),
};

} // namespace

// The tables are namespace-scope constexpr arrays with static storage, so the returned spans stay
// valid for the whole run.
entry_span get_yu8p_to_bayer8_entries() noexcept
{
    return yu8p_to_bayer8_table;
}

entry_span get_yu8p_to_i420_entries() noexcept
{
    return yu8p_to_i420_table;
}

entry_span get_yu8p_to_bgr_entries() noexcept
{
    return yu8p_to_bgr_table;
}

entry_span get_yu8p_to_y800_entries() noexcept
{
    return yu8p_to_y800_table;
}

entry_span get_i420_to_bgr_entries() noexcept
{
    return i420_to_bgr_table;
}

entry_span get_yugp_to_colour_entries() noexcept
{
    return yugp_to_colour_table;
}

void average_2x2_plane(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // Each destination sample averages a 2 x 2 source block with truncation: 10, 11, 12 and 13 sum
    // to 46 and give 11. An odd last source row or column is ignored, so a 5 x 3 source fills 2 x
    // 1 destination samples.
    const int32_t rows = std::min(src.height / 2, dst.height);
    const int32_t columns = std::min(src.width / 2, dst.width);
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* s0 = row_pointer(src, 2 * i);
        const uint8_t* s1 = row_pointer(src, 2 * i + 1);
        uint8_t* d = row_pointer(dst, i);
        for (std::ptrdiff_t j = 0; j < columns; ++j) {
            // The four bytes promote to int, so their sum of at most 1020 cannot wrap before the
            // shift.
            d[j] = static_cast<uint8_t>((s0[2 * j] + s0[2 * j + 1] + s1[2 * j] + s1[2 * j + 1]) >> 2);
        }
    }
}

} // namespace img_pipe
