/*
 * Checks the image pipeline's YUV conversions against an integer model and a floating-point model
 * of the colour equation, and against example bytes traced by hand. The exhaustive tests send
 * every (Y, U, V) combination through the 8-bit planar kernel and the packed 4:2:2 kernels. Each
 * pixel is compared with centred_model and with the scalar yuv_to_bgr8. The layout tests read
 * packed rows back through letter strings such as "yuyv", so one loop serves all four packed
 * formats. Chroma downsampling is checked as a floor mean over 2 x 1, 4 x 1 or 2 x 2 samples.
 */
#include "kernel_test_support.h"

#include "image_helpers.h"
#include "kernels_c/yuv.h"
#include "parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// The integer equation written around the chroma centre, with an arithmetic shift.
bgr8 centred_model(int y, int u, int v)
{
    // sum >> 6 divides by 64, rounding toward minus infinity, before the clamp, so negative sums
    // end at 0. For (0, 0, 128), blue is 111 * -128 + 31 = -14177, which gives 0; green is 2688 +
    // 31 = 2719, which gives 42.
    const auto channel = [](int sum) { return static_cast<uint8_t>(std::clamp(sum >> 6, 0, 255)); };
    // The fields go blue (the U term), green (both terms), then red (the V term). This is the
    // order the tests compare against the first three bytes of each BGR3 or BGR4 pixel.
    return {channel(64 * y + 111 * (u - 128) + 31), channel(64 * y - 21 * (u - 128) - 45 * (v - 128) + 31),
            channel(64 * y + 88 * (v - 128) + 31)};
}

TEST(YuvEquation, Examples)
{
    struct example
    {
        uint8_t y, u, v;
        bgr8 want;
    };
    // Each expectation is the centred equation worked by hand. For example, (255, 128, 255) gives
    // red 16320 + 88 * 127 + 31 = 27527, which shifts to 430 and clamps to 255, and green 16320 -
    // 45 * 127 + 31 = 10636, which shifts to 166.
    const example examples[] = {
        {128, 128, 128, {128, 128, 128}}, {0, 128, 128, {0, 0, 0}},
        {255, 128, 128, {255, 255, 255}}, {0, 0, 128, {0, 42, 0}},  // B = -14177 / 64 clamps to 0
        {255, 128, 255, {255, 166, 255}},                           // R clamps from 430
        {100, 128, 132, {100, 97, 105}},  {100, 50, 200, {0, 75, 199}},
    };
    for (const example& e : examples) {
        EXPECT_EQ(yuv_to_bgr8(e.y, e.u, e.v), e.want) << int{e.y} << "," << int{e.u} << "," << int{e.v};
    }
}

// Every (Y, U, V) through the "YU8p" -> "BGR3" kernel: one image per Y, U along a row, one row
// per V.
TEST(YuvEquation, EveryTripleMatchesTheCentredForm)
{
#ifdef __SANITIZE_ADDRESS__
    // Under AddressSanitizer only every fifteenth Y runs (0, 15, ..., 255), which is eighteen
    // images, and both ends of the range are still included.
    constexpr int y_step = 15;
#else
    constexpr int y_step = 1;
#endif
    // Three 256 x 256 planes sit back to back, Y then U then V, and the YU8p source is given them
    // as one byte block. The destination holds three bytes per pixel.
    std::vector<uint8_t> planes(3 * 65536);
    std::vector<uint8_t> bgr(3 * 65536);
    const img::img_type colour = img::make_img_type(img::make_fourcc("BGR3"), 256, 256);
    for (int y = 0; y < 256; y += y_step) {
        // Pixel i gets U = i & 255 (the cast keeps the low byte) and V = i >> 8. So U runs along
        // each row and V is the row number: i = 513 gives U 1 and V 2.
        for (int i = 0; i < 65536; ++i) {
            planes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(y);
            planes[static_cast<std::size_t>(65536 + i)] = static_cast<uint8_t>(i);
            planes[static_cast<std::size_t>(131072 + i)] = static_cast<uint8_t>(i >> 8);
        }
        convert(img::make_img_descriptor(colour, bgr.data()), make_source(img::make_fourcc("YU8p"), 256, 256, planes).desc);
        for (int i = 0; i < 65536; ++i) {
            const bgr8 want = centred_model(y, i & 255, i >> 8);
            const std::size_t p = 3 * static_cast<std::size_t>(i);
            // The kernel output and the scalar yuv_to_bgr8 are both held to the model, so the two
            // also agree with each other for every triple.
            ASSERT_EQ((bgr8{bgr[p], bgr[p + 1], bgr[p + 2]}), want) << y << "," << (i & 255) << "," << (i >> 8);
            ASSERT_EQ(yuv_to_bgr8(static_cast<uint8_t>(y), static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)),
                      want);
        }
    }
}

