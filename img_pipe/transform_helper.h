#pragma once
// The conversion routines that the format-pair tables install, the processing steps they share
// and the small format helpers they are written with.
//
// Every routine returns false when it cannot produce its output: a conversion step found no
// kernel for the actual formats and sizes, or the scratch buffer was exhausted. In-place steps
// without a kernel (white balance, tonemapping, colour adjustments) leave their image as it is.

#include "format_tables.h"
#include "params.h"
#include "tonemapping.h"
#include "transform_record.h"
#include "transform_state.h"

#include <img/fourcc.h>
#include <img/image.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace img_pipe::impl::transform_helper {

using img::img_descriptor;
using img::img_type;

// --- Formats and sizes -------------------------------------------------------------------

// Image sizes by the image-size rule, of a type or of another FOURCC at the type's size.
uint64_t image_size(const img_type& type) noexcept;
uint64_t image_size(uint32_t fourcc, const img_type& type) noexcept;

img_descriptor retag(img_descriptor image, uint32_t fourcc) noexcept;
// Plane `plane` of an image as a one-plane image of the given FOURCC.
img_descriptor plane_view(const img_descriptor& image, int plane, uint32_t fourcc) noexcept;
// A "YV12" image described as "I420" (chroma planes exchanged); other images unchanged.
img_descriptor as_i420(const img_descriptor& image) noexcept;
img_type as_i420(const img_type& type) noexcept;
// Another FOURCC at the type's size.
img_type same_size(uint32_t fourcc, const img_type& type) noexcept;

// 0 "BA81", 1 "GBRG", 2 "GRBG", 3 "RGGB"; 0 for another phase. From a FOURCC by its phase.
uint32_t bayer8_of_phase(int32_t phase) noexcept;
uint32_t bayer8_of(uint32_t fourcc) noexcept;
// 0 "BG16", 1 "GB16", 2 "BA16", 3 "RG16"; 0 for another phase.
uint32_t bayer16_of_phase(int32_t phase) noexcept;
uint32_t bayer16_of(uint32_t fourcc) noexcept;

bool is_bayer8(uint32_t fourcc) noexcept;
bool is_bayer16(uint32_t fourcc) noexcept;
bool is_float_bayer(uint32_t fourcc) noexcept;
// The 10- and 12-bit Bayer formats in 16-bit words and every packed Bayer format.
bool is_deep_bayer(uint32_t fourcc) noexcept;
bool contains(uint32_t fourcc, std::initializer_list<uint32_t> list) noexcept;

// v limited to lo..hi; NaN gives lo, so it never reaches a kernel's integer conversions.
float clamp_float(float v, float lo, float hi) noexcept;

// A kernel parameter record with the white-balance record in its head.
transform_params wb_params(const wb_settings& wb) noexcept;

// Scratch size of the pixel fix for an image of the type (tonemapping's: tonemapping.h).
uint64_t r5x1_scratch_bytes(const img_type& type) noexcept;

// --- Scratch images -------------------------------------------------------------------------

// Nothing when the scratch buffer is exhausted.
std::optional<img_descriptor> scratch_image(transform_state& state, uint32_t fourcc, int32_t width,
                                            int32_t height) noexcept;
std::optional<img_descriptor> scratch_image_like(transform_state& state, const img_descriptor& image) noexcept;
std::optional<img_descriptor> scratch_copy(transform_state& state, const img_descriptor& image) noexcept;
// The image converted into a scratch image of another FOURCC and the same size; nothing when
// the scratch or the conversion is missing.
std::optional<img_descriptor> converted_copy(transform_state& state, uint32_t fourcc, const img_descriptor& image);

// --- Shared steps ---------------------------------------------------------------------------

// The mono chain in place: one pixel fix, tonemapping, brightness, contrast and gamma.
bool apply_yXX_mono_inplace_params(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                                   tonemapping_state* tonemapping);
bool apply_sharpness_denoise(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                             const transform_pipe_params& params);
// With sharpness or denoise set, the image sharpened into a scratch image of its type; else the
// image itself. Nothing when the scratch or the kernel is missing.
std::optional<img_descriptor> sharpened_when_set(transform_state& state, const img_descriptor& image,
                                                 const transform_pipe_params& params);
void apply_brightness_contrast_gamma(transform_state& state, img_descriptor& image,
                                     const transform_pipe_params& params);
void apply_empia_fix(transform_state& state, img_descriptor& image);
// Saturation and hue of a "YU8p" or "YUGp" image, always run.
void apply_img_yuvp_params(transform_state& state, img_descriptor& image, const transform_pipe_params& params);
// Tonemapping of the image when the parameters enable it ("Y800", "Y16 ", 8-bit, 16-bit and float
// Bayer; planar YUV through its luma plane), with manual factors or factors computed from the
// image. False only when the scratch it needs is missing.
bool apply_tonemapping(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                       tonemapping_state* tonemapping);

// White balance of an 8-bit, 16-bit or float Bayer image when enabled.
void white_balance(transform_state& state, img_descriptor& image, const wb_settings& wb);
void white_balance(transform_state& state, img_descriptor& image, const transform_pipe_params& params);

