/*
 * Maps PFNC pixel-format codes to FOURCC codes and back, and looks up PFNC names and descriptions.
 * The correspondence is one small table scanned linearly in either direction, so the order of its
 * rows decides the result wherever a FOURCC has two PFNC codes. Names and descriptions come from a
 * second table kept sorted by code. A code can therefore be found in it by binary search, while a
 * lookup by name has to scan the whole table.
 */
#include "img/pfnc.h"

#include "img/fourcc.h"

#include <algorithm>
#include <array>

namespace img {
namespace {

using namespace fourcc;

// A pfnc of 0 marks a FOURCC with no PFNC counterpart; such rows make fourcc_to_pfnc return 0 for
// those codes.
struct pfnc_row
{
    uint32_t pfnc;
    uint32_t fourcc;
};

// Both lookups scan from the first row: "YUY2" maps to the first of its two PFNC codes.
constexpr std::array<pfnc_row, 93> correspondence{{
    {pfnc::Mono8, Y800}, {pfnc::Mono10, Y10}, {pfnc::Mono10p, Y10p},
    {pfnc::Mono12, Y12}, {pfnc::Mono12p, Y12p}, {pfnc::Mono16, Y16},
    {pfnc::BayerBG8, BA81}, {pfnc::BayerBG10, BG10}, {pfnc::BayerBG10p, BGAp},
    {pfnc::BayerBG12, BG12}, {pfnc::BayerBG12p, BGCp}, {pfnc::BayerBG16, BG16},
    {pfnc::BayerGB8, GBRG}, {pfnc::BayerGB10, GB10}, {pfnc::BayerGB10p, GBAp},
    {pfnc::BayerGB12, GB12}, {pfnc::BayerGB12p, GBCp}, {pfnc::BayerGB16, GB16},
    {pfnc::BayerGR8, GRBG}, {pfnc::BayerGR10, BA10}, {pfnc::BayerGR10p, GRAp},
    {pfnc::BayerGR12, BA12}, {pfnc::BayerGR12p, GRCp}, {pfnc::BayerGR16, BA16},
    {pfnc::BayerRG8, RGGB}, {pfnc::BayerRG10, RG10}, {pfnc::BayerRG10p, RGAp},
    {pfnc::BayerRG12, RG12}, {pfnc::BayerRG12p, RGCp}, {pfnc::BayerRG16, RG16},
    {pfnc::BGRa8, BGR4}, {pfnc::BGRa16, RGB6}, {pfnc::BGR8, BGR3},
    {pfnc::Mono12Packed, Y12P}, {pfnc::BayerBG12Packed, BGCP}, {pfnc::BayerGB12Packed, GBCP},
    {pfnc::BayerGR12Packed, GRCP}, {pfnc::BayerRG12Packed, RGCP}, {pfnc::YUV422_8, YUY2},
    {pfnc::YCbCr422_8, YUY2}, {pfnc::YCbCr411_8_CbYYCrYY, Y411}, {pfnc::YCbCr411_8, Y412},
    {pfnc::YCbCr422_8_CbYCrY, UYVY}, {pfnc::YCbCr420_8_YY_CrCb_Semiplanar, SGB6}, {pfnc::Planar_I420, I420},
    {pfnc::Planar_YV12, YV12}, {pfnc::Data8, RAW1}, {pfnc::Data16, RAW2},
    {pfnc::Data32, RAW4}, {pfnc::Data32f, RAWf}, {pfnc::PolarizedADIMono8, ADI1},
    {pfnc::PolarizedADIMono16, ADI2}, {pfnc::PolarizedADIRGB8, ADC1}, {pfnc::PolarizedADIRGB16, ADC2},
    {pfnc::PolarizedMono8, P180}, {pfnc::PolarizedMono12p, P1Cp}, {pfnc::PolarizedMono16, P116},
    {pfnc::PolarizedMono12Packed, P1CP}, {pfnc::PolarizedBayerBG8, P280}, {pfnc::PolarizedBayerBG12p, P2Cp},
    {pfnc::PolarizedBayerBG16, P216}, {pfnc::PolarizedBayerBG12Packed, P2CP}, {pfnc::PolarizedQuadMono8, PPM1},
    {pfnc::PolarizedQuadMono16, PPM2}, {pfnc::PolarizedQuadBG8, PPB1}, {pfnc::PolarizedQuadBG16, PPB2},
    {pfnc::QxMono10g, Y10P}, {pfnc::QxMono12g, Y1DP}, {pfnc::QxBayerBG10g, BGAP},
    {pfnc::QxBayerGB10g, GBAP}, {pfnc::QxBayerGR10g, GRAP}, {pfnc::QxBayerRG10g, RGAP},
    {pfnc::QxBayerBG12g, BGDP}, {pfnc::QxBayerGB12g, GBDP}, {pfnc::QxBayerGR12g, GRDP},
    {pfnc::QxBayerRG12g, RGDP}, {0, RAW3}, {0, MONf},
    {0, BGf0}, {0, GBf0}, {0, BAf0},
    {0, RGf0}, {0, YU8p}, {0, YUGp},
    {0, YUfp}, {0, ADp1}, {0, ADp2},
    {0, HSV3}, {0, HSV4}, {0, PWL1},
    {0, PWL3}, {0, PWL2}, {0, MJPG},
}};

// Each row carries a name and a description together; both point at static strings.
struct name_row
{
    uint32_t pfnc;
    const char* name;
    const char* description;
};

// The two checks below fix the row count at 310 and require ascending pfnc order, which the binary
// search in find_name depends on; a row added out of order stops the build.
constexpr name_row names[] = {
#include "pfnc_names.inc"
};
static_assert(std::size(names) == 310);
static_assert(std::is_sorted(std::begin(names), std::end(names),
                             [](const name_row& a, const name_row& b) { return a.pfnc < b.pfnc; }));

const name_row* find_name(uint32_t pfnc) noexcept
{
    // lower_bound yields the first row whose code is not below pfnc. The equality test then turns
    // "would be inserted here" into a miss, so a code lying between two listed codes lands on the
    // larger one and gives null.
    const auto* it = std::lower_bound(std::begin(names), std::end(names), pfnc,
                                      [](const name_row& r, uint32_t v) { return r.pfnc < v; });
    return it != std::end(names) && it->pfnc == pfnc ? it : nullptr;
}

} // namespace

uint32_t fourcc_to_pfnc(uint32_t code) noexcept
{
    // A FOURCC listed with a PFNC of 0 (MJPG, for example) returns that 0, the same result as a
    // FOURCC absent from the table.
    const auto* it = std::find_if(correspondence.begin(), correspondence.end(),
                                  [code](const pfnc_row& r) { return r.fourcc == code; });
    return it != correspondence.end() ? it->pfnc : 0;
}

uint32_t pfnc_to_fourcc(uint32_t pfnc) noexcept
{
    // Needed because rows for FOURCCs without a PFNC code hold 0. Without this check, 0 would
    // match the first such row and return RAW3.
    if (pfnc == 0) {
        return 0;
    }
    const auto* it = std::find_if(correspondence.begin(), correspondence.end(),
                                  [pfnc](const pfnc_row& r) { return r.pfnc == pfnc; });
    return it != correspondence.end() ? it->fourcc : 0;
}

const char* pfnc_to_name(uint32_t pfnc) noexcept
{
    // Both text lookups go through find_name, so for one code the name and the description are
    // either both null or both set.
    const name_row* row = find_name(pfnc);
    return row != nullptr ? row->name : nullptr;
}

const char* pfnc_to_description(uint32_t pfnc) noexcept
{
    const name_row* row = find_name(pfnc);
    return row != nullptr ? row->description : nullptr;
}

uint32_t pfnc_from_name(std::string_view name) noexcept
{
    // Linear, because the table is ordered by code, not by name. The comparison is exact and
    // case-sensitive, and a name listed twice gives the row that comes first, the smaller code.
    const auto* it = std::find_if(std::begin(names), std::end(names),
                                  [name](const name_row& r) { return name == r.name; });
    return it != std::end(names) ? it->pfnc : 0;
}

} // namespace img
