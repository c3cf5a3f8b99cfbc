/*
 * Byte-level image helpers. They build a one-plane view of a plane, copy images plane by plane or
 * row by row following their pitches (a negative pitch walks upwards), and copy raw byte streams
 * between different row layouts. They also fill rows with a value or a pattern, flip views, and
 * compute a few queries and colour coefficients. Copies and fills touch only each row's line bytes
 * when pitches differ from the line length, and use one memcpy or memset when the layout is
 * contiguous. Size fields limit only some paths; they are read as signed 32-bit values, with 0
 * meaning unset.
 */
#include "image_helpers.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace img_pipe {
namespace {

// The row is widened to 64 bits before the multiply, so tall images with large pitches do not
// overflow 32 bits. A negative pitch gives a negative offset, which walks upwards.
std::ptrdiff_t offset(int64_t row, int32_t pitch) noexcept
{
    return static_cast<std::ptrdiff_t>(row * pitch);
}

// Returns zero for an empty or unknown layout, so callers can pass the result to memset or memcpy
// without a further check.
int64_t image_bytes(int64_t line, int32_t height) noexcept
{
    return height > 0 && line > 0 ? line * height : 0;
}

// A descriptor's size field as a limit (compared as a signed 32-bit value); 0 means unset.
int64_t size_limit(uint32_t size, int64_t unset) noexcept
{
    // A size of 0x80000000 or more reads as negative, so it limits a copy to nothing.
    return size != 0 ? static_cast<int64_t>(static_cast<int32_t>(size)) : unset;
}

bool is_444_planar(uint32_t code) noexcept
{
    return code == img::fourcc::YU8p || code == img::fourcc::YUGp || code == img::fourcc::YUfp;
}

// Fills every row's line bytes through `fill_row`, planes one by one.
template <class FillRow>
void fill_each_row(const img::img_descriptor& image, FillRow fill_row) noexcept
{
    const img::fourcc_info info = img::get_fourcc_info(image.fourcc);
    // Planes are filled one by one through their own descriptors, each with its own width, height
    // and pitch.
    if (info.plane_count > 1) {
        for (uint32_t p = 0; p < info.plane_count; ++p) {
            fill_each_row(make_plane_descriptor(image, static_cast<int>(p)), fill_row);
        }
        return;
    }
    const int32_t line = line_bytes(image.fourcc, image.width);
    // Rows are filled only up to their line bytes; any padding between that and the pitch is left
    // alone.
    if (image.planes[0].data == nullptr || line <= 0) {
        return;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        fill_row(image.planes[0].data + offset(y, image.planes[0].pitch), static_cast<std::size_t>(line));
    }
}

} // namespace

img::img_descriptor make_plane_descriptor(const img::img_descriptor& image, int plane) noexcept
{
    const img::fourcc_info info = img::get_fourcc_info(image.fourcc);
    img::img_descriptor d{};
    d.flags = image.flags;
    // A plane number outside 0 to 3 gives an empty descriptor that keeps only the flags.
    if (plane < 0 || plane > 3) {
        return d;
    }
    // For a single-plane format, plane 0 is the image itself with the other planes cleared; asking
    // for any other plane leaves no data at all.
    if (info.plane_count < 2) {
        d = image;
        if (plane != 0) {
            d.planes[0] = {};
        }
        for (int p = 1; p < 4; ++p) {
            d.planes[p] = {};
        }
        return d;
    }
    const img::fourcc_plane_info& pi = info.planes[plane];
    d.fourcc = pi.fourcc;
    // The plane's size follows its divisors: a divisor of 2 on both axes turns 1920 × 1080 into
    // 960 × 540.
    d.width = image.width / static_cast<int32_t>(pi.x_divisor);
    d.height = image.height / static_cast<int32_t>(pi.y_divisor);
    const img::img_plane& src = image.planes[plane];
    const int64_t size = int64_t{d.height} * src.pitch;
    // The size is height times pitch only when that fits as a non-negative signed 32-bit value; a
    // negative pitch or an overflow leaves it unset (0).
    d.data_size = size >= 0 && size <= INT32_MAX ? static_cast<uint32_t>(size) : 0;
    d.planes[0] = {src.data, src.pitch, d.data_size};
    return d;
}

