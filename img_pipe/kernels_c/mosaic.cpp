/*
 * Turns colour rows into Bayer mosaics and "RGB6" rows into "BGR3" or "BGR4", and publishes both
 * as conversion tables. A pixel accessor (bytes_pixels, rgb6_pixels) reads one channel of one
 * source pixel, and a cell writer (bytes_cells, word_cells) stores it at the destination depth.
 * mosaic_row joins an accessor and a writer by column parity, while mosaic_packed_row feeds the
 * same channel choice into a packing layout's pack_row. The mosaic template walks the rows and
 * looks up each row's even- and odd-column colours from its parity and the template's Bayer phase,
 * so each entry kernel is one row function fixed to one phase. The get_*_entries functions hand
 * out the tables that map a destination and source code to these kernels.
 */
#include "kernels_c/mosaic.h"

#include "kernel_support.h"
#include "packing_layouts.h"

#include <img/fourcc.h>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;
namespace phase = img::bayer_phase;

// Channel c of pixel x of a colour row.
template <std::ptrdiff_t PixelBytes>
struct bytes_pixels
{
    // Pixels are PixelBytes bytes apart with channels in colour_channel order, so channel 2 of
    // pixel 5 in "BGR3" is byte 17. Channel values stay below 3, so the fourth byte of a "BGR4"
    // pixel is never read here.
    static uint32_t channel(const uint8_t* row, std::ptrdiff_t x, int c) noexcept { return row[PixelBytes * x + c]; }
};
using bgr3_pixels = bytes_pixels<3>;
using bgr4_pixels = bytes_pixels<4>;

struct rgb6_pixels
{
    // Each "RGB6" pixel is four 16-bit words, 8 bytes, with channel c in word c; the red word (c =
    // 2) of pixel 3 starts at byte 28.
    static uint32_t channel(const uint8_t* row, std::ptrdiff_t x, int c) noexcept
    {
        return load_u16(row + 8 * x + 2 * c);
    }
};

// Bayer cells: one byte, or one 16-bit word holding the channel shifted right by `Shift`.
struct bytes_cells
{
    // Keeps only the low byte of v. The 8-bit sources give values up to 255, so nothing is lost.
    static void put(uint8_t* row, std::ptrdiff_t x, uint32_t v) noexcept { row[x] = static_cast<uint8_t>(v); }
};

template <int Shift>
struct word_cells
{
    // Shift drops the low bits of a 16-bit sample to fit the destination depth: with Shift 6 the
    // value 0xFFFF is stored as 0x03FF, with Shift 4 as 0x0FFF, and with Shift 0 unchanged. Each
    // cell takes two bytes.
    static void put(uint8_t* row, std::ptrdiff_t x, uint32_t v) noexcept { store_u16(row + 2 * x, v >> Shift); }
};

template <class Pixels, class Cells>
void mosaic_row(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    const int even = static_cast<int>(colours.even);
    const int odd = static_cast<int>(colours.odd);
    // Pixels go in pairs, so even columns take `even` and odd columns take `odd` without testing x
    // each time; the loop runs while a full pair still fits.
    std::ptrdiff_t x = 0;
    for (; x + 1 < width; x += 2) {
        Cells::put(dst, x, Pixels::channel(src, x, even));
        Cells::put(dst, x + 1, Pixels::channel(src, x + 1, odd));
    }
    // An odd width leaves one pixel on an even column: width 5 writes columns 0..3 in the loop and
    // column 4 here with the even colour. A width of 0 or below writes nothing.
    if (x < width) {
        Cells::put(dst, x, Pixels::channel(src, x, even));
    }
}

template <class Layout>
void mosaic_packed_row(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    // Index 0 holds the even-column colour and index 1 the odd one, so channel[x & 1] gives each
    // pixel its column's colour inside the lambda.
    const int channel[2] = {static_cast<int>(colours.even), static_cast<int>(colours.odd)};
    // pack_row keeps the top `bits` of each 16-bit channel value and writes only whole groups.
    // Width 7 with a 4-pixel layout writes pixels 0..3 and leaves the rest of the row untouched.
    pack_row<Layout>(dst, width, [&](std::ptrdiff_t x) { return rgb6_pixels::channel(src, x, channel[x & 1]); });
}

