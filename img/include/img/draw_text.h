#pragma once
// One line of text in a built-in 8x8 font, drawn straight into an image's first plane.

#include "img/image.h"

#include <cstdint>

namespace img {

// 256 glyphs x 8 rows (code page 437); row 0 is the top row, bit 0x80 the leftmost pixel.
extern const uint8_t font_8x8[2048];

// position: low 32 bits the box's left column, high 32 bits its top row (signed); -1 centres
//           the box in that direction.
// scale:    every font pixel becomes scale x scale image pixels.
// text:     `length` bytes, each one character (no terminator needed).
// colors:   low 32 bits the text colour, high 32 bits the background, each 0xAABBGGRR; alpha 0
//           leaves the pixels of that colour untouched.
// The box is one margin pixel wide around the glyphs with a one-column gap after each glyph;
// it is clipped at the image's right and bottom edges. Formats without a pixel writer, an
// empty text, a scale below 1 and positions outside the image draw nothing; no write ever
// lands outside the image's rows.
void draw_text(img_descriptor& image, uint64_t position, int32_t scale, const char* text, uint64_t length,
               uint64_t colors) noexcept;

} // namespace img
