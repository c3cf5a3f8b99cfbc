/*
 * Evens out, in place, the mean response of the eight positions of each 2x4 pixel block in 8- and
 * 16-bit grey images. It keeps one state in the caller's scratch and runs a fixed sequence over
 * it: reset, collect (one level per 4x8 tile, plus per-position sums in eight brightness bins),
 * average the bins into means, turn the means into a 256-level gain table, then scale every pixel.
 * The gain pass reads the tile map written during collection, so the whole frame must be measured
 * before any pixel changes. The row-range apply variants can cover part of the frame once the
 * state is complete.
 */
#include "kernels_c/pixel_fix.h"

#include "kernel_support.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using kernels_c::row_pointer;

// Bins 1 to 6 keep their own means only with at least this many counted blocks, that is more than
// 4096; with fewer, compute_r5x1_gains interpolates them from their neighbours.
constexpr uint32_t min_valid_blocks = 4097;
// A block at level 240 or more still gets its tile level recorded but adds to no bin, so bin 7
// gathers only levels 224 to 239, and the frame-wide means given to bins 0 and 7 leave such blocks
// out.
constexpr int32_t uncounted_level = 240;

// Levels are the 8-sample sum shifted down to 0..255.
struct fix_samples_8 : kernels_c::samples_u8
{
    // Eight 8-bit samples sum to at most 2040, and shifting by 3 maps that onto 0..255; e.g. eight
    // samples of 100 give 800 >> 3 = 100, which lands in bin 3.
    static constexpr int level_shift = 3;
    static void scale(uint8_t* row, int32_t x, float gain) noexcept
    {
        put(row, x, saturate_float_to_u8(static_cast<float>(at(row, x)) * gain));
    }
};

struct fix_samples_16 : kernels_c::samples_u16
{
    // Eight 16-bit samples sum to at most 524280, which fits int32, and shifting by 11 gives
    // 0..255; e.g. eight samples of 30000 give 240000 >> 11 = 117, bin 3.
    static constexpr int level_shift = 11;
    static void scale(uint8_t* row, int32_t x, float gain) noexcept
    {
        put(row, x, saturate_float_to_u16(static_cast<float>(at(row, x)) * gain));
    }
};

// Tiles are 4 wide and 8 high, and the +1 per axis covers a partial last tile; e.g. 640x480 gives
// (60 + 1) x (160 + 1) = 9821 levels. Negative sizes give 0.
uint64_t tile_count(const img::img_type& type) noexcept
{
    if (type.width < 0 || type.height < 0) {
        return 0;
    }
    return (uint64_t(type.height) / 8 + 1) * (uint64_t(type.width) / 4 + 1);
}

// With an even width and a height that is a multiple of 4, every 2x4 block the loops visit lies
// wholly inside the image.
bool processed(const img::img_descriptor& image) noexcept
{
    return image.width > 0 && image.height > 0 && image.width % 2 == 0 && image.height % 4 == 0 &&
           image.planes[0].data != nullptr;
}

// Only the top-left 2x4 block of each 4x8 tile is measured. Sample k comes from row k / 2 and
// column k % 2 of the block, which is pattern position k. Its level goes into bin level >> 5, one
// of 0..7.
template <class S>
void collect(const img::img_descriptor& image, r5x1_fix_state& state) noexcept
{
    if (!processed(image)) {
        return;
    }
    // ty steps by 8 and the block spans rows ty..ty+3; because the height is a multiple of 4, ty +
    // 3 is always inside the image.
    for (int32_t ty = 0; ty < image.height; ty += 8) {
        const uint8_t* rows[4] = {row_pointer(image, ty), row_pointer(image, ty + 1), row_pointer(image, ty + 2),
                                  row_pointer(image, ty + 3)};
        for (int32_t tx = 0; tx < image.width; tx += 4) {
            int32_t samples[8];
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k) {
                samples[k] = S::at(rows[k / 2], tx + k % 2);
                sum += samples[k];
            }
            const int32_t level = sum >> S::level_shift;
            // The index uses tiles_per_row = w / 4 + 1. Every tile whose level apply_gains reads
            // is written here, because both passes start at 0 and cover each tile row and tile
            // column below the image size.
            state.tile_levels[(ty / 8) * state.tiles_per_row + tx / 4] = level;
            if (level >= uncounted_level) {
                continue;
            }
            r5x1_bin& bin = state.bins[level >> 5];
            for (int k = 0; k < 8; ++k) {
                // The sums are 64-bit because a bin can gather one block per tile, and each 16-bit
                // sample adds up to 65535.
                bin.sums[k] += static_cast<uint64_t>(samples[k]);
            }
            ++bin.count;
        }
    }
}

