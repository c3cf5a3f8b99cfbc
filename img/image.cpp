/*
 * Derives line lengths, plane sizes, buffer sizes and plane layouts from fourcc_info. Products are
 * computed in 64 bits and narrowed by fit_int32 or a range check, so a size that is negative or
 * beyond int32 comes back as 0 instead of wrapping. make_img_descriptor lays the planes of a
 * planar format end to end in one buffer. flip_vertically turns any descriptor upside down by
 * moving each plane's start and negating its pitch.
 */
#include "img/image.h"

#include "img/fourcc.h"

#include <limits>

namespace img {
namespace {

constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();

int32_t fit_int32(int64_t value) noexcept
{
    // 0 doubles as the error value: negative input and anything above 2^31 - 1 both give 0.
    return value >= 0 && value <= int32_max ? static_cast<int32_t>(value) : 0;
}

bool is_420(uint32_t code) noexcept
{
    // These formats have quarter-size chroma, which the generic line x planes x height formula
    // would overstate.
    return code == fourcc::I420 || code == fourcc::YV12 || code == fourcc::SGB6;
}

// Line bytes of plane 0 under the image-size rule, in 64 bits.
int64_t line_bytes_64(const fourcc_info& info, int64_t width) noexcept
{
    if (info.plane_count < 2) {
        // Bits are multiplied before dividing, so packed widths truncate only once: 6 pixels at 10
        // bits give 60 / 8 = 7 bytes.
        return width * info.bits_per_pixel / 8;
    }
    return width * info.planes[0].bits_per_pixel / info.planes[0].x_divisor / 8;
}

int64_t plane_line_bytes_64(const fourcc_info& info, int64_t width, int plane) noexcept
{
    // There are four plane slots; other indices give 0.
    if (plane < 0 || plane > 3) {
        return 0;
    }
    // Single-plane formats report the same line length for any valid plane index.
    if (info.plane_count < 2) {
        return width * info.bits_per_pixel / 8;
    }
    const fourcc_plane_info& p = info.planes[plane];
    return width * p.bits_per_pixel / p.x_divisor / 8;
}

} // namespace

uint64_t calc_buffer_size_64(uint32_t code, int32_t width, int32_t height) noexcept
{
    const fourcc_info info = get_fourcc_info(code);
    if (width < 0 || height < 0 || info.bits_per_pixel <= 0) {
        return 0;
    }
    if (is_420(code)) {
        const int64_t n = int64_t{width} * height;
        // n luma bytes plus two chroma planes of n / 4 bytes each: 640 x 480 gives 307200 + 2 x
        // 76800 = 460800.
        return static_cast<uint64_t>(n + 2 * (n / 4));
    }
    return static_cast<uint64_t>(line_bytes_64(info, width) * info.plane_count * height);
}

uint32_t calc_buffer_size(uint32_t code, int32_t width, int32_t height) noexcept
{
    const uint64_t size = calc_buffer_size_64(code, width, height);
    // Sizes above 2^31 - 1 give 0, in line with fit_int32.
    return size <= static_cast<uint64_t>(int32_max) ? static_cast<uint32_t>(size) : 0;
}

img_type make_img_type(uint32_t code, int32_t width, int32_t height) noexcept
{
    return {code, width, height, calc_buffer_size(code, width, height)};
}

img_type img_type_of(const img_descriptor& image) noexcept
{
    return make_img_type(image.fourcc, image.width, image.height);
}

img_type img_type_of(const img_type& type) noexcept
{
    return make_img_type(type.fourcc, type.width, type.height);
}

img_descriptor make_img_descriptor(const img_type& type, void* buffer) noexcept
{
    img_descriptor d{type.fourcc, type.width, type.height, type.buffer_size, 0, {}};
    const fourcc_info info = get_fourcc_info(type.fourcc);
    auto* base = static_cast<uint8_t*>(buffer);
    if (info.plane_count < 2) {
        d.planes[0] = {base, get_line_bytes(type.fourcc, type.width), 0};
        return d;
    }
    // Each plane starts where the previous one ends. For I420 at 640 x 480 the pitches are 640,
    // 320 and 320, and the planes start at 0, 307200 and 384000. With a null buffer the pitches
    // are still set, but every data pointer stays null.
    int64_t offset = 0;
    for (uint32_t i = 0; i < info.plane_count; ++i) {
        const int32_t pitch = get_plane_line_bytes(type.fourcc, type.width, static_cast<int>(i));
        d.planes[i] = {base == nullptr ? nullptr : base + offset, pitch, 0};
        offset += int64_t{type.height} * pitch / info.planes[i].y_divisor;
    }
    return d;
}

img_descriptor make_img_descriptor_from_plane(const img_type& type, const img_plane& plane) noexcept
{
    return {type.fourcc, type.width, type.height, type.buffer_size, 0, {plane, {}, {}, {}}};
}

int32_t get_line_bytes(uint32_t code, int32_t width) noexcept
{
    return fit_int32(line_bytes_64(get_fourcc_info(code), width));
}

int32_t get_plane_line_bytes(uint32_t code, int32_t width, int plane) noexcept
{
    return fit_int32(plane_line_bytes_64(get_fourcc_info(code), width, plane));
}

int32_t get_plane_size(uint32_t code, int32_t width, int32_t height, int plane) noexcept
{
    if (plane < 0 || plane > 3) {
        return 0;
    }
    const fourcc_info info = get_fourcc_info(code);
    const int64_t line = plane_line_bytes_64(info, width, plane);
    if (info.plane_count < 2) {
        return fit_int32(int64_t{height} * line);
    }
    return fit_int32(line * height / info.planes[plane].y_divisor);
}

img_descriptor flip_vertically(const img_descriptor& image) noexcept
{
    img_descriptor flipped = image;
    if (image.height <= 0) {
        return flipped;
    }
    const fourcc_info info = get_fourcc_info(image.fourcc);
    for (uint32_t i = 0; i < info.plane_count; ++i) {
        img_plane& p = flipped.planes[i];
        // Chroma planes of planar formats have height / y_divisor rows, so in a 480-row I420 image
        // they flip over 240 rows.
        const int64_t rows = info.plane_count < 2 ? image.height : image.height / int64_t{info.planes[i].y_divisor};
        if (p.data != nullptr && rows > 0) {
            // 64-bit offset: rows x pitch can pass 2^31 for large planes.
            p.data += static_cast<std::ptrdiff_t>((rows - 1) * p.pitch);
        }
        // With the start on the last row and the pitch negated, row y at start + y x pitch counts
        // upwards; planes without data get the negated pitch too.
        p.pitch = -p.pitch;
    }
    return flipped;
}

} // namespace img