TEST(Yuv16Equation, ExamplesAndNearTheDoubleModel)
{
    // In the double model at (65535, 32768, 32768), chroma is 32768 / 65535 - 0.5, just above
    // zero, so green falls a fraction under 65535 and floors to 65534. At (0, 0, 0), green is
    // (0.714 + 0.344) * 0.5 = 0.529, and 0.529 * 65535 floors to 34668, while red and blue clamp
    // to 0.
    EXPECT_EQ(yuv16_to_rgb16(65535, 32768, 32768), (rgb16{65535, 65534, 65535}));
    EXPECT_EQ(yuv16_to_rgb16(32768, 32768, 32768), (rgb16{32768, 32767, 32768}));
    EXPECT_EQ(yuv16_to_rgb16(0, 0, 0), (rgb16{0, 34668, 0}));

    // The fixed seed keeps the 100000 samples the same on every run.
    std::mt19937 rng(167);
    std::uniform_int_distribution<int> sample(0, 65535);
    for (int i = 0; i < 100000; ++i) {
        const int y = sample(rng), u = sample(rng), v = sample(rng);
        const double fy = y / 65535.0, fu = u / 65535.0 - 0.5, fv = v / 65535.0 - 0.5;
        // The model channels are red, green, blue, matching got.r, got.g and got.b below. U and V
        // are centred on half of full scale.
        const double model[3] = {fy + 1.403 * fv, fy - 0.714 * fv - 0.344 * fu, fy + 1.77 * fu};
        const rgb16 got = yuv16_to_rgb16(static_cast<uint16_t>(y), static_cast<uint16_t>(u), static_cast<uint16_t>(v));
        const uint16_t channels[3] = {got.r, got.g, got.b};
        for (int c = 0; c < 3; ++c) {
            // The kernel may differ from the clamped, floored model by at most one code in any
            // channel.
            const double want = std::floor(std::clamp(model[c], 0.0, 1.0) * 65535.0);
            ASSERT_LE(std::abs(channels[c] - want), 1.0) << y << "," << u << "," << v << " channel " << c;
        }
    }
}

// Every (Y, U, V) through the packed 4:2:2 rows: one image per luma pair Y, 255 - Y, U along a
// row and V down the rows; a row of 263 groups runs the wide blocks and a remainder of seven.
TEST(YuvEquation, EveryTripleThroughThePacked422Rows)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__x86_64__)
    // Only every fifteenth Y runs off x86-64 as well as under AddressSanitizer.
    constexpr int y_step = 15;
#else
    constexpr int y_step = 1;
