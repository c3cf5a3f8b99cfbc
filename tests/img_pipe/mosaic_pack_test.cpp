/*
 * Checks conversions that turn colour or grey images into Bayer mosaics, packed Bayer and packed
 * mono rows, grey luma and I420, each against a per-pixel model. Most tests build a source with
 * make_source and a destination with make_destination, run convert, and compare content or single
 * samples; fixed random seeds make failures repeat. Bayer cells map to channels through
 * cell_channel and a four-letter 2 x 2 pattern, and packed layouts are read back through
 * model_pixel by packing kind. Luma is checked against the exact sum 0.299 R + 0.587 G + 0.114 B,
 * with either rounding allowed only at or near halves.
 */
#include "kernel_test_support.h"

#include "kernels_c/mosaic.h"
#include "kernels_c/pack_mono.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// Colour of cell (x, y) from the four cells of the top-left 2 x 2 block, read row by row.
int cell_channel(const char* pattern, int32_t x, int32_t y)
{
    // The 2 x 2 block repeats, so only the parities of x and y matter: for "GRBG", cell (1, 0)
    // reads letter 1, 'R', and cell (4, 3) reads letter 2, 'B'.
    const char c = pattern[2 * (y & 1) + (x & 1)];
    // Channel numbers follow the byte order of "BGR3" and the word order of "RGB6" (B, G, R, then
    // alpha), so the result indexes a source pixel directly.
    return c == 'B' ? 0 : c == 'G' ? 1 : 2;
}

// One conversion from a colour source (src) to an unpacked Bayer destination (dst), with the 2 x 2
// pattern the destination's cells follow.
struct mosaic_case
{
    const char* src;
    const char* dst;
    const char* pattern;
    int shift;  // the source channel is shifted right by this
};

// Every unpacked Bayer destination: each cell is its colour's channel of the pixel at the same
// place, shifted down to the destination's depth.
TEST(Mosaic, CellsTakeTheirColoursChannel)
{
    // 8-bit Bayer codes come from "BGR3" and "BGR4", and 16-, 10- and 12-bit codes from "RGB6",
    // with shifts 0, 6 and 4 taking a 16-bit channel to that depth; "BA81" is BGGR while "BA16" is
    // GRBG.
    const mosaic_case cases[] = {
        {"BGR3", "BA81", "BGGR", 0}, {"BGR3", "GBRG", "GBRG", 0}, {"BGR3", "RGGB", "RGGB", 0},
        {"BGR3", "GRBG", "GRBG", 0}, {"BGR4", "BA81", "BGGR", 0}, {"BGR4", "GBRG", "GBRG", 0},
        {"BGR4", "RGGB", "RGGB", 0}, {"BGR4", "GRBG", "GRBG", 0}, {"RGB6", "BG16", "BGGR", 0},
        {"RGB6", "GB16", "GBRG", 0}, {"RGB6", "BA16", "GRBG", 0}, {"RGB6", "RG16", "RGGB", 0},
        {"RGB6", "BG10", "BGGR", 6}, {"RGB6", "GB10", "GBRG", 6}, {"RGB6", "BA10", "GRBG", 6},
        {"RGB6", "RG10", "RGGB", 6}, {"RGB6", "BG12", "BGGR", 4}, {"RGB6", "GB12", "GBRG", 4},
        {"RGB6", "BA12", "GRBG", 4}, {"RGB6", "RG12", "RGGB", 4},
    };
    std::mt19937 rng(157);
    // Odd width and height leave a partial 2 x 2 block at the right and bottom edges, so the
    // pattern must hold there too.
    constexpr int32_t w = 7;
    constexpr int32_t h = 5;
    for (const mosaic_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
        const test_image src = make_source(img::make_fourcc(c.src), w, h, rng);
        test_image dst = make_destination(img::make_fourcc(c.dst), w, h);
        convert(dst.desc, src.desc);
        // Only an "RGB6" source gives 16-bit cells; both 8-bit sources give one byte per cell.
        const bool wide = c.src == std::string("RGB6");
        const int pixel_bytes = wide ? 8 : c.src == std::string("BGR4") ? 4 : 3;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = src.desc.planes[0].data + y * src.desc.planes[0].pitch;
            const uint8_t* d = dst.desc.planes[0].data + y * dst.desc.planes[0].pitch;
            for (int32_t x = 0; x < w; ++x) {
                const int ch = cell_channel(c.pattern, x, y);
                const uint8_t* p = s + x * pixel_bytes;
                if (wide) {
                    // A channel of 0x803F going to a 10-bit code, for example, is expected as
                    // 0x803F >> 6 = 0x200.
                    ASSERT_EQ(get_u16(d + 2 * x), get_u16(p + 2 * ch) >> c.shift) << x << "," << y;
                } else {
                    ASSERT_EQ(d[x], p[ch]) << x << "," << y;
                }
            }
        }
    }
}

