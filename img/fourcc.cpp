/*
 * Describes every known pixel format code: bit depth, colour kind, the block of pixels that share
 * storage and, for planar formats, the layout of each plane. The rows are built and sorted by code
 * at compile time, with static checks on their count and uniqueness. get_fourcc_info,
 * get_plane_count and is_planar look them up by binary search. Two smaller tables, searched
 * linearly, give the Bayer phase and the bit packing of Bayer and mono formats to get_bayer_phase
 * and get_packing_kind. Unknown codes get default results: fourcc_info{}, one plane, phase gb or
 * packing_kind{}.
 */
#include "img/fourcc.h"

#include <algorithm>
#include <array>

namespace img {
namespace {

using namespace fourcc;

// Bit set passed to make_info; each bit becomes one boolean of fourcc_info, and bits combine with
// |, as in f_mono | f_float.
enum flag : uint8_t
{
    none = 0,
    f_mono = 1,
    f_yuv = 2,
    f_float = 4,
    f_hsv = 8,
    f_pol = 16,
    f_pwl = 32,
};

struct info_row
{
    uint32_t code;
    fourcc_info info;
};

// Builds a format description from a bit depth, flag bits and the block of pixels that share
// storage, such as 4 x 1 for 10-bit packed formats where four pixels fill five bytes; the planes
// keep fourcc_info's defaults.
constexpr fourcc_info make_info(int32_t bpp, uint8_t flags, uint32_t block_w = 1, uint32_t block_h = 1)
{
    fourcc_info i;
    i.bits_per_pixel = bpp;
    i.mono = (flags & f_mono) != 0;
    i.yuv = (flags & f_yuv) != 0;
    i.is_float = (flags & f_float) != 0;
    i.hsv = (flags & f_hsv) != 0;
    i.polarization = (flags & f_pol) != 0;
    i.pwl = (flags & f_pwl) != 0;
    i.block_width = block_w;
    i.block_height = block_h;
    return i;
}

constexpr fourcc_info with_planes(fourcc_info i, std::initializer_list<fourcc_plane_info> planes)
{
    i.plane_count = static_cast<uint32_t>(planes.size());
    std::copy(planes.begin(), planes.end(), i.planes);
    return i;
}

constexpr fourcc_info m8 = make_info(8, f_mono);
constexpr fourcc_info m16 = make_info(16, f_mono);
constexpr fourcc_info mf = make_info(32, f_mono | f_float);
constexpr fourcc_info b8 = make_info(8, none);
constexpr fourcc_info b16 = make_info(16, none);
// Four 10-bit pixels form one packed group; b12pk below pairs two 12-bit pixels.
constexpr fourcc_info b10pk = make_info(10, none, 4);
constexpr fourcc_info b12pk = make_info(12, none, 2);
constexpr fourcc_info bf = make_info(32, f_float);
// 4:2:0 with a 2 x 2 block and an average of 12 bits per pixel: a full 8-bit luma plane plus two
// 8-bit chroma planes whose entries carry 2, 2 where luma carries 1, 1, halving them in both
// directions.
constexpr fourcc_info yuv420 = with_planes(make_info(12, f_yuv, 2, 2),
                                           {{Y800, 8, 1, 1}, {RAW1, 8, 2, 2}, {RAW1, 8, 2, 2}});
// The polarisation mosaics repeat over 2 x 2 pixels at 8, 16 or 12 bits.
constexpr fourcc_info pol_quad8 = make_info(8, f_pol, 2, 2);
constexpr fourcc_info pol_quad16 = make_info(16, f_pol, 2, 2);
constexpr fourcc_info pol_quad12 = make_info(12, f_pol, 2, 2);
constexpr fourcc_info pol32 = make_info(32, f_pol);
constexpr fourcc_info pol64 = make_info(64, f_pol);

// Rows are listed by format family; std::sort in a constant expression then orders them by code,
// which find_row's binary search needs. Adding a row means raising the count in the static_assert
// below.
constexpr auto sorted_rows()
{
    std::array rows{
        info_row{Y800, m8}, info_row{RAW1, m8},
        info_row{Y10, m16}, info_row{Y12, m16}, info_row{Y16, m16}, info_row{RAW2, m16},
        info_row{RAW3, make_info(24, f_mono)},
        info_row{RAW4, make_info(32, f_mono)},
        info_row{MONf, mf}, info_row{RAWf, mf},
        info_row{Y10P, make_info(10, f_mono, 4)}, info_row{Y10p, make_info(10, f_mono, 4)},
        info_row{Y12P, make_info(12, f_mono, 2)}, info_row{Y1DP, make_info(12, f_mono, 2)},
        info_row{Y12p, make_info(12, f_mono, 2)},
        info_row{BA81, b8}, info_row{GBRG, b8}, info_row{GRBG, b8}, info_row{RGGB, b8},
        info_row{BA10, b16}, info_row{GB10, b16}, info_row{BG10, b16}, info_row{RG10, b16},
        info_row{BA12, b16}, info_row{GB12, b16}, info_row{BG12, b16}, info_row{RG12, b16},
        info_row{BA16, b16}, info_row{GB16, b16}, info_row{BG16, b16}, info_row{RG16, b16},
        info_row{BGAP, b10pk}, info_row{GBAP, b10pk}, info_row{GRAP, b10pk}, info_row{RGAP, b10pk},
        info_row{BGAp, b10pk}, info_row{GBAp, b10pk}, info_row{GRAp, b10pk}, info_row{RGAp, b10pk},
        info_row{BGCP, b12pk}, info_row{GBCP, b12pk}, info_row{GRCP, b12pk}, info_row{RGCP, b12pk},
        info_row{BGDP, b12pk}, info_row{GBDP, b12pk}, info_row{GRDP, b12pk}, info_row{RGDP, b12pk},
        info_row{BGCp, b12pk}, info_row{GBCp, b12pk}, info_row{GRCp, b12pk}, info_row{RGCp, b12pk},
        info_row{BAf0, bf}, info_row{GBf0, bf}, info_row{BGf0, bf}, info_row{RGf0, bf},
        info_row{BGR3, make_info(24, none)},
        info_row{BGR4, make_info(32, none)},
        info_row{RGB6, make_info(64, none)},
        info_row{HSV3, make_info(24, f_hsv)},
        info_row{HSV4, make_info(32, f_hsv)},
        info_row{YUY2, make_info(16, f_yuv, 2)}, info_row{UYVY, make_info(16, f_yuv, 2)},
        info_row{Y411, make_info(12, f_yuv, 4)}, info_row{Y412, make_info(12, f_yuv, 4)},
        info_row{I420, yuv420}, info_row{YV12, yuv420},
        info_row{SGB6, with_planes(make_info(12, f_yuv, 2, 2), {{Y800, 8, 1, 1}, {RAW2, 16, 2, 2}})},
        info_row{YU8p, with_planes(make_info(24, f_yuv), {{Y800, 8, 1, 1}, {RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}})},
        info_row{YUGp, with_planes(make_info(48, f_yuv), {{Y16, 16, 1, 1}, {RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}})},
        info_row{YUfp, with_planes(make_info(96, f_yuv | f_float),
                                   {{MONf, 32, 1, 1}, {RAW4, 32, 1, 1}, {RAW4, 32, 1, 1}})},
        info_row{P180, pol_quad8}, info_row{P280, pol_quad8},
        info_row{P116, pol_quad16}, info_row{P216, pol_quad16},
        info_row{P1CP, pol_quad12}, info_row{P2CP, pol_quad12}, info_row{P1Cp, pol_quad12}, info_row{P2Cp, pol_quad12},
        info_row{ADI1, pol32}, info_row{PPM1, pol32}, info_row{PPB1, pol32},
        info_row{ADI2, pol64}, info_row{PPM2, pol64}, info_row{PPB2, pol64}, info_row{ADC1, pol64},
        info_row{ADC2, make_info(128, f_pol)},
        info_row{ADp1, with_planes(make_info(8, f_pol),
                                   {{RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}})},
        info_row{ADp2, with_planes(make_info(16, f_pol),
                                   {{RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}})},
        info_row{PWL1, make_info(12, f_pwl, 2)},
        info_row{PWL2, make_info(16, f_pwl)}, info_row{PWL3, make_info(16, f_pwl)},
        info_row{MJPG, make_info(0, none)},
    };
    std::sort(rows.begin(), rows.end(), [](const info_row& a, const info_row& b) { return a.code < b.code; });
    return rows;
}

constexpr auto info_rows = sorted_rows();
static_assert(info_rows.size() == 92);
// After sorting, equal codes would sit next to each other, so checking adjacent pairs catches
// every duplicate row at compile time.
static_assert(std::adjacent_find(info_rows.begin(), info_rows.end(), [](const info_row& a, const info_row& b) {
                  return a.code == b.code;
              }) == info_rows.end());

// lower_bound finds the first row whose code is not below the one sought, and the equality test
// turns a miss into null; a code that falls between two entries lands on the larger one and fails
// the test.
const info_row* find_row(uint32_t code) noexcept
{
    const auto* it = std::lower_bound(info_rows.begin(), info_rows.end(), code,
                                      [](const info_row& r, uint32_t c) { return r.code < c; });
    return it != info_rows.end() && it->code == code ? &*it : nullptr;
}

// Pairs a code with the packing_kind value that get_packing_kind and get_bayer_phase read.
struct phase_row
{
    uint32_t code;
    packing_kind packing;
};

using namespace bayer_phase;

// The Bayer codes and the packing kind of the packed ones; Bayer codes without a packing kind
// carry pack_none here.
constexpr std::array bayer_rows{
    phase_row{BA81, {pack_none, false, bg}}, phase_row{GBRG, {pack_none, false, gb}},
    phase_row{GRBG, {pack_none, false, gr}}, phase_row{RGGB, {pack_none, false, rg}},
    phase_row{BG16, {pack_none, false, bg}}, phase_row{GB16, {pack_none, false, gb}},
    phase_row{BA16, {pack_none, false, gr}}, phase_row{RG16, {pack_none, false, rg}},
    phase_row{BGf0, {pack_none, false, bg}}, phase_row{GBf0, {pack_none, false, gb}},
    phase_row{BAf0, {pack_none, false, gr}}, phase_row{RGf0, {pack_none, false, rg}},
    phase_row{PWL1, {pack_none, false, rg}}, phase_row{PWL2, {pack_none, false, rg}},
    phase_row{PWL3, {pack_none, false, rg}},
    phase_row{BG10, {pack_10_in_16, false, bg}}, phase_row{GB10, {pack_10_in_16, false, gb}},
    phase_row{BA10, {pack_10_in_16, false, gr}}, phase_row{RG10, {pack_10_in_16, false, rg}},
    phase_row{BGAP, {pack_10_mipi, false, bg}}, phase_row{GBAP, {pack_10_mipi, false, gb}},
    phase_row{GRAP, {pack_10_mipi, false, gr}}, phase_row{RGAP, {pack_10_mipi, false, rg}},
    phase_row{BGAp, {pack_10_pfnc, false, bg}}, phase_row{GBAp, {pack_10_pfnc, false, gb}},
    phase_row{GRAp, {pack_10_pfnc, false, gr}}, phase_row{RGAp, {pack_10_pfnc, false, rg}},
    phase_row{BG12, {pack_12_in_16, false, bg}}, phase_row{GB12, {pack_12_in_16, false, gb}},
    phase_row{BA12, {pack_12_in_16, false, gr}}, phase_row{RG12, {pack_12_in_16, false, rg}},
    phase_row{BGDP, {pack_12_mipi, false, bg}}, phase_row{GBDP, {pack_12_mipi, false, gb}},
    phase_row{GRDP, {pack_12_mipi, false, gr}}, phase_row{RGDP, {pack_12_mipi, false, rg}},
    phase_row{BGCP, {pack_12_gige, false, bg}}, phase_row{GBCP, {pack_12_gige, false, gb}},
    phase_row{GRCP, {pack_12_gige, false, gr}}, phase_row{RGCP, {pack_12_gige, false, rg}},
    phase_row{BGCp, {pack_12_pfnc, false, bg}}, phase_row{GBCp, {pack_12_pfnc, false, gb}},
    phase_row{GRCp, {pack_12_pfnc, false, gr}}, phase_row{RGCp, {pack_12_pfnc, false, rg}},
};

// The mono packed formats, with the same packing kinds as the Bayer ones; the boolean is true in
// every row here, false in every Bayer row, and every row carries phase rg.
constexpr std::array mono_packing_rows{
    phase_row{Y10, {pack_10_in_16, true, rg}}, phase_row{Y10P, {pack_10_mipi, true, rg}},
    phase_row{Y10p, {pack_10_pfnc, true, rg}},    phase_row{Y12, {pack_12_in_16, true, rg}},
    phase_row{Y1DP, {pack_12_mipi, true, rg}},   phase_row{Y12P, {pack_12_gige, true, rg}},
    phase_row{Y12p, {pack_12_pfnc, true, rg}},
};

// Linear search; the larger table holds 43 rows.
template <std::size_t N>
const phase_row* find_phase_row(const std::array<phase_row, N>& rows, uint32_t code) noexcept
{
    const auto* it = std::find_if(rows.begin(), rows.end(), [code](const phase_row& r) { return r.code == code; });
    return it != rows.end() ? &*it : nullptr;
}

} // namespace

fourcc_info get_fourcc_info(uint32_t code) noexcept
{
    const info_row* row = find_row(code);
    return row != nullptr ? row->info : fourcc_info{};
}

// An unknown code counts as one plane, so callers fall back to single-plane handling.
uint32_t get_plane_count(uint32_t code) noexcept
{
    const info_row* row = find_row(code);
    return row != nullptr ? row->info.plane_count : 1;
}

bool is_planar(uint32_t code) noexcept
{
    return get_plane_count(code) > 1;
}

// Only codes in bayer_rows have a phase of their own; every other code, mono or unknown, gets gb.
int32_t get_bayer_phase(uint32_t code) noexcept
{
    const phase_row* row = find_phase_row(bayer_rows, code);
    return row != nullptr ? row->packing.phase : gb;
}

// Mono codes are checked first. Bayer codes count only when packed, so the 8-bit, 16-bit, float
// and PWL Bayer codes, like all other codes, get packing_kind{}.
packing_kind get_packing_kind(uint32_t code) noexcept
{
    if (const phase_row* row = find_phase_row(mono_packing_rows, code)) {
        return row->packing;
    }
    if (const phase_row* row = find_phase_row(bayer_rows, code); row != nullptr && row->packing.kind != pack_none) {
        return row->packing;
    }
    return {};
}

} // namespace img
