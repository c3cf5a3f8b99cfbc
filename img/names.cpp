/*
 * Turns FOURCC codes and image types into display text. Codes are looked up in a fixed table of
 * display names, and a code missing from it falls back to its four raw characters. Every
 * image-type string is built by one helper, so the bracketed name and the "(width/height)" part
 * look the same in all of them.
 */
#include "img/names.h"

#include "img/fourcc.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace img {
namespace {

using namespace fourcc;

struct display_name_row
{
    uint32_t code;
    std::string_view name;
};

// Searched front to back by fourcc_to_name, so a code listed twice would only ever show its first
// name.
constexpr std::array<display_name_row, 92> display_names{{
    {Y800, "Mono8"}, {Y10, "Mono10"}, {Y12, "Mono12"}, {Y16, "Mono16"},
    {Y10P, "MONO10_MIPI_PACKED"}, {Y10p, "MONO10_PACKED"}, {Y12P, "MONO12_PACKED"},
    {Y1DP, "MONO12_MIPI_PACKED"}, {Y12p, "MONO12_SPACKED"}, {MONf, "Mono float"},
    {RAW1, "Raw8"}, {RAW2, "Raw16"}, {RAW3, "Raw24"}, {RAW4, "Raw32"}, {RAWf, "RawFloat"},
    {BA81, "BGGR8"}, {GBRG, "GBRG8"}, {GRBG, "GRBG8"}, {RGGB, "RGGB8"},
    {BG10, "BGGR10"}, {GB10, "GBRG10"}, {BA10, "GRBG10"}, {RG10, "RGGB10"},
    {BG12, "BGGR12"}, {GB12, "GBRG12"}, {BA12, "GRBG12"}, {RG12, "RGGB12"},
    {BG16, "BGGR16"}, {GB16, "GBRG16"}, {BA16, "GRBG16"}, {RG16, "RGGB16"},
    {BGAP, "BGGR10_MIPI_PACKED"}, {GBAP, "GBRG10_MIPI_PACKED"}, {GRAP, "GRBG10_MIPI_PACKED"},
    {RGAP, "RGGB10_MIPI_PACKED"}, {BGAp, "BGGR10_SPACKED"}, {GBAp, "GBRG10_SPACKED"},
    {GRAp, "GRBG10_SPACKED"}, {RGAp, "RGGB10_SPACKED"},
    {BGDP, "BGGR12_MIPI_PACKED"}, {GBDP, "GBRG12_MIPI_PACKED"}, {GRDP, "GRBG12_MIPI_PACKED"},
    {RGDP, "RGGB12_MIPI_PACKED"}, {BGCP, "BGGR12_PACKED"}, {GBCP, "GBRG12_PACKED"},
    {GRCP, "GRBG12_PACKED"}, {RGCP, "RGGB12_PACKED"}, {BGCp, "BGGR12_SPACKED"},
    {GBCp, "GBRG12_SPACKED"}, {GRCp, "GRBG12_SPACKED"}, {RGCp, "RGGB12_SPACKED"},
    {BGf0, "BGGRFloat"}, {GBf0, "GBRGFloat"}, {BAf0, "GRBGFloat"}, {RGf0, "RGGBFloat"},
    {BGR3, "BGR24"}, {BGR4, "BGRA32"}, {RGB6, "BGRA64"}, {HSV3, "HSV24"}, {HSV4, "HSVx32"},
    {YUY2, "YUV422_8_YUYV"}, {UYVY, "YUV422_8_UYVY"}, {Y411, "YUV411_8_UYYVYY"},
    {Y412, "YUV411_8_YYUYYV"}, {I420, "YUV420_YUV_planar"}, {YV12, "YUV420_YVU_planar"},
    {SGB6, "YUV420_YVU_semiplanar"}, {YU8p, "YUV8 planar"}, {YUGp, "YUV16 planar"},
    {YUfp, "YUV32 planar"},
    {P180, "Polarization Mono8 90 45 135 0"}, {P280, "Polarization Bayer8 90 45 135 0"},
    {P116, "Polarization Mono16 90 45 135 0"}, {P216, "Polarization Bayer16 90 45 135 0"},
    {P1CP, "Polarization Mono12 packed 90 45 135 0"}, {P2CP, "Polarization Bayer12 packed 90 45 135 0"},
    {P1Cp, "Polarization Mono12 spacked 90 45 135 0"}, {P2Cp, "Polarization Bayer12 spacked 90 45 135 0"},
    {ADI1, "Polarization ADI Mono8"}, {ADI2, "Polarization ADI Mono16"}, {ADC1, "Polarization ADI RGB8"},
    {ADC2, "Polarization ADI RGB16"}, {ADp1, "Polarization ADI Mono8 planar"},
    {ADp2, "Polarization ADI Mono16 planar"}, {PPM1, "Polarization Packed8"}, {PPM2, "Polarization Packed16"},
    {PPB1, "Polarization Packed8 Bayer BG"}, {PPB2, "Polarization Packed16 Bayer BG"},
    {PWL1, "PWL RGGB 12-bit mipi-packed"}, {PWL2, "PWL RGGB 16-bit, lowest 12-bit data"},
    {PWL3, "PWL RGGB 16-bit, highest 12-bit data"}, {MJPG, "MJPG"},
}};

// Shared by all image-type strings. A code with no display name prints its four characters
// instead: an unlisted code made from "ABCD" at 640x480 gives "[ABCD] (640/480)", while Y800 gives
// "[Mono8] (640/480)". Code 0 never takes the fallback, since fourcc_to_name already returns
// "NULL" for it.
std::string type_text(uint32_t code, int32_t width, int32_t height)
{
    std::string_view name = fourcc_to_name(code);
    if (name.empty()) {
        return fmt::format("[{}] ({}/{})", fourcc_to_short_name(code), width, height);
    }
    return fmt::format("[{}] ({}/{})", name, width, height);
}

} // namespace