// Small hand-built cases whose expected bytes can be read straight from the input.
TEST(Mosaic, Examples)
{
    // 1 x 1: the B byte for "BA81", R for "RGGB", G for the other two.
    const std::vector<uint8_t> bgr = {10, 20, 30};
    // The 1 x 1 source has B = 10, G = 20 and R = 30, so the single cell is the top-left letter of
    // each pattern.
    for (const auto& [dst, want] : {std::pair{"BA81", 10}, {"RGGB", 30}, {"GBRG", 20}, {"GRBG", 20}}) {
        const test_image s = make_source(img::make_fourcc("BGR3"), 1, 1, bgr);
        test_image d = make_destination(img::make_fourcc(dst), 1, 1);
        convert(d.desc, s.desc);
        EXPECT_EQ(content(d.desc), std::vector<uint8_t>{static_cast<uint8_t>(want)}) << dst;
    }

    // 5 x 3 "RGB6" to "BA16" (GRBG): rows G R G R G / B G B G B / G R G R G; channel values tell
    // which word was taken (B = 1xy, G = 2xy, R = 3xy).
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Word c - 1 of each pixel holds c * 100 + y * 10 + x, so B, G, R and alpha are 1yx,
            // 2yx, 3yx and 4yx: cell (3, 1) is G and must read 213, and no 4yx may appear.
            for (int c = 1; c <= 4; ++c) {
                put_u16(rgb, static_cast<uint16_t>(c * 100 + y * 10 + x));
            }
        }
    }
    const test_image s = make_source(img::make_fourcc("RGB6"), 5, 3, rgb);
    test_image d = make_destination(img::make_fourcc("BA16"), 5, 3);
    convert(d.desc, s.desc);
    std::vector<uint8_t> want;
    const char* rows[] = {"GRGRG", "BGBGB", "GRGRG"};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const int c = rows[y][x] == 'B' ? 1 : rows[y][x] == 'G' ? 2 : 3;
            put_u16(want, static_cast<uint16_t>(c * 100 + y * 10 + x));
        }
    }
    EXPECT_EQ(content(d.desc), want);
}

// A single "RGB6" pixel with equal channels taken to each depth, showing which bits of the 16-bit
// word survive.
TEST(Mosaic, DepthsOfOneChannel)
{
    struct depth_case
    {
        uint16_t channel;
        const char* dst;
        std::vector<uint8_t> want;
    };
    // 0xFFFF becomes 0x3FF and 0xFFF, stored low byte first; 0x803F becomes 0x803F >> 6 = 0x200
    // and 0x803F >> 4 = 0x803, the high byte 0x80 three times in "BGR3", and itself in "BG16".
    const depth_case cases[] = {
        {0xFFFF, "BG10", {0xFF, 0x03}}, {0xFFFF, "BG12", {0xFF, 0x0F}}, {0xFFFF, "BGR3", {0xFF, 0xFF, 0xFF}},
        {0x803F, "BG10", {0x00, 0x02}}, {0x803F, "BG12", {0x03, 0x08}}, {0x803F, "BGR3", {0x80, 0x80, 0x80}},
        {0x803F, "BG16", {0x3F, 0x80}},
    };
    for (const depth_case& c : cases) {
        std::vector<uint8_t> pixel;
        for (int i = 0; i < 4; ++i) {
            put_u16(pixel, c.channel);
        }
        const test_image s = make_source(img::make_fourcc("RGB6"), 1, 1, pixel);
        test_image d = make_destination(img::make_fourcc(c.dst), 1, 1);
        convert(d.desc, s.desc);
        EXPECT_EQ(content(d.desc), c.want) << c.dst << " " << c.channel;
    }
    // "BGR4" keeps the high byte of alpha.
    std::vector<uint8_t> pixel;
    // Words go B, G, R, alpha, so the expected bytes are each word's high byte in that order.
    for (uint16_t v : {0x0102, 0x0304, 0x0506, 0x1234}) {
        put_u16(pixel, v);
    }
    const test_image s = make_source(img::make_fourcc("RGB6"), 1, 1, pixel);
    test_image d = make_destination(img::make_fourcc("BGR4"), 1, 1);
    convert(d.desc, s.desc);
    EXPECT_EQ(content(d.desc), (std::vector<uint8_t>{0x01, 0x03, 0x05, 0x12}));
}

