/*
 * Exercises the img_pipe image helpers on small hand-built images: whole-image and row copies
 * across pitches, directions and mismatched images, chroma-only copies, fills, layout queries,
 * single-plane views and the colour-adjustment coefficients. Each test builds its images with
 * picture, which owns a byte vector and a descriptor pointing into it. Sources are filled by
 * number so each byte position is recognisable, and destinations start from a distinct fill byte
 * so any byte a helper leaves alone stays visible.
 */
#include "image_helpers.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;

// An image with its own pitch over a buffer filled with `fill`.
struct picture
{
    // A pitch of 0 means the tight line length, and a negative pitch views the same buffer
    // bottom-up. For formats with more than one plane the pitch argument is ignored and the
    // library's layout is used.
    picture(uint32_t fourcc, int32_t w, int32_t h, int32_t pitch = 0, uint8_t fill = 0)
    {
        const img::img_type t = img::make_img_type(fourcc, w, h);
        const int32_t line = img::get_line_bytes(fourcc, w);
        const int32_t p = pitch != 0 ? pitch : line;
        // Single-plane buffers hold |pitch| bytes per row; for example, Y800 640 wide with pitch
        // -704 over 48 rows gets 704 * 48 bytes.
        bytes.assign(img::get_plane_count(fourcc) > 1 ? t.buffer_size
                                                     : static_cast<std::size_t>(std::abs(p)) * static_cast<std::size_t>(h),
                     fill);
        image = img::make_img_descriptor(t, bytes.data());
        if (img::get_plane_count(fourcc) <= 1) {
            // The descriptor is built with the tight line, so a padded pitch is set here before
            // any flip.
            image.planes[0].pitch = std::abs(p);
            if (p < 0) {
                image = img::flip_vertically(image);
            }
        }
    }
    std::vector<uint8_t> bytes;
    img::img_descriptor image;
};

void number(picture& p)
{
    // Counts 1, 2, ... and wraps from 255 to 0, so long buffers repeat every 256 bytes.
    std::iota(p.bytes.begin(), p.bytes.end(), uint8_t{1});
}

TEST(CopyImage, PitchesAndDirections)
{
    // Nine pairs cover tight, padded and bottom-up on both sides, including pairs whose pitches
    // differ.
    for (int32_t dst_pitch : {640, 704, -640}) {
        for (int32_t src_pitch : {640, 704, -704}) {
            SCOPED_TRACE(testing::Message() << dst_pitch << " <- " << src_pitch);
            picture src(Y800, 640, 48, src_pitch);
            number(src);
            picture dst(Y800, 640, 48, dst_pitch, 0xEE);
            copy_image(dst.image, src.image);
            for (int32_t y = 0; y < 48; ++y) {
                // Walking by the descriptor's pitch makes a bottom-up image read from its last
                // buffer row upward.
                const uint8_t* d = dst.image.planes[0].data + static_cast<std::ptrdiff_t>(y) * dst.image.planes[0].pitch;
                const uint8_t* s = src.image.planes[0].data + static_cast<std::ptrdiff_t>(y) * src.image.planes[0].pitch;
                ASSERT_EQ(std::vector<uint8_t>(d, d + 640), std::vector<uint8_t>(s, s + 640)) << "row " << y;
                // Only the 704 pitch leaves padding after the 640 pixel bytes, and it must keep
                // the destination's fill.
                if (std::abs(dst_pitch) > 640) {
                    EXPECT_EQ(d[640], 0xEE);  // padding untouched
                }
            }
        }
    }
}

// A tight pair is copied in one block; a size field the descriptor's maker left at 0 must not
// stop the copy, and a size larger than the image must not stretch it past the last row.
TEST(CopyImage, TightBlockCopyOfUnsetAndOversizedSizes)
{
    struct size_case
    {
        uint32_t dst_size, src_size;
    };
    const uint32_t image = 64 * 48;
    for (const size_case c : {size_case{0, image}, size_case{image, 0}, size_case{0, 0}, size_case{2 * image, 2 * image}}) {
        SCOPED_TRACE(testing::Message() << c.dst_size << " <- " << c.src_size);
        picture src(Y800, 64, 49);  // one row more than the image, so a block too long would show
        number(src);
        picture dst(Y800, 64, 49, 0, 0xEE);
        // Heights are lowered after construction, so each buffer keeps a spare 64-byte row after
        // the 48-row image.
        src.image.height = dst.image.height = 48;
        dst.image.data_size = c.dst_size;
        src.image.data_size = c.src_size;
        copy_image(dst.image, src.image);
        EXPECT_TRUE(std::equal(dst.bytes.begin(), dst.bytes.begin() + image, src.bytes.begin()));
        // The spare row must still hold 0xEE, which shows the copy stopped at the image's 3072
        // bytes.
        EXPECT_EQ(std::vector<uint8_t>(dst.bytes.begin() + image, dst.bytes.end()), std::vector<uint8_t>(64, 0xEE));
    }
}

