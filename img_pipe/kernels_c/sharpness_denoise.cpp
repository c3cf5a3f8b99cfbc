/*
 * Applies edge-aware denoising and sharpening to 8- and 16-bit grey and planar YUV images using a
 * 5x5 window. plane_walk drives each plane: it copies the border rows and columns the window
 * cannot cover, keeps a sliding 5x5 sum per row and asks a filter for each interior sample. The
 * per-pixel filters mix the window mean into the centre where the edge measure is low and mix a
 * sharpened value in where it is high. The luma plane always goes through that filter; for planar
 * sources the chroma planes get a plain box mean, or are copied when denoise is 0.
 */
#include "kernels_c/sharpness_denoise.h"

#include "kernel_support.h"

#include "image_helpers.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using kernels_c::row_pointer;

using samples_8 = kernels_c::samples_u8;
using samples_16 = kernels_c::samples_u16;

template <class S>
void copy_samples(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t y, int32_t first,
                  int32_t count) noexcept
{
    // Copies `count` samples starting at column `first` of row y; a count of 0 or less does
    // nothing.
    if (count > 0) {
        std::memcpy(row_pointer(dst, y) + S::bytes * static_cast<std::size_t>(first),
                    row_pointer(src, y) + S::bytes * static_cast<std::size_t>(first), S::bytes * static_cast<std::size_t>(count));
    }
}

template <class S>
void copy_row(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t y) noexcept
{
    copy_samples<S>(dst, src, y, 0, dst.width);
}

template <class S>
int32_t copy_top_rows(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t& end_row) noexcept
{
    // end_row is one past the last row to filter. With rows available below, it is height;
    // otherwise the bottom two rows are left to copy_bottom_rows.
    end_row = (src.flags & img::descriptor_flags::rows_below) != 0 ? src.height : src.height - 2;
    // Rows exist above the image, so filtering starts at row 0 and nothing is copied.
    if ((src.flags & img::descriptor_flags::rows_above) != 0) {
        return 0;
    }
    // Copies at most the top two rows and returns the first row to filter. A one-row image copies
    // its row and gets end_row -1, so nothing is filtered.
    const int32_t rows = std::clamp(src.height, 0, 2);
    for (int32_t y = 0; y < rows; ++y) {
        copy_row<S>(dst, src, y);
    }
    return rows;
}

template <class S>
void copy_bottom_rows(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    if ((src.flags & img::descriptor_flags::rows_below) != 0) {
        return;
    }
    // Copies the last two rows, or fewer on short images; with height 3, row 1 is written both
    // here and as a top row.
    for (int32_t y = std::max(src.height - 2, 0); y < src.height; ++y) {
        copy_row<S>(dst, src, y);
    }
}

template <class S>
int32_t edge_measure(filter_rows r, int32_t x) noexcept
{
    // Horizontal gradient over the middle three rows: right column minus left column.
    const int32_t gx = (S::at(r[1], x + 1) + S::at(r[2], x + 1) + S::at(r[3], x + 1)) -
                       (S::at(r[1], x - 1) + S::at(r[2], x - 1) + S::at(r[3], x - 1));
    // Vertical gradient: the row below minus the row above.
    const int32_t gy = (S::at(r[3], x - 1) + S::at(r[3], x) + S::at(r[3], x + 1)) -
                       (S::at(r[1], x - 1) + S::at(r[1], x) + S::at(r[1], x + 1));
    // Doubled gradient magnitude, capped at S::max; a flat area gives 0.
    return std::min(2 * (std::abs(gx) + std::abs(gy)), S::max);
}

template <class S>
int32_t sum_5x5(filter_rows r, int32_t x) noexcept
{
    int32_t sum = 0;
    // Full 25-sample sum; plane_walk reaches the same value by sliding instead.
    for (const uint8_t* row : r) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            sum += S::at(row, x + dx);
        }
    }
    return sum;
}