void copy_raw_bytes(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // The bytes to move are the smaller size field, read as signed, so an unset (0) or negative
    // size on either side copies nothing.
    int64_t remaining = std::min(static_cast<int64_t>(static_cast<int32_t>(dst.data_size)),
                                 static_cast<int64_t>(static_cast<int32_t>(src.data_size)));
    const img::img_plane& d = dst.planes[0];
    const img::img_plane& s = src.planes[0];
    if (remaining <= 0 || d.data == nullptr || s.data == nullptr) {
        return;
    }
    // With either pitch missing, the bytes are copied as one block.
    if (d.pitch == 0 || s.pitch == 0) {
        std::memcpy(d.data, s.data, static_cast<std::size_t>(remaining));
        return;
    }
    // The usable row length is the format's line bytes capped by the pitch, or the whole pitch
    // where the format gives no line length.
    auto row_length = [](const img::img_descriptor& image) -> int64_t {
        const int64_t line = img::get_line_bytes(image.fourcc, image.width);
        const int64_t pitch = std::abs(static_cast<int64_t>(image.planes[0].pitch));
        return line > 0 ? std::min(line, pitch) : pitch;
    };
    const int64_t d_line = row_length(dst);
    const int64_t s_line = row_length(src);
    int64_t d_row = 0, d_col = 0, s_row = 0, s_col = 0;
    // Bytes stream row by row, and each chunk ends where the first of the two current rows ends.
    // With destination rows of 6, source rows of 4 and 10 bytes, the chunks are 4, 2, 2 and 2. The
    // walk stops early when either image runs out of rows.
    while (remaining > 0 && d_row < dst.height && s_row < src.height) {
        const int64_t n = std::min({remaining, d_line - d_col, s_line - s_col});
        std::memcpy(d.data + d_row * d.pitch + d_col, s.data + s_row * s.pitch + s_col, static_cast<std::size_t>(n));
        remaining -= n;
        d_col += n;
        s_col += n;
        if (d_col == d_line) {
            d_col = 0;
            ++d_row;
        }
        if (s_col == s_line) {
            s_col = 0;
            ++s_row;
        }
    }
}

void copy_rows(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, std::size_t bytes_per_row,
               std::size_t rows) noexcept
{
    // One memcpy is used only when both layouts are the same contiguous rows; any padding or a
    // negative pitch goes row by row.
    if (dst_pitch == src_pitch && dst_pitch >= 0 && static_cast<std::size_t>(dst_pitch) == bytes_per_row) {
        std::memcpy(dst, src, bytes_per_row * rows);
        return;
    }
    for (std::size_t y = 0; y < rows; ++y) {
        std::memcpy(dst + offset(static_cast<int64_t>(y), dst_pitch), src + offset(static_cast<int64_t>(y), src_pitch),
                    bytes_per_row);
    }
}

void copy_rows_flip(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
                    std::size_t bytes_per_row, std::size_t rows, bool flip) noexcept
{
    // Reading starts at the last source row and moves upwards, so the destination gets the rows in
    // reverse order.
    if (flip && rows > 0) {
        src += offset(static_cast<int64_t>(rows) - 1, src_pitch);
        src_pitch = -src_pitch;
    }
    copy_rows(dst, dst_pitch, src, src_pitch, bytes_per_row, rows);
}

void copy_plane(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t rows,
                std::size_t bytes_per_row) noexcept
{
    // A negative row count asks for a bottom-up write: the destination starts at its last row and
    // walks with the negated pitch.
    if (rows < 0) {
        rows = -rows;
        dst += offset(rows - 1, dst_pitch);
        dst_pitch = -dst_pitch;
    }
    copy_rows(dst, dst_pitch, src, src_pitch, bytes_per_row, static_cast<std::size_t>(rows));
}

