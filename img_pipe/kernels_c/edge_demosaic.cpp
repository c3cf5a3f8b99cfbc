#include "kernels_c/edge_demosaic.h"

#include "kernel_support.h"

#include <img/fourcc.h>

#include <cmath>
#include <cstddef>
#include <utility>

namespace img_pipe {
namespace {

using namespace img::fourcc;

// Rows are produced as pixel pairs from even columns and as pairs of the two row phases, so
// widths and heights are even; the first and last pixel pairs read one column on either side.
constexpr conversion_entry edge_entries[] = {
    {BGR4, BA81, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr4}, {BGR4, GBRG, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr4},
    {BGR4, RGGB, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr4}, {BGR4, GRBG, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr4},
    {BGR3, BA81, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr3}, {BGR3, GBRG, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr3},
    {BGR3, RGGB, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr3}, {BGR3, GRBG, 4, 2, 2, 2, edge_demosaic_bayer8_to_bgr3},
};

// The sites at even and odd columns of a row of each phase.
constexpr edge_site even_sites[4] = {edge_site::blue, edge_site::green_in_blue_row, edge_site::green_in_red_row,
                                     edge_site::red};
constexpr edge_site odd_sites[4] = {edge_site::green_in_blue_row, edge_site::blue, edge_site::red,
                                    edge_site::green_in_red_row};

template <edge_site Site, bool Matrix, bool Smoothing>
uint32_t pixel_at(int32_t x, const edge_row_window& w, const edge_demosaic_params& p) noexcept
{
    if constexpr (Matrix) {
        return edge_site_pixel<Site, Smoothing>(x, w, p);
    } else {
        return edge_site_pixel<Site, Smoothing>(x, w);
    }
}

// Samples and the sums of the site rules (at most 8 x 255) in 16 bits: a vector then holds as
// many pixels as the 16-bit words it stores, and every value is exact.
using sample = uint16_t;

// Two neighbouring samples (columns 2i and 2i+1) of a row, read as one 16-bit word so that a
// vector of words holds the pairs side by side: both sites of a pair are computed from the
// even and odd bytes without shuffling the row apart.
struct sample_pair
{
    sample even;
    sample odd;
};

[[gnu::always_inline]] inline sample_pair pair_at(const uint8_t* row, std::ptrdiff_t i) noexcept
{
    uint16_t word;
    std::memcpy(&word, row + 2 * i, sizeof word);
    const auto low = static_cast<sample>(word & 0xFF);
    const auto high = static_cast<sample>(word >> 8);
    return std::endian::native == std::endian::little ? sample_pair{low, high} : sample_pair{high, low};
}

// The colour channels of one pixel.
struct rgb_value
{
    sample r;
    sample g;
    sample b;
};

[[gnu::always_inline]] inline sample absolute_difference(sample a, sample b) noexcept
{
    return a > b ? static_cast<sample>(a - b) : static_cast<sample>(b - a);
}

[[gnu::always_inline]] inline sample mean_of_2(sample a, sample b) noexcept
{
    return static_cast<sample>(static_cast<sample>(a + b) >> 1);
}

[[gnu::always_inline]] inline sample mean_of_4(sample a, sample b, sample c, sample d) noexcept
{
    return static_cast<sample>(static_cast<sample>(static_cast<sample>(a + b) + static_cast<sample>(c + d)) >> 2);
}

// The site rules on plain values, as the row loop uses them (the scalar forms in the header
// take pointers).
[[gnu::always_inline]] inline sample directed_green_of(sample left, sample right, sample above, sample below) noexcept
{
    const sample dh = absolute_difference(left, right);
    const sample dv = absolute_difference(above, below);
    return dh < dv ? mean_of_2(left, right) : dv < dh ? mean_of_2(above, below) : mean_of_4(left, right, above, below);
}

[[gnu::always_inline]] inline sample smoothed_green_of(sample centre, sample ul, sample ur, sample dl,
                                                      sample dr) noexcept
{
    const bool edge = (absolute_difference(ul, ur) > 6) | (absolute_difference(ul, dl) > 6);
    const auto sum = static_cast<sample>(static_cast<sample>(4 * centre) + static_cast<sample>(ul + ur) +
                                         static_cast<sample>(dl + dr));
    return edge ? centre : static_cast<sample>(sum >> 3);
}

[[gnu::always_inline]] inline rgb_value q6_pixel(const edge_demosaic_params& p, rgb_value c) noexcept
{
    const q6_matrix& m = p.matrix_q6;
    const int32_t r = c.r, g = c.g, b = c.b;
    return {static_cast<sample>(q6_channel(m[0] * r + m[1] * g + m[2] * b)),
            static_cast<sample>(q6_channel(m[3] * r + m[4] * g + m[5] * b)),
            static_cast<sample>(q6_channel(m[6] * r + m[7] * g + m[8] * b))};
}

// Two bytes in memory order as one 16-bit store.
[[gnu::always_inline]] inline void store_byte_pair(uint8_t* d, sample first, sample second) noexcept
{
    const auto word = static_cast<uint16_t>(std::endian::native == std::endian::little ? first | second << 8
                                                                                        : first << 8 | second);
    std::memcpy(d, &word, sizeof word);
}

struct bgr3_out
{
    static constexpr std::ptrdiff_t pixel_bytes = 3;

