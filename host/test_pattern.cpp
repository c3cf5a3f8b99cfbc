/*
 * Draws synthetic camera frames in a set of PFNC pixel formats, where each pixel's value follows
 * from its position, channel and frame number. pattern_base and pattern_sample compute a channel's
 * value; gather collects one group of samples for a format, the format's encoder packs them into
 * bytes, and draw_row copies the groups into one row. draw_test_pattern looks the code up in the
 * formats table, checks the buffer, then draws row by row at the given pitch. For 4:2:0 formats it
 * instead fills packed Y and chroma planes through draw_420.
 */
#include "host/test_pattern.h"

#include <img/pfnc.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zt5::host {
namespace {


using enum pattern_channel;

// Selects how gather and the drawers lay out a format's samples.
enum class family : uint8_t
{
    mono,
    bayer,
    bgr,
    yuv_packed,  // one plane of Y and chroma groups
    yuv_420,     // a Y plane, then chroma at half width and half height
};

// Bayer formats: the colour of the top-left cell.
enum class cfa : uint8_t
{
    none,
    bg,
    gb,
    gr,
    rg,
};

// 4:2:0 formats: how the chroma follows the Y plane.
enum class chroma : uint8_t
{
    none,
    u_then_v,        // two planes
    v_then_u,        // two planes
    vu_interleaved,  // one plane of V, U pairs
};

// Samples of one group in, its bytes out. Raw formats pass one sample per pixel, already at
// the format's depth; BGR formats pass blue, green, red at 16 bits; YUV formats pass the Y of
// each pixel, then U and V, at 8 bits.
using group_encoder = void (*)(const uint16_t* s, uint8_t* out);

// One table row: how a PFNC code is sampled and packed. An encoder call turns group_pixels pixels
// into group_bytes bytes; 4:2:0 rows have no encoder and are drawn by draw_420 instead.
struct pattern_format
{
    uint32_t pfnc;
    family kind;
    // Meaningful depth of each sample; gather shifts the 16-bit pattern sample right by 16 minus
    // this.
    uint8_t sample_bits;
    uint8_t bits_per_pixel;  // storage bits; rows are floor(width x bits / 8) bytes
    // Pixels per encoder call; draw_row steps x by this and the byte offset by group_bytes.
    uint8_t group_pixels;
    uint8_t group_bytes;
    group_encoder encode;
    cfa bayer = cfa::none;
    chroma planes = chroma::none;
};

// Keeps the low byte only; raw 8-bit samples already fit, since gather has shifted them down to 8
// bits.
void put_8(const uint16_t* s, uint8_t* o)
{
    o[0] = static_cast<uint8_t>(s[0]);
}

// Little-endian: low byte first.
void put_16(const uint16_t* s, uint8_t* o)
{
    o[0] = static_cast<uint8_t>(s[0]);
    o[1] = static_cast<uint8_t>(s[0] >> 8);
}

// 4 pixels: their bits 9..2 in bytes 0..3, then the bits 1..0 of pixel k in bits 2k+1..2k.
void put_10_mipi(const uint16_t* s, uint8_t* o)
{
    uint8_t low = 0;
    for (int k = 0; k < 4; ++k) {
        o[k] = static_cast<uint8_t>(s[k] >> 2);
        // Example: s[k] = 0x3FF gives o[k] = 0xFF and the value 3 in bits 2k+1..2k of the fifth
        // byte.
        low = static_cast<uint8_t>(low | (s[k] & 3) << (2 * k));
    }
    o[4] = low;
}

// 4 pixels in a 40-bit little-endian group, pixel 0 lowest.
void put_10_pfnc(const uint16_t* s, uint8_t* o)
{
    uint64_t group = 0;
    for (int k = 0; k < 4; ++k) {
        // Pixel k lands at bit 10k; the 64-bit accumulator holds all 40 bits before they are split
        // into bytes.
        group |= static_cast<uint64_t>(s[k]) << (10 * k);
    }
    for (int i = 0; i < 5; ++i) {
        o[i] = static_cast<uint8_t>(group >> (8 * i));
    }
}

// 2 pixels: bits 11..4 of each, then both low nibbles (pixel 0 in the low one).
void put_12_mipi(const uint16_t* s, uint8_t* o)
{
    o[0] = static_cast<uint8_t>(s[0] >> 4);
    o[1] = static_cast<uint8_t>(s[1] >> 4);
    // Example: s = {0xABC, 0x123} gives bytes 0xAB, 0x12, 0x3C.
    o[2] = static_cast<uint8_t>((s[0] & 15) | (s[1] & 15) << 4);
}

// 2 pixels: bits 11..4 of pixel 0, both low nibbles, bits 11..4 of pixel 1.
void put_12_gige(const uint16_t* s, uint8_t* o)
{
    o[0] = static_cast<uint8_t>(s[0] >> 4);
    // Example: s = {0xABC, 0x123} gives bytes 0xAB, 0x3C, 0x12.
    o[1] = static_cast<uint8_t>((s[0] & 15) | (s[1] & 15) << 4);
    o[2] = static_cast<uint8_t>(s[1] >> 4);
}

// 2 pixels in a 24-bit little-endian group, pixel 0 lowest.
void put_12_pfnc(const uint16_t* s, uint8_t* o)
{
    // Example: s = {0xABC, 0x123} gives group 0x123ABC and bytes 0xBC, 0x3A, 0x12.
    const uint32_t group = s[0] | static_cast<uint32_t>(s[1]) << 12;
    o[0] = static_cast<uint8_t>(group);
    o[1] = static_cast<uint8_t>(group >> 8);
    o[2] = static_cast<uint8_t>(group >> 16);
}

void put_bgr8(const uint16_t* s, uint8_t* o)
{
    for (int c = 0; c < 3; ++c) {
        // Top byte of each 16-bit colour sample, in blue, green, red order.
        o[c] = static_cast<uint8_t>(s[c] >> 8);
    }
}

void put_bgra8(const uint16_t* s, uint8_t* o)
{
    put_bgr8(s, o);
    // Alpha is always fully opaque.
    o[3] = 0xFF;
}

void put_bgra16(const uint16_t* s, uint8_t* o)
{
    constexpr uint16_t alpha = 0xFFFF;
    for (int c = 0; c < 4; ++c) {
        // Blue, green and red from s, then the constant alpha, each as a little-endian 16-bit
        // value.
        put_16(c < 3 ? &s[c] : &alpha, o + 2 * c);
    }
}

// YUV groups: s = {Y0, Y1, U, V} or {Y0, Y1, Y2, Y3, U, V}.
void put_yuy2(const uint16_t* s, uint8_t* o)
{
    // Output Y0 U Y1 V; the cast keeps the low byte, and YUV samples are already 8-bit.
    const uint16_t order[] = {s[0], s[2], s[1], s[3]};
    std::transform(order, order + 4, o, [](uint16_t v) { return static_cast<uint8_t>(v); });
}

void put_uyvy(const uint16_t* s, uint8_t* o)
{
    // Output U Y0 V Y1.
    const uint16_t order[] = {s[2], s[0], s[3], s[1]};
    std::transform(order, order + 4, o, [](uint16_t v) { return static_cast<uint8_t>(v); });
}

void put_y411(const uint16_t* s, uint8_t* o)
{
    // Output U Y0 Y1 V Y2 Y3.
    const uint16_t order[] = {s[4], s[0], s[1], s[5], s[2], s[3]};
    std::transform(order, order + 6, o, [](uint16_t v) { return static_cast<uint8_t>(v); });
}

void put_y412(const uint16_t* s, uint8_t* o)
{
    // Output Y0 Y1 U Y2 Y3 V.
    const uint16_t order[] = {s[0], s[1], s[4], s[2], s[3], s[5]};
    std::transform(order, order + 6, o, [](uint16_t v) { return static_cast<uint8_t>(v); });
}

// Row builder for monochrome formats; the Bayer order and chroma layout stay at none.
constexpr pattern_format mono(uint32_t pfnc, uint8_t sample_bits, uint8_t bits, uint8_t pixels, uint8_t bytes,
                              group_encoder encode)
{
    return {pfnc, family::mono, sample_bits, bits, pixels, bytes, encode};
}

// Row builder for Bayer formats; the chroma layout stays at none.
constexpr pattern_format bayer(uint32_t pfnc, cfa order, uint8_t sample_bits, uint8_t bits, uint8_t pixels,
                               uint8_t bytes, group_encoder encode)
{
    return {pfnc, family::bayer, sample_bits, bits, pixels, bytes, encode, order};
}

// One row per PFNC code, in code order within each family.
constexpr pattern_format formats[] = {
    mono(img::pfnc::Mono8, 8, 8, 1, 1, put_8),
    mono(img::pfnc::Mono10, 10, 16, 1, 2, put_16),
    mono(img::pfnc::Mono10p, 10, 10, 4, 5, put_10_pfnc),
    mono(img::pfnc::Mono12, 12, 16, 1, 2, put_16),
    mono(img::pfnc::Mono12p, 12, 12, 2, 3, put_12_pfnc),
    mono(img::pfnc::Mono12Packed, 12, 12, 2, 3, put_12_gige),
    mono(img::pfnc::Mono16, 16, 16, 1, 2, put_16),
    mono(img::pfnc::QxMono10g, 10, 10, 4, 5, put_10_mipi),    // MIPI-style 10-bit
    mono(img::pfnc::QxMono12g, 12, 12, 2, 3, put_12_mipi),    // MIPI-style 12-bit

    bayer(img::pfnc::BayerGR8, cfa::gr, 8, 8, 1, 1, put_8),
    bayer(img::pfnc::BayerRG8, cfa::rg, 8, 8, 1, 1, put_8),
    bayer(img::pfnc::BayerGB8, cfa::gb, 8, 8, 1, 1, put_8),
    bayer(img::pfnc::BayerBG8, cfa::bg, 8, 8, 1, 1, put_8),
    bayer(img::pfnc::BayerGR10, cfa::gr, 10, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerRG10, cfa::rg, 10, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerGB10, cfa::gb, 10, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerBG10, cfa::bg, 10, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerBG10p, cfa::bg, 10, 10, 4, 5, put_10_pfnc),
    bayer(img::pfnc::BayerGB10p, cfa::gb, 10, 10, 4, 5, put_10_pfnc),
    bayer(img::pfnc::BayerGR10p, cfa::gr, 10, 10, 4, 5, put_10_pfnc),
    bayer(img::pfnc::BayerRG10p, cfa::rg, 10, 10, 4, 5, put_10_pfnc),
    bayer(img::pfnc::QxBayerBG10g, cfa::bg, 10, 10, 4, 5, put_10_mipi),  // MIPI-style 10-bit Bayer
    bayer(img::pfnc::QxBayerGB10g, cfa::gb, 10, 10, 4, 5, put_10_mipi),
    bayer(img::pfnc::QxBayerGR10g, cfa::gr, 10, 10, 4, 5, put_10_mipi),
    bayer(img::pfnc::QxBayerRG10g, cfa::rg, 10, 10, 4, 5, put_10_mipi),
    bayer(img::pfnc::BayerGR12, cfa::gr, 12, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerRG12, cfa::rg, 12, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerGB12, cfa::gb, 12, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerBG12, cfa::bg, 12, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerBG12p, cfa::bg, 12, 12, 2, 3, put_12_pfnc),
    bayer(img::pfnc::BayerGB12p, cfa::gb, 12, 12, 2, 3, put_12_pfnc),
    bayer(img::pfnc::BayerGR12p, cfa::gr, 12, 12, 2, 3, put_12_pfnc),
    bayer(img::pfnc::BayerRG12p, cfa::rg, 12, 12, 2, 3, put_12_pfnc),
    bayer(img::pfnc::BayerGR12Packed, cfa::gr, 12, 12, 2, 3, put_12_gige),
    bayer(img::pfnc::BayerRG12Packed, cfa::rg, 12, 12, 2, 3, put_12_gige),
    bayer(img::pfnc::BayerGB12Packed, cfa::gb, 12, 12, 2, 3, put_12_gige),
    bayer(img::pfnc::BayerBG12Packed, cfa::bg, 12, 12, 2, 3, put_12_gige),
    bayer(img::pfnc::QxBayerBG12g, cfa::bg, 12, 12, 2, 3, put_12_mipi),  // MIPI-style 12-bit Bayer
    bayer(img::pfnc::QxBayerGB12g, cfa::gb, 12, 12, 2, 3, put_12_mipi),
    bayer(img::pfnc::QxBayerGR12g, cfa::gr, 12, 12, 2, 3, put_12_mipi),
    bayer(img::pfnc::QxBayerRG12g, cfa::rg, 12, 12, 2, 3, put_12_mipi),
    bayer(img::pfnc::BayerGR16, cfa::gr, 16, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerRG16, cfa::rg, 16, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerGB16, cfa::gb, 16, 16, 1, 2, put_16),
    bayer(img::pfnc::BayerBG16, cfa::bg, 16, 16, 1, 2, put_16),

    {img::pfnc::BGR8, family::bgr, 8, 24, 1, 3, put_bgr8},
    {img::pfnc::BGRa8, family::bgr, 8, 32, 1, 4, put_bgra8},
    {img::pfnc::BGRa16, family::bgr, 16, 64, 1, 8, put_bgra16},

    {img::pfnc::YUV422_8, family::yuv_packed, 8, 16, 2, 4, put_yuy2},
    {img::pfnc::YCbCr422_8, family::yuv_packed, 8, 16, 2, 4, put_yuy2},
    {img::pfnc::YCbCr422_8_CbYCrY, family::yuv_packed, 8, 16, 2, 4, put_uyvy},
    {img::pfnc::YCbCr411_8_CbYYCrYY, family::yuv_packed, 8, 12, 4, 6, put_y411},
    {img::pfnc::YCbCr411_8, family::yuv_packed, 8, 12, 4, 6, put_y412},
    {img::pfnc::YCbCr420_8_YY_CrCb_Semiplanar, family::yuv_420, 8, 12, 1, 1, nullptr, cfa::none,
     chroma::vu_interleaved},
    {img::pfnc::Planar_I420, family::yuv_420, 8, 12, 1, 1, nullptr, cfa::none, chroma::u_then_v},        // I420
    {img::pfnc::Planar_YV12, family::yuv_420, 8, 12, 1, 1, nullptr, cfa::none, chroma::v_then_u},        // YV12
};

// PFNC codes in table order, built at compile time so pattern_formats can return a span over
// static storage.
constexpr auto format_codes = [] {
    std::array<uint32_t, std::size(formats)> codes{};
    for (size_t i = 0; i < codes.size(); ++i) {
        codes[i] = formats[i].pfnc;
    }
    return codes;
}();

// Linear search; returns the first row with the code, or nullptr when the table has none.
const pattern_format* find_format(uint32_t pfnc) noexcept
{
    const auto* it = std::find_if(std::begin(formats), std::end(formats),
                                  [pfnc](const pattern_format& f) { return f.pfnc == pfnc; });
    return it != std::end(formats) ? it : nullptr;
}

// Colour of cell (x, y) of a 2 x 2 Bayer tile, rows then columns.
pattern_channel bayer_cell(cfa order, uint32_t x, uint32_t y) noexcept
{
    // Indexed by cfa minus one, since cfa::none is 0 and has no tile; only Bayer rows call this.
    static constexpr pattern_channel tiles[4][2][2] = {
        {{blue, green}, {green, red}},  // bg
        {{green, blue}, {red, green}},  // gb
        {{green, red}, {blue, green}},  // gr
        {{red, green}, {green, blue}},  // rg
    };
    // x & 1 and y & 1 pick the cell, so the tile repeats every two pixels in each direction.
    return tiles[static_cast<int>(order) - 1][y & 1][x & 1];
}

// The samples of the group starting at pixel x0 of row y, as `group_encoder` takes them;
// pixels past the width are 0.
void gather(const pattern_format& f, uint32_t x0, uint32_t y, uint32_t frame, uint32_t width, uint16_t* s) noexcept
{
    // Example: a 10-bit format shifts by 6, keeping the top 10 bits of the 16-bit sample, so its
    // high 8 bits still equal pattern_base.
    const int shift = 16 - f.sample_bits;
    switch (f.kind) {
    case family::mono:
    case family::bayer:
        for (uint32_t i = 0; i < f.group_pixels; ++i) {
            const uint32_t x = x0 + i;
            const pattern_channel c = f.kind == family::mono ? grey : bayer_cell(f.bayer, x, y);
            // Pixels past the width in a final partial group are 0.
            s[i] = x < width ? static_cast<uint16_t>(pattern_sample(c, x, y, frame) >> shift) : 0;
        }
        break;
    case family::bgr:
        // BGR groups are one pixel wide and draw_row only calls gather with x0 below the width, so
        // there is no padding here.
        s[0] = pattern_sample(blue, x0, y, frame);
        s[1] = pattern_sample(green, x0, y, frame);
        s[2] = pattern_sample(red, x0, y, frame);
        break;
    case family::yuv_packed:
        for (uint32_t i = 0; i < f.group_pixels; ++i) {
            // Y uses the grey base; U and V come from the blue and red bases at the group's first
            // pixel, so each group shares one chroma pair.
            s[i] = x0 + i < width ? pattern_base(grey, x0 + i, y, frame) : 0;
        }
        s[f.group_pixels] = pattern_base(blue, x0, y, frame);
        s[f.group_pixels + 1] = pattern_base(red, x0, y, frame);
        break;
    case family::yuv_420:
        // 4:2:0 frames are drawn by draw_420 and never pass through gather.
        break;
    }
}

uint64_t row_bytes(const pattern_format& f, uint32_t width) noexcept
{
    // Floors: Mono10p at width 10 gives 100 / 8 = 12 bytes, not 12.5.
    return static_cast<uint64_t>(width) * f.bits_per_pixel / 8;
}

void draw_row(const pattern_format& f, uint32_t width, uint32_t y, uint32_t frame, std::byte* row,
              uint64_t bytes) noexcept
{
    // Sized for the largest cases: six samples in for 4:1:1 YUV, eight bytes out for BGRa16.
    uint16_t samples[6];
    uint8_t group[8];
    uint64_t offset = 0;
    // Stops at whichever ends first, the pixels or the row's byte count.
    for (uint32_t x0 = 0; x0 < width && offset < bytes; x0 += f.group_pixels, offset += f.group_bytes) {
        gather(f, x0, y, frame, width, samples);
        f.encode(samples, group);
        // A last group may be cut short: Mono10p at width 10 writes groups at offsets 0, 5 and 10,
        // and the third keeps only 2 of its 5 bytes, with pixels 10 and 11 gathered as 0.
        std::memcpy(row + offset, group, std::min<uint64_t>(f.group_bytes, bytes - offset));
    }
}

// Plane offsets and rows follow the plane rule: row bytes (width x plane bits / divisor) / 8,
// plane bytes (height x row bytes) / vertical divisor.
void draw_420(const pattern_format& f, uint32_t width, uint32_t height, uint32_t frame, std::byte* dst) noexcept
{
    // Y plane: one byte per pixel, rows packed at width bytes with no pitch.
    const uint64_t luma_bytes = static_cast<uint64_t>(width) * height;
    for (uint32_t y = 0; y < height; ++y) {
        std::byte* row = dst + static_cast<uint64_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            row[x] = std::byte{pattern_base(grey, x, y, frame)};
        }
    }
    const bool interleaved = f.planes == chroma::vu_interleaved;
    // An interleaved row holds width / 2 V,U pairs, so width bytes; a planar chroma row holds
    // width / 2 bytes.
    const uint64_t chroma_pitch = interleaved ? static_cast<uint64_t>(width) * 16 / 2 / 8 : width / 2;
    std::byte* first = dst + luma_bytes;
    // Example for planar layouts: width 8, height 4 puts Y at 0..31, the first chroma plane at 32
    // with pitch 4 for 8 bytes and the second at 40, 48 bytes in all, as pattern_frame_bytes
    // counts.
    std::byte* second = first + static_cast<uint64_t>(height) * chroma_pitch / 2;
    std::byte* u_plane = f.planes == chroma::u_then_v ? first : second;
    std::byte* v_plane = f.planes == chroma::u_then_v ? second : first;
    for (uint32_t r = 0; r < height / 2; ++r) {
        for (uint32_t c = 0; c < width / 2; ++c) {
            // One chroma pair per 2 x 2 block, taken at the block's top-left pixel.
            const auto u = std::byte{pattern_base(blue, 2 * c, 2 * r, frame)};
            const auto v = std::byte{pattern_base(red, 2 * c, 2 * r, frame)};
            if (interleaved) {
                // V comes before U in each pair.
                first[r * chroma_pitch + 2 * c] = v;
                first[r * chroma_pitch + 2 * c + 1] = u;
            } else {
                u_plane[r * chroma_pitch + c] = u;
                v_plane[r * chroma_pitch + c] = v;
            }
        }
    }
}

} // namespace

