#pragma once
// FOURCC codes, the format vocabulary of all image code, and what each code's memory layout is.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace img {

// Four ASCII characters, the first in the lowest byte; case matters ("Y10P" != "Y10p"). The
// bytes of a shorter text's missing characters are 0; characters past the fourth are ignored.
constexpr uint32_t make_fourcc(std::string_view code) noexcept
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < code.size(); ++i) {
        value |= static_cast<uint32_t>(static_cast<unsigned char>(code[i])) << (8 * i);
    }
    return value;
}

namespace fourcc {
// Grey and raw data. "Y10 ", "Y12 " and "Y16 " end in a blank.
inline constexpr uint32_t Y800 = make_fourcc("Y800");
inline constexpr uint32_t Y10 = make_fourcc("Y10 ");
inline constexpr uint32_t Y12 = make_fourcc("Y12 ");
inline constexpr uint32_t Y16 = make_fourcc("Y16 ");
inline constexpr uint32_t Y10P = make_fourcc("Y10P");
inline constexpr uint32_t Y10p = make_fourcc("Y10p");
inline constexpr uint32_t Y12P = make_fourcc("Y12P");
inline constexpr uint32_t Y1DP = make_fourcc("Y1DP");
inline constexpr uint32_t Y12p = make_fourcc("Y12p");
inline constexpr uint32_t MONf = make_fourcc("MONf");
inline constexpr uint32_t RAW1 = make_fourcc("RAW1");
inline constexpr uint32_t RAW2 = make_fourcc("RAW2");
inline constexpr uint32_t RAW3 = make_fourcc("RAW3");
inline constexpr uint32_t RAW4 = make_fourcc("RAW4");
inline constexpr uint32_t RAWf = make_fourcc("RAWf");
// 8-bit Bayer: "BA81" is BGGR.
inline constexpr uint32_t BA81 = make_fourcc("BA81");
inline constexpr uint32_t GBRG = make_fourcc("GBRG");
inline constexpr uint32_t GRBG = make_fourcc("GRBG");
inline constexpr uint32_t RGGB = make_fourcc("RGGB");
// Bayer in 16-bit words: "BA.." is GRBG.
inline constexpr uint32_t BG10 = make_fourcc("BG10");
inline constexpr uint32_t GB10 = make_fourcc("GB10");
inline constexpr uint32_t BA10 = make_fourcc("BA10");
inline constexpr uint32_t RG10 = make_fourcc("RG10");
inline constexpr uint32_t BG12 = make_fourcc("BG12");
inline constexpr uint32_t GB12 = make_fourcc("GB12");
inline constexpr uint32_t BA12 = make_fourcc("BA12");
inline constexpr uint32_t RG12 = make_fourcc("RG12");
inline constexpr uint32_t BG16 = make_fourcc("BG16");
inline constexpr uint32_t GB16 = make_fourcc("GB16");
inline constexpr uint32_t BA16 = make_fourcc("BA16");
inline constexpr uint32_t RG16 = make_fourcc("RG16");
// Packed 10-bit Bayer: "..AP" MIPI-style, "..Ap" PFNC 10p.
inline constexpr uint32_t BGAP = make_fourcc("BGAP");
inline constexpr uint32_t GBAP = make_fourcc("GBAP");
inline constexpr uint32_t GRAP = make_fourcc("GRAP");
inline constexpr uint32_t RGAP = make_fourcc("RGAP");
inline constexpr uint32_t BGAp = make_fourcc("BGAp");
inline constexpr uint32_t GBAp = make_fourcc("GBAp");
inline constexpr uint32_t GRAp = make_fourcc("GRAp");
inline constexpr uint32_t RGAp = make_fourcc("RGAp");
// Packed 12-bit Bayer: "..CP" 12Packed, "..DP" MIPI-style, "..Cp" PFNC 12p.
inline constexpr uint32_t BGCP = make_fourcc("BGCP");
inline constexpr uint32_t GBCP = make_fourcc("GBCP");
inline constexpr uint32_t GRCP = make_fourcc("GRCP");
inline constexpr uint32_t RGCP = make_fourcc("RGCP");
inline constexpr uint32_t BGDP = make_fourcc("BGDP");
inline constexpr uint32_t GBDP = make_fourcc("GBDP");
inline constexpr uint32_t GRDP = make_fourcc("GRDP");
inline constexpr uint32_t RGDP = make_fourcc("RGDP");
inline constexpr uint32_t BGCp = make_fourcc("BGCp");
inline constexpr uint32_t GBCp = make_fourcc("GBCp");
inline constexpr uint32_t GRCp = make_fourcc("GRCp");
inline constexpr uint32_t RGCp = make_fourcc("RGCp");
// Float Bayer: "BAf0" is GRBG.
inline constexpr uint32_t BAf0 = make_fourcc("BAf0");
inline constexpr uint32_t GBf0 = make_fourcc("GBf0");
inline constexpr uint32_t BGf0 = make_fourcc("BGf0");
inline constexpr uint32_t RGf0 = make_fourcc("RGf0");
// Colour: bytes B, G, R (, A); "RGB6" holds 16-bit B, G, R, A.
inline constexpr uint32_t BGR3 = make_fourcc("BGR3");
inline constexpr uint32_t BGR4 = make_fourcc("BGR4");
inline constexpr uint32_t RGB6 = make_fourcc("RGB6");
inline constexpr uint32_t HSV3 = make_fourcc("HSV3");
inline constexpr uint32_t HSV4 = make_fourcc("HSV4");
// YUV.
inline constexpr uint32_t YUY2 = make_fourcc("YUY2");
inline constexpr uint32_t UYVY = make_fourcc("UYVY");
inline constexpr uint32_t Y411 = make_fourcc("Y411");
inline constexpr uint32_t Y412 = make_fourcc("Y412");
inline constexpr uint32_t I420 = make_fourcc("I420");
inline constexpr uint32_t YV12 = make_fourcc("YV12");
inline constexpr uint32_t SGB6 = make_fourcc("SGB6");
inline constexpr uint32_t YU8p = make_fourcc("YU8p");
inline constexpr uint32_t YUGp = make_fourcc("YUGp");
inline constexpr uint32_t YUfp = make_fourcc("YUfp");
// Polarisation.
inline constexpr uint32_t P180 = make_fourcc("P180");
inline constexpr uint32_t P280 = make_fourcc("P280");
inline constexpr uint32_t P116 = make_fourcc("P116");
inline constexpr uint32_t P216 = make_fourcc("P216");
inline constexpr uint32_t P1CP = make_fourcc("P1CP");
inline constexpr uint32_t P2CP = make_fourcc("P2CP");
inline constexpr uint32_t P1Cp = make_fourcc("P1Cp");
inline constexpr uint32_t P2Cp = make_fourcc("P2Cp");
inline constexpr uint32_t ADI1 = make_fourcc("ADI1");
inline constexpr uint32_t ADI2 = make_fourcc("ADI2");
inline constexpr uint32_t ADC1 = make_fourcc("ADC1");
inline constexpr uint32_t ADC2 = make_fourcc("ADC2");
inline constexpr uint32_t PPM1 = make_fourcc("PPM1");
inline constexpr uint32_t PPM2 = make_fourcc("PPM2");
inline constexpr uint32_t PPB1 = make_fourcc("PPB1");
inline constexpr uint32_t PPB2 = make_fourcc("PPB2");
inline constexpr uint32_t ADp1 = make_fourcc("ADp1");
inline constexpr uint32_t ADp2 = make_fourcc("ADp2");
// PWL-companded RGGB Bayer.
inline constexpr uint32_t PWL1 = make_fourcc("PWL1");
inline constexpr uint32_t PWL2 = make_fourcc("PWL2");
inline constexpr uint32_t PWL3 = make_fourcc("PWL3");
// Compressed frames.
inline constexpr uint32_t MJPG = make_fourcc("MJPG");
} // namespace fourcc

