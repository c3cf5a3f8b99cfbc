#pragma once
// The host's image types and buffers seen through the image vocabulary.

#include "img/image.h"

#include <zt5/image_buffer.h>

#include <cstdint>

namespace zt5::impl {

namespace to_img_flags {
inline constexpr uint32_t bayer_as_mono = 1;  // describe 8-bit, packed and 16-bit Bayer as mono
} // namespace to_img_flags

// The mono PFNC of the same depth and packing for the Bayer codes that have one; every other
// code (the unpacked 10- and 12-bit Bayer codes among them) is returned unchanged.
uint32_t bayer_as_mono(uint32_t pfnc) noexcept;

// `img::fourcc_to_pfnc`, with 0xFFFFFFFF (no pixel format) where that gives 0.
uint32_t to_pixel_format(uint32_t fourcc) noexcept;

// All zero when the pixel format has no FOURCC; `buffer_size` 0 computes the size.
img::img_type to_img_type(const ImageType& type, uint32_t buffer_size, uint32_t flags) noexcept;

// A view of the buffer's pixels. Single-plane formats use the buffer's pitch; planar formats
// are laid out from the buffer's start by the image-size rule, every plane filled.
img::img_descriptor to_img_descriptor(const ImageBuffer& buffer, bool caller_pixels, uint32_t flags) noexcept;

// Bytes of one line of plane 0; 0 when the pixel format has no FOURCC.
int32_t ImageType_line_bytes(const ImageType& type) noexcept;
// height x line bytes, in 64 bits.
uint64_t ImageType_buffer_size(const ImageType& type) noexcept;

} // namespace zt5::impl
