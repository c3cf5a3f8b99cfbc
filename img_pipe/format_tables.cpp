/*
 * Holds two constant tables and answers queries over them: conversions from one FOURCC to another,
 * and in-place operations on one FOURCC. Each row names its formats, a factory that builds the
 * transform record, and the capability flags offered for it. Rows are built at compile time from
 * zero-padded lists, and a zero ends every list. Lookups scan the rows in table order and the
 * first row listing the format or pair wins; its factory is called with the image types, and the
 * record gets the row's flags. Hidden rows are matched by lookups but left out of the
 * supported-format lists.
 */
#include "format_tables.h"

#include "transform_helper.h"

#include <img/fourcc.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace img_pipe {
namespace {

using namespace img::fourcc;

// Sets byte i to 1 for each index in the set and leaves every other byte 0; a repeated index just
// sets the same byte again.
constexpr capability_bytes caps(std::initializer_list<std::size_t> set)
{
    capability_bytes c{};
    for (std::size_t i : set) {
        c[i] = 1;
    }
    return c;
}

namespace cap = capability;
// The named sets are shared by many rows; a row's set becomes the capabilities of every record
// built from it, whatever the factory put there.
constexpr capability_bytes c0_6 = caps({cap::colour_matrix, cap::white_balance, cap::saturation_hue,
                                        cap::brightness_contrast, cap::sharpness_denoise, cap::gamma,
                                        cap::tonemapping});
constexpr capability_bytes c3_6 = caps({cap::brightness_contrast, cap::sharpness_denoise, cap::gamma, cap::tonemapping});
constexpr capability_bytes c2_6 = caps({cap::saturation_hue, cap::brightness_contrast, cap::sharpness_denoise,
                                        cap::gamma, cap::tonemapping});
constexpr capability_bytes c2_4 = caps({cap::saturation_hue, cap::brightness_contrast, cap::sharpness_denoise});
constexpr capability_bytes c1_1 = caps({cap::white_balance});
constexpr capability_bytes c7 = caps({cap::colour_polarisation});
constexpr capability_bytes c8 = caps({cap::mono_polarisation});
constexpr capability_bytes c0_6_9 = caps({cap::colour_matrix, cap::white_balance, cap::saturation_hue,
                                          cap::brightness_contrast, cap::sharpness_denoise, cap::gamma,
                                          cap::tonemapping, cap::pwl_gain});
// A row with this set offers none of the capabilities.
constexpr capability_bytes c_none = {};

using list7 = std::array<uint32_t, 7>;
using list3 = std::array<uint32_t, 3>;

// The unused slots of each list7 stay 0, and that 0 ends the list when it is searched or copied
// out, so a list holds at most seven formats.
constexpr list7 b8{BA81, GBRG, GRBG, RGGB};
constexpr list7 b10{BG10, GB10, BA10, RG10};
constexpr list7 b10p{BGAp, GBAp, GRAp, RGAp};
constexpr list7 b10P{BGAP, GBAP, GRAP, RGAP};
constexpr list7 b12{BG12, GB12, BA12, RG12};
constexpr list7 b12p{BGCp, GBCp, GRCp, RGCp};
constexpr list7 b12P{BGCP, GBCP, GRCP, RGCP};
constexpr list7 b12D{BGDP, GBDP, GRDP, RGDP};
constexpr list7 b16{BG16, GB16, BA16, RG16};
constexpr list7 deep_mono{Y10, Y10p, Y10P, Y12, Y12P, Y1DP, Y12p};
// Each raw_ list groups the deeper Bayer formats that share the raw destination rows below; BA10,
// for example, is under raw_gr, so BA10 to BA16 picks the unpack-then-white-balance row.
constexpr list7 raw_gr{BA10, GRAp, GRAP, BA12, GRCP, GRCp, GRDP};
constexpr list7 raw_rg{RG10, RGAp, RGAP, RG12, RGCP, RGCp, RGDP};
constexpr list7 raw_gb{GB10, GBAp, GBAP, GB12, GBCP, GBCp, GBDP};
constexpr list7 raw_bg{BG10, BGAp, BGAP, BG12, BGCP, BGCp, BGDP};
constexpr list7 yuv_packed{YUY2, Y412, Y411};

// A one-format list; the other six slots stay 0.
constexpr list7 one(uint32_t a)
{
    return {a};
}

// Copies all seven source and three destination slots, padding included, so the row's lists end
// where the given lists do.
constexpr conversion_row row(const list7& src, const list3& dst, const capability_bytes& c,
                             conversion_factory factory)
{
    conversion_row r{};
    std::copy(src.begin(), src.end(), r.src_fourccs);
    std::copy(dst.begin(), dst.end(), r.dst_fourccs);
    r.factory = factory;
    r.capabilities = c;
    return r;
}

// Only supported_destinations and supported_sources read this flag; lookups and index queries
// still find a hidden row.
constexpr conversion_row hidden(conversion_row r)
{
    r.flags |= row_flags::hidden;
    return r;
}

// A row's factory (last argument of `row`) belongs to its routine family.
namespace th = impl::transform_helper;

// Short names for factories used by several rows; each keeps the function's own type.
constexpr auto mono_same = th::make_transform_Mono8or16_to_Mono8or16;
constexpr auto mono_to_bgra32 = th::make_transform_MonoXX_to_BGRA32;
constexpr auto mono_to_mono = th::make_transform_MonoXX_to_Mono8or16;
constexpr auto mono_to_planar = th::make_transform_MONOXX_to_YUV411_planar;
constexpr auto bayer8_to_bgr = th::make_transform_bayer8_to_bgr;
constexpr auto deep_to_bgra64 = th::make_transform_by10or12or16_to_bgra64;
constexpr auto deep_to_bgra32 = th::make_transform_by10or12or16_to_bgra32;
constexpr auto unpack_wb = th::make_transform_unpack_then_white_balance;
constexpr auto by8_raw = th::make_transform_by8_to_raw8;
constexpr auto by16_raw = th::make_transform_by16_to_raw16;
constexpr auto by1x_raw = th::make_transform_by1x_to_raw16;
constexpr auto deep_to_mono8 = th::make_transform_BayerXX_to_MONO8;
constexpr auto deep_to_mono16 = th::make_transform_BayerXX_to_MONO16;
constexpr auto polarization = th::make_transform_polarization_img_to_XX;

// The size equals the 91 rows listed; a row added without raising it fails to compile. Rows are
// grouped by kind, but order still matters: if two rows listed the same pair, the earlier would
// win every lookup. P180 to BGR4, for instance, gets the c8 set, while P180 to RAW1 gets none.
constexpr std::array<conversion_row, 91> conversion_table{
    // Mono.
    row(one(Y16), {Y16}, c3_6, mono_same),
    row(one(Y16), {BGR4}, c3_6, mono_to_bgra32),
    row(one(Y16), {Y800}, c3_6, mono_to_mono),
    row(one(Y16), {I420, YV12}, c3_6, mono_to_planar),
    row(one(Y800), {Y800}, c3_6, mono_same),
    row(one(Y800), {BGR3, BGR4}, c3_6, th::make_transform_MONO8_to_BGRx),
    row(one(Y800), {I420, YV12}, c3_6, th::make_transform_MONO8_to_YUV411_planar),
    row(deep_mono, {Y16, Y800}, c3_6, mono_to_mono),
    row(deep_mono, {BGR4}, c3_6, mono_to_bgra32),
    row(deep_mono, {I420, YV12}, c3_6, mono_to_planar),
    // Bayer to colour.
    row(b8, {BGR4, BGR3}, c0_6, bayer8_to_bgr),
    row(b10, {RGB6}, c0_6, deep_to_bgra64), row(b10p, {RGB6}, c0_6, deep_to_bgra64),
    row(b10P, {RGB6}, c0_6, deep_to_bgra64), row(b12, {RGB6}, c0_6, deep_to_bgra64),
    row(b12p, {RGB6}, c0_6, deep_to_bgra64), row(b12P, {RGB6}, c0_6, deep_to_bgra64),
    row(b12D, {RGB6}, c0_6, deep_to_bgra64), row(b16, {RGB6}, c0_6, deep_to_bgra64),
    row(b10, {BGR4, BGR3}, c0_6, deep_to_bgra32), row(b10p, {BGR4, BGR3}, c0_6, deep_to_bgra32),
    row(b10P, {BGR4, BGR3}, c0_6, deep_to_bgra32), row(b12p, {BGR4, BGR3}, c0_6, deep_to_bgra32),
    row(b12P, {BGR4, BGR3}, c0_6, deep_to_bgra32), row(b12D, {BGR4, BGR3}, c0_6, deep_to_bgra32),
    row(b12, {BGR4, BGR3}, c0_6, deep_to_bgra32), row(b16, {BGR4, BGR3}, c0_6, deep_to_bgra32),
    row(b8, {I420, YV12}, c0_6, bayer8_to_bgr),
    row(b10, {I420, YV12}, c0_6, deep_to_bgra32), row(b10p, {I420, YV12}, c0_6, deep_to_bgra32),
    row(b10P, {I420, YV12}, c0_6, deep_to_bgra32), row(b12p, {I420, YV12}, c0_6, deep_to_bgra32),
    row(b12P, {I420, YV12}, c0_6, deep_to_bgra32), row(b12D, {I420, YV12}, c0_6, deep_to_bgra32),
    row(b12, {I420, YV12}, c0_6, deep_to_bgra32), row(b16, {I420, YV12}, c0_6, deep_to_bgra32),
    // Bayer to raw: unpack, then white balance.
    row(raw_gr, {BA16, GRBG, RAW1}, c1_1, unpack_wb), row(raw_rg, {RG16, RGGB, RAW1}, c1_1, unpack_wb),
    row(raw_gb, {GB16, GBRG, RAW1}, c1_1, unpack_wb), row(raw_bg, {BG16, BA81, RAW1}, c1_1, unpack_wb),
    row(one(BA81), {BA81, RAW1}, c1_1, by8_raw), row(one(GBRG), {GBRG, RAW1}, c1_1, by8_raw),
    row(one(GRBG), {GRBG, RAW1}, c1_1, by8_raw), row(one(RGGB), {RGGB, RAW1}, c1_1, by8_raw),
    row(one(BG16), {BG16, RAW2}, c1_1, by16_raw), row(one(GB16), {GB16, RAW2}, c1_1, by16_raw),
    row(one(BA16), {BA16, RAW2}, c1_1, by16_raw), row(one(RG16), {RG16, RAW2}, c1_1, by16_raw),
    row(raw_gr, {RAW2}, c1_1, by1x_raw), row(raw_rg, {RAW2}, c1_1, by1x_raw), row(raw_gb, {RAW2}, c1_1, by1x_raw),
    row(raw_bg, {RAW2}, c1_1, by1x_raw),
    // YUV.
    row(one(YUY2), {YUY2}, c2_4, th::make_transform_yuv_to_yuv_via_yuv8p),
    row(one(Y412), {Y412}, c2_4, th::make_transform_yuv_to_yuv_via_yuv8p),
    row(one(Y411), {Y411}, c2_4, th::make_transform_yuv_to_yuv_via_yuv8p),
    row({YUY2, Y412, Y411, I420, YV12}, {BGR3, BGR4}, c_none, th::make_transform_yuv_to_bgr),
    row(yuv_packed, {I420, YV12}, c_none, th::make_transform_yuv_packed_to_yuv_planar),
    // PWL.
    row({PWL1, PWL2, PWL3}, {RGf0}, c1_1, th::make_transform_pwl_to_float_image),
    row({PWL1, PWL2, PWL3}, {BGR4}, c0_6_9, th::make_transform_pwl_bayer_to_x),
    // Plain colour and mono.
    hidden(row(one(BGR4), {BGR4}, c_none, th::make_transform_bgr_to_bgr)),
    hidden(row(one(BGR3), {BGR3}, c_none, th::make_transform_bgr_to_bgr)),
    row(one(RGB6), {BGR4, BGR3}, c_none, th::make_transform_bgra64_to_bgrXX),
    row({RGB6, BGR4, BGR3}, {Y800}, c_none, th::make_transform_BGRXX_and_YUV_to_MONO8),
    row(yuv_packed, {Y800}, c_none, th::make_transform_BGRXX_and_YUV_to_MONO8),
    row(b8, {Y800}, c_none, th::make_transform_Bayer8_to_MONO8),
    row(b10, {Y800}, c_none, deep_to_mono8), row(b10p, {Y800}, c_none, deep_to_mono8),
    row(b10P, {Y800}, c_none, deep_to_mono8), row(b12p, {Y800}, c_none, deep_to_mono8),
    row(b12P, {Y800}, c_none, deep_to_mono8), row(b12D, {Y800}, c_none, deep_to_mono8),
    row(b12, {Y800}, c_none, deep_to_mono8), row(b16, {Y800}, c_none, deep_to_mono8),
    row(b10, {Y16}, c_none, deep_to_mono16), row(b10p, {Y16}, c_none, deep_to_mono16),
    row(b10P, {Y16}, c_none, deep_to_mono16), row(b12p, {Y16}, c_none, deep_to_mono16),
    row(b12P, {Y16}, c_none, deep_to_mono16), row(b12D, {Y16}, c_none, deep_to_mono16),
    row(b12, {Y16}, c_none, deep_to_mono16), row(b16, {Y16}, c_none, deep_to_mono16),
    // Polarisation.
    row(one(P180), {BGR4}, c8, polarization),
    row(one(P180), {RAW1, ADI1, PPM1}, c_none, polarization),
    row(one(P116), {RAW2, ADI2, PPM2}, c_none, polarization), row(one(P1CP), {RAW2, ADI2, PPM2}, c_none, polarization),
    row(one(P1Cp), {RAW2, ADI2, PPM2}, c_none, polarization),
    row(one(P280), {BGR4}, c7, polarization),
    row(one(P280), {RAW1, ADC1, PPB1}, c_none, polarization),
    row(one(P216), {RAW2, ADC2, PPB2}, c_none, polarization), row(one(P2CP), {RAW2, ADC2, PPB2}, c_none, polarization),
    row(one(P2Cp), {RAW2, ADC2, PPB2}, c_none, polarization),
};

// Same as row, for in-place rows that name one list of formats.
constexpr inplace_row irow(const list7& fourccs, const capability_bytes& c, inplace_factory factory)
{
    inplace_row r{};
    std::copy(fourccs.begin(), fourccs.end(), r.fourccs);
    r.factory = factory;
    r.capabilities = c;
    return r;
}

constexpr auto deep_inplace = th::make_transform_unary_deep_bayer;

// As with the conversion table, the size equals the 13 rows listed; the Bayer rows share c0_6, the
// mono rows c3_6 and packed YUV c2_6.
constexpr std::array<inplace_row, 13> inplace_table{
    irow(b8, c0_6, th::make_transform_unary_by8),
    irow(b16, c0_6, deep_inplace), irow(b10, c0_6, deep_inplace), irow(b10p, c0_6, deep_inplace),
    irow(b10P, c0_6, deep_inplace), irow(b12, c0_6, deep_inplace), irow(b12P, c0_6, deep_inplace),
    irow(b12p, c0_6, deep_inplace), irow(b12D, c0_6, deep_inplace),
    irow({Y800, Y16}, c3_6, th::make_transform_unary_mono8or16),
    irow({Y10p, Y10P}, c3_6, th::make_transform_unary_MonoXX),
    irow({Y12P, Y12p, Y1DP}, c3_6, th::make_transform_unary_MonoXX),
    irow(yuv_packed, c2_6, th::make_transform_yuv_packed_inplace),
};

// Checks at most min(limit, N) slots and stops at the first 0, so padding and any slot after it
// are never compared; searching for 0 therefore always gives false.
template <std::size_t N>
bool in_list(const uint32_t (&list)[N], std::size_t limit, uint32_t fourcc) noexcept
{
    for (std::size_t i = 0; i < limit && i < N && list[i] != 0; ++i) {
        if (list[i] == fourcc) {
            return true;
        }
    }
    return false;
}

// Appends the list's formats up to its first 0, skipping any already in out, so the result keeps
// first-seen order without duplicates; each call is linear in the size of out.
template <std::size_t N>
void append_unique(std::vector<uint32_t>& out, const uint32_t (&list)[N])
{
    for (uint32_t f : list) {
        if (f == 0) {
            break;
        }
        if (std::find(out.begin(), out.end(), f) == out.end()) {
            out.push_back(f);
        }
    }
}

} // namespace

