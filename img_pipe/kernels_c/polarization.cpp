/*
 * Turns 2x2 polarisation quads into half-size angle/degree/intensity images, four-sample images or
 * visualisations, and assembles ADC pixels from an angle image and two colour images. Each kernel
 * first runs fits on the source's size and its layout, then walks the source two rows at a time
 * through for_each_quad and hands each quad to a lambda that writes one output pixel or its plane
 * entries. The 8-bit table kernels share one process-wide table, built on first use from the same
 * pol_angle8, pol_magnitude8 and pol_degree8 the direct kernels call, so both paths give equal
 * values. Two pair tables map destination and source formats to kernels and layouts for the
 * selector and the size query.
 */
#include "kernels_c/polarization.h"

#include "kernel_support.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;
using img::img_descriptor;

// What a kernel reads and writes: bytes per source sample (per source pixel where the block is
// 1), bytes per output pixel, the square of source pixels one output pixel covers, and the
// output's planes.
struct quad_layout
{
    int32_t src_bytes;
    int32_t dst_bytes;
    int32_t block;
    int32_t planes;
};

// With block 2, one 4-byte output pixel stands for a 2x2 quad of 1-byte samples; a 640-wide source
// needs 320 x 4 = 1280 bytes per output row.
constexpr quad_layout adi8_layout{1, 4, 2, 1};  // also the four samples and visualisation mode 2
constexpr quad_layout adi8_planar_layout{1, 1, 2, 4};
constexpr quad_layout adi16_layout{2, 8, 2, 1};
constexpr quad_layout adi16_planar_layout{2, 2, 2, 4};
constexpr quad_layout darkest_layout{1, 1, 2, 1};
// The unpolarised visualisation reads whole 4-byte ADI1 pixels one to one, hence block 1.
constexpr quad_layout unpolarized_layout{4, 1, 1, 1};
// The ADC kernels are checked with the angle image as source: one sample in, eight samples out per
// pixel.
constexpr quad_layout adc8_layout{1, 8, 1, 1};
constexpr quad_layout adc16_layout{2, 16, 1, 1};

// The destination's memory: its plane's size where its maker knows it, else the image's.
int64_t memory_of(const img_descriptor& image) noexcept
{
    // A plane size of 0 means unknown, and the whole image's data size bounds the check instead.
    return image.planes[0].size != 0 ? int64_t{image.planes[0].size} : int64_t{image.data_size};
}

// Everything is measured from the source: each output row holds w / block x dst_bytes bytes, and
// each plane has h / block rows. The destination's own width and height are never compared. E.g. a
// 640x480 source into ADp1 at pitch 320 needs 320 + 320 x 959 = 307200 bytes.
bool fits(const img_descriptor& dst, const img_descriptor& src, const quad_layout& l) noexcept
{
    const int64_t w = src.width;
    const int64_t h = src.height;
    if (w <= 0 || h <= 0 || w % l.block != 0 || h % l.block != 0 || src.planes[0].data == nullptr ||
        dst.planes[0].data == nullptr) {
        return false;
    }
    const int64_t dst_pitch = dst.planes[0].pitch;
    // Planes are found below plane 0 at a stride of rows times pitch.
    if (l.planes > 1 && dst_pitch < 0) {
        return false;
    }
    const int64_t line = w / l.block * l.dst_bytes;
    const int64_t rows = h / l.block * l.planes;
    return std::abs(int64_t{src.planes[0].pitch}) >= l.src_bytes * w && std::abs(dst_pitch) >= line &&
           line + std::abs(dst_pitch) * (rows - 1) <= memory_of(dst);
}

struct quad
{
    int32_t i0, i45, i90, i135;
};

// Calls pixel(output row, output column, quad) for every quad of the source.
template <class Sample, class Pixel>
void for_each_quad(const img_descriptor& dst, const img_descriptor& src, Pixel pixel) noexcept
{
    // Output row y comes from source rows 2y and 2y+1. Every caller has passed fits with block 2
    // first, so no quad is partial. I0 is bottom-right, I45 top-right, I90 top-left and I135
    // bottom-left.
    for (int32_t y = 0; y < src.height / 2; ++y) {
        const uint8_t* top = row_pointer(src, 2 * y);
        const uint8_t* bottom = row_pointer(src, 2 * y + 1);
        uint8_t* out = row_pointer(dst, y);
        for (int32_t x = 0; x < src.width / 2; ++x) {
            pixel(out, x,
                  quad{Sample::at(bottom, 2 * x + 1), Sample::at(top, 2 * x + 1), Sample::at(top, 2 * x),
                       Sample::at(bottom, 2 * x)});
        }
    }
}