// Every 2x4 block of a tile takes the gains at the level measured at the tile's first block.
template <class S>
void apply_gains(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                 const float (&gain_table)[256][8], int32_t first_row, int32_t rows) noexcept
{
    // Rows must start on a block boundary. The tile map must already hold the levels of the whole
    // frame, because the pixels change here in place.
    if (!processed(image) || tile_levels == nullptr || first_row < 0 || first_row % 4 != 0) {
        return;
    }
    // A negative count does nothing, and a range past the image is cut at its height. A trailing
    // part shorter than 4 rows is skipped by the y + 3 < end test; e.g. first_row 8 with rows 10
    // covers rows 8..15 only.
    const int32_t end = std::min(image.height, first_row + std::max(rows, 0));
    for (int32_t y = first_row; y + 3 < end; y += 4) {
        uint8_t* block_rows[4] = {row_pointer(image, y), row_pointer(image, y + 1), row_pointer(image, y + 2),
                                  row_pointer(image, y + 3)};
        // One tile row spans two 4-row block rows and one tile column spans two 2-wide blocks, so
        // four blocks share one level.
        const int32_t* levels = tile_levels + (y / 8) * tiles_per_row;
        for (int32_t x = 0; x < image.width; x += 2) {
            const float(&gains)[8] = gain_table[std::clamp(levels[x / 4], 0, 255)];
            for (int k = 0; k < 8; ++k) {
                S::scale(block_rows[k / 2], x + k % 2, gains[k]);
            }
        }
    }
}

} // namespace

// The size is the fixed fields plus one int32 level per tile, because reset_r5x1_state places the
// tile map directly after the struct in the same scratch.
uint64_t r5x1_state_bytes(const img::img_type& type) noexcept
{
    return sizeof(r5x1_fix_state) + tile_count(type) * sizeof(int32_t);
}

void apply_r5x1_pixelfix(const img::img_descriptor& image, const transform_params& params) noexcept
{
    if (!processed(image)) {
        return;
    }
    const img::img_type type = img::img_type_of(image);
    // std::align returns the unchanged pointer only when the scratch is already aligned for the
    // state. Any adjustment, or a nullptr from too little space, fails the comparison, and the
    // image is left untouched.
    void* memory = params.scratch;
    std::size_t space = static_cast<std::size_t>(params.scratch_bytes);
    // The state lives in memory the caller measured; it must hold the fixed fields and the map.
    if (memory == nullptr || params.scratch_bytes < r5x1_state_bytes(type) ||
        std::align(alignof(r5x1_fix_state), sizeof(r5x1_fix_state), memory, space) != params.scratch) {
        return;
    }
    auto& state = *static_cast<r5x1_fix_state*>(memory);
    // The order is required: reset places the map, collect fills the map and bins, and average
    // must precede compute. For a format other than Y800 or Y16 the image is left unchanged.
    reset_r5x1_state(state, type);
    if (image.fourcc == Y800) {
        collect_r5x1_statistics_8(image, state);
    } else if (image.fourcc == Y16) {
        collect_r5x1_statistics_16(image, state);
    }
    average_r5x1_bins(state);
    compute_r5x1_gains(state);
    if (image.fourcc == Y800) {
        apply_r5x1_gains_8(image, state.tile_levels, state.tiles_per_row, state.gain_table);
    } else if (image.fourcc == Y16) {
        apply_r5x1_gains_16(image, state.tile_levels, state.tiles_per_row, state.gain_table);
    }
}

void apply_r5x1_pixelfix_slot(const img::img_descriptor& image, const transform_params& params,
                              const img::img_descriptor& /*same*/) noexcept
{
    // The third descriptor is ignored.
    apply_r5x1_pixelfix(image, params);
}

void reset_r5x1_state(r5x1_fix_state& state, const img::img_type& type) noexcept
{
    // The gain table is not cleared here because compute_r5x1_gains writes all 256 entries.
    for (r5x1_bin& bin : state.bins) {
        std::fill(std::begin(bin.sums), std::end(bin.sums), uint64_t{0});
        bin.count = 0;
        bin.valid = 0;
    }
    state.tiles_per_row = type.width / 4 + 1;
    state.tile_levels = reinterpret_cast<int32_t*>(&state + 1);
}

void collect_r5x1_statistics_8(const img::img_descriptor& image, r5x1_fix_state& state) noexcept
{
    if (image.fourcc == Y800) {
        collect<fix_samples_8>(image, state);
    }
}

void collect_r5x1_statistics_16(const img::img_descriptor& image, r5x1_fix_state& state) noexcept
{
    if (image.fourcc == Y16) {
        collect<fix_samples_16>(image, state);
    }
}

