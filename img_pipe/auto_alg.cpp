/*
 * Samples Bayer, BGR and mono images on a sparse grid to drive automatic white balance and
 * brightness. sample_image and sample_image_float walk the grid through for_each_grid_point. They
 * reduce each 2x2 Bayer cell to its red, green and blue values by the cell's phase and append them
 * to a fixed-capacity list until it fills. whitebalance_gains turns an integer list into
 * per-channel gains from the channel means, and measure_brightness averages mono samples read as
 * 8-bit values.
 */
#include "auto_alg.h"

#include "kernels_c/pwl.h"
#include "kernels_c/sample_readers.h"
#include "profiler.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace auto_alg {
namespace {

using namespace img::fourcc;

bool is_bayer8(uint32_t f) noexcept
{
    return f == BA81 || f == GBRG || f == GRBG || f == RGGB;
}

bool is_bayer16(uint32_t f) noexcept
{
    return f == BG16 || f == GB16 || f == BA16 || f == RG16;
}

bool is_float_bayer(uint32_t f) noexcept
{
    return f == BAf0 || f == GBf0 || f == BGf0 || f == RGf0;
}

// true selects the packed mono codes and false the packed Bayer codes, out of those for which
// get_packing_kind reports a packing.
bool is_packed(uint32_t f, bool mono) noexcept
{
    const img::packing_kind kind = img::get_packing_kind(f);
    return kind.kind != img::pack_none && kind.mono == mono;
}

// The top 8 bits of the samples of a mono or Bayer row of any depth this sampling reads.
struct byte_reader
{
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t packing = img::pack_none;

    uint8_t operator()(const uint8_t* row, int32_t x) const noexcept
    {
        if (packing != img::pack_none) {
            // The shift drops the low 8 bits of the value read_packed_sample gives, leaving one
            // byte.
            return static_cast<uint8_t>(img_pipe::read_packed_sample(packing, row, width, x) >> 8);
        }
        if (fourcc == Y16 || is_bayer16(fourcc)) {
            // Byte 2x+1 is the second byte of the 2-byte sample, its high byte when the sample is
            // stored little-endian.
            return row[2 * static_cast<std::ptrdiff_t>(x) + 1];
        }
        // Any other code is read as one byte per sample.
        return row[x];
    }
};

byte_reader reader_of(const img::img_descriptor& image) noexcept
{
    // The packing is resolved once per image rather than once per sample; the width is needed by
    // read_packed_sample.
    return {image.fourcc, image.width, img::get_packing_kind(image.fourcc).kind};
}

// The phase of the cell at (x, y) of an image whose top-left cell has `phase`.
int32_t cell_phase(int32_t phase, int32_t x, int32_t y) noexcept
{
    // With phase bg at (1, 1), the odd row turns 0 into 2 (gr) and the odd column turns 2 into 3
    // (rg), the red pixel of a BGGR pattern.
    if ((y & 1) != 0) {
        phase = next_row_phase(phase);
    }
    if ((x & 1) != 0) {
        phase = next_column_phase(phase);
    }
    return phase;
}

// Which of the cell's pixels p0 (x, y), p1 (x + 1, y), p2 (x, y + 1), p3 (x + 1, y + 1) is red,
// green on red rows, blue and green on blue rows, by the cell's phase.
constexpr int cell_order[4][4] = {
    {3, 2, 0, 1},  // B G / G R
    {2, 3, 1, 0},  // G B / R G
    {1, 0, 2, 3},  // G R / B G
    {0, 1, 3, 2},  // R G / G B
};

// Calls `take(x, y)` on the cells of the grid (x below width - 1, y below `y_limit`) until it
// returns false.
template <class Take>
void for_each_grid_point(const img::img_descriptor& image, int32_t y_limit, Take take) noexcept
{
    const sample_grid grid = make_sample_grid(image.width, image.height);
    // With no grid or no pixels, `take` is never called.
    if (grid.empty() || image.planes[0].data == nullptr) {
        return;
    }
    // The walk starts one step in, so row 0 and column 0 are skipped. Keeping x below width - 1
    // leaves x + 1 inside the row; callers that read row y + 1 pass height - 1.
    for (int32_t y = grid.step_y; y < y_limit; y += grid.step_y) {
        for (int32_t x = grid.step_x; x < image.width - 1; x += grid.step_x) {
            if (!take(x, y)) {
                return;
            }
        }
    }
}

template <class List, class Sample>
bool append(List& list, const Sample& sample) noexcept
{
    // A full list or a negative count stores nothing and returns false.
    if (list.count < 0 || static_cast<std::size_t>(list.count) >= list.samples.size()) {
        return false;
    }
    list.samples[static_cast<std::size_t>(list.count++)] = sample;
    // Returns whether room remains, so the walk stops right after the last slot fills: with room
    // for 100, the 100th append stores its sample and returns false.
    return static_cast<std::size_t>(list.count) < list.samples.size();
}

} // namespace

