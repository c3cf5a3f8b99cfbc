#pragma once
// Tonemapping factors, statistics and tables. The tone curve is a photoreceptor-style local
// operator: v / (v + sigma), where sigma depends on the local mean level through the adaptation
// table, followed by a linear stretch (out_scale, out_offset) to the output range.
//
// Automatic factors come from sparse statistics of each frame and are smoothed over frames in
// the lookup-table context; manual factors key the tables directly. Every table stays finite,
// and no NaN or out-of-range value reaches an integer conversion or a table index, whatever the
// factors (manual ones are not clamped).

#include "lut_context.h"
#include "params.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

// ln(i / 65535 + 0.000023) for i = 0..65535; the module's table is built once, safely against
// concurrent first use.
void build_tonemap_log_table(float* table) noexcept;
const float* get_tonemap_log_table() noexcept;

// Feeds x (NaN and infinities are ignored): the first value is taken as is; then the smoothed
// value moves a fifth of the way towards x for 21 values, afterwards towards the median of the
// last 21.
float feed_median_smoother(median_smoother& smoother, float x) noexcept;

// Whether the statistics pass reads the format: "Y800", "Y16 ", 8-bit, 16-bit and float Bayer.
bool is_tonemapping_statistics_format(uint32_t fourcc) noexcept;

struct tonemapping_image_statistics
{
    bool valid = false;  // false: unsupported format, fewer than 4 rows, or no sample
    float min = 0.0f;
    float max = 0.0f;
    float mean = 0.0f;
    float geometric_mean = 0.0f;
};

// Samples at x = 2, 10, ... below width - 2 and y = 2, 10, ... below height - 1, each a value
// in 0..1; also the packed and 10/12-bit mono and Bayer formats.
tonemapping_image_statistics calc_tonemapping_statistics(const img::img_descriptor& image) noexcept;

struct tone_range
{
    float lowest = 1000000.0f;
    float highest = -1000000.0f;
};

// The lowest and highest tone value v / (sigma + v) on the grid x = 0, 8, ... up to width - 3
// and y = 0, 8, ... up to height - 2; a variant starts at `first_row` (then every 8th row)
// and continues `range`.
tone_range calc_tone_range(const img::img_descriptor& image, const tonemap_lut_store& store, int32_t first_row = 0,
                           tone_range range = {}) noexcept;

// Factors from the image's statistics with smoothing over frames; all six 0 when none could be
// computed. Intensity is clamped to -8..8, light adaptation to 0..1. Rebuilds the store's
// adaptation table.
tonemapping_factors calc_tonemapping_factors(const img::img_descriptor& image, lut_context& context, float intensity,
                                             float light_adaptation) noexcept;

// Rebuilds the adaptation table when the factors' first four values differ from the key.
void update_tonemap_lut_key(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept;
// sigma(i) = (e^-intensity x ((1 - a) x i / 65535 + a x g))^m, sigma(0) = sigma(1); a negative
// or NaN base counts as 0 and the values stay finite.
void build_tonemap_adaptation(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept;

// The output tables, built on demand from the adaptation table, out_scale and out_offset
// (rebuilt when the key, the scale or the offset changes):
// u8:    out[i] = i / (sigma(256 i) x 255 + i) x s x 256 + o x 256 (256 entries)
// u16:   out[i] = i / (sigma(i) x 65535 + i) x s x 65535 + o x 65535
// 2D u8: out[i][j] = ((i / 255) / (i / 255 + sigma(256 j)) x s + o) x 255
// float: out[i] = sigma(i) x 65535
// Results are truncated toward zero and clamped; 0 / 0 counts as 0.
const uint8_t* get_tonemap_lut_u8(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept;
const uint16_t* get_tonemap_lut_u16(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept;
const uint8_t* get_tonemap_lut_2d_u8(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept;
const float* get_tonemap_lut_float(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept;

// Scratch of the tonemapping kernels: 0 for "Y800" and "Y16 ", else 2 x (bits per pixel x
// width / 8).
uint64_t tonemapping_scratch_bytes(const img::img_type& type) noexcept;

// Sample helpers: an 8-bit value / 255; the mean of three 8-bit values / 255.
float u8_sample(uint32_t v) noexcept;
float mean_of_three_u8(uint32_t a, uint32_t b, uint32_t c) noexcept;

} // namespace img_pipe
