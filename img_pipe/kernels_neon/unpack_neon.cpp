// Unpacking of 10- and 12-bit raw rows (mono or Bayer) into 16-bit samples aligned to the top
// bit or into their eight most significant bits, optionally times the white-balance gain of each
// Bayer cell. 16 pixels a block; the bytes of a block are gathered by table lookups.

#include "kernels_neon.h"
#include "neon_support.h"

#include <img/fourcc.h>

namespace img_pipe::kernels_neon {
namespace {

using namespace img::fourcc;

uint8x16_t gather(uint8x16x2_t bytes, std::initializer_list<uint8_t> lanes) noexcept
{
    uint8_t idx[16];
    std::copy(lanes.begin(), lanes.end(), idx);
    return vqtbl2q_u8(bytes, vld1q_u8(idx));
}

uint8x16x2_t load32(const uint8_t* s) noexcept
{
    return {{vld1q_u8(s), vld1q_u8(s + 16)}};
}

// 16 samples of 16 bits from the low and high bytes.
void store_words(uint8_t* d, uint8x16_t lo, uint8x16_t hi) noexcept
{
    vst2q_u8(d, uint8x16x2_t{{lo, hi}});
}

uint16x8_t load_u16x8(const uint8_t* s) noexcept
{
    return vreinterpretq_u16_u8(vld1q_u8(s));
}

void store_u16x8(uint8_t* d, uint16x8_t v) noexcept
{
    vst1q_u8(d, vreinterpretq_u8_u16(v));
}

int16x8_t shifts(int16_t a, int16_t b, int16_t c, int16_t d) noexcept
{
    const int16_t s[8] = {a, b, c, d, a, b, c, d};
    return vld1q_s16(s);
}

// Two 16-bit words a pixel from the bytes at `lo` and `hi` of each lane: pixels 0..7 and 8..15.
void gather_words(const uint8_t* s, uint8x16_t lo_lanes, uint8x16_t hi_lanes, uint16x8_t& w0, uint16x8_t& w1) noexcept
{
    const uint8x16x2_t b = load32(s);
    const uint8x16_t lo = vqtbl2q_u8(b, lo_lanes);
    const uint8x16_t hi = vqtbl2q_u8(b, hi_lanes);
    w0 = vreinterpretq_u16_u8(vzip1q_u8(lo, hi));
    w1 = vreinterpretq_u16_u8(vzip2q_u8(lo, hi));
}

uint8x16_t lanes16(std::initializer_list<uint8_t> lanes) noexcept
{
    uint8_t idx[16];
    std::copy(lanes.begin(), lanes.end(), idx);
    return vld1q_u8(idx);
}

// Low and high nibble pairs of the 12-bit packings: even lanes (nibble & 0x0F) << 4, odd lanes
// nibble & 0xF0.
uint8x16_t nibble_low_bytes(uint8x16_t nibbles) noexcept
{
    const int8_t s[16] = {4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0};
    return vandq_u8(vshlq_u8(nibbles, vld1q_s8(s)), vdupq_n_u8(0xF0));
}

// One sample in a 16-bit word, value in the low 10 or 12 bits.
template <int Bits>
struct in_16
{
    static constexpr int32_t src_bytes = 32;

    static void to16(const uint8_t* s, uint8_t* d) noexcept
    {
        store_u16x8(d, vshlq_n_u16(load_u16x8(s), 16 - Bits));
        store_u16x8(d + 16, vshlq_n_u16(load_u16x8(s + 16), 16 - Bits));
    }

    static uint8x16_t to8(const uint8_t* s) noexcept
    {
        return vcombine_u8(vshrn_n_u16(load_u16x8(s), Bits - 8), vshrn_n_u16(load_u16x8(s + 16), Bits - 8));
    }
};

// 4 pixels in 5 bytes: the high bytes, then the low bit pairs.
struct packed_10_mipi
{
    static constexpr int32_t src_bytes = 20;

    static uint8x16_t high(uint8x16x2_t b) noexcept
    {
        return gather(b, {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18});
    }

    static void to16(const uint8_t* s, uint8_t* d) noexcept
    {
        const uint8x16x2_t b = load32(s);
        const uint8x16_t lsb = gather(b, {4, 4, 4, 4, 9, 9, 9, 9, 14, 14, 14, 14, 19, 19, 19, 19});
        const int8_t sh[16] = {0, -2, -4, -6, 0, -2, -4, -6, 0, -2, -4, -6, 0, -2, -4, -6};
        const uint8x16_t lo = vshlq_n_u8(vandq_u8(vshlq_u8(lsb, vld1q_s8(sh)), vdupq_n_u8(3)), 6);
        store_words(d, lo, high(b));
    }

