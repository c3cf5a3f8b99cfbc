#pragma once
// Owned test images: single-plane images with optional row padding filled with guard bytes,
// rows stored top-down or bottom-up, and spare rows around the image for band tests; planar
// images laid out tightly.

#include <img/fourcc.h>
#include <img/names.h>
#include <img/image.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace img_pipe::test {

inline constexpr uint8_t guard_byte = 0xA5;

struct image_layout
{
    int32_t padding = 0;     // bytes after each row, filled with guard bytes
    bool bottom_up = false;  // negative pitch
    int32_t spare_rows = 0;  // rows of guard bytes before the first and after the last row
};

class test_image
{
public:
    test_image(uint32_t fourcc, int32_t width, int32_t height, image_layout layout = {})
        : layout_(layout)
    {
        const img::img_type type = img::make_img_type(fourcc, width, height);
        if (img::get_plane_count(fourcc) > 1) {
            memory_.assign(type.buffer_size, 0);
            desc_ = img::make_img_descriptor(type, memory_.data());
            return;
        }
        line_ = img::get_line_bytes(fourcc, width);
        pitch_ = line_ + layout.padding;
        const int32_t rows = height + 2 * layout.spare_rows;
        memory_.assign(static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(rows), guard_byte);
        const int32_t first = layout.bottom_up ? rows - 1 - layout.spare_rows : layout.spare_rows;
        desc_ = img::make_img_descriptor(type, memory_.data());
        desc_.planes[0] = {memory_.data() + static_cast<std::ptrdiff_t>(first) * pitch_,
                           layout.bottom_up ? -pitch_ : pitch_, static_cast<uint32_t>(pitch_ * height)};
        for (int32_t y = 0; y < height; ++y) {
            std::fill_n(row(y), line_, uint8_t{0});
        }
    }

    img::img_descriptor& desc() noexcept { return desc_; }
    const img::img_descriptor& desc() const noexcept { return desc_; }
    int32_t width() const noexcept { return desc_.width; }
    int32_t height() const noexcept { return desc_.height; }
    int32_t line() const noexcept { return line_; }

    // Row y of plane 0; -1 and height are the spare rows when there are any.
    uint8_t* row(int32_t y) noexcept
    {
        return desc_.planes[0].data + static_cast<std::ptrdiff_t>(y) * desc_.planes[0].pitch;
    }
    const uint8_t* row(int32_t y) const noexcept
    {
        return desc_.planes[0].data + static_cast<std::ptrdiff_t>(y) * desc_.planes[0].pitch;
    }

    // Every byte of the buffer: the pixels and, for single-plane images, the guard bytes.
    const std::vector<uint8_t>& memory() const noexcept { return memory_; }

    // The pixel bytes, rows top-down, without padding.
    std::vector<uint8_t> pixels() const
    {
        if (line_ == 0) {
            return memory_;
        }
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < height(); ++y) {
            out.insert(out.end(), row(y), row(y) + line_);
        }
        return out;
    }

    void fill_random(std::mt19937& rng, int lo = 0, int hi = 255)
    {
        std::uniform_int_distribution<int> d(lo, hi);
        if (line_ == 0) {
            for (uint8_t& b : memory_) {
                b = static_cast<uint8_t>(d(rng));
            }
            return;
        }
        for (int32_t y = -layout_.spare_rows; y < height() + layout_.spare_rows; ++y) {
            for (int32_t x = 0; x < line_; ++x) {
                row(y)[x] = static_cast<uint8_t>(d(rng));
            }
        }
    }

    // True when no byte outside the rows' line bytes changed (padding and spare rows).
    bool guards_intact() const
    {
        if (line_ == 0) {
            return true;
        }
        const int32_t rows = height() + 2 * layout_.spare_rows;
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* p = memory_.data() + static_cast<std::ptrdiff_t>(r) * pitch_;
            const bool pixel_row = r >= layout_.spare_rows && r < layout_.spare_rows + height();
            for (int32_t x = pixel_row ? line_ : 0; x < pitch_; ++x) {
                if (p[x] != guard_byte) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    image_layout layout_;
    std::vector<uint8_t> memory_;
    img::img_descriptor desc_{};
    int32_t line_ = 0;
    int32_t pitch_ = 0;
};

} // namespace img_pipe::test
