#pragma once
// An AVI reader of the test suite's own, written from the file layout rules: it walks the RIFF
// structure, reads every header and index, and reports each rule the file breaks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt5::test {

struct riff_chunk
{
    std::string id;
    uint64_t offset = 0;  // of the chunk header
    uint32_t size = 0;    // as the header says: data bytes, without header and pad byte

    uint64_t data() const { return offset + 8; }
};

struct avi_index_entry
{
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t extra = 0;  // duration (super index) or flags (legacy index)
};

struct avi_walked_segment
{
    std::string type;                  // "AVI " or "AVIX"
    riff_chunk riff;                   // the segment's RIFF list
    riff_chunk ix00;                   // after "movi"
    uint64_t ix00_base = 0;            // base offset from its header
    std::vector<avi_index_entry> ix00_entries;
    uint64_t movi_type_position = 0;   // the "movi" list-type field
    std::vector<riff_chunk> frames;    // the "00db" chunks of "movi", in order
};

// What the headers say, field by field, as read from the file.
struct avi_walked_headers
{
    // avih
    uint32_t micro_sec_per_frame = 0, max_bytes_per_sec = 0, avih_flags = 0, avih_total_frames = 0;
    uint32_t streams = 0, avih_buffer_size = 0, avih_width = 0, avih_height = 0;
    // strh
    std::string strh_type, handler;
    uint32_t scale = 0, rate = 0, strh_length = 0, strh_buffer_size = 0;
    int16_t frame_right = 0, frame_bottom = 0;
    // strf
    int32_t bmp_width = 0, bmp_height = 0;
    uint16_t planes = 0, bit_count = 0;
    uint32_t compression = 0, size_image = 0, clr_used = 0;
    std::vector<uint32_t> palette;  // BGRA entries as little-endian u32
    // indx
    uint32_t super_entries_in_use = 0;
    std::vector<avi_index_entry> super_index;  // the entries in use
    // dmlh
    uint32_t dmlh_total_frames = 0;
};

struct avi_walk
{
    std::vector<std::string> problems;  // every broken rule, empty for a sound file
    avi_walked_headers headers;
    std::vector<avi_walked_segment> segments;
    std::vector<avi_index_entry> legacy_index;  // "idx1"
    bool has_idx1 = false;

    std::size_t frame_count() const;
};

enum class avi_file_state
{
    finished,
    // Killed while recording: the walk ends at the segment that was begun and never closed.
    killed,
};

avi_walk walk_avi(std::span<const std::byte> file, avi_file_state state = avi_file_state::finished);

} // namespace zt5::test