void copy_image(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // Images of a different format or size are left untouched.
    if (dst.fourcc != src.fourcc || dst.width != src.width || dst.height != src.height) {
        return;
    }
    const img::img_plane& d0 = dst.planes[0];
    const img::img_plane& s0 = src.planes[0];
    if (d0.pitch == 0 && s0.pitch == 0) {
        // Without pitches the sizes are all there is to go by.
        const int64_t smaller = std::min(size_limit(dst.data_size, 0), size_limit(src.data_size, 0));
        // An unset size counts as 0 here, so both sizes must be set for anything to move.
        if (smaller > 0 && d0.data != nullptr && s0.data != nullptr) {
            std::memcpy(d0.data, s0.data, static_cast<std::size_t>(smaller));
        }
        return;
    }
    const img::fourcc_info info = img::get_fourcc_info(src.fourcc);
    // For multi-plane formats, each plane is copied with its own line bytes and rows (height over
    // its y divisor); size fields are not consulted.
    if (info.plane_count > 1) {
        for (uint32_t p = 0; p < info.plane_count; ++p) {
            const img::img_plane& dp = dst.planes[p];
            const img::img_plane& sp = src.planes[p];
            const int32_t line = img::get_plane_line_bytes(src.fourcc, src.width, static_cast<int>(p));
            if (dp.data != nullptr && sp.data != nullptr && line > 0) {
                copy_plane(dp.data, dp.pitch, sp.data, sp.pitch, src.height / static_cast<int32_t>(info.planes[p].y_divisor),
                           static_cast<std::size_t>(line));
            }
        }
        return;
    }
    const int32_t line = line_bytes(src.fourcc, src.width);
    if (d0.data == nullptr || s0.data == nullptr || line <= 0 || src.height <= 0) {
        return;
    }
    if (d0.pitch == s0.pitch && d0.pitch == line) {
        // One block: never more than the image itself holds, and no less than its rows when a
        // size was left unset (0) by the descriptor's maker, as the row-by-row copy would do.
        const int64_t image = image_bytes(line, src.height);
        const int64_t bytes = std::min({image, size_limit(dst.data_size, image), size_limit(src.data_size, image)});
        if (bytes > 0) {
            std::memcpy(d0.data, s0.data, static_cast<std::size_t>(bytes));
        }
        return;
    }
    // With padded or differing pitches the copy goes row by row, line bytes per row, and the size
    // fields are ignored.
    copy_rows(d0.data, d0.pitch, s0.data, s0.pitch, static_cast<std::size_t>(line), static_cast<std::size_t>(src.height));
}

void copy_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t first_row,
                        std::size_t bytes_per_row) noexcept
{
    // Copies only when both sides are in one of the three 4:4:4 planar formats; the chroma planes
    // are planes 1 and 2.
    if (!is_444_planar(dst.fourcc) || !is_444_planar(src.fourcc)) {
        return;
    }
    const int32_t rows = std::min(dst.height, src.height);
    for (int p = 1; p <= 2; ++p) {
        const img::img_plane& dp = dst.planes[p];
        const img::img_plane& sp = src.planes[p];
        if (dp.data == nullptr || sp.data == nullptr) {
            continue;
        }
        // Copies rows from first_row (clamped to 0) up to the shorter image's height.
        for (int32_t y = std::max(first_row, 0); y < rows; ++y) {
            std::memcpy(dp.data + offset(y, dp.pitch), sp.data + offset(y, sp.pitch), bytes_per_row);
        }
    }
}

void copy_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // Rows of the narrower image, so that neither side is read or written past its rows.
    const int32_t bytes = std::min(img::get_plane_line_bytes(dst.fourcc, dst.width, 1),
                                   img::get_plane_line_bytes(src.fourcc, src.width, 1));
    // A non-positive line length on either side copies nothing.
    if (bytes > 0) {
        copy_chroma_planes(dst, src, 0, static_cast<std::size_t>(bytes));
    }
}

void fill(const img::img_descriptor& image, uint8_t value) noexcept
{
    // A tight single-plane image is one block, filled with one memset of line bytes times height.
    if (is_tight(image) && image.planes[0].data != nullptr) {
        const int64_t bytes = image_bytes(line_bytes(image.fourcc, image.width), image.height);
        std::memset(image.planes[0].data, value, static_cast<std::size_t>(bytes));
        return;
    }
    fill_each_row(image, [value](uint8_t* row, std::size_t line) { std::memset(row, value, line); });
}

