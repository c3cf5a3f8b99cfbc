// Packed YUV 4:2:2 and 4:1:1 conversions. Kernels walk whole pixel groups only (the entries'
// steps guarantee whole groups), so a row is never read or written past its end.

#include "kernels_c/yuv.h"

#include "byte_vectors.h"
#include "kernel_support.h"

#include <img/fourcc.h>

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

// Byte positions inside one group of a packed YUV format.
template <int Pixels, int Bytes, int U, int V, int... Y>
struct packed_layout
{
    static constexpr int pixels = Pixels;
    static constexpr int bytes = Bytes;
    static constexpr int u = U;
    static constexpr int v = V;
    static constexpr int y[Pixels] = {Y...};
};

using yuy2 = packed_layout<2, 4, 1, 3, 0, 2>;        // Y0 U Y1 V
using uyvy = packed_layout<2, 4, 0, 2, 1, 3>;        // U Y0 V Y1
using y411 = packed_layout<4, 6, 0, 3, 1, 2, 4, 5>;  // U Y0 Y1 V Y2 Y3
using y412 = packed_layout<4, 6, 2, 5, 0, 1, 3, 4>;  // Y0 Y1 U Y2 Y3 V

// Runs `group(group bytes, first pixel)` for every whole group of a row.
template <class Layout, class Group>
void for_each_group(int32_t width, Group group) noexcept
{
    for (std::ptrdiff_t x = 0, g = 0; x + Layout::pixels <= width; x += Layout::pixels, g += Layout::bytes) {
        group(g, x);
    }
}

// The colour equation with 16-bit lanes: every sum fits, and since 64 x Y is a multiple of 64,
// (64 x Y + t) >> 6 = Y + (t >> 6), so the chroma terms are shifted once per group and each
// pixel adds its luma. An arithmetic shift and the clamp give the bytes of the truncating
// division (its negative results clamp to 0 as well).
using lane = int16_t;

struct chroma_terms
{
    lane r;
    lane g;
    lane b;
};

[[gnu::always_inline]] inline chroma_terms chroma_terms_of(lane u, lane v) noexcept
{
    return {static_cast<lane>(static_cast<lane>(88 * v - 11233) >> 6),
            static_cast<lane>(static_cast<lane>(-21 * u - 45 * v + 8479) >> 6),
            static_cast<lane>(static_cast<lane>(111 * u - 14177) >> 6)};
}

[[gnu::always_inline]] inline lane clamped_channel(lane y, lane term) noexcept
{
    return std::clamp(static_cast<lane>(y + term), lane{0}, lane{255});
}

// Byte `Position` of a group, read through the group's 16-bit words (a vector of words then
// holds groups side by side, and no byte has to be gathered on its own).
template <int Position>
[[gnu::always_inline]] inline lane group_byte(const uint8_t* group) noexcept
{
    constexpr bool low = (Position % 2 == 0) == (std::endian::native == std::endian::little);
    uint16_t w;
    std::memcpy(&w, group + Position / 2 * 2, sizeof w);
    return static_cast<lane>(low ? w & 0xFF : w >> 8);
}

// Output byte `Index` of a group's pixels stored as B, G, R (and 255 for four-byte pixels).
template <int Index, std::ptrdiff_t PixelBytes, std::size_t Pixels>
[[gnu::always_inline]] inline lane output_byte(const lane (&b)[Pixels], const lane (&g)[Pixels],
                                               const lane (&r)[Pixels]) noexcept
{
    constexpr int pixel = Index / PixelBytes;
    constexpr int channel = Index % PixelBytes;
    if constexpr (channel == 0) {
        return b[pixel];
    } else if constexpr (channel == 1) {
        return g[pixel];
    } else if constexpr (channel == 2) {
        return r[pixel];
    } else {
        return 255;
    }
}

template <std::ptrdiff_t PixelBytes, std::size_t Pixels, int... Word>
[[gnu::always_inline]] inline void store_group(uint8_t* d, const lane (&b)[Pixels], const lane (&g)[Pixels],
                                               const lane (&r)[Pixels], std::integer_sequence<int, Word...>) noexcept
{
    const auto store_word = [d](int index, lane first, lane second) {
        const auto word = static_cast<uint16_t>(std::endian::native == std::endian::little ? first | second << 8
                                                                                            : first << 8 | second);
        std::memcpy(d + 2 * index, &word, sizeof word);
    };
    (store_word(Word, output_byte<2 * Word, PixelBytes>(b, g, r), output_byte<2 * Word + 1, PixelBytes>(b, g, r)), ...);
}