// The 8-bit value of a channel at (x, y) in a frame; sums wrap modulo 256 and each channel moves
// with the frame at its own rate. Example: blue at x 0, y 1, frame 0 is 0 - 1, which wraps to 255.
uint8_t pattern_base(pattern_channel channel, uint32_t x, uint32_t y, uint32_t frame) noexcept
{
    uint32_t value = 0;
    switch (channel) {
    case grey: value = x + y + 2 * frame; break;
    case red: value = x + 2 * frame; break;
    case green: value = y + frame; break;
    case blue: value = x - y + 3 * frame; break;
    }
    return static_cast<uint8_t>(value);
}

uint16_t pattern_sample(pattern_channel channel, uint32_t x, uint32_t y, uint32_t frame) noexcept
{
    // The low byte mixes position, frame and channel so all 16 bits vary, while the high byte
    // stays pattern_base.
    const uint32_t low = 97 * x + 59 * y + 5 * frame + 64 * static_cast<uint32_t>(channel);
    return static_cast<uint16_t>(pattern_base(channel, x, y, frame) << 8 | (low & 0xFF));
}

std::span<const uint32_t> pattern_formats() noexcept
{
    // The span views namespace-scope storage and stays valid for the life of the program.
    return format_codes;
}

bool pattern_supports(uint32_t pfnc) noexcept
{
    return find_format(pfnc) != nullptr;
}