#endif
    // Each group holds two pixels in four bytes, so a row is 526 pixels wide. U comes from the
    // group index cut to a byte, so groups 256 to 262 repeat U 0 to 6.
    constexpr int32_t groups = 263;
    constexpr int32_t w = 2 * groups;
    struct layout_case
    {
        const char* code;
        int luma, u, v;  // byte positions in a group
    };
    const layout_case layouts[] = {{"YUY2", 0, 1, 3}, {"UYVY", 1, 0, 2}};
    for (const layout_case& l : layouts) {
        // Y stops at 127 because each group carries both Y and 255 - Y. The first pixel of a pair
        // covers 0 to 127 and the second covers 128 to 255, so with y_step 1 every luma value is
        // reached.
        for (int y = 0; y < 128; y += y_step) {
            // The buffer holds four bytes per group, 263 groups per row, and 256 rows, one per V.
            std::vector<uint8_t> bytes(static_cast<std::size_t>(4 * groups * 256));
            for (int32_t v = 0; v < 256; ++v) {
                for (int32_t g = 0; g < groups; ++g) {
                    uint8_t* group = bytes.data() + 4 * (v * groups + g);
                    group[l.luma] = static_cast<uint8_t>(y);
                    // In both layouts the second luma of a group sits two bytes after the first.
                    group[l.luma + 2] = static_cast<uint8_t>(255 - y);
                    group[l.u] = static_cast<uint8_t>(g);
                    group[l.v] = static_cast<uint8_t>(v);
                }
            }
            const test_image src = make_source(img::make_fourcc(l.code), w, 256, bytes);
            for (const char* out : {"BGR3", "BGR4"}) {
                SCOPED_TRACE(testing::Message() << l.code << " -> " << out << " Y " << y);
                test_image dst = make_destination(img::make_fourcc(out), w, 256);
                convert(dst.desc, src.desc);
                // Bytes per output pixel come from the last character of the code, '3' or '4'.
                const int pixel_bytes = out[3] - '0';
                for (int32_t v = 0; v < 256; ++v) {
                    const uint8_t* row = parallel::row_pointer(dst.desc, v);
                    for (int32_t x = 0; x < w; ++x) {
                        // Even pixels are the first of their group, so they carry Y, and odd
                        // pixels carry 255 - Y. U is the group number x / 2 cut to a byte, as it
                        // was written above.
                        const bgr8 want = centred_model(x % 2 == 0 ? y : 255 - y, (x / 2) & 255, v);
                        const uint8_t* p = row + pixel_bytes * x;
                        ASSERT_EQ((bgr8{p[0], p[1], p[2]}), want) << "U " << ((x / 2) & 255) << " V " << v;
                        // The fourth byte of every BGR4 pixel must be 255.
                        if (pixel_bytes == 4) {
                            ASSERT_EQ(p[3], 255);
                        }
                    }
                }
            }
        }
    }
}

// Byte layouts of the packed formats, as letters: y (the next luma), u, v.
struct packed_format
{
    const char* code;
    const char* layout;
};

// Y411 and Y412 put four pixels in a six-byte group with one U and one V. YUY2 and UYVY put two
// pixels in four bytes.
constexpr packed_format packed_formats[] = {{"YUY2", "yuyv"}, {"UYVY", "uyvy"}, {"Y411", "uyyvyy"}, {"Y412", "yyuyyv"}};

struct yuv_pixel
{
    uint8_t y, u, v;
};

// The pixels of one packed row, read through the layout letters.
std::vector<yuv_pixel> read_packed(const char* layout, const uint8_t* row, int32_t width)
{
    // Each group of strlen(layout) bytes yields one pixel per 'y' letter, and all of them share
    // the group's single u byte and v byte. With "uyyvyy", a group is 6 bytes and 4 pixels, with u
    // at offset 0 and v at offset 3. Pixels past the last whole group are not read.
    const auto bytes = static_cast<int>(std::strlen(layout));
    const int pixels = static_cast<int>(std::count(layout, layout + bytes, 'y'));
    std::vector<yuv_pixel> out;
    for (int32_t g = 0; g < width / pixels; ++g) {
        const uint8_t* group = row + g * bytes;
        const uint8_t u = group[std::strchr(layout, 'u') - layout];
        const uint8_t v = group[std::strchr(layout, 'v') - layout];
        for (int i = 0; i < bytes; ++i) {
            if (layout[i] == 'y') {
                out.push_back({group[i], u, v});
            }
        }
    }
    return out;
}

