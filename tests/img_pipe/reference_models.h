#pragma once
// Scalar models of the conversions that the routines compose, each written pixel by pixel from
// the format layouts: raw samples to 8 bits, YUV to BGR and luma (the demosaic: bayer_model.h).

#include "bayer_model.h"
#include "test_image.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace img_pipe::test {

inline int little_endian_16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

// The eight most significant bits of raw sample x of a row of a 10- or 12-bit format.
inline int raw_sample_8bit(uint32_t fourcc, const uint8_t* row, int32_t x)
{
    const img::packing_kind kind = img::get_packing_kind(fourcc);
    const int group4 = x / 4, in4 = x % 4, group2 = x / 2, in2 = x % 2;
    switch (kind.kind) {
    case img::pack_10_in_16:
        return (little_endian_16(row + 2 * x) >> 2) & 0xFF;
    case img::pack_12_in_16:
        return (little_endian_16(row + 2 * x) >> 4) & 0xFF;
    case img::pack_10_mipi:  // four high bytes, then the low bit pairs
        return row[5 * group4 + in4];
    case img::pack_10_pfnc: {  // 40-bit little-endian group, 10 bits a pixel
        uint64_t v = 0;
        for (int i = 4; i >= 0; --i) {
            v = v << 8 | row[5 * group4 + i];
        }
        return static_cast<int>((v >> (10 * in4)) & 0x3FF) >> 2;
    }
    case img::pack_12_mipi:  // both high bytes, then the low nibbles
        return row[3 * group2 + in2];
    case img::pack_12_gige:  // high byte, low nibbles, high byte
        return row[3 * group2 + 2 * in2];
    case img::pack_12_pfnc: {  // 24-bit little-endian group, 12 bits a pixel
        const int v = row[3 * group2] | row[3 * group2 + 1] << 8 | row[3 * group2 + 2] << 16;
        return ((v >> (12 * in2)) & 0xFFF) >> 4;
    }
    default:
        return -1;
    }
}

// 8-bit samples of a grey or Bayer source of any depth: 8-bit as is, 16-bit the high byte,
// 10- and 12-bit the top eight bits.
inline std::vector<uint8_t> samples_8bit(const test_image& src)
{
    std::vector<uint8_t> out;
    const uint32_t f = src.desc().fourcc;
    const int bits = img::get_fourcc_info(f).bits_per_pixel;
    for (int32_t y = 0; y < src.height(); ++y) {
        for (int32_t x = 0; x < src.width(); ++x) {
            const uint8_t* row = src.row(y);
            const int v = bits == 8 ? row[x] : bits == 16 && img::get_packing_kind(f).kind == img::pack_none
                                                   ? row[2 * x + 1]
                                                   : raw_sample_8bit(f, row, x);
            out.push_back(static_cast<uint8_t>(v));
        }
    }
    return out;
}

// Full-range YUV to B, G, R; sums centred on 128 with the constant 31, negative sums clamp to 0.
inline void yuv_to_bgr(int y, int u, int v, int* bgr)
{
    auto channel = [](int sum) { return sum < 0 ? 0 : std::min(sum >> 6, 255); };
    bgr[2] = channel(64 * y + 88 * (v - 128) + 31);
    bgr[1] = channel(64 * y - 21 * (u - 128) - 45 * (v - 128) + 31);
    bgr[0] = channel(64 * y + 111 * (u - 128) + 31);
}

inline int luma_8bit(int r, int g, int b)
{
    float t = static_cast<float>(r) * 0.299f + static_cast<float>(g) * 0.587f;
    t = t + static_cast<float>(b) * 0.114f;
    t = t + 0.5f;
    return std::clamp(static_cast<int>(std::trunc(t)), 0, 255);
}

inline int luma_16bit_to_8bit(int r, int g, int b)
{
    float t = static_cast<float>(r) * 0.299f + static_cast<float>(g) * 0.587f;
    t = t + static_cast<float>(b) * 0.114f;
    t = t * 0.00390625f;
    t = t + 0.5f;
    return std::clamp(static_cast<int>(std::trunc(t)), 0, 255);
}

// Y, U, V of pixel (x, y) of a packed or planar 8-bit YUV image.
inline void yuv_of(const test_image& src, int32_t x, int32_t y, int* yuv)
{
    const uint32_t f = src.desc().fourcc;
    const uint8_t* row = src.row(y);
    using namespace img::fourcc;
    if (f == YUY2) {
        const uint8_t* g = row + 4 * (x / 2);
        yuv[0] = g[x % 2 == 0 ? 0 : 2];
        yuv[1] = g[1];
        yuv[2] = g[3];
    } else if (f == Y411 || f == Y412) {
        // Byte positions of the four lumas, U and V: "Y411" U Y Y V Y Y, "Y412" Y Y U Y Y V.
        static constexpr int layout[2][6] = {{1, 2, 4, 5, 0, 3}, {0, 1, 3, 4, 2, 5}};
        const int* at = layout[f == Y411 ? 0 : 1];
        const uint8_t* g = row + 6 * (x / 4);
        yuv[0] = g[at[x % 4]];
        yuv[1] = g[at[4]];
        yuv[2] = g[at[5]];
    } else {  // "I420" and "YV12": quarter-size chroma planes, U first for "I420"
        const img::img_descriptor& d = src.desc();
        const int u_plane = f == I420 ? 1 : 2, v_plane = f == I420 ? 2 : 1;
        yuv[0] = d.planes[0].data[y * d.planes[0].pitch + x];
        yuv[1] = d.planes[u_plane].data[(y / 2) * d.planes[u_plane].pitch + x / 2];
        yuv[2] = d.planes[v_plane].data[(y / 2) * d.planes[v_plane].pitch + x / 2];
    }
}

} // namespace img_pipe::test
