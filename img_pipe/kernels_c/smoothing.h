#pragma once
// Generic tier: two small smoothing filters that run over a whole image on the calling thread
// (band flags are ignored; the image's first and last rows are its borders).
//
// Bayer green smoothing: each green sample away from the borders becomes
// (4 x itself + its four diagonal neighbours + 4) >> 3; the diagonal neighbours of a green cell
// are the greens of the other row kind. 8- and 16-bit Bayer, from a source into a destination.
//
// 2x2 smoothing of an 8-bit one-plane image in place: each pixel but those of the last row and
// column becomes the rounded mean of itself and its right, lower and lower-right neighbours as
// they were before the call.

#include "cpu_tables.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

using green_smoothing_kernel = void (*)(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// Equal sizes of at least 4 x 4: "BA81", "GBRG", "GRBG", "RGGB" sources give the 8-bit kernel,
// "BG16", "BA16", "GB16", "RG16" the 16-bit one; null otherwise. The destination FOURCC is not
// examined.
green_smoothing_kernel select_bayer_green_smoothing(const img::img_type& dst, const img::img_type& src) noexcept;

// Rows 0 and h-1 are copied; in the other rows the greens at columns 1 .. w-3 are smoothed and
// every other sample copied. Images of two sizes are left alone.
void smooth_bayer_green_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
void smooth_bayer_green_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// One row: `green_parity` is the parity of the row's green columns. The row is copied and its
// greens at columns 1 .. width-3 smoothed.
void smooth_green_row_8(int32_t green_parity, int32_t width, const uint8_t* above, const uint8_t* centre,
                        const uint8_t* below, uint8_t* dst) noexcept;
void smooth_green_row_16(int32_t green_parity, int32_t width, const uint8_t* above, const uint8_t* centre,
                         const uint8_t* below, uint8_t* dst) noexcept;
// The same from column `first` up to width-3 only: no border column is written.
void smooth_green_row_from_8(int32_t green_parity, int32_t first, int32_t width, const uint8_t* above,
                             const uint8_t* centre, const uint8_t* below, uint8_t* dst) noexcept;
void smooth_green_row_from_16(int32_t green_parity, int32_t first, int32_t width, const uint8_t* above,
                              const uint8_t* centre, const uint8_t* below, uint8_t* dst) noexcept;

// Whether the top-left cell of a Bayer FOURCC is green (phases GB and GR).
bool green_first_in_row(uint32_t fourcc) noexcept;
bool green_not_first_in_row(uint32_t fourcc) noexcept;

// Width or height below 2: nothing happens. The FOURCC is not examined.
void smooth_2x2_y8(const img::img_descriptor& image) noexcept;
// The generic table's `apply_2x2_smooth_y8` slot: (image, parameters, image).
void smooth_2x2_y8_slot(const img::img_descriptor& image, const transform_params& params,
                        const img::img_descriptor& same) noexcept;

} // namespace img_pipe
