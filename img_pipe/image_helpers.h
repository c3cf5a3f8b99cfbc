#pragma once
// Copies, fills and layout tests over image descriptors, each side with its own signed pitch,
// and the coefficient sets of the colour-adjustment kernels.

#include <img/image.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace img_pipe {

// Plane `plane` of an image as a one-plane image of its own (planes of a single-plane FOURCC:
// the image itself for plane 0).
img::img_descriptor make_plane_descriptor(const img::img_descriptor& image, int plane) noexcept;

// Copies the source into the destination when FOURCC, width and height agree; nothing otherwise.
void copy_image(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// Copies min(dst size, src size) bytes (the size fields as signed 32-bit values) from the
// source's first plane to the destination's as a stream of rows: each side is walked row by row
// with its own line length, pitch and direction.
void copy_raw_bytes(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

void copy_rows(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, std::size_t bytes_per_row,
               std::size_t rows) noexcept;
// With `flip` the source is read from its last row upwards.
void copy_rows_flip(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
                    std::size_t bytes_per_row, std::size_t rows, bool flip) noexcept;
// A negative row count writes the destination bottom-up.
void copy_plane(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t rows,
                std::size_t bytes_per_row) noexcept;

// Copies planes 1 and 2 of a 4:4:4 planar image ("YU8p", "YUGp", "YUfp"); other formats are
// left alone.
void copy_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
void copy_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t first_row,
                        std::size_t bytes_per_row) noexcept;

void fill(const img::img_descriptor& image, uint8_t value) noexcept;
// The pattern repeats along every row; nothing is written past a row's line bytes.
void fill_pattern(const img::img_descriptor& image, const uint8_t* pattern, std::size_t length) noexcept;
void clear(const img::img_descriptor& image) noexcept;

// The last row and the negated pitch.
std::pair<uint8_t*, int32_t> flip_view(uint8_t* data, int32_t pitch, int32_t rows) noexcept;
void flip_view_in_place(uint8_t*& data, int32_t& pitch, int32_t rows) noexcept;

int32_t line_bytes(const img::img_type& type) noexcept;
int32_t line_bytes(uint32_t fourcc, int32_t width) noexcept;
uint32_t plane_count(const img::img_type& type) noexcept;
// At most one plane whose pitch equals its line bytes.
bool is_tight(const img::img_descriptor& image) noexcept;
// Every plane of the image's format has its memory.
bool has_planes(const img::img_descriptor& image) noexcept;
// Both first-plane pitches equal, not negative, and equal to `expected` when it is not 0.
bool same_pitches(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t expected) noexcept;

struct saturation_hue_coefficient_set
{
    float cos_term = 0.0f;
    float sin_term = 0.0f;
    float offset = 0.0f;
};

struct brightness_contrast_coefficient_set
{
    float gain = 1.0f;
    float offset = 0.0f;
};

saturation_hue_coefficient_set saturation_hue_coefficients(float saturation, float hue) noexcept;
brightness_contrast_coefficient_set brightness_contrast_gain_offset(float brightness, float contrast) noexcept;

} // namespace img_pipe