    static uint8x16_t to8(const uint8_t* s) noexcept { return high(load32(s)); }
};

// PFNC 10p: a 40-bit little-endian group; pixel k is bits 10k..10k+9, read from the 16-bit word
// of bytes k and k + 1 shifted right by 2k.
struct packed_10_pfnc
{
    static constexpr int32_t src_bytes = 20;

    static void words(const uint8_t* s, uint16x8_t& w0, uint16x8_t& w1) noexcept
    {
        gather_words(s, lanes16({0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18}),
                     lanes16({1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19}), w0, w1);
    }

    static void to16(const uint8_t* s, uint8_t* d) noexcept
    {
        uint16x8_t w0, w1;
        words(s, w0, w1);
        const int16x8_t sh = shifts(0, -2, -4, -6);
        store_u16x8(d, vshlq_n_u16(vshlq_u16(w0, sh), 6));
        store_u16x8(d + 16, vshlq_n_u16(vshlq_u16(w1, sh), 6));
    }

    static uint8x16_t to8(const uint8_t* s) noexcept
    {
        uint16x8_t w0, w1;
        words(s, w0, w1);
        const int16x8_t sh = shifts(-2, -4, -6, -8);
        return vcombine_u8(vmovn_u16(vshlq_u16(w0, sh)), vmovn_u16(vshlq_u16(w1, sh)));
    }
};

// 2 pixels in 3 bytes with the high bytes at `H0` and `H1` and both low nibbles at `N`.
template <int H0, int H1, int N>
struct packed_12_nibbles
{
    static constexpr int32_t src_bytes = 24;

    static uint8x16_t high(uint8x16x2_t b) noexcept
    {
        return gather(b, {H0, H1, H0 + 3, H1 + 3, H0 + 6, H1 + 6, H0 + 9, H1 + 9, H0 + 12, H1 + 12, H0 + 15, H1 + 15,
                          H0 + 18, H1 + 18, H0 + 21, H1 + 21});
    }

    static void to16(const uint8_t* s, uint8_t* d) noexcept
    {
        const uint8x16x2_t b = load32(s);
        const uint8x16_t nibbles =
            gather(b, {N, N, N + 3, N + 3, N + 6, N + 6, N + 9, N + 9, N + 12, N + 12, N + 15, N + 15, N + 18, N + 18,
                       N + 21, N + 21});
        store_words(d, nibble_low_bytes(nibbles), high(b));
    }

    static uint8x16_t to8(const uint8_t* s) noexcept { return high(load32(s)); }
};

using packed_12_mipi = packed_12_nibbles<0, 1, 2>;
using packed_12_gige = packed_12_nibbles<0, 2, 1>;

// PFNC 12p: a 24-bit little-endian group; p0 = bits 0..11 (the word of bytes 0, 1), p1 = bits
// 12..23 (the word of bytes 1, 2 shifted right by 4).
struct packed_12_pfnc
{
    static constexpr int32_t src_bytes = 24;

    static void words(const uint8_t* s, uint16x8_t& w0, uint16x8_t& w1) noexcept
    {
        gather_words(s, lanes16({0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22}),
                     lanes16({1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20, 22, 23}), w0, w1);
    }

    static void to16(const uint8_t* s, uint8_t* d) noexcept
    {
        uint16x8_t w0, w1;
        words(s, w0, w1);
        const int16x8_t sh = shifts(4, 0, 4, 0);
        const uint16_t m[8] = {0xFFFF, 0xFFF0, 0xFFFF, 0xFFF0, 0xFFFF, 0xFFF0, 0xFFFF, 0xFFF0};
        const uint16x8_t mask = vld1q_u16(m);
        store_u16x8(d, vandq_u16(vshlq_u16(w0, sh), mask));
        store_u16x8(d + 16, vandq_u16(vshlq_u16(w1, sh), mask));
    }

