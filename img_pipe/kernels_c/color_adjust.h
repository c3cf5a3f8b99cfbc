#pragma once
// Generic tier: saturation and hue of planar YUV chroma ("YU8p", "YUGp"), brightness and
// contrast of grey images and of the luma plane of planar YUV ("Y800", "Y16 ", "YU8p", "YUGp").
// The kernels change the image in place and leave it alone when their values are neutral
// (saturation 1 and hue 0; brightness 0 and contrast 0). The pipeline's table uses the
// fixed-point kernels; the single-precision variants are offered beside them.

#include "cpu_tables.h"

#include <img/image.h>

namespace img_pipe {

// Getters by FOURCC; null for every other format.
image_kernel get_saturation_hue_kernel(img::img_type type) noexcept;
image_kernel get_saturation_hue_kernel_float(img::img_type type) noexcept;
image_kernel get_brightness_contrast_kernel(img::img_type type) noexcept;
image_kernel get_brightness_contrast_kernel_float(img::img_type type) noexcept;

// Saturation and hue (hue in units of pi) from the parameters' colour-adjustment values.
// Fixed point: 5 fraction bits for 8-bit chroma, 6 for 16-bit, saturation clamped to 0..3.99999.
void saturation_hue_yu8p(const img::img_descriptor& image, const transform_params& params) noexcept;
void saturation_hue_yugp(const img::img_descriptor& image, const transform_params& params) noexcept;
void saturation_hue_yu8p_float(const img::img_descriptor& image, const transform_params& params) noexcept;
void saturation_hue_yugp_float(const img::img_descriptor& image, const transform_params& params) noexcept;

// Brightness and contrast (the pipeline's values / 256) on plane 0 of 8- or 16-bit images.
void brightness_contrast_y8(const img::img_descriptor& image, const transform_params& params) noexcept;
void brightness_contrast_y16(const img::img_descriptor& image, const transform_params& params) noexcept;
void brightness_contrast_y8_float(const img::img_descriptor& image, const transform_params& params) noexcept;
void brightness_contrast_y16_float(const img::img_descriptor& image, const transform_params& params) noexcept;

} // namespace img_pipe
