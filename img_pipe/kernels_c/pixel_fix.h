#pragma once
// Generic tier: the r5x1 pixel fix of "Y800" and "Y16 " images, in place. It evens out the mean
// response of the eight positions of a repeating 2-wide, 4-high pixel pattern, per brightness:
// every frame is measured on its own (the 2x4 block at the top-left of each 4x8 tile, in eight
// brightness bins), the means become eight gains per brightness level, and every pixel is
// multiplied by the gain of its position at the level of its tile.
//
// Position of the pixel (x, y): 2 x (y mod 4) + (x mod 2). Images of odd width or of a height
// that is not a multiple of 4 are left unchanged.

#include "cpu_tables.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

struct r5x1_bin
{
    uint64_t sums[8];  // per position; after averaging, the means
    uint32_t count;    // sample blocks collected
    uint8_t valid;
};

// Working memory of one call, in the caller's scratch: these fields, then the tile map of
// (h / 8 + 1) x (w / 4 + 1) levels. Nothing carries over from one frame to the next.
struct r5x1_fix_state
{
    r5x1_bin bins[8];  // bin b: blocks of level 32 b .. 32 b + 31
    float gain_table[256][8];
    int32_t tiles_per_row;
    int32_t* tile_levels;
};

static_assert(sizeof(r5x1_fix_state) == 2196 * 4, "the scratch size of the pixel fix counts on this layout");

// Bytes of working memory for an image of the type.
uint64_t r5x1_state_bytes(const img::img_type& type) noexcept;

// The parameters' `scratch` and `scratch_bytes` hold the state; with too little or misaligned
// memory nothing happens.
void apply_r5x1_pixelfix(const img::img_descriptor& image, const transform_params& params) noexcept;
// The generic table's `apply_r5x1_pixelfix` slot: (image, parameters, image).
void apply_r5x1_pixelfix_slot(const img::img_descriptor& image, const transform_params& params,
                              const img::img_descriptor& same) noexcept;

// The state's bins zeroed, `tiles_per_row` = w / 4 + 1 and `tile_levels` at the memory after the
// fixed fields.
void reset_r5x1_state(r5x1_fix_state& state, const img::img_type& type) noexcept;
// Tile levels and the bins' sums and counts; blocks of level 240 and above are not counted.
void collect_r5x1_statistics_8(const img::img_descriptor& image, r5x1_fix_state& state) noexcept;
void collect_r5x1_statistics_16(const img::img_descriptor& image, r5x1_fix_state& state) noexcept;
// Bins 1..6 with more than 4096 blocks keep their means; bins 0 and 7 take the means of all
// blocks (255 without any).
void average_r5x1_bins(r5x1_fix_state& state) noexcept;
// Gains of the valid bins, interpolated for the others, spread over the 256 levels.
void compute_r5x1_gains(r5x1_fix_state& state) noexcept;
void apply_r5x1_gains_8(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                        const float (&gain_table)[256][8]) noexcept;
void apply_r5x1_gains_16(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                         const float (&gain_table)[256][8]) noexcept;
// The same over `rows` rows from `first_row` (a multiple of 4).
void apply_r5x1_gains_8(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                        const float (&gain_table)[256][8], int32_t first_row, int32_t rows) noexcept;
void apply_r5x1_gains_16(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                         const float (&gain_table)[256][8], int32_t first_row, int32_t rows) noexcept;

// min(v, max), truncated toward zero; negative values and NaN give 0.
uint8_t saturate_float_to_u8(float v) noexcept;
uint16_t saturate_float_to_u16(float v) noexcept;

} // namespace img_pipe
