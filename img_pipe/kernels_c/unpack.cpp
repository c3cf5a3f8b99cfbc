/*
 * Converts rows of packed 10- or 12-bit raw samples into 16-bit words aligned to the top bit, or
 * into their top eight bits. A public image kernel picks a layout and output depth, and
 * unpack_image hands unpack_rows to for_each_row. unpack_rows calls unpack_row, which decodes
 * whole pixel groups and then a zero-padded partial group. The two selectors check that the sizes
 * match and that the destination FOURCC is accepted, then index a kernel table by the source's
 * packing kind. The 8-bit kernels are also wrapped as 35 conversion entries, five colour orders
 * for each of seven sources.
 */
#include "kernels_c/unpack.h"

#include "kernel_support.h"
#include "packing_layouts.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cstring>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

// Stores pixel value P at index i of a 16-bit row (aligned to the top bit) or an 8-bit row (its
// eight most significant bits).
template <int Bits, int OutBits>
void put_sample(uint8_t* dst, std::ptrdiff_t i, uint32_t p) noexcept
{
    // Shifting left by 16 - Bits puts the sample's top bit at bit 15, so with Bits = 10 the value
    // 0x3FF becomes 0xFFC0.
    if constexpr (OutBits == 16) {
        store_u16(dst + 2 * i, p << (16 - Bits));
    } else {
        // Dropping the low Bits - 8 bits keeps the top eight, so with Bits = 12 the value 0xABC
        // becomes 0xAB.
        dst[i] = static_cast<uint8_t>(p >> (Bits - 8));
    }
}

template <class Layout, int OutBits>
[[gnu::always_inline]] inline void unpack_row(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                              int32_t width) noexcept
{
    // Zero or negative widths write nothing, which also keeps the group and line-byte arithmetic
    // below from going negative.
    if (width <= 0) {
        return;
    }
    // Only whole groups go through the fast loops. With 4-pixel groups and width 7, groups is 1
    // and done below is 4, leaving 3 pixels for the tail.
    const std::ptrdiff_t groups = width / Layout::pixels;
    uint16_t p[Layout::pixels];
    // The 8-bit path gives each group's source bytes and destination pixels straight to
    // Layout::high_bytes, without decoding into p.
    if constexpr (OutBits == 8) {
        for (std::ptrdiff_t g = 0; g < groups; ++g) {
            Layout::high_bytes(src + g * Layout::bytes, dst + g * Layout::pixels);
        }
    } else {
        for (std::ptrdiff_t g = 0; g < groups; ++g) {
            // Each group decodes into p first, and every pixel is then placed by put_sample at its
            // absolute index.
            Layout::decode(src + g * Layout::bytes, p);
            for (int k = 0; k < Layout::pixels; ++k) {
                put_sample<Layout::bits, OutBits>(dst, g * Layout::pixels + k, p[k]);
            }
        }
    }
    const std::ptrdiff_t done = groups * Layout::pixels;
    if (done == width) {
        return;
    }
    // A partial last group: the row holds only its first bytes (line bytes round down).
    const std::ptrdiff_t line_bytes = std::ptrdiff_t{width} * Layout::bytes / Layout::pixels;
    // Zero-filling means that bits of the partial group lying past the row's bytes decode as 0.
    uint8_t tail[Layout::bytes] = {};
    std::memcpy(tail, src + groups * Layout::bytes, static_cast<std::size_t>(line_bytes - groups * Layout::bytes));
    Layout::decode(tail, p);
    // Only the width - done real pixels are written, so the destination row is never overrun even
    // though p holds a full group.
    for (std::ptrdiff_t k = 0; k < width - done; ++k) {
        put_sample<Layout::bits, OutBits>(dst, done + k, p[k]);
    }
}

// One row, with its own AVX2 version.
template <class Layout, int OutBits>
ZT5_VECTOR_CLONES void unpack_rows(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_row<Layout, OutBits>(src, dst, width);
}