// Rows of two groups, rows that hold whole vectors of the row loops and a remainder, and rows of
// whole vectors only (16, 32: a BGR3 row's last block, which writes ahead, runs group by group).
TEST(PackedYuv, ConversionsFollowTheLayouts)
{
    std::mt19937 rng(168);
    constexpr int32_t h = 4;
    std::vector<std::pair<int32_t, packed_format>> cases;
    // Every width is a multiple of four, so in all four formats each row ends on a whole group. h
    // is 4, so every row has a partner row.
    for (const int32_t width : {8, 16, 32, 68, 116, 140, 220}) {
        for (const packed_format& f : packed_formats) {
            cases.emplace_back(width, f);
        }
    }
    for (const auto& [w, f] : cases) {
        SCOPED_TRACE(testing::Message() << f.code << " width " << w);
        const uint32_t code = img::make_fourcc(f.code);
        // This is the number of pixels per group: 2 for the 4:2:2 layouts, 4 for Y411 and Y412.
        const int group = static_cast<int>(std::count(f.layout, f.layout + std::strlen(f.layout), 'y'));
        const test_image src = make_source(code, w, h, rng);
        test_image bgr3 = make_destination(img::make_fourcc("BGR3"), w, h);
        test_image bgr4 = make_destination(img::make_fourcc("BGR4"), w, h);
        test_image grey = make_destination(img::make_fourcc("Y800"), w, h);
        convert(bgr3.desc, src.desc);
        convert(bgr4.desc, src.desc);
        convert(grey.desc, src.desc);
        EXPECT_TRUE(guards_intact(bgr3));
        EXPECT_TRUE(guards_intact(bgr4));
        // The planar outputs, and the way back from YU8p, are checked for every format except
        // UYVY.
        const bool has_planar = code != img::make_fourcc("UYVY");
        test_image yu8p = make_destination(img::make_fourcc("YU8p"), w, h);
        test_image i420 = make_destination(img::make_fourcc("I420"), w, h);
        if (has_planar) {
            convert(yu8p.desc, src.desc);
            convert(i420.desc, src.desc);
        }
        for (int32_t y = 0; y < h; ++y) {
            const std::vector<yuv_pixel> px = read_packed(f.layout, row_of(src.desc, y), w);
            // y ^ 1 is the other row of the vertical pair (0 with 1, 2 with 3). h is even, so it
            // is always in range.
            const std::vector<yuv_pixel> pair_row = read_packed(f.layout, row_of(src.desc, y ^ 1), w);
            for (int32_t x = 0; x < w; ++x) {
                const yuv_pixel p = px[static_cast<std::size_t>(x)];
                const bgr8 c = yuv_to_bgr8(p.y, p.u, p.v);
                ASSERT_EQ(0, std::memcmp(row_of(bgr3.desc, y) + 3 * x, &c, 3)) << x << "," << y;
                ASSERT_EQ(0, std::memcmp(row_of(bgr4.desc, y) + 4 * x, &c, 3)) << x << "," << y;
                ASSERT_EQ(row_of(bgr4.desc, y)[4 * x + 3], 255);
                ASSERT_EQ(row_of(grey.desc, y)[x], p.y);
                if (!has_planar) {
                    continue;
                }
                // 4:4:4: chroma repeated over the group.
                ASSERT_EQ(row_of(yu8p.desc, y, 0)[x], p.y);
                ASSERT_EQ(row_of(yu8p.desc, y, 1)[x], p.u);
                ASSERT_EQ(row_of(yu8p.desc, y, 2)[x], p.v);
                // 4:2:0: luma copied, chroma the mean of the row pair, rounded down.
                ASSERT_EQ(row_of(i420.desc, y, 0)[x], p.y);
                // Pixels in the same group share chroma, and an even x and x + 1 always fall in
                // the same group. So the 2 x 2 mean reduces to the mean of this column's two rows.
                const yuv_pixel q = pair_row[static_cast<std::size_t>(x)];
                ASSERT_EQ(row_of(i420.desc, y / 2, 1)[x / 2], (p.u + q.u) / 2) << x << "," << y;
                ASSERT_EQ(row_of(i420.desc, y / 2, 2)[x / 2], (p.v + q.v) / 2) << x << "," << y;
            }
        }
        if (!has_planar) {
            continue;
        }
        // Back from 4:4:4: luma in place, chroma the group's mean rounded down.
        const test_image planar = make_source(img::make_fourcc("YU8p"), w, h, rng);
        test_image packed = make_destination(code, w, h);
        convert(packed.desc, planar.desc);
        for (int32_t y = 0; y < h; ++y) {
            const std::vector<yuv_pixel> px = read_packed(f.layout, row_of(packed.desc, y), w);
            for (int32_t x = 0; x < w; ++x) {
                // first is the start of x's group. With four-pixel groups, x = 6 gives 4, and the
                // mean runs over columns 4 to 7.
                const int first = x / group * group;
                int u = 0;
                int v = 0;
                for (int k = 0; k < group; ++k) {
                    u += row_of(planar.desc, y, 1)[first + k];
                    v += row_of(planar.desc, y, 2)[first + k];
                }
                ASSERT_EQ(px[static_cast<std::size_t>(x)].y, row_of(planar.desc, y, 0)[x]);
                ASSERT_EQ(px[static_cast<std::size_t>(x)].u, u / group);
                ASSERT_EQ(px[static_cast<std::size_t>(x)].v, v / group);
            }
        }
    }
}

