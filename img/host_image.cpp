/*
 * Bridges the host's image types, which use PFNC pixel format codes and unsigned sizes, to the img
 * module's fourcc-based types and descriptors. Pixel formats are translated through
 * img::pfnc_to_fourcc and back, optionally after folding a Bayer format onto the mono format with
 * the same bit layout. Sizes and plane layouts come from img's size functions.
 */
#include "img/host_image.h"

#include "img/fourcc.h"
#include "img/pfnc.h"

#include <limits>

namespace zt5::impl {
namespace {


// Host widths and heights are unsigned; anything beyond the signed range has no image.
int32_t dimension(uint32_t value) noexcept
{
    return value <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(value) : -1;
}

} // namespace

// Keeps the sample layout and drops the colour mosaic, so BayerRG12p becomes Mono12p and its bytes
// read as grey; any other code is returned unchanged.
uint32_t bayer_as_mono(uint32_t pfnc) noexcept
{
    switch (pfnc) {
    case img::pfnc::BayerGR8:
    case img::pfnc::BayerRG8:
    case img::pfnc::BayerGB8:
    case img::pfnc::BayerBG8:
        return img::pfnc::Mono8;
    case img::pfnc::BayerBG10p:
    case img::pfnc::BayerGB10p:
    case img::pfnc::BayerGR10p:
    case img::pfnc::BayerRG10p:
        return img::pfnc::Mono10p;
    case img::pfnc::BayerGR12Packed:
    case img::pfnc::BayerRG12Packed:
    case img::pfnc::BayerGB12Packed:
    case img::pfnc::BayerBG12Packed:
        return img::pfnc::Mono12Packed;
    case img::pfnc::BayerBG12p:
    case img::pfnc::BayerGB12p:
    case img::pfnc::BayerGR12p:
    case img::pfnc::BayerRG12p:
        return img::pfnc::Mono12p;
    case img::pfnc::BayerGR16:
    case img::pfnc::BayerRG16:
    case img::pfnc::BayerGB16:
    case img::pfnc::BayerBG16:
        return img::pfnc::Mono16;
    default:
        return pfnc;
    }
}

uint32_t to_pixel_format(uint32_t fourcc) noexcept
{
    const uint32_t pfnc = img::fourcc_to_pfnc(fourcc);
    // A code with no PFNC counterpart, reported as 0, becomes ImageType::no_pixel_format.
    return pfnc != 0 ? pfnc : ImageType::no_pixel_format;
}

img::img_type to_img_type(const ImageType& type, uint32_t buffer_size, uint32_t flags) noexcept
{
    // The Bayer fold happens before the fourcc lookup, so the resulting type describes the frame
    // as mono.
    const uint32_t pfnc = (flags & to_img_flags::bayer_as_mono) != 0 ? bayer_as_mono(type.pixel_format)
                                                                     : type.pixel_format;
    const uint32_t fourcc = img::pfnc_to_fourcc(pfnc);
    // An unknown pixel format yields img_type{}.
    if (fourcc == 0) {
        return {};
    }
    const int32_t width = dimension(type.width);
    const int32_t height = dimension(type.height);
    // A non-zero buffer_size from the caller wins over the computed one; an oversized dimension of
    // -1 makes the computed size 0.
    return {fourcc, width, height, buffer_size != 0 ? buffer_size : img::calc_buffer_size(fourcc, width, height)};
}

img::img_descriptor to_img_descriptor(const ImageBuffer& buffer, bool caller_pixels, uint32_t flags) noexcept
{
    // Passing 0 makes the buffer size the one computed from format and dimensions, not the frame's
    // own size.
    const img::img_type type = to_img_type(*buffer.image_type(), 0, flags);
    // The module only reads frames; the descriptor's pointer is not const for the kernels' sake.
    auto* data = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(buffer.data()));
    img::img_descriptor d;
    // Planar frames are laid out plane after plane from data with the format's own pitches,
    // ignoring buffer.pitch, and each plane's size is then taken from get_plane_size. Single-plane
    // frames keep the host's pitch.
    if (img::is_planar(type.fourcc)) {
        d = img::make_img_descriptor(type, data);
        const uint32_t planes = img::get_plane_count(type.fourcc);
        for (uint32_t i = 0; i < planes; ++i) {
            d.planes[i].size = static_cast<uint32_t>(
                img::get_plane_size(type.fourcc, type.width, type.height, static_cast<int>(i)));
        }
    } else {
        d = img::make_img_descriptor_from_plane(type, {data, buffer.pitch, type.buffer_size});
    }
    d.flags = caller_pixels ? img::descriptor_flags::caller_pixels : 0;
    return d;
}

int32_t ImageType_line_bytes(const ImageType& type) noexcept
{
    const uint32_t fourcc = img::pfnc_to_fourcc(type.pixel_format);
    const int32_t width = dimension(type.width);
    // Unknown formats and widths beyond the int32 range report 0 bytes.
    return fourcc != 0 && width >= 0 ? img::get_line_bytes(fourcc, width) : 0;
}

uint64_t ImageType_buffer_size(const ImageType& type) noexcept
{
    // The product is taken in 64 bits, so a large height times a long line cannot wrap; a line
    // length of 0 gives 0.
    return uint64_t{type.height} * static_cast<uint64_t>(ImageType_line_bytes(type));
}

} // namespace zt5::impl