// Unpacking takes every image its selector finds it for.
template <class Layout, int OutBits>
bool unpack_image(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // The result is true whatever the image size; the selectors are what reject mismatched images.
    for_each_row(dst, src, unpack_rows<Layout, OutBits>);
    return true;
}

// Indexed by packing kind.
constexpr selector_kernel unpack_to_16[] = {
    unpack_10_in_16_to_16, unpack_10_mipi_to_16, unpack_10_pfnc_to_16, unpack_12_in_16_to_16,
    unpack_12_mipi_to_16,    unpack_12_gige_to_16, unpack_12_pfnc_to_16,
};
// This table uses the same packing-kind order as unpack_to_16, so one index selects the matching
// kernel at either depth.
constexpr selector_kernel unpack_to_8[] = {
    unpack_10_in_16_to_8, unpack_10_mipi_to_8, unpack_10_pfnc_to_8, unpack_12_in_16_to_8,
    unpack_12_mipi_to_8,    unpack_12_gige_to_8, unpack_12_pfnc_to_8,
};
// Both tables must have one kernel per packing kind below pack_none, so adding a kind without
// kernels fails to compile.
static_assert(std::size(unpack_to_16) == img::pack_none && std::size(unpack_to_8) == img::pack_none);

// Only membership is tested. The destination's Bayer order or mono-ness is never compared with the
// source's.
constexpr uint32_t unpack_16bit_destinations[] = {BG16, GB16, BA16, RG16, Y16, RAW2};
constexpr uint32_t unpack_8bit_destinations[] = {BA81, GBRG, GRBG, RGGB, Y800, RAW1};

selector_kernel select_unpack(const img::img_type& dst, const img::img_type& src, bool destination_ok,
                              const selector_kernel (&kernels)[img::pack_none]) noexcept
{
    // A size mismatch or an unaccepted destination gives null before the source format is even
    // examined.
    if (dst.width != src.width || dst.height != src.height || !destination_ok) {
        return nullptr;
    }
    // The kind is range-checked before indexing, so a source without a packing kind, either
    // negative or pack_none, yields null.
    const int32_t kind = img::get_packing_kind(src.fourcc).kind;
    return kind >= 0 && kind < img::pack_none ? kernels[kind] : nullptr;
}

// The 8-bit unpacking kernels as conversion entries, which also receive parameters.
template <selector_kernel Kernel>
void unpack_entry(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    Kernel(dst, src);
}

// Sources in the order BGGR, GBRG, RGGB, GRBG, mono, each to the 8-bit format of its order.
template <selector_kernel Kernel>
constexpr std::array<conversion_entry, 5> unpack_group(const uint32_t (&sources)[5], int32_t group) noexcept
{
    // The destinations follow the same order as the sources argument: BGGR goes to BA81, GBRG to
    // GBRG, RGGB to RGGB, GRBG to GRBG, and mono to Y800.
    constexpr uint32_t destinations[5] = {BA81, GBRG, RGGB, GRBG, Y800};
    std::array<conversion_entry, 5> rows{};
    for (std::size_t i = 0; i < 5; ++i) {
        // The group value, 2 for 12-bit and 4 for 10-bit sources, fills both size pairs of the
        // entry with a height of 1.
        rows[i] = entry(destinations[i], sources[i], unpack_entry<Kernel>, group, 1, group, 1);
    }
    return rows;
}

// A fold expression copies each array at the running offset i and then advances i by that array's
// size, keeping the argument order.
template <std::size_t... N>
constexpr auto concat(const std::array<conversion_entry, N>&... groups) noexcept
{
    std::array<conversion_entry, (N + ...)> all{};
    std::size_t i = 0;
    ((std::ranges::copy(groups, all.begin() + static_cast<std::ptrdiff_t>(i)), i += N), ...);
    return all;
}