// Converts an image, given as bytes, from one format to another at the same size and returns the
// destination's bytes.
std::vector<uint8_t> run(const char* src, int32_t w, int32_t h, const std::vector<uint8_t>& bytes, const char* dst)
{
    const test_image s = make_source(img::make_fourcc(src), w, h, bytes);
    test_image d = make_destination(img::make_fourcc(dst), w, h);
    convert(d.desc, s.desc);
    return content(d.desc);
}

TEST(PackedYuv, Examples)
{
    EXPECT_EQ(run("YUY2", 2, 1, {128, 128, 128, 128}, "BGR4"),
              (std::vector<uint8_t>{128, 128, 128, 255, 128, 128, 128, 255}));
    // UYVY bytes are U, Y0, V, Y1, so the grey output is the two lumas, 0 and 255.
    EXPECT_EQ(run("UYVY", 2, 1, {128, 0, 128, 255}, "Y800"), (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(run("UYVY", 2, 1, {128, 0, 128, 255}, "BGR3"), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    // "YU8p" planes Y, U, V to "YUY2": U = (10 + 13) >> 1.
    EXPECT_EQ(run("YU8p", 2, 1, {1, 2, 10, 13, 50, 50}, "YUY2"), (std::vector<uint8_t>{1, 11, 2, 50}));
    // To "Y411": V = (1 + 2 + 2 + 2) >> 2.
    EXPECT_EQ(run("YU8p", 4, 1, {1, 2, 3, 4, 9, 9, 9, 9, 1, 2, 2, 2}, "Y411"),
              (std::vector<uint8_t>{9, 1, 2, 1, 3, 4}));
    // "YUY2" to "I420": U 100 over 103 gives 101.
    const std::vector<uint8_t> i420 = run("YUY2", 2, 2, {5, 100, 6, 60, 7, 103, 8, 61}, "I420");
    // The output is four luma bytes, then one U and one V for the 2 x 2 block. V is (60 + 61) / 2
    // = 60.
    EXPECT_EQ(i420, (std::vector<uint8_t>{5, 6, 7, 8, 101, 60}));
    // "Y411" to "I420" at 4 x 2: two equal chroma samples in each plane.
    EXPECT_EQ(run("Y411", 4, 2, {10, 1, 2, 20, 3, 4, 13, 5, 6, 23, 7, 8}, "I420"),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 11, 11, 21, 21}));
}

TEST(PackedYuv, SamePixelsInBothOrdersAndRoundTrips)
{
    std::mt19937 rng(1680);
    const test_image y411 = make_source(img::make_fourcc("Y411"), 8, 2, rng);
    // The same pixels in "Y412" order: U Y0 Y1 V Y2 Y3 -> Y0 Y1 U Y2 Y3 V.
    std::vector<uint8_t> bytes = content(y411.desc);
    std::vector<uint8_t> reordered;
    for (std::size_t g = 0; g < bytes.size(); g += 6) {
        const uint8_t* p = &bytes[g];
        reordered.insert(reordered.end(), {p[1], p[2], p[0], p[4], p[5], p[3]});
    }
    EXPECT_EQ(run("Y411", 8, 2, bytes, "YU8p"), run("Y412", 8, 2, reordered, "YU8p"));

    // 4:2:2 to 4:4:4 and back gives the starting bytes.
    const test_image yuy2 = make_source(img::make_fourcc("YUY2"), 10, 3, rng);
    // YUY2 chroma is shared by each pixel pair, so YU8p repeats it. The way back then averages two
    // equal values and returns the same bytes. Width 10 gives five groups per row.
    const std::vector<uint8_t> planar = run("YUY2", 10, 3, content(yuy2.desc), "YU8p");
    EXPECT_EQ(run("YU8p", 10, 3, planar, "YUY2"), content(yuy2.desc));
}

// Bayer cell colours from the top-left 2 x 2 block, row by row.
const char* bayer_pattern(const char* code)
{
    const std::string c = code;
    // Any code other than the first three falls through to GRBG. Indexing the result with 2 * (y &
    // 1) + (x & 1) gives a cell's colour.
    return c == "BA81" ? "BGGR" : c == "GBRG" ? "GBRG" : c == "RGGB" ? "RGGB" : "GRBG";
}

TEST(PlanarYuv, YU8pConversionsFollowTheEquations)
{
    std::mt19937 rng(169);
    constexpr int32_t w = 6;
    constexpr int32_t h = 4;
    const test_image src = make_source(img::make_fourcc("YU8p"), w, h, rng);
    test_image bgr3 = make_destination(img::make_fourcc("BGR3"), w, h);
    test_image bgr4 = make_destination(img::make_fourcc("BGR4"), w, h);
    test_image grey = make_destination(img::make_fourcc("Y800"), w, h);
    test_image i420 = make_destination(img::make_fourcc("I420"), w, h);
    convert(bgr3.desc, src.desc);
    convert(bgr4.desc, src.desc);
    convert(grey.desc, src.desc);
    convert(i420.desc, src.desc);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t py = row_of(src.desc, y, 0)[x];
            const bgr8 c = yuv_to_bgr8(py, row_of(src.desc, y, 1)[x], row_of(src.desc, y, 2)[x]);
            ASSERT_EQ(0, std::memcmp(row_of(bgr3.desc, y) + 3 * x, &c, 3));
            ASSERT_EQ(0, std::memcmp(row_of(bgr4.desc, y) + 4 * x, &c, 3));
            ASSERT_EQ(row_of(bgr4.desc, y)[4 * x + 3], 255);
            ASSERT_EQ(row_of(grey.desc, y)[x], py);
            ASSERT_EQ(row_of(i420.desc, y, 0)[x], py);
            for (int p = 1; p <= 2; ++p) {
                // x0 and y0 are the top-left corner of the 2 x 2 block that holds (x, y), and
                // every block of the 6 x 4 source is complete. The four-sample sum floors when
                // divided by 4.
                const int x0 = x / 2 * 2;
                const int y0 = y / 2 * 2;
                const int sum = row_of(src.desc, y0, p)[x0] + row_of(src.desc, y0, p)[x0 + 1] +
                                row_of(src.desc, y0 + 1, p)[x0] + row_of(src.desc, y0 + 1, p)[x0 + 1];
                ASSERT_EQ(row_of(i420.desc, y / 2, p)[x / 2], sum / 4);
            }
        }
    }
    // Bayer: each cell gets its colour's line of the equation, odd sizes included.
    const test_image odd = make_source(img::make_fourcc("YU8p"), 5, 3, rng);
    for (const char* code : {"BA81", "GBRG", "RGGB", "GRBG"}) {
        SCOPED_TRACE(code);
        test_image bayer = make_destination(img::make_fourcc(code), 5, 3);
        convert(bayer.desc, odd.desc);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                const bgr8 c =
                    yuv_to_bgr8(row_of(odd.desc, y, 0)[x], row_of(odd.desc, y, 1)[x], row_of(odd.desc, y, 2)[x]);
                const char colour = bayer_pattern(code)[2 * (y & 1) + (x & 1)];
                ASSERT_EQ(row_of(bayer.desc, y)[x], colour == 'B' ? c.b : colour == 'G' ? c.g : c.r) << x << "," << y;
            }
        }
    }
}

