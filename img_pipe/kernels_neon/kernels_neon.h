#pragma once
// The NEON tier's kernels as its function table offers them (64-bit Arm only): entry spans,
// demosaic finders, conversion selectors and operation getters.

#include "cpu_tables.h"

#include <img/image.h>

namespace img_pipe::kernels_neon {

// Edge-directed demosaic of 8-bit Bayer into "BGR3" and "BGR4": at least 32 x 2, even sizes.
entry_kernel find_edge_demosaic_neon(img::img_type dst, img::img_type src) noexcept;

// Raw unpacking: plain selectors and the white-balancing parameter selector.
selector_kernel select_unpack_to_16_neon(const img::img_type& dst, const img::img_type& src) noexcept;
selector_kernel select_unpack_to_8_neon(const img::img_type& dst, const img::img_type& src) noexcept;
entry_kernel select_unpack_to_8_wb_neon(const img::img_type& dst, const img::img_type& src) noexcept;

// Depth, grey and colour conversions.
entry_span y800_to_color_entries_neon() noexcept;     // "BGR3", "BGR4", "RGB6" <- "Y800"
entry_span y16_to_color_entries_neon() noexcept;      // "BGR3", "BGR4", "RGB6" <- "Y16 "
entry_span depth_16_to_8_entries_neon() noexcept;     // 8-bit counterparts <- 16-bit formats
entry_span depth_8_to_16_entries_neon() noexcept;     // 16-bit formats <- 8-bit counterparts
entry_span rgb6_to_bgr_entries_neon() noexcept;       // "BGR3", "BGR4" <- "RGB6"
entry_span color_to_y800_entries_neon() noexcept;     // "Y800" <- "BGR3", "BGR4", "RGB6"
entry_span rgb6_to_y16_entries_neon() noexcept;       // "Y16 " <- "RGB6"
entry_span rgb6_to_bayer16_entries_neon() noexcept;   // 16-bit Bayer <- "RGB6"
entry_kernel select_16_to_8_wb_neon(const img::img_type& dst, const img::img_type& src) noexcept;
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

// In-place operations.
void smooth_2x2_y8_neon(const img::img_descriptor& image, const transform_params& params,
                        const img::img_descriptor& same_image) noexcept;
image_kernel get_saturation_hue_neon(img::img_type type) noexcept;
image_kernel get_brightness_contrast_neon(img::img_type type) noexcept;

} // namespace img_pipe::kernels_neon