    static uint8x16_t to8(const uint8_t* s) noexcept
    {
        uint16x8_t w0, w1;
        words(s, w0, w1);
        const int16x8_t sh = shifts(-4, -8, -4, -8);
        return vcombine_u8(vmovn_u16(vshlq_u16(w0, sh)), vmovn_u16(vshlq_u16(w1, sh)));
    }
};

template <class L>
constexpr block_shape shape_to16{16, L::src_bytes, 32, 32};
template <class L>
constexpr block_shape shape_to8{16, L::src_bytes, 32, 16};

template <class L>
bool unpack_to_16(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    for_each_row_blocks<shape_to16<L>>(dst, src, [](const uint8_t* s, uint8_t* d, int32_t, int32_t) { L::to16(s, d); });
    return true;
}

template <class L>
bool unpack_to_8(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    for_each_row_blocks<shape_to8<L>>(dst, src,
                                      [](const uint8_t* s, uint8_t* d, int32_t, int32_t) { vst1q_u8(d, L::to8(s)); });
    return true;
}

// Every row with the gains of its row parity; an odd last row takes those of the even rows.
template <class L>
bool unpack_to_8_wb(const img_descriptor& dst, const img_descriptor& src, const transform_params& params) noexcept
{
    const cell_gains gains = bayer_cell_gains(src.fourcc, params.wb_gains);
    const uint8x16_t rows[2] = {gains.row(0), gains.row(1)};
    for_each_row_blocks<shape_to8<L>>(dst, src, [&rows](const uint8_t* s, uint8_t* d, int32_t, int32_t y) {
        vst1q_u8(d, apply_q6(L::to8(s), rows[y & 1]));
    });
    return true;
}

// Kinds whose 8-bit unpacking and white balance are two passes: the plain unpacking, then the
// tier's white balance of the 8-bit image in place.
bool unpack_then_whitebalance_neon(const img_descriptor& dst, const img_descriptor& src,
                                   const transform_params& params) noexcept
{
    const selector_kernel unpack = select_unpack_to_8_neon(img::img_type_of(dst), img::img_type_of(src));
    if (unpack == nullptr || !unpack(dst, src)) {
        return false;
    }
    const image_getter wb_getter = get_neon_a64_function_table().apply_whitebalance;
    if (image_kernel wb = wb_getter != nullptr ? wb_getter(img::img_type_of(dst)) : nullptr) {
        transform_params p{};
        p.wb = params.wb;
        std::copy(std::begin(params.wb_gains), std::end(params.wb_gains), p.wb_gains);
        p.green_smoothing = false;
        wb(dst, p);
    }
    return true;
}

bool same_size(const img::img_type& a, const img::img_type& b) noexcept
{
    return a.width == b.width && a.height == b.height;
}

bool is_16bit_destination(uint32_t f) noexcept
{
    return f == GB16 || f == Y16 || f == RAW2 || f == BA16 || f == BG16 || f == RG16;
}

bool is_8bit_destination(uint32_t f) noexcept
{
    return f == RGGB || f == Y800 || f == BA81 || f == RAW1 || f == GRBG || f == GBRG;
}

constexpr selector_kernel to_16_kernels[7] = {unpack_to_16<in_16<10>>,   unpack_to_16<packed_10_mipi>,
                                              unpack_to_16<packed_10_pfnc>, unpack_to_16<in_16<12>>,
                                              unpack_to_16<packed_12_mipi>, unpack_to_16<packed_12_gige>,
                                              unpack_to_16<packed_12_pfnc>};
constexpr selector_kernel to_8_kernels[7] = {unpack_to_8<in_16<10>>,   unpack_to_8<packed_10_mipi>,
                                             unpack_to_8<packed_10_pfnc>, unpack_to_8<in_16<12>>,
                                             unpack_to_8<packed_12_mipi>, unpack_to_8<packed_12_gige>,
                                             unpack_to_8<packed_12_pfnc>};
constexpr checked_kernel to_8_wb_kernels[7] = {unpack_to_8_wb<in_16<10>>,   unpack_to_8_wb<packed_10_mipi>,
                                             unpack_then_whitebalance_neon, unpack_to_8_wb<in_16<12>>,
                                             unpack_to_8_wb<packed_12_mipi>, unpack_to_8_wb<packed_12_gige>,
                                             unpack_then_whitebalance_neon};

int32_t packing_of(const img::img_type& src) noexcept
{
    const int32_t kind = img::get_packing_kind(src.fourcc).kind;
    return kind >= 0 && kind < img::pack_none ? kind : -1;
}

} // namespace

selector_kernel select_unpack_to_16_neon(const img::img_type& dst, const img::img_type& src) noexcept
{
    const int32_t kind = packing_of(src);
    return same_size(dst, src) && is_16bit_destination(dst.fourcc) && kind >= 0 ? to_16_kernels[kind] : nullptr;
}

selector_kernel select_unpack_to_8_neon(const img::img_type& dst, const img::img_type& src) noexcept
{
    const int32_t kind = packing_of(src);
    return same_size(dst, src) && is_8bit_destination(dst.fourcc) && kind >= 0 ? to_8_kernels[kind] : nullptr;
}

checked_kernel select_unpack_to_8_wb_neon(const img::img_type& dst, const img::img_type& src) noexcept
{
    const int32_t kind = packing_of(src);
    if (!same_size(dst, src) || !is_8bit_destination(dst.fourcc) || kind < 0) {
        return nullptr;
    }
    const checked_kernel k = to_8_wb_kernels[kind];
    if (k == unpack_then_whitebalance_neon) {
        // Without a white balance of the tier for the destination, the unpacking would come
        // back unbalanced as if it were balanced: the pipeline balances the 8-bit image then.
        const image_getter wb_getter = get_neon_a64_function_table().apply_whitebalance;
        if (wb_getter == nullptr || wb_getter(img::img_type_of(dst)) == nullptr) {
            return nullptr;
        }
    }
    return k;
}

} // namespace img_pipe::kernels_neon
