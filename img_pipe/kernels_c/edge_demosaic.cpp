#include "kernels_c/edge_demosaic.h"

#include <img/fourcc.h>

#include <cmath>
#include <cstddef>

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

struct bgr3_out
{
    static void store(uint8_t* row, int32_t x, uint32_t pixel) noexcept { store_bgr3(row, x, pixel); }
};

struct bgr4_out
{
    static void store(uint8_t* row, int32_t x, uint32_t pixel) noexcept { store_bgr4(row, x, pixel); }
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

// Column 0 repeats the pixel of column 1 and the last column that of the one before it.
template <class Out, int Phase, bool Matrix, bool Smoothing>
void edge_row(const edge_demosaic_params& params, const edge_row_window& window, int32_t width) noexcept
{
    constexpr edge_site even = even_sites[Phase];
    constexpr edge_site odd = odd_sites[Phase];
    // Local copies: a byte stored into the row could alias the caller's records, which would
    // make every pixel load the row pointers and the matrix again.
    const edge_demosaic_params p = params;
    const edge_row_window w = window;
    uint8_t* d = w.dst;
    const uint32_t first = pixel_at<odd, Matrix, Smoothing>(1, w, p);
    Out::store(d, 0, first);
    Out::store(d, 1, first);
    int32_t x = 2;
    for (; x < width - 2; x += 2) {
        Out::store(d, x, pixel_at<even, Matrix, Smoothing>(x, w, p));
        Out::store(d, x + 1, pixel_at<odd, Matrix, Smoothing>(x + 1, w, p));
    }
    const uint32_t last = pixel_at<even, Matrix, Smoothing>(width - 2, w, p);
    Out::store(d, width - 2, last);
    Out::store(d, width - 1, last);
}

using row_kernel = void (*)(const edge_demosaic_params&, const edge_row_window&, int32_t) noexcept;

// [apply matrix][green smoothing][phase]
template <class Out>
constexpr row_kernel row_kernels[2][2][4] = {
    {{edge_row<Out, 0, false, false>, edge_row<Out, 1, false, false>, edge_row<Out, 2, false, false>,
      edge_row<Out, 3, false, false>},
     {edge_row<Out, 0, false, true>, edge_row<Out, 1, false, true>, edge_row<Out, 2, false, true>,
      edge_row<Out, 3, false, true>}},
    {{edge_row<Out, 0, true, false>, edge_row<Out, 1, true, false>, edge_row<Out, 2, true, false>,
      edge_row<Out, 3, true, false>},
     {edge_row<Out, 0, true, true>, edge_row<Out, 1, true, true>, edge_row<Out, 2, true, true>,
      edge_row<Out, 3, true, true>}},
};

template <class Out>
row_kernel select_row_kernel(int32_t phase, const edge_demosaic_params& p) noexcept
{
    if (phase < 0 || phase > 3) {
        return nullptr;
    }
    return row_kernels<Out>[p.apply_matrix ? 1 : 0][p.green_smoothing ? 1 : 0][phase];
}

template <class Out>
void run_row(int32_t phase, const edge_row_window& w, int32_t width, const edge_demosaic_params& p) noexcept
{
    const row_kernel k = select_row_kernel<Out>(phase, p);
    if (k != nullptr && width >= 4) {
        k(p, w, width);
    }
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

template <class Out>
void demosaic(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& params) noexcept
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
    const row_kernel even_row = select_row_kernel<Out>(img::get_bayer_phase(src.fourcc), p);
    const row_kernel odd_row = select_row_kernel<Out>(alternate_phase(img::get_bayer_phase(src.fourcc)), p);
    const bool rows_above = (src.flags & img::descriptor_flags::rows_above) != 0;
    const bool rows_below = (src.flags & img::descriptor_flags::rows_below) != 0;

    // Without a real row beyond an edge, the row next to the edge stands in for it.
    auto run = [&](row_kernel k, int32_t y, int32_t above, int32_t below) {
        k(p, {source_row(src, above), source_row(src, y), source_row(src, below), destination_row(dst, y)}, w);
    };
    run(even_row, 0, rows_above ? -1 : 1, 1);
    for (int32_t y = 1; y < h - 1; y += 2) {
        run(odd_row, y, y - 1, y + 1);
        run(even_row, y + 1, y, y + 2);
    }
    run(odd_row, h - 1, h - 2, rows_below ? h : h - 2);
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
    demosaic<bgr3_out>(dst, src, params);
}

void edge_demosaic_bayer8_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src,
                                  const transform_params& params) noexcept
{
    demosaic<bgr4_out>(dst, src, params);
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

void edge_demosaic_row_bgr3(int32_t phase, const edge_row_window& window, int32_t width,
                            const edge_demosaic_params& params) noexcept
{
    run_row<bgr3_out>(phase, window, width, params);
}

void edge_demosaic_row_bgr4(int32_t phase, const edge_row_window& window, int32_t width,
                            const edge_demosaic_params& params) noexcept
{
    run_row<bgr4_out>(phase, window, width, params);
}

} // namespace img_pipe
