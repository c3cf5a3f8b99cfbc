#pragma once
// The layout of an AVI 1.0 file with the OpenDML extensions, written through an AviFileStream:
// the headers, one segment per GiB of frame data ("RIFF" "AVI " first, then "RIFF" "AVIX"),
// each with its frames in "movi" followed by its standard index "ix00" (the first segment also by
// the legacy index "idx1" of its frames), and the super index "indx" over the standard indexes.
//
// The file stays readable through faults: every frame is written together with the room its
// index will take, so a full disk fails a frame but never the closing of the frames before it;
// each segment's super-index entry and the frame counts are written when it closes, so a
// recording that is killed keeps its closed segments. Every operation can be repeated after it
// failed and then gives the same file as if it had not failed: positions and indexes are
// committed only after their bytes are written, and writing resumes where the last complete step
// ended. Only a segment that a failed finish had already closed stays closed: frames added after
// it begin the next segment.

#include "videowriter_avi/AviFileStream.h"

#include <common/error.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zt5::vidwrite {

// The stored formats; the value of the "UncompressedFormat" setting.
enum class AviFileFormat : int32_t
{
    Auto = 0,
    RGB8 = 1,
    RGB24 = 2,
    RGB32 = 3,
    Y800 = 4,
    YUY2 = 5,
};

// How the frames of a stored format are described and laid out.
struct AviFormatInfo
{
    AviFileFormat format;
    const char* name;
    fourcc handler;          // stream header
    uint32_t compression;    // bitmap header: 0 for uncompressed RGB, else a FOURCC
    uint16_t bits_per_pixel;
    bool grey_palette;       // 256 grey entries after the bitmap header
    bool bottom_up;          // the last image row is stored first
    uint32_t width_step;     // pixels that share samples: readers decode no width but a multiple
};

// Null for `Auto` and for values that are no stored format.
const AviFormatInfo* find_avi_format_info(AviFileFormat format) noexcept;

// What the headers of a file describe.
struct AviStreamFormat
{
    AviFileFormat file_format = AviFileFormat::Auto;
    uint32_t width = 0;
    uint32_t height = 0;
    double fps = 0;
};

inline constexpr uint32_t avi_max_frame_dimension = 32767;  // the stream header's frame rectangle is 16-bit
inline constexpr uint64_t avi_segment_bytes = uint64_t{1} << 30;  // frame data per segment
// Smaller frames would need more index entries than the first segment's 32-bit sizes can hold.
inline constexpr uint64_t avi_min_frame_bytes = 12;
inline constexpr uint64_t avi_max_frame_bytes = avi_segment_bytes;
inline constexpr uint32_t avi_max_segments = 1024;          // entries of the super index

// Bytes of one stored frame: rows of width x bytes per pixel, without gaps (64-bit, so sizes
// past the limits stay exact); 0 when the format is no stored format.
uint64_t avi_frame_byte_size(AviFileFormat format, uint32_t width, uint32_t height) noexcept;

// Code 7 for a width or height of 0 or above avi_max_frame_dimension.
impl::InternalError check_frame_dimensions(uint32_t width, uint32_t height);
// Code 7 unless the layout can hold the stream: valid dimensions, a stored format and a width
// its readers decode, a frame size between avi_min_frame_bytes and avi_max_frame_bytes and a frame rate that is finite,
// positive and at least 1/1000 (the stream header's rate counts thousandths of a frame).
impl::InternalError check_stream_format(const AviStreamFormat& format);

class AviLayout
{
public:
    // `segment_budget` is the frame data a segment holds; tests lower it to reach segment
    // changes with a few small frames.
    explicit AviLayout(uint64_t segment_budget = avi_segment_bytes) noexcept;
    ~AviLayout();
    AviLayout(AviLayout&&) noexcept;
    AviLayout& operator=(AviLayout&&) noexcept;

    // Writes the headers and begins the first segment at the stream's position. Refuses what
    // check_stream_format refuses before writing anything.
    impl::InternalError write_headers(AviFileStream& stream, const AviStreamFormat& format);
    // Appends one stored frame of frame_byte_size() bytes as a "00db" chunk and indexes it.
    impl::InternalError add_frame(AviFileStream& stream, std::span<const std::byte> frame);
    // Closes the last segment, patches the frame counts and the super index and flushes.
    impl::InternalError finish(AviFileStream& stream);

    uint32_t frame_byte_size() const noexcept;
    uint32_t frames_per_segment() const noexcept;
    // Frames written since write_headers.
    uint64_t frame_count() const noexcept;

private:
    struct state;
    std::unique_ptr<state> state_;
    uint64_t segment_budget_;
};

} // namespace zt5::vidwrite
