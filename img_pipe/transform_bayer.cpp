// Routines for Bayer sources: demosaicing to colour, raw copies with white balance, Bayer to
// mono, and Bayer images in place.

#include "transform_helper.h"

#include "functions.h"
#include "image_helpers.h"
#include "profiler.h"
#include "scratch.h"

#include <algorithm>

namespace img_pipe::impl::transform_helper {

using namespace img::fourcc;

namespace {

// The edge-directed demosaic smooths greens for the empia fix and applies the colour matrix.
transform_params edge_demosaic_record(const transform_pipe_params& params) noexcept
{
    transform_params edge{};
    edge.green_smoothing = params.empia_fix;
    edge.apply_matrix = params.apply_color_matrix;
    // The whole colour matrix is copied, but every other field keeps the zero value from the brace
    // initialiser, so this record asks for no white balance, brightness, contrast or other
    // adjustment during the demosaic.
    std::copy(std::begin(params.color_matrix), std::end(params.color_matrix), edge.matrix);
    return edge;
}

// The edge-directed demosaic serves a colour destination without processing steps.
bool uses_matrix_demosaic(uint32_t out_fourcc, const transform_pipe_params& params) noexcept
{
    // The caller passes the format after as_i420, so a YV12 destination arrives as I420 and, like
    // any planar I420 output, always takes the matrix path even when no processing step is set.
    return has_color_steps(params) || out_fourcc == I420 || has_luma_steps(params) || params.use_matrix_demosaic;
}

// The matrix demosaic into "YU8p" (gamma is applied there), sharpness and denoise, then the
// conversion into the output.
bool matrix_demosaic_through_yuv(transform_state& state, const img_descriptor& out, const img_descriptor& work,
                                 const transform_pipe_params& params)
{
    // The planar image is sized from the output rather than the Bayer work image, because
    // transform_by_to_out writes the demosaicked result straight into it.
    const std::optional<img_descriptor> yuv = scratch_image(state, YU8p, out.width, out.height);
    if (!yuv || !transform_by_to_out(state, *yuv, work, params)) {
        return false;
    }
    // When neither sharpness nor denoise is set, sharpened_when_set hands back the same planar
    // image, so the final conversion reads the demosaic result directly; a failed scratch
    // allocation or filter gives nullopt and makes the whole call fail.
    const std::optional<img_descriptor> result = sharpened_when_set(state, *yuv, params);
    return result && functions::transform_image(state, out, *result);
}

} // namespace

// The two done flags let callers that already applied white balance or tonemapping during an
// earlier conversion skip them here, so neither is applied twice.
bool transform_bayer8_to_bgr_helper(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                    const transform_pipe_params& params, tonemapping_state* tonemapping,
                                    bool wb_done, bool tonemapping_done)
{
    profiler::scope scope("img_pipe::impl::transform_helper::transform_bayer8_to_bgr_helper");
    // A YV12 destination is viewed as I420 with its two chroma planes swapped, so the I420 kernels
    // write U and V into the places the YV12 layout expects.
    const img_descriptor out = as_i420(dst);
    const bool matrix_demosaic = uses_matrix_demosaic(out.fourcc, params);
    const bool tonemap_here = params.tonemapping.enable && !tonemapping_done;
    const wb_settings wb = make_wb_settings(params);
    const bool wb_here = wb.enable && !wb_done;

    // The work image is changed in place by white balance and tonemapping.
    std::optional<img_descriptor> work = src;
    // Presmoothing writes into a scratch image of the source's format and size, so the later
    // in-place steps change only that copy.
    if (params.bayer_presmoothing) {
        work = scratch_image_like(state, src);
        if (work) {
            green_presmoothing(state, *work, src);
        }
    } else if ((src.flags & img::descriptor_flags::caller_pixels) != 0 && (wb_here || tonemap_here)) {
        work = scratch_copy(state, src);
    }
    // This also catches a failed scratch allocation in the presmoothing branch, where work becomes
    // empty.
    if (!work) {
        return false;
    }
    if (wb_here) {
        white_balance(state, *work, wb);
    }
    // Tonemapping runs after white balance on the same Bayer image, so its statistics see the
    // balanced values.
    if (tonemap_here && !apply_tonemapping(state, *work, params, tonemapping)) {
        return false;
    }

    if (!matrix_demosaic) {
        return functions::transform_by_edge_to_dst(state, out, *work, edge_demosaic_record(params));
    }
    // Luma steps need the planar detour for sharpness and denoise; without them the matrix
    // demosaic writes the destination directly.
    return has_luma_steps(params) ? matrix_demosaic_through_yuv(state, out, *work, params)
                                  : transform_by_to_out(state, out, *work, params);
}

namespace {

bool transform_bayer8_to_bgr(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                             const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    // Both flags are false because nothing has touched the 8-bit source yet.
    return transform_bayer8_to_bgr_helper(state, dst, src, params, tonemapping, false, false);
}

bool transform_by10or12or16_to_bgra32(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                      const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_by10or12or16_to_bgra32");
    // The 8-bit Bayer scratch keeps the source's phase through bayer8_of, so the demosaic reads
    // the colour positions where the deep source had them.
    std::optional<img_descriptor> b8 = scratch_image(state, bayer8_of(src.fourcc), src.width, src.height);
    if (!b8) {
        return false;
    }
    // With no step between the two, the conversion to 8 bits and the edge-directed demosaic run
    // strip by strip, so the frame is walked once.
    const bool steps_between = params.wb_enable || params.tonemapping.enable || params.bayer_presmoothing;
    // If the fused kernel is missing or fails, control falls through to the two-pass path below,
    // which fills the same 8-bit image and gives the same result.
    if (!steps_between && !uses_matrix_demosaic(dst.fourcc, params) &&
        functions::transform_image_then_edge_to_dst(state, dst, *b8, src, edge_demosaic_record(params))) {
        return true;
    }
    // White balance on the way to 8 bits where a kernel offers it; otherwise it is done on the
    // 8-bit image.
    bool wb_done = false;
    if (params.wb_enable) {
        // wb_done becomes true only when a kernel accepted the white-balance record, so on failure
        // the plain conversion below runs and the helper applies white balance later.
        wb_done = functions::transform_image(state, *b8, src, wb_params(make_wb_settings(params)));
    }
    if (!wb_done && !functions::transform_image(state, *b8, src)) {
        return false;
    }
    // Passing wb_done stops the helper from applying the gains a second time; tonemapping was not
    // done here, so the helper still owns it.
    return transform_bayer8_to_bgr_helper(state, dst, *b8, params, tonemapping, wb_done, false);
}

bool transform_by10or12or16_to_bgra64(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                      const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_by10or12or16_to_bgra64");
    // Two buffers, each large enough for a "YUGp" image: the work image takes at most one.
    const img_type yugp = img::make_img_type(YUGp, src.width, src.height);
    // Both buffers are taken up front so that the work, planar and sharpened images can reuse them
    // in turn without allocating again.
    uint8_t* buffers[2] = {static_cast<uint8_t*>(state.scratch_bytes(static_cast<std::size_t>(image_size(yugp)))),
                           static_cast<uint8_t*>(state.scratch_bytes(static_cast<std::size_t>(image_size(yugp))))};
    if (buffers[0] == nullptr || buffers[1] == nullptr) {
        return false;
    }
    const img_type b16 = img::make_img_type(bayer16_of(src.fourcc), src.width, src.height);
    // -1 marks that work still points at the source's own pixels and neither buffer holds it,
    // which decides the free buffer chosen below.
    int work_buffer = -1;  // -1: the source itself
    img_descriptor work = src;
    // A 16-bit Bayer source is used directly unless it must be smoothed or belongs to the caller,
    // since white balance and tonemapping below change work in place.
    if (is_bayer16(src.fourcc)) {
        if (params.bayer_presmoothing) {
            work = img::make_img_descriptor(b16, buffers[0]);
            green_presmoothing(state, work, src);
            work_buffer = 0;
        } else if ((src.flags & img::descriptor_flags::caller_pixels) != 0) {
            work = img::make_img_descriptor(b16, buffers[0]);
            functions::copy_image(state, work, src);
            work_buffer = 0;
        }
    } else {
        // Packed or other deep sources are first unpacked to 16-bit Bayer of the same phase in
        // buffer 0.
        const img_descriptor unpacked = img::make_img_descriptor(b16, buffers[0]);
        if (!functions::transform_image(state, unpacked, src)) {
            return false;
        }
        work = unpacked;
        work_buffer = 0;
        // Smoothing needs a source distinct from its output, so the smoothed image goes to buffer
        // 1 and the unpacked image stays in buffer 0 as its input.
        if (params.bayer_presmoothing) {
            work = img::make_img_descriptor(b16, buffers[1]);
            green_presmoothing(state, work, unpacked);
            work_buffer = 1;
        }
    }
    // This overload returns without effect when white balance is disabled, and apply_tonemapping
    // returns true when tonemapping is off.
    white_balance(state, work, params);
    if (!apply_tonemapping(state, work, params, tonemapping)) {
        return false;
    }

    if (!has_luma_steps(params)) {
        return transform_by_to_out(state, dst, work, params);
    }
    // Example: work in buffer 0 gives free buffer 1 for the planar image, and the sharpened image
    // then reuses buffer 0 because work is no longer read; work in buffer 1 or in the source gives
    // planar 0 and sharpened 1.
    const int free_buffer = work_buffer == 0 ? 1 : 0;
    const img_type planar = img::make_img_type(YUGp, dst.width, dst.height);
    img_descriptor yuv = img::make_img_descriptor(planar, buffers[free_buffer]);
    if (!transform_by_to_out(state, yuv, work, params)) {
        return false;
    }
    if (has_sharpness_or_denoise(params)) {
        const img_descriptor sharpened = img::make_img_descriptor(planar, buffers[1 - free_buffer]);
        if (!apply_sharpness_denoise(state, sharpened, yuv, params)) {
            return false;
        }
        // From here yuv describes the filtered image, so the final conversion reads it instead of
        // the unfiltered one.
        yuv = sharpened;
    }
    return functions::transform_image(state, dst, yuv);
}

// A raw copy: the destination, described with the source's format, receives the source
// (smoothed when asked for) and then white balance.
void copy_raw_bayer(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                    const transform_pipe_params& params)
{
    // The destination's buffer is described with the source's format, so both the copy and the
    // white-balance kernel read it as the same Bayer layout.
    img_descriptor raw = retag(dst, src.fourcc);
    if (params.bayer_presmoothing) {
        green_presmoothing(state, raw, src);
    } else {
        functions::copy_image(state, raw, src);
    }
    white_balance(state, raw, params);
}

bool transform_by8_to_raw8(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                           const transform_pipe_params& params, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_by8_to_raw8");
    // Always reports success because copy_raw_bayer returns nothing to check.
    copy_raw_bayer(state, dst, src, params);
    return true;
}

bool transform_by16_to_raw16(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                             const transform_pipe_params& params, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_by16_to_raw16");
    copy_raw_bayer(state, dst, src, params);
    return true;
}

bool transform_by1x_to_raw16(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                             const transform_pipe_params& params, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_by1x_to_raw16");
    // The destination is viewed as 16-bit Bayer of the source's phase, so any deep source lands in
    // one common layout.
    img_descriptor raw = retag(dst, bayer16_of(src.fourcc));
    if (params.bayer_presmoothing) {
        // Smoothing needs an already unpacked source, so the packed input is first converted into
        // scratch and then smoothed into the destination.
        const std::optional<img_descriptor> unpacked = converted_copy(state, raw.fourcc, src);
        if (!unpacked) {
            return false;
        }
        green_presmoothing(state, raw, *unpacked);
    } else if (!functions::transform_image(state, raw, src)) {
        return false;
    }
    white_balance(state, raw, params);
    return true;
}

bool transform_unpack_then_white_balance(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                         const transform_pipe_params& params, tonemapping_state* /*tonemapping*/)
{
    if (!functions::transform_image(state, dst, src)) {
        return false;
    }
    // white_balance acts only when the unpacked destination is a Bayer format and white balance is
    // enabled; otherwise only the unpacking remains.
    white_balance(state, dst, params);
    return true;
}

// Bayer to mono: the edge-directed demosaic without any processing, then luma.
bool bayer8_to_mono8(transform_state& state, const img_descriptor& dst, const img_descriptor& src)
{
    const std::optional<img_descriptor> bgr = scratch_image(state, BGR3, dst.width, dst.height);
    // The empty transform_params turns off white balance, the colour matrix and green smoothing,
    // so the grey value comes from the unprocessed demosaic.
    return bgr && functions::transform_by_edge_to_dst(state, *bgr, src, transform_params{}) &&
           functions::transform_image(state, dst, *bgr);
}

bool transform_Bayer8_to_MONO8(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                               const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_Bayer8_to_MONO8");
    return bayer8_to_mono8(state, dst, src);
}

bool transform_BayerXX_to_MONO8(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_BayerXX_to_MONO8");
    // Deep sources are first reduced to 8-bit Bayer of the same phase so that the 8-bit mono path
    // can be reused.
    const std::optional<img_descriptor> b8 = converted_copy(state, bayer8_of(src.fourcc), src);
    return b8 && bayer8_to_mono8(state, dst, *b8);
}

bool transform_BayerXX_to_MONO16(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                 const transform_pipe_params& /*params*/, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_BayerXX_to_MONO16");
    // A 16-bit Bayer source is used as it is; other deep formats are unpacked into scratch first.
    const std::optional<img_descriptor> b16 =
        is_bayer16(src.fourcc) ? src : converted_copy(state, bayer16_of(src.fourcc), src);
    // The matrix demosaic writes the 16-bit mono destination directly, with default parameters and
    // no intermediate colour image.
    return b16 && functions::transform_by_matrix_to_dst(state, dst, *b16);
}

// "transform_unary_bayer8_helper": demosaic with the processing steps, then back to the mosaic.
bool transform_unary_bayer8_helper(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                                   tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_unary_bayer8_helper");
    // Without presmoothing, work shares the image's pixels, so white balance and tonemapping
    // change the caller's image before the demosaic reads it.
    img_descriptor work = image;
    if (params.bayer_presmoothing) {
        const std::optional<img_descriptor> smoothed = scratch_image_like(state, image);
        if (!smoothed) {
            return false;
        }
        // The smoothed copy keeps the original image intact until the final conversion overwrites
        // it.
        green_presmoothing(state, *smoothed, image);
        work = *smoothed;
    }
    white_balance(state, work, params);
    if (!apply_tonemapping(state, work, params, tonemapping)) {
        return false;
    }

    if (has_luma_steps(params)) {
        // Here the image is both destination and format reference: the planar scratch is sized
        // from it and the result is converted back into its own format.
        return matrix_demosaic_through_yuv(state, image, work, params);
    }
    const std::optional<img_descriptor> bgr = scratch_image(state, BGR3, image.width, image.height);
    if (!bgr) {
        return false;
    }
    // Colour steps or a forced matrix demosaic choose the matrix path; otherwise the cheaper
    // edge-directed demosaic is used.
    const bool demosaicked = has_color_steps(params) || params.use_matrix_demosaic
                                 ? transform_by_to_out(state, *bgr, work, params)
                                 : functions::transform_by_edge_to_dst(state, *bgr, work, edge_demosaic_record(params));
    // Converting the BGR result back into the image's own format makes the change in place while
    // the image keeps its format.
    return demosaicked && functions::transform_image(state, image, *bgr);
}

bool transform_unary_by8(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                         tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_unary_by8");
    // The fast path applies only when nothing needs colour pixels: white balance and tonemapping
    // then work directly on the mosaic and no demosaic runs.
    if (is_bayer8(image.fourcc) && !has_any_color_or_luma_step(params) && !params.smooth_2x2 &&
        !params.bayer_presmoothing && !params.r5x1_fix) {
        white_balance(state, image, params);
        return apply_tonemapping(state, image, params, tonemapping);
    }
    return transform_unary_bayer8_helper(state, image, params, tonemapping);
}

bool transform_unary_deep_bayer(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                                tonemapping_state* tonemapping)
{
    // 16-bit Bayer with no colour or luma step is adjusted in place on the mosaic; every other
    // case goes through a full RGB6 round trip.
    if (is_bayer16(image.fourcc) && !has_any_color_or_luma_step(params)) {
        white_balance(state, image, params);
        return apply_tonemapping(state, image, params, tonemapping);
    }
    std::optional<img_descriptor> rgb = scratch_image(state, RGB6, image.width, image.height);
    // The deep demosaic routine does the processing into RGB6, and the last conversion writes the
    // result back into the image's own format.
    return rgb && transform_by10or12or16_to_bgra64(state, *rgb, image, params, tonemapping) &&
           functions::transform_image(state, image, *rgb);
}

// Size checks: the steps the routines above take with the default parameters.
bool bayer8_to_bgr_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    const img_type out = as_i420(dst);
    // Sizes are checked against the path that default parameters choose, so a check made before
    // the parameters are known reflects that path.
    return uses_matrix_demosaic(out.fourcc, default_transform_pipe_params())
               ? functions::finds_transform_by_matrix_to_dst(state, out, src)
               : functions::finds_transform_by_edge_to_dst(state, out, src);
}

bool deep_to_bgra32_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    const img_type b8 = same_size(bayer8_of(src.fourcc), src);
    // Both stages must exist: the reduction to 8-bit Bayer and the 8-bit demosaic into the
    // destination.
    return functions::finds_transform_image(state, b8, src) && bayer8_to_bgr_sizes(state, dst, b8);
}

