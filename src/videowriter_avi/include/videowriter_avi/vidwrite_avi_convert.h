#pragma once
// The choice of the stored AVI format for a camera pixel format, and the conversion prepared
// for one file.

#include "videowriter_avi/AviLayout.h"

#include <common/error.h>
#include <img/image.h>
#include <img_pipe/transform.h>
#include <zt5/image_buffer.h>

#include <cstdint>

namespace zt5::vidwrite {

// The conversion of one file's frames.
struct AviTransform
{
    img_pipe::transform_state_ptr state;
    img::img_type src_type;  // the camera frames, Bayer already described as mono when asked
    img::img_type dst_type;  // the stored frames; its size is the frame byte size
    AviFileFormat file_format = AviFileFormat::Auto;  // never Auto once selected
};

// The FOURCC the pipeline converts into for a stored format; 0 for Auto and unknown values.
uint32_t fourcc_for_format(AviFileFormat format) noexcept;

// Replaces Auto by the format chosen from the pixel format, then prepares the pipeline for the
// pair. Code 8 when no format fits or the pipeline cannot convert, code 2 for a value that is no
// stored format.
impl::expected<AviTransform> select_transform(const ImageType& type, AviFileFormat file_format,
                                              bool store_bayer_as_mono);

// (width x bits / 8, truncated) x height; 0 when that does not fit in 32 signed bits.
int32_t image_byte_size(uint32_t width, uint32_t height, uint32_t bits_per_pixel) noexcept;

} // namespace zt5::vidwrite
