/*
 * Tests the FOURCC helpers. make_fourcc packs up to four characters into a code, and fourcc_text
 * turns a code back into four characters. get_fourcc_info, get_plane_count, is_planar,
 * get_bayer_phase and get_packing_kind are each checked against a hand-written table. Each
 * info_case row groups codes that share one record, and expected_info turns that row into the
 * fourcc_info the lookup should return. The record test also counts distinct codes, so a missing
 * table entry shows up. Codes outside the table must give the default record.
 */
#include <img/fourcc.h>
#include <img/names.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace img {
namespace {

// The first character in the lowest byte, case kept; the text form gives the characters back.
TEST(Fourcc, CodesFromTheirCharacters)
{
    struct code_case
    {
        // Only the first four characters of the text count, so the view may be shorter or longer
        // than four.
        std::string_view text;
        uint32_t code;
    };
    // Missing characters count as zero bytes, so "AB" gives 0x4241 and "" gives 0. Extra
    // characters are dropped, so "RGB6 and more" gives the same code as "RGB6". For "Y800", 'Y'
    // (0x59) goes in the lowest byte, then '8' (0x38), then two '0' (0x30), giving 0x30303859. The
    // 0xFF and 0x80 bytes come out unchanged, with no sign extension into the higher bytes.
    const code_case cases[] = {
        {"Y800", 0x30303859}, {"Y10 ", 0x20303159}, {"Y10p", 0x70303159}, {"Y10P", 0x50303159},
        {"\xFF\x01\x80 ", 0x208001FF}, {"AB", 0x4241}, {"", 0}, {"RGB6 and more", 0x36424752},
    };
    for (const code_case& c : cases) {
        EXPECT_EQ(make_fourcc(c.text), c.code) << c.text;
    }
    // The static_assert proves make_fourcc can run at compile time and agrees with the named
    // fourcc constants.
    static_assert(make_fourcc("BGR4") == fourcc::BGR4);
    EXPECT_EQ(img::fourcc_text(0x30303859), "Y800");
    EXPECT_EQ(img::fourcc_text(0x208001FF), "\xFF\x01\x80 ");
    // A zero code gives four NUL characters, not an empty string.
    EXPECT_EQ(img::fourcc_text(0), std::string(4, '\0'));
}

// One row per group of codes that must all report the same fourcc_info.
struct info_case
{
    std::vector<std::string> codes;
    int32_t bpp;
    std::string flags;  // letters: m mono, y yuv, f float, h hsv, p polarization, w pwl
    // Block sizes are the pixel group a format packs together, such as 4 x 1 for the 10-bit packed
    // codes and 2 x 2 for 4:2:0.
    uint32_t block_w, block_h;
    std::vector<fourcc_plane_info> planes;  // empty: one plane
};

// Every row of the FOURCC table, as the format reference groups them.
const std::vector<info_case>& info_cases()
{
    // Planar rows list, for each plane, a code, its bits per pixel and two subsampling factors.
    // For example, I420 has a full-size 8-bit luma plane and two chroma planes at 2, 2. MJPG has
    // no fixed depth, so it reports 0 bits.
    static const std::vector<info_case> cases = {
        {{"Y800", "RAW1"}, 8, "m", 1, 1, {}},
        {{"Y10 ", "Y12 ", "Y16 ", "RAW2"}, 16, "m", 1, 1, {}},
        {{"RAW3"}, 24, "m", 1, 1, {}},
        {{"RAW4"}, 32, "m", 1, 1, {}},
        {{"MONf", "RAWf"}, 32, "mf", 1, 1, {}},
        {{"Y10P", "Y10p"}, 10, "m", 4, 1, {}},
        {{"Y12P", "Y1DP", "Y12p"}, 12, "m", 2, 1, {}},
        {{"BA81", "GBRG", "GRBG", "RGGB"}, 8, "", 1, 1, {}},
        {{"BA10", "GB10", "BG10", "RG10", "BA12", "GB12", "BG12", "RG12", "BA16", "GB16", "BG16", "RG16"}, 16, "", 1, 1, {}},
        {{"BGAP", "GBAP", "GRAP", "RGAP", "BGAp", "GBAp", "GRAp", "RGAp"}, 10, "", 4, 1, {}},
        {{"BGCP", "GBCP", "GRCP", "RGCP", "BGDP", "GBDP", "GRDP", "RGDP", "BGCp", "GBCp", "GRCp", "RGCp"}, 12, "", 2, 1, {}},
        {{"BAf0", "GBf0", "BGf0", "RGf0"}, 32, "f", 1, 1, {}},
        {{"BGR3"}, 24, "", 1, 1, {}},
        {{"BGR4"}, 32, "", 1, 1, {}},
        {{"RGB6"}, 64, "", 1, 1, {}},
        {{"HSV3"}, 24, "h", 1, 1, {}},
        {{"HSV4"}, 32, "h", 1, 1, {}},
        {{"YUY2", "UYVY"}, 16, "y", 2, 1, {}},
        {{"Y411", "Y412"}, 12, "y", 4, 1, {}},
        {{"I420", "YV12"}, 12, "y", 2, 2, {{img::make_fourcc("Y800"), 8, 1, 1}, {img::make_fourcc("RAW1"), 8, 2, 2}, {img::make_fourcc("RAW1"), 8, 2, 2}}},
        {{"SGB6"}, 12, "y", 2, 2, {{img::make_fourcc("Y800"), 8, 1, 1}, {img::make_fourcc("RAW2"), 16, 2, 2}}},
        {{"YU8p"}, 24, "y", 1, 1, {{img::make_fourcc("Y800"), 8, 1, 1}, {img::make_fourcc("RAW1"), 8, 1, 1}, {img::make_fourcc("RAW1"), 8, 1, 1}}},
        {{"YUGp"}, 48, "y", 1, 1, {{img::make_fourcc("Y16 "), 16, 1, 1}, {img::make_fourcc("RAW2"), 16, 1, 1}, {img::make_fourcc("RAW2"), 16, 1, 1}}},
        {{"YUfp"}, 96, "yf", 1, 1, {{img::make_fourcc("MONf"), 32, 1, 1}, {img::make_fourcc("RAW4"), 32, 1, 1}, {img::make_fourcc("RAW4"), 32, 1, 1}}},
        {{"P180", "P280"}, 8, "p", 2, 2, {}},
        {{"P116", "P216"}, 16, "p", 2, 2, {}},
        {{"P1CP", "P2CP", "P1Cp", "P2Cp"}, 12, "p", 2, 2, {}},
        {{"ADI1", "PPM1", "PPB1"}, 32, "p", 1, 1, {}},
        {{"ADI2", "PPM2", "PPB2", "ADC1"}, 64, "p", 1, 1, {}},
        {{"ADC2"}, 128, "p", 1, 1, {}},
        {{"ADp1"}, 8, "p", 1, 1, std::vector<fourcc_plane_info>(4, {img::make_fourcc("RAW1"), 8, 1, 1})},
        {{"ADp2"}, 16, "p", 1, 1, std::vector<fourcc_plane_info>(4, {img::make_fourcc("RAW2"), 16, 1, 1})},
        {{"PWL1"}, 12, "w", 2, 1, {}},
        {{"PWL2", "PWL3"}, 16, "w", 1, 1, {}},
        {{"MJPG"}, 0, "", 1, 1, {}},
    };
    return cases;
}

// Each boolean is set when its letter appears anywhere in flags. plane_count is 1 for an empty
// plane list and the list length otherwise. Planes that are not listed keep fourcc_info's default
// values.
fourcc_info expected_info(const info_case& c)
{
    fourcc_info i;
    i.bits_per_pixel = c.bpp;
    i.mono = c.flags.find('m') != std::string::npos;
    i.yuv = c.flags.find('y') != std::string::npos;
    i.is_float = c.flags.find('f') != std::string::npos;
    i.hsv = c.flags.find('h') != std::string::npos;
    i.polarization = c.flags.find('p') != std::string::npos;
    i.pwl = c.flags.find('w') != std::string::npos;
    i.block_width = c.block_w;
    i.block_height = c.block_h;
    i.plane_count = c.planes.empty() ? 1 : static_cast<uint32_t>(c.planes.size());
    // The planes array of fourcc_info must hold at least four entries, the most any row lists
    // (ADp1, ADp2).
    for (std::size_t p = 0; p < c.planes.size(); ++p) {
        i.planes[p] = c.planes[p];
    }
    return i;
}

TEST(FourccInfo, EveryListedCodeHasItsRecord)
{
    // The set removes repeated codes, so the count below checks distinct table entries, not listed
    // strings.
    std::set<uint32_t> seen;
    for (const info_case& c : info_cases()) {
        for (const std::string& code : c.codes) {
            SCOPED_TRACE(code);
            const fourcc_info got = get_fourcc_info(img::make_fourcc(code));
            EXPECT_EQ(got, expected_info(c));
            EXPECT_EQ(get_plane_count(img::make_fourcc(code)), got.plane_count);
            // A code is planar exactly when it has more than one plane.
            EXPECT_EQ(is_planar(img::make_fourcc(code)), got.plane_count > 1);
            seen.insert(img::make_fourcc(code));
        }
    }
    // A code listed in two rows would be counted once and push the total below 92.
    EXPECT_EQ(seen.size(), 92u);
}

TEST(FourccInfo, UnlistedCodesGiveTheDefaultRecord)
{
    // The lookup is exact: lowercase "y800" and "Y10" without its trailing space are unknown
    // codes.
    for (const char* code : {"", "y800", "Y10", "XXXX", "BGR5"}) {
        SCOPED_TRACE(code);
        const fourcc_info got = get_fourcc_info(img::make_fourcc(code));
        // The default record marks an unknown depth as -1, unlike MJPG's 0.
        EXPECT_EQ(got.bits_per_pixel, -1);
        EXPECT_FALSE(got.mono || got.yuv || got.is_float || got.hsv || got.polarization || got.pwl);
        EXPECT_EQ(got.block_width, 1u);
        EXPECT_EQ(got.block_height, 1u);
        EXPECT_EQ(got.plane_count, 1u);
        for (const fourcc_plane_info& p : got.planes) {
            EXPECT_EQ(p, (fourcc_plane_info{0, 0, 1, 1}));
        }
        EXPECT_EQ(get_plane_count(img::make_fourcc(code)), 1u);
        EXPECT_FALSE(is_planar(img::make_fourcc(code)));
    }
    EXPECT_EQ(fourcc::Y800, 0x30303859u);
    EXPECT_EQ(fourcc::BGR4, 0x34524742u);
}

TEST(BayerPhase, EveryCodeByPhase)
{
    // The phases 0 to 3 follow the rows BG, GB, GR, RG. The PWL codes report phase 3. Every
    // non-Bayer code falls back to 1.
    const std::vector<std::pair<int32_t, std::vector<std::string>>> rows = {
        {0, {"BA81", "BG10", "BG12", "BG16", "BGf0", "BGAP", "BGAp", "BGCP", "BGDP", "BGCp"}},
        {1, {"GBRG", "GB10", "GB12", "GB16", "GBf0", "GBAP", "GBAp", "GBCP", "GBDP", "GBCp"}},
        {2, {"GRBG", "BA10", "BA12", "BA16", "BAf0", "GRAP", "GRAp", "GRCP", "GRDP", "GRCp"}},
        {3, {"RGGB", "RG10", "RG12", "RG16", "RGf0", "RGAP", "RGAp", "RGCP", "RGDP", "RGCp", "PWL1", "PWL2", "PWL3"}},
        // Not Bayer: the same value as GBRG.
        {1, {"Y800", "", "XXXX", "P280", "P2CP", "PPB1", "ADC1", "BGR4", "Y10 ", "I420"}},
    };
    for (const auto& [phase, codes] : rows) {
        for (const std::string& code : codes) {
            SCOPED_TRACE(code);
            EXPECT_EQ(get_bayer_phase(img::make_fourcc(code)), phase);
        }
    }
}

TEST(PackingKind, EveryPackedCodeAndSomeOthers)
{
    struct row
    {
        std::vector<std::string> codes;
        int32_t kind;
        bool mono;
    };
    // Kinds 0 to 6 cover the unpacked, packed and MIPI layouts of 10- and 12-bit data. Each mono
    // code is paired with its four Bayer variants.
    const std::vector<row> rows = {
        {{"Y10 "}, 0, true},  {{"BG10", "GB10", "BA10", "RG10"}, 0, false},
        {{"Y10P"}, 1, true},  {{"BGAP", "GBAP", "GRAP", "RGAP"}, 1, false},
        {{"Y10p"}, 2, true},  {{"BGAp", "GBAp", "GRAp", "RGAp"}, 2, false},
        {{"Y12 "}, 3, true},  {{"BG12", "GB12", "BA12", "RG12"}, 3, false},
        {{"Y1DP"}, 4, true},  {{"BGDP", "GBDP", "GRDP", "RGDP"}, 4, false},
        {{"Y12P"}, 5, true},  {{"BGCP", "GBCP", "GRCP", "RGCP"}, 5, false},
        {{"Y12p"}, 6, true},  {{"BGCp", "GBCp", "GRCp", "RGCp"}, 6, false},
    };
    for (const row& r : rows) {
        for (std::size_t i = 0; i < r.codes.size(); ++i) {
            SCOPED_TRACE(r.codes[i]);
            // Mono codes carry phase 3; the Bayer codes their phases in the order BG, GB, GR, RG.
            const int32_t phase = r.mono ? 3 : static_cast<int32_t>(i);
            EXPECT_EQ(get_packing_kind(img::make_fourcc(r.codes[i])), (packing_kind{r.kind, r.mono, phase}));
        }
    }
    // 16-bit, 8-bit, PWL, polarisation and unknown codes all give kind 7 with mono false and phase
    // 3. Here, mono false holds even for mono codes such as "Y16 ".
    for (const char* code : {"Y16 ", "BA16", "BG16", "Y800", "BA81", "PWL1", "P1CP", "P1Cp", "P2CP", "P2Cp", "", "RAW2"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(get_packing_kind(img::make_fourcc(code)), (packing_kind{7, false, 3}));
    }
}

} // namespace
} // namespace img