TEST(PlanarYuv, Examples)
{
    // At neutral chroma every channel equals Y, so the blue cell at the top-left of BA81 is 128.
    EXPECT_EQ(run("YU8p", 1, 1, {128, 128, 128}, "BA81"), std::vector<uint8_t>{128});
    // 2 x 2 to "I420": plane-1 samples 1, 2, 3, 5 give 11 >> 2.
    EXPECT_EQ(run("YU8p", 2, 2, {9, 9, 9, 9, 1, 2, 3, 5, 7, 7, 7, 7}, "I420"),
              (std::vector<uint8_t>{9, 9, 9, 9, 2, 7}));
    // "I420" 2 x 2 to "BGR3": one U and one V for all four pixels.
    const std::vector<uint8_t> bgr = run("I420", 2, 2, {0, 100, 200, 255, 50, 200}, "BGR3");
    for (int i = 0; i < 4; ++i) {
        const uint8_t ys[4] = {0, 100, 200, 255};
        const bgr8 c = yuv_to_bgr8(ys[i], 50, 200);
        EXPECT_EQ((bgr8{bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]}), c);
    }
    // "YUGp": white with chroma just above the centre; black with chroma 0.
    std::vector<uint8_t> white;
    std::vector<uint8_t> dark;
    // Each sample is written with put_u16 as the plane values Y, U, V of the single pixel.
    for (uint16_t v : {65535, 32768, 32768}) {
        put_u16(white, v);
    }
    for (uint16_t v : {0, 0, 0}) {
        put_u16(dark, v);
    }
    std::vector<uint8_t> rgb6;
    // RGB6 holds four 16-bit values per pixel, and the expected fourth value is 65535. Red, green
    // and blue match the yuv16_to_rgb16 examples above.
    for (uint16_t v : {65535, 65534, 65535, 65535}) {
        put_u16(rgb6, v);
    }
    EXPECT_EQ(run("YUGp", 1, 1, white, "RGB6"), rgb6);
    EXPECT_EQ(run("YUGp", 1, 1, white, "BGR4"), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(run("YUGp", 1, 1, dark, "BGR3"), (std::vector<uint8_t>{0, 135, 0}));
    std::vector<uint8_t> dark_rgb6;
    for (uint16_t v : {0, 34668, 0, 65535}) {
        put_u16(dark_rgb6, v);
    }
    EXPECT_EQ(run("YUGp", 1, 1, dark, "RGB6"), dark_rgb6);
}

