#pragma once
// The operations through which transform routines run kernels: each finds its kernel in the
// state's CPU-level tables (NEON first), builds the kernel's parameter record and runs it, in
// row bands on the state's pool where the operation converts a destination from a source.
//
// Conversions report whether a kernel was found and ran: false, with the destination untouched,
// when none was found or the kernel refused the images or parameters it was given, so a routine
// can fail instead of leaving its output unwritten. In-place operations without a kernel do
// nothing.

#include "lut_context.h"
#include "params.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {
struct transform_state;
}

namespace img_pipe::functions {

using img_filter::transform::transform_params;

void apply_2x2_smooth_y8(transform_state& state, img::img_descriptor& image);
void apply_r5x1_pixelfix(transform_state& state, img::img_descriptor& image, void* scratch, uint64_t scratch_bytes);
void apply_brightness_contrast_params(transform_state& state, img::img_descriptor& image, float brightness,
                                      float contrast);
void apply_saturation_hue_params(transform_state& state, img::img_descriptor& image, float saturation, float hue);
void apply_whitebalance(transform_state& state, img::img_descriptor& image, const wb_settings& wb);
void apply_tonemapping(transform_state& state, img::img_descriptor& image, const tonemapping_factors* factors,
                       void* scratch, uint64_t scratch_bytes);
void apply_lut(transform_state& state, img::img_descriptor& image, const gamma_luts* luts);

bool transform_by_matrix_to_dst(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& src, const transform_params& params);
bool transform_by_matrix_to_dst(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& src);
bool transform_by_edge_to_dst(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                              const transform_params& params);
// transform_image from `src` into `work` (an 8-bit Bayer image of the source's size, all of
// whose rows the call may overwrite), then transform_by_edge_to_dst from it into `dst`, done
// strip by strip inside each row band: a strip of rows is converted into the band's rows of
// `work` and demosaiced while it is still in the cache, so the frame is walked once. The bytes
// are those of the two steps one after the other. False, with nothing written, when either
// step has no kernel, the demosaic's images lack a plane or the image is too small to cut into
// strips.
bool transform_image_then_edge_to_dst(transform_state& state, const img::img_descriptor& dst,
                                      const img::img_descriptor& work, const img::img_descriptor& src,
                                      const transform_params& params);
bool transform_sharpness_denoise(transform_state& state, const img::img_descriptor& dst,
                                 const img::img_descriptor& src, int32_t sharpness, int32_t denoise);
bool transform_image(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src);
bool transform_image(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                     const transform_params& params);
// copy_image (image_helpers.h) in row bands on the state's pool, or whole where bands would not
// copy the same bytes (descriptors without pitches, or whose size fields cut the copy short).
void copy_image(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src);
// Whether the conversions above find a kernel for images of these types; the size checks of the
// routines ask these.
bool finds_transform_by_matrix_to_dst(const transform_state& state, const img::img_type& dst,
                                      const img::img_type& src) noexcept;
bool finds_transform_by_edge_to_dst(const transform_state& state, const img::img_type& dst,
                                    const img::img_type& src) noexcept;
bool finds_transform_image(const transform_state& state, const img::img_type& dst, const img::img_type& src) noexcept;
// The transform_image that takes parameters.
bool finds_transform_image_with_params(const transform_state& state, const img::img_type& dst,
                                       const img::img_type& src) noexcept;
// transform_pol_accu_adi_rgb for a destination of this type.
bool finds_transform_pol_accu_adi_rgb(const transform_state& state, const img::img_type& dst) noexcept;

bool transform_pol_fmt_to_visualization(transform_state& state, const img::img_descriptor& dst,
                                        const img::img_descriptor& src, int32_t visualization_mode);
bool transform_pol_accu_adi_rgb(transform_state& state, const img::img_descriptor& a, const img::img_descriptor& b,
                                const img::img_descriptor& c, const img::img_descriptor& d);
bool transform_pwl_fccfloat_to_fcc8(transform_state& state, const img::img_descriptor& dst,
                                    const img::img_descriptor& src, const float* gain_db);

} // namespace img_pipe::functions
