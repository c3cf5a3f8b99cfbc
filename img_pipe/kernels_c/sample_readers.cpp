/*
 * Reads one raw sample from a packed row and returns it shifted to the top of 16 bits.
 * group_sample decodes the whole packing group that holds the pixel. bounded_sample first copies a
 * last, partial group into a zeroed buffer. read_packed_sample derives the row's byte length from
 * the width and dispatches on the packing kind.
 */
#include "kernels_c/sample_readers.h"

#include "packing_layouts.h"

#include <img/fourcc.h>

#include <algorithm>

namespace img_pipe {
namespace {

using namespace kernels_c;

// Pixel i of a whole group, aligned to the top of 16 bits.
template <class Layout>
uint16_t group_sample(const uint8_t* row, std::ptrdiff_t i) noexcept
{
    uint16_t p[Layout::pixels];
    Layout::decode(row + i / Layout::pixels * Layout::bytes, p);
    // Shifts left by 16 minus the bit depth: a 12-bit 0xABC becomes 0xABC0.
    return static_cast<uint16_t>(p[i % Layout::pixels] << (16 - Layout::bits));
}

// The same from a row that holds `line` bytes.
template <class Layout>
uint16_t bounded_sample(const uint8_t* row, std::ptrdiff_t line, std::ptrdiff_t i) noexcept
{
    const std::ptrdiff_t start = i / Layout::pixels * Layout::bytes;
    // The whole group lies inside the row, so it is decoded in place.
    if (start + Layout::bytes <= line) {
        return group_sample<Layout>(row, i);
    }
    // Partial group: the buffer is zero-padded and indexed by the pixel's position inside the
    // group.
    uint8_t group[Layout::bytes] = {};
    std::copy(row + start, row + std::max(start, line), group);
    return group_sample<Layout>(group, i % Layout::pixels);
}

} // namespace

uint16_t read_sample_10_in_16(const uint8_t* row, int32_t i) noexcept
{
    return group_sample<layout_10_in_16>(row, i);
}

uint16_t read_sample_12_in_16(const uint8_t* row, int32_t i) noexcept
{
    return group_sample<layout_12_in_16>(row, i);
}

uint16_t read_sample_10_mipi(const uint8_t* row, int32_t i) noexcept
{
    return group_sample<layout_10_mipi>(row, i);
}

uint32_t read_sample_pair_12_mipi(const uint8_t* row, int32_t i) noexcept
{
    // Rounds down to the pair's first pixel so both halves come from one group.
    const std::ptrdiff_t first = std::ptrdiff_t{i} / 2 * 2;
    return group_sample<layout_12_mipi>(row, first) | uint32_t{group_sample<layout_12_mipi>(row, first + 1)} << 16;
}

uint16_t read_packed_sample(int32_t kind, const uint8_t* row, int32_t width, int32_t i) noexcept
{
    if (i < 0 || i >= width) {
        return 0;
    }
    auto read = [&]<class Layout>(Layout) {
        // Row bytes, rounded down; for a layout of 2 pixels in 3 bytes, width 5 gives 7.
        const std::ptrdiff_t line = std::ptrdiff_t{width} * Layout::bytes / Layout::pixels;
        return bounded_sample<Layout>(row, line, i);
    };
    switch (kind) {
    case img::pack_10_in_16:
        return read(layout_10_in_16{});
    case img::pack_10_mipi:
        return read(layout_10_mipi{});
    case img::pack_10_pfnc:
        return read(layout_10_pfnc{});
    case img::pack_12_in_16:
        return read(layout_12_in_16{});
    case img::pack_12_mipi:
        return read(layout_12_mipi{});
    case img::pack_12_gige:
        return read(layout_12_gige{});
    case img::pack_12_pfnc:
        return read(layout_12_pfnc{});
    default:
        return 0;
    }
}

} // namespace img_pipe