// The source as "BG16" and friends: itself, or unpacked.
bool bayer16_work_sizes(const transform_state& state, const img_type& src) noexcept
{
    // A 16-bit Bayer source needs no kernel; any other format needs an unpack into the 16-bit
    // Bayer of its phase.
    return is_bayer16(src.fourcc) || functions::finds_transform_image(state, same_size(bayer16_of(src.fourcc), src), src);
}

bool deep_to_matrix_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    return bayer16_work_sizes(state, src) &&
           functions::finds_transform_by_matrix_to_dst(state, dst, same_size(bayer16_of(src.fourcc), src));
}

bool by1x_to_raw16_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    // The target type takes the destination's size, matching the view that transform_by1x_to_raw16
    // builds on the destination buffer.
    return functions::finds_transform_image(state, same_size(bayer16_of(src.fourcc), dst), src);
}

bool bayer8_to_mono8_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    const img_type bgr = same_size(BGR3, dst);
    return functions::finds_transform_by_edge_to_dst(state, bgr, src) && functions::finds_transform_image(state, dst, bgr);
}

bool deep_to_mono8_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    const img_type b8 = same_size(bayer8_of(src.fourcc), src);
    return functions::finds_transform_image(state, b8, src) && bayer8_to_mono8_sizes(state, dst, b8);
}