// Frame size with rows packed at row_bytes, or 0 for an unknown code. For 4:2:0 it is the Y bytes
// plus two quarter-size chroma blocks: width 8, height 4 gives 32 + 2 x 8 = 48.
uint64_t pattern_frame_bytes(uint32_t pfnc, uint32_t width, uint32_t height) noexcept
{
    const pattern_format* f = find_format(pfnc);
    if (f == nullptr) {
        return 0;
    }
    if (f->kind == family::yuv_420) {
        const uint64_t n = static_cast<uint64_t>(width) * height;
        return n + 2 * (n / 4);
    }
    return row_bytes(*f, width) * height;
}

bool draw_test_pattern(uint32_t pfnc, uint32_t width, uint32_t height, uint32_t frame, std::span<std::byte> dst,
                       size_t pitch) noexcept
{
    const pattern_format* f = find_format(pfnc);
    // An unknown code or an empty frame draws nothing.
    if (f == nullptr || width == 0 || height == 0) {
        return false;
    }
    if (f->kind == family::yuv_420) {
        // 4:2:0 frames ignore pitch: planes are packed exactly as pattern_frame_bytes counts them.
        if (dst.size() < pattern_frame_bytes(pfnc, width, height)) {
            return false;
        }
        draw_420(*f, width, height, frame, dst.data());
        return true;
    }
    const uint64_t line = row_bytes(*f, width);
    if (line == 0 || pitch < line || dst.size() < line || (dst.size() - line) / pitch < height - 1) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts y x pitch bytes in; bytes between line and pitch are left as they were.
        draw_row(*f, width, y, frame, dst.data() + static_cast<uint64_t>(y) * pitch, line);
    }
    return true;
}

bool draw_test_pattern(HostImageBuffer& buffer, uint32_t frame) noexcept
{
    // Format, width and height come from the buffer's image type; a pitch of 0 or below fails
    // before anything is drawn.
    const ImageType& type = *buffer.image_type();
    return buffer.pitch > 0 && draw_test_pattern(type.pixel_format, type.width, type.height, frame, buffer.pixels(),
                                                 static_cast<size_t>(buffer.pitch));
}

} // namespace zt5::host
