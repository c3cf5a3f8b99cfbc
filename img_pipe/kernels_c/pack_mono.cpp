/*
 * Packs 16-bit grey rows into 10- and 12-bit layouts, converts colour rows to 8- or 16-bit grey,
 * converts "Y800" to and from "I420", and publishes these as conversion tables. Every grey value
 * takes one path: weighted_sum forms R·wR + G·wG + B·wB in single precision, round_half_up adds
 * 0.5 and truncates, and a clamp fits the result into 8 or 16 bits. The packing rows reuse the
 * layouts' pack_row. The "I420" pair copies the luma rows, and in the "Y800" to "I420" direction
 * it also fills both chroma planes with 128.
 */
#include "kernels_c/pack_mono.h"

#include "kernel_support.h"
#include "packing_layouts.h"

#include <img/fourcc.h>

#include <cstring>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

// Each the single-precision number nearest to the decimal weight.
constexpr float weight_r = 0.299f;
// Together with weight_r these add up to about 1, so grey input keeps its value after rounding:
// 100, 100, 100 gives 100.
constexpr float weight_g = 0.587f;
constexpr float weight_b = 0.114f;

// R x wR + G x wG, then + B x wB, in single precision and in this order.
float weighted_sum(uint32_t r, uint32_t g, uint32_t b) noexcept
{
    // For R 200, G 100, B 50: 59.8 + 58.7 = 118.5, then adding 5.7 gives 124.2, which
    // round_half_up turns into 124.
    float t = static_cast<float>(r) * weight_r + static_cast<float>(g) * weight_g;
    t = t + static_cast<float>(b) * weight_b;
    return t;
}

// Truncation toward zero, then the clamp (the sums are never negative).
int32_t round_half_up(float t) noexcept
{
    // Adding 0.5 before the cast rounds halves up: 124.5 gives 125 and 124.49 gives 124.
    return static_cast<int32_t>(t + 0.5f);
}

template <class Layout>
void pack_y16_row(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    // Each pixel is one 16-bit word; pack_row keeps its top 10 or 12 bits and writes only whole
    // groups.
    pack_row<Layout>(dst, width, [src](std::ptrdiff_t x) { return uint32_t{load_u16(src + 2 * x)}; });
}

template <std::ptrdiff_t PixelBytes>
void bgr_to_y800_row(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        const uint8_t* p = src + PixelBytes * x;
        // Bytes are stored B, G, R, so p[2] is red and p[0] is blue. The fourth byte of a "BGR4"
        // pixel is skipped by the PixelBytes stride.
        dst[x] = luma_8bit(p[2], p[1], p[0]);
    }
}

constexpr entry_kernel pack_y16_to_12_pfnc = row_kernel<row_pack_12_pfnc>;
constexpr entry_kernel pack_y16_to_12_mipi = row_kernel<row_pack_12_mipi>;
constexpr entry_kernel pack_y16_to_12_gige = row_kernel<row_pack_12_gige>;
constexpr entry_kernel pack_y16_to_10_pfnc = row_kernel<row_pack_10_pfnc>;
constexpr entry_kernel pack_y16_to_10_mipi = row_kernel<row_pack_10_mipi>;
constexpr entry_kernel convert_bgr3_to_y800 = row_kernel<row_bgr3_to_y800>;
constexpr entry_kernel convert_bgr4_to_y800 = row_kernel<row_bgr4_to_y800>;
constexpr entry_kernel convert_rgb6_to_y800 = row_kernel<row_rgb6_to_y800>;
constexpr entry_kernel convert_rgb6_to_y16 = row_kernel<row_rgb6_to_y16>;

void copy_luma_rows(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    for_each_row(dst, src, [](const uint8_t* s, uint8_t* d, int32_t width) {
        // Both sides hold one byte per pixel, so each row copy is exactly width bytes.
        std::memcpy(d, s, static_cast<std::size_t>(width));
    });
}

void convert_y800_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params&) noexcept
{
    copy_luma_rows(dst, src);
    // The chroma sizes come from the extent shared by both images; an empty extent leaves no
    // chroma to fill.
    const extent e = common_extent(dst, src);
    if (e.empty()) {
        return;
    }
    // Neutral chroma: width/2 samples in height/2 rows of each chroma plane.
    for (int32_t r = 0; r < e.height / 2; ++r) {
        // Planes 1 and 2 are half width and half height, and odd sizes round down, so a 5 x 3
        // image fills 2 bytes in 1 row of each plane. 128 is the middle of the 8-bit range.
        std::memset(row_pointer(dst, r, 1), 128, static_cast<std::size_t>(e.width / 2));
        std::memset(row_pointer(dst, r, 2), 128, static_cast<std::size_t>(e.width / 2));
    }
}

