// Routines for mono sources and mono images in place.

#include "transform_helper.h"

#include "functions.h"
#include "image_helpers.h"
#include "profiler.h"
#include "scratch.h"

#include <algorithm>

namespace img_pipe::impl::transform_helper {
namespace {

using namespace img::fourcc;

// Three scratch regions, all sized from the destination: the first must fit the larger of the
// pixel fix's scratch, tonemapping's scratch and a "Y800" image, and the other two must each fit a
// "Y800" image. These cover the source copy the mono chain may make, the chain's own scratch and
// the sharpened image.
uint64_t mono8_to_colour_scratch(const img_type& dst) noexcept
{
    const uint64_t y8 = image_size(Y800, dst);
    return scratch_bytes_for({std::max({r5x1_scratch_bytes(dst), tonemapping_scratch_bytes(dst), y8}), y8, y8});
}

// A single region serves the pixel fix and tonemapping, so it is as large as the bigger of their
// two needs.
uint64_t pixel_fix_scratch(const img_type& t) noexcept
{
    return std::max(r5x1_scratch_bytes(t), tonemapping_scratch_bytes(t));
}

// The image the mono chain ran on, when any mono step is set: the source itself, or a scratch
// copy of it when the pixels are the caller's.
std::optional<img_descriptor> mono_chain_on_source(transform_state& state, const img_descriptor& src,
                                                   const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    // With no mono step set, the source passes through untouched and no scratch is taken.
    if (!has_any_mono_step(params)) {
        return src;
    }
    // The chain writes in place. A source whose pixels belong to the caller is copied to scratch
    // first, so the caller's image is never altered. Any other source is changed where it lies.
    std::optional<img_descriptor> work =
        (src.flags & img::descriptor_flags::caller_pixels) != 0 ? scratch_copy(state, src) : src;
    // A missing copy or a failed chain step gives nothing, and the routine calling this then
    // fails.
    if (!work || !apply_yXX_mono_inplace_params(state, *work, params, tonemapping)) {
        return std::nullopt;
    }
    return work;
}

// The mono chain, then sharpness and denoise into scratch; the result is converted into the
// destination.
bool mono8_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                  const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    const std::optional<img_descriptor> work = mono_chain_on_source(state, src, params, tonemapping);
    // When the chain gave nothing, this stays nothing and sharpening is skipped.
    const std::optional<img_descriptor> final_image = work ? sharpened_when_set(state, *work, params) : work;
    // as_i420 lets a "YV12" destination be written as "I420" with its chroma planes swapped. One
    // conversion then takes the 8-bit mono result into whatever colour format the destination has.
    return final_image && functions::transform_image(state, as_i420(dst), *final_image);
}

// Both colour routines share mono8_to_dst and differ only in the name they report to the profiler.
bool transform_MONO8_to_BGRx(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                             const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("img_pipe::impl::transform_helper::transform_MONO8_to_BGRx");
    return mono8_to_dst(state, dst, src, params, tonemapping);
}

bool transform_MONO8_to_YUV411_planar(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                      const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("img_pipe::impl::transform_helper::transform_MONO8_to_YUV411_planar");
    return mono8_to_dst(state, dst, src, params, tonemapping);
}

// The source as "Y800": itself, or converted into scratch.
std::optional<img_descriptor> as_mono8(transform_state& state, const img_descriptor& src)
{
    // Deeper mono formats drop to 8 bits here, so the mono chain and sharpening run on 8-bit data.
    return src.fourcc == Y800 ? src : converted_copy(state, Y800, src);
}

bool transform_MONOXX_to_YUV411_planar(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                       const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("img_pipe::impl::transform_helper::transform_MONOXX_to_YUV411_planar");
    // If the conversion to "Y800" fails or the scratch runs out, the routine returns false before
    // the colour routine runs.
    const std::optional<img_descriptor> y8 = as_mono8(state, src);
    return y8 && transform_MONO8_to_YUV411_planar(state, dst, *y8, params, tonemapping);
}

bool transform_MonoXX_to_BGRA32(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_MonoXX_to_BGRA32");
    const std::optional<img_descriptor> y8 = as_mono8(state, src);
    return y8 && transform_MONO8_to_BGRx(state, dst, *y8, params, tonemapping);
}

bool transform_Mono8or16_to_Mono8or16(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                      const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_Mono8or16_to_Mono8or16");
    // Without sharpening, the source is copied into the destination and the chain runs there. The
    // source is left untouched whether or not its pixels are the caller's.
    if (!has_sharpness_or_denoise(params)) {
        functions::copy_image(state, dst, src);
        return apply_yXX_mono_inplace_params(state, dst, params, tonemapping);
    }
    // Sharpening needs a separate input and output, so the chain runs on the source (or a copy of
    // it) and the sharpening step writes the destination.
    const std::optional<img_descriptor> work = mono_chain_on_source(state, src, params, tonemapping);
    return work && apply_sharpness_denoise(state, dst, *work, params);
}

bool transform_MonoXX_to_Mono8or16(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                   const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_MonoXX_to_Mono8or16");
    // With sharpening set, the conversion and the chain go into a scratch image of the
    // destination's type, and sharpening then writes the real destination. Without it, both go
    // straight into the destination.
    const bool sharpen = has_sharpness_or_denoise(params);
    img_descriptor target = dst;
    if (sharpen) {
        const std::optional<img_descriptor> scratch = scratch_image_like(state, dst);
        if (!scratch) {
            return false;
        }
        target = *scratch;
    }
    if (!functions::transform_image(state, target, src) ||
        !apply_yXX_mono_inplace_params(state, target, params, tonemapping)) {
        return false;
    }
    return !sharpen || apply_sharpness_denoise(state, dst, target, params);
}

bool transform_unary_mono8or16(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                               tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_unary_mono8or16");
    // With no sharpening, the chain runs on the image itself.
    if (!has_sharpness_or_denoise(params)) {
        return apply_yXX_mono_inplace_params(state, image, params, tonemapping);
    }
    // Sharpening reads one image and writes another, so the chain runs on a scratch copy, and that
    // copy is then sharpened back into the image.
    std::optional<img_descriptor> copy = scratch_copy(state, image);
    return copy && apply_yXX_mono_inplace_params(state, *copy, params, tonemapping) &&
           apply_sharpness_denoise(state, image, *copy, params);
}

bool transform_unary_MonoXX(transform_state& state, img_descriptor& image, const transform_pipe_params& params,
                            tonemapping_state* tonemapping)
{
    profiler::scope scope("transform_unary_MonoXX");
    // Every deep mono format is processed at 16 bits in a "Y16 " copy. At the end it is converted
    // back into the image's own format.
    std::optional<img_descriptor> y16 = converted_copy(state, Y16, image);
    if (!y16 || !apply_yXX_mono_inplace_params(state, *y16, params, tonemapping)) {
        return false;
    }
    // When neither sharpness nor denoise is set, this is the "Y16 " copy itself.
    const std::optional<img_descriptor> result = sharpened_when_set(state, *y16, params);
    return result && functions::transform_image(state, image, *result);
}

// Size checks: the steps the routines above take with the default parameters.
bool mono8_to_dst_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    // Only the final conversion is checked. The chain and sharpening keep the "Y800" format, so
    // they add no format pair of their own.
    return functions::finds_transform_image(state, as_i420(dst), src);
}

