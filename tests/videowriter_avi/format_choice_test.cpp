// The stored format chosen for each camera pixel format and setting, and the errors when none fits.
#include <videowriter_avi/vidwrite_avi_convert.h>

#include <img/fourcc.h>
#include <img/pfnc.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zt5::test {
namespace {

using vidwrite::AviFileFormat;

constexpr ImageType image(uint32_t pfnc, uint32_t width = 64, uint32_t height = 48) { return {pfnc, width, height}; }

std::string name_of(uint32_t pfnc)
{
    const char* name = img::pfnc_to_name(pfnc);
    return name != nullptr ? name : fmt::format("{:#010x}", pfnc);
}

TEST(FormatChoice, DestinationFourccOfEachStoredFormat)
{
    const struct
    {
        int32_t format;
        uint32_t fourcc;
    } cases[] = {
        {0, 0}, {1, img::fourcc::Y800}, {2, img::fourcc::BGR3}, {3, img::fourcc::BGR4},
        {4, img::fourcc::Y800}, {5, img::fourcc::YUY2}, {6, 0}, {-1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vidwrite::fourcc_for_format(static_cast<AviFileFormat>(c.format)), c.fourcc) << c.format;
    }
}

struct choice_case
{
    uint32_t pfnc;
    AviFileFormat setting;
    bool bayer_as_mono;
    std::optional<AviFileFormat> stored;  // empty: refused
    uint32_t src_fourcc = 0;              // what the frames are converted from, when stored
};

constexpr auto Auto = AviFileFormat::Auto;
constexpr auto RGB8 = AviFileFormat::RGB8;
constexpr auto RGB24 = AviFileFormat::RGB24;
constexpr auto RGB32 = AviFileFormat::RGB32;
constexpr auto Y800 = AviFileFormat::Y800;
constexpr auto YUY2 = AviFileFormat::YUY2;

// Auto by pixel format, with and without the Bayer setting; explicit choices; the fallback.
const choice_case choice_cases[] = {
    {0x01080001, Auto, false, RGB8, img::fourcc::Y800},   // Mono8: palette grey, not Y800
    {0x01080001, Auto, true, RGB8, img::fourcc::Y800},
    {0x010A0046, Auto, false, RGB8, img::fourcc::Y10p},   // Mono10p
    {0x010C0006, Auto, false, RGB8, img::fourcc::Y12P},   // Mono12Packed
    {0x010C0047, Auto, false, RGB8, img::fourcc::Y12p},   // Mono12p
    {0x01100007, Auto, false, RGB8, img::fourcc::Y16},    // Mono16
    {0x01080009, Auto, false, RGB24, img::fourcc::RGGB},  // BayerRG8: demosaiced
    {0x01080009, Auto, true, RGB8, img::fourcc::Y800},    // ... or its raw samples as grey
    {0x01080008, Auto, true, RGB8, img::fourcc::Y800},    // BayerGR8
    {0x0108000A, Auto, false, RGB24, img::fourcc::GBRG},  // BayerGB8
    {0x0108000B, Auto, false, RGB24, img::fourcc::BA81},  // BayerBG8
    {0x010A0052, Auto, false, RGB24, img::fourcc::BGAp},  // BayerBG10p
    {0x010A0058, Auto, true, RGB8, img::fourcc::Y10p},    // BayerRG10p
    {0x010C002B, Auto, false, RGB24, img::fourcc::RGCP},  // BayerRG12Packed
    {0x010C002D, Auto, true, RGB8, img::fourcc::Y12P},    // BayerBG12Packed
    {0x010C0055, Auto, false, RGB24, img::fourcc::GBCp},  // BayerGB12p
    {0x010C0059, Auto, true, RGB8, img::fourcc::Y12p},    // BayerRG12p
    {0x0110002E, Auto, false, RGB24, img::fourcc::BA16},  // BayerGR16
    {0x01100031, Auto, true, RGB8, img::fourcc::Y16},     // BayerBG16
    {0x02100032, Auto, false, YUY2, img::fourcc::YUY2},   // YUV422_8
    {0x0210003B, Auto, true, YUY2, img::fourcc::YUY2},    // YCbCr422_8
    {0x02180015, Auto, false, RGB24, img::fourcc::BGR3},  // BGR8
    {0x02200017, Auto, false, RGB32, img::fourcc::BGR4},  // BGRa8
    // Outside the table: RGB24 when the pipeline can reach BGR, whatever the Bayer setting says.
    {0x0110000D, Auto, false, RGB24, img::fourcc::RG10},  // BayerRG10
    {0x0110000D, Auto, true, RGB24, img::fourcc::RG10},   // unpacked 10-bit Bayer stays Bayer
    {0x020C003C, Auto, false, RGB24, img::fourcc::Y411},  // YUV411_8_UYYVYY
    {0x12345678, Auto, false, std::nullopt},
    // Explicit choices.
    {0x01080001, Y800, false, Y800, img::fourcc::Y800},
    {0x01080001, RGB32, false, RGB32, img::fourcc::Y800},
    {0x01080009, RGB32, true, RGB32, img::fourcc::Y800},  // grey BGRA from the raw samples
    {0x01080009, Y800, false, Y800, img::fourcc::RGGB},
    {0x02200017, RGB24, false, std::nullopt},  // no BGRa to BGR conversion
    {0x02100032, YUY2, false, YUY2, img::fourcc::YUY2},   // 5 written to the register directly
    {0x01080001, YUY2, false, std::nullopt},              // no grey to YUV 4:2:2 conversion
    {0x12345678, RGB24, false, std::nullopt},
};

TEST(FormatChoice, StoredFormatOfEachPixelFormatAndSetting)
{
    for (const auto& c : choice_cases) {
        SCOPED_TRACE(fmt::format("{} setting {} bayer-as-mono {}", name_of(c.pfnc), static_cast<int>(c.setting),
                                 c.bayer_as_mono));
        const ImageType type = image(c.pfnc);
        auto result = vidwrite::select_transform(type, c.setting, c.bayer_as_mono);
        if (!c.stored) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code(), 8);
            EXPECT_EQ(result.error().message(), c.setting == Auto
                                                    ? "Unable to decide AVI format for pixel format."
                                                    : "Unable to convert from buffer pixel format to the selected "
                                                      "AVI format.");
            continue;
        }
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->file_format, *c.stored);
        EXPECT_NE(result->state, nullptr);
        EXPECT_EQ(result->src_type, img::make_img_type(c.src_fourcc, 64, 48));
        EXPECT_EQ(result->dst_type, img::make_img_type(vidwrite::fourcc_for_format(*c.stored), 64, 48));
    }
}

TEST(FormatChoice, ValuesThatAreNoStoredFormatAreRefused)
{
    for (const int32_t value : {6, 7, 1000, -1}) {
        const auto result = vidwrite::select_transform(image(0x01080001), static_cast<AviFileFormat>(value), false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), 2);
        EXPECT_EQ(result.error().message(), "Invalid file_format");
        EXPECT_EQ(result.error().level(), 4);
    }
}

TEST(FormatChoice, ImageByteSize)
{
    const struct
    {
        uint32_t width, height, bits;
        int32_t size;
    } cases[] = {
        {640, 480, 8, 307200},
        {5, 3, 10, 18},           // 6.25 bytes a row, truncated
        {32767, 32767, 16, 2147352578},
        {32768, 32768, 16, 0},    // 2^31
        {0xFFFFFFFF, 1, 64, 0},   // the row alone does not fit
        {0, 100, 24, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vidwrite::image_byte_size(c.width, c.height, c.bits), c.size) << c.width << "x" << c.height;
    }
}

} // namespace
} // namespace zt5::test
