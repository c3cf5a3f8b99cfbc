#pragma once
// Generic tier: "Y16 " packed into the 10- and 12-bit mono packings, colour to grey by the luma
// weights 0.299, 0.587 and 0.114 in single precision, and "Y800" <-> "I420".

#include "cpu_tables.h"

#include <cstdint>

namespace img_pipe {

// Entry spans.
entry_span get_y16_to_packed12_entries() noexcept;  // "Y12p", "Y1DP", "Y12P" <- "Y16 "; width step 2
entry_span get_y16_to_packed10_entries() noexcept;  // "Y10p", "Y10P" <- "Y16 "; width step 4
entry_span get_color_to_y800_entries() noexcept;    // "Y800" <- "BGR3", "BGR4", "RGB6"
entry_span get_rgb6_to_y16_entries() noexcept;      // "Y16 " <- "RGB6"
entry_span get_i420_y800_entries() noexcept;        // "I420" <- "Y800", "Y800" <- "I420"; even heights

// Row operations (source row, destination row, width). The packing rows write whole groups
// while one fits in the width.
void row_pack_12_mipi(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_pack_12_gige(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_pack_12_pfnc(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_pack_10_mipi(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_pack_10_pfnc(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_bgr3_to_y800(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_bgr4_to_y800(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_rgb6_to_y800(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_rgb6_to_y16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;

// Luma of one pixel, arguments in the order R, G, B: from bytes to 0..255, from 16-bit values
// to 0..255 and to 0..65535.
uint8_t luma_8bit(uint32_t r, uint32_t g, uint32_t b) noexcept;
uint8_t luma_16bit_to_8bit(uint32_t r, uint32_t g, uint32_t b) noexcept;
uint16_t luma_16bit(uint32_t r, uint32_t g, uint32_t b) noexcept;
// The 16-bit luma of one "RGB6" pixel (words B, G, R, A).
uint16_t rgb6_pixel_to_y16(const uint8_t* pixel) noexcept;

} // namespace img_pipe
