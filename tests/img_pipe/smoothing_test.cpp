// Bayer green smoothing and 2x2 smoothing: each equals a per-sample model at every phase, depth
// and size, touches nothing it should not, and the selector refuses what it cannot serve.

#include "kernel_test_support.h"

#include "kernels_c/smoothing.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace kernel_test;

// True for formats of 16 bits per pixel; these are read and written as two-byte samples through
// get_u16 and put_u16, all others as single bytes.
bool wide(uint32_t fourcc)
{
    return img::get_fourcc_info(fourcc).bits_per_pixel == 16;
}

int sample(const img::img_descriptor& image, int x, int y)
{
    // The row offset is formed in std::ptrdiff_t from the descriptor's own pitch, so a descriptor
    // with a negative pitch is walked correctly and y times pitch is not computed in int.
    const uint8_t* row = image.planes[0].data + static_cast<std::ptrdiff_t>(y) * image.planes[0].pitch;
    return wide(image.fourcc) ? get_u16(row + 2 * x) : row[x];
}

// Green cells: site phases 1 and 2 (green in a blue row, green in a red row).
bool green_cell(uint32_t fourcc, int x, int y)
{
    // Bit 0 of the site flips with the column parity and bit 1 with the row parity, so each 2x2
    // cell holds all four sites; with a phase of 0, for instance, (1, 0) gives site 1 and (0, 1)
    // gives site 2.
    const int site = img::get_bayer_phase(fourcc) ^ (x & 1) ^ ((y & 1) << 1);
    return site == 1 || site == 2;
}

// Builds the expected output bytes, rows top-down and tightly packed: every sample is copied, and
// a green sample with a row above and below, a column to its left and two to its right becomes (4
// x centre + four diagonal neighbours + 4) >> 3, a rounded mean whose weights sum to 8. Neighbours
// are read from the source only, so the model describes a kernel writing to a separate
// destination.
std::vector<uint8_t> green_model(const img::img_descriptor& src)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            int v = sample(src, x, y);
            // The column bound is w - 3, not w - 2: the last two columns keep their source values,
            // so at width 4 only column 1 can change.
            const bool inside = y >= 1 && y <= src.height - 2 && x >= 1 && x <= src.width - 3;
            if (inside && green_cell(src.fourcc, x, y)) {
                // The + 4 rounds half up before the shift by 3; with 16-bit samples the sum stays
                // below 8 x 65536, far inside int.
                v = (4 * v + sample(src, x - 1, y - 1) + sample(src, x + 1, y - 1) + sample(src, x - 1, y + 1) +
                     sample(src, x + 1, y + 1) + 4) >>
                    3;
            }
            if (wide(src.fourcc)) {
                put_u16(out, static_cast<uint16_t>(v));
            } else {
                out.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    return out;
}

// Runs every 8-bit and 16-bit Bayer phase over sizes from the 4 x 4 minimum to 12 x 8, with odd
// widths and heights, so the untouched border columns and rows fall on both green and non-green
// sites.
TEST(GreenSmoothing, EqualsTheModelAtEveryPhaseAndSize)
{
    const std::pair<int32_t, int32_t> sizes[] = {{4, 4}, {5, 7}, {9, 6}, {12, 8}};
    // A fixed seed gives the same random sources on every run, so a failure can be reproduced.
    std::mt19937 rng(148);
    int run = 0;
    for (const char* f : {"BA81", "GBRG", "GRBG", "RGGB", "BG16", "GB16", "BA16", "RG16"}) {
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(std::string(f) + " " + std::to_string(w) + "x" + std::to_string(h));
            const test_image src = make_source(img::make_fourcc(f), w, h, rng);
            const img::img_type type = img::img_type_of(src.desc);
            // Source and destination share one type, which the selector requires, as the selector
            // test below shows.
            const img_pipe::green_smoothing_kernel kernel = img_pipe::select_bayer_green_smoothing(type, type);
            ASSERT_NE(kernel, nullptr);
            test_image dst = make_destination(img::make_fourcc(f), w, h);
            // Every second run writes through dst.flipped(), so the kernel is checked with both
            // row orders of the destination while the model still reads the source top-down.
            const img::img_descriptor target = ++run % 2 == 0 ? dst.flipped() : dst.desc;
            kernel(target, src.desc);
            EXPECT_EQ(content(target), green_model(src.desc));
            // A write beyond the destination's pixels fails here even when the pixels themselves
            // match the model.
            EXPECT_TRUE(guards_intact(dst));
        }
    }
}

