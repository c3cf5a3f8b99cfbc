// Routines for YUV sources and for the plain format pairs that apply no processing.

#include "transform_helper.h"

#include "functions.h"
#include "image_helpers.h"
#include "profiler.h"
#include "scratch.h"

namespace img_pipe::impl::transform_helper {
namespace {

using namespace img::fourcc;

// Colour adjustments, brightness, contrast and gamma on a "YU8p" image, then sharpness and
// denoise into scratch; the result is converted into the destination.
bool yuv8p_steps_to_dst(transform_state& state, const img_descriptor& dst, img_descriptor& yuv,
                        const transform_pipe_params& params)
{
    apply_img_yuvp_params(state, yuv, params);
    // Runs in place on the YU8p image after the colour adjustments.
    apply_brightness_contrast_gamma(state, yuv, params);
    const std::optional<img_descriptor> result = sharpened_when_set(state, yuv, params);
    // An empty sharpening result makes the routine fail before anything is written to the
    // destination.
    return result && functions::transform_image(state, dst, *result);
}

bool transform_YUV8p_to_YUVXX_helper(transform_state& state, img_descriptor& dst, img_descriptor& src,
                                     const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("img_pipe::impl::transform_helper::transform_YUV8p_to_YUVXX_helper");
    // Tonemapping sees only plane 0 as a Y800 image; when it fails, the remaining steps do not
    // run.
    img_descriptor luma = plane_view(src, 0, Y800);
    return apply_tonemapping(state, luma, params, tonemapping) && yuv8p_steps_to_dst(state, dst, src, params);
}

bool transform_yuv_packed_inplace(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                                  tonemapping_state* tonemapping)
{
    std::optional<img_descriptor> yuv = converted_copy(state, YU8p, image);
    // The result is converted back into the image itself, which acts as the destination.
    return yuv && transform_YUV8p_to_YUVXX_helper(state, image, *yuv, params, tonemapping);
}

bool transform_yuv_to_yuv_via_yuv8p(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                    const transform_pipe_params& params, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_yuv_to_yuv_via_yuv8p");
    // With no colour and no luma step there is nothing to apply, so a direct copy replaces the
    // YU8p round trip.
    if (!has_color_steps(params) && !has_luma_steps(params)) {
        functions::copy_image(state, dst, src);
        return true;
    }
    std::optional<img_descriptor> yuv = converted_copy(state, YU8p, src);
    return yuv && yuv8p_steps_to_dst(state, dst, *yuv, params);
}

bool transform_yuv_packed_to_yuv_planar(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                        const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_yuv_packed_to_yuv_planar");
    // The planar destination is addressed as I420 for the kernel lookup.
    return functions::transform_image(state, as_i420(dst), src);
}

bool transform_yuv_to_bgr(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                          const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_yuv_to_bgr");
    // The source is addressed as I420 for the kernel lookup.
    return functions::transform_image(state, dst, as_i420(src));
}

bool transform_BGRXX_and_YUV_to_MONO8(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                      const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_BGRXX_and_YUV_to_MONO8");
    return functions::transform_image(state, dst, src);
}

bool transform_bgr_to_bgr(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                          const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_bgr_to_bgr");
    functions::copy_image(state, dst, src);
    // The copy reports success on every call.
    return true;
}

bool transform_bgra64_to_bgrXX(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                               const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_bgra64_to_bgrXX");
    return functions::transform_image(state, dst, src);
}

// Size checks: the steps the routines above take with the default parameters.
bool yuv_packed_to_yuv_planar_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    // Uses the same I420 view as the routine, so the check asks for the kernel the routine will
    // use.
    return functions::finds_transform_image(state, as_i420(dst), src);
}

bool yuv_to_bgr_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    return functions::finds_transform_image(state, dst, as_i420(src));
}

} // namespace

transform_record make_transform_yuv_packed_inplace(const img_type& image)
{
    const uint64_t yu8p = image_size(YU8p, image);
    // Three pieces: tonemapping's scratch, the YU8p copy of the image and a second YU8p for the
    // sharpening result.
    return inplace_record(transform_yuv_packed_inplace,
                          scratch_bytes_for({tonemapping_scratch_bytes(image), yu8p, yu8p}));
}

transform_record make_transform_yuv_to_yuv_via_yuv8p(const img_type& dst, const img_type& /*src*/)
{
    const uint64_t yu8p = image_size(YU8p, dst);
    // Two YU8p pieces, for the converted copy and the sharpening result.
    return binary_record(transform_yuv_to_yuv_via_yuv8p, scratch_bytes_for({yu8p, yu8p}));
}

transform_record make_transform_yuv_packed_to_yuv_planar(const img_type& /*dst*/, const img_type& /*src*/)
{
    // Needs no scratch; the size check refuses sizes that no packed-to-I420 kernel accepts.
    return binary_record(transform_yuv_packed_to_yuv_planar, 0, yuv_packed_to_yuv_planar_sizes);
}

transform_record make_transform_yuv_to_bgr(const img_type& /*dst*/, const img_type& /*src*/)
{
    return binary_record(transform_yuv_to_bgr, 0, yuv_to_bgr_sizes);
}

transform_record make_transform_BGRXX_and_YUV_to_MONO8(const img_type& /*dst*/, const img_type& /*src*/)
{
    // A single transform_image step, so the generic one-step check covers its sizes.
    return binary_record(transform_BGRXX_and_YUV_to_MONO8, 0, converts_in_one_step);
}

transform_record make_transform_bgr_to_bgr(const img_type& /*dst*/, const img_type& /*src*/)
{
    // No size check, so this pair is accepted at every size.
    return binary_record(transform_bgr_to_bgr, 0);
}

transform_record make_transform_bgra64_to_bgrXX(const img_type& /*dst*/, const img_type& /*src*/)
{
    return binary_record(transform_bgra64_to_bgrXX, 0, converts_in_one_step);
}

} // namespace img_pipe::impl::transform_helper