uint64_t bayer8_to_bgr_scratch(const img_type& dst, const img_type& src) noexcept
{
    const uint64_t yu8p = image_size(YU8p, dst);
    // Room is reserved for tonemapping, a source-sized copy for presmoothing or a caller-pixel
    // copy, and two planar images for the demosaic and the sharpened result.
    return scratch_bytes_for({tonemapping_scratch_bytes(dst), image_size(src), yu8p, yu8p});
}

// PWL sources: with tonemapping through float Bayer (white balance on the way, tonemapping,
// then to 8 bits without gain); otherwise straight to 8-bit Bayer through the PWL-code tables,
// which fold in the gain and white balance. The 8-bit image is then demosaicked.
bool transform_pwl_bayer_to_x(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                              const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_pwl_bayer_to_x");
    const wb_settings wb = make_wb_settings(params);
    // Example: a requested gain of 130 dB becomes 120 dB, and a negative or NaN gain becomes 0 dB.
    const float gain_db = clamp_float(params.pwl_gain_db, 0.0f, 120.0f);
    const std::optional<img_descriptor> bayer8 = scratch_image(state, RGGB, src.width, src.height);
    if (!bayer8) {
        return false;
    }
    transform_params record = wb_params(wb);
    if (params.tonemapping.enable) {
        std::optional<img_descriptor> linear = scratch_image(state, RGf0, src.width, src.height);
        const float no_gain_db = 0.0f;
        // White balance is applied while converting to float Bayer, and the final reduction to 8
        // bits gets 0 dB so no further gain is added after tonemapping.
        if (!linear || !functions::transform_image(state, *linear, src, record) ||
            !apply_tonemapping(state, *linear, params, tonemapping) ||
            !functions::transform_pwl_fccfloat_to_fcc8(state, *bayer8, *linear, &no_gain_db)) {
            return false;
        }
    } else {
        // A null table pointer means the tables could not be produced for this gain and balance,
        // and the transform fails.
        record.pwl_luts = state.get_pwl_luts(gain_db, wb);
        if (record.pwl_luts == nullptr || !functions::transform_image(state, *bayer8, src, record)) {
            return false;
        }
    }
    // Both flags are true because gain and white balance were folded into the conversion, and
    // tonemapping either ran above or is disabled.
    return transform_bayer8_to_bgr_helper(state, dst, *bayer8, params, tonemapping, true, true);
}