// Packed Bayer destinations against the bit-position model: each cell's P is its colour's
// channel shifted to 10 or 12 bits.
TEST(Mosaic, PackedCellsMatchTheModel)
{
    // The first two letters name the even row's colours.
    const std::pair<const char*, const char*> packed[] = {
        {"GRAp", "GRBG"}, {"RGAp", "RGGB"}, {"GBAp", "GBRG"}, {"BGAp", "BGGR"}, {"GRAP", "GRBG"},
        {"RGAP", "RGGB"}, {"GBAP", "GBRG"}, {"BGAP", "BGGR"}, {"GRCP", "GRBG"}, {"RGCP", "RGGB"},
        {"GBCP", "GBRG"}, {"BGCP", "BGGR"}, {"GRDP", "GRBG"}, {"RGDP", "RGGB"}, {"GBDP", "GBRG"},
        {"BGDP", "BGGR"}, {"GRCp", "GRBG"}, {"RGCp", "RGGB"}, {"GBCp", "GBRG"}, {"BGCp", "BGGR"},
    };
    std::mt19937 rng(1570);
    constexpr int32_t w = 8;
    constexpr int32_t h = 3;
    const test_image src = make_source(img::make_fourcc("RGB6"), w, h, rng);
    // Each code is paired with the pattern its rows follow; the source is shared, so every layout
    // packs the same channels.
    for (const auto& [code, pattern] : packed) {
        SCOPED_TRACE(code);
        const uint32_t dst_code = img::make_fourcc(code);
        const int32_t kind = img::get_packing_kind(dst_code).kind;
        test_image dst = make_destination(dst_code, w, h);
        convert(dst.desc, src.desc);
        EXPECT_TRUE(guards_intact(dst));
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = src.desc.planes[0].data + y * src.desc.planes[0].pitch;
            const uint8_t* d = dst.desc.planes[0].data + y * dst.desc.planes[0].pitch;
            for (int32_t x = 0; x < w; ++x) {
                // Eight bytes per "RGB6" pixel and two per channel word.
                const uint32_t c = get_u16(s + 8 * x + 2 * cell_channel(pattern, x, y));
                // The expected sample keeps the top sample_bits(kind) bits, for example c >> 4 for
                // a 12-bit kind.
                ASSERT_EQ(model_pixel(kind, d, plane_line(dst.desc, 0), x), c >> (16 - sample_bits(kind)))
                    << x << "," << y;
            }
        }
    }
}

