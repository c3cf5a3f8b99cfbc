/*
 * Smooths the green samples of Bayer images and box-smooths 8-bit one-plane images in place. For
 * Bayer, smooth_bayer_green copies the first and last rows. For each inner row it works out the
 * parity of the green columns from the phase and the row index, then smooth_row copies the row
 * before smooth_from overwrites its greens from the rows above and below. The samples_8 and
 * samples_16 policies hide the sample size, so one template serves both depths.
 */
#include "kernels_c/smoothing.h"

#include "kernel_support.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cstring>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using kernels_c::row_pointer;

using samples_8 = kernels_c::samples_u8;
using samples_16 = kernels_c::samples_u16;

// Greens from column `first` (or the next column of the row's green parity) to width-3; the
// other samples of that range are copied.
template <class S>
void smooth_from(int32_t parity, int32_t first, int32_t width, const uint8_t* above, const uint8_t* centre,
                 const uint8_t* below, uint8_t* dst) noexcept
{
    // Starting at column 1 or later keeps x - 1 in range, and stopping at width-3 means columns
    // width-2 and width-1 are never written here.
    for (int32_t x = std::max(first, 1); x <= width - 3; ++x) {
        // Samples of the other parity are written unchanged, so the range is complete even when
        // smooth_row has not copied the row first.
        if ((x & 1) != parity) {
            S::put(dst, x, S::at(centre, x));
            continue;
        }
        // Weights 4 and 1+1+1+1 sum to 8. For example, centre 100 with diagonals 90, 90, 90 and 94
        // gives 764, and (764 + 4) >> 3 = 96, which is 95.5 rounded up.
        const int32_t sum = 4 * S::at(centre, x) + S::at(above, x - 1) + S::at(above, x + 1) + S::at(below, x - 1) +
                            S::at(below, x + 1);
        S::put(dst, x, (sum + 4) >> 3);
    }
}

template <class S>
void smooth_row(int32_t parity, int32_t width, const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                uint8_t* dst) noexcept
{
    if (width <= 0) {
        return;
    }
    // Copying the whole row first gives columns 0, width-2 and width-1, which smooth_from never
    // writes, their source values.
    std::memcpy(dst, centre, S::bytes * static_cast<std::size_t>(width));
    smooth_from<S>(parity, 1, width, above, centre, below, dst);
}

template <class S>
void smooth_bayer_green(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    const int32_t w = src.width;
    const int32_t h = src.height;
    if (dst.width != w || dst.height != h || w <= 0 || h <= 0 || src.planes[0].data == nullptr ||
        dst.planes[0].data == nullptr) {
        return;
    }
    const std::size_t line = S::bytes * static_cast<std::size_t>(w);
    // Rows 0 and h-1 have no row above or below, so they are copied unfiltered.
    std::memcpy(row_pointer(dst, 0), row_pointer(src, 0), line);
    std::memcpy(row_pointer(dst, h - 1), row_pointer(src, h - 1), line);
    // Even rows have their greens at the parity of the top-left green; odd rows at the other.
    const int32_t even_parity = green_first_in_row(src.fourcc) ? 0 : 1;
    // With a green top-left cell even_parity is 0, so row 1 smooths odd columns (0 ^ 1) and row 2
    // smooths even ones.
    for (int32_t y = 1; y < h - 1; ++y) {
        smooth_row<S>(even_parity ^ (y & 1), w, row_pointer(src, y - 1), row_pointer(src, y), row_pointer(src, y + 1),
                      row_pointer(dst, y));
    }
}

} // namespace

green_smoothing_kernel select_bayer_green_smoothing(const img::img_type& dst, const img::img_type& src) noexcept
{
    if (dst.width != src.width || dst.height != src.height || src.width < 4 || src.height < 4) {
        return nullptr;
    }
    switch (src.fourcc) {
    case BA81:
    case GBRG:
    case GRBG:
    case RGGB:
        return smooth_bayer_green_8;
    case BG16:
    case BA16:
    case GB16:
    case RG16:
        return smooth_bayer_green_16;
    default:
        return nullptr;
    }
}

void smooth_bayer_green_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    smooth_bayer_green<samples_8>(dst, src);
}

void smooth_bayer_green_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    smooth_bayer_green<samples_16>(dst, src);
}

void smooth_green_row_8(int32_t green_parity, int32_t width, const uint8_t* above, const uint8_t* centre,
                        const uint8_t* below, uint8_t* dst) noexcept
{
    // `& 1` reduces any parity argument to 0 or 1, so 3 selects the odd columns just as 1 does.
    smooth_row<samples_8>(green_parity & 1, width, above, centre, below, dst);
}

void smooth_green_row_16(int32_t green_parity, int32_t width, const uint8_t* above, const uint8_t* centre,
                         const uint8_t* below, uint8_t* dst) noexcept
{
    smooth_row<samples_16>(green_parity & 1, width, above, centre, below, dst);
}

void smooth_green_row_from_8(int32_t green_parity, int32_t first, int32_t width, const uint8_t* above,
                             const uint8_t* centre, const uint8_t* below, uint8_t* dst) noexcept
{
    smooth_from<samples_8>(green_parity & 1, first, width, above, centre, below, dst);
}

void smooth_green_row_from_16(int32_t green_parity, int32_t first, int32_t width, const uint8_t* above,
                              const uint8_t* centre, const uint8_t* below, uint8_t* dst) noexcept
{
    smooth_from<samples_16>(green_parity & 1, first, width, above, centre, below, dst);
}

bool green_first_in_row(uint32_t fourcc) noexcept
{
    const int32_t phase = img::get_bayer_phase(fourcc);
    return phase == img::bayer_phase::gb || phase == img::bayer_phase::gr;
}

bool green_not_first_in_row(uint32_t fourcc) noexcept
{
    return !green_first_in_row(fourcc);
}

void smooth_2x2_y8(const img::img_descriptor& image) noexcept
{
    // Below 2 x 2 there is no full window, so the image is left as it is.
    if (image.width < 2 || image.height < 2 || image.planes[0].data == nullptr) {
        return;
    }
    // In raster order each pixel's right and lower neighbours are still unchanged when it is
    // written, so the result is the filter of the image as it was.
    for (int32_t y = 0; y < image.height - 1; ++y) {
        uint8_t* row = row_pointer(image, y);
        const uint8_t* next = row_pointer(image, y + 1);
        for (int32_t x = 0; x < image.width - 1; ++x) {
            // For example, 10, 11, 12 and 13 sum to 46, and (46 + 2) >> 2 = 12. The last column
            // and last row keep their values because both loops stop one short.
            row[x] = static_cast<uint8_t>((row[x] + row[x + 1] + next[x] + next[x + 1] + 2) >> 2);
        }
    }
}

void smooth_2x2_y8_slot(const img::img_descriptor& image, const transform_params& /*params*/,
                        const img::img_descriptor& /*same*/) noexcept
{
    smooth_2x2_y8(image);
}

} // namespace img_pipe
