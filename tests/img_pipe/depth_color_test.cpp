/*
 * Tests the C depth and colour conversions: narrowing 16 to 8 bits and widening 8 to 16, grey to
 * BGR3/BGR4/RGB6, raw row functions given zero or negative counts, and HSV to BGR. Most checks
 * convert images from make_source/make_destination with convert, then compare content and check
 * guards_intact. The HSV tests call hsv_to_bgr_pixel and hsv4_pixel_to_bgr4 directly and compare
 * against a double-precision model. 16-bit samples are stored low byte first, as the 0xFF, 0x01
 * case shows.
 */
#include "kernel_test_support.h"

#include "kernels_c/depth_color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// Converts one row. The guard check runs inside, so every caller also checks that no byte past the
// row was written.
std::vector<uint8_t> convert_row(const char* src, const char* dst, const std::vector<uint8_t>& bytes, int32_t width)
{
    const test_image s = make_source(img::make_fourcc(src), width, 1, bytes);
    test_image d = make_destination(img::make_fourcc(dst), width, 1);
    convert(d.desc, s.desc);
    EXPECT_TRUE(guards_intact(d));
    return content(d.desc);
}

// Every 16-bit value keeps its high byte; every byte becomes its value times 256; the Bayer,
// grey and raw pairs all behave alike.
TEST(BitDepth, EveryValue)
{
    // all16 holds every 16-bit value once, so one row of 65536 pixels covers the whole range.
    std::vector<uint8_t> all16;
    for (uint32_t v = 0; v < 65536; ++v) {
        put_u16(all16, static_cast<uint16_t>(v));
    }
    std::vector<uint8_t> all8(256);
    for (uint32_t v = 0; v < 256; ++v) {
        all8[v] = static_cast<uint8_t>(v);
    }
    // Each pair is a 16-bit format and its 8-bit counterpart, and both directions are converted.
    const char* pairs[][2] = {{"BG16", "BA81"}, {"GB16", "GBRG"}, {"RG16", "RGGB"},
                              {"BA16", "GRBG"}, {"Y16 ", "Y800"}, {"RAW2", "RAW1"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        const std::vector<uint8_t> narrow = convert_row(p[0], p[1], all16, 65536);
        for (uint32_t v = 0; v < 65536; ++v) {
            // Narrowing keeps the high byte: 0x1234 becomes 0x12.
            ASSERT_EQ(narrow[v], v >> 8) << v;
        }
        const std::vector<uint8_t> wide = convert_row(p[1], p[0], all8, 256);
        for (uint32_t v = 0; v < 256; ++v) {
            // Widening shifts left by 8 with zero low bits: 0x12 becomes 0x1200, not 0x1212.
            ASSERT_EQ(get_u16(&wide[2 * v]), v << 8) << v;
        }
    }
    // The bytes hold the samples 0x01FF and 0x00FF, so only their high bytes 0x01 and 0x00 remain.
    EXPECT_EQ(convert_row("Y16 ", "Y800", {0xFF, 0x01, 0xFF, 0x00}, 2), (std::vector<uint8_t>{0x01, 0x00}));
    // 0xFF widens to 0xFF00, stored low byte first.
    EXPECT_EQ(convert_row("Y800", "Y16 ", {0xFF}, 1), (std::vector<uint8_t>{0x00, 0xFF}));
}

TEST(GreyToColour, Pixels)
{
    struct grey_case
    {
        const char* src;
        std::vector<uint8_t> sample;
        const char* dst;
        std::vector<uint8_t> want;
    };
    // An RGB6 pixel is three 16-bit channels plus 0xFFFF, eight bytes; Y800 0xFF becomes 0xFF00
    // per channel. BGR3 and BGR4 take the high byte, and BGR4 adds 0xFF.
    const grey_case cases[] = {
        {"Y800", {0xFF}, "RGB6", {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF}},
        {"Y16 ", {0x34, 0x12}, "RGB6", {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF}},
        {"Y16 ", {0xCD, 0xAB}, "BGR3", {0xAB, 0xAB, 0xAB}},
        {"Y16 ", {0xCD, 0xAB}, "BGR4", {0xAB, 0xAB, 0xAB, 0xFF}},
        {"Y800", {0x07}, "BGR3", {0x07, 0x07, 0x07}},
        {"Y800", {0x07}, "BGR4", {0x07, 0x07, 0x07, 0xFF}},
    };
    for (const grey_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
        EXPECT_EQ(convert_row(c.src, c.dst, c.sample, 1), c.want);
    }
}

// Random rows of every width up to a few vectors and wide rows with remainders of every length:
// each grey sample becomes one colour pixel by the table of the grey formats.
TEST(GreyToColour, RowsOfManyWidths)
{
    struct colour_case
    {
        const char* src;
        const char* dst;
    };
    const colour_case cases[] = {{"Y800", "BGR3"}, {"Y800", "BGR4"}, {"Y800", "RGB6"},
                                 {"Y16 ", "BGR3"}, {"Y16 ", "BGR4"}, {"Y16 ", "RGB6"}};
    // Widths 1..40 cover short rows one by one; 120..200 cover long rows with every remainder.
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 40; ++w) {
        widths.push_back(w);
    }
    for (int32_t w = 120; w <= 200; ++w) {
        widths.push_back(w);
    }
    std::mt19937 rng(136);
    for (const colour_case& c : cases) {
        // "Y16 " is the only source here whose second character is '1'.
        const bool wide = c.src[1] == '1';
        for (const int32_t w : widths) {
            SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst << " width " << w);
            const test_image s = make_source(img::make_fourcc(c.src), w, 2, rng);
            test_image d = make_destination(img::make_fourcc(c.dst), w, 2);
            convert(d.desc, s.desc);
            EXPECT_TRUE(guards_intact(d));
            std::vector<uint8_t> want;
            for (int32_t y = 0; y < 2; ++y) {
                const uint8_t* row = s.desc.planes[0].data + y * s.desc.planes[0].pitch;
                for (int32_t x = 0; x < w; ++x) {
                    // The model widens an 8-bit sample by shifting it 8 bits, then takes v8 back
                    // as the high byte. So 8-bit sources give their own byte in BGR3 and BGR4.
                    const uint16_t v16 = wide ? get_u16(row + 2 * x) : static_cast<uint16_t>(row[x] << 8);
                    const auto v8 = static_cast<uint8_t>(v16 >> 8);
                    if (std::string(c.dst) == "RGB6") {
                        for (const uint16_t channel : {v16, v16, v16, uint16_t{65535}}) {
                            put_u16(want, channel);
                        }
                    } else {
                        want.insert(want.end(), {v8, v8, v8});
                        if (std::string(c.dst) == "BGR4") {
                            want.push_back(255);
                        }
                    }
                }
            }
            EXPECT_EQ(content(d.desc), want);
        }
    }
}