// Packing "Y16 " and the group packers against the bit-position model.
TEST(Packing, GroupsMatchTheModel)
{
    // Y16 0xABCD then 0x1234 into MIPI RAW12.
    std::vector<uint8_t> two;
    // 0xABCD and 0x1234 cut to 12-bit 0xABC and 0x123; RAW12 stores both high bytes, 0xAB and
    // 0x12, then a byte with the first sample's low nibble C below the second's 3, giving 0x3C.
    put_u16(two, 0xABCD);
    put_u16(two, 0x1234);
    const test_image pair = make_source(img::make_fourcc("Y16 "), 2, 1, two);
    test_image raw12 = make_destination(img::make_fourcc("Y1DP"), 2, 1);
    convert(raw12.desc, pair.desc);
    EXPECT_EQ(content(raw12.desc), (std::vector<uint8_t>{0xAB, 0x12, 0x3C}));

    // One packer under test: group packs one group from unshifted 16-bit samples, row packs a row
    // from the source bytes given a pixel count.
    struct packer
    {
        const char* code;
        void (*group)(uint8_t*, const uint16_t*) noexcept;
        void (*row)(const uint8_t*, uint8_t*, int32_t) noexcept;
    };
    const packer packers[] = {
        {"Y10P", pack_group_10_mipi, row_pack_10_mipi},   {"Y10p", pack_group_10_pfnc, row_pack_10_pfnc},
        {"Y1DP", pack_group_12_mipi, row_pack_12_mipi}, {"Y12P", pack_group_12_gige, row_pack_12_gige},
        {"Y12p", pack_group_12_pfnc, row_pack_12_pfnc},
    };
    std::mt19937 rng(1580);
    for (const packer& p : packers) {
        SCOPED_TRACE(p.code);
        const uint32_t code = img::make_fourcc(p.code);
        const int32_t kind = img::get_packing_kind(code).kind;
        // Four whole groups per row, so the row has no partial group.
        const int32_t w = 4 * group_pixels(kind);
        const test_image y16 = make_source(img::make_fourcc("Y16 "), w, 2, rng);
        test_image packed = make_destination(code, w, 2);
        convert(packed.desc, y16.desc);
        for (int32_t y = 0; y < 2; ++y) {
            const uint8_t* s = y16.desc.planes[0].data + y * y16.desc.planes[0].pitch;
            const uint8_t* d = packed.desc.planes[0].data + y * packed.desc.planes[0].pitch;
            for (int32_t x = 0; x < w; ++x) {
                ASSERT_EQ(model_pixel(kind, d, plane_line(packed.desc, 0), x),
                          get_u16(s + 2 * x) >> (16 - sample_bits(kind)));
            }
            // The group packer and the row operation give the same bytes.
            std::vector<uint16_t> samples(static_cast<std::size_t>(w));
            for (int32_t x = 0; x < w; ++x) {
                samples[static_cast<std::size_t>(x)] = get_u16(s + 2 * x);
            }
            // Sized to one packed line; the comparisons below need that to equal exactly four
            // groups' bytes.
            std::vector<uint8_t> by_group(static_cast<std::size_t>(plane_line(packed.desc, 0)));
            for (int32_t g = 0; g < 4; ++g) {
                p.group(by_group.data() + g * group_bytes(kind), samples.data() + g * group_pixels(kind));
            }
            std::vector<uint8_t> by_row(by_group.size() + guard_bytes, guard_byte);
            // One pixel short of a fifth group: the row operation must stop after four groups, and
            // the guard bytes after them show nothing of the fifth was stored.
            p.row(s, by_row.data(), w + group_pixels(kind) - 1);  // a partial group is not written
            EXPECT_TRUE(std::equal(by_group.begin(), by_group.end(), d));
            EXPECT_TRUE(std::equal(by_group.begin(), by_group.end(), by_row.begin()));
            EXPECT_TRUE(std::all_of(by_row.begin() + static_cast<std::ptrdiff_t>(by_group.size()), by_row.end(),
                                    [](uint8_t b) { return b == guard_byte; }));
        }
    }
}

