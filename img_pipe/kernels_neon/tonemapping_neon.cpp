// Tonemapping of 16-bit and float Bayer images in place: p becomes p / (p + K(m)) x scale +
// offset, with m the sum of p, its right neighbour and the cell of the third colour in the other
// row (the row below; for the last row a copy of row height - 2 taken before any row changed).
// Four pixels a step, left to right; the last step covers the row's last four pixels from values
// loaded before the row changed, so every value read is the one before this pass.

#include "kernels_neon.h"
#include "neon_support.h"

#include "tonemapping.h"

#include <img/fourcc.h>

#include <cstring>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

// In a row of the first kind the even columns take the other row's next column and the odd
// columns their own; rows alternate. Row 0 of BGGR and RGGB orders is of the first kind.
bool first_row_even_takes_next(uint32_t f) noexcept
{
    return f == BG16 || f == RG16 || f == BGf0 || f == RGf0;
}

bool is_tonemapped_bayer(uint32_t f) noexcept
{
    return f == BG16 || f == RG16 || f == BGf0 || f == RGf0 || f == GB16 || f == BA16 || f == GBf0 || f == BAf0;
}

// Four samples in 32-bit lanes (16-bit samples widened, float samples as their bits), so that
// the lane moves serve both types; a type only loads and stores.
struct samples_u16
{
    static constexpr std::size_t bytes = 2;
    static uint32x4_t load(const uint8_t* row, int32_t x) noexcept
    {
        return vmovl_u16(vreinterpret_u16_u8(vld1_u8(row + 2 * static_cast<std::ptrdiff_t>(x))));
    }
    static void store(uint8_t* row, int32_t x, uint32x4_t v) noexcept
    {
        vst1_u8(row + 2 * static_cast<std::ptrdiff_t>(x), vreinterpret_u8_u16(vmovn_u32(v)));
    }
};

struct samples_f32
{
    static constexpr std::size_t bytes = 4;
    static uint32x4_t load(const uint8_t* row, int32_t x) noexcept
    {
        return vreinterpretq_u32_u8(vld1q_u8(row + 4 * static_cast<std::ptrdiff_t>(x)));
    }
    static void store(uint8_t* row, int32_t x, uint32x4_t v) noexcept
    {
        vst1q_u8(row + 4 * static_cast<std::ptrdiff_t>(x), vreinterpretq_u8_u32(v));
    }
};

// Lanes 0 and 2 set to `a`, lanes 1 and 3 to `b`.
uint32x4_t alternating(bool a, bool b) noexcept
{
    const uint32_t m[4] = {a ? ~0u : 0u, b ? ~0u : 0u, a ? ~0u : 0u, b ? ~0u : 0u};
    return vld1q_u32(m);
}

// Walks the rows top-down; map(p, right neighbours, other-row samples) gives four new pixels.
// Leaves the image alone when the scratch cannot hold the copy of row height - 2, or below 16 x 2.
template <class S, class Map>
void tonemap_rows(const img_descriptor& image, void* scratch, uint64_t scratch_bytes, Map map) noexcept
{
    const int32_t w = image.width;
    const int32_t h = image.height;
    if (w < 16 || h < 2 || scratch == nullptr || scratch_bytes < tonemapping_scratch_bytes(img::img_type_of(image))) {
        return;
    }
    const std::size_t line = S::bytes * static_cast<std::size_t>(w);
    uint8_t* saved = static_cast<uint8_t*>(scratch);
    std::memcpy(saved, row_pointer(image, h - 2), line);
    bool even_takes_next = first_row_even_takes_next(image.fourcc);
    for (int32_t y = 0; y < h; ++y, even_takes_next = !even_takes_next) {
        uint8_t* p = row_pointer(image, y);
        const uint8_t* q = y < h - 1 ? row_pointer(image, y + 1) : saved;
        // Lanes that take the other row's next column, for a step starting on an even column and
        // on an odd one.
        const uint32x4_t next_even = alternating(even_takes_next, !even_takes_next);
        const uint32x4_t next_odd = alternating(!even_takes_next, even_takes_next);
        const int32_t last = w - 4;
        const uint32x4_t tail = S::load(p, last);
        int32_t x = 0;
        for (; x + 5 <= w; x += 4) {
            S::store(p, x, map(S::load(p, x), S::load(p, x + 1), vbslq_u32(next_even, S::load(q, x + 1), S::load(q, x))));
        }
        if (x < w) {
            const uint32x4_t q0 = S::load(q, last);
            uint32x4_t other = vbslq_u32(last % 2 == 0 ? next_even : next_odd, vextq_u32(q0, q0, 1), q0);
            // The last column's other sample as the generic tier takes it.
            other = vcopyq_laneq_u32(other, 3, S::load(q, even_takes_next ? w - 4 : w - 5), 3);
            // The last pixel's right neighbour is its left one.
            const uint32x4_t right = vextq_u32(tail, vdupq_laneq_u32(tail, 2), 1);
            S::store(p, last, map(tail, right, other));
        }
    }
}