// Plane i of a planar format seen as an image of its own.
struct fourcc_plane_info
{
    uint32_t fourcc = 0;
    uint32_t bits_per_pixel = 0;
    uint32_t x_divisor = 1;
    uint32_t y_divisor = 1;

    friend constexpr bool operator==(const fourcc_plane_info&, const fourcc_plane_info&) = default;
};

struct fourcc_info
{
    // Storage bits per pixel; for planar YUV the sum over the planes, for "ADp1"/"ADp2" one
    // plane's bits; -1 for an unlisted code, 0 for "MJPG".
    int32_t bits_per_pixel = -1;
    bool mono = false;
    bool yuv = false;
    bool is_float = false;
    bool hsv = false;
    bool polarization = false;
    bool pwl = false;
    uint32_t block_width = 1;   // pixels the packing stores as one unit
    uint32_t block_height = 1;
    uint32_t plane_count = 1;
    fourcc_plane_info planes[4] = {};

    friend constexpr bool operator==(const fourcc_info&, const fourcc_info&) = default;
};

// Any code not listed (0 included) gives the default record.
fourcc_info get_fourcc_info(uint32_t fourcc) noexcept;
uint32_t get_plane_count(uint32_t fourcc) noexcept;
bool is_planar(uint32_t fourcc) noexcept;

// Colour of the top-left cell of a Bayer code. One row down swaps bg/gr and gb/rg; one column
// right swaps bg/gb and gr/rg.
namespace bayer_phase {
inline constexpr int32_t bg = 0;
inline constexpr int32_t gb = 1;  // also every code that is not Bayer
inline constexpr int32_t gr = 2;
inline constexpr int32_t rg = 3;
} // namespace bayer_phase

int32_t get_bayer_phase(uint32_t fourcc) noexcept;

enum packing_kind_value : int32_t
{
    pack_10_in_16 = 0,
    pack_10_mipi = 1,  // MIPI RAW10: 4 pixels in 5 bytes, high bytes first, then the low bit pairs
    pack_10_pfnc = 2,  // PFNC 10p: 40-bit little-endian group
    pack_12_in_16 = 3,
    pack_12_mipi = 4,  // MIPI RAW12: 2 pixels in 3 bytes, high bytes first, then both low nibbles
    pack_12_gige = 5,  // GigE Vision 12Packed
    pack_12_pfnc = 6,  // PFNC 12p: 24-bit little-endian group
    pack_none = 7,
};

struct packing_kind
{
    int32_t kind = pack_none;
    bool mono = false;
    int32_t phase = bayer_phase::rg;

    friend constexpr bool operator==(const packing_kind&, const packing_kind&) = default;
};

// The raw layout of the 10- and 12-bit mono and Bayer codes; {pack_none, false, rg} otherwise.
packing_kind get_packing_kind(uint32_t fourcc) noexcept;

} // namespace img