struct adi
{
    int32_t angle, degree, intensity;
};

int32_t s1_of(const quad& q) noexcept
{
    return q.i0 - q.i90;
}

int32_t s2_of(const quad& q) noexcept
{
    return q.i45 - q.i135;
}

int32_t sum_of(const quad& q) noexcept
{
    return q.i0 + q.i90;
}

// The entry's low byte is angle8 and its high byte magnitude8. E.g. I0 200, I45 150, I90 50, I135
// 100 give S1 150, S2 50 and sum 250, hence angle 141, magnitude 112, degree 112 x 255 / 250 = 114
// and intensity 125.
adi adi8_by_table(const pol_lookup_tables& t, const quad& q) noexcept
{
    const uint32_t entry = t.angle_magnitude_of(s1_of(q), s2_of(q));
    const auto sum = static_cast<std::size_t>(sum_of(q));
    // The sum selects a row of 256 degree entries. 8-bit samples keep it at 510 or below, inside
    // the table's 512 rows.
    return {static_cast<int32_t>(entry & 0xFFu), t.degree[sum * 256 + (entry >> 8)], (sum_of(q) + 1) >> 1};
}

adi adi8_direct(const quad& q) noexcept
{
    const int32_t s1 = s1_of(q), s2 = s2_of(q);
    return {pol_angle8(s1, s2), pol_degree8(pol_magnitude8(s1, s2), static_cast<uint32_t>(sum_of(q))),
            (sum_of(q) + 1) >> 1};
}

// 16-bit quads are computed directly because their differences reach ±65535, far outside the
// table's -255..255.
adi adi16_direct(const quad& q) noexcept
{
    const int32_t s1 = s1_of(q), s2 = s2_of(q);
    return {pol_angle16(s1, s2), pol_degree16(s1, s2, static_cast<uint32_t>(sum_of(q))), (sum_of(q) + 1) >> 1};
}

// Angle, degree, intensity, 0 per output pixel.
template <class Sample, class Compute>
bool adi_pixels(const img_descriptor& dst, const img_descriptor& src, const quad_layout& layout,
                Compute compute) noexcept
{
    if (!fits(dst, src, layout)) {
        return false;
    }
    for_each_quad<Sample>(dst, src, [&](uint8_t* out, int32_t x, const quad& q) {
        const adi v = compute(q);
        const int32_t values[4] = {v.angle, v.degree, v.intensity, 0};
        for (int k = 0; k < 4; ++k) {
            Sample::put(out, 4 * x + k, values[k]);
        }
    });
    return true;
}

// The same values into four planes: the planes follow one another, each half the source's
// height of rows.
template <class Sample, class Compute>
bool adi_planes(const img_descriptor& dst, const img_descriptor& src, const quad_layout& layout,
                Compute compute) noexcept
{
    if (!fits(dst, src, layout)) {
        return false;
    }
    // Each plane holds h / 2 output rows, so plane k starts k x (h / 2) x pitch bytes below plane
    // 0. fits refused negative pitches and counted all four planes in its size check.
    const std::ptrdiff_t plane_stride = std::ptrdiff_t{src.height} * dst.planes[0].pitch / 2;
    for_each_quad<Sample>(dst, src, [&](uint8_t* out, int32_t x, const quad& q) {
        const adi v = compute(q);
        const int32_t values[4] = {v.angle, v.degree, v.intensity, 0};
        for (int k = 0; k < 4; ++k) {
            Sample::put(out + k * plane_stride, x, values[k]);
        }
    });
    return true;
}

template <class Sample>
bool four_samples(const img_descriptor& dst, const img_descriptor& src, const quad_layout& layout) noexcept
{
    if (!fits(dst, src, layout)) {
        return false;
    }
    for_each_quad<Sample>(dst, src, [](uint8_t* out, int32_t x, const quad& q) {
        const int32_t values[4] = {q.i0, q.i45, q.i90, q.i135};
        for (int k = 0; k < 4; ++k) {
            Sample::put(out, 4 * x + k, values[k]);
        }
    });
    return true;
}