// There are seven groups of five, which makes the 35 entries checked below.
constexpr auto unpack_to_8bit_entries = concat(unpack_group<unpack_12_in_16_to_8>({BG12, GB12, RG12, BA12, Y12}, 2),
                                               unpack_group<unpack_12_gige_to_8>({BGCP, GBCP, RGCP, GRCP, Y12P}, 2),
                                               unpack_group<unpack_12_mipi_to_8>({BGDP, GBDP, RGDP, GRDP, Y1DP}, 2),
                                               unpack_group<unpack_12_pfnc_to_8>({BGCp, GBCp, RGCp, GRCp, Y12p}, 2),
                                               unpack_group<unpack_10_in_16_to_8>({BG10, GB10, RG10, BA10, Y10}, 4),
                                               unpack_group<unpack_10_pfnc_to_8>({BGAp, GBAp, RGAp, GRAp, Y10p}, 4),
                                               unpack_group<unpack_10_mipi_to_8>({BGAP, GBAP, RGAP, GRAP, Y10P}, 4));
static_assert(unpack_to_8bit_entries.size() == 35);

} // namespace

bool is_unpack_16bit_destination(uint32_t fourcc) noexcept
{
    // This is a linear search over the six accepted 16-bit FOURCCs.
    return std::ranges::find(unpack_16bit_destinations, fourcc) != std::end(unpack_16bit_destinations);
}

bool is_unpack_8bit_destination(uint32_t fourcc) noexcept
{
    return std::ranges::find(unpack_8bit_destinations, fourcc) != std::end(unpack_8bit_destinations);
}

selector_kernel select_unpack_to_16bit(const img::img_type& dst, const img::img_type& src) noexcept
{
    return select_unpack(dst, src, is_unpack_16bit_destination(dst.fourcc), unpack_to_16);
}

selector_kernel select_unpack_to_8bit(const img::img_type& dst, const img::img_type& src) noexcept
{
    return select_unpack(dst, src, is_unpack_8bit_destination(dst.fourcc), unpack_to_8);
}

entry_span get_unpack_to_8bit_entries() noexcept
{
    // The array has static storage, so the returned span stays valid for the life of the program.
    return unpack_to_8bit_entries;
}

// These row functions expose unpack_rows for the given layout and depth, with the same
// partial-group tail handling as the image kernels.
void row_unpack_10_pfnc_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_10_pfnc, 16>(src, dst, width);
}

void row_unpack_12_mipi_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_12_mipi, 16>(src, dst, width);
}

void row_unpack_12_gige_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_12_gige, 16>(src, dst, width);
}

void row_unpack_12_pfnc_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_12_pfnc, 16>(src, dst, width);
}

void row_unpack_10_pfnc_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_10_pfnc, 8>(src, dst, width);
}

void row_unpack_12_mipi_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_12_mipi, 8>(src, dst, width);
}

void row_unpack_12_gige_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_12_gige, 8>(src, dst, width);
}

void row_unpack_12_pfnc_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    unpack_rows<layout_12_pfnc, 8>(src, dst, width);
}

// Each image kernel only fixes the layout and output depth; all the row work is shared through
// unpack_image.
bool unpack_10_in_16_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_10_in_16, 16>(dst, src);
}

bool unpack_10_mipi_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_10_mipi, 16>(dst, src);
}

bool unpack_10_pfnc_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_10_pfnc, 16>(dst, src);
}

bool unpack_12_in_16_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_in_16, 16>(dst, src);
}

bool unpack_12_mipi_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_mipi, 16>(dst, src);
}

bool unpack_12_gige_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_gige, 16>(dst, src);
}

bool unpack_12_pfnc_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_pfnc, 16>(dst, src);
}

bool unpack_10_in_16_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_10_in_16, 8>(dst, src);
}

bool unpack_10_mipi_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_10_mipi, 8>(dst, src);
}

bool unpack_10_pfnc_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_10_pfnc, 8>(dst, src);
}

bool unpack_12_in_16_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_in_16, 8>(dst, src);
}

bool unpack_12_mipi_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_mipi, 8>(dst, src);
}

bool unpack_12_gige_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_gige, 8>(dst, src);
}

bool unpack_12_pfnc_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return unpack_image<layout_12_pfnc, 8>(dst, src);
}

} // namespace img_pipe