sample_grid make_sample_grid(int32_t width, int32_t height) noexcept
{
    // Images of 3 pixels or fewer in either direction get the default grid.
    if (width <= 3 || height <= 3) {
        return {};
    }
    // At 640x480 the steps are 640/41 = 15 and 480/31 = 15; at a width of 40, 40/41 = 0 is raised
    // to 1, so every column is taken.
    return {std::max(1, width / 41), std::max(1, height / 31)};
}

rgb_sample read_cell(const img::img_descriptor& image, int32_t x, int32_t y) noexcept
{
    const byte_reader read = reader_of(image);
    const uint8_t* top = row_address(image, y);
    const uint8_t* bottom = row_address(image, y + 1);
    // The pixels are kept in position order; `order` then picks them out as r, g_r, b, g_b. For
    // RGGB at even x and y the order is {0, 1, 3, 2}, so r is p0 and b is p3. Both x + 1 and y + 1
    // must lie inside the image.
    const uint8_t p[4] = {read(top, x), read(top, x + 1), read(bottom, x), read(bottom, x + 1)};
    const int* order = cell_order[cell_phase(img::get_bayer_phase(image.fourcc), x, y)];
    return {p[order[0]], p[order[1]], p[order[2]], p[order[3]]};
}

void read_cell(const img::img_descriptor& image, int32_t x, int32_t y, uint8_t (&out)[4]) noexcept
{
    const rgb_sample s = read_cell(image, x, y);
    // The channel order r, g_r, b, g_b is the same one whitebalance_gains uses for its sums and
    // gains.
    out[0] = s.r;
    out[1] = s.g_r;
    out[2] = s.b;
    out[3] = s.g_b;
}

int32_t sample_image(const img::img_descriptor& image, auto_sample_list& list) noexcept
{
    // Reset first, so a reused list reports 0 for a format that is not sampled.
    list.count = 0;
    const uint32_t f = image.fourcc;
    if (f == BGR3 || f == BGR4) {
        const std::ptrdiff_t size = f == BGR3 ? 3 : 4;
        for_each_grid_point(image, image.height, [&](int32_t x, int32_t y) {
            const uint8_t* p = row_address(image, y) + x * size;
            // The bytes are B, G, R, so p[2] is red. The one green fills both green slots; a full
            // height is allowed because only one row is read.
            return append(list, rgb_sample{p[2], p[1], p[0], p[1]});
        });
    } else if (is_bayer8(f) || is_bayer16(f) || is_packed(f, false)) {
        // height - 1 keeps the cell's bottom row y + 1 inside the image.
        for_each_grid_point(image, image.height - 1,
                            [&](int32_t x, int32_t y) { return append(list, read_cell(image, x, y)); });
    }
    return list.count;
}

int32_t sample_image_float(const img::img_descriptor& image, auto_sample_list_float& list) noexcept
{
    list.count = 0;
    const uint32_t f = image.fourcc;
    if (!is_float_bayer(f) && !is_pwl(f)) {
        return 0;
    }
    const float* pwl_table = img_pipe::get_pwl_float_lut();
    auto value = [&](const uint8_t* row, int32_t x) {
        if (is_pwl(f)) {
            // A PWL code is an index into the shared float table.
            return pwl_table[img_pipe::read_pwl_code(f, row, image.width, x)];
        }
        float v;
        // memcpy reads the 4-byte float without requiring the row to be aligned for float.
        std::memcpy(&v, row + 4 * static_cast<std::ptrdiff_t>(x), sizeof v);
        return v;
    };
    const int32_t phase = img::get_bayer_phase(f);
    for_each_grid_point(image, image.height - 1, [&](int32_t x, int32_t y) {
        const uint8_t* top = row_address(image, y);
        const uint8_t* bottom = row_address(image, y + 1);
        const float p[4] = {value(top, x), value(top, x + 1), value(bottom, x), value(bottom, x + 1)};
        const int* order = cell_order[cell_phase(phase, x, y)];
        // The two greens are averaged: 0.4 and 0.6 give 0.5.
        return append(list, float_sample{p[order[0]], (p[order[1]] + p[order[3]]) / 2.0f, p[order[2]]});
    });
    return list.count;
}

img_pipe::wb_settings whitebalance_gains(const auto_sample_list& list) noexcept
{
    img_pipe::wb_settings wb;
    // The count is clamped to the capacity so that an inconsistent count never reads past the
    // array.
    const int32_t n = std::min<int32_t>(list.count, static_cast<int32_t>(list.samples.size()));
    if (n <= 0) {
        return wb;
    }
    uint64_t sums[4] = {};
    for (int32_t i = 0; i < n; ++i) {
        const rgb_sample& s = list.samples[static_cast<std::size_t>(i)];
        sums[0] += s.r;
        sums[1] += s.g_r;
        sums[2] += s.b;
        sums[3] += s.g_b;
    }
    float means[4];
    for (int i = 0; i < 4; ++i) {
        // The means fall in [0, 1]. A channel with a zero mean returns the default, disabled
        // settings, which also keeps the division below away from zero.
        means[i] = static_cast<float>(sums[i]) / static_cast<float>(n) / 255.0f;
        if (means[i] == 0.0f) {
            return wb;
        }
    }
    const float brightest = *std::max_element(std::begin(means), std::end(means));
    wb.enable = true;
    for (int i = 0; i < 4; ++i) {
        // The brightest channel gets a gain of 1 and the others more: means 0.2, 0.4, 0.1 and 0.4
        // give gains 2, 1, 4 and 1.
        wb.gains[i] = brightest / means[i];
    }
    return wb;
}

