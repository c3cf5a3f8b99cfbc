/*
 * Shared building blocks for the Bayer and planar transforms: format lookups that keep a Bayer
 * phase across bit depths, typed wrappers around the transform state's scratch memory, and the
 * individual processing steps (pixel fixes, white balance, tonemapping, brightness, contrast and
 * gamma, saturation and hue, sharpness and denoise, and the matrix demosaic). Scratch helpers
 * report allocation failure as nullopt or null, and the step helpers return false only when
 * scratch or a kernel fails. A disabled step, or an unsupported format for it, is skipped as a
 * success, so callers can chain steps without checking each setting first.
 */
#include "transform_helper.h"

#include "auto_alg.h"
#include "functions.h"
#include "image_helpers.h"
#include "kernels_c/smoothing.h"
#include "profiler.h"

#include <algorithm>
#include <utility>

namespace img_pipe::impl::transform_helper {
using namespace img::fourcc;

float clamp_float(float v, float lo, float hi) noexcept
{
    // The negated comparison also sends NaN to lo; example: clamp_float(NaN, 0, 4) is 0 and
    // clamp_float(5, 0, 4) is 4.
    return !(v > lo) ? lo : (v > hi ? hi : v);
}

transform_params wb_params(const wb_settings& wb) noexcept
{
    // Fields other than the white-balance switch and gains stay zero, so the record adds no other
    // processing.
    transform_params params{};
    params.wb = wb.enable;
    std::copy(std::begin(wb.gains), std::end(wb.gains), params.wb_gains);
    return params;
}

uint64_t image_size(const img_type& type) noexcept
{
    return img::calc_buffer_size_64(type.fourcc, type.width, type.height);
}

uint64_t image_size(uint32_t fourcc, const img_type& type) noexcept
{
    return img::calc_buffer_size_64(fourcc, type.width, type.height);
}

img_descriptor retag(img_descriptor image, uint32_t fourcc) noexcept
{
    image.fourcc = fourcc;
    return image;
}

img_descriptor plane_view(const img_descriptor& image, int plane, uint32_t fourcc) noexcept
{
    // The plane is described with its own format, so kernels can treat one plane of a planar image
    // as a standalone image.
    return retag(make_plane_descriptor(image, plane), fourcc);
}

img_descriptor as_i420(const img_descriptor& image) noexcept
{
    if (image.fourcc != YV12) {
        return image;
    }
    img_descriptor view = retag(image, I420);
    // YV12 stores the V plane before U, so swapping planes 1 and 2 gives an I420 view of the same
    // pixels.
    std::swap(view.planes[1], view.planes[2]);
    return view;
}

img_type as_i420(const img_type& type) noexcept
{
    return type.fourcc == YV12 ? same_size(I420, type) : type;
}

img_type same_size(uint32_t fourcc, const img_type& type) noexcept
{
    return img::make_img_type(fourcc, type.width, type.height);
}

bool converts_in_one_step(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    return functions::finds_transform_image(state, dst, src);
}

uint32_t bayer8_of_phase(int32_t phase) noexcept
{
    // Out-of-range phases give format 0, and the entries line up with bayer16_of_phase, so one
    // phase index picks the matching layout at both depths.
    constexpr uint32_t formats[] = {BA81, GBRG, GRBG, RGGB};
    return phase >= 0 && phase < 4 ? formats[phase] : 0;
}

uint32_t bayer8_of(uint32_t fourcc) noexcept
{
    return bayer8_of_phase(img::get_bayer_phase(fourcc));
}

uint32_t bayer16_of_phase(int32_t phase) noexcept
{
    constexpr uint32_t formats[] = {BG16, GB16, BA16, RG16};
    return phase >= 0 && phase < 4 ? formats[phase] : 0;
}

uint32_t bayer16_of(uint32_t fourcc) noexcept
{
    return bayer16_of_phase(img::get_bayer_phase(fourcc));
}

bool contains(uint32_t fourcc, std::initializer_list<uint32_t> list) noexcept
{
    return std::find(list.begin(), list.end(), fourcc) != list.end();
}

bool is_bayer8(uint32_t fourcc) noexcept
{
    return contains(fourcc, {BA81, GBRG, GRBG, RGGB});
}

bool is_bayer16(uint32_t fourcc) noexcept
{
    return contains(fourcc, {BG16, GB16, BA16, RG16});
}

bool is_float_bayer(uint32_t fourcc) noexcept
{
    return contains(fourcc, {BGf0, GBf0, BAf0, RGf0});
}

bool is_deep_bayer(uint32_t fourcc) noexcept
{
    const img::packing_kind kind = img::get_packing_kind(fourcc);
    // Deep Bayer means any packed layout that is not mono.
    return kind.kind != img::pack_none && !kind.mono;
}

uint64_t r5x1_scratch_bytes(const img_type& type) noexcept
{
    // Negative sizes yield 0 bytes rather than wrapping around in the unsigned arithmetic below.
    if (type.width < 0 || type.height < 0) {
        return 0;
    }
    // Example: a 640 x 480 image gives (480/8 + 1) * (640/4 + 1) = 61 * 161 = 9821 tiles, so (9821
    // + 2196) * 4 = 48068 bytes.
    const uint64_t tiles = (uint64_t(type.height) / 8 + 1) * (uint64_t(type.width) / 4 + 1);
    return (tiles + 2196) * 4;
}

std::optional<img_descriptor> scratch_image(transform_state& state, uint32_t fourcc, int32_t width,
                                            int32_t height) noexcept
{
    const img_descriptor image = state.scratch_image(fourcc, width, height);
    // A null first plane is how the state reports a failed allocation.
    if (image.planes[0].data == nullptr) {
        return std::nullopt;
    }
    return image;
}

std::optional<img_descriptor> scratch_image_like(transform_state& state, const img_descriptor& image) noexcept
{
    return scratch_image(state, image.fourcc, image.width, image.height);
}

std::optional<img_descriptor> scratch_copy(transform_state& state, const img_descriptor& image) noexcept
{
    std::optional<img_descriptor> copy = scratch_image_like(state, image);
    if (copy) {
        functions::copy_image(state, *copy, image);
    }
    return copy;
}

std::optional<img_descriptor> converted_copy(transform_state& state, uint32_t fourcc, const img_descriptor& image)
{
    std::optional<img_descriptor> converted = scratch_image(state, fourcc, image.width, image.height);
    // Both a failed allocation and a failed conversion give nullopt, so callers need only one
    // check.
    if (!converted || !functions::transform_image(state, *converted, image)) {
        return std::nullopt;
    }
    return converted;
}

bool apply_yXX_mono_inplace_params(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                                   tonemapping_state* tonemapping)
{
    profiler::scope scope("img_pipe::impl::transform_helper::apply_yXX_mono_inplace_params");
    // At most one pixel fix; 2x2 smoothing, once asked for, excludes the others on any format.
    if (params.smooth_2x2) {
        if (image.fourcc == Y800) {
            functions::apply_2x2_smooth_y8(state, image);
        }
    } else if (params.empia_fix) {
        apply_empia_fix(state, image);
    } else if (params.r5x1_fix) {
        const uint64_t bytes = r5x1_scratch_bytes(img::img_type_of(image));
        void* scratch = state.scratch_bytes(static_cast<std::size_t>(bytes));
        if (scratch == nullptr) {
            return false;
        }
        functions::apply_r5x1_pixelfix(state, image, scratch, bytes);
    }
    // The order is fixed: pixel fix first, then tonemapping, then brightness, contrast and gamma
    // on the tonemapped values.
    if (!apply_tonemapping(state, image, params, tonemapping)) {
        return false;
    }
    apply_brightness_contrast_gamma(state, image, params);
    return true;
}

bool apply_sharpness_denoise(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                             const transform_pipe_params& params)
{
    profiler::scope scope("apply_sharpness_denoise");
    return functions::transform_sharpness_denoise(state, dst, src, params.sharpness, params.denoise);
}

std::optional<img_descriptor> sharpened_when_set(transform_state& state, const img_descriptor& image,
                                                 const transform_pipe_params& params)
{
    if (!has_sharpness_or_denoise(params)) {
        return image;
    }
    std::optional<img_descriptor> sharpened = scratch_image_like(state, image);
    if (!sharpened || !apply_sharpness_denoise(state, *sharpened, image, params)) {
        return std::nullopt;
    }
    return sharpened;
}

void apply_brightness_contrast_gamma(transform_state& state, img_descriptor& image, const transform_pipe_params& params)
{
    // Example: a contrast of 300 becomes 255/256, about 0.996, and -100 becomes -64/256 = -0.25;
    // brightness is limited to 0 to 255 before the same division.
    functions::apply_brightness_contrast_params(state, image,
                                                static_cast<float>(std::clamp(params.brightness, 0, 255)) / 256.0f,
                                                static_cast<float>(std::clamp(params.contrast, -64, 255)) / 256.0f);
    if (params.gamma != 1.0f) {
        functions::apply_lut(state, image, state.get_lut_context(params.gamma));
    }
}

void apply_empia_fix(transform_state& state, img_descriptor& image)
{
    profiler::scope scope("apply_empia_fix");
    lut_context* context = state.get_lut_context();
    // Only 8- and 16-bit mono images are handled, and without a LUT context the fix is skipped.
    if ((image.fourcc != Y800 && image.fourcc != Y16) || context == nullptr) {
        return;
    }
    // Each of the four positions of a 2x2 cell is scaled to the level of the brightest one.
    auto_alg::auto_sample_list list{0, context->samples.samples};
    const wb_settings gains = auto_alg::mono_whitebalance_gains(image, list);
    // The number of samples taken is stored back in the context's sample buffer.
    context->samples.count = list.count;
    // Viewing the mono image as Bayer lets the white-balance kernel scale each 2x2 position by its
    // own gain.
    img_descriptor cells = retag(image, image.fourcc == Y800 ? RGGB : RG16);
    functions::apply_whitebalance(state, cells, gains);
}

void apply_img_yuvp_params(transform_state& state, img_descriptor& image, const transform_pipe_params& params)
{
    profiler::scope scope("img_pipe::impl::transform_helper::apply_img_yuvp_params");
    if (image.fourcc == YU8p || image.fourcc == YUGp) {
        functions::apply_saturation_hue_params(state, image, clamp_float(params.saturation, 0.0f, 4.0f),
                                               clamp_float(params.hue, -1.0f, 1.0f));
    }
}

bool apply_tonemapping(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                       tonemapping_state* tonemapping)
{
    const tonemapping_params& settings = params.tonemapping;
    if (!settings.enable) {
        return true;
    }
    // Planar and YUV formats are tonemapped on their luma plane only, through a recursive call on
    // a mono view of plane 0.
    if (contains(image.fourcc, {I420, YV12, SGB6, YU8p, YUGp})) {
        img_descriptor luma = plane_view(image, 0, image.fourcc == YUGp ? Y16 : Y800);
        return apply_tonemapping(state, luma, params, tonemapping);
    }
    tonemapping_factors factors;
    if (!settings.auto_factors) {
        if (!make_manual_tonemapping_factors(settings, factors)) {
            // When manual factors cannot be built, tonemapping is skipped and counts as success.
            return true;
        }
    } else {
        lut_context* context = state.get_lut_context();
        if (context == nullptr) {
            return true;
        }
        factors = calc_tonemapping_factors(image, *context, settings.intensity, settings.light_adaptation);
        // The computed factors are published to the caller's tonemapping state before the zero
        // check, so they are visible even when no tonemapping is applied.
        if (tonemapping != nullptr) {
            static_cast<tonemapping_params&>(*tonemapping) = settings;
            tonemapping->global_level = factors.global_level;
            tonemapping->contrast_exponent = factors.contrast_exponent;
            tonemapping->out_scale = factors.out_scale;
            tonemapping->out_offset = factors.out_offset;
            tonemapping->valid = true;
        }
        if (factors.out_scale == 0.0f || factors.contrast_exponent == 0.0f) {
            return true;
        }
    }
    const uint64_t bytes = tonemapping_scratch_bytes(img::img_type_of(image));
    void* scratch = nullptr;
    // Zero bytes means no scratch is needed and a null pointer is passed to the kernel.
    if (bytes != 0 && (scratch = state.scratch_bytes(static_cast<std::size_t>(bytes))) == nullptr) {
        return false;
    }
    functions::apply_tonemapping(state, image, &factors, scratch, bytes);
    return true;
}

void white_balance(transform_state& state, img_descriptor& image, const wb_settings& wb)
{
    // Only 8-bit, 16-bit and float Bayer images are balanced; any other format is silently left as
    // it is.
    if (wb.enable && (is_bayer8(image.fourcc) || is_bayer16(image.fourcc) || is_float_bayer(image.fourcc))) {
        functions::apply_whitebalance(state, image, wb);
    }
}

void white_balance(transform_state& state, img_descriptor& image, const transform_pipe_params& params)
{
    white_balance(state, image, make_wb_settings(params));
}

void green_presmoothing(transform_state& /*state*/, const img_descriptor& dst, const img_descriptor& src)
{
    if (const green_smoothing_kernel smooth = select_bayer_green_smoothing(img::img_type_of(dst), img::img_type_of(src))) {
        smooth(dst, src);
    } else {
        // Under 4 x 4 pixels the work image is still filled, with the unsmoothed source.
        copy_image(dst, src);
    }
}

bool transform_by_to_out(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                         const transform_pipe_params& params)
{
    profiler::scope scope("transform_by_to_out");
    transform_params matrix_demosaic{};
    matrix_demosaic.apply_matrix = params.apply_color_matrix;
    std::copy(std::begin(params.color_matrix), std::end(params.color_matrix), matrix_demosaic.matrix);
    // Unlike apply_brightness_contrast_gamma, these values are divided by 256 here without
    // clamping first.
    matrix_demosaic.contrast = static_cast<float>(params.contrast) / 256.0f;
    matrix_demosaic.brightness = static_cast<float>(params.brightness) / 256.0f;
    matrix_demosaic.saturation = params.saturation;
    matrix_demosaic.hue = params.hue;
    if (!functions::transform_by_matrix_to_dst(state, dst, src, matrix_demosaic)) {
        return false;
    }
    // Gamma is applied here only to planar YUV outputs; other outputs from this call get no gamma.
    if (params.gamma != 1.0f && (dst.fourcc == YU8p || dst.fourcc == YUGp)) {
        // A local copy of the descriptor is needed because dst is const, while apply_lut takes a
        // mutable image that still points at dst's pixels.
        img_descriptor planar = dst;
        functions::apply_lut(state, planar, state.get_lut_context(params.gamma));
    }
    return true;
}

} // namespace img_pipe::impl::transform_helper