// Same size and FOURCC, both planes present.
bool same_plane_images(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // Checks for equal, positive sizes and non-null first planes; FOURCCs are not compared here.
    return dst.width == src.width && dst.height == src.height && dst.width > 0 && dst.height > 0 &&
           dst.planes[0].data != nullptr && src.planes[0].data != nullptr;
}

// One pixel of the filter; the plane kernels inline it.
inline uint8_t denoise_sharpen_8(int32_t c, int32_t e, int32_t s, const sharpness_denoise_strengths& k) noexcept
{
    int32_t v = c;
    if (k.denoise_slope != 0) {
        // Denoise weight, which falls as e rises, so flat areas get more smoothing; with bias 0
        // and slope 64 it is 255 at e = 0 and 0 at e = 255.
        const int32_t t = std::clamp(k.denoise_bias + k.denoise_slope * (255 - e) / 64, 0, 255);
        // (s + 12) / 25 is the window mean rounded to nearest.
        v = blend_255((s + 12) / 25, v, t);
    }
    if (k.sharpen_centre != 0) {
        // Fixed point with 12 fractional bits: the weighted centre minus a weighted window sum,
        // scaled back by 4096 and clamped to 8 bits.
        const int32_t u = std::clamp((k.sharpen_centre * v - k.sharpen_sum * s) >> 12, 0, 255);
        // The edge measure e sets the mix between the sharpened u and v.
        v = blend_255(u, v, e);
    }
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline uint16_t denoise_sharpen_16(int32_t c, int32_t e, int32_t s, const sharpness_denoise_strengths_float& k) noexcept
{
    // Edge measure normalised to 0..1.
    const float edge = static_cast<float>(e) / 65535.0f;
    const float sum = static_cast<float>(s);
    float d = static_cast<float>(c);
    if (k.denoise_slope != 0.0f) {
        // The mean weight f is largest where the edge is small; for example, edge 0, slope 0.5 and
        // bias 0 give f = 0.5, an even mix of mean and centre.
        const float f = std::clamp((1.0f - edge) * k.denoise_slope + k.denoise_bias, 0.0f, 1.0f);
        d = sum / 25.0f * f + (1.0f - f) * d;
    }
    if (k.sharpen_centre != 0.0f) {
        // The sharpened value uses the raw window sum and is weighted by the edge: at edge 1 it
        // replaces d, and at edge 0 it has no effect.
        const float sharpened = d * k.sharpen_centre - sum * k.sharpen_sum;
        d = std::clamp(sharpened, 0.0f, 65535.0f) * edge + (1.0f - edge) * d;
    }
    // The conversion truncates toward zero; the clamp keeps the result within 16 bits.
    return static_cast<uint16_t>(std::clamp(static_cast<int32_t>(d), 0, 65535));
}

template <class S>
int32_t column_sum_5(filter_rows r, int32_t x) noexcept
{
    // Vertical sum of column x over the five window rows.
    return S::at(r[0], x) + S::at(r[1], x) + S::at(r[2], x) + S::at(r[3], x) + S::at(r[4], x);
}

// The plane walk; `filter(rows, x, s)` gives a filtered sample from the 5x5 sum s, which slides
// along the row by one column sum in and one out.
template <class S, class Filter>
void plane_walk(const img::img_descriptor& dst, const img::img_descriptor& src, Filter filter) noexcept
{
    if (!same_plane_images(dst, src)) {
        return;
    }
    const int32_t w = src.width;
    int32_t end = 0;
    const int32_t first = copy_top_rows<S>(dst, src, end);
    for (int32_t y = first; y < end; ++y) {
        // With four or fewer columns, no column has two neighbours on each side, so the row is
        // copied.
        if (w <= 4) {
            copy_row<S>(dst, src, y);
            continue;
        }
        // Window rows y - 2 .. y + 2; the first and last filtered rows reach outside the image
        // only when the flags moved the row range.
        const uint8_t* const rows[5] = {row_pointer(src, y - 2), row_pointer(src, y - 1), row_pointer(src, y),
                                        row_pointer(src, y + 1), row_pointer(src, y + 2)};
        uint8_t* out = row_pointer(dst, y);
        // The two left columns are copied unfiltered.
        copy_samples<S>(dst, src, y, 0, 2);
        int32_t sum = 0;
        // The window starts centred at column 2, covering columns 0..4.
        for (int32_t x = 0; x < 5; ++x) {
            sum += column_sum_5<S>(rows, x);
        }
        for (int32_t x = 2; x < w - 2; ++x) {
            S::put(out, x, filter(rows, x, sum));
            if (x + 3 < w) {
                // Slides to x + 1 by adding column x + 3 and dropping column x - 2. At the last
                // interior column x + 3 equals w, so the guard skips a read past the row; with w =
                // 6 the sum moves once, from columns 0..4 to columns 1..5.
                sum += column_sum_5<S>(rows, x + 3) - column_sum_5<S>(rows, x - 2);
            }
        }
        // The two right columns are copied unfiltered.
        copy_samples<S>(dst, src, y, w - 2, 2);
    }
    copy_bottom_rows<S>(dst, src);
}

// Denoise and sharpening both off: the filter is the identity.
template <class S>
void copy_plane(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    if (same_plane_images(dst, src)) {
        for (int32_t y = 0; y < src.height; ++y) {
            copy_row<S>(dst, src, y);
        }
    }
}

template <class S>
void box_mean(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // Truncating mean of the 25 samples.
    plane_walk<S>(dst, src, [](filter_rows, int32_t, int32_t sum) { return sum / 25; });
}

template <class S>
void chroma_box_mean(const img::img_descriptor& dst, const img::img_descriptor& src, uint32_t planar,
                     uint32_t grey, uint32_t raw) noexcept
{
    // Differing FOURCCs do nothing, and nothing more is done once copy_through_if_narrow returns
    // true.
    if (dst.fourcc != src.fourcc || copy_through_if_narrow(dst, src)) {
        return;
    }
    if (src.fourcc == planar) {
        // Filters planes 1 and 2 only; the luma plane is handled by the caller.
        for (int p = 1; p <= 2; ++p) {
            box_mean<S>(make_plane_descriptor(dst, p), make_plane_descriptor(src, p));
        }
    } else if (src.fourcc == grey || src.fourcc == raw) {
        box_mean<S>(dst, src);
    }
}

template <class Luma, class Chroma>
void sharpness_denoise(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& params,
                       uint32_t planar, Luma luma, Chroma chroma) noexcept
{
    if (dst.fourcc != src.fourcc) {
        return;
    }
    // Plane 0 always runs the edge-aware filter, for grey as well as planar sources.
    luma(make_plane_descriptor(dst, 0), make_plane_descriptor(src, 0), params.sharpness, params.denoise);
    if (src.fourcc != planar) {
        return;
    }
    // Chroma never gets the edge-aware filter: it is copied when denoise is 0 and box-averaged
    // otherwise.
    if (params.denoise == 0) {
        copy_chroma_planes(dst, src);
    } else {
        chroma(dst, src);
    }
}

} // namespace

