// Routines for polarisation sources: raw copies and unpacking, the ADI, four-sample and colour ADI
// formats, and displayable "BGR4" images chosen by the visualisation mode. Every output but the
// raw copies has one pixel per 2x2 quad of the source.

#include "transform_helper.h"

#include "functions.h"
#include "image_helpers.h"
#include "kernels_c/polarization.h"
#include "profiler.h"
#include "scratch.h"

#include <img/draw_text.h>

#include <string_view>

namespace img_pipe::impl::transform_helper {

using namespace img::fourcc;

namespace {

// The four packed polarisation formats. Each is unpacked through a 12-bit raw packing before any
// kernel reads it.
bool is_packed_polarization(uint32_t fourcc) noexcept
{
    return contains(fourcc, {P1CP, P2CP, P1Cp, P2Cp});
}

// Mono polarisation sources at 8 bits, at 16 bits and in both packed forms; the rest are colour.
bool is_mono_polarization(uint32_t fourcc) noexcept
{
    return contains(fourcc, {P180, P116, P1CP, P1Cp});
}

// The raw packing a packed polarisation source is unpacked by.
uint32_t packed_layout_of(uint32_t fourcc) noexcept
{
    // "P1Cp" and "P2Cp" unpack as "Y12p". "P1CP" and "P2CP" unpack as "Y12P".
    return contains(fourcc, {P1Cp, P2Cp}) ? Y12p : Y12P;
}

// The 16-bit polarisation format a packed source becomes once unpacked.
uint32_t unpacked_format_of(uint32_t fourcc) noexcept
{
    // A packed mono source unpacks to "P116" and a packed colour source to "P216", both at the
    // source's size.
    return is_mono_polarization(fourcc) ? P116 : P216;
}

// A destination of any other size would leave part of it unwritten, or take output from
// outside the source.
bool takes_sizes(const img_type& dst, const img_type& src) noexcept
{
    // Raw outputs are byte copies or unpackings at the source's own size, so the half-size rule
    // does not apply to them.
    if (dst.fourcc == RAW1 || dst.fourcc == RAW2) {
        return true;
    }
    // Example: a 640x480 source takes only a 320x240 destination. A 641x480 source is rejected,
    // and so is one 1 pixel wide, which would give a zero-width destination.
    return src.width >= 2 && src.height >= 2 && src.width % 2 == 0 && src.height % 2 == 0 &&
           dst.width == src.width / 2 && dst.height == src.height / 2;
}

// Centred both ways at scale 3, white on opaque red; the rest of the image keeps its pixels.
void draw_message(img_descriptor& image, std::string_view text) noexcept
{
    constexpr uint64_t centred = ~uint64_t{0};
    constexpr uint64_t white_on_red = 0xFF0000FF'FFFFFFFFull;
    img::draw_text(image, centred, 3, text.data(), text.size(), white_on_red);
}

// The single-byte visualisations, grey for a mono source and demosaicked for a colour one.
bool grey_to_bgr4(transform_state& state, const img_descriptor& dst, const img_descriptor& grey, bool mono)
{
    // For a colour source, the half-size single-byte image is a BG mosaic of quad colours, so it
    // is retagged "BA81" and demosaicked instead of being read as grey.
    return mono ? functions::transform_image(state, dst, grey)
                : functions::transform_by_matrix_to_dst(state, dst, retag(grey, BA81));
}

bool visualize(transform_state& state, img_descriptor& dst, const img_descriptor& src, int32_t mode)
{
    // The routine calling this passes only "P180" or "P280", so every other source here is colour.
    const bool mono = src.fourcc == P180;
    const int32_t w = dst.width, h = dst.height;
    // A negative mode is shown as mode 0. Modes 0 and 1 show a single plane: intensity for 0,
    // degree for 1.
    switch (mode < 0 ? 0 : mode) {
    case 0:
    case 1: {
        const int plane = mode == 1 ? 1 : 2;  // degree or intensity
        if (mono) {
            // A mono source is converted into a planar ADI scratch at the destination's size. The
            // chosen plane, viewed as "Y800", is then converted into the destination.
            const std::optional<img_descriptor> planar = scratch_image(state, ADp1, w, h);
            return planar && functions::transform_image(state, *planar, src) &&
                   functions::transform_image(state, dst, plane_view(*planar, plane, Y800));
        }
        const auto planes = transform_polarization_bayerXX_to_ADI_planes(state, src);
        return planes && functions::transform_by_matrix_to_dst(state, dst, (*planes)[static_cast<std::size_t>(plane)]);
    }
    case 2: {
        // Angle as hue, degree as saturation, full value; colour quads are taken as they are.
        const std::optional<img_descriptor> hsv = scratch_image(state, ADI1, w, h);
        // The kernel fills a scratch typed "ADI1" with HSV values. Retagging it "HSV4" makes the
        // final conversion read them as hue, saturation and value.
        return hsv && functions::transform_pol_fmt_to_visualization(state, *hsv, src, 2) &&
               functions::transform_image(state, dst, retag(*hsv, HSV4));
    }
    case 3: {
        const std::optional<img_descriptor> darkest = scratch_image(state, Y800, w, h);
        return darkest && functions::transform_pol_fmt_to_visualization(state, *darkest, src, 3) &&
               grey_to_bgr4(state, dst, *darkest, mono);
    }
    case 4: {
        // The selector serves "ADI1" from mono quads only: colour quads are read as mono here.
        const std::optional<img_descriptor> adi = scratch_image(state, ADI1, w, h);
        const std::optional<img_descriptor> unpolarized = scratch_image(state, Y800, w, h);
        // The ADI conversion receives a source retagged "P180". The mode-4 kernel reduces the ADI
        // image to a grey image, which grey_to_bgr4 then shows as grey for mono sources or
        // demosaicked for colour ones.
        return adi && unpolarized && functions::transform_image(state, *adi, retag(src, P180)) &&
               functions::transform_pol_fmt_to_visualization(state, *unpolarized, *adi, 4) &&
               grey_to_bgr4(state, dst, *unpolarized, mono);
    }
    case 5: {
        // For a colour source, only the message is drawn over the destination's existing pixels,
        // and the routine still reports success.
        if (!mono) {
            draw_message(dst, "Not intended for Color cameras");
            return true;
        }
        const std::optional<img_descriptor> adi = scratch_image(state, ADI1, w, h);
        // The ADI image is shown directly as HSV through the "HSV4" retag, with no visualisation
        // kernel.
        return adi && functions::transform_image(state, *adi, src) &&
               functions::transform_image(state, dst, retag(*adi, HSV4));
    }
    default:
        draw_message(dst, "Not yet implemented");
        return true;
    }
}

bool transform_polarization_img_to_XX(transform_state& state, img_descriptor& dst, const img_descriptor& src,
                                      const transform_pipe_params& params, tonemapping_state* /*tonemapping*/)
{
    profiler::scope scope("transform_polarization_img_to_XX");
    // The sizes are checked again when the routine runs. A destination of the wrong size is
    // refused before any branch writes to it.
    if (!takes_sizes(img::img_type_of(dst), img::img_type_of(src))) {
        return false;
    }
    if (dst.fourcc == BGR4 && (src.fourcc == P180 || src.fourcc == P280)) {
        return visualize(state, dst, src, params.polarization_mode);
    }
    // The single-byte raw output of an unpacked source is a plain byte copy at the source's size.
    if (dst.fourcc == RAW1 && (src.fourcc == P180 || src.fourcc == P280)) {
        copy_raw_bytes(dst, src);
        return true;
    }
    if (dst.fourcc == RAW2) {
        if (is_packed_polarization(src.fourcc)) {
            // A packed source becomes 16-bit raw through the conversion of its 12-bit packing. Any
            // other source is copied byte for byte.
            return functions::transform_image(state, dst, retag(src, packed_layout_of(src.fourcc)));
        }
        copy_raw_bytes(dst, src);
        return true;
    }
    if (!is_packed_polarization(src.fourcc)) {
        return transform_polarization_inner_img_to_XX(state, dst, src);
    }
    // A packed source is first unpacked into a "Y16 " scratch at full size. It is then retagged as
    // "P116" or "P216" so the inner routine takes it as an unpacked polarisation image.
    const std::optional<img_descriptor> unpacked = scratch_image(state, Y16, src.width, src.height);
    return unpacked && functions::transform_image(state, *unpacked, retag(src, packed_layout_of(src.fourcc))) &&
           transform_polarization_inner_img_to_XX(state, dst, retag(*unpacked, unpacked_format_of(src.fourcc)));
}

// The steps the routine takes with the default parameters (visualisation mode 0).
bool polarization_sizes(const transform_state& state, const img_type& dst, const img_type& src) noexcept
{
    // The checks follow the routine's branch order, so every format pair the routine would try is
    // the one tested here.
    if (!takes_sizes(dst, src)) {
        return false;
    }
    const bool packed = is_packed_polarization(src.fourcc);
    const img_type packed_layout = same_size(packed_layout_of(src.fourcc), src);
    if (dst.fourcc == RAW1 || dst.fourcc == RAW2) {
        // "RAW1" needs no kernel because it is a byte copy. "RAW2" needs the unpacking conversion
        // only when the source is packed.
        return dst.fourcc == RAW1 || !packed || functions::finds_transform_image(state, dst, packed_layout);
    }
    if (dst.fourcc == BGR4) {
        // Mode 0 needs the conversion into planar ADI. A mono source then needs "Y800" to the
        // destination, and a colour source needs the "BA81" demosaic.
        const bool planes = functions::finds_transform_image(state, same_size(ADp1, dst), src);
        return src.fourcc == P180 ? planes && functions::finds_transform_image(state, dst, same_size(Y800, dst))
                                  : planes && functions::finds_transform_by_matrix_to_dst(state, dst, same_size(BA81, dst));
    }
    // A packed source is acceptable only if its 12-bit packing can unpack into "Y16 " at the
    // source's size.
    if (packed && !functions::finds_transform_image(state, same_size(Y16, src), packed_layout)) {
        return false;
    }
    const img_type work = packed ? same_size(unpacked_format_of(src.fourcc), src) : src;
    // These are the three kernels transform_polarization_bayerXX_to_ADI_rgb uses: the planar ADI
    // conversion, the demosaic of a mosaic plane into colour, and the colour ADI assembly.
    if ((work.fourcc == P280 && dst.fourcc == ADC1) || (work.fourcc == P216 && dst.fourcc == ADC2)) {
        const bool eight = work.fourcc == P280;
        return functions::finds_transform_image(state, same_size(eight ? ADp1 : ADp2, dst), work) &&
               functions::finds_transform_by_matrix_to_dst(state, same_size(eight ? BGR4 : RGB6, dst),
                                                           same_size(eight ? BA81 : BG16, dst)) &&
               functions::finds_transform_pol_accu_adi_rgb(state, dst);
    }
    return functions::finds_transform_image(state, dst, work);
}

} // namespace

bool transform_polarization_inner_img_to_XX(transform_state& state, const img_descriptor& dst,
                                            const img_descriptor& src)
{
    profiler::scope scope("transform_polarization_inner_img_to_XX");
    // Colour ADI output needs several steps, so it takes the assembly route. Every other pair is
    // converted by a single kernel.
    if ((src.fourcc == P280 && dst.fourcc == ADC1) || (src.fourcc == P216 && dst.fourcc == ADC2)) {
        return transform_polarization_bayerXX_to_ADI_rgb(state, dst, src);
    }
    // The caller's destination: its rows and memory must hold the output, or nothing is written.
    return pol_kernel_fits(dst, src) && functions::transform_image(state, dst, src);
}

std::optional<std::array<img_descriptor, 4>> transform_polarization_bayerXX_to_ADI_planes(transform_state& state,
                                                                                         const img_descriptor& src)
{
    profiler::scope scope("transform_polarization_bayerXX_to_ADI_planes");
    // Only "P280" selects the 8-bit formats; any other source is handled as 16-bit.
    const bool eight = src.fourcc == P280;
    // Each 2x2 quad of the source gives one pixel of the planar image. takes_sizes has already
    // required even source sizes.
    const std::optional<img_descriptor> planar = scratch_image(state, eight ? ADp1 : ADp2, src.width / 2, src.height / 2);
    if (!planar || !functions::transform_image(state, *planar, src)) {
        return std::nullopt;
    }
    // At half size the quads of a colour source form a BG mosaic.
    const uint32_t grey = eight ? Y800 : Y16;
    const uint32_t mosaic = eight ? BA81 : BG16;
    // The planes are, in order: angle, degree, intensity and zero. Degree and intensity are
    // mosaics and are tagged so; angle and zero are grey.
    return std::array{plane_view(*planar, 0, grey), plane_view(*planar, 1, mosaic), plane_view(*planar, 2, mosaic),
                      plane_view(*planar, 3, grey)};
}

bool transform_polarization_bayerXX_to_ADI_rgb(transform_state& state, const img_descriptor& dst,
                                               const img_descriptor& src)
{
    profiler::scope scope("transform_polarization_bayerXX_to_ADI_rgb");
    const auto planes = transform_polarization_bayerXX_to_ADI_planes(state, src);
    // The demosaicked planes are "BGR4" for an 8-bit source and "RGB6" for a 16-bit one.
    const uint32_t colour = src.fourcc == P280 ? BGR4 : RGB6;
    // Both colour scratch images are requested before any result is checked, so the factory
    // reserves two colour regions next to the planar image.
    const std::optional<img_descriptor> degree = scratch_image(state, colour, dst.width, dst.height);
    const std::optional<img_descriptor> intensity = scratch_image(state, colour, dst.width, dst.height);
    // The destination must fit the assembly kernel's output for the angle plane, or nothing is
    // written.
    return planes && degree && intensity && pol_kernel_fits(dst, (*planes)[0]) &&
           functions::transform_by_matrix_to_dst(state, *degree, (*planes)[1]) &&
           functions::transform_by_matrix_to_dst(state, *intensity, (*planes)[2]) &&
           functions::transform_pol_accu_adi_rgb(state, dst, (*planes)[0], *degree, *intensity);
}

transform_record make_transform_polarization_img_to_XX(const img_type& dst, const img_type& src)
{
    // One record serves every visualisation mode, because the mode is read from the parameters
    // only when the routine runs.
    if (dst.fourcc == BGR4) {
        if (src.fourcc == P280) {
            return binary_record(transform_polarization_img_to_XX,
                                 scratch_bytes_for({image_size(ADp1, dst), image_size(BGR4, dst),
                                                    image_size(BGR4, dst), image_size(ADC1, dst)}),
                                 polarization_sizes);
        }
        if (src.fourcc == P180) {
            return binary_record(transform_polarization_img_to_XX,
                                 scratch_bytes_for({image_size(ADp1, dst), image_size(Y800, dst)}), polarization_sizes);
        }
        // Any other source gives a default record for a "BGR4" destination.
        return {};
    }
    // Only a packed source needs scratch of its own: one "Y16 " image at the source's size for the
    // unpacking.
    const uint64_t unpacked = is_packed_polarization(src.fourcc) ? image_size(Y16, src) : 0;
    uint64_t scratch = scratch_bytes_for({unpacked});
    // The colour ADI formats add the planar image and two demosaicked colour images, all at the
    // destination's size.
    if (dst.fourcc == ADC1) {
        scratch += scratch_bytes_for({image_size(ADp1, dst), image_size(BGR4, dst), image_size(BGR4, dst)});
    } else if (dst.fourcc == ADC2) {
        scratch += scratch_bytes_for({image_size(ADp2, dst), image_size(RGB6, dst), image_size(RGB6, dst)});
    }
    return binary_record(transform_polarization_img_to_XX, scratch, polarization_sizes);
}

} // namespace img_pipe::impl::transform_helper
