#pragma once
// Generic tier: YUV conversions. Packed 4:2:2 ("YUY2", "UYVY") and 4:1:1 ("Y411", "Y412") to and
// from planar 4:4:4 ("YU8p"), to 4:2:0 ("I420"), to colour and to grey; planar "YU8p" to grey,
// colour, "I420" and 8-bit Bayer; "I420" to colour; 16-bit planar "YUGp" to colour.
//
// All YUV is full range: luma has no offset and chroma is centred on the middle of its range.
// Chroma is shared by the pixels of a group as stored (no interpolation between groups) and
// averaged with the mean rounded down where it is subsampled.

#include "cpu_tables.h"

#include <img/image.h>

#include <algorithm>
#include <cstdint>

namespace img_pipe {

// Entry spans; the minimum size and the size step are the pixel group of the packed or
// subsampled format (2 x 1 for 4:2:2, 4 x 1 for 4:1:1, doubled in height for 4:2:0 outputs).
entry_span get_yuv422_to_bgr_entries() noexcept;   // "BGR4", "BGR3" <- "YUY2", "UYVY"
entry_span get_yuv422_to_y800_entries() noexcept;  // "Y800" <- "YUY2", "UYVY"
entry_span get_yuy2_yu8p_entries() noexcept;       // "YU8p" <- "YUY2", "YUY2" <- "YU8p"
entry_span get_yuy2_to_i420_entries() noexcept;    // "I420" <- "YUY2"
entry_span get_yuv411_to_i420_entries() noexcept;  // "I420" <- "Y412", "Y411"
entry_span get_yuv411_to_bgr_entries() noexcept;   // "BGR4", "BGR3" <- "Y411", "Y412"
entry_span get_yuv411_to_y800_entries() noexcept;  // "Y800" <- "Y411", "Y412"
entry_span get_yuv411_yu8p_entries() noexcept;     // "YU8p" <-> "Y412", "Y411"
entry_span get_yu8p_to_bayer8_entries() noexcept;  // "BA81", "GBRG", "RGGB", "GRBG" <- "YU8p"
entry_span get_yu8p_to_i420_entries() noexcept;    // "I420" <- "YU8p"
entry_span get_yu8p_to_bgr_entries() noexcept;     // "BGR4", "BGR3" <- "YU8p"
entry_span get_yu8p_to_y800_entries() noexcept;    // "Y800" <- "YU8p"
entry_span get_i420_to_bgr_entries() noexcept;     // "BGR4", "BGR3" <- "I420"
entry_span get_yugp_to_colour_entries() noexcept;  // "RGB6", "BGR4", "BGR3" <- "YUGp"

// The 2 x 2 means, rounded down, of an 8-bit one-plane image (even width) written into a
// one-plane image of half its width and height.
void average_2x2_plane(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// The integer colour equation of 8-bit YUV: sums with 6 fraction bits, divided by 64 rounding
// toward zero and clamped to 0..255. Around the chroma centre the constant is 31, not 32.
constexpr uint8_t yuv_to_r8(int32_t y, int32_t v) noexcept
{
    return static_cast<uint8_t>(std::clamp((64 * y + 88 * v - 11233) / 64, 0, 255));
}

constexpr uint8_t yuv_to_g8(int32_t y, int32_t u, int32_t v) noexcept
{
    return static_cast<uint8_t>(std::clamp((64 * y - 21 * u - 45 * v + 8479) / 64, 0, 255));
}

constexpr uint8_t yuv_to_b8(int32_t y, int32_t u) noexcept
{
    return static_cast<uint8_t>(std::clamp((64 * y + 111 * u - 14177) / 64, 0, 255));
}

struct bgr8
{
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;

    friend constexpr bool operator==(const bgr8&, const bgr8&) = default;
};

constexpr bgr8 yuv_to_bgr8(uint8_t y, uint8_t u, uint8_t v) noexcept
{
    return {yuv_to_b8(y, u), yuv_to_g8(y, u, v), yuv_to_r8(y, v)};
}

struct rgb16
{
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;

    friend constexpr bool operator==(const rgb16&, const rgb16&) = default;
};

// The single-precision colour equation of 16-bit YUV (1.403 and 1.77 as given, divisions by
// 65535, not reciprocal products); each channel clamped to 0..1, scaled and truncated.
inline rgb16 yuv16_to_rgb16(uint16_t y, uint16_t u, uint16_t v) noexcept
{
    const float fy = static_cast<float>(y) / 65535.0f;
    const float fu = static_cast<float>(u) / 65535.0f - 0.5f;
    const float fv = static_cast<float>(v) / 65535.0f - 0.5f;
    const float r = fy + 1.403f * fv;
    const float g = fy - 0.714f * fv - 0.344f * fu;
    const float b = fy + 1.77f * fu;
    const auto to_u16 = [](float c) { return static_cast<uint16_t>(std::clamp(c, 0.0f, 1.0f) * 65535.0f); };
    return {to_u16(r), to_u16(g), to_u16(b)};
}

} // namespace img_pipe