std::string_view fourcc_to_name(uint32_t code) noexcept
{
    // 0 is handled before the scan. The returned view refers to the table's string literals, so it
    // stays valid for the life of the program.
    if (code == 0) {
        return "NULL";
    }
    const auto* it = std::find_if(display_names.begin(), display_names.end(),
                                  [code](const display_name_row& r) { return r.code == code; });
    return it != display_names.end() ? it->name : std::string_view{};
}

std::string fourcc_text(uint32_t code)
{
    // The result always has four characters. A zero byte stays an embedded NUL, so a code made
    // from "AB" gives "AB" followed by two NULs, and Y10 keeps its trailing blank.
    std::string text(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) {
        text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    }
    return text;
}

std::string fourcc_to_short_name(uint32_t code)
{
    // Only code 0 and the three colour codes get a fixed text here; every other code is shown as
    // its raw characters.
    switch (code) {
    case 0:
        return "NULL";
    case BGR3:
        return "BGR24";
    case BGR4:
        return "BGRA32";
    case RGB6:
        return "BGRA64";
    default:
        break;
    }
    return fourcc_text(code);
}

std::string img_type_to_string(const img_type& type)
{
    return type_text(type.fourcc, type.width, type.height);
}

std::string img_type_to_string_with_size(const img_type& type)
{
    // The size is the type's own field as given, not recomputed from the format, and it is printed
    // as a signed 32-bit number.
    return fmt::format("{} [{}]", type_text(type.fourcc, type.width, type.height),
                       static_cast<int32_t>(type.buffer_size));
}

std::string img_type_to_string_with_size(const img_descriptor& image)
{
    // Uses the descriptor's data_size field rather than a size computed from its format and
    // dimensions.
    return fmt::format("{} [{}]", type_text(image.fourcc, image.width, image.height),
                       static_cast<int32_t>(image.data_size));
}

std::string dim_to_string(int32_t width, int32_t height)
{
    // No brackets: 640 and 480 give "640/480".
    return fmt::format("{}/{}", width, height);
}

} // namespace img