entry_kernel get_sharpness_denoise_kernel(img::img_type dst, img::img_type src) noexcept
{
    // Only identical types are served; the sample width decides which kernel is returned.
    if (dst.fourcc != src.fourcc || dst.width != src.width || dst.height != src.height) {
        return nullptr;
    }
    switch (src.fourcc) {
    case Y16:
    case YUGp:
        return sharpness_denoise_16;
    case Y800:
    case YU8p:
        return sharpness_denoise_8;
    default:
        return nullptr;
    }
}

void sharpness_denoise_8(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform_params& params) noexcept
{
    sharpness_denoise(dst, src, params, YU8p, sharpness_denoise_plane_8, chroma_box_mean_8);
}

void sharpness_denoise_16(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) noexcept
{
    sharpness_denoise(dst, src, params, YUGp, sharpness_denoise_plane_16, chroma_box_mean_16);
}

void sharpness_denoise_plane_8(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sharpness,
                               int32_t denoise) noexcept
{
    // The strengths are built from denoise first, then sharpness, the reverse of this function's
    // parameter order.
    const sharpness_denoise_strengths k = sharpness_denoise_params_int(denoise, sharpness);
    // With both effects off, the plane is copied straight, skipping the window and edge work.
    if (k.denoise_slope == 0 && k.sharpen_centre == 0) {
        copy_plane<samples_8>(dst, src);
        return;
    }
    plane_walk<samples_8>(dst, src, [k](filter_rows rows, int32_t x, int32_t sum) {
        // rows[2][x] is the centre sample, read directly as a byte.
        return denoise_sharpen_8(rows[2][x], edge_measure<samples_8>(rows, x), sum, k);
    });
}