    static void store(uint8_t* row, int32_t x, uint32_t pixel) noexcept { store_bgr3(row, x, pixel); }

    // Pixels 2i and 2i+1: six bytes B, G, R, B, G, R as three 16-bit words.
    [[gnu::always_inline]] static void store_pair(uint8_t* row, std::ptrdiff_t i, rgb_value p0, rgb_value p1) noexcept
    {
        uint8_t* d = row + 6 * i;
        store_byte_pair(d, p0.b, p0.g);
        store_byte_pair(d + 2, p0.r, p1.b);
        store_byte_pair(d + 4, p1.g, p1.r);
    }
};

struct bgr4_out
{
    static constexpr std::ptrdiff_t pixel_bytes = 4;

    static void store(uint8_t* row, int32_t x, uint32_t pixel) noexcept { store_bgr4(row, x, pixel); }

    [[gnu::always_inline]] static void store_pair(uint8_t* row, std::ptrdiff_t i, rgb_value p0, rgb_value p1) noexcept
    {
        uint8_t* d = row + 8 * i;
        store_byte_pair(d, p0.b, p0.g);
        store_byte_pair(d + 2, p0.r, 255);
        store_byte_pair(d + 4, p1.b, p1.g);
        store_byte_pair(d + 6, p1.r, 255);
    }
};

// Pixel pairs `first` to `end` - 1 of a row whose pairs start with a red or blue site: pair i
// is a red or blue site at column 2i and a green site at 2i+1, all of whose neighbours lie in the
// pair and the pairs on either side.
template <class Out, bool RedRow, bool Matrix, bool Smoothing>
[[gnu::always_inline]] inline void colour_first_pairs(const edge_demosaic_params& p, const uint8_t* __restrict up,
                                                      const uint8_t* __restrict cur, const uint8_t* __restrict dn,
                                                      uint8_t* __restrict d, std::ptrdiff_t first,
                                                      std::ptrdiff_t end) noexcept
{
    for (std::ptrdiff_t i = first; i < end; ++i) {
        const sample_pair u0 = pair_at(up, i - 1), u1 = pair_at(up, i), u2 = pair_at(up, i + 1);
        const sample_pair c0 = pair_at(cur, i - 1), c1 = pair_at(cur, i), c2 = pair_at(cur, i + 1);
        const sample_pair d0 = pair_at(dn, i - 1), d1 = pair_at(dn, i), d2 = pair_at(dn, i + 1);
        // own: the colour of the row's red or blue sites; other: the colour of the rows above
        // and below.
        const sample colour_own = c1.even;
        const sample colour_green = directed_green_of(c0.odd, c1.odd, u1.even, d1.even);
        const sample colour_other = mean_of_4(u0.odd, u1.odd, d0.odd, d1.odd);
        const sample green_green = Smoothing ? smoothed_green_of(c1.odd, u1.even, u2.even, d1.even, d2.even) : c1.odd;
        const sample green_own = mean_of_2(c1.even, c2.even);
        const sample green_other = mean_of_2(u1.odd, d1.odd);
        rgb_value colour = RedRow ? rgb_value{colour_own, colour_green, colour_other}
                                  : rgb_value{colour_other, colour_green, colour_own};
        rgb_value green = RedRow ? rgb_value{green_own, green_green, green_other}
                                 : rgb_value{green_other, green_green, green_own};
        if constexpr (Matrix) {
            colour = q6_pixel(p, colour);
            green = q6_pixel(p, green);
        }
        Out::store_pair(d, i, colour, green);
    }
}

// One destination row. Columns 0 and width-1 repeat their inner neighbours; the columns between
// come from pixel pairs. The site rules look the same from every column, so a row that starts
// with a green site is walked as pairs that start on its odd columns (a red or blue site, then
// green); the few columns such pairs cannot reach without reading outside the row are computed
// by the site rules one by one. One pair loop then serves every phase, and GCC turns its stores
// into whole vectors (with green first it stored three-byte pixels word by word).
template <class Out, int Phase, bool Matrix, bool Smoothing>
[[gnu::always_inline]] inline void edge_row(const edge_demosaic_params& params, const edge_row_window& window,
                                            int32_t width) noexcept
{
    constexpr bool colour_first = Phase == 0 || Phase == 3;  // B G or R G
    constexpr bool red_row = Phase == 2 || Phase == 3;
    constexpr edge_site even = even_sites[Phase];
    constexpr edge_site odd = odd_sites[Phase];
    // Local copies: a byte stored into the row could alias the caller's records, which would
    // make every pixel load the row pointers and the matrix again.
    const edge_demosaic_params p = params;
    const edge_row_window w = window;
    uint8_t* const d = w.dst;

    const std::ptrdiff_t pairs = width / 2;
    if constexpr (colour_first) {
        colour_first_pairs<Out, red_row, Matrix, Smoothing>(p, w.above, w.current, w.below, d, 1, pairs - 1);
    } else {
        // Pair i covers columns 2i+1 and 2i+2 and reads columns 2i-1 to 2i+4.
        colour_first_pairs<Out, red_row, Matrix, Smoothing>(p, w.above + 1, w.current + 1, w.below + 1,
                                                            d + Out::pixel_bytes, 1, pairs - 2);
        Out::store(d, 2, pixel_at<even, Matrix, Smoothing>(2, w, p));
        Out::store(d, width - 3, pixel_at<odd, Matrix, Smoothing>(width - 3, w, p));
    }
    const uint32_t first = pixel_at<odd, Matrix, Smoothing>(1, w, p);
    Out::store(d, 0, first);
    Out::store(d, 1, first);
    const uint32_t last = pixel_at<even, Matrix, Smoothing>(width - 2, w, p);
    Out::store(d, width - 2, last);
    Out::store(d, width - 1, last);
}

// The row kernel of (apply matrix, green smoothing, phase), chosen once per row; the kernels are
// inlined here so that every version of the dispatcher carries its own vector width.
template <class Out, std::size_t... Variant>
[[gnu::always_inline]] inline void dispatch_row(std::size_t variant, const edge_row_window& w, int32_t width,
                                                const edge_demosaic_params& p, std::index_sequence<Variant...>) noexcept
{
    (void)((variant == Variant &&
            (edge_row<Out, Variant & 3, (Variant & 8) != 0, (Variant & 4) != 0>(p, w, width), true)) ||
           ...);
}

template <class Out>
[[gnu::always_inline]] inline void run_row(int32_t phase, const edge_row_window& w, int32_t width,
                                           const edge_demosaic_params& p) noexcept
{
    if (phase < 0 || phase > 3 || width < 4) {
        return;
    }
    const std::size_t variant =
        (p.apply_matrix ? 8u : 0u) | (p.green_smoothing ? 4u : 0u) | static_cast<std::size_t>(phase);
    dispatch_row<Out>(variant, w, width, p, std::make_index_sequence<16>{});
}

const uint8_t* source_row(const img::img_descriptor& src, int32_t y) noexcept
{
    return src.planes[0].data + static_cast<std::ptrdiff_t>(y) * src.planes[0].pitch;
}

uint8_t* destination_row(const img::img_descriptor& dst, int32_t y) noexcept
{
    return dst.planes[0].data + static_cast<std::ptrdiff_t>(y) * dst.planes[0].pitch;
}

constexpr int32_t alternate_phase(int32_t phase) noexcept
{
    return phase ^ 2;  // 0 <-> 2, 1 <-> 3
}

// One destination row through the dispatcher of its output format.
using row_dispatcher = void (*)(int32_t, const edge_row_window&, int32_t, const edge_demosaic_params&) noexcept;

void demosaic(row_dispatcher row, const img::img_descriptor& dst, const img::img_descriptor& src,
              const transform_params& params) noexcept
{
    const int32_t w = src.width;
    const int32_t h = src.height;
    // Only the sizes its entries admit: anything else would read outside the rows.
    if (dst.width != w || dst.height != h || w < 4 || h < 2 || w % 2 != 0 || h % 2 != 0 ||
        src.planes[0].data == nullptr || dst.planes[0].data == nullptr) {
        return;
    }
    edge_demosaic_params p;
    p.matrix_q6 = to_q6_color_matrix(params.matrix);
    p.apply_matrix = params.apply_matrix;
    p.green_smoothing = params.green_smoothing;
    const int32_t even_phase = img::get_bayer_phase(src.fourcc);
    const int32_t odd_phase = alternate_phase(even_phase);
    const bool rows_above = (src.flags & img::descriptor_flags::rows_above) != 0;
    const bool rows_below = (src.flags & img::descriptor_flags::rows_below) != 0;

    // Without a real row beyond an edge, the row next to the edge stands in for it. Every row
    // stands alone, so the rows go in the order that walks memory upwards.
    kernels_c::visit_rows_upwards(dst, src, h, [&](int32_t y) {
        const int32_t above = y > 0 ? y - 1 : rows_above ? -1 : 1;
        const int32_t below = y < h - 1 ? y + 1 : rows_below ? h : h - 2;
        row((y & 1) != 0 ? odd_phase : even_phase,
            {source_row(src, above), source_row(src, y), source_row(src, below), destination_row(dst, y)}, w, p);
    });
}

} // namespace

entry_span get_edge_demosaic_entries() noexcept
{
    return edge_entries;
}

entry_kernel find_edge_demosaic_kernel(img::img_type dst, img::img_type src) noexcept
{
    const entry_span entries = get_edge_demosaic_entries();
    const conversion_entry* e = find_conversion_entry(entries.data(), entries.size(), dst, src);
    return e != nullptr ? e->kernel : nullptr;
}

void edge_demosaic_bayer8_to_bgr3(const img::img_descriptor& dst, const img::img_descriptor& src,
                                  const transform_params& params) noexcept
{
    demosaic(edge_demosaic_row_bgr3, dst, src, params);
}

void edge_demosaic_bayer8_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src,
                                  const transform_params& params) noexcept
{
    demosaic(edge_demosaic_row_bgr4, dst, src, params);
}

int16_t to_q6_coefficient(float value) noexcept
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -1.0f) {
        return -64;
    }
    if (value >= 3.98f) {
        return 255;
    }
    return static_cast<int16_t>(value * 64.0f);  // truncates toward zero
}

q6_matrix to_q6_color_matrix(const float (&matrix)[9]) noexcept
{
    q6_matrix q{};
    for (std::size_t i = 0; i < q.size(); ++i) {
        q[i] = to_q6_coefficient(matrix[i]);
    }
    return q;
}

ZT5_VECTOR_CLONES void edge_demosaic_row_bgr3(int32_t phase, const edge_row_window& window, int32_t width,
                                              const edge_demosaic_params& params) noexcept
{
    run_row<bgr3_out>(phase, window, width, params);
}

ZT5_VECTOR_CLONES void edge_demosaic_row_bgr4(int32_t phase, const edge_row_window& window, int32_t width,
                                              const edge_demosaic_params& params) noexcept
{
    run_row<bgr4_out>(phase, window, width, params);
}

} // namespace img_pipe