// Green smoothing of a Bayer image into another of the same size; without a smoothing kernel
// the destination receives a plain copy.
void green_presmoothing(transform_state& state, const img_descriptor& dst, const img_descriptor& src);

// The matrix demosaic with the colour parameters, then gamma on a planar YUV destination.
bool transform_by_to_out(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                         const transform_pipe_params& params);

bool transform_bayer8_to_bgr_helper(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                    const transform_pipe_params& params, tonemapping_state* tonemapping,
                                    bool wb_done, bool tonemapping_done);

// --- Polarisation ---------------------------------------------------------------------------

// An unpacked polarisation source ("P180", "P280", "P116", "P216") into a quad format of half its
// size; "ADC1" from "P280" and "ADC2" from "P216" through the colour ADI assembly.
bool transform_polarization_inner_img_to_XX(transform_state& state, const img_descriptor& dst,
                                            const img_descriptor& src);
// Angle, degree, intensity and zero planes of a "P280" ("P216") source at half its size, viewed
// as "Y800", "BA81", "BA81", "Y800" ("Y16 ", "BG16", "BG16", "Y16 "); nothing when the scratch
// or the conversion is missing.
std::optional<std::array<img_descriptor, 4>> transform_polarization_bayerXX_to_ADI_planes(transform_state& state,
                                                                                         const img_descriptor& src);
// "ADC1" ("ADC2"): the angle plane with the degree and intensity planes demosaicked.
bool transform_polarization_bayerXX_to_ADI_rgb(transform_state& state, const img_descriptor& dst,
                                               const img_descriptor& src);

// --- Factories of the table rows ------------------------------------------------------------

// `size_check`: the routine's rule for the sizes its kernels take; null when it converts every
// size.
inline transform_record binary_record(binary_routine_fn routine, uint64_t scratch_bytes,
                                      size_check_fn size_check = nullptr) noexcept
{
    transform_record r;
    r.binary_routine = routine;
    r.scratch_bytes = scratch_bytes;
    r.size_check = size_check;
    return r;
}

// The size check of routines that make one conversion step from the source to the destination.
bool converts_in_one_step(const transform_state& state, const img_type& dst, const img_type& src) noexcept;

inline transform_record inplace_record(inplace_routine_fn routine, uint64_t scratch_bytes) noexcept
{
    transform_record r;
    r.inplace_routine = routine;
    r.scratch_bytes = scratch_bytes;
    return r;
}

transform_record make_transform_MONO8_to_BGRx(const img_type& dst, const img_type& src);
transform_record make_transform_MONO8_to_YUV411_planar(const img_type& dst, const img_type& src);
transform_record make_transform_MONOXX_to_YUV411_planar(const img_type& dst, const img_type& src);
transform_record make_transform_MonoXX_to_BGRA32(const img_type& dst, const img_type& src);
transform_record make_transform_Mono8or16_to_Mono8or16(const img_type& dst, const img_type& src);
transform_record make_transform_MonoXX_to_Mono8or16(const img_type& dst, const img_type& src);
transform_record make_transform_unary_mono8or16(const img_type& image);
transform_record make_transform_unary_MonoXX(const img_type& image);

transform_record make_transform_bayer8_to_bgr(const img_type& dst, const img_type& src);
transform_record make_transform_by10or12or16_to_bgra32(const img_type& dst, const img_type& src);
transform_record make_transform_by10or12or16_to_bgra64(const img_type& dst, const img_type& src);
transform_record make_transform_unpack_then_white_balance(const img_type& dst, const img_type& src);
transform_record make_transform_by8_to_raw8(const img_type& dst, const img_type& src);
transform_record make_transform_by16_to_raw16(const img_type& dst, const img_type& src);
transform_record make_transform_by1x_to_raw16(const img_type& dst, const img_type& src);
transform_record make_transform_Bayer8_to_MONO8(const img_type& dst, const img_type& src);
transform_record make_transform_BayerXX_to_MONO8(const img_type& dst, const img_type& src);
transform_record make_transform_BayerXX_to_MONO16(const img_type& dst, const img_type& src);
transform_record make_transform_unary_by8(const img_type& image);
transform_record make_transform_unary_deep_bayer(const img_type& image);
transform_record make_transform_pwl_to_float_image(const img_type& dst, const img_type& src);
transform_record make_transform_pwl_bayer_to_x(const img_type& dst, const img_type& src);

transform_record make_transform_polarization_img_to_XX(const img_type& dst, const img_type& src);

transform_record make_transform_yuv_packed_inplace(const img_type& image);
transform_record make_transform_yuv_to_yuv_via_yuv8p(const img_type& dst, const img_type& src);
transform_record make_transform_yuv_packed_to_yuv_planar(const img_type& dst, const img_type& src);
transform_record make_transform_yuv_to_bgr(const img_type& dst, const img_type& src);
transform_record make_transform_BGRXX_and_YUV_to_MONO8(const img_type& dst, const img_type& src);
transform_record make_transform_bgr_to_bgr(const img_type& dst, const img_type& src);
transform_record make_transform_bgra64_to_bgrXX(const img_type& dst, const img_type& src);

} // namespace img_pipe::impl::transform_helper