template <class Layout, std::ptrdiff_t PixelBytes, int... K>
[[gnu::always_inline]] inline void packed_to_bgr_group(const uint8_t* s, uint8_t* d,
                                                       std::integer_sequence<int, K...>) noexcept
{
    const chroma_terms t = chroma_terms_of(group_byte<Layout::u>(s), group_byte<Layout::v>(s));
    const lane y[Layout::pixels] = {group_byte<Layout::y[K]>(s)...};
    const lane b[Layout::pixels] = {clamped_channel(y[K], t.b)...};
    const lane g[Layout::pixels] = {clamped_channel(y[K], t.g)...};
    const lane r[Layout::pixels] = {clamped_channel(y[K], t.r)...};
    constexpr int words_out = static_cast<int>(Layout::pixels * PixelBytes / 2);
    store_group<PixelBytes>(d, b, g, r, std::make_integer_sequence<int, words_out>{});
}

// Groups `first` to `end` - 1 of a row, one by one.
template <class Layout, std::ptrdiff_t PixelBytes>
[[gnu::always_inline]] inline void packed_to_bgr_groups(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                        std::ptrdiff_t first, std::ptrdiff_t end) noexcept
{
    static_assert(Layout::bytes % 2 == 0);
    for (std::ptrdiff_t i = first; i < end; ++i) {
        packed_to_bgr_group<Layout, PixelBytes>(src + i * Layout::bytes, dst + i * Layout::pixels * PixelBytes,
                                                std::make_integer_sequence<int, Layout::pixels>{});
    }
}

// One row, with its own AVX2 version.
template <class Layout, std::ptrdiff_t PixelBytes>
ZT5_VECTOR_CLONES void packed_to_bgr_row(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t width) noexcept
{
    packed_to_bgr_groups<Layout, PixelBytes>(src, dst, 0, width / Layout::pixels);
}

// 4:2:2 rows in blocks of 16 pixels, the same equation in 16-bit lanes: the block's 16 words each
// hold one pixel's luma and, alternately, its group's U or V. The chroma terms are computed in
// the lanes of their sample and copied to the group's other lane; green adds the two lanes' parts.
constexpr std::ptrdiff_t yuv422_block = 16;

template <int... I>
[[gnu::always_inline]] inline i16x16 pair_lanes(std::integer_sequence<int, I...>, int16_t even, int16_t odd) noexcept
{
    return i16x16{(I % 2 == 0 ? even : odd)...};
}

[[gnu::always_inline]] inline i16x16 alternating_lanes(int16_t even, int16_t odd) noexcept
{
    return pair_lanes(std::make_integer_sequence<int, 16>{}, even, odd);
}

// v clamped to [Low, Low + 255], as unsigned lanes.
template <int16_t Low = 0>
[[gnu::always_inline]] inline u16x16 clamp_to_byte(const i16x16& v) noexcept
{
    const i16x16 min = i16x16{} + Low;
    const i16x16 max = min + 255;
    const i16x16 low = v < min ? min : v;
    return std::bit_cast<u16x16>(low > max ? max : low);
}

// Bytes `first`, `second` of each lane in memory order.
[[gnu::always_inline]] inline u16x16 byte_pairs(const u16x16& first, const u16x16& second) noexcept
{
    return std::endian::native == std::endian::little ? first | second << 8 : first << 8 | second;
}

// In each half: bytes B, G, R of its four B, G, R, A pixels, then 4 bytes not used.
constexpr int bgr_of_bgra_halves(std::size_t i) noexcept
{
    const std::size_t j = i % 16;
    return static_cast<int>(i / 16 * 16 + (j < 12 ? j / 3 * 4 + j % 3 : j));
}

// A BGR3 block writes 4 bytes past its 48 (each 16-byte store's last 4 are overwritten by the
// next), so a row ends with at least 2 pixels after its last block.
template <std::ptrdiff_t PixelBytes>
constexpr std::ptrdiff_t yuv422_block_reach = PixelBytes == 3 ? yuv422_block + 2 : yuv422_block;