// "RGGB" at 4 x 4: rows 1 start their greens at column 2 (= w-2, never smoothed), so only the
// green at column 1 of row 2 changes. A uniform image stays as it is.
TEST(GreenSmoothing, SmallestImageAndUniformImage)
{
    std::vector<uint8_t> bytes(16, 10);
    bytes[2 * 4 + 1] = 90;
    const test_image src = make_source(img::make_fourcc("RGGB"), 4, 4, bytes);
    test_image dst = make_destination(img::make_fourcc("RGGB"), 4, 4);
    img_pipe::smooth_bayer_green_8(dst.desc, src.desc);
    std::vector<uint8_t> expected = bytes;
    // Byte 2 * 4 + 1 is row 2, column 1; its four diagonals are all 10, so the expected value is
    // (360 + 40 + 4) >> 3 = 404 >> 3 = 50.
    expected[2 * 4 + 1] = static_cast<uint8_t>((4 * 90 + 4 * 10 + 4) >> 3);
    EXPECT_EQ(content(dst.desc), expected);

    std::vector<uint8_t> grey;
    for (int i = 0; i < 48; ++i) {
        // 48 samples fill the 8 x 6 image; each smoothed green gives (8 x 40000 + 4) >> 3 = 40000,
        // since the rounding term 4 is less than the divisor 8.
        put_u16(grey, 40000);
    }
    const test_image flat = make_source(img::make_fourcc("GB16"), 8, 6, grey);
    test_image out = make_destination(img::make_fourcc("GB16"), 8, 6);
    img_pipe::smooth_bayer_green_16(out.desc, flat.desc);
    EXPECT_EQ(content(out.desc), grey);
}

// The cases accept 8-bit and 16-bit Bayer sources at 4 x 4 and larger, odd sizes included, and
// refuse a width or height of 3, a destination of another size than the source, and the BA10 and
// Y800 sources.
TEST(GreenSmoothing, SelectorNeedsEqualBayerImagesOfFourByFour)
{
    // One selector call: source format, source width and height, destination width and height, and
    // the kernel expected back, nullptr for a refusal.
    struct select_case
    {
        const char* src;
        int32_t sw, sh, dw, dh;
        img_pipe::green_smoothing_kernel kernel;
    };
    const select_case cases[] = {
        {"BA81", 4, 4, 4, 4, img_pipe::smooth_bayer_green_8},   {"GRBG", 640, 480, 640, 480, img_pipe::smooth_bayer_green_8},
        {"RG16", 4, 4, 4, 4, img_pipe::smooth_bayer_green_16},  {"BA16", 6, 5, 6, 5, img_pipe::smooth_bayer_green_16},
        {"BA81", 3, 4, 3, 4, nullptr},                          {"BA81", 4, 3, 4, 3, nullptr},
        {"BA81", 8, 8, 8, 6, nullptr},                          {"BA81", 8, 8, 6, 8, nullptr},
        {"BA10", 8, 8, 8, 8, nullptr},                          {"Y800", 8, 8, 8, 8, nullptr},
    };
    for (const select_case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " " + std::to_string(c.sw) + "x" + std::to_string(c.sh));
        // The destination's FOURCC plays no part.
        EXPECT_EQ(img_pipe::select_bayer_green_smoothing(img::make_img_type(img::make_fourcc("BGR3"), c.dw, c.dh),
                                                         img::make_img_type(img::make_fourcc(c.src), c.sw, c.sh)),
                  c.kernel);
    }
    // GBRG and BA16 count as formats whose rows start with green, BA81 and RG16 as formats whose
    // rows do not.
    EXPECT_TRUE(img_pipe::green_first_in_row(img::make_fourcc("GBRG")));
    EXPECT_TRUE(img_pipe::green_first_in_row(img::make_fourcc("BA16")));
    EXPECT_TRUE(img_pipe::green_not_first_in_row(img::make_fourcc("BA81")));
    EXPECT_TRUE(img_pipe::green_not_first_in_row(img::make_fourcc("RG16")));
}

