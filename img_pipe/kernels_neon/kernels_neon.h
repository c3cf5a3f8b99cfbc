#pragma once
// The NEON tier's kernels as its function table offers them (64-bit Arm only): entry spans,
// demosaic finders, conversion selectors and operation getters.

#include "cpu_tables.h"

#include <img/image.h>

#include <cstdint>
#include <span>

namespace img_pipe::kernels_neon {

// Edge-directed demosaic of 8-bit Bayer into "BGR3" and "BGR4": at least 32 x 2, even sizes.
entry_kernel find_edge_demosaic_neon(img::img_type dst, img::img_type src) noexcept;

// Matrix demosaic: 16-bit Bayer into "YUGp", "RGB6", "BGR4", "Y16 " and 8-bit Bayer into "YU8p",
// "BGR4", "BGR3" (at least 32 x 4), 8-bit Bayer into "I420" (at least 36 x 4); even sizes.
entry_span mhc_bayer16_entries_neon() noexcept;
entry_span mhc_bayer8_entries_neon() noexcept;
entry_span mhc_bayer8_i420_entries_neon() noexcept;

// Raw unpacking: plain selectors and the white-balancing parameter selector.
selector_kernel select_unpack_to_16_neon(const img::img_type& dst, const img::img_type& src) noexcept;
selector_kernel select_unpack_to_8_neon(const img::img_type& dst, const img::img_type& src) noexcept;
checked_kernel select_unpack_to_8_wb_neon(const img::img_type& dst, const img::img_type& src) noexcept;

// Depth, grey and colour conversions.
entry_span y800_to_color_entries_neon() noexcept;     // "BGR3", "BGR4", "RGB6" <- "Y800"
entry_span y16_to_color_entries_neon() noexcept;      // "BGR3", "BGR4", "RGB6" <- "Y16 "
entry_span depth_16_to_8_entries_neon() noexcept;     // 8-bit counterparts <- 16-bit formats
entry_span depth_8_to_16_entries_neon() noexcept;     // 16-bit formats <- 8-bit counterparts
entry_span rgb6_to_bgr_entries_neon() noexcept;       // "BGR3", "BGR4" <- "RGB6"
entry_span color_to_y800_entries_neon() noexcept;     // "Y800" <- "BGR3", "BGR4", "RGB6"
entry_span rgb6_to_y16_entries_neon() noexcept;       // "Y16 " <- "RGB6"
entry_span rgb6_to_bayer16_entries_neon() noexcept;   // 16-bit Bayer <- "RGB6"
checked_kernel select_16_to_8_wb_neon(const img::img_type& dst, const img::img_type& src) noexcept;
entry_kernel get_pwl_float_to_8_neon(img::img_type dst, img::img_type src) noexcept;

// The 8-bit counterpart of a 16-bit mono, raw or Bayer code; 0 for none.
uint32_t eight_bit_counterpart_of(uint32_t fourcc) noexcept;

// YUV: packed 4:2:2, 4:1:1 and planar 4:2:0.
entry_span yuv422_to_bgr_entries_neon() noexcept;
entry_span yuv422_to_y800_entries_neon() noexcept;
entry_span yuy2_yu8p_entries_neon() noexcept;
entry_span yuy2_to_i420_entries_neon() noexcept;
entry_span i420_to_bgr_entries_neon() noexcept;
entry_span y411_y412_yu8p_entries_neon() noexcept;
entry_span y411_y412_to_i420_entries_neon() noexcept;
entry_span y411_y412_to_y800_entries_neon() noexcept;
entry_span y411_y412_to_bgr_entries_neon() noexcept;
entry_span yu8p_to_bayer8_entries_neon() noexcept;   // "BA81", "GBRG", "RGGB", "GRBG" <- "YU8p"
entry_span yu8p_to_i420_entries_neon() noexcept;     // "I420" <- "YU8p"
entry_span yu8p_to_bgr_entries_neon() noexcept;      // "BGR4", "BGR3" <- "YU8p"
entry_span yugp_to_bgr_entries_neon() noexcept;      // "RGB6", "BGR4", "BGR3" <- "YUGp"

// Sharpness and denoise of "Y800", "YU8p", "Y16 " and "YUGp" from width 16.
entry_kernel get_sharpness_denoise_neon(img::img_type dst, img::img_type src) noexcept;

// White balance of 8- and 16-bit Bayer from width 16; and the formats of the 8-bit kernel as a
// list (which the table does not publish).
image_kernel get_whitebalance_neon(img::img_type type) noexcept;

struct whitebalance_format
{
    uint32_t fourcc;
    image_kernel kernel;
    int32_t min_width;
    int32_t min_height;
    int32_t width_step;
    int32_t height_step;
};

std::span<const whitebalance_format> whitebalance_format_list_neon() noexcept;

// Tonemapping of 16-bit and float Bayer from 16 x 2.
image_kernel get_tonemapping_neon(img::img_type type) noexcept;

// In-place operations.
void smooth_2x2_y8_neon(const img::img_descriptor& image, const transform_params& params,
                        const img::img_descriptor& same_image) noexcept;
image_kernel get_saturation_hue_neon(img::img_type type) noexcept;
image_kernel get_brightness_contrast_neon(img::img_type type) noexcept;

} // namespace img_pipe::kernels_neon