template <class Layout, std::ptrdiff_t PixelBytes>
[[gnu::always_inline]] inline void yuv422_to_bgr_blocks(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                        int32_t width) noexcept
{
    static_assert(Layout::pixels == 2 && Layout::u / 2 == 0 && Layout::v / 2 == 1);
    constexpr bool luma_low = (Layout::y[0] % 2 == 0) == (std::endian::native == std::endian::little);
    std::ptrdiff_t x = 0;
    for (; x + yuv422_block_reach<PixelBytes> <= width; x += yuv422_block) {
        // Pixels 0-3, 8-11, 4-7, 12-15: the pixel interleave at the end then stays within each
        // 16-byte half and yields pixels 0-7 and 8-15 in order.
        const auto loaded = load_vector<u16x16>(src + 2 * x);
        const u16x16 words =
            __builtin_shufflevector(loaded, loaded, 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
        const auto low = std::bit_cast<i16x16>(words & 0xFF);
        const auto high = std::bit_cast<i16x16>(words >> 8);
        const i16x16 y = luma_low ? low : high;
        const i16x16 c = luma_low ? high : low;
        // Blue's term in the U lanes, red's in the V lanes. Four-byte pixels on a little-endian
        // host take red's term less 256 (64 x 256 before the shift) and clamp it to [-256, -1]:
        // the lane is then red with 255 above it, the R, A pair.
        constexpr bool red_alpha = PixelBytes == 4 && std::endian::native == std::endian::little;
        constexpr int16_t red_low = red_alpha ? -256 : 0;
        const i16x16 blue_red =
            (c * alternating_lanes(111, 88) + alternating_lanes(-14177, -11233 + 64 * red_low)) >> 6;
        const i16x16 green_parts = c * alternating_lanes(-21, -45) + alternating_lanes(8479, 0);
        const i16x16 green_sum = green_parts + __builtin_shufflevector(green_parts, green_parts, 1, 0, 3, 2, 5, 4, 7,
                                                                       6, 9, 8, 11, 10, 13, 12, 15, 14);
        const u16x16 b = clamp_to_byte(
            y + __builtin_shufflevector(blue_red, blue_red, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14));
        const u16x16 g = clamp_to_byte(y + (green_sum >> 6));
        const u16x16 r = clamp_to_byte<red_low>(
            y + __builtin_shufflevector(blue_red, blue_red, 1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15));
        // B, G and R, A byte pairs, interleaved into pixels 0-7 and 8-15 (three-byte pixels drop
        // the A byte).
        const u16x16 bg = byte_pairs(b, g);
        const u16x16 ra = red_alpha || PixelBytes == 3 ? r : byte_pairs(r, u16x16{} + 255);
        const u16x16 first = __builtin_shufflevector(bg, ra, 0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27);
        const u16x16 second =
            __builtin_shufflevector(bg, ra, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31);
        uint8_t* d = dst + PixelBytes * x;
        if constexpr (PixelBytes == 4) {
            store_vector(d, first);
            store_vector(d + 32, second);
        } else {
            store_halves_12_apart(d, shuffle_bytes<bgr_of_bgra_halves>(std::bit_cast<u8x32>(first)));
            store_halves_12_apart(d + 24, shuffle_bytes<bgr_of_bgra_halves>(std::bit_cast<u8x32>(second)));
        }
    }
    packed_to_bgr_groups<Layout, PixelBytes>(src, dst, x / 2, width / 2);
}

// The versions take the order of the samples and the output's pixel size per row (GCC cannot
// version templates).
ZT5_SHUFFLE_VERSION void yuv422_to_bgr_versions(bool uyvy_order, bool four_bytes, const uint8_t* src, uint8_t* dst,
                                                int32_t width)
{
    if (four_bytes) {
        uyvy_order ? yuv422_to_bgr_blocks<uyvy, 4>(src, dst, width) : yuv422_to_bgr_blocks<yuy2, 4>(src, dst, width);
    } else {
        uyvy_order ? yuv422_to_bgr_blocks<uyvy, 3>(src, dst, width) : yuv422_to_bgr_blocks<yuy2, 3>(src, dst, width);
    }
}

#if ZT5_X86_VERSIONS
ZT5_PLAIN_VERSION void yuv422_to_bgr_versions(bool uyvy_order, bool four_bytes, const uint8_t* src, uint8_t* dst,
                                              int32_t width)
{
    const std::ptrdiff_t groups = width / 2;
    if (four_bytes) {
        uyvy_order ? packed_to_bgr_groups<uyvy, 4>(src, dst, 0, groups)
                   : packed_to_bgr_groups<yuy2, 4>(src, dst, 0, groups);
    } else {
        uyvy_order ? packed_to_bgr_groups<uyvy, 3>(src, dst, 0, groups)
                   : packed_to_bgr_groups<yuy2, 3>(src, dst, 0, groups);
    }
}
#endif

template <class Layout, std::ptrdiff_t PixelBytes>
void yuv422_to_bgr_row(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    yuv422_to_bgr_versions(std::is_same_v<Layout, uyvy>, PixelBytes == 4, src, dst, width);
}

template <class Layout>
void packed_to_y800_row(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    for_each_group<Layout>(width, [&](std::ptrdiff_t g, std::ptrdiff_t x) {
        for (int k = 0; k < Layout::pixels; ++k) {
            dst[x + k] = src[g + Layout::y[k]];
        }
    });
}

// Luma to plane 0; the group's chroma repeated at every pixel of the group in planes 1 and 2.
template <class Layout>
void packed_to_yu8p(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    for_each_planar_row(dst, src, [](plane_rows s, plane_rows d, int32_t width) {
        for_each_group<Layout>(width, [&](std::ptrdiff_t g, std::ptrdiff_t x) {
            for (int k = 0; k < Layout::pixels; ++k) {
                d.p0[x + k] = s.p0[g + Layout::y[k]];
                d.p1[x + k] = s.p0[g + Layout::u];
                d.p2[x + k] = s.p0[g + Layout::v];
            }
        });
    });
}

// Mean of a group's chroma samples, rounded down (the group sizes are powers of two).
template <int Pixels>
uint8_t group_mean(const uint8_t* samples) noexcept
{
    uint32_t sum = 0;
    for (int k = 0; k < Pixels; ++k) {
        sum += samples[k];
    }
    return static_cast<uint8_t>(sum / Pixels);
}

template <class Layout>
void yu8p_to_packed(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    for_each_planar_row(dst, src, [](plane_rows s, plane_rows d, int32_t width) {
        for_each_group<Layout>(width, [&](std::ptrdiff_t g, std::ptrdiff_t x) {
            for (int k = 0; k < Layout::pixels; ++k) {
                d.p0[g + Layout::y[k]] = s.p0[x + k];
            }
            d.p0[g + Layout::u] = group_mean<Layout::pixels>(s.p1 + x);
            d.p0[g + Layout::v] = group_mean<Layout::pixels>(s.p2 + x);
        });
    });
}

// Row pairs: luma copied; each group's chroma averaged over the two rows (rounded down) and
// written to the chroma columns its pixels cover.
template <class Layout>
void packed_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    const extent e = common_extent(dst, src);
    for (int32_t row = 0; row + 1 < e.height; row += 2) {
        const uint8_t* s0 = row_pointer(src, row);
        const uint8_t* s1 = row_pointer(src, row + 1);
        packed_to_y800_row<Layout>(s0, row_pointer(dst, row, 0), e.width);
        packed_to_y800_row<Layout>(s1, row_pointer(dst, row + 1, 0), e.width);
        uint8_t* u = row_pointer(dst, row / 2, 1);
        uint8_t* v = row_pointer(dst, row / 2, 2);
        for_each_group<Layout>(e.width, [&](std::ptrdiff_t g, std::ptrdiff_t x) {
            const auto mean_u = static_cast<uint8_t>((s0[g + Layout::u] + s1[g + Layout::u]) >> 1);
            const auto mean_v = static_cast<uint8_t>((s0[g + Layout::v] + s1[g + Layout::v]) >> 1);
            for (std::ptrdiff_t c = x / 2; c < (x + Layout::pixels) / 2; ++c) {
                u[c] = mean_u;
                v[c] = mean_v;
            }
        });
    }
}

