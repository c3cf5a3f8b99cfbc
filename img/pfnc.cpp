#include "img/pfnc.h"

#include "img/fourcc.h"

#include <algorithm>
#include <array>

namespace img {
namespace {

using namespace fourcc;

struct pfnc_row
{
    uint32_t pfnc;
    uint32_t fourcc;
};

// Both lookups scan from the first row: "YUY2" maps to the first of its two PFNC codes.
constexpr std::array<pfnc_row, 93> correspondence{{
    {0x01080001, Y800}, {0x01100003, Y10},  {0x010A0046, Y10p}, {0x01100005, Y12},  {0x010C0047, Y12p},
    {0x01100007, Y16},  {0x0108000B, BA81}, {0x0110000F, BG10}, {0x010A0052, BGAp}, {0x01100013, BG12},
    {0x010C0053, BGCp}, {0x01100031, BG16}, {0x0108000A, GBRG}, {0x0110000E, GB10}, {0x010A0054, GBAp},
    {0x01100012, GB12}, {0x010C0055, GBCp}, {0x01100030, GB16}, {0x01080008, GRBG}, {0x0110000C, BA10},
    {0x010A0056, GRAp}, {0x01100010, BA12}, {0x010C0057, GRCp}, {0x0110002E, BA16}, {0x01080009, RGGB},
    {0x0110000D, RG10}, {0x010A0058, RGAp}, {0x01100011, RG12}, {0x010C0059, RGCp}, {0x0110002F, RG16},
    {0x02200017, BGR4}, {0x02400051, RGB6}, {0x02180015, BGR3}, {0x010C0006, Y12P}, {0x010C002D, BGCP},
    {0x010C002C, GBCP}, {0x010C002A, GRCP}, {0x010C002B, RGCP}, {0x02100032, YUY2}, {0x0210003B, YUY2},
    {0x020C003C, Y411}, {0x020C005A, Y412}, {0x02100043, UYVY}, {0x020C0114, SGB6}, {0x820C0120, I420},
    {0x820C0121, YV12}, {0x01080116, RAW1}, {0x01100118, RAW2}, {0x0120011A, RAW4}, {0x0120011C, RAWf},
    {0x82200100, ADI1}, {0x82400101, ADI2}, {0x82400102, ADC1}, {0x82800103, ADC2}, {0x8108000A, P180},
    {0x810C000B, P1Cp}, {0x8110000C, P116}, {0x810C0010, P1CP}, {0x8108000D, P280}, {0x810C000E, P2Cp},
    {0x8110000F, P216}, {0x810C0011, P2CP}, {0x82200104, PPM1}, {0x82400105, PPM2}, {0x82200106, PPB1},
    {0x82400107, PPB2}, {0x810A0110, Y10P}, {0x810C0111, Y1DP}, {0x810A0114, BGAP}, {0x810A0115, GBAP},
    {0x810A0116, GRAP}, {0x810A0117, RGAP}, {0x810C0118, BGDP}, {0x810C0119, GBDP}, {0x810C011A, GRDP},
    {0x810C011B, RGDP}, {0, RAW3},          {0, MONf},          {0, BGf0},          {0, GBf0},
    {0, BAf0},          {0, RGf0},          {0, YU8p},          {0, YUGp},          {0, YUfp},
    {0, ADp1},          {0, ADp2},          {0, HSV3},          {0, HSV4},          {0, PWL1},
    {0, PWL3},          {0, PWL2},          {0, MJPG},
}};

struct name_row
{
    uint32_t pfnc;
    const char* name;
    const char* description;
};

constexpr name_row names[] = {
#include "pfnc_names.inc"
};
static_assert(std::size(names) == 310);
static_assert(std::is_sorted(std::begin(names), std::end(names),
                             [](const name_row& a, const name_row& b) { return a.pfnc < b.pfnc; }));

const name_row* find_name(uint32_t pfnc) noexcept
{
    const auto* it = std::lower_bound(std::begin(names), std::end(names), pfnc,
                                      [](const name_row& r, uint32_t v) { return r.pfnc < v; });
    return it != std::end(names) && it->pfnc == pfnc ? it : nullptr;
}

} // namespace

uint32_t fourcc_to_pfnc(uint32_t code) noexcept
{
    const auto* it = std::find_if(correspondence.begin(), correspondence.end(),
                                  [code](const pfnc_row& r) { return r.fourcc == code; });
    return it != correspondence.end() ? it->pfnc : 0;
}

uint32_t pfnc_to_fourcc(uint32_t pfnc) noexcept
{
    if (pfnc == 0) {
        return 0;
    }
    const auto* it = std::find_if(correspondence.begin(), correspondence.end(),
                                  [pfnc](const pfnc_row& r) { return r.pfnc == pfnc; });
    return it != correspondence.end() ? it->fourcc : 0;
}

const char* pfnc_to_name(uint32_t pfnc) noexcept
{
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
    const auto* it = std::find_if(std::begin(names), std::end(names),
                                  [name](const name_row& r) { return name == r.name; });
    return it != std::end(names) ? it->pfnc : 0;
}

} // namespace img
