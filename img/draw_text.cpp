/*
 * Renders a run of 8x8 font characters into the first plane of an image whose format has a pixel
 * writer, clipping at the right and bottom edges. draw_text checks its arguments, maps the format
 * code to a writer kind through a linear table, converts both colours once into pens and fills a
 * layout; dispatch then runs the draw instantiation for that kind. draw walks the box top to
 * bottom (a margin row, 8 x scale glyph rows, a margin row). Each row is a row_bytes view whose
 * length comes from get_plane_line_bytes, so every byte store is checked against the row's end.
 * put_pixel holds the byte and bit placement for each format, chosen at compile time.
 */
#include "img/draw_text.h"

#include "img/fourcc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace img {
namespace {

using namespace fourcc;

// Every value except none has a branch in put_pixel and an entry in the dispatch list in
// draw_text; a kind left out of that list would draw nothing.
enum class writer
{
    none,
    u8,
    u16_10,
    u16_12,
    u16_16,
    mipi10,
    p10,
    packed12,
    mipi12,
    p12,
    yuy2,
    uyvy,
    y411,
    y412,
    bgr3,
    bgr4,
    rgb6,
};

struct writer_row
{
    uint32_t code;
    writer kind;
};

// Maps each supported format code to its writer. The declared size must equal the entry count,
// because surplus slots would be zero rows with kind none. Planar formats such as I420 use u8
// because only plane 0 is written.
constexpr std::array<writer_row, 57> writers{{
    {Y800, writer::u8},       {BA81, writer::u8},       {GBRG, writer::u8},       {GRBG, writer::u8},
    {RGGB, writer::u8},       {I420, writer::u8},       {YV12, writer::u8},       {YU8p, writer::u8},
    {SGB6, writer::u8},       {Y10, writer::u16_10},    {BG10, writer::u16_10},   {GB10, writer::u16_10},
    {BA10, writer::u16_10},   {RG10, writer::u16_10},   {Y12, writer::u16_12},    {BG12, writer::u16_12},
    {GB12, writer::u16_12},   {BA12, writer::u16_12},   {RG12, writer::u16_12},   {Y16, writer::u16_16},
    {BG16, writer::u16_16},   {GB16, writer::u16_16},   {BA16, writer::u16_16},   {RG16, writer::u16_16},
    {YUGp, writer::u16_16},   {Y10P, writer::mipi10},   {BGAP, writer::mipi10},   {GBAP, writer::mipi10},
    {GRAP, writer::mipi10},   {RGAP, writer::mipi10},   {Y10p, writer::p10},      {BGAp, writer::p10},
    {GBAp, writer::p10},      {GRAp, writer::p10},      {RGAp, writer::p10},      {Y12P, writer::packed12},
    {BGCP, writer::packed12}, {GBCP, writer::packed12}, {GRCP, writer::packed12}, {RGCP, writer::packed12},
    {Y1DP, writer::mipi12},   {BGDP, writer::mipi12},   {GBDP, writer::mipi12},   {GRDP, writer::mipi12},
    {RGDP, writer::mipi12},   {Y12p, writer::p12},      {BGCp, writer::p12},      {GBCp, writer::p12},
    {GRCp, writer::p12},      {RGCp, writer::p12},      {YUY2, writer::yuy2},     {UYVY, writer::uyvy},
    {Y411, writer::y411},     {Y412, writer::y412},     {BGR3, writer::bgr3},     {BGR4, writer::bgr4},
    {RGB6, writer::rgb6},
}};

// Linear search; a code not in the table yields none, which makes draw_text return without
// drawing.
writer writer_for(uint32_t code) noexcept
{
    const auto* it = std::find_if(writers.begin(), writers.end(), [code](const writer_row& r) { return r.code == code; });
    return it != writers.end() ? it->kind : writer::none;
}

// One colour in every form a writer needs, converted once per call.
struct pen
{
    // False when alpha is 0; an invisible pen is skipped pixel by pixel, so the image keeps its
    // own pixels there.
    bool visible = false;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    uint8_t grey = 0;
    uint8_t y = 0, u = 0, v = 0;
};

// Splits 0xAABBGGRR into channels and derives every form the writers use. Grey comes from float
// BT.601 weights and serves mono and Bayer formats. Y, U and V come from 8-bit integer weights,
// with 128 (32768 >> 8) added to the chroma. For white, Y is 65025 >> 8 = 254 and U = V = 128; for
// pure red, V is (33405 + 32768) >> 8 = 258, which is clamped to 255.
pen make_pen(uint32_t rgba) noexcept
{
    pen p;
    p.r = static_cast<uint8_t>(rgba);
    p.g = static_cast<uint8_t>(rgba >> 8);
    p.b = static_cast<uint8_t>(rgba >> 16);
    p.a = static_cast<uint8_t>(rgba >> 24);
    p.visible = p.a != 0;
    const float grey = (0.299f * p.r + 0.587f * p.g) + 0.114f * p.b;
    // The min keeps any float rounding above 255 from leaving uint8 range in the cast.
    p.grey = static_cast<uint8_t>(std::min(255.0f, grey));
    const int r = p.r, g = p.g, b = p.b;
    p.y = static_cast<uint8_t>((76 * r + 150 * g + 29 * b) >> 8);
    p.u = static_cast<uint8_t>(std::clamp((131 * b - 44 * r - 86 * g + 32768) >> 8, 0, 255));
    p.v = static_cast<uint8_t>(std::clamp((131 * r - 109 * g - 21 * b + 32768) >> 8, 0, 255));
    return p;
}

// One image row; `bytes` is the row's length under the image-size rule. Every write is checked
// against it, so the pixel groups of a partial group at the row's end never reach past it.
struct row_bytes
{
    uint8_t* data;
    int64_t bytes;

