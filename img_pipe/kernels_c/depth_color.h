#pragma once
// Generic tier: 16 <-> 8 bit samples, HSV to BGR4, and grey to colour. Bit-depth changes are
// shifts (narrowing keeps the high byte, widening leaves the low byte 0).

#include "cpu_tables.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

// Entry spans: "BA81" <- "BG16" ... "RAW1" <- "RAW2"; the reverse pairs; "BGR4" <- "HSV4", "HSV3";
// "BGR3", "BGR4", "RGB6" <- "Y16 "; the same three <- "Y800". Any size from 1 x 1.
entry_span get_depth_16_to_8_entries() noexcept;
entry_span get_depth_8_to_16_entries() noexcept;
entry_span get_hsv_to_bgr4_entries() noexcept;
entry_span get_y16_to_color_entries() noexcept;
entry_span get_y800_to_color_entries() noexcept;

// One row of the kernel of the same name; a count of 0 or less converts nothing.
void row_16_to_8_high_byte(const uint8_t* src, uint8_t* dst, int32_t count) noexcept;
void row_8_to_16_shift(const uint8_t* src, uint8_t* dst, int32_t count) noexcept;
void row_y16_to_bgr3(int32_t count, const uint8_t* src, uint8_t* dst) noexcept;
void row_y16_to_bgr4(int32_t count, const uint8_t* src, uint8_t* dst) noexcept;
void row_y16_to_rgb6(int32_t count, const uint8_t* src, uint8_t* dst) noexcept;
void row_y800_to_bgr3(int32_t count, const uint8_t* src, uint8_t* dst) noexcept;
void row_y800_to_bgr4(int32_t count, const uint8_t* src, uint8_t* dst) noexcept;
void row_y800_to_rgb6(int32_t count, const uint8_t* src, uint8_t* dst) noexcept;

// H, S, V bytes (H covers the full circle in 0..255) -> B in bits 0-7, G in 8-15, R in 16-23.
uint32_t hsv_to_bgr_pixel(const uint8_t* hsv) noexcept;
// The same for an "HSV4" pixel (its fourth byte is ignored) with 255 in bits 24-31.
uint32_t hsv4_pixel_to_bgr4(const uint8_t* hsv4) noexcept;

} // namespace img_pipe