constexpr entry_kernel yuy2_to_bgr4 = row_kernel<yuv422_to_bgr_row<yuy2, 4>>;
constexpr entry_kernel uyvy_to_bgr4 = row_kernel<yuv422_to_bgr_row<uyvy, 4>>;
constexpr entry_kernel yuy2_to_bgr3 = row_kernel<yuv422_to_bgr_row<yuy2, 3>>;
constexpr entry_kernel uyvy_to_bgr3 = row_kernel<yuv422_to_bgr_row<uyvy, 3>>;
constexpr entry_kernel yuy2_to_y800 = row_kernel<packed_to_y800_row<yuy2>>;
constexpr entry_kernel uyvy_to_y800 = row_kernel<packed_to_y800_row<uyvy>>;
constexpr entry_kernel yuy2_to_yu8p = packed_to_yu8p<yuy2>;
constexpr entry_kernel yu8p_to_yuy2 = yu8p_to_packed<yuy2>;
constexpr entry_kernel yuy2_to_i420 = packed_to_i420<yuy2>;
constexpr entry_kernel y412_to_i420 = packed_to_i420<y412>;
constexpr entry_kernel y411_to_i420 = packed_to_i420<y411>;
constexpr entry_kernel y411_to_bgr4 = row_kernel<packed_to_bgr_row<y411, 4>>;
constexpr entry_kernel y412_to_bgr4 = row_kernel<packed_to_bgr_row<y412, 4>>;
constexpr entry_kernel y411_to_bgr3 = row_kernel<packed_to_bgr_row<y411, 3>>;
constexpr entry_kernel y412_to_bgr3 = row_kernel<packed_to_bgr_row<y412, 3>>;
constexpr entry_kernel y411_to_y800 = row_kernel<packed_to_y800_row<y411>>;
constexpr entry_kernel y412_to_y800 = row_kernel<packed_to_y800_row<y412>>;
constexpr entry_kernel y412_to_yu8p = packed_to_yu8p<y412>;
constexpr entry_kernel yu8p_to_y412 = yu8p_to_packed<y412>;
constexpr entry_kernel y411_to_yu8p = packed_to_yu8p<y411>;
constexpr entry_kernel yu8p_to_y411 = yu8p_to_packed<y411>;