    void put(int64_t index, uint8_t value) const noexcept
    {
        // Indices at or past the row's length are dropped; x is never negative here, so only the
        // upper bound needs checking.
        if (index < bytes) {
            data[index] = value;
        }
    }

    // Little-endian, low byte first; each half is checked on its own, so a value straddling the
    // row's end keeps its low byte.
    void put_u16(int64_t index, uint16_t value) const noexcept
    {
        put(index, static_cast<uint8_t>(value));
        put(index + 1, static_cast<uint8_t>(value >> 8));
    }

    // Replaces `count` bits from bit `offset` (little-endian bit order) by the low bits of value.
    void put_bits(int64_t offset, int count, uint32_t value) const noexcept
    {
        // Works byte by byte, each pass taking as many bits as fit between the current bit and the
        // end of its byte. For offset 50 and count 10, the first pass writes bits 2-7 of byte 6
        // with value bits 0-5, and the second writes bits 0-3 of byte 7 with value bits 6-9.
        for (int done = 0; done < count;) {
            const int64_t index = (offset + done) / 8;
            const int shift = static_cast<int>((offset + done) % 8);
            const int take = std::min(8 - shift, count - done);
            const auto mask = static_cast<uint8_t>(((1u << take) - 1) << shift);
            if (index < bytes) {
                // Bits outside the mask keep their old content, so neighbouring pixels packed into
                // the same byte survive.
                data[index] = static_cast<uint8_t>((data[index] & ~mask) | (((value >> done) << shift) & mask));
            }
            done += take;
        }
    }
};

// Writes one pixel at pixel index x in format W; each branch turns x into the byte or bit offsets
// of its layout. Low sample bits below the 8 bits of the pen are filled with zeros, so a 10-bit
// pixel gets grey << 2, and 255 becomes 1020.
template <writer W>
void put_pixel(const row_bytes& row, int64_t x, const pen& p) noexcept
{
    if constexpr (W == writer::u8) {
        row.put(x, p.grey);
    } else if constexpr (W == writer::u16_10) {
        row.put_u16(2 * x, static_cast<uint16_t>(p.grey << 2));
    } else if constexpr (W == writer::u16_12) {
        row.put_u16(2 * x, static_cast<uint16_t>(p.grey << 4));
    } else if constexpr (W == writer::u16_16) {
        row.put_u16(2 * x, static_cast<uint16_t>(p.grey << 8));
    } else if constexpr (W == writer::mipi10) {
        // Four pixels share five bytes: bytes 0-3 hold each pixel's high 8 bits, and byte 4 holds
        // their low 2-bit pairs at bit 2k. For x = 5 the group starts at 5, the high byte goes to
        // byte 6 and the low bits to bits 2-3 of byte 9.
        const int64_t group = x / 4 * 5;
        const int64_t k = x % 4;
        row.put(group + k, p.grey);
        row.put_bits((group + 4) * 8 + 2 * k, 2, 0);
    } else if constexpr (W == writer::p10) {
        // Four 10-bit pixels fill 40 bits back to back; x = 5 starts at bit 40 + 10 = 50.
        row.put_bits(x / 4 * 40 + x % 4 * 10, 10, uint32_t{p.grey} << 2);
    } else if constexpr (W == writer::packed12) {
        // Two pixels share three bytes. The even pixel's high byte comes first, with its low
        // nibble in the low half of the middle byte. The odd pixel's high byte comes last, with
        // its low nibble in the middle byte's high half.
        const int64_t group = x / 2 * 3;
        if (x % 2 == 0) {
            row.put(group, p.grey);
            row.put_bits((group + 1) * 8, 4, 0);
        } else {
            row.put(group + 2, p.grey);
            row.put_bits((group + 1) * 8 + 4, 4, 0);
        }
    } else if constexpr (W == writer::mipi12) {
        // Two pixels share three bytes: high bytes at group and group + 1, and the shared
        // low-nibble byte at group + 2.
        const int64_t group = x / 2 * 3;
        row.put(group + x % 2, p.grey);
        row.put(group + 2, 0);
    } else if constexpr (W == writer::p12) {
        // Two 12-bit pixels per 24 bits, with grey widened to 12 bits by << 4.
        row.put_bits(x / 2 * 24 + x % 2 * 12, 12, uint32_t{p.grey} << 4);
    } else if constexpr (W == writer::yuy2 || W == writer::uyvy) {
        // YUY2: Y0 U Y1 V; UYVY: U Y0 V Y1.
        constexpr int64_t y_at = W == writer::yuy2 ? 0 : 1;
        constexpr int64_t u_at = W == writer::yuy2 ? 1 : 0;
        // Two pixels share four bytes and one U/V pair, so drawing either pixel sets the chroma of
        // both to this pen's U and V.
        const int64_t group = x / 2 * 4;
        row.put(group + y_at + 2 * (x % 2), p.y);
        row.put(group + u_at, p.u);
        row.put(group + u_at + 2, p.v);
    } else if constexpr (W == writer::y411 || W == writer::y412) {
        // Y411: U Y0 Y1 V Y2 Y3; Y412: Y0 Y1 U Y2 Y3 V.
        constexpr std::array<int64_t, 4> y_at = W == writer::y411 ? std::array<int64_t, 4>{1, 2, 4, 5}
                                                                  : std::array<int64_t, 4>{0, 1, 3, 4};
        constexpr int64_t u_at = W == writer::y411 ? 0 : 2;
        constexpr int64_t v_at = W == writer::y411 ? 3 : 5;
        // Four pixels share six bytes and one U/V pair; x % 4 picks the Y byte from the position
        // table above.
        const int64_t group = x / 4 * 6;
        row.put(group + y_at[static_cast<std::size_t>(x % 4)], p.y);
        row.put(group + u_at, p.u);
        row.put(group + v_at, p.v);
    } else if constexpr (W == writer::bgr3) {
        row.put(3 * x, p.b);
        row.put(3 * x + 1, p.g);
        row.put(3 * x + 2, p.r);
    } else if constexpr (W == writer::bgr4) {
        row.put(4 * x, p.b);
        row.put(4 * x + 1, p.g);
        row.put(4 * x + 2, p.r);
        row.put(4 * x + 3, p.a);
    } else if constexpr (W == writer::rgb6) {
        // Eight bytes per pixel: B, G and R widened to 16 bits by << 8, then a fourth word that is
        // always 0xFFFF rather than the pen's alpha.
        row.put_u16(8 * x, static_cast<uint16_t>(p.b << 8));
        row.put_u16(8 * x + 2, static_cast<uint16_t>(p.g << 8));
        row.put_u16(8 * x + 4, static_cast<uint16_t>(p.r << 8));
        row.put_u16(8 * x + 6, 0xFFFF);
    }
}

// Everything a draw call reads, fixed before dispatch: the image size, the box's top-left corner
// (x and y both non-negative by then), its saturated width, the scale and both pens.
struct layout
{
    int64_t width;
    int64_t height;
    int64_t x;
    int64_t y;
    int64_t box_width;
    int64_t scale;
    const uint8_t* text;
    uint64_t length;
    pen fg;
    pen bg;
};

// Fills the top or bottom margin row with the background, from x to the box's end or the image's
// right edge, whichever comes first. An invisible background skips the row, so text drawn in the
// foreground alone never touches the margins.
template <writer W>
void draw_margin_row(const row_bytes& row, const layout& l) noexcept
{
    if (!l.bg.visible) {
        return;
    }
    const int64_t end = l.x + std::min(l.width - l.x, l.box_width);
    if constexpr (W == writer::u8) {
        // A plain fill is equivalent here: u8 formats store one byte per pixel, their plane-0 line
        // length equals the width, and end never passes the width.
        std::memset(row.data + l.x, l.bg.grey, static_cast<std::size_t>(end - l.x));
    } else {
        for (int64_t col = l.x; col < end; ++col) {
            put_pixel<W>(row, col, l.bg);
        }
    }
}

// Draws one glyph row across the whole text. It puts a background column for the left margin, then
// for each character its 8 font bits from bit 7 (left) to bit 0, each repeated scale times, then a
// one-column background gap. Columns stop at the image's right edge, so a long string is cut
// mid-glyph. col advances even for an invisible pen so later pixels keep their places.
template <writer W>
void draw_glyph_row(const row_bytes& row, const layout& l, int glyph_row) noexcept
{
    int64_t col = l.x;
    auto put = [&](const pen& p) {
        if (p.visible) {
            put_pixel<W>(row, col, p);
        }
        ++col;
    };
    put(l.bg);  // left margin
    for (uint64_t i = 0; i < l.length && col < l.width; ++i) {
        // Each character byte indexes its own 8-row glyph; bytes above 127 use the upper half of
        // the 256-glyph font.
        const uint8_t bits = font_8x8[l.text[i] * 8 + glyph_row];
        for (int bit = 7; bit >= 0; --bit) {
            const pen& p = (bits >> bit) & 1 ? l.fg : l.bg;
            for (int64_t s = 0; s < l.scale; ++s) {
                if (col >= l.width) {
                    return;
                }
                put(p);
            }
        }
        if (col >= l.width) {
            return;
        }
        put(l.bg);  // gap
    }
}

// Row y of plane 0 starts at data + y * pitch, computed in 64 bits. The box is 8 x scale + 2 rows:
// a margin row at l.y, the glyph rows, then a margin row. Once y reaches the image height the
// remaining rows are skipped. For scale 2 at l.y = 10, the glyph rows are 11-26 and the bottom
// margin is row 27.
template <writer W>
void draw(const img_descriptor& image, const layout& l, int64_t row_length) noexcept
{
    const img_plane& plane = image.planes[0];
    auto row_at = [&](int64_t y) {
        return row_bytes{plane.data + static_cast<std::ptrdiff_t>(y * plane.pitch), row_length};
    };
    int64_t y = l.y;
    draw_margin_row<W>(row_at(y), l);
    for (int glyph_row = 0; glyph_row < 8; ++glyph_row) {
        for (int64_t s = 0; s < l.scale; ++s) {
            if (++y >= l.height) {
                return;
            }
            draw_glyph_row<W>(row_at(y), l, glyph_row);
        }
    }
    if (++y < l.height) {
        draw_margin_row<W>(row_at(y), l);
    }
}

// A comma fold over the writer list: only the entry equal to kind runs draw, while the others
// yield void(), so each listed writer gets its own compile-time draw.
template <writer... Ws>
void dispatch(writer kind, const img_descriptor& image, const layout& l, int64_t row_length) noexcept
{
    ((kind == Ws ? draw<Ws>(image, l, row_length) : void()), ...);
}

// (8s + 1) x n + 1, saturated: only its comparison with the image width matters.
int64_t box_width_of(int64_t scale, uint64_t length) noexcept
{
    // Saturating at 2^40 keeps per_char * length from overflowing; any int32 image width is far
    // below it, so a saturated box is simply wider than the image.
    constexpr int64_t limit = int64_t{1} << 40;
    // Each character takes 8 x scale columns plus a gap; scale 2 and 3 characters give 17 x 3 + 1
    // = 52 columns, the 1 being the left margin.
    const int64_t per_char = 8 * scale + 1;
    if (length >= static_cast<uint64_t>(limit / per_char)) {
        return limit;
    }
    return per_char * static_cast<int64_t>(length) + 1;
}

} // namespace