TEST(GreyToColour, RowOperationsConvertCountPixels)
{
    using count_first = void (*)(int32_t, const uint8_t*, uint8_t*) noexcept;
    struct row_case
    {
        count_first row;
        int out_bytes;  // per pixel
    };
    const row_case rows[] = {{row_y16_to_bgr3, 3},  {row_y16_to_bgr4, 4},  {row_y16_to_rgb6, 8},
                             {row_y800_to_bgr3, 3}, {row_y800_to_bgr4, 4}, {row_y800_to_rgb6, 8}};
    // Sixteen bytes of 0x80 cover two pixels of either source depth.
    const std::vector<uint8_t> src(16, 0x80);
    for (const row_case& r : rows) {
        // A negative count must write nothing, just like 0; a count of 2 writes two pixels.
        for (int32_t count : {-1, 0, 2}) {
            std::vector<uint8_t> dst(32, guard_byte);
            r.row(count, src.data(), dst.data());
            // The bytes a row may write are max(count, 0)*out_bytes, e.g. 2*8 = 16 for RGB6. Every
            // byte after them must keep guard_byte.
            const auto written = static_cast<std::size_t>(std::max(count, 0) * r.out_bytes);
            EXPECT_TRUE(std::all_of(dst.begin() + static_cast<std::ptrdiff_t>(written), dst.end(),
                                    [](uint8_t b) { return b == guard_byte; }))
                << "count " << count;
            // The count also requires each written byte to differ from guard_byte, so a row that
            // writes too few bytes fails.
            EXPECT_EQ(std::count(dst.begin(), dst.end(), guard_byte), static_cast<std::ptrdiff_t>(32 - written));
        }
    }
    std::vector<uint8_t> dst(4, guard_byte);
    // These helpers take the count last; 0 and -3 must leave all four guard bytes alone.
    row_16_to_8_high_byte(src.data(), dst.data(), 0);
    row_8_to_16_shift(src.data(), dst.data(), -3);
    EXPECT_EQ(dst, std::vector<uint8_t>(4, guard_byte));
}

struct rgb
{
    int r, g, b;
};

// Unpacks the result with R in bits 16..23, G in bits 8..15 and B in bits 0..7.
rgb hsv(uint8_t h, uint8_t s, uint8_t v)
{
    const uint8_t pixel[3] = {h, s, v};
    const uint32_t packed = hsv_to_bgr_pixel(pixel);
    return {static_cast<int>(packed >> 16 & 0xFF), static_cast<int>(packed >> 8 & 0xFF),
            static_cast<int>(packed & 0xFF)};
}