bool transform_pwl_to_float_image(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                  const transform_pipe_params& params, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_pwl_to_float_image");
    // White balance is folded into the single conversion; no other step from the parameters is
    // applied.
    return functions::transform_image(state, dst, src, wb_params(make_wb_settings(params)));
}

bool pwl_to_float_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    return functions::finds_transform_image_with_params(state, dst, src);
}

// Without tonemapping: to 8-bit Bayer through the PWL-code tables, then demosaicked.
bool pwl_bayer_to_x_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    const img_type bayer8 = same_size(RGGB, src);
    return functions::finds_transform_image_with_params(state, bayer8, src) && bayer8_to_bgr_sizes(state, dst, bayer8);
}

} // namespace

transform_record make_transform_bayer8_to_bgr(const img_type& dst, const img_type& src)
{
    return binary_record(transform_bayer8_to_bgr, bayer8_to_bgr_scratch(dst, src), bayer8_to_bgr_sizes);
}

transform_record make_transform_by10or12or16_to_bgra32(const img_type& dst, const img_type& src)
{
    return binary_record(transform_by10or12or16_to_bgra32,
                         bayer8_to_bgr_scratch(dst, src) + scratch_bytes_for({image_size(BA81, dst)}),
                         deep_to_bgra32_sizes);
}

