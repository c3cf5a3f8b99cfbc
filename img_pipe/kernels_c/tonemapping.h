#pragma once
// Generic tier: tonemapping of an image in place through the tables of the tonemapping store.
// Grey images go through a one-dimensional table. Bayer images adapt to local brightness: each
// pixel is mapped by its own value and the mean of three neighbouring samples (one red, one
// green, one blue cell where the width is even): 8-bit Bayer through the 256 x 256 table,
// 16-bit and float Bayer through the adaptation table, pixel by pixel.

#include "cpu_tables.h"
#include "lut_context.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

// The tonemapping slot: "Y800" and "Y16 " at any size; "BA81", "GBRG", "GRBG", "RGGB", "BA16",
// "GB16", "BG16", "RG16", "BAf0", "GBf0", "BGf0", "RGf0" from 2 x 2; null otherwise. The kernel
// reads the parameters' tonemapping group (factors, lookup-table context, scratch).
image_kernel get_tonemapping_kernel(img::img_type type) noexcept;

void tonemap_y800(const img::img_descriptor& image, const tonemapping_factors& factors,
                  tonemap_lut_store& store) noexcept;
void tonemap_y16(const img::img_descriptor& image, const tonemapping_factors& factors,
                 tonemap_lut_store& store) noexcept;
// The Bayer kernels keep a copy of row height - 2 in the scratch and leave the image unchanged
// when the scratch is smaller than tonemapping_scratch_bytes of the image.
void tonemap_bayer8(const img::img_descriptor& image, const tonemapping_factors& factors, tonemap_lut_store& store,
                    void* scratch, uint64_t scratch_bytes) noexcept;
void tonemap_bayer16(const img::img_descriptor& image, const tonemapping_factors& factors, tonemap_lut_store& store,
                     void* scratch, uint64_t scratch_bytes) noexcept;
void tonemap_bayer_float(const img::img_descriptor& image, const tonemapping_factors& factors,
                         tonemap_lut_store& store, void* scratch, uint64_t scratch_bytes) noexcept;

} // namespace img_pipe
