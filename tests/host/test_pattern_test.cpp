/*
 * Tests the test-pattern drawer: draw_test_pattern fills a frame of a given pixel format, size and
 * frame number, and pattern_frame_bytes gives the bytes that frame needs. The tests check
 * hand-worked pixel values for each packing and the plane order of planar formats. They check that
 * frame sizes agree with img::calc_buffer_size_64 and that no byte outside the rows is written.
 * They also check that the picture changes between frames, that unusable input leaves the buffer
 * untouched, and that drawing into a host buffer honours its pitch.
 */
#include <host/image_buffer.h>
#include <host/test_pattern.h>

#include <img/fourcc.h>
#include <img/image.h>
#include <img/pfnc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zt5::test {
namespace {

using host::draw_test_pattern;
using host::pattern_formats;
using host::pattern_frame_bytes;

// Draws one tight frame and fails the test if drawing is refused, printing the format in hex.
std::vector<std::byte> draw(uint32_t pfnc, uint32_t width, uint32_t height, uint32_t frame)
{
    std::vector<std::byte> image(pattern_frame_bytes(pfnc, width, height));
    const size_t pitch = image.size() / height;  // single-plane rows; planar formats ignore it
    EXPECT_TRUE(draw_test_pattern(pfnc, width, height, frame, image, pitch)) << std::hex << pfnc;
    return image;
}

// Copies count bytes from offset as numbers so gmock can print them; at() throws instead of
// reading past the image.
std::vector<uint8_t> bytes_at(const std::vector<std::byte>& image, size_t offset, size_t count)
{
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(image.at(offset + i));
    }
    return out;
}

// Frame 3 of an 8 x 3 image: pixels worked out by hand from the scene and each format's layout.
TEST(TestPattern, HandComputedPixelsOfEveryPacking)
{
    struct pixels
    {
        const char* format;
        uint32_t row;
        uint32_t offset;  // in the row
        std::vector<uint8_t> expected;
    };
    // Row and offset index bytes within a row whose length is the frame size divided by 3; for
    // Mono8, row 2 offset 5 is pixel (5, 2). The Bayer cases read the first two pixels of rows 0
    // and 1.
    const pixels cases[] = {
        {"Mono8", 2, 5, {13}},
        {"Mono10", 2, 6, {0x2E, 0x00}},
        {"Mono12", 0, 4, {0x8D, 0x00}},
        {"Mono16", 0, 2, {0x70, 0x07}},
        {"Mono10p", 2, 0, {0x22, 0x9C, 0x90, 0x82, 0x0B}},
        {"QxMono10g", 2, 0, {0x08, 0x09, 0x0A, 0x0B, 0x9E}},
        {"Mono12p", 0, 3, {0x8D, 0x30, 0x09}},
        {"Mono12Packed", 0, 3, {0x08, 0x3D, 0x09}},
        {"QxMono12g", 0, 3, {0x08, 0x09, 0x3D}},
        {"BayerBG8", 0, 0, {9, 3}},
        {"BayerBG8", 1, 0, {4, 7}},
        {"BayerGB8", 0, 0, {3, 10}},
        {"BayerGB8", 1, 0, {6, 4}},
        {"BayerGR8", 0, 0, {3, 7}},
        {"BayerGR8", 1, 0, {8, 4}},
        {"BayerRG8", 0, 0, {6, 3}},
        {"BayerRG8", 1, 0, {4, 9}},
        {"BayerBG10", 1, 2, {0x1F, 0x00}},
        {"BayerBG16", 1, 2, {0xEB, 0x07}},
        {"BayerRG12p", 1, 0, {0x4C, 0x60, 0x09}},
        {"BayerGR12Packed", 0, 3, {0x03, 0x75, 0x09}},
        {"QxBayerGB10g", 1, 0, {0x06, 0x04, 0x08, 0x04, 0xD2}},
        {"BGR8", 1, 6, {10, 4, 8}},
        {"BGRa8", 1, 8, {10, 4, 8, 255}},
        {"BGRa16", 1, 16, {0xCC, 0x0A, 0x8C, 0x04, 0x4C, 0x08, 0xFF, 0xFF}},
        {"YUV422_8", 1, 4, {9, 10, 10, 8}},
        {"YCbCr422_8", 1, 4, {9, 10, 10, 8}},
        {"YCbCr422_8_CbYCrY", 1, 4, {10, 9, 8, 10}},
        {"YCbCr411_8_CbYYCrYY", 1, 6, {12, 11, 12, 10, 13, 14}},
        {"YCbCr411_8", 1, 6, {11, 12, 12, 13, 14, 10}},
    };
    for (const pixels& c : cases) {
        SCOPED_TRACE(c.format);
        // img::pfnc_from_name turns the names above into codes.
        const uint32_t pfnc = img::pfnc_from_name(c.format);
        const auto image = draw(pfnc, 8, 3, 3);
        const size_t pitch = image.size() / 3;
        EXPECT_THAT(bytes_at(image, c.row * pitch + c.offset, c.expected.size()),
                    ::testing::ElementsAreArray(c.expected));
    }
}