void fill_pattern(const img::img_descriptor& image, const uint8_t* pattern, std::size_t length) noexcept
{
    if (length == 0 || pattern == nullptr) {
        return;
    }
    fill_each_row(image, [pattern, length](uint8_t* row, std::size_t line) {
        std::size_t at = 0;
        // The pattern is copied whole as often as it fits, then its head fills the rest. With 10
        // line bytes and a 4-byte pattern: copies at 0 and 4, then 2 bytes at 8. Each row starts
        // the pattern afresh.
        for (; at + length <= line; at += length) {
            std::memcpy(row + at, pattern, length);
        }
        std::memcpy(row + at, pattern, line - at);
    });
}

void clear(const img::img_descriptor& image) noexcept
{
    fill(image, 0);
}

std::pair<uint8_t*, int32_t> flip_view(uint8_t* data, int32_t pitch, int32_t rows) noexcept
{
    // With nothing to move, data stays as it is, but the pitch is still negated.
    if (rows <= 0 || data == nullptr) {
        return {data, -pitch};
    }
    // The view starts at the last row and steps backwards, so the view's row 0 is the image's
    // bottom row.
    return {data + offset(rows - 1, pitch), -pitch};
}

void flip_view_in_place(uint8_t*& data, int32_t& pitch, int32_t rows) noexcept
{
    std::tie(data, pitch) = flip_view(data, pitch, rows);
}

int32_t line_bytes(const img::img_type& type) noexcept
{
    return line_bytes(type.fourcc, type.width);
}

int32_t line_bytes(uint32_t fourcc, int32_t width) noexcept
{
    return img::get_line_bytes(fourcc, width);
}

uint32_t plane_count(const img::img_type& type) noexcept
{
    return img::get_plane_count(type.fourcc);
}

bool is_tight(const img::img_descriptor& image) noexcept
{
    // Negative pitches and multi-plane images are never tight.
    return img::get_plane_count(image.fourcc) <= 1 && image.planes[0].pitch == line_bytes(image.fourcc, image.width);
}

bool has_planes(const img::img_descriptor& image) noexcept
{
    // At least plane 0 must be present, even when the format reports no planes, and at most four
    // planes are checked.
    const uint32_t planes = std::clamp<uint32_t>(img::get_plane_count(image.fourcc), 1, 4);
    return std::all_of(image.planes, image.planes + planes, [](const img::img_plane& p) { return p.data != nullptr; });
}

bool same_pitches(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t expected) noexcept
{
    const int32_t p = dst.planes[0].pitch;
    // Pitches must be equal and non-negative; an `expected` of 0 skips the comparison with a
    // required pitch.
    return p == src.planes[0].pitch && p >= 0 && (expected == 0 || p == expected);
}

saturation_hue_coefficient_set saturation_hue_coefficients(float saturation, float hue) noexcept
{
    // Hue is scaled by π, so hue 1 turns by 180 degrees. Saturation 1 with hue 0 gives {1, 0, 0};
    // saturation 0 gives {0, 0, 0.5}.
    const float a = hue * 3.1415927f;
    const float c = saturation * std::cos(a);
    const float s = saturation * std::sin(a);
    return {c, s, 0.5f - (c + s) * 0.5f};
}

brightness_contrast_coefficient_set brightness_contrast_gain_offset(float brightness, float contrast) noexcept
{
    // Contrast is clamped to [-2, 2] and brightness to [-1, 1]. A positive contrast sets the gain
    // to 1 + c; a negative one changes it by only half as much. With brightness 0, contrast 1
    // gives {2, -0.5} and contrast -1 gives {0.5, 0.25}.
    const float c = std::clamp(contrast, -2.0f, 2.0f);
    const float b = std::clamp(brightness, -1.0f, 1.0f);
    if (c > 0.0f) {
        return {1.0f + c, b - c / 2.0f};
    }
    return {1.0f + c / 2.0f, b - c / 4.0f};
}

} // namespace img_pipe
