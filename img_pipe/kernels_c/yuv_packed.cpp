// Packed YUV 4:2:2 and 4:1:1 conversions. Kernels walk whole pixel groups only (the entries'
// steps guarantee whole groups), so a row is never read or written past its end.

#include "kernels_c/yuv.h"

#include "kernel_support.h"

#include <img/fourcc.h>

#include <bit>
#include <cstring>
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

// One row, with its own AVX2 version.
template <class Layout, std::ptrdiff_t PixelBytes>
ZT5_VECTOR_CLONES void packed_to_bgr_row(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t width) noexcept
{
    static_assert(Layout::bytes % 2 == 0);
    const std::ptrdiff_t groups = width / Layout::pixels;
    for (std::ptrdiff_t i = 0; i < groups; ++i) {
        packed_to_bgr_group<Layout, PixelBytes>(src + i * Layout::bytes, dst + i * Layout::pixels * PixelBytes,
                                                std::make_integer_sequence<int, Layout::pixels>{});
    }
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

constexpr entry_kernel yuy2_to_bgr4 = row_kernel<packed_to_bgr_row<yuy2, 4>>;
constexpr entry_kernel uyvy_to_bgr4 = row_kernel<packed_to_bgr_row<uyvy, 4>>;
constexpr entry_kernel yuy2_to_bgr3 = row_kernel<packed_to_bgr_row<yuy2, 3>>;
constexpr entry_kernel uyvy_to_bgr3 = row_kernel<packed_to_bgr_row<uyvy, 3>>;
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
