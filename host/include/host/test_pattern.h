#pragma once
// A moving test pattern in the camera pixel formats, written from the formats' byte layouts
// alone, so that it can serve as an independent reference for the writer's conversions.
//
// The scene has four channels of 16-bit samples. A format of b bits per sample stores
// sample >> (16 - b), so every format's 8-bit view is the sample's high byte, the scene's
// `pattern_base` value:
//   grey  = (x + y + 2f) mod 256      red  = (x + 2f) mod 256
//   green = (y + f) mod 256           blue = (x - y + 3f) mod 256
// The low byte, (97x + 59y + 5f + 64c) mod 256 for channel number c, differs from the high
// byte so that swapped bytes and dropped low bits show. Mono formats store grey; Bayer formats
// the colour of the cell; BGR formats blue, green and red (alpha at its maximum); YUV formats
// Y = grey, U = blue and V = red, the chroma taken at the first pixel of its group (the top-left
// pixel of a 2 x 2 block for 4:2:0).

#include "host/image_buffer.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zt5::host {

enum class pattern_channel : uint8_t
{
    grey,
    red,
    green,
    blue,
};

uint8_t pattern_base(pattern_channel channel, uint32_t x, uint32_t y, uint32_t frame) noexcept;
uint16_t pattern_sample(pattern_channel channel, uint32_t x, uint32_t y, uint32_t frame) noexcept;

// The PFNC codes the pattern is drawn in: mono and Bayer of every depth, phase and packing,
// BGR 8 and 16 bit, packed YUV 4:2:2 and 4:1:1, and YUV 4:2:0 planar and semi-planar.
std::span<const uint32_t> pattern_formats() noexcept;
bool pattern_supports(uint32_t pfnc) noexcept;

// Bytes of one frame by the image-size rule: rows of floor(width x bits / 8) bytes without
// padding; w x h + 2 x (w x h / 4) for 4:2:0. 0 for a format the pattern does not support.
uint64_t pattern_frame_bytes(uint32_t pfnc, uint32_t width, uint32_t height) noexcept;

// Draws frame `frame` into `dst`. Single-plane formats put row y at y x pitch (pitch at least
// the row's bytes); planar formats are laid out plane after plane without padding, each plane
// row (width x plane bits / horizontal divisor) / 8 bytes, and ignore `pitch`. A group of
// pixels cut by the end of a row writes only its bytes inside the row; bytes between rows and
// past the planes' samples are left as they are. False, with nothing written, for an
// unsupported format, an empty image or a destination too small.
bool draw_test_pattern(uint32_t pfnc, uint32_t width, uint32_t height, uint32_t frame, std::span<std::byte> dst,
                       size_t pitch) noexcept;
// Into a host buffer of its type and pitch.
bool draw_test_pattern(HostImageBuffer& buffer, uint32_t frame) noexcept;

} // namespace zt5::host