using mosaic_row_function = void (*)(const uint8_t*, uint8_t*, int32_t, bayer_row_colours) noexcept;

// Every row from the top takes the colours of its parity in the destination's Bayer phase.
template <mosaic_row_function Row, int32_t Phase>
void mosaic(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    // The transform parameters are not used. The only per-row choice is the parity, which
    // bayer_row_colours_of turns into column colours after masking Phase to 0..3 and parity to
    // 0..1.
    for_each_row_with_parity(dst, src, [](int32_t parity, const uint8_t* s, uint8_t* d, int32_t width) {
        Row(s, d, width, bayer_row_colours_of(Phase, parity));
    });
}

// Plain per-row conversions with no Bayer phase, wrapped by row_kernel into the entry signature.
constexpr entry_kernel convert_rgb6_to_bgr3 = row_kernel<row_rgb6_to_bgr3>;
constexpr entry_kernel convert_rgb6_to_bgr4 = row_kernel<row_rgb6_to_bgr4>;

// Each mosaic kernel fixes one row function to one phase. The phase decides which colour falls on
// the top-left cell, and the tables below pair each phase with a destination code.
constexpr entry_kernel mosaic_bgr3_to_ba81 = mosaic<row_mosaic_bgr3_to_8, phase::bg>;
constexpr entry_kernel mosaic_bgr3_to_gbrg = mosaic<row_mosaic_bgr3_to_8, phase::gb>;
constexpr entry_kernel mosaic_bgr3_to_rggb = mosaic<row_mosaic_bgr3_to_8, phase::rg>;
constexpr entry_kernel mosaic_bgr3_to_grbg = mosaic<row_mosaic_bgr3_to_8, phase::gr>;
constexpr entry_kernel mosaic_bgr4_to_ba81 = mosaic<row_mosaic_bgr4_to_8, phase::bg>;
constexpr entry_kernel mosaic_bgr4_to_gbrg = mosaic<row_mosaic_bgr4_to_8, phase::gb>;
constexpr entry_kernel mosaic_bgr4_to_rggb = mosaic<row_mosaic_bgr4_to_8, phase::rg>;
constexpr entry_kernel mosaic_bgr4_to_grbg = mosaic<row_mosaic_bgr4_to_8, phase::gr>;

// The 16-, 10- and 12-bit unpacked variants share the "RGB6" accessor and differ only in the cell
// shift: 0, 6 or 4.
constexpr entry_kernel mosaic_rgb6_to_bg16 = mosaic<row_mosaic_rgb6_to_16, phase::bg>;
constexpr entry_kernel mosaic_rgb6_to_gb16 = mosaic<row_mosaic_rgb6_to_16, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_ba16 = mosaic<row_mosaic_rgb6_to_16, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg16 = mosaic<row_mosaic_rgb6_to_16, phase::rg>;
constexpr entry_kernel mosaic_rgb6_to_bg10 = mosaic<row_mosaic_rgb6_to_10, phase::bg>;
constexpr entry_kernel mosaic_rgb6_to_gb10 = mosaic<row_mosaic_rgb6_to_10, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_ba10 = mosaic<row_mosaic_rgb6_to_10, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg10 = mosaic<row_mosaic_rgb6_to_10, phase::rg>;
constexpr entry_kernel mosaic_rgb6_to_bg12 = mosaic<row_mosaic_rgb6_to_12, phase::bg>;
constexpr entry_kernel mosaic_rgb6_to_gb12 = mosaic<row_mosaic_rgb6_to_12, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_ba12 = mosaic<row_mosaic_rgb6_to_12, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg12 = mosaic<row_mosaic_rgb6_to_12, phase::rg>;