TEST(PlanarYuv, Average2x2)
{
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 3
    const img::img_descriptor s = img::make_img_descriptor(img::make_img_type(img::make_fourcc("RAW1"), 4, 3), src.data());
    // The destination holds four guard bytes although it is 2 x 1, so any write past its two
    // pixels shows.
    std::vector<uint8_t> dst(4, guard_byte);
    average_2x2_plane(img::make_img_descriptor(img::make_img_type(img::make_fourcc("RAW1"), 2, 1), dst.data()), s);
    // (1 + 2 + 5 + 6) / 4 and (3 + 4 + 7 + 8) / 4; the third row has no pair.
    EXPECT_EQ(dst, (std::vector<uint8_t>{3, 5, guard_byte, guard_byte}));
    // A one-row source has no row pair, so no output row is written, even though the destination
    // has height 1.
    std::vector<uint8_t> untouched(2, guard_byte);
    average_2x2_plane(img::make_img_descriptor(img::make_img_type(img::make_fourcc("RAW1"), 2, 1), untouched.data()),
                      img::make_img_descriptor(img::make_img_type(img::make_fourcc("RAW1"), 4, 1), src.data()));
    EXPECT_EQ(untouched, std::vector<uint8_t>(2, guard_byte));
}

TEST(PlaneView, PlanesOfPlanarImages)
{
    std::vector<uint8_t> memory(img::calc_buffer_size(img::make_fourcc("I420"), 640, 480));
    img::img_descriptor i420 = img::make_img_descriptor(img::make_img_type(img::make_fourcc("I420"), 640, 480), memory.data());
    // The flags are set so the test can check that the plane descriptor carries them over.
    i420.flags = img::descriptor_flags::rows_above | img::descriptor_flags::rows_below;
    // Plane 1 of I420 is half size each way. It becomes a 320 x 240 RAW1 view of the same memory
    // and pitch, with data_size pitch * 240 and no second plane.
    const img::img_descriptor u = make_plane_descriptor(i420, 1);
    EXPECT_EQ(u.fourcc, img::make_fourcc("RAW1"));
    EXPECT_EQ(u.width, 320);
    EXPECT_EQ(u.height, 240);
    EXPECT_EQ(u.planes[0].data, i420.planes[1].data);
    EXPECT_EQ(u.planes[0].pitch, i420.planes[1].pitch);
    EXPECT_EQ(u.data_size, static_cast<uint32_t>(i420.planes[1].pitch * 240));
    EXPECT_EQ(u.flags, i420.flags);
    EXPECT_EQ(u.planes[1], img::img_plane{});
    // Plane 0 of YU8p becomes a full-size Y800 view.
    const img::img_descriptor y =
        make_plane_descriptor(img::make_img_descriptor(img::make_img_type(img::make_fourcc("YU8p"), 8, 2), memory.data()), 0);
    EXPECT_EQ(y.fourcc, img::make_fourcc("Y800"));
    EXPECT_EQ(y.width, 8);
}

} // namespace