bool monoXX_to_dst_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    // The source is first taken to "Y800" at its own size (a "Y800" source needs no step), and
    // that intermediate must then convert into the destination.
    const img_type y8 = same_size(Y800, src);
    return (src.fourcc == Y800 || functions::finds_transform_image(state, y8, src)) &&
           mono8_to_dst_sizes(state, dst, y8);
}

} // namespace

// Scratch is reserved for the source copy, the chain and the sharpened image, as
// mono8_to_colour_scratch lays out.
transform_record make_transform_MONO8_to_BGRx(const img_type& dst, const img_type& /*src*/)
{
    return binary_record(transform_MONO8_to_BGRx, mono8_to_colour_scratch(dst), mono8_to_dst_sizes);
}

transform_record make_transform_MONO8_to_YUV411_planar(const img_type& dst, const img_type& /*src*/)
{
    return binary_record(transform_MONO8_to_YUV411_planar, mono8_to_colour_scratch(dst), mono8_to_dst_sizes);
}

// The deep formats first convert into a "Y800" image.
transform_record make_transform_MONOXX_to_YUV411_planar(const img_type& dst, const img_type& /*src*/)
{
    // One more "Y800" region, sized from the destination, holds as_mono8's conversion of the deep
    // source.
    return binary_record(transform_MONOXX_to_YUV411_planar,
                         mono8_to_colour_scratch(dst) + scratch_bytes_for({image_size(Y800, dst)}),
                         monoXX_to_dst_sizes);
}

transform_record make_transform_MonoXX_to_BGRA32(const img_type& dst, const img_type& /*src*/)
{
    return binary_record(transform_MonoXX_to_BGRA32,
                         mono8_to_colour_scratch(dst) + scratch_bytes_for({image_size(Y800, dst)}),
                         monoXX_to_dst_sizes);
}

transform_record make_transform_Mono8or16_to_Mono8or16(const img_type& dst, const img_type& src)
{
    // One region the size of the source holds the copy of a caller-owned source. The other holds
    // the pixel fix's or tonemapping's scratch.
    return binary_record(transform_Mono8or16_to_Mono8or16,
                         scratch_bytes_for({image_size(src), pixel_fix_scratch(dst)}));
}

transform_record make_transform_MonoXX_to_Mono8or16(const img_type& dst, const img_type& /*src*/)
{
    // Three separate regions: pixel fix, tonemapping, and the scratch target of the destination's
    // type used when sharpening. Only one conversion step is taken, so the shared one-step size
    // check fits.
    return binary_record(transform_MonoXX_to_Mono8or16,
                         scratch_bytes_for({r5x1_scratch_bytes(dst), tonemapping_scratch_bytes(dst), image_size(dst)}),
                         converts_in_one_step);
}

transform_record make_transform_unary_mono8or16(const img_type& image)
{
    // The copy made for sharpening has the image's own size, and the chain's scratch is sized for
    // the same image.
    return inplace_record(transform_unary_mono8or16,
                          scratch_bytes_for({image_size(image), pixel_fix_scratch(image)}));
}

transform_record make_transform_unary_MonoXX(const img_type& image)
{
    // Two "Y16 " images at the image's size: the converted copy and the sharpened result. The
    // chain's scratch is sized for "Y16 " because the chain runs at that depth.
    const img_type y16 = img::make_img_type(Y16, image.width, image.height);
    return inplace_record(transform_unary_MonoXX,
                          scratch_bytes_for({image_size(y16), image_size(y16), pixel_fix_scratch(y16)}));
}

} // namespace img_pipe::impl::transform_helper
