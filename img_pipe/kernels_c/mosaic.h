#pragma once
// Generic tier: colour down-conversion ("RGB6" -> "BGR3", "BGR4") and Bayer mosaicking ("BGR3",
// "BGR4" -> 8-bit Bayer; "RGB6" -> 16-bit, 10- and 12-bit-in-16 and packed 10- and 12-bit Bayer).
// Every cell keeps only the channel its Bayer colour names, shifted down to the destination's
// depth: no filtering, no rounding. A mosaic starts with an even row and an even column at the
// image's (or row band's) top-left pixel.

#include "cpu_tables.h"

#include <cstdint>

namespace img_pipe {

// Entry spans.
entry_span get_rgb6_to_bgr_entries() noexcept;             // "BGR3", "BGR4" <- "RGB6"
entry_span get_bgr_to_bayer8_entries() noexcept;           // 8-bit Bayer <- "BGR3", "BGR4"
entry_span get_rgb6_to_bayer16_entries() noexcept;         // "BG16", "GB16", "BA16", "RG16" <- "RGB6"
entry_span get_rgb6_to_bayer10_entries() noexcept;         // "BG10" ... "RG10" <- "RGB6"
entry_span get_rgb6_to_bayer12_entries() noexcept;         // "BG12" ... "RG12" <- "RGB6"
entry_span get_rgb6_to_packed_bayer10_entries() noexcept;  // "..Ap", "..AP" <- "RGB6"; width step 4
entry_span get_rgb6_to_packed_bayer12_entries() noexcept;  // "..CP", "..DP", "..Cp" <- "RGB6"; width step 2

// Group packers: the top 10 bits of four 16-bit samples into one 5-byte group, or the top 12
// bits of two samples into one 3-byte group, in the named packing's layout.
void pack_group_10_mipi(uint8_t* dst, const uint16_t* samples) noexcept;
void pack_group_10_pfnc(uint8_t* dst, const uint16_t* samples) noexcept;
void pack_group_12_mipi(uint8_t* dst, const uint16_t* samples) noexcept;
void pack_group_12_gige(uint8_t* dst, const uint16_t* samples) noexcept;
void pack_group_12_pfnc(uint8_t* dst, const uint16_t* samples) noexcept;

// Colour channels of "BGR3", "BGR4" and "RGB6" pixels, in storage order.
enum class colour_channel : uint8_t
{
    b = 0,
    g = 1,
    r = 2,
};

// The colours of one Bayer row: of its even columns, then of its odd columns.
struct bayer_row_colours
{
    colour_channel even;
    colour_channel odd;
};

inline constexpr bayer_row_colours bayer_row_g_b{colour_channel::g, colour_channel::b};
inline constexpr bayer_row_colours bayer_row_g_r{colour_channel::g, colour_channel::r};
inline constexpr bayer_row_colours bayer_row_r_g{colour_channel::r, colour_channel::g};
inline constexpr bayer_row_colours bayer_row_b_g{colour_channel::b, colour_channel::g};

// The colours of the even (parity 0) or odd (parity 1) rows of a Bayer phase
// (`img::bayer_phase`: 0 BG, 1 GB, 2 GR, 3 RG).
constexpr bayer_row_colours bayer_row_colours_of(int32_t phase, int32_t parity) noexcept
{
    constexpr bayer_row_colours rows[4][2] = {
        {bayer_row_b_g, bayer_row_g_r},
        {bayer_row_g_b, bayer_row_r_g},
        {bayer_row_g_r, bayer_row_b_g},
        {bayer_row_r_g, bayer_row_g_b},
    };
    return rows[phase & 3][parity & 1];
}

// Rows of "RGB6" -> "BGR3" / "BGR4" (the high byte of each channel; "BGR4" keeps alpha's).
void row_rgb6_to_bgr3(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_rgb6_to_bgr4(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;

// Row operations (source row, destination row, width, colours of the row): one destination row
// of a mosaic. The packed rows write whole groups while one fits in the width.
void row_mosaic_bgr3_to_8(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_bgr4_to_8(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_16(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_10(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_12(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_10_mipi(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_10_pfnc(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_12_mipi(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_12_gige(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;
void row_mosaic_rgb6_to_12_pfnc(const uint8_t* src, uint8_t* dst, int32_t width, bayer_row_colours colours) noexcept;

} // namespace img_pipe