transform_record make_transform_by10or12or16_to_bgra64(const img_type& dst, const img_type& /*src*/)
{
    const uint64_t yugp = image_size(YUGp, dst);
    // This matches the two planar buffers the routine requests; the source copy it may make is not
    // counted separately here.
    return binary_record(transform_by10or12or16_to_bgra64,
                         scratch_bytes_for({tonemapping_scratch_bytes(dst), yugp, yugp}), deep_to_matrix_sizes);
}

transform_record make_transform_unpack_then_white_balance(const img_type& /*dst*/, const img_type& /*src*/)
{
    // Only the unpacking needs a kernel; white balance then runs in place on the destination, so
    // no scratch is reserved.
    return binary_record(transform_unpack_then_white_balance, 0, converts_in_one_step);
}

transform_record make_transform_by8_to_raw8(const img_type& /*dst*/, const img_type& /*src*/)
{
    return binary_record(transform_by8_to_raw8, 0);
}

transform_record make_transform_by16_to_raw16(const img_type& /*dst*/, const img_type& /*src*/)
{
    return binary_record(transform_by16_to_raw16, 0);
}

transform_record make_transform_by1x_to_raw16(const img_type& dst, const img_type& /*src*/)
{
    // The reserved bytes cover the unpacked copy made when presmoothing is set.
    return binary_record(transform_by1x_to_raw16, scratch_bytes_for({image_size(dst)}), by1x_to_raw16_sizes);
}