// The packed variants differ only in their layout, which sets the group size and bit order; the
// phase still comes from the template argument.
constexpr entry_kernel mosaic_rgb6_to_gr_10_pfnc = mosaic<row_mosaic_rgb6_to_10_pfnc, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg_10_pfnc = mosaic<row_mosaic_rgb6_to_10_pfnc, phase::rg>;
constexpr entry_kernel mosaic_rgb6_to_gb_10_pfnc = mosaic<row_mosaic_rgb6_to_10_pfnc, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_bg_10_pfnc = mosaic<row_mosaic_rgb6_to_10_pfnc, phase::bg>;
constexpr entry_kernel mosaic_rgb6_to_gr_10_mipi = mosaic<row_mosaic_rgb6_to_10_mipi, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg_10_mipi = mosaic<row_mosaic_rgb6_to_10_mipi, phase::rg>;
constexpr entry_kernel mosaic_rgb6_to_gb_10_mipi = mosaic<row_mosaic_rgb6_to_10_mipi, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_bg_10_mipi = mosaic<row_mosaic_rgb6_to_10_mipi, phase::bg>;

constexpr entry_kernel mosaic_rgb6_to_gr_12_gige = mosaic<row_mosaic_rgb6_to_12_gige, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg_12_gige = mosaic<row_mosaic_rgb6_to_12_gige, phase::rg>;
constexpr entry_kernel mosaic_rgb6_to_gb_12_gige = mosaic<row_mosaic_rgb6_to_12_gige, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_bg_12_gige = mosaic<row_mosaic_rgb6_to_12_gige, phase::bg>;
constexpr entry_kernel mosaic_rgb6_to_gr_12_mipi = mosaic<row_mosaic_rgb6_to_12_mipi, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg_12_mipi = mosaic<row_mosaic_rgb6_to_12_mipi, phase::rg>;
constexpr entry_kernel mosaic_rgb6_to_gb_12_mipi = mosaic<row_mosaic_rgb6_to_12_mipi, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_bg_12_mipi = mosaic<row_mosaic_rgb6_to_12_mipi, phase::bg>;
constexpr entry_kernel mosaic_rgb6_to_gr_12_pfnc = mosaic<row_mosaic_rgb6_to_12_pfnc, phase::gr>;
constexpr entry_kernel mosaic_rgb6_to_rg_12_pfnc = mosaic<row_mosaic_rgb6_to_12_pfnc, phase::rg>;
constexpr entry_kernel mosaic_rgb6_to_gb_12_pfnc = mosaic<row_mosaic_rgb6_to_12_pfnc, phase::gb>;
constexpr entry_kernel mosaic_rgb6_to_bg_12_pfnc = mosaic<row_mosaic_rgb6_to_12_pfnc, phase::bg>;

// Each entry gives the destination code, then the source code, then the kernel that converts one
// into the other.
constexpr conversion_entry rgb6_to_bgr[] = {
    entry(BGR3, RGB6, convert_rgb6_to_bgr3),
    entry(BGR4, RGB6, convert_rgb6_to_bgr4),
};

constexpr conversion_entry bgr_to_bayer8[] = {
    entry(BA81, BGR3, mosaic_bgr3_to_ba81), entry(GBRG, BGR3, mosaic_bgr3_to_gbrg),
    entry(RGGB, BGR3, mosaic_bgr3_to_rggb), entry(GRBG, BGR3, mosaic_bgr3_to_grbg),
    entry(BA81, BGR4, mosaic_bgr4_to_ba81), entry(GBRG, BGR4, mosaic_bgr4_to_gbrg),
    entry(RGGB, BGR4, mosaic_bgr4_to_rggb), entry(GRBG, BGR4, mosaic_bgr4_to_grbg),
};

constexpr conversion_entry rgb6_to_bayer16[] = {
    entry(BG16, RGB6, mosaic_rgb6_to_bg16),
    entry(GB16, RGB6, mosaic_rgb6_to_gb16),
    entry(BA16, RGB6, mosaic_rgb6_to_ba16),
    entry(RG16, RGB6, mosaic_rgb6_to_rg16),
};

