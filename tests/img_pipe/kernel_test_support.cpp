/*
 * Builds images for kernel tests and reads them back. make_source owns exactly the buffer size
 * that make_img_type gives. make_destination lays every plane out with guard_bytes extra bytes
 * after each row, and guards_intact checks them later. content reads only the line bytes of each
 * row through the pitch. The bit helpers model the raw packings so model_pixel can decode a pixel
 * without any kernel, while generic_entry and convert find and run the generic tier's entry.
 */
#include "kernel_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kernel_test {

int plane_count(uint32_t fourcc)
{
    // A format whose info reports zero planes still counts as one plane, so the plane loops run at
    // least once.
    return static_cast<int>(std::max<uint32_t>(1, img::get_fourcc_info(fourcc).plane_count));
}

int32_t plane_rows(const img::img_descriptor& image, int plane)
{
    const img::fourcc_info info = img::get_fourcc_info(image.fourcc);
    // Only planar formats divide the height; for example, height 6 with y_divisor 2 gives 3 rows.
    if (info.plane_count < 2) {
        return image.height;
    }
    return image.height / static_cast<int32_t>(info.planes[plane].y_divisor);
}

int32_t plane_line(const img::img_descriptor& image, int plane)
{
    return img::get_plane_line_bytes(image.fourcc, image.width, plane);
}

test_image make_source(uint32_t fourcc, int32_t width, int32_t height, const std::vector<uint8_t>& bytes)
{
    test_image image;
    const img::img_type type = img::make_img_type(fourcc, width, height);
    image.size = type.buffer_size;
    // A size mismatch is reported but the build goes on; only the overlapping bytes are copied
    // below.
    EXPECT_EQ(bytes.size(), image.size) << img::fourcc_text(fourcc) << " " << width << "x" << height;
    // Allocating at least one byte keeps the memory non-null for an empty image.
    image.memory = std::make_unique<uint8_t[]>(std::max<std::size_t>(image.size, 1));
    std::memcpy(image.memory.get(), bytes.data(), std::min(bytes.size(), image.size));
    image.desc = img::make_img_descriptor(type, image.memory.get());
    return image;
}

test_image make_source(uint32_t fourcc, int32_t width, int32_t height, std::mt19937& rng)
{
    // The random bytes span the full buffer size, so the other overload's size check holds.
    std::vector<uint8_t> bytes(img::calc_buffer_size(fourcc, width, height));
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(byte(rng));
    }
    return make_source(fourcc, width, height, bytes);
}

test_image make_destination(uint32_t fourcc, int32_t width, int32_t height, uint8_t fill)
{
    test_image image;
    image.desc = {fourcc, width, height, 0, 0, {}};
    const int planes = plane_count(fourcc);
    std::size_t offsets[4] = {};
    for (int p = 0; p < planes; ++p) {
        // Planes sit back to back, so each start offset is recorded before that plane's size is
        // added.
        offsets[p] = image.size;
        // For example, a line of 30 bytes over 4 rows takes 4 × (30 + 8) = 152 bytes.
        image.size += static_cast<std::size_t>(plane_rows(image.desc, p)) * (plane_line(image.desc, p) + guard_bytes);
    }
    image.memory = std::make_unique<uint8_t[]>(std::max<std::size_t>(image.size, 1));
    // The whole buffer gets guard_byte first, and only each row's line bytes are then overwritten
    // with fill, which leaves the guards after every row. With the default fill, the entire buffer
    // holds guard_byte.
    std::memset(image.memory.get(), guard_byte, image.size);
    for (int p = 0; p < planes; ++p) {
        const int32_t line = plane_line(image.desc, p);
        const int32_t pitch = line + guard_bytes;
        uint8_t* data = image.memory.get() + offsets[p];
        image.desc.planes[p] = {data, pitch, static_cast<uint32_t>(plane_rows(image.desc, p) * pitch)};
        for (int32_t y = 0; y < plane_rows(image.desc, p); ++y) {
            std::memset(data + static_cast<std::ptrdiff_t>(y) * pitch, fill, static_cast<std::size_t>(line));
        }
    }
    image.desc.data_size = static_cast<uint32_t>(image.size);
    return image;
}

test_image bottom_up_copy(const test_image& src)
{
    test_image copy = make_destination(src.desc.fourcc, src.desc.width, src.desc.height);
    // Writing source row y through the flipped view stores the rows reversed in copy.desc, so
    // copy.flipped() gives them back in source order.
    const img::img_descriptor view = copy.flipped();
    for (int p = 0; p < plane_count(src.desc.fourcc); ++p) {
        for (int32_t y = 0; y < plane_rows(src.desc, p); ++y) {
            std::memcpy(view.planes[p].data + static_cast<std::ptrdiff_t>(y) * view.planes[p].pitch,
                        src.desc.planes[p].data + static_cast<std::ptrdiff_t>(y) * src.desc.planes[p].pitch,
                        static_cast<std::size_t>(plane_line(src.desc, p)));
        }
    }
    return copy;
}

std::vector<uint8_t> content(const img::img_descriptor& image)
{
    std::vector<uint8_t> bytes;
    // Planes are concatenated in order, each read row by row through its pitch, and padding and
    // guards are left out.
    for (int p = 0; p < plane_count(image.fourcc); ++p) {
        const int32_t line = plane_line(image, p);
        for (int32_t y = 0; y < plane_rows(image, p); ++y) {
            const uint8_t* row = image.planes[p].data + static_cast<std::ptrdiff_t>(y) * image.planes[p].pitch;
            bytes.insert(bytes.end(), row, row + line);
        }
    }
    return bytes;
}

