#pragma once
// Generic tier: PWL-companded RGGB Bayer. A 12-bit code stands for a linear value of up to 24
// bits through a piecewise-linear curve. "PWL1" packs two codes in three bytes (MIPI RAW12),
// "PWL2" holds a code in the low 12 bits of a little-endian word, "PWL3" in its high 12 bits.
//
// Conversions: PWL to float Bayer ("RGf0"), plain or with white-balance gains; PWL to 8-bit
// Bayer ("RGGB") through the per-colour tables of the lookup-table context; float Bayer or grey
// to its 8-bit counterpart with a gain in decibels.
//
// Codes are never read past a row: the last pixel of an odd-width "PWL1" row, whose low nibble
// byte lies past the row's bytes, reads those bits as 0. "PWL2" words above 4095 are taken as
// 4095.

#include "cpu_tables.h"

#include <img/image.h>

#include <array>
#include <cstdint>

namespace img_pipe {

struct pwl_u8_luts;

// One segment of the curve: from input `knee` (the code less 240) the output rises from `base`
// by 2^24 / `divisor` per step; divisor 0 marks the saturated segment.
struct pwl_knee
{
    int32_t base;
    int32_t knee;
    int32_t divisor;
};

inline constexpr std::array<pwl_knee, 10> pwl_knees{{
    {0, 0, 16777216},
    {384, 384, 5592405},
    {1600, 789, 1864135},
    {3700, 1022, 211317},
    {24000, 1278, 105658},
    {73000, 1586, 52829},
    {212312, 2019, 5145},
    {1500000, 2415, 2572},
    {5000000, 2951, 1286},
    {16777215, 3854, 0},
}};

inline constexpr uint32_t pwl_max_code = 4095;

// The linear value 0..16777215 of a code (codes above 4095 count as 4095).
uint32_t pwl_decompand(uint32_t code) noexcept;
// The linear value x 2^-24, exact in single precision.
float pwl_code_to_float(uint32_t code) noexcept;

using pwl_float_table = std::array<float, pwl_max_code + 1>;
pwl_float_table build_pwl_float_lut() noexcept;
// The process's table, built once on first use (safe against concurrent first use).
const float* get_pwl_float_lut() noexcept;

// Codes of whole pixel groups: `i` must lie in a group the row holds completely.
uint32_t read_pwl1_code(const uint8_t* row, int32_t i) noexcept;
// Both codes of the pair that holds pixel i: P0 in bits 0..15, P1 in bits 16..31.
uint32_t read_pwl1_code_pair(const uint8_t* row, int32_t i) noexcept;
uint32_t read_pwl2_code(const uint8_t* row, int32_t i) noexcept;
uint32_t read_pwl3_code(const uint8_t* row, int32_t i) noexcept;
float read_pwl1_sample_float(const uint8_t* row, int32_t i) noexcept;
float read_pwl2_sample_float(const uint8_t* row, int32_t i) noexcept;
float read_pwl3_sample_float(const uint8_t* row, int32_t i) noexcept;
// The code of pixel i of a row `width` pixels wide of any PWL format; bits past the row read
// as 0. Other formats give 0.
uint32_t read_pwl_code(uint32_t fourcc, const uint8_t* row, int32_t width, int32_t i) noexcept;

// PWL -> "RGf0": three entries, any size; the kernels ignore the parameters.
entry_span get_pwl_to_float_entries() noexcept;
void convert_pwl1_to_rgf0(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) noexcept;
void convert_pwl2_to_rgf0(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) noexcept;
void convert_pwl3_to_rgf0(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) noexcept;
// Rows: (source row, destination row of floats, width, float table).
void row_pwl1_to_rgf0(const uint8_t* src, uint8_t* dst, int32_t width, const float* table) noexcept;
void row_pwl2_to_rgf0(const uint8_t* src, uint8_t* dst, int32_t width, const float* table) noexcept;
void row_pwl3_to_rgf0(const uint8_t* src, uint8_t* dst, int32_t width, const float* table) noexcept;

// PWL -> "RGf0" with the white balance of the parameters' head (values limited to 1.0); without
// `wb` the plain conversion. Parameter selector: equal sizes, a PWL source, an "RGf0" destination.
checked_kernel select_pwl_to_rgf0_wb(const img::img_type& dst, const img::img_type& src) noexcept;
bool convert_pwl1_to_rgf0_wb(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform_params& params) noexcept;
bool convert_pwl2_to_rgf0_wb(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform_params& params) noexcept;
bool convert_pwl3_to_rgf0_wb(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform_params& params) noexcept;
// Rows: gains of the even and the odd columns.
void row_pwl1_to_rgf0_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* table, float gain_even,
                           float gain_odd) noexcept;
void row_pwl2_to_rgf0_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* table, float gain_even,
                           float gain_odd) noexcept;
void row_pwl3_to_rgf0_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* table, float gain_even,
                           float gain_odd) noexcept;

// PWL -> "RGGB" through the tables `pwl_luts` points at (without them: false, nothing written).
// Parameter selector: equal sizes, a PWL source, an "RGGB" destination.
checked_kernel select_pwl_to_bayer8(const img::img_type& dst, const img::img_type& src) noexcept;
bool convert_pwl1_to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform_params& params) noexcept;
bool convert_pwl2_to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform_params& params) noexcept;
bool convert_pwl3_to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform_params& params) noexcept;
// Rows: tables of the even and the odd columns.
void row_pwl1_to_bayer8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* table_even,
                        const uint8_t* table_odd) noexcept;
void row_pwl2_to_bayer8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* table_even,
                        const uint8_t* table_odd) noexcept;
void row_pwl3_to_bayer8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* table_even,
                        const uint8_t* table_odd) noexcept;

// Float Bayer or grey -> 8 bits: byte = trunc(v x 10^(dB / 20) x 255 + 0.5) within 0..255 (NaN
// gives 0). The finder serves equal sizes of "BAf0" -> "GRBG", "GBf0" -> "GBRG", "BGf0" ->
// "BA81", "RGf0" -> "RGGB", "MONf" -> "Y800" and "RAWf" -> "RAW1".
entry_kernel find_pwl_float_to_8bit_kernel(img::img_type dst, img::img_type src) noexcept;
void convert_float_to_8bit_gain(const img::img_descriptor& dst, const img::img_descriptor& src,
                                const transform_params& params) noexcept;
void row_float_to_8bit_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* gain) noexcept;

bool can_convert_pwl_to_rgf0(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept;
bool can_convert_pwl_to_bayer8(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept;
// "RGf0" for the PWL formats, else 0.
uint32_t pwl_float_destination(uint32_t fourcc) noexcept;
bool can_convert_float_to_8bit(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept;
// The 8-bit counterpart of a float format, else 0.
uint32_t float_to_8bit_fourcc(uint32_t fourcc) noexcept;

// The four cells of a 2x2 block in the order even row (even, odd column), odd row (even, odd
// column), for a Bayer phase: tables or gains ordered red, green on red rows, blue, green on
// blue rows. A phase outside 0..3 gives null tables and gains of 0.
std::array<const uint8_t*, 4> pwl_luts_by_phase(int32_t phase, const pwl_u8_luts& luts) noexcept;
std::array<float, 4> wb_gains_by_phase(int32_t phase, const float (&gains)[4]) noexcept;

float clamp_to_one(float x) noexcept;

} // namespace img_pipe
