#include <img/draw_text.h>
#include <img/fourcc.h>
#include <img/image.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace img {
namespace {


uint64_t at(int32_t x, int32_t y)
{
    return static_cast<uint32_t>(x) | uint64_t{static_cast<uint32_t>(y)} << 32;
}

uint64_t colors(uint32_t text, uint32_t background)
{
    return text | uint64_t{background} << 32;
}

constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t black = 0xFF000000;
constexpr uint32_t none = 0x00FFFFFF;  // alpha 0

// An image of one format with `guard` extra bytes after every row, all preset to `fill`.
struct canvas
{
    canvas(const char* code, int32_t w, int32_t h, int32_t guard = 0, uint8_t fill = 0)
        : line(get_plane_line_bytes(img::make_fourcc(code), w, 0)), pitch(line + guard),
          bytes(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h), fill)
    {
        image = make_img_descriptor(make_img_type(img::make_fourcc(code), w, h), bytes.data());
        image.planes[0].pitch = pitch;
    }

    uint8_t px(int32_t x, int32_t y) const { return bytes[static_cast<std::size_t>(y * pitch + x)]; }

    void draw(uint64_t position, int32_t scale, const std::string& text, uint64_t c)
    {
        draw_text(image, position, scale, text.data(), text.size(), c);
    }

    int32_t line;
    int32_t pitch;
    std::vector<uint8_t> bytes;
    img_descriptor image;
};

TEST(DrawText, LetterAAtTheOrigin)
{
    canvas c("Y800", 20, 20, 0, 0x77);
    c.draw(at(0, 0), 1, "A", colors(white, black));
    const uint8_t glyph[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            uint8_t want = 0x77;
            if (x < 10 && y < 10) {
                const bool set = y >= 1 && y <= 8 && x >= 1 && x <= 8 && (glyph[y - 1] >> (8 - x)) & 1;
                want = set ? 255 : 0;
            }
            ASSERT_EQ(c.px(x, y), want) << x << "," << y;
        }
    }
}

TEST(DrawText, FontCheckValues)
{
    const std::vector<std::pair<int, std::vector<uint8_t>>> glyphs = {
        {0x41, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
        {0x30, {0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0x7C, 0x00}},
        {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
        {0xB1, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}},
        {0xDB, std::vector<uint8_t>(8, 0xFF)},
        {0x00, std::vector<uint8_t>(8, 0)},
        {0x20, std::vector<uint8_t>(8, 0)},
        {0xFF, std::vector<uint8_t>(8, 0)},
    };
    for (const auto& [code, rows] : glyphs) {
        EXPECT_EQ(std::vector<uint8_t>(font_8x8 + code * 8, font_8x8 + code * 8 + 8), rows) << code;
    }
}

// The bounding box of the pixels a call changed on a zero image.
struct box
{
    int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool operator==(const box&) const = default;
};

box changed(const canvas& c, int32_t w, int32_t h)
{
    box b;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (c.px(x, y) != 0) {
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
            }
        }
    }
    return b;
}

TEST(DrawText, BoxGeometryAndPlacement)
{
    struct row
    {
        int32_t w, h, x, y, scale;
        std::size_t chars;
        box want;
    };
    const row rows[] = {
        // 19 characters at scale 3 centred: a 476 x 26 box at (82, 227).
        {640, 480, -1, -1, 3, 19, {82, 227, 82 + 475, 227 + 25}},
        // Wider than the image with x = -1: starts at 0, cut at the right edge.
        {50, 40, -1, -1, 2, 10, {0, 11, 49, 11 + 17}},
        // Taller than the image with y = -1: starts at row 0.
        {100, 20, 10, -1, 4, 1, {10, 0, 10 + 33, 19}},
        // The last row: only the top margin.
        {30, 30, 3, 29, 1, 2, {3, 29, 3 + 18, 29}},
        // Partly outside at the right and bottom.
        {30, 30, 25, 25, 1, 1, {25, 25, 29, 29}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " at " << r.x << "," << r.y);
        canvas c("Y800", r.w, r.h);
        // Blank glyphs and a visible background: the whole box changes.
        c.draw(at(r.x, r.y), r.scale, std::string(r.chars, ' '), colors(none, white));
        EXPECT_EQ(changed(c, r.w, r.h), r.want);
    }
}