bool guards_intact(const test_image& image)
{
    for (int p = 0; p < plane_count(image.desc.fourcc); ++p) {
        const int32_t line = plane_line(image.desc, p);
        const img::img_plane& plane = image.desc.planes[p];
        for (int32_t y = 0; y < plane_rows(image.desc, p); ++y) {
            // Each row's guard starts right after its line bytes.
            const uint8_t* guard = plane.data + static_cast<std::ptrdiff_t>(y) * plane.pitch + line;
            if (std::any_of(guard, guard + guard_bytes, [](uint8_t b) { return b != guard_byte; })) {
                return false;
            }
        }
    }
    return true;
}

void put_u16(std::vector<uint8_t>& bytes, uint16_t v)
{
    // Little-endian: 0x1234 is stored as 0x34 and then 0x12.
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
}

uint16_t get_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bit_place packed_bit(int32_t kind, int k, int bit)
{
    switch (kind) {
    case img::pack_10_in_16:
    // The 16-bit containers keep sample bits in order across two bytes.
    case img::pack_12_in_16: return {bit / 8, bit % 8};
    // For example, pixel 3 bit 1 lies in byte 4 at bit 7, and pixel 3 bit 5 lies in byte 3 at bit
    // 3.
    case img::pack_10_mipi: return bit >= 2 ? bit_place{k, bit - 2} : bit_place{4, 2 * k + bit};
    // The PFNC packings form one continuous bit stream; for example, pixel 1 bit 0 is stream bit
    // 10, which is byte 1 bit 2.
    case img::pack_10_pfnc: return {(10 * k + bit) / 8, (10 * k + bit) % 8};
    case img::pack_12_mipi: return bit >= 4 ? bit_place{k, bit - 4} : bit_place{2, 4 * k + bit};
    case img::pack_12_gige:
        if (bit >= 4) {
            // Pixel 0's high bits are in byte 0 and pixel 1's in byte 2, while both low nibbles
            // share byte 1.
            return {k == 0 ? 0 : 2, bit - 4};
        }
        return {1, 4 * k + bit};
    case img::pack_12_pfnc: return {(12 * k + bit) / 8, (12 * k + bit) % 8};
    default: break;
    }
    // An unknown kind fails the test and maps every bit to byte 0, bit 0.
    ADD_FAILURE() << "no packing " << kind;
    return {0, 0};
}

int group_pixels(int32_t kind)
{
    switch (kind) {
    case img::pack_10_mipi:
    case img::pack_10_pfnc: return 4;
    case img::pack_12_mipi:
    case img::pack_12_gige:
    case img::pack_12_pfnc: return 2;
    default: return 1;
    }
}

int group_bytes(int32_t kind)
{
    switch (kind) {
    case img::pack_10_mipi:
    case img::pack_10_pfnc: return 5;
    case img::pack_12_mipi:
    case img::pack_12_gige:
    case img::pack_12_pfnc: return 3;
    default: return 2;
    }
}

int sample_bits(int32_t kind)
{
    // Any kind that compares at or below pack_10_pfnc counts as 10-bit and every other kind as
    // 12-bit.
    return kind <= img::pack_10_pfnc ? 10 : 12;
}

uint32_t model_pixel(int32_t kind, const uint8_t* row, std::ptrdiff_t line, std::ptrdiff_t x)
{
    // This is the byte offset of x's group. For example, with pack_10_mipi, x = 6 gives group byte
    // 5 and k = 2.
    const std::ptrdiff_t group = x / group_pixels(kind) * group_bytes(kind);
    const int k = static_cast<int>(x % group_pixels(kind));
    uint32_t p = 0;
    for (int bit = 0; bit < sample_bits(kind); ++bit) {
        const bit_place at = packed_bit(kind, k, bit);
        // Bits of a final partial group that lie past line stay 0.
        if (group + at.byte < line) {
            p |= static_cast<uint32_t>(row[group + at.byte] >> at.bit & 1) << bit;
        }
    }
    return p;
}

const img_pipe::conversion_entry* generic_entry(uint32_t dst, uint32_t src, int32_t width, int32_t height)
{
    // Only the generic table is searched, span by span, and the first matching entry wins.
    const img_pipe::cpu_level_function_table table = img_pipe::get_arm_c_function_table();
    const img::img_type dst_type = img::make_img_type(dst, width, height);
    const img::img_type src_type = img::make_img_type(src, width, height);
    for (img_pipe::entry_span_function span : table.transform_image_entry_spans) {
        const img_pipe::entry_span entries = span();
        if (const img_pipe::conversion_entry* e =
                img_pipe::find_conversion_entry(entries.data(), entries.size(), dst_type, src_type)) {
            return e;
        }
    }
    return nullptr;
}

void convert(const img::img_descriptor& dst, const img::img_descriptor& src)
{
    // Both types are built from src's width and height.
    const img_pipe::conversion_entry* e = generic_entry(dst.fourcc, src.fourcc, src.width, src.height);
    if (e == nullptr) {
        ADD_FAILURE() << "no generic entry for " << img::fourcc_text(src.fourcc) << " -> " << img::fourcc_text(dst.fourcc) << " at "
                      << src.width << "x" << src.height;
        return;
    }
    // The kernel runs with default-constructed parameters.
    e->kernel(dst, src, img_pipe::transform_params{});
}

} // namespace kernel_test