TEST(TestPattern, PlanarChromaFollowsThePlaneOrder)
{
    // 4 x 4, frame 3: Y of the last pixel is 12; the chroma of the block at (2, 2) is U 9, V 8.
    struct planes
    {
        uint32_t pfnc;
        size_t u_offset;
        size_t v_offset;
    };
    const planes cases[] = {
        {0x820C0120, 16 + 3, 20 + 3},  // I420: U plane, then V plane, 2 bytes a row
        {0x820C0121, 20 + 3, 16 + 3},  // YV12: V plane first
        {0x020C0114, 16 + 4 + 3, 16 + 4 + 2},  // one V, U plane, 4 bytes a row
    };
    for (const planes& c : cases) {
        SCOPED_TRACE(c.pfnc);
        const auto image = draw(c.pfnc, 4, 4, 3);
        // At 4 x 4 each of these formats takes 24 bytes: 16 of luma and 8 of chroma.
        ASSERT_EQ(image.size(), 24u);
        // Byte 15 is the last luma byte, pixel (3, 3).
        EXPECT_EQ(static_cast<int>(image[15]), 12);
        EXPECT_EQ(static_cast<int>(image[c.u_offset]), 9);
        EXPECT_EQ(static_cast<int>(image[c.v_offset]), 8);
    }
}

TEST(TestPattern, FrameSizesFollowTheImageSizeRule)
{
    // The sizes include a single pixel and odd widths and heights, alongside common full-frame
    // sizes.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {5, 3}, {6, 2}, {7, 7}, {640, 480}, {1920, 1080}};
    for (uint32_t pfnc : pattern_formats()) {
        const uint32_t fourcc = img::pfnc_to_fourcc(pfnc);
        // Every pattern format must have a fourcc, because the reference size is computed from it.
        ASSERT_NE(fourcc, 0u) << std::hex << pfnc;
        for (auto [width, height] : sizes) {
            EXPECT_EQ(pattern_frame_bytes(pfnc, width, height),
                      img::calc_buffer_size_64(fourcc, static_cast<int32_t>(width), static_cast<int32_t>(height)))
                << std::hex << pfnc << std::dec << " " << width << " x " << height;
        }
    }
    EXPECT_EQ(pattern_frame_bytes(0x01080116, 8, 8), 0u);  // Data8: not drawn
}

TEST(TestPattern, NeverWritesBetweenRowsOrPastTheFrame)
{
    // The buffer is filled with 0xA5, so a byte the drawer writes outside its area shows up as
    // changed.
    constexpr auto guard = std::byte{0xA5};
    for (uint32_t pfnc : pattern_formats()) {
        for (uint32_t width = 1; width <= 9; ++width) {
            for (uint32_t height = 1; height <= 3; ++height) {
                SCOPED_TRACE(testing::Message() << std::hex << pfnc << std::dec << " " << width << " x " << height);
                const uint64_t frame = pattern_frame_bytes(pfnc, width, height);
                const uint64_t line = frame / height;
                const bool planar = img::is_planar(img::pfnc_to_fourcc(pfnc));
                const size_t pitch = planar ? 0 : line + 3;
                const size_t used = planar ? frame : pitch * (height - 1) + line;
                std::vector<std::byte> image(used + 16, guard);
                ASSERT_TRUE(draw_test_pattern(pfnc, width, height, 1, image, pitch));
                for (size_t i = 0; i < image.size(); ++i) {
                    // A byte lies between rows when its position within a pitch is at or past the
                    // row length.
                    const bool between_rows = !planar && i < used && i % pitch >= line;
                    if (i >= used || between_rows) {
                        ASSERT_EQ(image[i], guard) << "byte " << i;
                    }
                }
            }
        }
    }
}

TEST(TestPattern, MovesFromFrameToFrame)
{
    for (uint32_t pfnc : pattern_formats()) {
        // Frames 0 and 1 must differ for every format.
        EXPECT_NE(draw(pfnc, 8, 4, 0), draw(pfnc, 8, 4, 1)) << std::hex << pfnc;
    }
}

TEST(TestPattern, RefusesWhatItCannotDraw)
{
    // Every call below must return false and leave all 64 bytes at 0x5A.
    std::vector<std::byte> image(64, std::byte{0x5A});
    const auto untouched = image;
    EXPECT_FALSE(draw_test_pattern(0x01080116, 8, 8, 0, image, 8));  // Data8
    EXPECT_FALSE(draw_test_pattern(0x01080001, 0, 8, 0, image, 8));
    EXPECT_FALSE(draw_test_pattern(0x01080001, 8, 0, 0, image, 8));
    EXPECT_FALSE(draw_test_pattern(0x01080001, 8, 8, 0, image, 7));   // pitch below a row
    // Mono8 at 8 x 9 with pitch 8 needs 72 bytes, more than the 64 given.
    EXPECT_FALSE(draw_test_pattern(0x01080001, 8, 9, 0, image, 8));   // one row too many
    EXPECT_FALSE(draw_test_pattern(0x01100007, 8, 4, 0, image, 17));  // the last row cut short
    EXPECT_FALSE(draw_test_pattern(0x820C0120, 8, 6, 0, image, 8));   // I420 needs 72 bytes
    EXPECT_EQ(image, untouched);
}

TEST(TestPattern, DrawsIntoAHostBufferWithItsPitch)
{
    const uint32_t pfnc = img::pfnc_from_name("BayerGB12p");
    // BayerGB12p packs 6 pixels into 9 bytes a row, and this buffer's rows lie 16 bytes apart.
    // Bytes 9 to 15 of each row are therefore not compared.
    auto buffer = host::HostImageBuffer::create({pfnc, 6, 3}, 16);
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(draw_test_pattern(**buffer, 5));
    const auto tight = draw(pfnc, 6, 3, 5);
    for (size_t y = 0; y < 3; ++y) {
        const auto row = tight.begin() + static_cast<std::ptrdiff_t>(y * 9);
        EXPECT_TRUE(std::equal(row, row + 9, (*buffer)->pixels().begin() + static_cast<std::ptrdiff_t>(y * 16)));
    }
}

} // namespace
} // namespace zt5::test
