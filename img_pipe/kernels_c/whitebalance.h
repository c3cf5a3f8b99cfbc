#pragma once
// Generic tier: white balance of Bayer images in place. Every cell is multiplied by the gain of
// its colour (`wb_gains`: red, green on red rows, blue, green on blue rows), limited to the top
// of the sample range. 8- and 16-bit images use gains with 6 fraction bits.

#include "cpu_tables.h"

#include <img/image.h>

namespace img_pipe {

// The white-balance slot, by FOURCC: float, 8-bit and 16-bit Bayer of all four orders; null
// otherwise.
image_kernel get_whitebalance_kernel(img::img_type type) noexcept;

// Integer gains trunc(gain x 64) within 0..255 when `wb` is set, else 64; all 64 leaves the
// image unchanged.
void whitebalance_bayer8(const img::img_descriptor& image, const transform_params& params) noexcept;
void whitebalance_bayer16(const img::img_descriptor& image, const transform_params& params) noexcept;
// The gains as they are, whatever `wb` says; all exactly 1 leaves the image unchanged. Values
// are limited to 1.0.
void whitebalance_bayer_float(const img::img_descriptor& image, const transform_params& params) noexcept;

} // namespace img_pipe