// Hand-worked luma values for the 8-bit, 16-to-8-bit and 16-bit helpers.
TEST(Luma, Examples)
{
    struct luma_case
    {
        uint32_t r, g, b;
        uint32_t want;
    };
    // 8-bit luma rounds 0.299 R + 0.587 G + 0.114 B half up: pure red gives 76.245 -> 76, pure
    // green 149.685 -> 150, and (100, 150, 200) gives 29.9 + 88.05 + 22.8 = 140.75 -> 141.
    const luma_case eight[] = {{255, 0, 0, 76},      {0, 255, 0, 150},     {0, 0, 255, 29},
                               {255, 255, 255, 255}, {128, 128, 128, 128}, {100, 150, 200, 141}};
    for (const luma_case& c : eight) {
        EXPECT_EQ(luma_8bit(c.r, c.g, c.b), c.want) << c.r << "," << c.g << "," << c.b;
    }
    // The 16-bit sum is divided by 256 before rounding: 65535 red gives 19594.97 / 256 = 76.54 ->
    // 77, and grey 128 gives exactly 0.5, which rounds up to 1, while 127 gives 0.496 -> 0.
    const luma_case sixteen_to_8[] = {
        {65535, 0, 0, 77}, {32768, 32768, 32768, 128}, {127, 127, 127, 0}, {128, 128, 128, 1}};
    for (const luma_case& c : sixteen_to_8) {
        EXPECT_EQ(luma_16bit_to_8bit(c.r, c.g, c.b), c.want) << c.r << "," << c.g << "," << c.b;
    }
    // The three weights of 65535 round to 19595, 38469 and 7471, which sum to 65535, so full white
    // stays full.
    const luma_case sixteen[] = {
        {65535, 65535, 65535, 65535}, {65535, 0, 0, 19595}, {0, 65535, 0, 38469}, {0, 0, 65535, 7471}};
    for (const luma_case& c : sixteen) {
        EXPECT_EQ(luma_16bit(c.r, c.g, c.b), c.want) << c.r << "," << c.g << "," << c.b;
        std::vector<uint8_t> pixel;
        // An "RGB6" pixel stores B, G, R and then alpha, here 0, so the pixel kernel must give the
        // same luma as luma_16bit.
        for (uint32_t v : {c.b, c.g, c.r, 0u}) {
            put_u16(pixel, static_cast<uint16_t>(v));
        }
        EXPECT_EQ(rgb6_pixel_to_y16(pixel.data()), c.want);
    }
}

// Luma rounded half up from the exact sum 0.299 R + 0.587 G + 0.114 B = n / 1000. Single
// precision may land either side only when the exact value lies within `margin` of a half.
bool luma_agrees(uint64_t n, uint64_t scale, uint32_t got, double margin)
{
    // n / 1000 is the exact weighted sum; scale 256 takes a 16-bit sum to the 8-bit range.
    const double exact = static_cast<double>(n) / 1000.0 / static_cast<double>(scale);
    const double fraction = exact - std::floor(exact);
    // Within margin of a half either neighbouring integer passes; grey 128 at scale 256 is exactly
    // 0.5 and may give 0 or 1.
    if (std::abs(fraction - 0.5) < margin) {
        return got == static_cast<uint32_t>(std::floor(exact)) || got == static_cast<uint32_t>(std::floor(exact)) + 1;
    }
    return got == static_cast<uint32_t>(std::floor(exact + 0.5));
}

// Every 24-bit colour through the "BGR3" and "BGR4" kernels, against the exact rational luma:
// the single-precision sum may fall either side only of an exact half.
TEST(Luma, EveryColour)
{
#ifdef __SANITIZE_ADDRESS__
    // Under AddressSanitizer only every fifteenth red value, 0, 15, ..., 255, is run.
    constexpr uint32_t r_step = 15;
#else
    constexpr uint32_t r_step = 1;
#endif
    // One image per R: B along a row, one row per G.
    std::vector<uint8_t> bgr3(3 * 65536);
    std::vector<uint8_t> bgr4(4 * 65536);
    std::vector<uint8_t> y3(65536);
    std::vector<uint8_t> y4(65536);
    // The grey outputs are wrapped with make_img_descriptor over plain vectors, so guards_intact
    // is not checked for them.
    const img::img_type grey = img::make_img_type(img::make_fourcc("Y800"), 256, 256);
    for (uint32_t r = 0; r < 256; r += r_step) {
        for (uint32_t i = 0; i < 65536; ++i) {
            // Pixel index i puts B in its low byte and G in its high byte, so row G, column B of
            // the 256 x 256 image holds (B, G, R).
            bgr3[3 * i] = bgr4[4 * i] = static_cast<uint8_t>(i);
            bgr3[3 * i + 1] = bgr4[4 * i + 1] = static_cast<uint8_t>(i >> 8);
            bgr3[3 * i + 2] = bgr4[4 * i + 2] = static_cast<uint8_t>(r);
            // Alpha varies across pixels; the equality of the two outputs below shows it does not
            // enter the luma.
            bgr4[4 * i + 3] = static_cast<uint8_t>(i * 7);
        }
        convert(img::make_img_descriptor(grey, y3.data()), make_source(img::make_fourcc("BGR3"), 256, 256, bgr3).desc);
        convert(img::make_img_descriptor(grey, y4.data()), make_source(img::make_fourcc("BGR4"), 256, 256, bgr4).desc);
        ASSERT_EQ(y3, y4);
        for (uint32_t i = 0; i < 65536; ++i) {
            // n % 1000 == 500 marks an exact half, where either neighbour passes; otherwise (n +
            // 500) / 1000 is the half-up result, e.g. grey 128 gives n = 128000 and 128.
            const uint32_t n = 299 * r + 587 * (i >> 8) + 114 * (i & 255);
            const bool half = n % 1000 == 500;
            const bool ok = half ? y3[i] == n / 1000 || y3[i] == n / 1000 + 1 : y3[i] == (n + 500) / 1000;
            ASSERT_TRUE(ok) << r << "," << (i >> 8) << "," << (i & 255) << " gave " << int{y3[i]};
        }
    }
}