// The four table values at the lanes' indexes.
float32x4_t lookup(const float* table, uint32x4_t i) noexcept
{
    const float v[4] = {table[vgetq_lane_u32(i, 0)], table[vgetq_lane_u32(i, 1)], table[vgetq_lane_u32(i, 2)],
                        table[vgetq_lane_u32(i, 3)]};
    return vld1q_f32(v);
}

// Index (m x 2730) >> 13 rounded half up (m / 3.0007, at most 65519) into the table scaled to
// 16 bits; p / (p + K) x S + O truncated and saturated to 0..65535 (NaN gives 0).
void tonemap_bayer16_neon(const img_descriptor& image, const tonemapping_factors& factors, tonemap_lut_store& store,
                          void* scratch, uint64_t scratch_bytes) noexcept
{
    if (image.width < 16 || image.height < 2 || !is_tonemapped_bayer(image.fourcc)) {
        return;
    }
    const float* table = get_tonemap_lut_float(store, factors);
    const float32x4_t scale = vdupq_n_f32(factors.out_scale * 65535.0f);
    const float32x4_t offset = vdupq_n_f32(factors.out_offset * 65535.0f);
    tonemap_rows<samples_u16>(image, scratch, scratch_bytes, [=](uint32x4_t p, uint32x4_t right, uint32x4_t other) {
        const uint32x4_t m = vaddq_u32(vaddq_u32(p, right), other);
        const uint32x4_t i = vrshrq_n_u32(vmulq_n_u32(m, 2730), 13);
        const float32x4_t v = vcvtq_f32_u32(p);
        const float32x4_t t = vaddq_f32(vmulq_f32(vdivq_f32(v, vaddq_f32(v, lookup(table, i))), scale), offset);
        return vmovl_u16(vqmovun_s32(vcvtq_s32_f32(t)));
    });
}

// Index m x 21844.998 truncated and clamped to the table (samples outside 0..1 and NaN would
// pass it); p / (p + K) x scale + offset, then at most 1 and at least 0 (NaN gives 0).
void tonemap_bayer_float_neon(const img_descriptor& image, const tonemapping_factors& factors, tonemap_lut_store& store,
                              void* scratch, uint64_t scratch_bytes) noexcept
{
    if (!is_tonemapped_bayer(image.fourcc)) {
        return;
    }
    update_tonemap_lut_key(store, factors);
    const float* table = store.adaptation;
    const float32x4_t scale = vdupq_n_f32(factors.out_scale);
    const float32x4_t offset = vdupq_n_f32(factors.out_offset);
    tonemap_rows<samples_f32>(image, scratch, scratch_bytes, [=](uint32x4_t p_bits, uint32x4_t right, uint32x4_t other) {
        const float32x4_t p = vreinterpretq_f32_u32(p_bits);
        const float32x4_t m = vaddq_f32(vaddq_f32(p, vreinterpretq_f32_u32(right)), vreinterpretq_f32_u32(other));
        // Truncation that gives 0 for negative values and NaN.
        const uint32x4_t i = vminq_u32(vcvtq_u32_f32(vmulq_f32(m, vdupq_n_f32(21844.998046875f))), vdupq_n_u32(65535));
        const float32x4_t t = vaddq_f32(vmulq_f32(vdivq_f32(p, vaddq_f32(p, lookup(table, i))), scale), offset);
        return vreinterpretq_u32_f32(vmaxnmq_f32(vminq_f32(t, vdupq_n_f32(1.0f)), vdupq_n_f32(0.0f)));
    });
}

template <void (*Kernel)(const img_descriptor&, const tonemapping_factors&, tonemap_lut_store&, void*,
                         uint64_t) noexcept>
void tonemapping_kernel(const img_descriptor& image, const transform_params& params) noexcept
{
    if (params.factors != nullptr && params.lut_context != nullptr) {
        Kernel(image, *params.factors, params.lut_context->tonemap, params.scratch, params.scratch_bytes);
    }
}

constexpr image_kernel apply_tonemapping_bayer16_neon = tonemapping_kernel<tonemap_bayer16_neon>;
constexpr image_kernel apply_tonemapping_bayer_float_neon = tonemapping_kernel<tonemap_bayer_float_neon>;

} // namespace

image_kernel get_tonemapping_neon(img::img_type type) noexcept
{
    if (type.width < 16 || type.height < 2) {
        return nullptr;
    }
    const uint32_t f = type.fourcc;
    if (f == BA16 || f == GB16 || f == BG16 || f == RG16) {
        return apply_tonemapping_bayer16_neon;
    }
    if (f == BAf0 || f == GBf0 || f == BGf0 || f == RGf0) {
        return apply_tonemapping_bayer_float_neon;
    }
    return nullptr;
}

} // namespace img_pipe::kernels_neon