img_pipe::wb_settings whitebalance_gains(const img::img_descriptor& image, auto_sample_list& list) noexcept
{
    // The list is overwritten with this image's samples.
    sample_image(image, list);
    return whitebalance_gains(list);
}

img_pipe::wb_settings mono_whitebalance_gains(const img::img_descriptor& image, auto_sample_list& list) noexcept
{
    if (image.fourcc != Y800 && image.fourcc != Y16) {
        list.count = 0;
        return {};
    }
    img::img_descriptor bayer = image;
    // Relabelling the image as RGGB splits each 2x2 block by position into four channels, so the
    // gains equalise the means of the four positions.
    bayer.fourcc = image.fourcc == Y800 ? RGGB : RG16;
    return whitebalance_gains(bayer, list);
}

brightness measure_brightness(const img::img_descriptor& image) noexcept
{
    const uint32_t f = image.fourcc;
    const sample_grid grid = make_sample_grid(image.width, image.height);
    // Formats that are not mono, empty grids and missing pixels all give the default result.
    if (!is_mono(f) || grid.empty() || image.planes[0].data == nullptr) {
        return {};
    }
    if (f != Y800 && f != Y16 && !is_packed(f, true)) {
        // A mono code of another depth, such as unpacked Y10 or MONf, gets a fixed mean of 0.5 and
        // no saturation.
        return {0.5f, 0.0f};
    }
    const byte_reader read = reader_of(image);
    uint64_t sum = 0;
    uint64_t saturated = 0;
    uint64_t n = 0;
    // x runs up to the full width since only one pixel is read. n is at least 1, because a
    // dimension above 3 always exceeds its step: a width of 4 gives step 1 and x = 1..3.
    for (int32_t y = grid.step_y; y < image.height; y += grid.step_y) {
        const uint8_t* row = row_address(image, y);
        for (int32_t x = grid.step_x; x < image.width; x += grid.step_x) {
            const uint8_t v = read(row, x);
            sum += v;
            saturated += v >= 240 ? 1 : 0;
            ++n;
        }
    }
    // This returns the mean as a fraction of 255 and the share of samples at 240 or above.
    return {static_cast<float>(sum) / 255.0f / static_cast<float>(n),
            static_cast<float>(saturated) / static_cast<float>(n)};
}

bool can_sample_whitebalance(uint32_t fourcc) noexcept
{
    return is_bayer8(fourcc) || is_bayer16(fourcc) || can_sample_whitebalance_without_plain_bayer(fourcc);
}

bool can_sample_whitebalance_without_plain_bayer(uint32_t fourcc) noexcept
{
    // Like can_sample_whitebalance, but without the unpacked 8- and 16-bit Bayer codes.
    return is_float_bayer(fourcc) || is_pwl(fourcc) || is_packed(fourcc, false) || fourcc == BGR3 || fourcc == BGR4;
}

bool is_pwl(uint32_t fourcc) noexcept
{
    return img::get_fourcc_info(fourcc).pwl;
}

bool is_mono(uint32_t fourcc) noexcept
{
    return img::get_fourcc_info(fourcc).mono;
}

int32_t next_row_phase(int32_t phase) noexcept
{
    // Flipping bit 1 swaps bg (0) with gr (2) and gb (1) with rg (3).
    return phase ^ 2;
}

int32_t next_column_phase(int32_t phase) noexcept
{
    // Flipping bit 0 swaps bg (0) with gb (1) and gr (2) with rg (3).
    return phase ^ 1;
}

float db_to_factor(float db) noexcept
{
    // Amplitude decibels: 20 dB gives 10, and 6 dB gives about 2.
    return std::pow(10.0f, db / 20.0f);
}

const uint8_t* row_address(const img::img_descriptor& image, int32_t y) noexcept
{
    // The multiply is done in ptrdiff_t, so a negative pitch steps backward through a bottom-up
    // plane.
    return image.planes[0].data + static_cast<std::ptrdiff_t>(y) * image.planes[0].pitch;
}

} // namespace auto_alg

namespace auto_alg::impl {

bool auto_sample_by_img(const img::img_descriptor& image, auto_sample_result& result) noexcept
{
    img_pipe::profiler::scope scope("auto_alg::impl::auto_sample_by_img");
    // is_float tells the caller which list holds the samples; the result is true only when at
    // least one sample was taken.
    result.is_float = is_float_bayer(image.fourcc) || is_pwl(image.fourcc);
    if (result.is_float) {
        return sample_image_float(image, result.floats) > 0;
    }
    return sample_image(image, result.ints) > 0;
}

} // namespace auto_alg::impl