TEST(Luma, SixteenBitSamples)
{
    std::mt19937 rng(1581);
    std::uniform_int_distribution<uint32_t> sample(0, 65535);
    std::vector<uint8_t> rgb6;
    for (int i = 0; i < 4096; ++i) {
        for (int c = 0; c < 4; ++c) {
            put_u16(rgb6, static_cast<uint16_t>(sample(rng)));
        }
    }
    const test_image s = make_source(img::make_fourcc("RGB6"), 64, 64, rgb6);
    test_image y8 = make_destination(img::make_fourcc("Y800"), 64, 64);
    test_image y16 = make_destination(img::make_fourcc("Y16 "), 64, 64);
    convert(y8.desc, s.desc);
    convert(y16.desc, s.desc);
    const std::vector<uint8_t> got8 = content(y8.desc);
    const std::vector<uint8_t> got16 = content(y16.desc);
    for (std::size_t i = 0; i < 4096; ++i) {
        const uint8_t* p = &rgb6[8 * i];
        // Words 0, 1 and 2 of the pixel are B, G and R.
        const uint64_t n = 299ull * get_u16(p + 4) + 587ull * get_u16(p + 2) + 114ull * get_u16(p);
        // The 8-bit result is allowed either rounding within 1e-3 of a half, the 16-bit result
        // within 0.05.
        ASSERT_TRUE(luma_agrees(n, 256, got8[i], 1e-3)) << i;
        ASSERT_TRUE(luma_agrees(n, 1, get_u16(&got16[2 * i]), 0.05)) << i;
    }
}

TEST(MonoI420, LumaCopiedChromaNeutral)
{
    std::mt19937 rng(420);
    // Odd widths check that each chroma plane has w / 2 samples per row: 2 at width 5 and 1 at
    // width 3.
    for (const auto& [w, h] : {std::pair{5, 2}, {3, 2}, {6, 4}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const test_image grey = make_source(img::make_fourcc("Y800"), w, h, rng);
        test_image i420 = make_destination(img::make_fourcc("I420"), w, h);
        convert(i420.desc, grey.desc);
        std::vector<uint8_t> want = content(grey.desc);
        // Two chroma planes of (w / 2) * (h / 2) bytes each, all neutral 128.
        want.insert(want.end(), static_cast<std::size_t>(2 * (w / 2) * (h / 2)), uint8_t{128});
        EXPECT_EQ(content(i420.desc), want);

        // Back to grey: plane 0 only.
        const test_image planar = make_source(img::make_fourcc("I420"), w, h, rng);
        test_image back = make_destination(img::make_fourcc("Y800"), w, h);
        convert(back.desc, planar.desc);
        // content lists plane 0 first, so its first w * h bytes are the luma.
        const std::vector<uint8_t> planes = content(planar.desc);
        EXPECT_EQ(content(back.desc), std::vector<uint8_t>(planes.begin(), planes.begin() + w * h));
    }
    // Width 5 is served above, so the refusal at 5 x 3 comes from the odd height.
    EXPECT_EQ(generic_entry(img::make_fourcc("I420"), img::make_fourcc("Y800"), 5, 3), nullptr);
}

} // namespace