constexpr conversion_entry rgb6_to_bayer10[] = {
    entry(BG10, RGB6, mosaic_rgb6_to_bg10),
    entry(GB10, RGB6, mosaic_rgb6_to_gb10),
    entry(BA10, RGB6, mosaic_rgb6_to_ba10),
    entry(RG10, RGB6, mosaic_rgb6_to_rg10),
};

constexpr conversion_entry rgb6_to_bayer12[] = {
    entry(BG12, RGB6, mosaic_rgb6_to_bg12),
    entry(GB12, RGB6, mosaic_rgb6_to_gb12),
    entry(BA12, RGB6, mosaic_rgb6_to_ba12),
    entry(RG12, RGB6, mosaic_rgb6_to_rg12),
};

// Packed destinations take whole pixel groups only.
constexpr conversion_entry packed10(uint32_t dst, entry_kernel kernel) noexcept
{
    // 4, 1, 4, 1 ties widths to the 4-pixel group of the 10-bit layouts and leaves heights free.
    return entry(dst, RGB6, kernel, 4, 1, 4, 1);
}

constexpr conversion_entry packed12(uint32_t dst, entry_kernel kernel) noexcept
{
    // 2, 1, 2, 1 ties widths to the 2-pixel group of the 12-bit layouts.
    return entry(dst, RGB6, kernel, 2, 1, 2, 1);
}

// As the kernel names pair them, the codes ending in lowercase "p" use the PFNC layout and those
// ending in "P" use the MIPI layout.
constexpr conversion_entry rgb6_to_packed_bayer10[] = {
    packed10(GRAp, mosaic_rgb6_to_gr_10_pfnc), packed10(RGAp, mosaic_rgb6_to_rg_10_pfnc),
    packed10(GBAp, mosaic_rgb6_to_gb_10_pfnc), packed10(BGAp, mosaic_rgb6_to_bg_10_pfnc),
    packed10(GRAP, mosaic_rgb6_to_gr_10_mipi), packed10(RGAP, mosaic_rgb6_to_rg_10_mipi),
    packed10(GBAP, mosaic_rgb6_to_gb_10_mipi), packed10(BGAP, mosaic_rgb6_to_bg_10_mipi),
};

// By the kernels paired here, "CP" goes with the GigE layout, "DP" with MIPI and "Cp" with PFNC.
constexpr conversion_entry rgb6_to_packed_bayer12[] = {
    packed12(GRCP, mosaic_rgb6_to_gr_12_gige),  packed12(RGCP, mosaic_rgb6_to_rg_12_gige),
    packed12(GBCP, mosaic_rgb6_to_gb_12_gige),  packed12(BGCP, mosaic_rgb6_to_bg_12_gige),
    packed12(GRDP, mosaic_rgb6_to_gr_12_mipi), packed12(RGDP, mosaic_rgb6_to_rg_12_mipi),
    packed12(GBDP, mosaic_rgb6_to_gb_12_mipi), packed12(BGDP, mosaic_rgb6_to_bg_12_mipi),
    packed12(GRCp, mosaic_rgb6_to_gr_12_pfnc),  packed12(RGCp, mosaic_rgb6_to_rg_12_pfnc),
    packed12(GBCp, mosaic_rgb6_to_gb_12_pfnc),  packed12(BGCp, mosaic_rgb6_to_bg_12_pfnc),
};

// The top bits of 16-bit samples, one group in the layout's order.
template <class Layout>
void pack_group(uint8_t* dst, const uint16_t* samples) noexcept
{
    uint16_t p[Layout::pixels];
    for (int k = 0; k < Layout::pixels; ++k) {
        // Layout::pixels samples are read and Layout::bytes bytes are written. The shift keeps the
        // top `bits`, so the sample 0xABCD becomes 0x2AF for 10 bits and 0xABC for 12 bits.
        p[k] = static_cast<uint16_t>(samples[k] >> (16 - Layout::bits));
    }
    Layout::encode(dst, p);
}

} // namespace