// "ADC1"/"ADC2": the two colour images hold blue, green, red, alpha in that order.
template <class Sample>
bool accumulate_adc(const img_descriptor& dst, const img_descriptor& angle, const img_descriptor& degree,
                    const img_descriptor& intensity, const quad_layout& layout) noexcept
{
    // The size comes from the angle image, and the colour images may be larger. Their rows must
    // hold w x 4 samples of Sample's width, so the 16-bit variant reads 16-bit colour images. fits
    // then checks the angle pitch and the destination for eight samples per pixel.
    const int32_t w = angle.width, h = angle.height;
    const int64_t colour_line = int64_t{w} * 4 * static_cast<int64_t>(Sample::bytes);
    for (const img_descriptor* colour : {&degree, &intensity}) {
        if (colour->planes[0].data == nullptr || colour->width < w || colour->height < h ||
            std::abs(int64_t{colour->planes[0].pitch}) < colour_line) {
            return false;
        }
    }
    if (!fits(dst, angle, layout)) {
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = row_pointer(angle, y);
        const uint8_t* d = row_pointer(degree, y);
        const uint8_t* i = row_pointer(intensity, y);
        uint8_t* out = row_pointer(dst, y);
        for (int32_t x = 0; x < w; ++x) {
            // Indices 2, 1 and 0 of each blue, green, red, alpha pixel give red, green, blue;
            // alpha is dropped and the eighth sample is 0.
            const int32_t values[8] = {Sample::at(a, x),         Sample::at(d, 4 * x + 2), Sample::at(d, 4 * x + 1),
                                       Sample::at(d, 4 * x),     Sample::at(i, 4 * x + 2), Sample::at(i, 4 * x + 1),
                                       Sample::at(i, 4 * x),     0};
            for (int k = 0; k < 8; ++k) {
                Sample::put(out, 8 * x + k, values[k]);
            }
        }
    }
    return true;
}

void fill_tables(pol_lookup_tables& t) noexcept
{
    // S1 and S2 cover every difference two 8-bit samples can give. Entry (s1, s2) lands at row s1
    // + 256 and column s2 + 256, so row 0 and column 0 are never written.
    for (int32_t s1 = -255; s1 <= 255; ++s1) {
        for (int32_t s2 = -255; s2 <= 255; ++s2) {
            t.angle_magnitude[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pol_lookup_tables::centre) +
                                                       s1 * 512 + s2)] =
                static_cast<uint16_t>(pol_angle8(s1, s2) | pol_magnitude8(s1, s2) << 8);
        }
    }
    for (uint32_t sum = 0; sum < 512; ++sum) {
        for (uint32_t m = 0; m < 256; ++m) {
            t.degree[sum * 256 + m] = pol_degree8(m, sum);
        }
    }
}

bool run_visualization(const img_descriptor& dst, const img_descriptor& src, const transform_params& params)
{
    // Modes 2 and 3 need a quad source and mode 4 an ADI1 source. Any other pairing returns false
    // without writing, and that includes every mode on an ADC1 source, which the finder does
    // accept.
    const bool quads = src.fourcc == P180 || src.fourcc == P280;
    switch (params.visualization_mode) {
    case 2:
        return quads && pol_visualize_angle_degree(dst, src);
    case 3:
        return quads && pol_visualize_darkest(dst, src);
    case 4:
        return src.fourcc == ADI1 && pol_visualize_unpolarized(dst, src);
    default:
        return false;
    }
}

struct pair_kernel
{
    uint32_t dst;
    uint32_t src;
    selector_kernel kernel;
    quad_layout layout;
};

// The selector takes the first matching row. ADI1 from P280 is absent here; it is produced only by
// visualisation mode 2 and listed in other_layouts for the size query.
constexpr pair_kernel half_size_kernels[] = {
    {ADI1, P180, pol_adi8, adi8_layout},
    {ADp1, P180, pol_adi8_planar, adi8_planar_layout},
    {ADp1, P280, pol_adi8_planar, adi8_planar_layout},
    {PPM1, P180, pol_four_samples8, adi8_layout},
    {PPB1, P280, pol_four_samples8, adi8_layout},
    {ADI2, P116, pol_adi16, adi16_layout},
    {ADp2, P116, pol_adi16_planar, adi16_planar_layout},
    {ADp2, P216, pol_adi16_planar, adi16_planar_layout},
    {PPM2, P116, pol_four_samples16, adi16_layout},
    {PPB2, P216, pol_four_samples16, adi16_layout},
};

