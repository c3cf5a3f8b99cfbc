#pragma once
// What a camera user would run instead of the module for the conversions the writer performs:
// OpenCV's cvtColor and libyuv's planar functions, and plain loops where neither has the
// packing. Peers write top-down frames in the byte order of the module's result; their colour
// equations and demosaics differ from the module's, so only their speed is compared.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zt5::bench {

// One frame, rows top-down. `scratch` holds a frame of `scratch_pixel_bytes` per pixel for
// peers that go through an intermediate image; rows of a part use only their own scratch rows.
struct peer_frame
{
    const uint8_t* src = nullptr;
    std::size_t src_stride = 0;
    uint8_t* dst = nullptr;
    std::size_t dst_stride = 0;
    uint8_t* scratch = nullptr;
    std::size_t scratch_stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct peer
{
    const char* name;
    // Converts rows [first, end) of the frame (first even).
    void (*rows)(const peer_frame& frame, uint32_t first, uint32_t end);
    uint32_t dst_pixel_bytes;
    uint32_t scratch_pixel_bytes;  // 0: no intermediate
};

// The peers of a conversion from a source pixel format (by its PFNC name) into a stored FOURCC
// ("Y800", "BGR3", "BGR4", "YUY2"); none for plain copies, whose bound is memcpy itself.
std::vector<peer> peers_for(std::string_view src_pfnc, uint32_t dst_fourcc);

// Keeps peer libraries from starting threads of their own: parts run on plain threads.
void peers_single_threaded();

} // namespace zt5::bench
