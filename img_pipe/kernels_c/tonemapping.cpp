/*
 * Selects and runs in-place tonemapping kernels. get_tonemapping_kernel returns an adapter that
 * calls its kernel only when the parameters carry a lookup-table context, passing the factors,
 * that context's tonemap store and the scratch. Grey images are mapped sample by sample through a
 * table taken from the store. Bayer images go through tonemap_bayer_rows, which hands each pixel's
 * old value, a horizontal neighbour and a sample of the next row to a per-depth mapping lambda.
 */
#include "kernels_c/tonemapping.h"

#include "../tonemapping.h"  // the pipeline's tonemapping tables, not this folder's kernels
#include "kernel_support.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

bool in(uint32_t f, std::initializer_list<uint32_t> list) noexcept
{
    return std::find(list.begin(), list.end(), f) != list.end();
}

// Row 0 takes the odd-column rule for BGGR and RGGB, the even-column rule for GBRG and GRBG;
// the rules alternate from row to row. Null for a format that is not Bayer.
std::optional<bool> odd_rule_of_first_row(uint32_t f) noexcept
{
    // Returning an optional lets callers tell a non-Bayer format apart from the even-column rule.
    if (in(f, {BA81, RGGB, BG16, RG16, BGf0, RGf0})) {
        return true;
    }
    if (in(f, {GBRG, GRBG, GB16, BA16, GBf0, BAf0})) {
        return false;
    }
    return std::nullopt;
}

// Walks the rows of a Bayer image top-down in place. `map(p, neighbour, other)` gives a pixel's
// new value from its own, its right (or, for the last pixel, left) neighbour's and one sample
// of the other row, all as before the pass. The other row of row y is row y + 1; that of the
// last row is a copy of row height - 2 in the scratch.
template <class Sample, class Map>
void tonemap_bayer_rows(const img::img_descriptor& image, void* scratch, uint64_t scratch_bytes, Map map) noexcept
{
    const int32_t w = image.width;
    const int32_t h = image.height;
    const std::optional<bool> odd_first = odd_rule_of_first_row(image.fourcc);
    // Every check runs before anything is written: a null or too-small scratch leaves the image
    // untouched.
    if (w < 2 || h < 2 || !odd_first || image.planes[0].data == nullptr || scratch == nullptr ||
        scratch_bytes < tonemapping_scratch_bytes(img::img_type_of(image))) {
        return;
    }
    constexpr std::ptrdiff_t size = sizeof(Sample);
    auto load = [](const uint8_t* row, std::ptrdiff_t x) {
        Sample v;
        std::memcpy(&v, row + x * size, size);
        return v;
    };
    auto store = [](uint8_t* row, std::ptrdiff_t x, Sample v) { std::memcpy(row + x * size, &v, size); };

    uint8_t* saved = static_cast<uint8_t*>(scratch);
    // Row h-2 is saved before the walk because step h-2 rewrites it, yet the last row still needs
    // its old values. For y < h-1, row y + 1 is still unwritten when row y is mapped because the
    // walk is top-down.
    std::memcpy(saved, row_pointer(image, h - 2), static_cast<std::size_t>(w * size));
    bool odd_rule = *odd_first;
    for (int32_t y = 0; y < h; ++y, odd_rule = !odd_rule) {
        uint8_t* p = row_pointer(image, y);
        const uint8_t* q = y < h - 1 ? row_pointer(image, y + 1) : saved;
        // last_left keeps the old value of column w-2, which is overwritten before the last pixel
        // reads it as its neighbour.
        Sample last_left = 0;
        for (std::ptrdiff_t x = 0; x < w - 1; ++x) {
            const bool even = (x & 1) == 0;
            // For example, with w = 4 and the odd rule, columns 0, 1 and 2 take their other sample
            // from columns 1, 1 and 3; with the even rule, from columns 0, 2 and 2.
            const std::ptrdiff_t other = odd_rule == even ? x + 1 : x;
            const Sample v = load(p, x);
            if (x == w - 2) {
                last_left = v;
            }
            store(p, x, map(v, load(p, x + 1), load(q, other)));
        }
        // The last pixel reads column w-1 of the other row under the odd rule and column w-2 under
        // the even rule; for w = 4 that is column 3 or 2.
        store(p, w - 1, map(load(p, w - 1), last_left, load(q, odd_rule ? w - 1 : w - 2)));
    }
}

const tonemapping_factors* factors_of(const transform_params& params) noexcept
{
    // Without a lookup-table context the factors count as absent, and each adapter then returns
    // without touching the image.
    return params.lut_context != nullptr ? params.factors : nullptr;
}

void y800_adapter(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (const tonemapping_factors* f = factors_of(params)) {
        tonemap_y800(image, *f, params.lut_context->tonemap);
    }
}

void y16_adapter(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (const tonemapping_factors* f = factors_of(params)) {
        tonemap_y16(image, *f, params.lut_context->tonemap);
    }
}

template <void (*Kernel)(const img::img_descriptor&, const tonemapping_factors&, tonemap_lut_store&, void*,
                         uint64_t) noexcept>
void bayer_adapter(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (const tonemapping_factors* f = factors_of(params)) {
        Kernel(image, *f, params.lut_context->tonemap, params.scratch, params.scratch_bytes);
    }
}

} // namespace