transform_record make_transform_Bayer8_to_MONO8(const img_type& dst, const img_type& /*src*/)
{
    return binary_record(transform_Bayer8_to_MONO8, scratch_bytes_for({image_size(BGR3, dst)}),
                         bayer8_to_mono8_sizes);
}

transform_record make_transform_BayerXX_to_MONO8(const img_type& dst, const img_type& /*src*/)
{
    return binary_record(transform_BayerXX_to_MONO8,
                         scratch_bytes_for({image_size(BGR3, dst), image_size(RAW1, dst)}), deep_to_mono8_sizes);
}

transform_record make_transform_BayerXX_to_MONO16(const img_type& dst, const img_type& src)
{
    return binary_record(transform_BayerXX_to_MONO16,
                         is_bayer16(src.fourcc) ? 0 : scratch_bytes_for({image_size(RAW2, dst)}),
                         deep_to_matrix_sizes);
}

transform_record make_transform_unary_by8(const img_type& image)
{
    const uint64_t yu8p = image_size(YU8p, image);
    // Room is reserved for a presmoothed copy, the BGR intermediate, tonemapping and two planar
    // images for the luma path.
    return inplace_record(transform_unary_by8, scratch_bytes_for({image_size(image), image_size(BGR3, image),
                                                                  tonemapping_scratch_bytes(image), yu8p, yu8p}));
}

transform_record make_transform_unary_deep_bayer(const img_type& image)
{
    const img_type b16 = img::make_img_type(BG16, image.width, image.height);
    const uint64_t yugp = image_size(YUGp, image);
    return inplace_record(transform_unary_deep_bayer,
                          scratch_bytes_for({image_size(b16), yugp, yugp, image_size(RGB6, image),
                                             tonemapping_scratch_bytes(b16)}));
}

transform_record make_transform_pwl_to_float_image(const img_type& /*dst*/, const img_type& /*src*/)
{
    return binary_record(transform_pwl_to_float_image, 0, pwl_to_float_sizes);
}

transform_record make_transform_pwl_bayer_to_x(const img_type& dst, const img_type& src)
{
    return binary_record(transform_pwl_bayer_to_x,
                         scratch_bytes_for({image_size(RGf0, dst), image_size(RGGB, dst)}) +
                             bayer8_to_bgr_scratch(dst, src),
                         pwl_bayer_to_x_sizes);
}

} // namespace img_pipe::impl::transform_helper