// The other kernels' pairs, for the size question.
constexpr pair_kernel other_layouts[] = {
    {ADI1, P280, nullptr, adi8_layout},  // visualisation mode 2
    {Y800, P180, nullptr, darkest_layout},
    {Y800, P280, nullptr, darkest_layout},
    {Y800, ADI1, nullptr, unpolarized_layout},
    {ADC1, Y800, nullptr, adc8_layout},
    {ADC2, Y16, nullptr, adc16_layout},
};

template <std::size_t N>
const pair_kernel* find_pair(const pair_kernel (&rows)[N], uint32_t dst, uint32_t src) noexcept
{
    // This is a linear search for an exact destination and source match; no match gives nullptr.
    const auto* it = std::find_if(std::begin(rows), std::end(rows),
                                  [&](const pair_kernel& r) { return r.dst == dst && r.src == src; });
    return it != std::end(rows) ? it : nullptr;
}

} // namespace

uint8_t pol_angle8(int32_t s1, int32_t s2) noexcept
{
    // atan2 spans -pi..pi, which maps onto 0..256. S1 = S2 = 0 gives 128. S2 = 0 with S1 < 0
    // converts to +0.0, so atan2 gives +pi, which is 256 and clamps to 255.
    const double x = std::atan2(static_cast<double>(s2), static_cast<double>(s1)) * 128.0 / std::numbers::pi + 128.0;
    return x >= 255.0 ? 255 : static_cast<uint8_t>(std::round(x));
}

uint16_t pol_angle16(int32_t s1, int32_t s2) noexcept
{
    const double x =
        std::atan2(static_cast<double>(s2), static_cast<double>(s1)) * 32768.0 / std::numbers::pi + 32768.0;
    return x >= 65535.0 ? 65535 : static_cast<uint16_t>(std::round(x));
}

uint8_t pol_magnitude8(int32_t s1, int32_t s2) noexcept
{
    const int64_t squares = int64_t{s1} * s1 + int64_t{s2} * s2;
    // The largest 8-bit case, S1 = S2 = 255, gives sqrt(130050) x 0.7071... = 255, so 8-bit
    // differences stay in range; the clamp bounds wider inputs.
    const double m = std::round(std::sqrt(static_cast<double>(squares)) * 0.7071067811865475);
    return m >= 255.0 ? 255 : static_cast<uint8_t>(m);
}

uint8_t pol_degree8(uint32_t magnitude8, uint32_t sum) noexcept
{
    // The integer division truncates: magnitude 112 over sum 250 gives 28560 / 250 = 114.
    // magnitude8 x 255 is at most 65025, so it fits.
    return sum == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, magnitude8 * 255 / sum));
}

uint16_t pol_degree16(int32_t s1, int32_t s2, uint32_t sum) noexcept
{
    if (sum == 0) {
        return 0;
    }
    static const double k = 65535.0 / std::sqrt(2.0);
    // The squares of 16-bit differences pass 2^32: summed in 64 bits.
    const int64_t squares = int64_t{s2} * s2 + int64_t{s1} * s1;
    // E.g. I0 40000, I90 0, I45 = I135 = 20000 give S1 40000, S2 0 and sum 40000, so v = 46340.95
    // x 40000 / 40000, which rounds to 46341.
    const double v = k * std::sqrt(static_cast<double>(squares)) / static_cast<double>(sum);
    return v >= 65535.0 ? 65535 : static_cast<uint16_t>(std::round(v));
}

const pol_lookup_tables& get_pol_lookup_tables() noexcept
{
    // Static storage: neither the heap nor a worker's stack holds the 640 KiB. The guarded
    // initialisation of `filled` makes concurrent first callers wait for the complete tables.
    static pol_lookup_tables tables;
    static const bool filled = (fill_tables(tables), true);
    (void)filled;
    return tables;
}

bool pol_adi8(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    const pol_lookup_tables& t = get_pol_lookup_tables();
    // The table lookup replaces the per-quad atan2 and sqrt that pol_adi8_direct computes, with
    // equal results.
    return adi_pixels<samples_u8>(dst, src, adi8_layout, [&t](const quad& q) { return adi8_by_table(t, q); });
}

bool pol_adi8_direct(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return adi_pixels<samples_u8>(dst, src, adi8_layout, adi8_direct);
}

bool pol_adi8_planar(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    const pol_lookup_tables& t = get_pol_lookup_tables();
    return adi_planes<samples_u8>(dst, src, adi8_planar_layout, [&t](const quad& q) { return adi8_by_table(t, q); });
}

