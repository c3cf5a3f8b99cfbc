#pragma once
// Byte layouts of one pixel group of each raw packing kind: `decode` gives the group's 10- or
// 12-bit pixel values P0, P1, ..., `encode` stores them, and `high_bytes` gives each pixel's
// eight most significant bits straight from the group's bytes (plain byte expressions, which a
// row loop turns into vector code). Unpacking, packing and the packed Bayer mosaics all go
// through these, so each layout is written once.

#include "kernel_support.h"

#include <cstdint>
#include <cstring>

namespace img_pipe::kernels_c {

struct layout_10_in_16
{
    static constexpr int bits = 10;
    static constexpr int pixels = 1;
    static constexpr int bytes = 2;

    static void decode(const uint8_t* g, uint16_t* p) noexcept { p[0] = load_u16(g) & 0x3FF; }
    static void high_bytes(const uint8_t* g, uint8_t* out) noexcept { out[0] = static_cast<uint8_t>(load_u16(g) >> 2); }
};

struct layout_12_in_16
{
    static constexpr int bits = 12;
    static constexpr int pixels = 1;
    static constexpr int bytes = 2;

    static void decode(const uint8_t* g, uint16_t* p) noexcept { p[0] = load_u16(g) & 0xFFF; }
    static void high_bytes(const uint8_t* g, uint8_t* out) noexcept { out[0] = static_cast<uint8_t>(load_u16(g) >> 4); }
};

// MIPI RAW10: bits 9..2 of P0..P3 in bytes 0..3, the low bit pairs of P0..P3 in byte 4 from bit 0 up.
struct layout_10_mipi
{
    static constexpr int bits = 10;
    static constexpr int pixels = 4;
    static constexpr int bytes = 5;

    static void decode(const uint8_t* g, uint16_t* p) noexcept
    {
        for (int k = 0; k < 4; ++k) {
            p[k] = static_cast<uint16_t>(g[k] << 2 | (g[4] >> (2 * k) & 3));
        }
    }

    static void encode(uint8_t* g, const uint16_t* p) noexcept
    {
        g[4] = 0;
        for (int k = 0; k < 4; ++k) {
            g[k] = static_cast<uint8_t>(p[k] >> 2);
            g[4] = static_cast<uint8_t>(g[4] | (p[k] & 3) << (2 * k));
        }
    }

    static void high_bytes(const uint8_t* g, uint8_t* out) noexcept
    {
        out[0] = g[0];
        out[1] = g[1];
        out[2] = g[2];
        out[3] = g[3];
    }
};

// PFNC 10p: the group is a 40-bit little-endian value, Pk at bits 10k..10k+9.
struct layout_10_pfnc
{
    static constexpr int bits = 10;
    static constexpr int pixels = 4;
    static constexpr int bytes = 5;

    static void decode(const uint8_t* g, uint16_t* p) noexcept
    {
        uint64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            v |= uint64_t{g[i]} << (8 * i);
        }
        for (int k = 0; k < 4; ++k) {
            p[k] = static_cast<uint16_t>(v >> (10 * k) & 0x3FF);
        }
    }