// Every early return leaves the image unchanged.
void draw_text(img_descriptor& image, uint64_t position, int32_t scale, const char* text, uint64_t length,
               uint64_t colors) noexcept
{
    // Both halves are read as two's-complement 32-bit values, so 0xFFFFFFFF in either half is -1,
    // the centring request.
    auto x = static_cast<int32_t>(static_cast<uint32_t>(position));
    auto y = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
    if (length == 0 || scale <= 0 || text == nullptr) {
        return;
    }
    // Only -1 may be negative; a box starting at or beyond the right or bottom edge is rejected
    // before any row is touched.
    if (x >= image.width || y >= image.height || x < -1 || y < -1) {
        return;
    }
    if (image.width <= 0 || image.height <= 0 || image.planes[0].data == nullptr) {
        return;
    }
    const writer kind = writer_for(image.fourcc);
    if (kind == writer::none) {
        return;
    }

    layout l{};
    l.width = image.width;
    l.height = image.height;
    l.scale = scale;
    l.text = reinterpret_cast<const uint8_t*>(text);
    l.length = length;
    l.fg = make_pen(static_cast<uint32_t>(colors));
    l.bg = make_pen(static_cast<uint32_t>(colors >> 32));
    l.box_width = box_width_of(scale, length);
    const int64_t box_height = 8 * int64_t{scale} + 2;
    // Centring example: an image 100 wide and a 52-column box give x = 24; a box as wide as the
    // image or wider starts at column 0 and is clipped on the right.
    l.x = x != -1 ? x : (l.box_width < l.width ? (l.width - l.box_width) / 2 : 0);
    // Scale 2 makes the box 18 rows tall, so in a 50-row image y = (50 - 18) / 2 = 16.
    l.y = y != -1 ? y : (box_height < l.height ? (l.height - box_height) / 2 : 0);
    // With both alphas 0 no byte would change.
    if (!l.fg.visible && !l.bg.visible) {
        return;
    }

    // This length bounds every write. For packed formats it is width x bits / 8, truncated: a
    // 6-pixel Y10P row has 7 bytes, so the low bits of pixel 5, at byte 9, are dropped.
    const int64_t row_length = get_plane_line_bytes(image.fourcc, image.width, 0);
    dispatch<writer::u8, writer::u16_10, writer::u16_12, writer::u16_16, writer::mipi10, writer::p10,
             writer::packed12, writer::mipi12, writer::p12, writer::yuy2, writer::uyvy, writer::y411, writer::y412,
             writer::bgr3, writer::bgr4, writer::rgb6>(kind, image, l, row_length);
}

} // namespace img
