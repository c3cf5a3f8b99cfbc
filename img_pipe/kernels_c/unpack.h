#pragma once
// Generic tier: unpacking of 10- and 12-bit raw images (one sample per 16-bit word, MIPI RAW10
// and RAW12, PFNC 10p and 12p, GigE Vision 12-bit packed; Bayer and mono alike) into 16-bit
// samples aligned to the most significant bit, or into their eight most significant bits.
//
// A row is read only up to its line bytes under the image-size rule (width x bits / 8, rounded
// down) and exactly `width` samples are written, so a width that is not a whole number of
// pixel groups never reads or writes past a row: the bits of a last, partial group that lie
// past the row's bytes read as 0.

#include "cpu_tables.h"

#include <img/image.h>

#include <cstdint>

namespace img_pipe {

// Conversion selectors: a kernel for a source of packing kind 0..6 and a destination of the
// selector's depth ("BG16", "GB16", "BA16", "RG16", "Y16 ", "RAW2"; "BA81", "GBRG", "GRBG",
// "RGGB", "Y800", "RAW1") of the source's size; null otherwise. Neither looks at the Bayer
// order or mono-ness: samples are carried over cell for cell.
selector_kernel select_unpack_to_16bit(const img::img_type& dst, const img::img_type& src) noexcept;
selector_kernel select_unpack_to_8bit(const img::img_type& dst, const img::img_type& src) noexcept;

bool is_unpack_16bit_destination(uint32_t fourcc) noexcept;
bool is_unpack_8bit_destination(uint32_t fourcc) noexcept;

// 35 entries pairing every packed or 10/12-in-16 source with the 8-bit format of its colour
// order, minimum and step 2 x 1 (12 bits) or 4 x 1 (10 bits).
entry_span get_unpack_to_8bit_entries() noexcept;

// Kernels (destination, source): plane 0 of both, each with its own signed pitch. They take any
// size and return true.
bool unpack_10_in_16_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_10_mipi_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_10_pfnc_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_in_16_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_mipi_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_gige_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_pfnc_to_16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_10_in_16_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_10_mipi_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_10_pfnc_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_in_16_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_mipi_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_gige_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool unpack_12_pfnc_to_8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// One row of the kernel of the same name (source row, destination row, width).
void row_unpack_10_pfnc_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_unpack_12_mipi_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_unpack_12_gige_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_unpack_12_pfnc_to_16(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_unpack_10_pfnc_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_unpack_12_mipi_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_unpack_12_gige_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;
void row_unpack_12_pfnc_to_8(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;

} // namespace img_pipe