image_kernel get_tonemapping_kernel(img::img_type type) noexcept
{
    const uint32_t f = type.fourcc;
    // Grey formats are accepted at any size; the 2 x 2 minimum applies only to Bayer.
    if (f == Y800) {
        return y800_adapter;
    }
    if (f == Y16) {
        return y16_adapter;
    }
    if (type.width < 2 || type.height < 2) {
        return nullptr;
    }
    if (in(f, {BA81, RGGB, GRBG, GBRG})) {
        return bayer_adapter<tonemap_bayer8>;
    }
    if (in(f, {BA16, GB16, BG16, RG16})) {
        return bayer_adapter<tonemap_bayer16>;
    }
    if (in(f, {BAf0, GBf0, BGf0, RGf0})) {
        return bayer_adapter<tonemap_bayer_float>;
    }
    return nullptr;
}

void tonemap_y800(const img::img_descriptor& image, const tonemapping_factors& factors,
                  tonemap_lut_store& store) noexcept
{
    if (image.planes[0].data == nullptr) {
        return;
    }
    const uint8_t* table = get_tonemap_lut_u8(store, factors);
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = row_pointer(image, y);
        for (int32_t x = 0; x < image.width; ++x) {
            row[x] = table[row[x]];
        }
    }
}

void tonemap_y16(const img::img_descriptor& image, const tonemapping_factors& factors,
                 tonemap_lut_store& store) noexcept
{
    if (image.planes[0].data == nullptr) {
        return;
    }
    // The 16-bit sample, read from two bytes, is the table index, and the entry is written back in
    // its place.
    const uint16_t* table = get_tonemap_lut_u16(store, factors);
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = row_pointer(image, y);
        for (std::ptrdiff_t x = 0; x < image.width; ++x) {
            store_u16(row + 2 * x, table[load_u16(row + 2 * x)]);
        }
    }
}

void tonemap_bayer8(const img::img_descriptor& image, const tonemapping_factors& factors, tonemap_lut_store& store,
                    void* scratch, uint64_t scratch_bytes) noexcept
{
    if (!odd_rule_of_first_row(image.fourcc) || image.width < 2 || image.height < 2) {
        return;
    }
    const uint8_t* table = get_tonemap_lut_2d_u8(store, factors);
    tonemap_bayer_rows<uint8_t>(image, scratch, scratch_bytes, [table](uint8_t p, uint8_t n, uint8_t q) {
        // The pixel's value selects the table row and the truncated mean selects the column. For
        // example, p = 200, n = 100 and q = 60 give mean 120 and index 200 x 256 + 120 = 51320.
        return table[p * 256 + (p + n + q) / 3];
    });
}

void tonemap_bayer16(const img::img_descriptor& image, const tonemapping_factors& factors, tonemap_lut_store& store,
                     void* scratch, uint64_t scratch_bytes) noexcept
{
    if (!odd_rule_of_first_row(image.fourcc) || image.width < 2 || image.height < 2) {
        return;
    }
    // The store's key is brought up to date with these factors before its adaptation table is
    // read.
    update_tonemap_lut_key(store, factors);
    const float k = 1.0f / 65535.0f;
    // Scaling the output factors by 65535 puts t directly in the 16-bit range.
    const float scale = factors.out_scale * 65535.0f;
    const float offset = factors.out_offset * 65535.0f;
    const float* adaptation = store.adaptation;
    tonemap_bayer_rows<uint16_t>(image, scratch, scratch_bytes, [=](uint16_t p, uint16_t n, uint16_t q) {
        const float v = static_cast<float>(p) * k;
        const float m = static_cast<float>(p + n + q) * k * 0.33333334f;
        // Samples of 30000, 20000 and 10000 give an index near 20000. The true mean never exceeds
        // 65535, so the min only catches float rounding.
        const int32_t i = std::min(truncate_to_int(m * 65535.0f), 65535);
        const float t = v / (adaptation[i] + v) * scale + offset;
        // NaN (0 / 0 where sigma is 0) gives 0.
        return static_cast<uint16_t>(!(t > 0.0f) ? 0.0f : std::min(t, 65535.0f));
    });
}

void tonemap_bayer_float(const img::img_descriptor& image, const tonemapping_factors& factors,
                         tonemap_lut_store& store, void* scratch, uint64_t scratch_bytes) noexcept
{
    if (!odd_rule_of_first_row(image.fourcc) || image.width < 2 || image.height < 2) {
        return;
    }
    update_tonemap_lut_key(store, factors);
    const float scale = factors.out_scale;
    const float offset = factors.out_offset;
    const float* adaptation = store.adaptation;
    tonemap_bayer_rows<float>(image, scratch, scratch_bytes, [=](float p, float n, float q) {
        const float m = ((n + p) + q) * 0.33333334f;
        // Samples outside 0..1 (and NaN) would index past the table: the index is clamped.
        const float index = m * 65535.0f;
        const int32_t i = !(index > 0.0f) ? 0 : index >= 65535.0f ? 65535 : static_cast<int32_t>(index);
        const float t = p / (adaptation[i] + p) * scale + offset;
        // The result is clamped to 0..1, and negatives and NaN become 0.
        return !(t > 0.0f) ? 0.0f : std::min(t, 1.0f);
    });
}

} // namespace img_pipe
