#pragma once
// Sparse samples of an image for the automatic algorithms: 2x2 Bayer cells (or colour pixels) on
// a fixed grid, reordered into one colour order, and from them white-balance gains, the mean
// brightness and the share of saturated pixels.
//
// Sample lists live in the caller's memory and never grow past it: sampling stops when a list
// is full.

#include "params.h"

#include <img/image.h>

#include <cstdint>
#include <span>

namespace auto_alg {

// The grid of an image: points x = step_x, 2 step_x, ... and y = step_y, 2 step_y, ...; each
// sampler has its own upper bounds. Steps max(1, width / 41) and max(1, height / 31); no grid
// (steps 0) for images of 3 pixels or fewer in either direction.
struct sample_grid
{
    int32_t step_x = 0;
    int32_t step_y = 0;

    bool empty() const noexcept { return step_x == 0 || step_y == 0; }
};

sample_grid make_sample_grid(int32_t width, int32_t height) noexcept;

// An integer sample: the top 8 bits of red, green on red rows, blue, green on blue rows (the
// order of the white-balance gains).
struct rgb_sample
{
    uint8_t r = 0;
    uint8_t g_r = 0;
    uint8_t b = 0;
    uint8_t g_b = 0;

    friend bool operator==(const rgb_sample&, const rgb_sample&) = default;
};
static_assert(sizeof(rgb_sample) == 4);

// A float sample: red, the mean of the two greens, blue.
struct float_sample
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    friend bool operator==(const float_sample&, const float_sample&) = default;
};

// `count` samples in `samples`, whose size is the capacity.
struct auto_sample_list
{
    int32_t count = 0;
    std::span<rgb_sample> samples;
};

struct auto_sample_list_float
{
    int32_t count = 0;
    std::span<float_sample> samples;
};

struct brightness
{
    float mean = -1.0f;       // of the 8-bit values, / 255
    float saturated = -1.0f;  // share of values of 240 and more
};

// Integer samples of 8-bit and 16-bit Bayer, packed and 10/12-bit Bayer, "BGR3" and "BGR4"
// images into the list (count 0 for other formats); returns the count.
int32_t sample_image(const img::img_descriptor& image, auto_sample_list& list) noexcept;
// Float samples of float Bayer and PWL images (PWL codes decompanded); returns the count.
int32_t sample_image_float(const img::img_descriptor& image, auto_sample_list_float& list) noexcept;

// The integer samples of the image and the gains that bring each colour to the level of the
// brightest: largest mean / own mean. All 1 and `enable` false when a mean is 0 or there is no
// sample.
img_pipe::wb_settings whitebalance_gains(const img::img_descriptor& image, auto_sample_list& list) noexcept;
img_pipe::wb_settings whitebalance_gains(const auto_sample_list& list) noexcept;
// "Y800" and "Y16 " images read as "RGGB" and "RG16"; other formats give all 1 and `enable` false.
img_pipe::wb_settings mono_whitebalance_gains(const img::img_descriptor& image, auto_sample_list& list) noexcept;

// Over the grid points below width and height: "Y800", "Y16 " and the packed and 10/12-bit mono
// formats are measured; other mono formats give (0.5, 0); other formats and images without a
// grid (-1, -1).
brightness measure_brightness(const img::img_descriptor& image) noexcept;

// Float Bayer, PWL, 8-bit and 16-bit Bayer, non-mono packed formats, "BGR3" and "BGR4"; the
// variant leaves out the 8-bit and 16-bit Bayer formats.
bool can_sample_whitebalance(uint32_t fourcc) noexcept;
bool can_sample_whitebalance_without_plain_bayer(uint32_t fourcc) noexcept;

bool is_pwl(uint32_t fourcc) noexcept;
bool is_mono(uint32_t fourcc) noexcept;
// The Bayer phase one row down (0 <-> 2, 1 <-> 3) and one column right (0 <-> 1, 2 <-> 3).
int32_t next_row_phase(int32_t phase) noexcept;
int32_t next_column_phase(int32_t phase) noexcept;
// 10^(dB / 20).
float db_to_factor(float db) noexcept;
// The first plane's row y.
const uint8_t* row_address(const img::img_descriptor& image, int32_t y) noexcept;

// The cell at (x, y) of an integer-sampled Bayer image in sample order; (x + 1, y + 1) must lie
// in the image. The second form writes the four bytes to `out`.
rgb_sample read_cell(const img::img_descriptor& image, int32_t x, int32_t y) noexcept;
void read_cell(const img::img_descriptor& image, int32_t x, int32_t y, uint8_t (&out)[4]) noexcept;

} // namespace auto_alg

namespace auto_alg::impl {

// Float Bayer and PWL images give float samples, every other image integer samples.
struct auto_sample_result
{
    bool is_float = false;
    auto_sample_list ints;
    auto_sample_list_float floats;
};

// True when at least one sample was taken.
bool auto_sample_by_img(const img::img_descriptor& image, auto_sample_result& result) noexcept;

} // namespace auto_alg::impl