// 4:2:2 groups: 2 x 1; 4:1:1 groups: 4 x 1; 4:2:0 outputs take row pairs.
constexpr conversion_entry yuv422(uint32_t dst, uint32_t src, entry_kernel kernel, int32_t rows = 1) noexcept
{
    return entry(dst, src, kernel, 2, rows, 2, rows);
}

constexpr conversion_entry yuv411(uint32_t dst, uint32_t src, entry_kernel kernel, int32_t rows = 1) noexcept
{
    return entry(dst, src, kernel, 4, rows, 4, rows);
}

constexpr conversion_entry yuv422_to_bgr[] = {
    yuv422(BGR4, YUY2, yuy2_to_bgr4),
    yuv422(BGR4, UYVY, uyvy_to_bgr4),
    yuv422(BGR3, YUY2, yuy2_to_bgr3),
    yuv422(BGR3, UYVY, uyvy_to_bgr3),
};

constexpr conversion_entry yuv422_to_y800[] = {
    yuv422(Y800, YUY2, yuy2_to_y800),
    yuv422(Y800, UYVY, uyvy_to_y800),
};

constexpr conversion_entry yuy2_yu8p[] = {
    yuv422(YU8p, YUY2, yuy2_to_yu8p),
    yuv422(YUY2, YU8p, yu8p_to_yuy2),
};

constexpr conversion_entry yuy2_to_i420_table[] = {
    yuv422(I420, YUY2, yuy2_to_i420, 2),
};

constexpr conversion_entry yuv411_to_i420[] = {
    yuv411(I420, Y412, y412_to_i420, 2),
    yuv411(I420, Y411, y411_to_i420, 2),
};

constexpr conversion_entry yuv411_to_bgr[] = {
    yuv411(BGR4, Y411, y411_to_bgr4),
    yuv411(BGR4, Y412, y412_to_bgr4),
    yuv411(BGR3, Y411, y411_to_bgr3),
    yuv411(BGR3, Y412, y412_to_bgr3),
};

constexpr conversion_entry yuv411_to_y800[] = {
    yuv411(Y800, Y411, y411_to_y800),
    yuv411(Y800, Y412, y412_to_y800),
};

constexpr conversion_entry yuv411_yu8p[] = {
    yuv411(YU8p, Y412, y412_to_yu8p),
    yuv411(Y412, YU8p, yu8p_to_y412),
    yuv411(YU8p, Y411, y411_to_yu8p),
    yuv411(Y411, YU8p, yu8p_to_y411),
};

} // namespace

entry_span get_yuv422_to_bgr_entries() noexcept
{
    return yuv422_to_bgr;
}

entry_span get_yuv422_to_y800_entries() noexcept
{
    return yuv422_to_y800;
}

entry_span get_yuy2_yu8p_entries() noexcept
{
    return yuy2_yu8p;
}

entry_span get_yuy2_to_i420_entries() noexcept
{
    return yuy2_to_i420_table;
}

entry_span get_yuv411_to_i420_entries() noexcept
{
    return yuv411_to_i420;
}

entry_span get_yuv411_to_bgr_entries() noexcept
{
    return yuv411_to_bgr;
}

entry_span get_yuv411_to_y800_entries() noexcept
{
    return yuv411_to_y800;
}

entry_span get_yuv411_yu8p_entries() noexcept
{
    return yuv411_yu8p;
}

} // namespace img_pipe