    static void encode(uint8_t* g, const uint16_t* p) noexcept
    {
        uint64_t v = 0;
        for (int k = 0; k < 4; ++k) {
            v |= uint64_t{p[k]} << (10 * k);
        }
        for (int i = 0; i < 5; ++i) {
            g[i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }

    // Bits 2..9, 12..19, 22..29 and 32..39 of the 40-bit value.
    static void high_bytes(const uint8_t* g, uint8_t* out) noexcept
    {
        out[0] = static_cast<uint8_t>(g[0] >> 2 | g[1] << 6);
        out[1] = static_cast<uint8_t>(g[1] >> 4 | g[2] << 4);
        out[2] = static_cast<uint8_t>(g[2] >> 6 | g[3] << 2);
        out[3] = g[4];
    }
};

// MIPI RAW12: bits 11..4 of P0 and P1 in bytes 0 and 1, their low nibbles in byte 2 (P0 low).
struct layout_12_mipi
{
    static constexpr int bits = 12;
    static constexpr int pixels = 2;
    static constexpr int bytes = 3;

    static void decode(const uint8_t* g, uint16_t* p) noexcept
    {
        p[0] = static_cast<uint16_t>(g[0] << 4 | (g[2] & 15));
        p[1] = static_cast<uint16_t>(g[1] << 4 | g[2] >> 4);
    }

    static void encode(uint8_t* g, const uint16_t* p) noexcept
    {
        g[0] = static_cast<uint8_t>(p[0] >> 4);
        g[1] = static_cast<uint8_t>(p[1] >> 4);
        g[2] = static_cast<uint8_t>((p[0] & 15) | (p[1] & 15) << 4);
    }

    static void high_bytes(const uint8_t* g, uint8_t* out) noexcept
    {
        out[0] = g[0];
        out[1] = g[1];
    }
};

// GigE Vision 12-bit packed: bits 11..4 of P0, then both low nibbles (P0 low), then bits 11..4 of P1.
struct layout_12_gige
{
    static constexpr int bits = 12;
    static constexpr int pixels = 2;
    static constexpr int bytes = 3;

    static void decode(const uint8_t* g, uint16_t* p) noexcept
    {
        p[0] = static_cast<uint16_t>(g[0] << 4 | (g[1] & 15));
        p[1] = static_cast<uint16_t>(g[2] << 4 | g[1] >> 4);
    }

    static void encode(uint8_t* g, const uint16_t* p) noexcept
    {
        g[0] = static_cast<uint8_t>(p[0] >> 4);
        g[1] = static_cast<uint8_t>((p[0] & 15) | (p[1] & 15) << 4);
        g[2] = static_cast<uint8_t>(p[1] >> 4);
    }

    static void high_bytes(const uint8_t* g, uint8_t* out) noexcept
    {
        out[0] = g[0];
        out[1] = g[2];
    }
};

// PFNC 12p: the group is a 24-bit little-endian value, P0 at bits 0..11, P1 at 12..23.
struct layout_12_pfnc
{
    static constexpr int bits = 12;
    static constexpr int pixels = 2;
    static constexpr int bytes = 3;

    static void decode(const uint8_t* g, uint16_t* p) noexcept
    {
        const uint32_t v = g[0] | g[1] << 8 | g[2] << 16;
        p[0] = static_cast<uint16_t>(v & 0xFFF);
        p[1] = static_cast<uint16_t>(v >> 12);
    }

    static void encode(uint8_t* g, const uint16_t* p) noexcept
    {
        const uint32_t v = p[0] | uint32_t{p[1]} << 12;
        g[0] = static_cast<uint8_t>(v);
        g[1] = static_cast<uint8_t>(v >> 8);
        g[2] = static_cast<uint8_t>(v >> 16);
    }

    // Bits 4..11 and 16..23 of the 24-bit value.
    static void high_bytes(const uint8_t* g, uint8_t* out) noexcept
    {
        out[0] = static_cast<uint8_t>(g[0] >> 4 | g[1] << 4);
        out[1] = g[2];
    }
};

// Packs the top `bits` of 16-bit samples group by group while a whole group fits in the width;
// `sample(x)` gives the 16-bit sample of pixel x.
template <class Layout, class Sample>
void pack_row(uint8_t* dst, int32_t width, Sample sample) noexcept
{
    uint16_t p[Layout::pixels];
    for (std::ptrdiff_t x = 0; x + Layout::pixels <= width; x += Layout::pixels) {
        for (int k = 0; k < Layout::pixels; ++k) {
            p[k] = static_cast<uint16_t>(sample(x + k) >> (16 - Layout::bits));
        }
        Layout::encode(dst, p);
        dst += Layout::bytes;
    }
}

} // namespace img_pipe::kernels_c
