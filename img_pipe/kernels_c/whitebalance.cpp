/*
 * Multiplies every Bayer cell in place by the gain of its colour, for float, 8-bit and 16-bit
 * images. families pairs each sample type's four FOURCCs with its kernel. get_whitebalance_kernel
 * finds the kernel through in_family, and each kernel checks its own family again before touching
 * pixels. cell_gains lays the four gains onto the 2 x 2 cell grid of the image's Bayer phase, and
 * for_each_cell calls the per-pixel lambda with the row and column parity.
 */
#include "kernels_c/whitebalance.h"

#include "kernel_support.h"

#include <img/fourcc.h>

#include <algorithm>
#include <array>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

// Holds one sample type's four Bayer FOURCCs together with the kernel that handles them.
struct bayer_family
{
    uint32_t fourccs[4];
    image_kernel kernel;
};

const bayer_family families[] = {
    {{BAf0, GBf0, BGf0, RGf0}, whitebalance_bayer_float},
    {{BA81, RGGB, GRBG, GBRG}, whitebalance_bayer8},
    {{BA16, GB16, BG16, RG16}, whitebalance_bayer16},
};

// The family is found by kernel pointer first, so a kernel absent from families gives false for
// every FOURCC.
bool in_family(uint32_t fourcc, image_kernel kernel) noexcept
{
    for (const bayer_family& f : families) {
        if (f.kernel == kernel) {
            return std::find(std::begin(f.fourccs), std::end(f.fourccs), fourcc) != std::end(f.fourccs);
        }
    }
    return false;
}

// Gains of the cells [row parity][column parity] of the image's order.
template <class Gain>
std::array<std::array<Gain, 2>, 2> cell_gains(uint32_t fourcc, const Gain (&gains)[4]) noexcept
{
    // order[r][c] is the index into gains for the cell at row parity r and column parity c.
    const auto& order = bayer_cell_order[img::get_bayer_phase(fourcc)];
    return {{{gains[order[0][0]], gains[order[0][1]]}, {gains[order[1][0]], gains[order[1][1]]}}};
}

// Walks every pixel with its cell's gain; an odd last row or column takes the even one's.
template <class Apply>
void for_each_cell(const img::img_descriptor& image, Apply apply) noexcept
{
    // A null plane 0 leaves the image untouched.
    if (image.planes[0].data == nullptr) {
        return;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = row_pointer(image, y);
        for (std::ptrdiff_t x = 0; x < image.width; ++x) {
            apply(row, x, y & 1, static_cast<int>(x & 1));
        }
    }
}

template <int Bits>
void whitebalance_integer(const img::img_descriptor& image, const transform_params& params) noexcept
{
    // A value of 64 is a gain of 1.0 with 6 fraction bits.
    uint32_t gains[4] = {64, 64, 64, 64};
    if (params.wb) {
        for (int i = 0; i < 4; ++i) {
            const float g = params.wb_gains[i] * 64.0f;
            // Writing the test as !(g > 0) sends NaN as well as non-positive gains to 0. A gain of
            // 1.5 gives 96, and gains of 3.984375 or more cap at 255.
            gains[i] = !(g > 0.0f) ? 0 : g >= 255.0f ? 255 : static_cast<uint32_t>(g);
        }
    }
    // If all four gains are unit, the pixel walk is skipped.
    if (std::all_of(std::begin(gains), std::end(gains), [](uint32_t g) { return g == 64; })) {
        return;
    }
    const auto cells = cell_gains(image.fourcc, gains);
    constexpr uint32_t top = (1u << Bits) - 1;
    for_each_cell(image, [&cells, top](uint8_t* row, std::ptrdiff_t x, int odd_row, int odd_column) {
        const uint32_t g = cells[odd_row][odd_column];
        if constexpr (Bits == 8) {
            // For example, 200 x 96 >> 6 is 300, which clamps to 255. For 16-bit samples, 65535 x
            // 255 still fits in uint32, and top is 65535.
            row[x] = static_cast<uint8_t>(std::min(row[x] * g >> 6, top));
        } else {
            store_u16(row + 2 * x, std::min(load_u16(row + 2 * x) * g >> 6, top));
        }
    });
}

} // namespace

image_kernel get_whitebalance_kernel(img::img_type type) noexcept
{
    for (const bayer_family& f : families) {
        if (in_family(type.fourcc, f.kernel)) {
            return f.kernel;
        }
    }
    return nullptr;
}

void whitebalance_bayer8(const img::img_descriptor& image, const transform_params& params) noexcept
{
    // The repeated check means a call with an image of another family does nothing.
    if (in_family(image.fourcc, whitebalance_bayer8)) {
        whitebalance_integer<8>(image, params);
    }
}

void whitebalance_bayer16(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (in_family(image.fourcc, whitebalance_bayer16)) {
        whitebalance_integer<16>(image, params);
    }
}

void whitebalance_bayer_float(const img::img_descriptor& image, const transform_params& params) noexcept
{
    const float (&gains)[4] = params.wb_gains;
    if (!in_family(image.fourcc, whitebalance_bayer_float) ||
        std::all_of(std::begin(gains), std::end(gains), [](float g) { return g == 1.0f; })) {
        return;
    }
    const auto cells = cell_gains(image.fourcc, gains);
    for_each_cell(image, [&cells](uint8_t* row, std::ptrdiff_t x, int odd_row, int odd_column) {
        // Only the upper bound is applied to the product.
        const float v = load_f32(row + 4 * x) * cells[odd_row][odd_column];
        store_f32(row + 4 * x, v > 1.0f ? 1.0f : v);
    });
}

} // namespace img_pipe
