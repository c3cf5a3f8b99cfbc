#include "videowriter_avi/vidwrite_avi_convert.h"

#include <img/fourcc.h>
#include <img/host_image.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace zt5::vidwrite {
namespace {

namespace error_code = impl::error_code;

// How Auto stores a pixel format: a fixed format, or the first one for Bayer raw data kept as
// grey and the second for demosaiced colour.
struct auto_choice
{
    uint32_t pfnc;
    AviFileFormat format;
    AviFileFormat bayer_as_colour;  // Auto: the choice does not depend on the Bayer setting
};

constexpr AviFileFormat same = AviFileFormat::Auto;

constexpr std::array<auto_choice, 29> auto_choices{{
    {0x01080001, AviFileFormat::RGB8, same},   // Mono8
    {0x010A0046, AviFileFormat::RGB8, same},   // Mono10p
    {0x010C0006, AviFileFormat::RGB8, same},   // Mono12Packed
    {0x010C0047, AviFileFormat::RGB8, same},   // Mono12p
    {0x01100007, AviFileFormat::RGB8, same},   // Mono16
    {0x01080008, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGR8
    {0x01080009, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerRG8
    {0x0108000A, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGB8
    {0x0108000B, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerBG8
    {0x010A0052, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerBG10p
    {0x010A0054, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGB10p
    {0x010A0056, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGR10p
    {0x010A0058, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerRG10p
    {0x010C002A, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGR12Packed
    {0x010C002B, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerRG12Packed
    {0x010C002C, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGB12Packed
    {0x010C002D, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerBG12Packed
    {0x010C0053, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerBG12p
    {0x010C0055, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGB12p
    {0x010C0057, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGR12p
    {0x010C0059, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerRG12p
    {0x0110002E, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGR16
    {0x0110002F, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerRG16
    {0x01100030, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerGB16
    {0x01100031, AviFileFormat::RGB8, AviFileFormat::RGB24},  // BayerBG16
    {0x02100032, AviFileFormat::YUY2, same},   // YUV422_8
    {0x0210003B, AviFileFormat::YUY2, same},   // YCbCr422_8
    {0x02180015, AviFileFormat::RGB24, same},  // BGR8
    {0x02200017, AviFileFormat::RGB32, same},  // BGRa8
}};

// Any other format is stored as RGB24 when the pipeline can bring it to BGR. The Bayer setting
// plays no part here.
bool converts_to_bgr(const ImageType& type)
{
    const img_pipe::transform_state_ptr state{img_pipe::create_transform_state({})};
    if (!state) {
        return false;
    }
    const img::img_type src = impl::to_img_type(type, 0, 0);
    const img::img_type dst = img::make_img_type(img::fourcc::BGR3, src.width, src.height);
    return img_pipe::can_transform(*state, dst, src);
}

impl::expected<AviFileFormat> auto_select_file_format(const ImageType& type, bool store_bayer_as_mono)
{
    const auto it = std::find_if(auto_choices.begin(), auto_choices.end(),
                                 [&](const auto_choice& c) { return c.pfnc == type.pixel_format; });
    if (it != auto_choices.end()) {
        return it->bayer_as_colour == same || store_bayer_as_mono ? it->format : it->bayer_as_colour;
    }
    if (converts_to_bgr(type)) {
        return AviFileFormat::RGB24;
    }
    return impl::make_unexpected(error_code::conversion_not_supported, "Unable to decide AVI format for pixel format.");
}

} // namespace

uint32_t fourcc_for_format(AviFileFormat format) noexcept
{
    switch (format) {
    case AviFileFormat::RGB8:
    case AviFileFormat::Y800:
        return img::fourcc::Y800;
    case AviFileFormat::RGB24:
        return img::fourcc::BGR3;
    case AviFileFormat::RGB32:
        return img::fourcc::BGR4;
    case AviFileFormat::YUY2:
        return img::fourcc::YUY2;
    case AviFileFormat::Auto:
        break;
    }
    return 0;
}

impl::expected<AviTransform> select_transform(const ImageType& type, AviFileFormat file_format,
                                              bool store_bayer_as_mono)
{
    if (file_format == AviFileFormat::Auto) {
        auto chosen = auto_select_file_format(type, store_bayer_as_mono);
        if (!chosen) {
            return std::unexpected(std::move(chosen.error()));
        }
        file_format = *chosen;
    }
    const uint32_t fourcc = fourcc_for_format(file_format);
    if (fourcc == 0) {
        return impl::make_unexpected(error_code::internal, "Invalid file_format");
    }

    AviTransform transform;
    transform.src_type = impl::to_img_type(type, 0, store_bayer_as_mono ? impl::to_img_flags::bayer_as_mono : 0);
    transform.dst_type = img::make_img_type(fourcc, transform.src_type.width, transform.src_type.height);
    transform.file_format = file_format;
    transform.state.reset(img_pipe::create_transform_state({}));
    if (!transform.state || !img_pipe::can_transform(*transform.state, transform.dst_type, transform.src_type)) {
        return impl::make_unexpected(error_code::conversion_not_supported,
                                     "Unable to convert from buffer pixel format to the selected AVI format.");
    }
    // The pair converts, but the kernels may not take these sizes: refused here, before a file
    // exists whose every frame would fail.
    if (!img_pipe::can_transform_sizes(*transform.state, transform.dst_type, transform.src_type, {})) {
        return impl::make_unexpected(
            error_code::conversion_not_supported,
            fmt::format("Unable to convert frames of {} x {} from buffer pixel format to the selected AVI format.",
                        type.width, type.height));
    }
    return transform;
}

int32_t image_byte_size(uint32_t width, uint32_t height, uint32_t bits_per_pixel) noexcept
{
    constexpr uint64_t limit = std::numeric_limits<int32_t>::max();
    const uint64_t line = uint64_t{width} * bits_per_pixel / 8;  // below 2^64: both factors are 32-bit
    if (line > limit) {
        return 0;
    }
    const uint64_t size = line * height;
    return size <= limit ? static_cast<int32_t>(size) : 0;
}

} // namespace zt5::vidwrite