TEST(CopyImage, PlanarAndMismatches)
{
    picture src(I420, 64, 48);
    number(src);
    picture dst(I420, 64, 48);
    copy_image(dst.image, src.image);
    EXPECT_EQ(dst.bytes, src.bytes);

    picture grey(Y800, 64, 48, 0, 0x11);
    picture colour(BGR3, 64, 48, 0, 0x22);
    // A different format leaves the destination untouched.
    copy_image(grey.image, colour.image);
    EXPECT_EQ(grey.bytes, std::vector<uint8_t>(grey.bytes.size(), 0x11));
    picture shorter(Y800, 64, 47, 0, 0x33);
    // So does a source one row shorter.
    copy_image(grey.image, shorter.image);
    EXPECT_EQ(grey.bytes, std::vector<uint8_t>(grey.bytes.size(), 0x11));
}

TEST(CopyRows, FlipAndNegativeRowCount)
{
    const std::vector<uint8_t> src{1, 2, 3, 4, 5, 6};  // three rows of two
    std::vector<uint8_t> dst(6, 0);
    // The flag reverses the order of the three 2-byte rows.
    copy_rows_flip(dst.data(), 2, src.data(), 2, 2, 3, true);
    EXPECT_EQ(dst, (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
    std::fill(dst.begin(), dst.end(), 0);
    // A negative row count gives the same reversal as the flip flag.
    copy_plane(dst.data(), 2, src.data(), 2, -3, 2);
    EXPECT_EQ(dst, (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
    // Copying forward over the reversed buffer must restore the source exactly.
    copy_plane(dst.data(), 2, src.data(), 2, 3, 2);
    EXPECT_EQ(dst, src);
}

TEST(CopyChromaPlanes, FourFourFourOnly)
{
    picture src(YUGp, 4, 3);
    number(src);
    picture dst(YUGp, 4, 3, 0, 0);
    copy_chroma_planes(dst.image, src.image);
    // The luma plane is 4 pixels * 2 bytes * 3 rows = 24 bytes, and it must stay 0 while the rest
    // matches the source.
    const std::size_t plane = 4 * 2 * 3;
    EXPECT_EQ(std::vector<uint8_t>(dst.bytes.begin(), dst.bytes.begin() + plane), std::vector<uint8_t>(plane, 0));
    EXPECT_EQ(std::vector<uint8_t>(dst.bytes.begin() + plane, dst.bytes.end()),
              std::vector<uint8_t>(src.bytes.begin() + plane, src.bytes.end()));

    // Subsampled chroma is not 4:4:4: nothing is copied (full-width rows would overrun it).
    picture i420_src(I420, 8, 4);
    number(i420_src);
    picture i420_dst(I420, 8, 4, 0, 0);
    copy_chroma_planes(i420_dst.image, i420_src.image);
    EXPECT_EQ(i420_dst.bytes, std::vector<uint8_t>(i420_dst.bytes.size(), 0));
}

TEST(Fill, BytePatternAndClear)
{
    // Ten pixel bytes sit in each 16-byte row, 32 bytes in all, with six padding bytes per row.
    picture padded(Y800, 10, 2, 16, 0xEE);
    const uint8_t pattern[4] = {1, 2, 3, 4};
    fill_pattern(padded.image, pattern, 4);
    // The pattern restarts on each row and stops at the row's tenth byte.
    const std::vector<uint8_t> row{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::vector<uint8_t>(padded.bytes.begin(), padded.bytes.begin() + 16), row);
    EXPECT_EQ(std::vector<uint8_t>(padded.bytes.begin() + 16, padded.bytes.end()), row);

    fill(padded.image, 7);
    EXPECT_EQ(padded.bytes[9], 7);
    EXPECT_EQ(padded.bytes[10], 0xEE);
    clear(padded.image);
    // Byte 25 is row 1's last pixel and byte 31 is its last padding byte.
    EXPECT_EQ(padded.bytes[25], 0);
    EXPECT_EQ(padded.bytes[31], 0xEE);

    picture planar(I420, 4, 2, 0, 0xEE);
    fill(planar.image, 9);
    // A 4 x 2 I420 image is 8 luma bytes plus two 2-byte chroma planes, and all 12 take the value.
    EXPECT_EQ(planar.bytes, std::vector<uint8_t>(12, 9));
    picture tight(BGR3, 2, 2, 0, 0);
    // Tight 6-byte rows let a 3-byte pattern tile the whole 12-byte buffer.
    fill_pattern(tight.image, pattern, 3);
    EXPECT_EQ(tight.bytes, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
    // A pattern length of 0 writes nothing, so the earlier pattern remains.
    fill_pattern(tight.image, pattern, 0);  // nothing
    EXPECT_EQ(tight.bytes[0], 1);
}

TEST(Layout, Tests)
{
    picture tight(Y800, 10, 2);
    picture padded(Y800, 10, 2, 16);
    picture bottom_up(Y800, 10, 2, -10);
    EXPECT_TRUE(is_tight(tight.image));
    EXPECT_FALSE(is_tight(padded.image));
    EXPECT_FALSE(is_tight(bottom_up.image));
    EXPECT_FALSE(is_tight(picture(I420, 4, 4).image));
    EXPECT_TRUE(same_pitches(tight.image, tight.image, 10));
    // A line argument of 0 is accepted where 10 is.
    EXPECT_TRUE(same_pitches(tight.image, tight.image, 0));
    EXPECT_FALSE(same_pitches(tight.image, padded.image, 0));
    EXPECT_FALSE(same_pitches(bottom_up.image, bottom_up.image, 0));
    // YUY2 takes 2 bytes per pixel, while I420's line is its 1-byte luma row.
    EXPECT_EQ(line_bytes(img::make_img_type(YUY2, 6, 1)), 12);
    EXPECT_EQ(line_bytes(I420, 6), 6);
    EXPECT_EQ(plane_count(img::make_img_type(YU8p, 6, 1)), 3u);
    uint8_t rows[6];
    // The last of three 2-byte rows starts at (3 - 1) * 2 = 4, and walking up gives pitch -2.
    EXPECT_EQ(flip_view(rows, 2, 3), (std::pair<uint8_t*, int32_t>{rows + 4, -2}));
    uint8_t* p = rows;
    int32_t pitch = 2;
    flip_view_in_place(p, pitch, 3);
    EXPECT_EQ(p, rows + 4);
    EXPECT_EQ(pitch, -2);
}

TEST(PlaneDescriptor, PlanesAsImages)
{
    picture yu8p(YU8p, 8, 4);
    const img::img_descriptor u = make_plane_descriptor(yu8p.image, 1);
    EXPECT_EQ(u.fourcc, RAW1);
    EXPECT_EQ(u.width, 8);
    EXPECT_EQ(u.planes[0].data, yu8p.image.planes[1].data);
    // The U plane of 8 x 4 is 8 * 4 = 32 bytes.
    EXPECT_EQ(u.data_size, 32u);
    picture i420(I420, 8, 4);
    const img::img_descriptor v = make_plane_descriptor(i420.image, 2);
    // I420's V plane is half size both ways, 4 x 2, and the single-plane view clears its second
    // plane.
    EXPECT_EQ(v.width, 4);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(v.planes[0].pitch, 4);
    EXPECT_EQ(v.planes[1], img::img_plane{});
}

TEST(Coefficients, Tables)
{
    struct sat_row
    {
        float s, h, cos_term, sin_term, offset;
    };
    // The expected offsets fit (1 - s) / 2: 0.5 at s = 0 and -0.5 at s = 2.
    for (const sat_row& r : {sat_row{1, 0, 1, 0, 0}, sat_row{0, 0, 0, 0, 0.5f}, sat_row{2, 0, 2, 0, -0.5f}}) {
        const auto c = saturation_hue_coefficients(r.s, r.h);
        EXPECT_FLOAT_EQ(c.cos_term, r.cos_term);
        EXPECT_FLOAT_EQ(c.sin_term, r.sin_term);
        EXPECT_FLOAT_EQ(c.offset, r.offset);
    }
    const auto half_turn = saturation_hue_coefficients(1.0f, 0.5f);
    EXPECT_NEAR(half_turn.cos_term, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(half_turn.sin_term, 1.0f);

    struct bc_row
    {
        float b, c, gain, offset;
    };
    // The rows agree with gain 2^c held to 0..3 and offset b + (1 - gain) / 2 with b held to
    // -1..1. For example, (5, 5) gives gain 3 and b 1, so 1 + (1 - 3) / 2 = 0.
    for (const bc_row& r : {bc_row{0.25f, 1, 2, -0.25f}, bc_row{0.25f, -1, 0.5f, 0.5f}, bc_row{5, 5, 3, 0},
                            bc_row{0.5f, 0, 1, 0.5f}, bc_row{-3, -5, 0, -0.5f}}) {
        const auto g = brightness_contrast_gain_offset(r.b, r.c);
        EXPECT_FLOAT_EQ(g.gain, r.gain) << r.b << "," << r.c;
        EXPECT_FLOAT_EQ(g.offset, r.offset) << r.b << "," << r.c;
    }
}

} // namespace
} // namespace img_pipe
