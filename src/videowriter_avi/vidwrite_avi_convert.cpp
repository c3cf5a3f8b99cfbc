/*
 * Picks the stored AVI format for a camera pixel format and prepares the image pipeline to convert
 * each frame into it. select_transform first resolves Auto through auto_select_file_format. That
 * function looks the pixel format up in auto_choices, and only for formats missing from the table
 * asks the pipeline whether BGR is reachable. The chosen format is then mapped to a destination
 * FOURCC by fourcc_for_format. The pipeline is checked twice, once for the format pair and once
 * for the frame sizes, and the state that passed is kept in the returned AviTransform.
 * image_byte_size gives a frame's byte count, capped to what a signed 32-bit field holds.
 */
#include "videowriter_avi/vidwrite_avi_convert.h"

#include <img/fourcc.h>
#include <img/host_image.h>
#include <img/pfnc.h>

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
    // Compared for equality with ImageType::pixel_format; the first matching entry wins, so a
    // repeated value would hide any later entry.
    uint32_t pfnc;
    AviFileFormat format;
    AviFileFormat bayer_as_colour;  // Auto: the choice does not depend on the Bayer setting
};

// Auto is reused as a marker in the third column only: no entry in the table has Auto as its
// format.
constexpr AviFileFormat same = AviFileFormat::Auto;

// The element count must equal the number of initialisers (5 mono, 20 Bayer, 2 YUV, 2 BGR). RGB8
// is written with the Y800 FOURCC, so every mono and Bayer-kept-as-grey format is stored as 8-bit
// grey.
constexpr std::array<auto_choice, 29> auto_choices{{
    {img::pfnc::Mono8, AviFileFormat::RGB8, same},
    {img::pfnc::Mono10p, AviFileFormat::RGB8, same},
    {img::pfnc::Mono12Packed, AviFileFormat::RGB8, same},
    {img::pfnc::Mono12p, AviFileFormat::RGB8, same},
    {img::pfnc::Mono16, AviFileFormat::RGB8, same},
    {img::pfnc::BayerGR8, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerRG8, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGB8, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerBG8, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerBG10p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGB10p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGR10p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerRG10p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGR12Packed, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerRG12Packed, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGB12Packed, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerBG12Packed, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerBG12p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGB12p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGR12p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerRG12p, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGR16, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerRG16, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerGB16, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::BayerBG16, AviFileFormat::RGB8, AviFileFormat::RGB24},
    {img::pfnc::YUV422_8, AviFileFormat::YUY2, same},
    {img::pfnc::YCbCr422_8, AviFileFormat::YUY2, same},
    {img::pfnc::BGR8, AviFileFormat::RGB24, same},
    {img::pfnc::BGRa8, AviFileFormat::RGB32, same},
}};

// Any other format is stored as RGB24 when the pipeline can bring it to BGR. The Bayer setting
// plays no part here.
bool converts_to_bgr(const ImageType& type)
{
    // A fresh state is made only for this probe; a state that cannot be created counts as "cannot
    // convert".
    const img_pipe::transform_state_ptr state{img_pipe::create_transform_state({})};
    if (!state) {
        return false;
    }
    // Flags 0: Bayer is not described as mono here, so the probe ignores the setting.
    const img::img_type src = impl::to_img_type(type, 0, 0);
    const img::img_type dst = img::make_img_type(img::fourcc::BGR3, src.width, src.height);
    return img_pipe::can_transform(*state, dst, src);
}

// Examples: BayerRG8 gives RGB24, or RGB8 when store_bayer_as_mono is set; Mono8 gives RGB8 either
// way; a format outside the table gives RGB24 only if the pipeline reaches BGR, else code
// conversion_not_supported.
impl::expected<AviFileFormat> auto_select_file_format(const ImageType& type, bool store_bayer_as_mono)
{
    const auto it = std::find_if(auto_choices.begin(), auto_choices.end(),
                                 [&](const auto_choice& c) { return c.pfnc == type.pixel_format; });
    if (it != auto_choices.end()) {
        // ?: binds looser than ||, so the test is (no colour choice || keep Bayer as grey).
        return it->bayer_as_colour == same || store_bayer_as_mono ? it->format : it->bayer_as_colour;
    }
    if (converts_to_bgr(type)) {
        return AviFileFormat::RGB24;
    }
    return impl::make_unexpected(error_code::conversion_not_supported, "Unable to decide AVI format for pixel format.");
}

} // namespace

// RGB8 and Y800 share the Y800 FOURCC. Auto and any value outside the enumerators leave the switch
// and give 0, which select_transform rejects.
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
    // An auto-selection error is handed on unchanged, with its code and message moved into the
    // result.
    if (file_format == AviFileFormat::Auto) {
        auto chosen = auto_select_file_format(type, store_bayer_as_mono);
        if (!chosen) {
            return std::unexpected(std::move(chosen.error()));
        }
        file_format = *chosen;
    }
    const uint32_t fourcc = fourcc_for_format(file_format);
    // After Auto has been replaced, 0 can only come from a value that is not one of the
    // enumerators.
    if (fourcc == 0) {
        return impl::make_unexpected(error_code::internal, "Invalid file_format");
    }

    AviTransform transform;
    // With the flag, Bayer raw data reaches the pipeline as grey, which is what the RGB8 (Y800)
    // choice for Bayer formats needs; the destination takes the source's width and height.
    transform.src_type = impl::to_img_type(type, 0, store_bayer_as_mono ? impl::to_img_flags::bayer_as_mono : 0);
    transform.dst_type = img::make_img_type(fourcc, transform.src_type.width, transform.src_type.height);
    transform.file_format = file_format;
    // The state is kept in the result for the later per-frame conversions; a null state is
    // reported like an unconvertible pair.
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
    // Only reached after both checks, so file_format is a concrete format and dst_type matches it.
    return transform;
}

// Example: width 1920, 12 bits gives 23040 / 8 = 2880 bytes per line, times 1080 lines = 3110400.
// Width 3 at 10 bits truncates 30 / 8 to 3. Width 65536, height 32768 at 8 bits reaches 2^31, so
// the result is 0.
int32_t image_byte_size(uint32_t width, uint32_t height, uint32_t bits_per_pixel) noexcept
{
    constexpr uint64_t limit = std::numeric_limits<int32_t>::max();
    const uint64_t line = uint64_t{width} * bits_per_pixel / 8;  // below 2^64: both factors are 32-bit
    if (line > limit) {
        return 0;
    }
    // Cannot wrap: line is at most 2^31 - 1 and height below 2^32, so the product stays below
    // 2^63.
    const uint64_t size = line * height;
    return size <= limit ? static_cast<int32_t>(size) : 0;
}

} // namespace zt5::vidwrite