std::span<const conversion_row> conversion_rows() noexcept
{
    return conversion_table;
}

std::span<const inplace_row> inplace_rows() noexcept
{
    return inplace_table;
}

bool row_lists_source(const conversion_row& r, uint32_t fourcc) noexcept
{
    // A 0 FOURCC is refused here as well, so no caller can match a row through its zero padding.
    return fourcc != 0 && in_list(r.src_fourccs, 7, fourcc);
}

bool row_lists_destination(const conversion_row& r, uint32_t fourcc) noexcept
{
    return fourcc != 0 && in_list(r.dst_fourccs, 3, fourcc);
}

bool row_lists_pair(const conversion_row& r, uint32_t dst_fourcc, uint32_t src_fourcc) noexcept
{
    return row_lists_source(r, src_fourcc) && row_lists_destination(r, dst_fourcc);
}

bool row_lists(const inplace_row& r, uint32_t fourcc) noexcept
{
    return fourcc != 0 && in_list(r.fourccs, 7, fourcc);
}

// Rows without a factory are passed over, so the first row that lists the pair and can build a
// record decides; the factory's own capabilities are replaced by the row's.
transform_lookup find_conversion_row(const img::img_type& dst, const img::img_type& src)
{
    for (const conversion_row& r : conversion_table) {
        if (r.factory != nullptr && row_lists_pair(r, dst.fourcc, src.fourcc)) {
            transform_record record = r.factory(dst, src);
            record.capabilities = r.capabilities;
            return {record, true};
        }
    }
    // A default lookup means no row builds this pair.
    return {};
}

