/*
 * Checks the FOURCC naming helpers against fixed expectations. The first test walks a table of
 * four-character codes, requires each code's display name, and uses a set to prove the table has
 * no repeated code. It also pins the zero code and an unlisted code. The other tests show that
 * short names replace only the three BGR codes and otherwise return the code's own four bytes.
 * They also fix the text layout of image types and dimensions.
 */
#include <img/fourcc.h>
#include <img/names.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace img {
namespace {

TEST(FourccNames, DisplayNameOfEveryCode)
{
    // Each key is exactly four characters, and trailing spaces are part of the code ("Y10 " is not
    // "Y10").
    const std::vector<std::pair<const char*, const char*>> names = {
        {"Y800", "Mono8"}, {"Y10 ", "Mono10"}, {"Y12 ", "Mono12"}, {"Y16 ", "Mono16"},
        {"Y10P", "MONO10_MIPI_PACKED"}, {"Y10p", "MONO10_PACKED"}, {"Y12P", "MONO12_PACKED"},
        {"Y1DP", "MONO12_MIPI_PACKED"}, {"Y12p", "MONO12_SPACKED"}, {"MONf", "Mono float"},
        {"RAW1", "Raw8"}, {"RAW2", "Raw16"}, {"RAW3", "Raw24"}, {"RAW4", "Raw32"}, {"RAWf", "RawFloat"},
        {"BA81", "BGGR8"}, {"GBRG", "GBRG8"}, {"GRBG", "GRBG8"}, {"RGGB", "RGGB8"},
        {"BG10", "BGGR10"}, {"GB10", "GBRG10"}, {"BA10", "GRBG10"}, {"RG10", "RGGB10"},
        {"BG12", "BGGR12"}, {"GB12", "GBRG12"}, {"BA12", "GRBG12"}, {"RG12", "RGGB12"},
        {"BG16", "BGGR16"}, {"GB16", "GBRG16"}, {"BA16", "GRBG16"}, {"RG16", "RGGB16"},
        {"BGAP", "BGGR10_MIPI_PACKED"}, {"GBAP", "GBRG10_MIPI_PACKED"}, {"GRAP", "GRBG10_MIPI_PACKED"},
        {"RGAP", "RGGB10_MIPI_PACKED"}, {"BGAp", "BGGR10_SPACKED"}, {"GBAp", "GBRG10_SPACKED"},
        {"GRAp", "GRBG10_SPACKED"}, {"RGAp", "RGGB10_SPACKED"}, {"BGDP", "BGGR12_MIPI_PACKED"},
        {"GBDP", "GBRG12_MIPI_PACKED"}, {"GRDP", "GRBG12_MIPI_PACKED"}, {"RGDP", "RGGB12_MIPI_PACKED"},
        {"BGCP", "BGGR12_PACKED"}, {"GBCP", "GBRG12_PACKED"}, {"GRCP", "GRBG12_PACKED"}, {"RGCP", "RGGB12_PACKED"},
        {"BGCp", "BGGR12_SPACKED"}, {"GBCp", "GBRG12_SPACKED"}, {"GRCp", "GRBG12_SPACKED"}, {"RGCp", "RGGB12_SPACKED"},
        {"BGf0", "BGGRFloat"}, {"GBf0", "GBRGFloat"}, {"BAf0", "GRBGFloat"}, {"RGf0", "RGGBFloat"},
        {"BGR3", "BGR24"}, {"BGR4", "BGRA32"}, {"RGB6", "BGRA64"}, {"HSV3", "HSV24"}, {"HSV4", "HSVx32"},
        {"YUY2", "YUV422_8_YUYV"}, {"UYVY", "YUV422_8_UYVY"}, {"Y411", "YUV411_8_UYYVYY"},
        {"Y412", "YUV411_8_YYUYYV"}, {"I420", "YUV420_YUV_planar"}, {"YV12", "YUV420_YVU_planar"},
        {"SGB6", "YUV420_YVU_semiplanar"}, {"YU8p", "YUV8 planar"}, {"YUGp", "YUV16 planar"},
        {"YUfp", "YUV32 planar"}, {"P180", "Polarization Mono8 90 45 135 0"},
        {"P280", "Polarization Bayer8 90 45 135 0"}, {"P116", "Polarization Mono16 90 45 135 0"},
        {"P216", "Polarization Bayer16 90 45 135 0"}, {"P1CP", "Polarization Mono12 packed 90 45 135 0"},
        {"P2CP", "Polarization Bayer12 packed 90 45 135 0"}, {"P1Cp", "Polarization Mono12 spacked 90 45 135 0"},
        {"P2Cp", "Polarization Bayer12 spacked 90 45 135 0"}, {"ADI1", "Polarization ADI Mono8"},
        {"ADI2", "Polarization ADI Mono16"}, {"ADC1", "Polarization ADI RGB8"}, {"ADC2", "Polarization ADI RGB16"},
        {"ADp1", "Polarization ADI Mono8 planar"}, {"ADp2", "Polarization ADI Mono16 planar"},
        {"PPM1", "Polarization Packed8"}, {"PPM2", "Polarization Packed16"}, {"PPB1", "Polarization Packed8 Bayer BG"},
        {"PPB2", "Polarization Packed16 Bayer BG"}, {"PWL1", "PWL RGGB 12-bit mipi-packed"},
        {"PWL2", "PWL RGGB 16-bit, lowest 12-bit data"}, {"PWL3", "PWL RGGB 16-bit, highest 12-bit data"},
        {"MJPG", "MJPG"},
    };
    // If two rows shared a code, the set would hold fewer entries than the table has rows, and the
    // count check at the end would fail.
    std::set<uint32_t> codes;
    for (const auto& [code, name] : names) {
        // Streaming the code into the failure message names the failing row.
        EXPECT_EQ(fourcc_to_name(img::make_fourcc(code)), name) << code;
        codes.insert(img::make_fourcc(code));
    }
    EXPECT_EQ(codes.size(), 92u);
    // Zero gets the text "NULL", but an unlisted code gets an empty string rather than its own
    // characters.
    EXPECT_EQ(fourcc_to_name(0), "NULL");
    EXPECT_EQ(fourcc_to_name(img::make_fourcc("XXXX")), "");
}

TEST(FourccNames, ShortNames)
{
    // The short name agrees with the display name for the zero code.
    EXPECT_EQ(fourcc_to_short_name(0), "NULL");
    EXPECT_EQ(fourcc_to_short_name(img::make_fourcc("BGR3")), "BGR24");
    EXPECT_EQ(fourcc_to_short_name(img::make_fourcc("BGR4")), "BGRA32");
    EXPECT_EQ(fourcc_to_short_name(img::make_fourcc("RGB6")), "BGRA64");
    // Outside the BGR codes, the short name is the four code characters themselves, not the
    // display name "Mono8".
    EXPECT_EQ(fourcc_to_short_name(img::make_fourcc("Y800")), "Y800");
    EXPECT_EQ(fourcc_to_short_name(img::make_fourcc("Y10 ")), "Y10 ");
    // make_fourcc of a two-character string leaves the upper bytes zero. The short name keeps all
    // four bytes, NULs included. The length-taking std::string constructor is needed because the
    // plain one would stop at the first NUL.
    EXPECT_EQ(fourcc_to_short_name(img::make_fourcc("AB")), std::string("AB\0\0", 4));
}

TEST(FourccNames, TypeTexts)
{
    // The layout is "[display name] (width/height)".
    EXPECT_EQ(img_type_to_string(make_img_type(img::make_fourcc("Y800"), 640, 480)), "[Mono8] (640/480)");
    // An unknown code prints its four characters here, unlike fourcc_to_name, which gives "". A
    // negative width is printed as it is.
    EXPECT_EQ(img_type_to_string({img::make_fourcc("XXXX"), -3, 2, 0}), "[XXXX] (-3/2)");
    EXPECT_EQ(img_type_to_string({0, 1, 1, 0}), "[NULL] (1/1)");
    // The argument's own size is printed, not a recomputed one.
    EXPECT_EQ(img_type_to_string_with_size(img_type{img::make_fourcc("BGR4"), 2, 2, 99}), "[BGRA32] (2/2) [99]");
    // The descriptor overload prints the same bracketed name and dimensions, followed by the size
    // field.
    img_descriptor d{img::make_fourcc("YUY2"), 4, 2, 7, 0, {}};
    EXPECT_EQ(img_type_to_string_with_size(d), "[YUV422_8_YUYV] (4/2) [7]");
    // Without a type, only "width/height" is printed, and the sign of each value is kept.
    EXPECT_EQ(dim_to_string(640, -480), "640/-480");
}

} // namespace
} // namespace img
