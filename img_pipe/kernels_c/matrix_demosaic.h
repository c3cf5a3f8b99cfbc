#pragma once
// Generic tier: the matrix demosaic. A gradient-corrected 5x5 linear interpolation whose per-site
// weights already hold white balance, colour matrix, brightness, contrast, saturation, hue and,
// for YUV and mono outputs, the conversion to YUV (the weight block of kernel_params.h); one
// pass over the Bayer source gives the final pixels.
//
// Per pixel and output channel: value = sum of weight x term + offset in single precision, in
// the order horizontal pair, centre, horizontal pair at 2, vertical pair, diagonals, vertical
// pair at 2, offset; stored clamped to the sample range and truncated (NaN stores 0).
//
// Rows: a missing row at distance 1 (no band rows beyond the image's edge) is replaced by the
// row at distance 1 on the other side, a missing row at distance 2 by the centre row. Columns:
// pixels 2 .. w-3 are interpolated; pixels 0 and 1 repeat pixel 2, w-2 and w-1 repeat w-3.

#include "cpu_tables.h"
#include "kernels_c/kernel_params.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

// Entries (at least 8 x 4 pixels, even sizes): "YU8p", "BGR4", "BGR3" from "BA81", "GBRG",
// "RGGB", "GRBG"; "I420" from the same; "YUGp", "BGR4", "RGB6", "Y16 " from "BG16", "GB16",
// "RG16", "BA16".
entry_span get_mhc_bayer8_entries() noexcept;
entry_span get_mhc_bayer8_i420_entries() noexcept;
entry_span get_mhc_bayer16_entries() noexcept;

// The matrix-demosaic slot of the generic table: the 16-bit entries, then the 8-bit ones.
entry_kernel find_matrix_demosaic_kernel(img::img_type dst, img::img_type src) noexcept;

// Entry kernels: the weight block from the parameters' demosaic and head fields, then the image
// kernel of the destination FOURCC (another FOURCC is left untouched). Images of other sizes than
// even ones of at least 8 x 2 are left untouched too.
void mhc_demosaic_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform_params& params) noexcept;
void mhc_demosaic_bayer8_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src,
                                 const transform_params& params) noexcept;
void mhc_demosaic_bayer16(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) noexcept;

// Image kernels with a prepared block; the source's band flags say which rows exist beyond it.
void mhc_bayer8_to_bgr3(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept;
void mhc_bayer8_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept;
void mhc_bayer8_to_yu8p(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept;
void mhc_bayer8_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept;
void mhc_bayer16_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const demosaic_weight_block& block) noexcept;
void mhc_bayer16_to_rgb6(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const demosaic_weight_block& block) noexcept;
void mhc_bayer16_to_y16(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept;
void mhc_bayer16_to_yugp(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const demosaic_weight_block& block) noexcept;

// The source rows y-2 .. y+2 around one output row, and what the row writes.
struct mhc_row_window
{
    const uint8_t* src[5] = {};
    // Interleaved outputs: [0]. Planar outputs: Y, U, V rows. "I420": the row's Y row and, for
    // an odd row, the U and V rows of its chroma row.
    uint8_t* dst[3] = {};
    // "I420": for the pixel pair at x of the even row, at index x / 2, the sum of its two U
    // values and of its two V values (w / 2 entries each).
    uint16_t* stash[2] = {};
};

// Row kernels: `phase` is the site phase of the row's first pixel; the width is even and at
// least 8.
void mhc_row_bgr3(int32_t phase, int32_t width, const mhc_row_window& window, const demosaic_weight_block& block) noexcept;
void mhc_row_bgr4(int32_t phase, int32_t width, const mhc_row_window& window, const demosaic_weight_block& block) noexcept;
void mhc_row_yu8p(int32_t phase, int32_t width, const mhc_row_window& window, const demosaic_weight_block& block) noexcept;
void mhc_row_i420_even(int32_t phase, int32_t width, const mhc_row_window& window,
                       const demosaic_weight_block& block) noexcept;
void mhc_row_i420_odd(int32_t phase, int32_t width, const mhc_row_window& window,
                      const demosaic_weight_block& block) noexcept;
void mhc_row16_bgr4(int32_t phase, int32_t width, const mhc_row_window& window,
                    const demosaic_weight_block& block) noexcept;
void mhc_row16_rgb6(int32_t phase, int32_t width, const mhc_row_window& window,
                    const demosaic_weight_block& block) noexcept;
void mhc_row16_y16(int32_t phase, int32_t width, const mhc_row_window& window,
                   const demosaic_weight_block& block) noexcept;
void mhc_row16_yugp(int32_t phase, int32_t width, const mhc_row_window& window,
                    const demosaic_weight_block& block) noexcept;

// row[to] = row[from] on an 8-bit row.
inline void copy_row_pixel(uint8_t* row, int32_t from, int32_t to) noexcept
{
    row[to] = row[from];
}

} // namespace img_pipe