void average_r5x1_bins(r5x1_fix_state& state) noexcept
{
    // The totals must be taken from the raw sums before the loop below overwrites bins 1..6 with
    // their means.
    uint64_t totals[8] = {};
    uint64_t total_count = 0;
    for (const r5x1_bin& bin : state.bins) {
        for (int k = 0; k < 8; ++k) {
            totals[k] += bin.sums[k];
        }
        total_count += bin.count;
    }
    for (int b = 1; b <= 6; ++b) {
        r5x1_bin& bin = state.bins[b];
        // E.g. a bin with 5000 blocks gets truncated means, while one with 4096 stays invalid with
        // its raw sums.
        bin.valid = bin.count >= min_valid_blocks ? 1 : 0;
        if (bin.valid != 0) {
            for (uint64_t& sum : bin.sums) {
                sum /= bin.count;
            }
        }
    }
    // The ends of the range take the means of the whole frame.
    for (int b : {0, 7}) {
        r5x1_bin& bin = state.bins[b];
        for (int k = 0; k < 8; ++k) {
            // The frame means include the blocks of bins 1..6. With no counted block, both ends
            // get 255 at every position, which makes their gains 1.
            bin.sums[k] = total_count != 0 ? totals[k] / total_count : 255;
        }
        bin.valid = 1;
    }
}

void compute_r5x1_gains(r5x1_fix_state& state) noexcept
{
    float gain[8][8];
    for (int b = 0; b < 8; ++b) {
        const r5x1_bin& bin = state.bins[b];
        if (bin.valid == 0) {
            continue;
        }
        // The brightest position is the reference, so its gain is 1 and the other nonzero means
        // get gains of at least 1; a position whose mean is 0 gets gain 0.
        const uint64_t reference = *std::max_element(std::begin(bin.sums), std::end(bin.sums));
        for (int k = 0; k < 8; ++k) {
            gain[b][k] = bin.sums[k] != 0 ? static_cast<float>(reference) / static_cast<float>(bin.sums[k]) : 0.0f;
        }
    }
    // Bins 0 and 7 are always valid; a bin between them without enough blocks takes the gains
    // of its valid neighbours, weighed by distance, with bin 0 at -1 and bin 7 at 8.
    for (int i = 1; i <= 6; ++i) {
        if (state.bins[i].valid != 0) {
            continue;
        }
        int n = i - 1;
        while (n > 0 && state.bins[n].valid == 0) {
            --n;
        }
        int u = i + 1;
        while (u < 7 && state.bins[u].valid == 0) {
            ++u;
        }
        // E.g. with bins 1..6 all invalid and i = 3, n = 0 sits at -1 and u = 7 at 8, so bin 3
        // gets 4/9 of bin 7's gains plus 5/9 of bin 0's.
        const float pn = n == 0 ? -1.0f : static_cast<float>(n);
        const float pu = u == 7 ? 8.0f : static_cast<float>(u);
        const float at = static_cast<float>(i);
        for (int k = 0; k < 8; ++k) {
            gain[i][k] = gain[u][k] * (at - pn) / (pu - pn) + gain[n][k] * (pu - at) / (pu - pn);
        }
    }
    for (int j = 0; j < 256; ++j) {
        // Each bin's gains sit at its first level. E.g. j = 200 gives f = 6.25, so 0.75 of bin 6
        // plus 0.25 of bin 7. From 224 up, o and u are both 7, so bin 7 is used alone.
        const float f = static_cast<float>(j) * 0.03125f;
        const int o = static_cast<int>(f);
        const int u = std::min(o + 1, 7);
        const float t = f - static_cast<float>(o);
        for (int k = 0; k < 8; ++k) {
            state.gain_table[j][k] = gain[u][k] * t + gain[o][k] * (1.0f - t);
        }
    }
}

void apply_r5x1_gains_8(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                        const float (&gain_table)[256][8]) noexcept
{
    apply_gains<fix_samples_8>(image, tile_levels, tiles_per_row, gain_table, 0, image.height);
}

void apply_r5x1_gains_16(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                         const float (&gain_table)[256][8]) noexcept
{
    apply_gains<fix_samples_16>(image, tile_levels, tiles_per_row, gain_table, 0, image.height);
}

void apply_r5x1_gains_8(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                        const float (&gain_table)[256][8], int32_t first_row, int32_t rows) noexcept
{
    apply_gains<fix_samples_8>(image, tile_levels, tiles_per_row, gain_table, first_row, rows);
}

void apply_r5x1_gains_16(const img::img_descriptor& image, const int32_t* tile_levels, int32_t tiles_per_row,
                         const float (&gain_table)[256][8], int32_t first_row, int32_t rows) noexcept
{
    apply_gains<fix_samples_16>(image, tile_levels, tiles_per_row, gain_table, first_row, rows);
}

uint8_t saturate_float_to_u8(float v) noexcept
{
    return !(v > 0.0f) ? 0 : static_cast<uint8_t>(std::min(v, 255.0f));
}

uint16_t saturate_float_to_u16(float v) noexcept
{
    return !(v > 0.0f) ? 0 : static_cast<uint16_t>(std::min(v, 65535.0f));
}

} // namespace img_pipe