bool pol_adi8_planar_direct(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return adi_planes<samples_u8>(dst, src, adi8_planar_layout, adi8_direct);
}

bool pol_adi16(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return adi_pixels<samples_u16>(dst, src, adi16_layout, adi16_direct);
}

bool pol_adi16_planar(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return adi_planes<samples_u16>(dst, src, adi16_planar_layout, adi16_direct);
}

bool pol_four_samples8(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return four_samples<samples_u8>(dst, src, adi8_layout);
}

bool pol_four_samples16(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return four_samples<samples_u16>(dst, src, adi16_layout);
}

bool pol_visualize_angle_degree(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    return adi_pixels<samples_u8>(dst, src, adi8_layout, [](const quad& q) {
        const adi v = adi8_direct(q);
        return adi{v.angle, v.degree, 255};
    });
}

bool pol_visualize_angle_degree_table(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    const pol_lookup_tables& t = get_pol_lookup_tables();
    return adi_pixels<samples_u8>(dst, src, adi8_layout, [&t](const quad& q) {
        const adi v = adi8_by_table(t, q);
        return adi{v.angle, v.degree, 255};
    });
}

bool pol_visualize_darkest(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    if (!fits(dst, src, darkest_layout)) {
        return false;
    }
    for_each_quad<samples_u8>(dst, src, [](uint8_t* out, int32_t x, const quad& q) {
        // The smallest of four 8-bit samples is already within 0..255, so the cast keeps its
        // value.
        out[x] = static_cast<uint8_t>(std::min({q.i0, q.i45, q.i90, q.i135}));
    });
    return true;
}

bool pol_visualize_unpolarized(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    if (!fits(dst, src, unpolarized_layout)) {
        return false;
    }
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* in = row_pointer(src, y);
        uint8_t* out = row_pointer(dst, y);
        for (int32_t x = 0; x < src.width; ++x) {
            // Channel 1 of an ADI1 pixel is degree and channel 2 intensity. E.g. I 200 and D 128
            // give 128 x 200 / 255 = 100 (truncated), hence 100.
            const int32_t degree = in[4 * x + 1];
            const int32_t intensity = in[4 * x + 2];
            out[x] = clamp_u8(intensity - degree * intensity / 255);
        }
    }
    return true;
}

bool pol_accu_adc8(const img_descriptor& dst, const img_descriptor& angle, const img_descriptor& degree,
                   const img_descriptor& intensity) noexcept
{
    return accumulate_adc<samples_u8>(dst, angle, degree, intensity, adc8_layout);
}

bool pol_accu_adc16(const img_descriptor& dst, const img_descriptor& angle, const img_descriptor& degree,
                    const img_descriptor& intensity) noexcept
{
    return accumulate_adc<samples_u16>(dst, angle, degree, intensity, adc16_layout);
}

bool pol_kernel_fits(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    // The two tables share no pair, so the search order never changes which layout is checked.
    const pair_kernel* row = find_pair(half_size_kernels, dst.fourcc, src.fourcc);
    if (row == nullptr) {
        row = find_pair(other_layouts, dst.fourcc, src.fourcc);
    }
    return row != nullptr && fits(dst, src, row->layout);
}

selector_kernel select_polarization_half_size(const img::img_type& dst, const img::img_type& src) noexcept
{
    // Sizes are halved with truncation, so a 641x481 source is matched to 320x240 here. The
    // kernel's fits then refuses the odd source and returns false.
    if (src.width < 2 || src.height < 2 || dst.width != src.width / 2 || dst.height != src.height / 2) {
        return nullptr;
    }
    const pair_kernel* row = find_pair(half_size_kernels, dst.fourcc, src.fourcc);
    return row != nullptr ? row->kernel : nullptr;
}

checked_kernel find_pol_visualization_kernel(img::img_type /*dst*/, img::img_type src) noexcept
{
    // The destination type is not examined; the mode chosen when the kernel runs decides whether
    // anything is written.
    return src.fourcc == P180 || src.fourcc == ADI1 || src.fourcc == P280 || src.fourcc == ADC1 ? run_visualization
                                                                                                 : nullptr;
}

pol_accu_kernel get_pol_accu_adi_rgb_kernel(img::img_type image) noexcept
{
    // Only the destination's format is used here; the angle and colour images are checked when the
    // kernel runs.
    if (image.fourcc == ADC1) {
        return pol_accu_adc8;
    }
    return image.fourcc == ADC2 ? pol_accu_adc16 : nullptr;
}

} // namespace img_pipe
