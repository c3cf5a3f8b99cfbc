#pragma once
// Readers of single samples of raw rows, each giving the sample aligned to the top of 16 bits
// (10-bit values shifted left by 6, 12-bit values by 4).

#include <cstdint>

namespace img_pipe {

// Pixel i of rows whose group holding it lies wholly inside the row.
uint16_t read_sample_10_in_16(const uint8_t* row, int32_t i) noexcept;
uint16_t read_sample_12_in_16(const uint8_t* row, int32_t i) noexcept;
// MIPI RAW10.
uint16_t read_sample_10_mipi(const uint8_t* row, int32_t i) noexcept;
// MIPI RAW12: both samples of the pair holding pixel i, P0 in the low and P1 in the high half.
uint32_t read_sample_pair_12_mipi(const uint8_t* row, int32_t i) noexcept;

// Pixel i of a row of `width` pixels of a packing kind (img::packing_kind_value); the bits of a
// last, partial group that lie past the row's bytes read as 0. 0 for another kind or an index
// outside the row.
uint16_t read_packed_sample(int32_t kind, const uint8_t* row, int32_t width, int32_t i) noexcept;

} // namespace img_pipe