// The tables are namespace-scope constexpr arrays with static storage, so they exist for the whole
// run.
entry_span get_rgb6_to_bgr_entries() noexcept
{
    return rgb6_to_bgr;
}

entry_span get_bgr_to_bayer8_entries() noexcept
{
    return bgr_to_bayer8;
}

entry_span get_rgb6_to_bayer16_entries() noexcept
{
    return rgb6_to_bayer16;
}

entry_span get_rgb6_to_bayer10_entries() noexcept
{
    return rgb6_to_bayer10;
}

entry_span get_rgb6_to_bayer12_entries() noexcept
{
    return rgb6_to_bayer12;
}

entry_span get_rgb6_to_packed_bayer10_entries() noexcept
{
    return rgb6_to_packed_bayer10;
}

entry_span get_rgb6_to_packed_bayer12_entries() noexcept
{
    return rgb6_to_packed_bayer12;
}

// Packs one group with the same layout and shift that the packed mosaics use.
void pack_group_10_mipi(uint8_t* dst, const uint16_t* samples) noexcept
{
    pack_group<layout_10_mipi>(dst, samples);
}

void pack_group_10_pfnc(uint8_t* dst, const uint16_t* samples) noexcept
{
    pack_group<layout_10_pfnc>(dst, samples);
}

void pack_group_12_mipi(uint8_t* dst, const uint16_t* samples) noexcept
{
    pack_group<layout_12_mipi>(dst, samples);
}

void pack_group_12_gige(uint8_t* dst, const uint16_t* samples) noexcept
{
    pack_group<layout_12_gige>(dst, samples);
}

void pack_group_12_pfnc(uint8_t* dst, const uint16_t* samples) noexcept
{
    pack_group<layout_12_pfnc>(dst, samples);
}

void row_rgb6_to_bgr3(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        for (std::ptrdiff_t c = 0; c < 3; ++c) {
            // Takes byte 2c + 1 of each channel word, which is the high byte when the words are
            // little-endian: bytes 0x34 0x12 give 0x12. "BGR3" stops at c = 2, so the alpha word
            // at bytes 6..7 is dropped.
            dst[3 * x + c] = src[8 * x + 2 * c + 1];
        }
    }
}

void row_rgb6_to_bgr4(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        for (std::ptrdiff_t c = 0; c < 4; ++c) {
            // Four channels here, so byte 7, from the alpha word, becomes the fourth output byte.
            dst[4 * x + c] = src[8 * x + 2 * c + 1];
        }
    }
}

void row_mosaic_bgr3_to_8(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    mosaic_row<bgr3_pixels, bytes_cells>(src, dst, width, colours);
}

void row_mosaic_bgr4_to_8(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    mosaic_row<bgr4_pixels, bytes_cells>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_16(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    // Shift 0: each 16-bit channel value is stored unchanged.
    mosaic_row<rgb6_pixels, word_cells<0>>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_10(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    // Shift 6 keeps the top 10 bits in the low bits of each word, so 0x8000 becomes 0x0200.
    mosaic_row<rgb6_pixels, word_cells<6>>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_12(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    // Shift 4 keeps the top 12 bits, so 0x8000 becomes 0x0800.
    mosaic_row<rgb6_pixels, word_cells<4>>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_10_mipi(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    // Only whole 4-pixel, 5-byte groups are written; pixels after the last full group are not.
    mosaic_packed_row<layout_10_mipi>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_10_pfnc(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    mosaic_packed_row<layout_10_pfnc>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_12_mipi(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    // Only whole 2-pixel, 3-byte groups are written; for an odd width the last pixel is not.
    mosaic_packed_row<layout_12_mipi>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_12_gige(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    mosaic_packed_row<layout_12_gige>(src, dst, width, colours);
}

void row_mosaic_rgb6_to_12_pfnc(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept
{
    mosaic_packed_row<layout_12_pfnc>(src, dst, width, colours);
}

} // namespace img_pipe
