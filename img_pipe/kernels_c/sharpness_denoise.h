#pragma once
// Generic tier: the edge-adaptive sharpness and denoise filter of "Y800" and "Y16 " images and of
// the luma plane of "YU8p" and "YUGp". Per pixel, a 3x3 edge measure e decides: where the
// neighbourhood is flat the pixel is blended toward its 5x5 mean (denoise), where it has edges an
// unsharp mask of the 5x5 window is blended in (sharpness). The chroma planes of the planar
// formats are copied, or with denoise on replaced by their plain 5x5 mean.
//
// Plane walk: the first two and last two rows and columns of the image are copied; rows beyond a
// band are read where the band flags say they exist, and then the band's edge rows are filtered.
// Rows at most 4 pixels wide are copied whole.

#include "cpu_tables.h"
#include "kernels_c/kernel_params.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

// Same FOURCC, width and height: "Y800" and "YU8p" give the 8-bit kernel, "Y16 " and "YUGp" the
// 16-bit one; null for anything else.
entry_kernel get_sharpness_denoise_kernel(img::img_type dst, img::img_type src) noexcept;

// Plane 0 filtered with the parameters' `sharpness` and `denoise`; then, for the planar formats,
// the chroma planes copied (denoise 0) or box-filtered.
void sharpness_denoise_8(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform_params& params) noexcept;
void sharpness_denoise_16(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) noexcept;

// One single-plane image (8- or 16-bit samples) filtered into another of its size.
void sharpness_denoise_plane_8(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sharpness,
                               int32_t denoise) noexcept;
void sharpness_denoise_plane_16(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sharpness,
                                int32_t denoise) noexcept;

// The 5x5 mean (sum / 25, truncated) of planes 1 and 2 of "YU8p" ("YUGp"), or of a whole "Y800"
// or "RAW1" ("Y16 " or "RAW2") image, with the borders of the plane walk; narrow images are
// copied through. Other formats are left alone.
void chroma_box_mean_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
void chroma_box_mean_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// Border rows of the plane walk. The top helper returns the first row to filter and sets the end
// row (height, or height - 2 without rows below); without rows above it copies rows 0 and 1.
// The bottom helper copies the last two rows when no rows exist below.
int32_t copy_top_border_rows_u8(const img::img_descriptor& dst, const img::img_descriptor& src,
                                int32_t& end_row) noexcept;
void copy_bottom_border_rows_u8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
int32_t copy_top_border_rows_u16(const img::img_descriptor& dst, const img::img_descriptor& src,
                                 int32_t& end_row) noexcept;
void copy_bottom_border_rows_u16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// Rows y-2 .. y+2 around the pixel's row.
using filter_rows = const uint8_t* const (&)[5];

// 2 x (|horizontal gradient| + |vertical gradient|) of the 3x3 window, clamped to 255 (65535).
int32_t edge_measure_8(filter_rows rows, int32_t x) noexcept;
int32_t edge_measure_16(filter_rows rows, int32_t x) noexcept;
int32_t sum_5x5_8(filter_rows rows, int32_t x) noexcept;
int32_t sum_5x5_16(filter_rows rows, int32_t x) noexcept;

// (weight x a + (255 - weight) x b) / 255, truncated.
constexpr int32_t blend_255(int32_t a, int32_t b, int32_t weight) noexcept
{
    return (weight * a + (255 - weight) * b) / 255;
}

// The filtered value of centre sample c with edge measure e and 5x5 sum s.
uint8_t denoise_sharpen_pixel_8(int32_t c, int32_t e, int32_t s, const sharpness_denoise_strengths& k) noexcept;
uint16_t denoise_sharpen_pixel_16(int32_t c, int32_t e, int32_t s, const sharpness_denoise_strengths_float& k) noexcept;

} // namespace img_pipe