void convert_i420_to_y800(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params&) noexcept
{
    // Only the luma rows are copied; the source's chroma planes are not read.
    copy_luma_rows(dst, src);
}

// 2, 1, 2, 1 matches the 2-pixel groups of the 12-bit layouts.
constexpr conversion_entry y16_to_packed12[] = {
    entry(Y12p, Y16, pack_y16_to_12_pfnc, 2, 1, 2, 1),
    entry(Y1DP, Y16, pack_y16_to_12_mipi, 2, 1, 2, 1),
    entry(Y12P, Y16, pack_y16_to_12_gige, 2, 1, 2, 1),
};

// 4, 1, 4, 1 matches the 4-pixel groups of the 10-bit layouts.
constexpr conversion_entry y16_to_packed10[] = {
    entry(Y10p, Y16, pack_y16_to_10_pfnc, 4, 1, 4, 1),
    entry(Y10P, Y16, pack_y16_to_10_mipi, 4, 1, 4, 1),
};

constexpr conversion_entry color_to_y800[] = {
    entry(Y800, BGR3, convert_bgr3_to_y800),
    entry(Y800, BGR4, convert_bgr4_to_y800),
    entry(Y800, RGB6, convert_rgb6_to_y800),
};

constexpr conversion_entry rgb6_to_y16[] = {
    entry(Y16, RGB6, convert_rgb6_to_y16),
};

// Any width from 2, even heights only.
constexpr conversion_entry i420_y800[] = {
    entry(I420, Y800, convert_y800_to_i420, 2, 2, 1, 2),
    entry(Y800, I420, convert_i420_to_y800, 2, 2, 1, 2),
};

} // namespace

entry_span get_y16_to_packed12_entries() noexcept
{
    return y16_to_packed12;
}

entry_span get_y16_to_packed10_entries() noexcept
{
    return y16_to_packed10;
}

entry_span get_color_to_y800_entries() noexcept
{
    return color_to_y800;
}

entry_span get_rgb6_to_y16_entries() noexcept
{
    return rgb6_to_y16;
}

entry_span get_i420_y800_entries() noexcept
{
    return i420_y800;
}

uint8_t luma_8bit(uint32_t r, uint32_t g, uint32_t b) noexcept
{
    // 8-bit inputs need no scaling: 255, 255, 255 sums to about 255 and stays 255.
    return clamp_u8(round_half_up(weighted_sum(r, g, b)));
}

uint8_t luma_16bit_to_8bit(uint32_t r, uint32_t g, uint32_t b) noexcept
{
    // Scaling by 1/256 is exact in binary, so only the sum's own rounding matters. White, 65535 on
    // all three, gives about 255.996, which rounds to 256 and is clamped to 255.
    return clamp_u8(round_half_up(weighted_sum(r, g, b) * (1.0f / 256.0f)));
}

uint16_t luma_16bit(uint32_t r, uint32_t g, uint32_t b) noexcept
{
    // Same sum at full 16-bit scale; the clamp keeps the result within 0..65535.
    return clamp_u16(round_half_up(weighted_sum(r, g, b)));
}

uint16_t rgb6_pixel_to_y16(const uint8_t* pixel) noexcept
{
    // The words at byte offsets 4, 2 and 0 are R, G and B; the alpha word at offset 6 is not read.
    return luma_16bit(load_u16(pixel + 4), load_u16(pixel + 2), load_u16(pixel));
}

void row_pack_12_mipi(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    pack_y16_row<layout_12_mipi>(src, dst, width);
}

void row_pack_12_gige(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    pack_y16_row<layout_12_gige>(src, dst, width);
}

void row_pack_12_pfnc(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    pack_y16_row<layout_12_pfnc>(src, dst, width);
}

void row_pack_10_mipi(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    pack_y16_row<layout_10_mipi>(src, dst, width);
}

void row_pack_10_pfnc(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    pack_y16_row<layout_10_pfnc>(src, dst, width);
}

void row_bgr3_to_y800(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    bgr_to_y800_row<3>(src, dst, width);
}

void row_bgr4_to_y800(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    bgr_to_y800_row<4>(src, dst, width);
}

void row_rgb6_to_y800(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        const uint8_t* p = src + 8 * x;
        // Same word offsets as rgb6_pixel_to_y16, but scaled down to 8 bits by luma_16bit_to_8bit.
        dst[x] = luma_16bit_to_8bit(load_u16(p + 4), load_u16(p + 2), load_u16(p));
    }
}

void row_rgb6_to_y16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        // Reads eight bytes and writes two bytes per pixel.
        store_u16(dst + 2 * x, rgb6_pixel_to_y16(src + 8 * x));
    }
}

} // namespace img_pipe