TEST(DrawText, NothingIsDrawn)
{
    const uint64_t c = colors(white, white);
    struct row
    {
        const char* what;
        uint64_t position;
        int32_t scale;
        std::string text;
    };
    const row rows[] = {
        {"empty text", at(0, 0), 1, ""},
        {"scale 0", at(0, 0), 0, "A"},
        {"negative scale", at(0, 0), -2, "A"},
        {"x at the width", at(16, 0), 1, "A"},
        {"y at the height", at(0, 8), 1, "A"},
        {"x below -1", at(-2, 0), 1, "A"},
        {"y below -1", at(-1, -5), 1, "A"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        canvas cv("Y800", 16, 8);
        cv.draw(r.position, r.scale, r.text, c);
        EXPECT_EQ(changed(cv, 16, 8), box{});
    }
    canvas cv("Y800", 16, 8);
    draw_text(cv.image, at(0, 0), 1, nullptr, 3, c);
    EXPECT_EQ(changed(cv, 16, 8), box{});

    img_descriptor empty = make_img_descriptor(make_img_type(img::make_fourcc("Y800"), 0, 0), nullptr);
    draw_text(empty, at(-1, -1), 1, "A", 1, c);  // must not touch memory
}

TEST(DrawText, FormatsWithoutAWriterAreLeftUnchanged)
{
    for (const char* code : {"ADC1", "ADC2", "ADI1", "ADI2", "ADp1", "ADp2", "PPM1", "PPM2", "PPB1", "PPB2", "P180",
                             "P116", "P1CP", "P1Cp", "P280", "P216", "P2CP", "P2Cp", "BAf0", "BGf0", "GBf0", "RGf0",
                             "RAW1", "RAW2", "RAW3", "RAW4", "RAWf", "MONf", "YUfp", "HSV3", "HSV4", "PWL1", "PWL2",
                             "PWL3", "MJPG"}) {
        SCOPED_TRACE(code);
        canvas c(code, 16, 12, 0, 0x3C);
        c.draw(at(0, 0), 1, "A", colors(white, white));
        EXPECT_EQ(c.bytes, std::vector<uint8_t>(c.bytes.size(), 0x3C));
    }
}

TEST(DrawText, AlphaZeroLeavesThatColourUntouched)
{
    // Background invisible: only the set font pixels change.
    canvas text_only("Y800", 12, 12, 0, 0x40);
    text_only.draw(at(0, 0), 1, "A", colors(white, none));
    EXPECT_EQ(text_only.px(0, 0), 0x40);   // margin
    EXPECT_EQ(text_only.px(1, 1), 0x40);   // unset font pixel
    EXPECT_EQ(text_only.px(3, 1), 255);    // set font pixel
    EXPECT_EQ(text_only.px(9, 1), 0x40);   // gap

    // Text invisible: the text shows as holes in the background.
    canvas holes("Y800", 12, 12, 0, 0x40);
    holes.draw(at(0, 0), 1, "A", colors(none, white));
    EXPECT_EQ(holes.px(0, 0), 255);
    EXPECT_EQ(holes.px(1, 1), 255);
    EXPECT_EQ(holes.px(3, 1), 0x40);
    EXPECT_EQ(holes.px(9, 1), 255);
}

// One pixel: in a glyph row of the full block (0xDB) with invisible text, only the left margin
// column takes the background colour (the gap column lies beyond the image's width).
std::vector<uint8_t> one_pixel(const char* code, int32_t w, int32_t x, uint32_t colour, uint8_t fill)
{
    canvas c(code, w, 2, 0, fill);
    c.draw(at(x, 0), 1, "\xDB", colors(none, colour));
    return {c.bytes.begin() + c.pitch, c.bytes.end()};
}

TEST(DrawText, OnePixelOfEveryWriterClass)
{
    // R 200, G 100, B 50, alpha 0x80: grey 124 (0x7C); Y 123, U 85, V 183.
    constexpr uint32_t colour = 0x803264C8;
    struct row
    {
        const char* code;
        int32_t w, x;
        std::vector<uint8_t> want;
    };
    const std::vector<row> rows = {
        {"Y800", 3, 1, {0xFF, 0x7C, 0xFF}},
        {"BA81", 1, 0, {0x7C}},
        {"I420", 2, 1, {0xFF, 0x7C}},
        {"YU8p", 2, 0, {0x7C, 0xFF}},
        {"Y10 ", 2, 1, {0xFF, 0xFF, 0xF0, 0x01}},
        {"BA12", 1, 0, {0xC0, 0x07}},
        {"Y16 ", 1, 0, {0x00, 0x7C}},
        {"YUGp", 1, 0, {0x00, 0x7C}},
        {"Y10P", 4, 2, {0xFF, 0xFF, 0x7C, 0xFF, 0xCF}},
        {"Y10p", 4, 1, {0xFF, 0xC3, 0xF7, 0xFF, 0xFF}},
        {"Y12P", 2, 0, {0x7C, 0xF0, 0xFF}},
        {"GRCP", 2, 1, {0xFF, 0x0F, 0x7C}},
        {"Y1DP", 2, 1, {0xFF, 0x7C, 0x00}},
        {"Y12p", 2, 1, {0xFF, 0x0F, 0x7C}},
        {"YUY2", 2, 0, {123, 85, 0xFF, 183}},
        {"YUY2", 2, 1, {0xFF, 85, 123, 183}},
        {"UYVY", 2, 1, {85, 0xFF, 183, 123}},
        {"Y411", 4, 2, {85, 0xFF, 0xFF, 183, 123, 0xFF}},
        {"Y412", 4, 3, {0xFF, 0xFF, 85, 0xFF, 123, 183}},
        {"BGR3", 1, 0, {50, 100, 200}},
        {"BGR4", 1, 0, {50, 100, 200, 0x80}},
        {"RGB6", 1, 0, {0x00, 50, 0x00, 100, 0x00, 200, 0xFF, 0xFF}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.code << " x=" << r.x);
        std::vector<uint8_t> got = one_pixel(r.code, r.w, r.x, colour, 0xFF);
        got.resize(r.want.size());
        EXPECT_EQ(got, r.want);
    }
}

TEST(DrawText, WhiteInDeepFormats)
{
    // Grey of white is 255: shifted, not scaled by 257.
    EXPECT_EQ(one_pixel("Y16 ", 1, 0, white, 0), (std::vector<uint8_t>{0x00, 0xFF}));
    EXPECT_EQ(one_pixel("Y10 ", 1, 0, white, 0), (std::vector<uint8_t>{0xFC, 0x03}));  // 1020
    EXPECT_EQ(one_pixel("Y12 ", 1, 0, white, 0), (std::vector<uint8_t>{0xF0, 0x0F}));  // 4080
    // RGB6 alpha is always 0xFFFF.
    EXPECT_EQ(one_pixel("RGB6", 1, 0, 0x01020304, 0), (std::vector<uint8_t>{0, 2, 0, 3, 0, 4, 0xFF, 0xFF}));
    // White in YUV: Y 254, U and V 128.
    EXPECT_EQ(one_pixel("YUY2", 2, 0, white, 0), (std::vector<uint8_t>{254, 128, 0, 128}));
}

TEST(DrawText, BottomUpImage)
{
    canvas c("Y800", 12, 12, 0, 0);
    img_descriptor flipped = flip_vertically(c.image);
    draw_text(flipped, at(0, 0), 1, "A", 1, colors(white, white));
    // Row 0 of the bottom-up view is the last row in memory.
    EXPECT_EQ(c.px(0, 11), 255);
    EXPECT_EQ(c.px(0, 0), 0);
    EXPECT_EQ(c.px(0, 2), 255);  // bottom margin of the box
    EXPECT_EQ(c.px(0, 1), 0);
}

// Every writer, at widths that are not whole pixel groups, drawn at many positions: no byte past
// a row's line bytes (the padding up to the pitch) is ever written.
TEST(DrawText, NeverWritesPastARow)
{
    const char* codes[] = {"Y800", "BA81", "I420", "YV12", "YU8p", "SGB6", "Y10 ", "BG10", "Y12 ", "RG12", "Y16 ",
                           "BA16", "YUGp", "Y10P", "GRAP", "Y10p", "BGAp", "Y12P", "GBCP", "Y1DP", "RGDP", "Y12p",
                           "GRCp", "YUY2", "UYVY", "Y411", "Y412", "BGR3", "BGR4", "RGB6"};
    constexpr int32_t guard = 8;
    constexpr uint8_t fill = 0x5A;
    for (const char* code : codes) {
        for (int32_t w = 1; w <= 9; ++w) {
            for (int32_t h : {1, 2, 11}) {
                for (uint64_t position : {at(0, 0), at(-1, -1), at(w - 1, h - 1), at(w / 2, 0)}) {
                    for (int32_t scale : {1, 2}) {
                        canvas c(code, w, h, guard, fill);
                        c.draw(position, scale, "AB\xB1", colors(white, 0xFF102030));
                        for (int32_t y = 0; y < h; ++y) {
                            for (int32_t i = c.line; i < c.pitch; ++i) {
                                ASSERT_EQ(c.bytes[static_cast<std::size_t>(y * c.pitch + i)], fill)
                                    << code << " w=" << w << " h=" << h << " row " << y << " byte " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(DrawText, PackedWriterKeepsTheNeighboursBits)
{
    // 12Packed at an even column: byte 1's high nibble (the odd neighbour's low bits) stays.
    EXPECT_EQ(one_pixel("Y12P", 2, 0, white, 0xA5), (std::vector<uint8_t>{0xFF, 0xA0, 0xA5}));
    // 10p at column 3 of a group: bits 30..39 only (1020: the two lowest bits are 0).
    EXPECT_EQ(one_pixel("Y10p", 4, 3, white, 0xFF), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x3F, 0xFF}));
    // MIPI 12: the shared low-nibble byte is cleared.
    EXPECT_EQ(one_pixel("Y1DP", 2, 0, white, 0x11), (std::vector<uint8_t>{0xFF, 0x11, 0x00}));
}

} // namespace
} // namespace img