// The row twin that starts at a column writes only columns from there to w-3.
TEST(GreenSmoothing, RowFromAColumnWritesNoBorderColumn)
{
    // Distinct ramps above, in and below the row make each written value depend on every neighbour
    // the formula reads.
    const uint8_t above[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const uint8_t centre[10] = {50, 60, 70, 80, 90, 100, 110, 120, 130, 140};
    const uint8_t below[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    uint8_t dst[10];
    // 0xEE marks every byte the call must leave alone.
    std::fill(std::begin(dst), std::end(dst), 0xEE);
    img_pipe::smooth_green_row_from_8(1, 4, 10, above, centre, below, dst);
    for (int x = 0; x < 10; ++x) {
        int expected = 0xEE;
        // With these arguments columns 4 to 7 are written: odd columns 5 and 7 get the smoothed
        // value and even columns 4 and 6 a copy of the centre; for column 5, (400 + 5 + 7 + 5 + 3
        // + 4) >> 3 = 424 >> 3 = 53.
        if (x >= 4 && x <= 7) {
            expected = x % 2 == 1 ? (4 * centre[x] + above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1] + 4) >> 3
                                  : centre[x];
        }
        EXPECT_EQ(dst[x], expected) << x;
    }
}

// Smooths in place, so target is passed as both destination and source; every pixel outside the
// last row and column becomes the rounded mean of itself and its right, lower and lower-right
// neighbours, and the last row and column are kept.
TEST(Smooth2x2, EqualsTheFilterOfTheImageAsItWas)
{
    // A width or height of 1 leaves nothing to average, so those images must come back unchanged.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {7, 5}, {16, 3}};
    std::mt19937 rng(22);
    int run = 0;
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const test_image original = make_source(img::make_fourcc("Y800"), w, h, rng);
        test_image image = bottom_up_copy(original);
        // As in the green test, every second run goes through the flipped descriptor, so both row
        // orders are covered.
        const img::img_descriptor target = ++run % 2 == 0 ? image.flipped() : image.desc;
        // The snapshot taken before the call is the only input of the expected values, so the
        // kernel must not let a pixel it has already written feed a later one.
        const std::vector<uint8_t> before = content(target);
        img_pipe::smooth_2x2_y8_slot(target, img_pipe::transform_params{}, target);
        std::vector<uint8_t> expected = before;
        for (int y = 0; y + 1 < h; ++y) {
            for (int x = 0; x + 1 < w; ++x) {
                auto at = [&](int xx, int yy) { return before[static_cast<std::size_t>(yy * w + xx)]; };
                expected[static_cast<std::size_t>(y * w + x)] =
                    static_cast<uint8_t>((at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1) + 2) >> 2);
            }
        }
        EXPECT_EQ(content(target), expected);
        EXPECT_TRUE(guards_intact(image));
    }
    // A 2x2 image: only the top-left pixel changes, to the rounded mean of all four.
    const test_image four = make_source(img::make_fourcc("Y800"), 2, 2, std::vector<uint8_t>{10, 11, 12, 14});
    img_pipe::smooth_2x2_y8(four.desc);
    // (10 + 11 + 12 + 14 + 2) >> 2 = 49 >> 2 = 12; the other three pixels lie in the last row or
    // column.
    EXPECT_EQ(content(four.desc), (std::vector<uint8_t>{12, 11, 12, 14}));
}

} // namespace