// Same rule as find_conversion_row over the in-place rows, with the factory given the one image
// type.
transform_lookup find_inplace_row(const img::img_type& image)
{
    for (const inplace_row& r : inplace_table) {
        if (r.factory != nullptr && row_lists(r, image.fourcc)) {
            transform_record record = r.factory(image);
            record.capabilities = r.capabilities;
            return {record, true};
        }
    }
    return {};
}

// Checks only the lists, not the factory, and returns the position of the first row listing the
// pair.
std::optional<std::size_t> conversion_row_index(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept
{
    for (std::size_t i = 0; i < conversion_table.size(); ++i) {
        if (row_lists_pair(conversion_table[i], dst_fourcc, src_fourcc)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> inplace_row_index(uint32_t fourcc) noexcept
{
    for (std::size_t i = 0; i < inplace_table.size(); ++i) {
        if (row_lists(inplace_table[i], fourcc)) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<uint32_t> supported_destinations(uint32_t src_fourcc)
{
    std::vector<uint32_t> out;
    // With no source, the list starts with these four destinations and then gets every other
    // destination in row order; the four are not repeated, since append_unique skips them.
    if (src_fourcc == 0) {
        out = {BGR4, RGB6, Y800, Y16};
    }
    for (const conversion_row& r : conversion_table) {
        // Hidden rows are skipped: BGR4 to BGR4 is left out, so supported_destinations(BGR4) gives
        // only Y800, from the row for RGB6, BGR4 and BGR3. For Y800 the result is Y800, BGR3,
        // BGR4, I420, YV12 in that order.
        if ((r.flags & row_flags::hidden) == 0 && (src_fourcc == 0 || row_lists_source(r, src_fourcc))) {
            append_unique(out, r.dst_fourccs);
        }
    }
    return out;
}

std::vector<uint32_t> supported_sources(uint32_t dst_fourcc)
{
    std::vector<uint32_t> out;
    for (const conversion_row& r : conversion_table) {
        // A destination of 0 lists every source of the visible rows, in first-seen order.
        if ((r.flags & row_flags::hidden) == 0 && (dst_fourcc == 0 || row_lists_destination(r, dst_fourcc))) {
            append_unique(out, r.src_fourccs);
        }
    }
    return out;
}

// In-place rows have no hidden flag, so every listed format appears.
std::vector<uint32_t> inplace_formats()
{
    std::vector<uint32_t> out;
    for (const inplace_row& r : inplace_table) {
        append_unique(out, r.fourccs);
    }
    return out;
}

std::optional<capability_bytes> pair_capabilities(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept
{
    // Goes by the first listing row, which is the row find_conversion_row uses whenever that row
    // has a factory.
    if (auto i = conversion_row_index(dst_fourcc, src_fourcc)) {
        return conversion_table[*i].capabilities;
    }
    return std::nullopt;
}

std::optional<capability_bytes> inplace_capabilities(uint32_t fourcc) noexcept
{
    if (auto i = inplace_row_index(fourcc)) {
        return inplace_table[*i].capabilities;
    }
    return std::nullopt;
}

bool is_known_fourcc(uint32_t fourcc) noexcept
{
    // A format counts as known when the FOURCC info gives it more than 0 bits per pixel; the table
    // rows are not consulted.
    return img::get_fourcc_info(fourcc).bits_per_pixel > 0;
}

int32_t fourcc_bits_per_pixel(uint32_t fourcc) noexcept
{
    return img::get_fourcc_info(fourcc).bits_per_pixel;
}

} // namespace img_pipe
