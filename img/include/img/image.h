#pragma once
// Image types, image descriptors and the image-size rule.

#include <cstdint>

namespace img {

// Format and size, no pixels. `buffer_size` is the size of a tightly packed image.
struct img_type
{
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t buffer_size = 0;

    friend constexpr bool operator==(const img_type&, const img_type&) = default;
};

struct img_plane
{
    uint8_t* data = nullptr;
    int32_t pitch = 0;      // negative: the plane is stored bottom-up, `data` is its top row
    uint32_t size = 0;      // bytes of the plane where the maker knows it, else 0

    friend constexpr bool operator==(const img_plane&, const img_plane&) = default;
};

namespace descriptor_flags {
inline constexpr uint32_t rows_above = 1;     // row bands: rows of the image exist above
inline constexpr uint32_t rows_below = 2;     // ... and below this descriptor's rows
inline constexpr uint32_t caller_pixels = 8;  // the pixels must not be changed in place
} // namespace descriptor_flags

// One image as every image routine sees it; it never owns the pixels.
struct img_descriptor
{
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t data_size = 0;
    uint32_t flags = 0;
    img_plane planes[4] = {};

    friend constexpr bool operator==(const img_descriptor&, const img_descriptor&) = default;
};

// Image-size rule: rows are never padded; the 4:2:0 formats are w*h + 2*(w*h/4). The exact
// size in 64 bits; 0 for unlisted codes and negative sizes.
uint64_t calc_buffer_size_64(uint32_t fourcc, int32_t width, int32_t height) noexcept;
// The same as a 32-bit size; 0 when it does not fit in a signed 32-bit value, so a caller
// never sees a wrapped size.
uint32_t calc_buffer_size(uint32_t fourcc, int32_t width, int32_t height) noexcept;

img_type make_img_type(uint32_t fourcc, int32_t width, int32_t height) noexcept;
// FOURCC, width and height of the argument with the size recomputed by the image-size rule.
img_type img_type_of(const img_descriptor& image) noexcept;
img_type img_type_of(const img_type& type) noexcept;

// Planes laid one after another from `buffer`, each with the pitch of its line bytes.
img_descriptor make_img_descriptor(const img_type& type, void* buffer) noexcept;
img_descriptor make_img_descriptor_from_plane(const img_type& type, const img_plane& plane) noexcept;

// Line bytes and plane sizes; 0 where the result does not fit in a signed 32-bit value.
int32_t get_line_bytes(uint32_t fourcc, int32_t width) noexcept;
int32_t get_plane_line_bytes(uint32_t fourcc, int32_t width, int plane) noexcept;
int32_t get_plane_size(uint32_t fourcc, int32_t width, int32_t height, int plane) noexcept;

// The same image described bottom-up (or top-down when it was bottom-up).
img_descriptor flip_vertically(const img_descriptor& image) noexcept;

} // namespace img