void sharpness_denoise_plane_16(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sharpness,
                                int32_t denoise) noexcept
{
    const sharpness_denoise_strengths_float k = sharpness_denoise_params_float(denoise, sharpness);
    if (k.denoise_slope == 0.0f && k.sharpen_centre == 0.0f) {
        copy_plane<samples_16>(dst, src);
        return;
    }
    plane_walk<samples_16>(dst, src, [k](filter_rows rows, int32_t x, int32_t sum) {
        return denoise_sharpen_16(samples_16::at(rows[2], x), edge_measure<samples_16>(rows, x), sum, k);
    });
}

void chroma_box_mean_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // 8-bit formats: planar YU8p, grey Y800 and raw RAW1.
    chroma_box_mean<samples_8>(dst, src, YU8p, Y800, RAW1);
}

void chroma_box_mean_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    chroma_box_mean<samples_16>(dst, src, YUGp, Y16, RAW2);
}

// Returns the first row to filter and sets end_row; the rows from end_row on are left for
// copy_bottom_border_rows_u8 to fill.
int32_t copy_top_border_rows_u8(const img::img_descriptor& dst, const img::img_descriptor& src,
                                int32_t& end_row) noexcept
{
    return copy_top_rows<samples_8>(dst, src, end_row);
}

void copy_bottom_border_rows_u8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    copy_bottom_rows<samples_8>(dst, src);
}

int32_t copy_top_border_rows_u16(const img::img_descriptor& dst, const img::img_descriptor& src,
                                 int32_t& end_row) noexcept
{
    return copy_top_rows<samples_16>(dst, src, end_row);
}

void copy_bottom_border_rows_u16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    copy_bottom_rows<samples_16>(dst, src);
}

int32_t edge_measure_8(filter_rows rows, int32_t x) noexcept
{
    return edge_measure<samples_8>(rows, x);
}

int32_t edge_measure_16(filter_rows rows, int32_t x) noexcept
{
    return edge_measure<samples_16>(rows, x);
}

// Direct 25-sample sum, equal to the sliding sum that plane_walk keeps.
int32_t sum_5x5_8(filter_rows rows, int32_t x) noexcept
{
    return sum_5x5<samples_8>(rows, x);
}

int32_t sum_5x5_16(filter_rows rows, int32_t x) noexcept
{
    return sum_5x5<samples_16>(rows, x);
}

// Out-of-line entry to the per-pixel 8-bit filter that plane_walk inlines.
uint8_t denoise_sharpen_pixel_8(int32_t c, int32_t e, int32_t s, const sharpness_denoise_strengths& k) noexcept
{
    return denoise_sharpen_8(c, e, s, k);
}

uint16_t denoise_sharpen_pixel_16(int32_t c, int32_t e, int32_t s, const sharpness_denoise_strengths_float& k) noexcept
{
    return denoise_sharpen_16(c, e, s, k);
}

} // namespace img_pipe
