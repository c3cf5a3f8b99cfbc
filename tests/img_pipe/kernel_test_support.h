#pragma once
// Images for kernel tests. Sources own exactly the bytes the image-size rule gives them, so
// AddressSanitizer reports any read past the image; destinations carry guard bytes after every
// row of every plane, so a write past a row shows.

#include "cpu_tables.h"

#include <img/fourcc.h>
#include <img/names.h>
#include <img/image.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kernel_test {

inline constexpr uint8_t guard_byte = 0xA5;
inline constexpr int32_t guard_bytes = 8;

struct test_image
{
    img::img_descriptor desc{};
    std::unique_ptr<uint8_t[]> memory;
    std::size_t size = 0;

    test_image() = default;
    test_image(test_image&&) = default;
    test_image& operator=(test_image&&) = default;

    // The same pixels described bottom-up; the memory stays with this image.
    img::img_descriptor flipped() const { return img::flip_vertically(desc); }
};

// A tightly packed image of exactly its buffer size, filled with `fill` or random bytes.
test_image make_source(uint32_t fourcc, int32_t width, int32_t height, std::mt19937& rng);
test_image make_source(uint32_t fourcc, int32_t width, int32_t height, const std::vector<uint8_t>& bytes);
// Planes with `guard_bytes` after every row; the guards hold `guard_byte`, the pixels `fill`.
test_image make_destination(uint32_t fourcc, int32_t width, int32_t height, uint8_t fill = guard_byte);

// The same pixels stored bottom-up in a guarded image; `flipped()` of the copy shows them.
test_image bottom_up_copy(const test_image& src);

// Rows of plane p and their line bytes under the image-size rule.
int32_t plane_rows(const img::img_descriptor& image, int plane);
int32_t plane_line(const img::img_descriptor& image, int plane);
int plane_count(uint32_t fourcc);

// The first byte of row `y` of plane `plane`, through the descriptor's pitch.
inline const uint8_t* row_of(const img::img_descriptor& image, int32_t y, int plane = 0)
{
    return image.planes[plane].data + static_cast<std::ptrdiff_t>(y) * image.planes[plane].pitch;
}

// The line bytes of every row of every plane, read through the descriptor (so a bottom-up
// descriptor gives its rows from the top of the image).
std::vector<uint8_t> content(const img::img_descriptor& image);
// True when no guard byte after a row changed.
bool guards_intact(const test_image& image);

// Little-endian samples of an image's rows, for building sources.
void put_u16(std::vector<uint8_t>& bytes, uint16_t v);
uint16_t get_u16(const uint8_t* p);

// The raw packings as bit positions: bit `bit` (0 = least significant) of pixel `k` of a group
// lies in bit `bit` of byte `byte` of the group.
struct bit_place
{
    int byte;
    int bit;
};
bit_place packed_bit(int32_t kind, int k, int bit);
int group_pixels(int32_t kind);
int group_bytes(int32_t kind);
int sample_bits(int32_t kind);
// Pixel x of a row of that packing that holds `line` bytes; bits past them read as 0.
uint32_t model_pixel(int32_t kind, const uint8_t* row, std::ptrdiff_t line, std::ptrdiff_t x);

// The generic table's entry for the pair, or null.
const img_pipe::conversion_entry* generic_entry(uint32_t dst, uint32_t src, int32_t width, int32_t height);
// Converts through the generic entry (which must exist).
void convert(const img::img_descriptor& dst, const img::img_descriptor& src);

} // namespace kernel_test
