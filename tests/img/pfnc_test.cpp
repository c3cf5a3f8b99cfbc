/*
 * Holds the FOURCC to PFNC correspondence as a table of rows and checks the library against it in
 * both directions. One test walks every row: forward mapping, reverse mapping where a code exists,
 * and name plus reverse name lookup where a name exists. The other tests cover descriptions of the
 * library's own codes above 0x81000000, and names and descriptions of standard and deprecated
 * codes. They also cover the strictness of name lookup and the null results for unknown codes.
 */
#include <img/fourcc.h>
#include <img/pfnc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace img {
namespace {

// One expected mapping. A zero pfnc means the FOURCC has no PFNC code at all.
struct correspondence_row
{
    // Four characters, converted with make_fourcc at each use.
    const char* fourcc;
    // Zero doubles as the "no code" marker and as the code whose name is "InvalidPixelFormat".
    uint32_t pfnc;
    const char* name;  // null: no name
};

// The 93 rows of the correspondence, in order.
const std::vector<correspondence_row> correspondence = {
    {"Y800", 0x01080001, "Mono8"}, {"Y10 ", 0x01100003, "Mono10"}, {"Y10p", 0x010A0046, "Mono10p"},
    {"Y12 ", 0x01100005, "Mono12"}, {"Y12p", 0x010C0047, "Mono12p"}, {"Y16 ", 0x01100007, "Mono16"},
    {"BA81", 0x0108000B, "BayerBG8"}, {"BG10", 0x0110000F, "BayerBG10"}, {"BGAp", 0x010A0052, "BayerBG10p"},
    {"BG12", 0x01100013, "BayerBG12"}, {"BGCp", 0x010C0053, "BayerBG12p"}, {"BG16", 0x01100031, "BayerBG16"},
    {"GBRG", 0x0108000A, "BayerGB8"}, {"GB10", 0x0110000E, "BayerGB10"}, {"GBAp", 0x010A0054, "BayerGB10p"},
    {"GB12", 0x01100012, "BayerGB12"}, {"GBCp", 0x010C0055, "BayerGB12p"}, {"GB16", 0x01100030, "BayerGB16"},
    {"GRBG", 0x01080008, "BayerGR8"}, {"BA10", 0x0110000C, "BayerGR10"}, {"GRAp", 0x010A0056, "BayerGR10p"},
    {"BA12", 0x01100010, "BayerGR12"}, {"GRCp", 0x010C0057, "BayerGR12p"}, {"BA16", 0x0110002E, "BayerGR16"},
    {"RGGB", 0x01080009, "BayerRG8"}, {"RG10", 0x0110000D, "BayerRG10"}, {"RGAp", 0x010A0058, "BayerRG10p"},
    {"RG12", 0x01100011, "BayerRG12"}, {"RGCp", 0x010C0059, "BayerRG12p"}, {"RG16", 0x0110002F, "BayerRG16"},
    {"BGR4", 0x02200017, "BGRa8"}, {"RGB6", 0x02400051, "BGRa16"}, {"BGR3", 0x02180015, "BGR8"},
    {"Y12P", 0x010C0006, "Mono12Packed"}, {"BGCP", 0x010C002D, "BayerBG12Packed"},
    {"GBCP", 0x010C002C, "BayerGB12Packed"}, {"GRCP", 0x010C002A, "BayerGR12Packed"},
    {"RGCP", 0x010C002B, "BayerRG12Packed"}, {"YUY2", 0x02100032, "YUV422_8"}, {"YUY2", 0x0210003B, "YCbCr422_8"},
    {"Y411", 0x020C003C, "YCbCr411_8_CbYYCrYY"}, {"Y412", 0x020C005A, "YCbCr411_8"},
    {"UYVY", 0x02100043, "YCbCr422_8_CbYCrY"}, {"SGB6", 0x020C0114, "YCbCr420_8_YY_CrCb_Semiplanar"},
    {"I420", 0x820C0120, nullptr}, {"YV12", 0x820C0121, nullptr}, {"RAW1", 0x01080116, "Data8"},
    {"RAW2", 0x01100118, "Data16"}, {"RAW4", 0x0120011A, "Data32"}, {"RAWf", 0x0120011C, "Data32f"},
    {"ADI1", 0x82200100, "PolarizedADIMono8"}, {"ADI2", 0x82400101, "PolarizedADIMono16"},
    {"ADC1", 0x82400102, "PolarizedADIRGB8"}, {"ADC2", 0x82800103, "PolarizedADIRGB16"},
    {"P180", 0x8108000A, "PolarizedMono8"}, {"P1Cp", 0x810C000B, "PolarizedMono12p"},
    {"P116", 0x8110000C, "PolarizedMono16"}, {"P1CP", 0x810C0010, "PolarizedMono12Packed"},
    {"P280", 0x8108000D, "PolarizedBayerBG8"}, {"P2Cp", 0x810C000E, "PolarizedBayerBG12p"},
    {"P216", 0x8110000F, "PolarizedBayerBG16"}, {"P2CP", 0x810C0011, "PolarizedBayerBG12Packed"},
    {"PPM1", 0x82200104, "PolarizedQuadMono8"}, {"PPM2", 0x82400105, "PolarizedQuadMono16"},
    {"PPB1", 0x82200106, "PolarizedQuadBG8"}, {"PPB2", 0x82400107, "PolarizedQuadBG16"},
    {"Y10P", 0x810A0110, "QxMono10g"}, {"Y1DP", 0x810C0111, "QxMono12g"}, {"BGAP", 0x810A0114, "QxBayerBG10g"},
    {"GBAP", 0x810A0115, "QxBayerGB10g"}, {"GRAP", 0x810A0116, "QxBayerGR10g"}, {"RGAP", 0x810A0117, "QxBayerRG10g"},
    {"BGDP", 0x810C0118, "QxBayerBG12g"}, {"GBDP", 0x810C0119, "QxBayerGB12g"}, {"GRDP", 0x810C011A, "QxBayerGR12g"},
    {"RGDP", 0x810C011B, "QxBayerRG12g"}, {"RAW3", 0, nullptr}, {"MONf", 0, nullptr}, {"BGf0", 0, nullptr},
    {"GBf0", 0, nullptr}, {"BAf0", 0, nullptr}, {"RGf0", 0, nullptr}, {"YU8p", 0, nullptr}, {"YUGp", 0, nullptr},
    {"YUfp", 0, nullptr}, {"ADp1", 0, nullptr}, {"ADp2", 0, nullptr}, {"HSV3", 0, nullptr}, {"HSV4", 0, nullptr},
    {"PWL1", 0, nullptr}, {"PWL3", 0, nullptr}, {"PWL2", 0, nullptr}, {"MJPG", 0, nullptr},
};

TEST(PfncCorrespondence, BothDirectionsFollowTheRows)
{
    // ASSERT rather than EXPECT stops the test here, so a table of the wrong length is not walked
    // against stale expectations.
    ASSERT_EQ(correspondence.size(), 93u);
    for (const correspondence_row& r : correspondence) {
        // Every failure inside the loop is tagged with the row's FOURCC.
        SCOPED_TRACE(r.fourcc);
        // The first row of a FOURCC wins: "YUY2" maps to YUV422_8.
        EXPECT_EQ(fourcc_to_pfnc(img::make_fourcc(r.fourcc)), std::string(r.fourcc) == "YUY2" ? 0x02100032u : r.pfnc);
        // The reverse direction is checked only for rows with a code, because many FOURCCs share
        // zero and zero cannot map back to any one of them. Both YUY2 rows pass this check: each
        // of their two codes maps back to YUY2.
        if (r.pfnc != 0) {
            EXPECT_EQ(pfnc_to_fourcc(r.pfnc), img::make_fourcc(r.fourcc));
        }
        // Names are looked up for every row, including the code-less ones, which exercises the
        // zero code.
        const char* name = pfnc_to_name(r.pfnc);
        // Zero is named "InvalidPixelFormat" rather than returning null.
        if (r.pfnc == 0) {
            EXPECT_STREQ(name, "InvalidPixelFormat");
        } else if (r.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            EXPECT_STREQ(name, r.name);
            // Each named code must round-trip through the name lookup.
            EXPECT_EQ(pfnc_from_name(r.name), r.pfnc);
        }
    }
    // The second YUY2 code maps to the same FOURCC even though the forward direction only ever
    // yields the first.
    EXPECT_EQ(pfnc_to_fourcc(0x0210003B), img::make_fourcc("YUY2"));
    EXPECT_EQ(pfnc_to_fourcc(0), 0u);
    // A valid PFNC code with no FOURCC in the table maps to zero.
    EXPECT_EQ(pfnc_to_fourcc(0x01100025), 0u);  // Mono14
    // An all-ones code is outside the table and also gives zero.
    EXPECT_EQ(pfnc_to_fourcc(0xFFFFFFFF), 0u);
    EXPECT_EQ(fourcc_to_pfnc(0), 0u);
    // An unlisted FOURCC gets no PFNC code.
    EXPECT_EQ(fourcc_to_pfnc(img::make_fourcc("XXXX")), 0u);
}

// Covers the codes at or above 0x81000000 that appear in the correspondence, which are not
// standard PFNC values.
TEST(PfncNames, OwnCodes)
{
    // Only the ten grouped codes carry a written description. Their descriptions are checked here;
    // their names were checked in the correspondence test.
    const std::vector<std::pair<uint32_t, const char*>> described = {
        {0x810A0110, "Monochrome 10-bit grouped"}, {0x810C0111, "Monochrome 12-bit grouped"},
        {0x810A0114, "Bayer Blue-Green 10-bit grouped"}, {0x810A0115, "Bayer Green-Blue 10-bit grouped"},
        {0x810A0116, "Bayer Green-Red 10-bit grouped"}, {0x810A0117, "Bayer Red-Green 10-bit grouped"},
        {0x810C0118, "Bayer Blue-Green 12-bit grouped"}, {0x810C0119, "Bayer Green-Blue 12-bit grouped"},
        {0x810C011A, "Bayer Green-Red 12-bit grouped"}, {0x810C011B, "Bayer Red-Green 12-bit grouped"},
    };
    for (const auto& [code, text] : described) {
        // The code is printed in hexadecimal on failure, which makes the row easy to find.
        EXPECT_STREQ(pfnc_to_description(code), text) << std::hex << code;
    }
    // The polarisation codes are described by their names.
    for (const correspondence_row& r : correspondence) {
        // Rows with a null name are turned into "" before starts_with, which avoids building a
        // std::string from a null pointer. Code-less rows fail the first condition. Both the 0x81
        // and the 0x82 polarisation rows qualify.
        if (r.pfnc >= 0x81000000 && std::string(r.name ? r.name : "").starts_with("Polarized")) {
            EXPECT_STREQ(pfnc_to_description(r.pfnc), r.name);
        }
    }
    // I420 and YV12 have codes in the table but neither a name nor a description.
    EXPECT_EQ(pfnc_to_name(0x820C0120), nullptr);
    EXPECT_EQ(pfnc_to_description(0x820C0121), nullptr);
    // An unknown code gives null for both lookups, not "InvalidPixelFormat".
    EXPECT_EQ(pfnc_to_name(0xFFFFFFFF), nullptr);
    EXPECT_EQ(pfnc_to_description(0xFFFFFFFF), nullptr);
}

// Covers standard PFNC codes, including deprecated rows whose descriptions differ from the usual
// wording.
TEST(PfncNames, StandardCodesIncludingTheExceptionRows)
{
    struct named
    {
        uint32_t pfnc;
        const char* name;
        const char* description;
    };
    // Mono10Packed and Mono10p share a description, so descriptions are not unique and are never
    // looked up in reverse. Only names are.
    const std::vector<named> cases = {
        {0x00000000, "InvalidPixelFormat", "Invalid pixel format value"},
        {0x010A00CA, "R10_Deprecated", "Deprecated because size field is wrong"},
        {0x010C00D3, "B12_Deprecated", "Deprecated because size field is wrong"},
        {0x01100120, "R10", "Red 10-bit"},
        {0x01100109, "BayerGR14", "Bayer Green-Red 14-bit"},
        {0x010800C4, "Confidence1", "Confidence 1-bit unpacked"},
        {0x0110006D, "SCF1WBWG16", "Sparse Color Filter #1 White-Blue-White-Green 16-bit unpacked"},
        {0x010C0004, "Mono10Packed", "Monochrome 10-bit packed"},
        {0x010A0046, "Mono10p", "Monochrome 10-bit packed"},
        {0x02100035, "RGB565p", "Red-Green-Blue 5/6/5-bit packed"},
        {0x02100036, "BGR565p", "Blue-Green-Red 5/6/5-bit packed"},
        {0x02180020, "YUV8_UYV", "YUV 4:4:4 8-bit"},
        {0x020C0114, "YCbCr420_8_YY_CrCb_Semiplanar", "YCbCr 4:2:0 8-bit YY/CrCb Semiplanar"},
        {0x01080001, "Mono8", "Monochrome 8-bit"},
        {0x0110000F, "BayerBG10", "Bayer Blue-Green 10-bit unpacked"},
        {0x01100025, "Mono14", "Monochrome 14-bit unpacked"},
    };
    for (const named& c : cases) {
        SCOPED_TRACE(c.name);
        // STREQ compares text, so the lookups must return non-null for every case.
        EXPECT_STREQ(pfnc_to_name(c.pfnc), c.name);
        EXPECT_STREQ(pfnc_to_description(c.pfnc), c.description);
        // Case zero returns 0 from pfnc_from_name("InvalidPixelFormat"), the same value an unknown
        // name gives. The caller cannot tell the two apart from the result alone.
        EXPECT_EQ(pfnc_from_name(c.name), c.pfnc);
    }
    // Name lookup is exact: a different letter case, a trailing space, a bare prefix or the empty
    // string all give 0.
    for (const char* unknown : {"", "mono8", "Mono8 ", "Mono"}) {
        EXPECT_EQ(pfnc_from_name(unknown), 0u) << unknown;
    }
    // A code between two known codes has neither.
    EXPECT_EQ(pfnc_to_name(0x01080003), nullptr);
    // Descriptions follow the same rule: a code that falls between listed codes has none.
    EXPECT_EQ(pfnc_to_description(0x01080003), nullptr);
}

} // namespace
} // namespace img
