/*
 * Provides the conversions a camera user could run instead of the module, each working on a band
 * of rows so that parts can run on separate threads. peers_for picks the entries of one table that
 * match a source PFNC name and a destination FOURCC. Each entry pairs a label with a row function
 * and the bytes per pixel its destination and scratch frames need. The row functions wrap OpenCV
 * Mat headers or libyuv planes over the caller's memory, or unpack packed samples with plain loops
 * before or instead of a library call.
 */
#include "peers.h"

#include <img/fourcc.h>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace zt5::bench {
namespace {

using namespace img::fourcc;

// Rows [first, end) of an image as an OpenCV matrix over the caller's memory.
cv::Mat rows_of(const uint8_t* base, std::size_t stride, uint32_t width, uint32_t first, uint32_t end, int type)
{
    // The header points into the caller's buffer and copies nothing. The const_cast is needed
    // because Mat takes a non-const pointer, and the stride becomes its row step.
    return {static_cast<int>(end - first), static_cast<int>(width), type,
            const_cast<uint8_t*>(base) + first * stride, stride};
}

const uint8_t* src_row(const peer_frame& f, uint32_t y)
{
    return f.src + y * f.src_stride;
}

uint8_t* dst_row(const peer_frame& f, uint32_t y)
{
    return f.dst + y * f.dst_stride;
}

uint8_t* scratch_row(const peer_frame& f, uint32_t y)
{
    return f.scratch + y * f.scratch_stride;
}

// The pattern's Bayer sources are RGGB, which OpenCV names by the 2 x 2 block at (1, 1).
template <int Code, int DstType>
void opencv_from_src(const peer_frame& f, uint32_t first, uint32_t end)
{
    const cv::Mat src = rows_of(f.src, f.src_stride, f.width, first, end, CV_8UC1);
    cv::Mat dst = rows_of(f.dst, f.dst_stride, f.width, first, end, DstType);
    // DstType has to match the channels that Code produces. Otherwise cvtColor would allocate a
    // new matrix instead of writing into the frame. Each part is demosaiced as an image of its
    // own, and an even `first` keeps the RGGB phase.
    cv::cvtColor(src, dst, Code);
}

template <int Code, int DstType>
void opencv_from_scratch(const peer_frame& f, uint32_t first, uint32_t end)
{
    const cv::Mat src = rows_of(f.scratch, f.scratch_stride, f.width, first, end, CV_8UC1);
    cv::Mat dst = rows_of(f.dst, f.dst_stride, f.width, first, end, DstType);
    cv::cvtColor(src, dst, Code);
}

template <int Code, int DstType>
void opencv_yuy2(const peer_frame& f, uint32_t first, uint32_t end)
{
    // YUY2 carries two bytes per pixel, so the source is read as two channels.
    const cv::Mat src = rows_of(f.src, f.src_stride, f.width, first, end, CV_8UC2);
    cv::Mat dst = rows_of(f.dst, f.dst_stride, f.width, first, end, DstType);
    cv::cvtColor(src, dst, Code);
}

// Plain loops that keep the eight high bits of each packed sample, group by group.
void high_bits_10p(const uint8_t* s, uint8_t* d, uint32_t width)
{
    // Four 10-bit samples share 5 bytes, sample i in bits 10i to 10i+9. Its high eight bits start
    // at bit 10i + 2, which gives the shifts 2, 12, 22 and 32. Pixels beyond the last whole group
    // of 4 are left unwritten.
    for (uint32_t x = 0; x + 4 <= width; x += 4, s += 5) {
        uint64_t v = 0;
        std::memcpy(&v, s, 5);
        d[x] = static_cast<uint8_t>(v >> 2);
        d[x + 1] = static_cast<uint8_t>(v >> 12);
        d[x + 2] = static_cast<uint8_t>(v >> 22);
        d[x + 3] = static_cast<uint8_t>(v >> 32);
    }
}

void high_bits_12p(const uint8_t* s, uint8_t* d, uint32_t width)
{
    for (uint32_t x = 0; x + 2 <= width; x += 2, s += 3) {
        // The first sample's high eight bits are the high nibble of byte 0 and the low nibble of
        // byte 1; the cast drops s[1]'s upper nibble. The second sample's high bits are all of
        // byte 2.
        d[x] = static_cast<uint8_t>(s[0] >> 4 | s[1] << 4);
        d[x + 1] = s[2];
    }
}

void high_bits_12_packed(const uint8_t* s, uint8_t* d, uint32_t width)
{
    for (uint32_t x = 0; x + 2 <= width; x += 2, s += 3) {
        // In this packing, bytes 0 and 2 are taken as the two samples' high bytes.
        d[x] = s[0];
        d[x + 1] = s[2];
    }
}

template <void (*Row)(const uint8_t*, uint8_t*, uint32_t)>
void plain_to_dst(const peer_frame& f, uint32_t first, uint32_t end)
{
    for (uint32_t y = first; y < end; ++y) {
        Row(src_row(f, y), dst_row(f, y), f.width);
    }
}

template <void (*Row)(const uint8_t*, uint8_t*, uint32_t)>
void plain_then_opencv_bilinear(const peer_frame& f, uint32_t first, uint32_t end)
{
    for (uint32_t y = first; y < end; ++y) {
        // The unpacked 8-bit mosaic goes into this part's own scratch rows (1 byte per pixel) and
        // is then demosaiced from there.
        Row(src_row(f, y), scratch_row(f, y), f.width);
    }
    opencv_from_scratch<cv::COLOR_BayerBG2BGR, CV_8UC3>(f, first, end);
}

void libyuv_16_to_8(const uint8_t* src, std::size_t src_stride, uint8_t* dst, std::size_t dst_stride, uint32_t width,
                    uint32_t first, uint32_t end)
{
    // scale 256: (v x 256) >> 16 keeps the high byte.
    libyuv::Convert16To8Plane(reinterpret_cast<const uint16_t*>(src + first * src_stride),
                              static_cast<int>(src_stride / 2), dst + first * dst_stride, static_cast<int>(dst_stride),
                              256, static_cast<int>(width), static_cast<int>(end - first));
}

void libyuv_16_to_8_dst(const peer_frame& f, uint32_t first, uint32_t end)
{
    libyuv_16_to_8(f.src, f.src_stride, f.dst, f.dst_stride, f.width, first, end);
}

void libyuv_16_to_8_then_opencv_bilinear(const peer_frame& f, uint32_t first, uint32_t end)
{
    libyuv_16_to_8(f.src, f.src_stride, f.scratch, f.scratch_stride, f.width, first, end);
    opencv_from_scratch<cv::COLOR_BayerBG2BGR, CV_8UC3>(f, first, end);
}

// libyuv has no YUY2 to RGB24 call: each row goes through ARGB in the part's first scratch row.
void libyuv_yuy2_to_rgb24(const peer_frame& f, uint32_t first, uint32_t end)
{
    // One scratch row of 4 bytes per pixel, at the part's first row, serves every row of the part.
    // Parts therefore never share it. Strides of 0 work because each call converts one row.
    uint8_t* argb = scratch_row(f, first);
    const int w = static_cast<int>(f.width);
    for (uint32_t y = first; y < end; ++y) {
        libyuv::YUY2ToARGB(src_row(f, y), 0, argb, 0, w, 1);
        libyuv::ARGBToRGB24(argb, 0, dst_row(f, y), 0, w, 1);
    }
}

void libyuv_yuy2_to_argb(const peer_frame& f, uint32_t first, uint32_t end)
{
    // libyuv's ARGB is B, G, R, A in memory, the byte order of BGR4, so the whole band goes in one
    // call.
    libyuv::YUY2ToARGB(src_row(f, first), static_cast<int>(f.src_stride), dst_row(f, first),
                       static_cast<int>(f.dst_stride), static_cast<int>(f.width), static_cast<int>(end - first));
}

// Full-range grey to B, G, R, 255: the module's own bytes.
void libyuv_grey_to_argb(const peer_frame& f, uint32_t first, uint32_t end)
{
    libyuv::J400ToARGB(src_row(f, first), static_cast<int>(f.src_stride), dst_row(f, first),
                       static_cast<int>(f.dst_stride), static_cast<int>(f.width), static_cast<int>(end - first));
}

struct peer_row
{
    // The source PFNC name and the destination FOURCC that select this peer.
    std::string_view src;
    uint32_t dst;
    peer p;
};

// Scratch bytes are 1 where a plain loop unpacks before demosaicing, 4 for YUY2 through ARGB, and
// 0 otherwise. Pairs listed more than once have several peers.
const peer_row peer_rows[] = {
    {"BayerRG8", BGR3, {"OpenCV bilinear", opencv_from_src<cv::COLOR_BayerBG2BGR, CV_8UC3>, 3, 0}},
    {"BayerRG8", BGR3, {"OpenCV edge-aware", opencv_from_src<cv::COLOR_BayerBG2BGR_EA, CV_8UC3>, 3, 0}},
    {"BayerRG8", BGR4, {"OpenCV bilinear", opencv_from_src<cv::COLOR_BayerBG2BGRA, CV_8UC4>, 4, 0}},
    {"BayerRG10p", BGR3, {"plain loop + OpenCV bilinear", plain_then_opencv_bilinear<high_bits_10p>, 3, 1}},
    {"BayerRG12p", BGR3, {"plain loop + OpenCV bilinear", plain_then_opencv_bilinear<high_bits_12p>, 3, 1}},
    {"BayerRG12Packed", BGR3,
     {"plain loop + OpenCV bilinear", plain_then_opencv_bilinear<high_bits_12_packed>, 3, 1}},
    {"BayerRG16", BGR3, {"libyuv + OpenCV bilinear", libyuv_16_to_8_then_opencv_bilinear, 3, 1}},
    {"BayerRG16", Y800, {"libyuv", libyuv_16_to_8_dst, 1, 0}},
    {"Mono16", Y800, {"libyuv", libyuv_16_to_8_dst, 1, 0}},
    {"Mono10p", Y800, {"plain loop", plain_to_dst<high_bits_10p>, 1, 0}},
    {"Mono12p", Y800, {"plain loop", plain_to_dst<high_bits_12p>, 1, 0}},
    {"Mono12Packed", Y800, {"plain loop", plain_to_dst<high_bits_12_packed>, 1, 0}},
    {"Mono8", BGR3, {"OpenCV", opencv_from_src<cv::COLOR_GRAY2BGR, CV_8UC3>, 3, 0}},
    {"Mono8", BGR4, {"OpenCV", opencv_from_src<cv::COLOR_GRAY2BGRA, CV_8UC4>, 4, 0}},
    {"Mono8", BGR4, {"libyuv", libyuv_grey_to_argb, 4, 0}},
    {"YUV422_8", BGR3, {"libyuv", libyuv_yuy2_to_rgb24, 3, 4}},
    {"YUV422_8", BGR3, {"OpenCV", opencv_yuy2<cv::COLOR_YUV2BGR_YUY2, CV_8UC3>, 3, 0}},
    {"YUV422_8", BGR4, {"libyuv", libyuv_yuy2_to_argb, 4, 0}},
    {"YUV422_8", BGR4, {"OpenCV", opencv_yuy2<cv::COLOR_YUV2BGRA_YUY2, CV_8UC4>, 4, 0}},
};

} // namespace

// Returns every matching entry in table order. A pair with no entry, such as BGR8 into BGR3, gives
// an empty list.
std::vector<peer> peers_for(std::string_view src_pfnc, uint32_t dst_fourcc)
{
    std::vector<peer> found;
    for (const peer_row& r : peer_rows) {
        if (r.src == src_pfnc && r.dst == dst_fourcc) {
            found.push_back(r.p);
        }
    }
    return found;
}

void peers_single_threaded()
{
    // With 0 threads, OpenCV runs its functions sequentially on the calling thread.
    cv::setNumThreads(0);
}

} // namespace zt5::bench