TEST(Hsv, Examples)
{
    // Sweeps V with S = 0 (grey) and with S = 255 and V = 0 (black for every H).
    for (int v = 0; v < 256; ++v) {
        const rgb grey = hsv(100, 0, static_cast<uint8_t>(v));
        if (v == 1) {
            // Sector 1 carries V in green; the other two round down to 0.
            EXPECT_EQ(grey.g, 1);
            EXPECT_EQ(grey.r + grey.b, 0);
        } else {
            EXPECT_TRUE(grey.r == v && grey.g == v && grey.b == v) << v;
        }
        const rgb black = hsv(static_cast<uint8_t>(v), 255, 0);
        EXPECT_EQ(black.r + black.g + black.b, 0);
    }
    // H = 255 closes the circle: the colour of H = 0.
    const rgb red = hsv(255, 255, 255);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
    EXPECT_EQ(hsv(0, 255, 255).r, 255);
    EXPECT_EQ(hsv(0, 255, 255).g, 0);

    // Sector borders, told by the channel that carries V and the one that carries p (S = 255).
    struct border
    {
        uint8_t h;
        char max;
        char min;
    };
    // At S = 255 one channel equals V and another is 0. The pairs mark sector edges: H 42 still
    // has red at V and blue 0, while H 43 has green at V.
    const border borders[] = {{42, 'r', 'b'},  {43, 'g', 'b'},  {84, 'g', 'b'},  {85, 'g', 'r'},
                              {127, 'g', 'r'}, {128, 'b', 'r'}, {169, 'b', 'r'}, {170, 'b', 'g'},
                              {212, 'b', 'g'}, {213, 'r', 'g'}, {254, 'r', 'g'}, {255, 'r', 'b'}};
    for (const border& b : borders) {
        const rgb c = hsv(b.h, 255, 200);
        const auto channel = [&c](char name) { return name == 'r' ? c.r : name == 'g' ? c.g : c.b; };
        EXPECT_EQ(channel(b.max), 200) << int{b.h};
        EXPECT_EQ(channel(b.min), 0) << int{b.h};
    }
}

// Every (H, S, V) against the textbook conversion in double precision: the integer rule differs
// only by its truncations (and its scale of 32767^2 / 2^22 for 255), never by a unit and a half.
TEST(Hsv, EveryColourIsNearTheTextbookConversion)
{
#ifdef __SANITIZE_ADDRESS__
    // Under AddressSanitizer, S and V step by 7 (37 values each), so 256*37*37 colours are tried
    // instead of all 256^3.
    constexpr int stride = 7;
#else
    constexpr int stride = 1;
#endif
    double worst = 0;
    for (int h = 0; h < 256; ++h) {
        for (int s = 0; s < 256; s += stride) {
            for (int v = 0; v < 256; v += stride) {
                // The sector is floor(H*6/255) mod 6, so H 255 gives 6 mod 6 = 0 and wraps to red.
                // H 43 gives 1.0118: sector 1 with f = 0.0118.
                const double h6 = h * 6.0 / 255.0;
                const int sector = static_cast<int>(h6) % 6;
                const double f = h6 - std::floor(h6);
                const double sv = s / 255.0;
                const double vv = v;
                const double p = vv * (1 - sv);
                const double q = vv * (1 - sv * f);
                const double t = vv * (1 - sv * (1 - f));
                // Each row gives (R, G, B) for one sector in terms of V, p, q and t.
                const double model[6][3] = {{vv, t, p}, {q, vv, p}, {p, vv, t}, {p, q, vv}, {t, p, vv}, {vv, p, q}};
                const rgb c = hsv(static_cast<uint8_t>(h), static_cast<uint8_t>(s), static_cast<uint8_t>(v));
                const int got[3] = {c.r, c.g, c.b};
                for (int i = 0; i < 3; ++i) {
                    worst = std::max(worst, std::abs(got[i] - model[sector][i]));
                }
            }
        }
    }
    // The largest absolute difference over all sampled colours must stay under 1.5.
    EXPECT_LT(worst, 1.5);
}

TEST(Hsv, FourthByteIsIgnored)
{
    std::mt19937 rng(136);
    const test_image hsv4 = make_source(img::make_fourcc("HSV4"), 9, 4, rng);
    std::vector<uint8_t> other = content(hsv4.desc);
    std::vector<uint8_t> three;
    for (std::size_t i = 0; i < other.size(); i += 4) {
        // Inverting byte 3 of each pixel gives a second HSV4 source. The unchanged first three
        // bytes of each pixel form an HSV3 source of the same size.
        other[i + 3] = static_cast<uint8_t>(~other[i + 3]);
        three.insert(three.end(), other.begin() + static_cast<std::ptrdiff_t>(i),
                     other.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    const test_image hsv4_other = make_source(img::make_fourcc("HSV4"), 9, 4, other);
    const test_image hsv3 = make_source(img::make_fourcc("HSV3"), 9, 4, three);
    test_image a = make_destination(img::make_fourcc("BGR4"), 9, 4);
    test_image b = make_destination(img::make_fourcc("BGR4"), 9, 4);
    test_image c = make_destination(img::make_fourcc("BGR4"), 9, 4);
    convert(a.desc, hsv4.desc);
    convert(b.desc, hsv4_other.desc);
    convert(c.desc, hsv3.desc);
    // All three conversions must agree byte for byte.
    EXPECT_EQ(content(a.desc), content(b.desc));
    EXPECT_EQ(content(a.desc), content(c.desc));
    const std::vector<uint8_t> bytes = content(a.desc);
    const std::vector<uint8_t> source = content(hsv4.desc);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_EQ(bytes[i + 3], 255);
        // The packed value holds B in the low byte, then G and R, with 0xFF on top, which is the
        // order of the destination bytes.
        const uint32_t packed = hsv4_pixel_to_bgr4(&source[i]);
        ASSERT_EQ(packed, static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | 0xFF000000u));
    }
}

} // namespace
