#pragma once
// The records of an AVI file as they lie in it (little-endian, no gaps).

#include "videowriter_avi/AviFileStream.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zt5::vidwrite::records {

inline constexpr fourcc riff = make_fourcc("RIFF");
inline constexpr fourcc list = make_fourcc("LIST");
inline constexpr fourcc avi = make_fourcc("AVI ");
inline constexpr fourcc avix = make_fourcc("AVIX");
inline constexpr fourcc hdrl = make_fourcc("hdrl");
inline constexpr fourcc avih = make_fourcc("avih");
inline constexpr fourcc strl = make_fourcc("strl");
inline constexpr fourcc strh = make_fourcc("strh");
inline constexpr fourcc strf = make_fourcc("strf");
inline constexpr fourcc indx = make_fourcc("indx");
inline constexpr fourcc odml = make_fourcc("odml");
inline constexpr fourcc dmlh = make_fourcc("dmlh");
inline constexpr fourcc ix00 = make_fourcc("ix00");
inline constexpr fourcc movi = make_fourcc("movi");
inline constexpr fourcc idx1 = make_fourcc("idx1");
inline constexpr fourcc frame = make_fourcc("00db");
inline constexpr fourcc vids = make_fourcc("vids");

// "avih"
struct main_header
{
    uint32_t micro_sec_per_frame = 0;
    uint32_t max_bytes_per_sec = 0;
    uint32_t padding_granularity = 0;
    uint32_t flags = 0;
    uint32_t total_frames = 0;
    uint32_t initial_frames = 0;
    uint32_t streams = 0;
    uint32_t suggested_buffer_size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<uint32_t, 4> reserved{};
};
static_assert(sizeof(main_header) == 56 && offsetof(main_header, total_frames) == 16);
inline constexpr uint32_t main_header_has_index = 0x10;

// "strh"
struct stream_header
{
    fourcc type{};
    fourcc handler{};
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initial_frames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggested_buffer_size = 0;
    uint32_t quality = 0;
    uint32_t sample_size = 0;
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};
static_assert(sizeof(stream_header) == 56 && offsetof(stream_header, length) == 32);

// "strf" of a video stream
struct bitmap_info_header
{
    uint32_t size = sizeof(bitmap_info_header);
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t size_image = 0;
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t clr_used = 0;
    uint32_t clr_important = 0;
};
static_assert(sizeof(bitmap_info_header) == 40);

struct rgb_quad
{
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};
using grey_palette = std::array<rgb_quad, 256>;
static_assert(sizeof(grey_palette) == 1024);

// "indx": the super index, one entry per segment
struct super_index_entry
{
    uint64_t offset = 0;    // of the segment's "ix00" chunk header
    uint32_t size = 0;      // of that chunk with its header
    uint32_t duration = 0;  // frames in the segment
};

inline constexpr std::size_t super_index_capacity = 1024;

struct super_index
{
    uint16_t longs_per_entry = 4;
    uint8_t index_sub_type = 0;
    uint8_t index_type = 0;  // index of indexes
    uint32_t entries_in_use = 0;
    fourcc chunk_id = frame;
    std::array<uint32_t, 3> reserved{};
    std::array<super_index_entry, super_index_capacity> entries{};
};
static_assert(sizeof(super_index) == 16408 && offsetof(super_index, entries) == 24);

// "dmlh"
struct extended_header
{
    uint32_t total_frames = 0;
    std::array<uint8_t, 244> reserved{};
};
static_assert(sizeof(extended_header) == 248);

// "ix00": the standard index of one segment. Its 64-bit base offset lies at offset 12.
#pragma pack(push, 4)
struct standard_index_header
{
    uint16_t longs_per_entry = 2;
    uint8_t index_sub_type = 0;
    uint8_t index_type = 1;  // index of chunks
    uint32_t entries_in_use = 0;
    fourcc chunk_id = frame;
    uint64_t base_offset = 0;  // the "movi" type field of the segment
    uint32_t reserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(standard_index_header) == 24 && offsetof(standard_index_header, base_offset) == 12);

struct standard_index_entry
{
    uint32_t offset = 0;  // of the frame data, from the base offset
    uint32_t size = 0;    // bit 31 clear: a key frame
};
static_assert(sizeof(standard_index_entry) == 8);

// "idx1"
struct legacy_index_entry
{
    fourcc chunk_id = frame;
    uint32_t flags = 0;
    uint32_t offset = 0;  // of the frame's chunk header, from the first "movi" type field
    uint32_t size = 0;
};
static_assert(sizeof(legacy_index_entry) == 16);
inline constexpr uint32_t legacy_index_key_frame = 0x10;

} // namespace zt5::vidwrite::records
