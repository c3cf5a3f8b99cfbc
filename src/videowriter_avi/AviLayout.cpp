#include "videowriter_avi/AviLayout.h"

#include "AviRecords.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace zt5::vidwrite {
namespace {

using impl::InternalError;
namespace error_code = impl::error_code;

constexpr std::array<AviFormatInfo, 5> format_table{{
    {AviFileFormat::RGB8, "RGB8", make_fourcc("DIB "), 0, 8, true, true, 1},
    {AviFileFormat::RGB24, "RGB24", make_fourcc("DIB "), 0, 24, false, true, 1},
    {AviFileFormat::RGB32, "RGB32", make_fourcc("DIB "), 0, 32, false, true, 1},
    {AviFileFormat::Y800, "Y800", make_fourcc("Y800"), static_cast<uint32_t>(make_fourcc("Y800")), 8, true, false, 1},
    // A pixel pair shares its chroma.
    {AviFileFormat::YUY2, "YUY2", make_fourcc("YUY2"), static_cast<uint32_t>(make_fourcc("YUY2")), 16, false, false, 2},
}};

// Truncation toward zero into a 32-bit header field; what does not fit saturates.
uint32_t clamp_to_u32(double value) noexcept
{
    if (!(value >= 0)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

uint32_t clamp_to_u32(uint64_t value) noexcept
{
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// Runs the writes of one step: after the first failure the others do nothing, and the step
// ends with that failure before it commits anything it computed.
class step_writer
{
public:
    explicit step_writer(AviFileStream& stream) noexcept : stream_(stream) {}

    bool ok() const noexcept { return error_.is_success(); }
    InternalError take_error() noexcept { return std::move(error_); }

    AviListMark begin_list(fourcc list_id, fourcc list_type)
    {
        return ok() ? value_of(stream_.begin_list(list_id, list_type)) : AviListMark{};
    }
    void end_list(const AviListMark& list) { run([&] { return stream_.end_list(list); }); }

    template <class... Data>
    int64_t write_chunk(fourcc id, const Data&... data)
    {
        return ok() ? value_of(stream_.write_chunk(id, data...)) : 0;
    }
    template <class... Data>
    void write_at(int64_t position, const Data&... data)
    {
        run([&] { return stream_.write_at(position, data...); });
    }
    void write_u32_at(int64_t position, uint32_t value)
    {
        run([&] { return stream_.write_u32_at(position, value); });
    }

private:
    template <class F>
    void run(F&& write)
    {
        if (ok()) {
            error_ = write();
        }
    }
    template <class T>
    T value_of(impl::expected<T> result)
    {
        if (!result) {
            error_ = std::move(result.error());
            return T{};
        }
        return *result;
    }

    AviFileStream& stream_;
    InternalError error_;
};

// Room for one more entry, or false when memory runs out (tiny frames make long indexes).
template <class T>
bool reserve_one_more(std::vector<T>& entries) noexcept
{
    if (entries.size() < entries.capacity()) {
        return true;
    }
    try {
        entries.reserve(std::max<std::size_t>(64, entries.capacity() * 2));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

const AviFormatInfo* find_avi_format_info(AviFileFormat format) noexcept
{
    const auto it = std::find_if(format_table.begin(), format_table.end(),
                                 [format](const AviFormatInfo& info) { return info.format == format; });
    return it != format_table.end() ? &*it : nullptr;
}

uint64_t avi_frame_byte_size(AviFileFormat format, uint32_t width, uint32_t height) noexcept
{
    const AviFormatInfo* info = find_avi_format_info(format);
    if (info == nullptr) {
        return 0;
    }
    return uint64_t{width} * (info->bits_per_pixel / 8u) * height;
}

InternalError check_frame_dimensions(uint32_t width, uint32_t height)
{
    if (width > avi_max_frame_dimension) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("The width of frames in an AVI file cannot exceed {}", avi_max_frame_dimension));
    }
    if (height > avi_max_frame_dimension) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("The height of frames in an AVI file cannot exceed {}", avi_max_frame_dimension));
    }
    if (width == 0 || height == 0) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("The frames of an AVI file cannot be empty ({} x {})", width, height));
    }
    return InternalError::success();
}

InternalError check_stream_format(const AviStreamFormat& format)
{
    if (auto result = check_frame_dimensions(format.width, format.height); !result.is_success()) {
        return result;
    }
    const AviFormatInfo* info = find_avi_format_info(format.file_format);
    if (info == nullptr) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("No AVI layout for file format {}", static_cast<int32_t>(format.file_format)));
    }
    if (format.width % info->width_step != 0) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("The width of {} frames in an AVI file must be a multiple of {}, not {}",
                                            info->name, info->width_step, format.width));
    }
    const uint64_t frame_bytes = avi_frame_byte_size(format.file_format, format.width, format.height);
    if (frame_bytes < avi_min_frame_bytes || frame_bytes > avi_max_frame_bytes) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("The frames of an AVI file must have {} to {} bytes, these have {}",
                                            avi_min_frame_bytes, avi_max_frame_bytes, frame_bytes));
    }
    if (!(std::isfinite(format.fps) && format.fps * 1000 >= 1)) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("The frame rate of an AVI file must be finite and at least 0.001, not {}",
                                            format.fps));
    }
    return InternalError::success();
}

// Zero bytes written past the frames so that closing a segment never needs new space: a full
// disk then fails a frame, never the index of the frames before it.
constexpr uint64_t room_taken_ahead = 64 * 1024;

// Bytes of an "ix00" chunk and of an "idx1" chunk (header included) for n frames.
constexpr uint64_t standard_index_chunk_bytes(uint64_t n) noexcept
{
    return 8 + sizeof(records::standard_index_header) + sizeof(records::standard_index_entry) * n;
}
constexpr uint64_t legacy_index_chunk_bytes(uint64_t n) noexcept
{
    return 8 + sizeof(records::legacy_index_entry) * n;
}
// "RIFF" "AVIX" and "LIST" "movi" of a segment.
constexpr uint64_t segment_lists_bytes = 24;

struct AviLayout::state
{
    uint32_t frame_bytes = 0;  // v: every frame chunk holds this many bytes

    uint32_t frames_per_segment = 0;
    uint64_t total_frames = 0;
    std::vector<records::legacy_index_entry> legacy_index;  // frames of the first segment until it closes
    std::vector<int64_t> frame_count_positions;             // avih, strh, dmlh
    std::vector<records::standard_index_entry> segment_index;
    records::super_index super_index;
    int64_t indx_position = 0;
    AviListMark segment_list;
    AviListMark movi_list;

    uint32_t segment_number = 0;  // of the current segment, from 0
    // The current segment's index is written and its lists are ended; the next frame begins a
    // new segment.
    bool segment_closed = false;
    // The super index and the frame counts in the file describe the closed segments.
    bool headers_current = true;
    // Where the next step writes: the end of the last complete step. After a failure the
    // stream's position is unknown until it returns there.
    int64_t end_position = 0;
    bool position_lost = false;
    bool open = false;

    bool segment_full() const noexcept { return segment_index.size() >= frames_per_segment; }
    bool is_first_segment() const noexcept { return segment_number == 0; }
    bool can_add_segment() const noexcept { return segment_number + 1 < avi_max_segments; }

    uint64_t closing_bytes(std::size_t frames) const noexcept;
    InternalError take_room(AviFileStream& stream, int64_t end, std::size_t frames);
    InternalError resume(AviFileStream& stream);
    InternalError write_headers(AviFileStream& stream, const AviStreamFormat& format, const AviFormatInfo& info);
    InternalError begin_segment(AviFileStream& stream, bool first);
    InternalError close_segment(AviFileStream& stream);
    InternalError write_super_index_and_counts(AviFileStream& stream);
    InternalError add_frame(AviFileStream& stream, std::span<const std::byte> frame);
    InternalError finish(AviFileStream& stream);
};

// What closing the current segment with `frames` frames writes past its frames: its standard
// index, the legacy index of the first segment, and after a full segment the empty one that
// follows it (begun at the next frame or at the finish).
uint64_t AviLayout::state::closing_bytes(std::size_t frames) const noexcept
{
    uint64_t bytes = standard_index_chunk_bytes(frames);
    if (is_first_segment()) {
        bytes += legacy_index_chunk_bytes(frames);
    }
    if (frames >= frames_per_segment && can_add_segment()) {
        bytes += segment_lists_bytes + standard_index_chunk_bytes(0);
    }
    return bytes;
}

// The file must reach past `end` by the closing bytes of a segment of `frames` frames.
InternalError AviLayout::state::take_room(AviFileStream& stream, int64_t end, std::size_t frames)
{
    const int64_t needed = end + static_cast<int64_t>(closing_bytes(frames));
    const int64_t reached = stream.furthest();
    if (reached >= needed) {
        return InternalError::success();
    }
    const int64_t here = stream.tell();
    auto result = stream.seek(reached);
    if (result.is_success()) {
        const auto required = static_cast<uint64_t>(needed - reached);
        result = stream.write_zeros(required, required + room_taken_ahead);
    }
    auto back = stream.seek(here);
    return result.is_success() ? std::move(back) : std::move(result);
}

InternalError AviLayout::state::resume(AviFileStream& stream)
{
    if (position_lost) {
        if (auto result = stream.seek(end_position); !result.is_success()) {
            return result;
        }
        position_lost = false;
    }
    return InternalError::success();
}

InternalError AviLayout::state::write_headers(AviFileStream& stream, const AviStreamFormat& format,
                                              const AviFormatInfo& info)
{
    const double fps = format.fps;
    const auto width = static_cast<int16_t>(format.width);
    const auto height = static_cast<int16_t>(format.height);

    records::main_header avih{
        .micro_sec_per_frame = clamp_to_u32(1'000'000.0 / fps),
        .max_bytes_per_sec = clamp_to_u32(frame_bytes * fps),
        .flags = records::main_header_has_index,
        .streams = 1,
        .suggested_buffer_size = frame_bytes,
        .width = format.width,
        .height = format.height,
    };
    records::stream_header strh{
        .type = records::vids,
        .handler = info.handler,
        .scale = 1000,
        .rate = clamp_to_u32(fps * 1000),
        .suggested_buffer_size = frame_bytes,
        .right = width,
        .bottom = height,
    };
    records::bitmap_info_header strf{
        .width = width,
        .height = height,
        .planes = 1,
        .bit_count = info.bits_per_pixel,
        .compression = info.compression,
        .size_image = frame_bytes,
        .clr_used = info.grey_palette ? 256u : 0u,
    };
    records::grey_palette palette;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto grey = static_cast<uint8_t>(i);
        palette[i] = {grey, grey, grey, 0};
    }
    const records::extended_header dmlh{};
    super_index = records::super_index{};

    step_writer writer{stream};
    segment_list = writer.begin_list(records::riff, records::avi);
    const AviListMark hdrl = writer.begin_list(records::list, records::hdrl);
    frame_count_positions.push_back(writer.write_chunk(records::avih, avih) + 16);
    const AviListMark strl = writer.begin_list(records::list, records::strl);
    frame_count_positions.push_back(writer.write_chunk(records::strh, strh) + 32);
    if (info.grey_palette) {
        writer.write_chunk(records::strf, strf, std::span<const records::rgb_quad>{palette});
    } else {
        writer.write_chunk(records::strf, strf);
    }
    indx_position = writer.write_chunk(records::indx, super_index);
    writer.end_list(strl);
    const AviListMark odml = writer.begin_list(records::list, records::odml);
    frame_count_positions.push_back(writer.write_chunk(records::dmlh, dmlh));
    writer.end_list(odml);
    writer.end_list(hdrl);
    if (!writer.ok()) {
        return writer.take_error();
    }
    if (auto result = begin_segment(stream, true); !result.is_success()) {
        return result;
    }
    return take_room(stream, end_position, 0);
}

InternalError AviLayout::state::begin_segment(AviFileStream& stream, bool first)
{
    step_writer writer{stream};
    const AviListMark segment = first ? segment_list : writer.begin_list(records::riff, records::avix);
    const AviListMark movi = writer.begin_list(records::list, records::movi);
    if (!writer.ok()) {
        return writer.take_error();
    }
    segment_list = segment;
    movi_list = movi;
    segment_index.clear();
    segment_number += first ? 0 : 1;
    segment_closed = false;
    end_position = stream.tell();
    return InternalError::success();
}

// Ends "movi", writes the standard index after it (and the legacy index after the first
// segment's), ends the segment, then records it in the super index and the frame counts: a
// recording killed later keeps every closed segment readable.
InternalError AviLayout::state::close_segment(AviFileStream& stream)
{
    const auto n = static_cast<uint32_t>(segment_index.size());
    const records::standard_index_header header{
        .entries_in_use = n,
        .base_offset = static_cast<uint64_t>(movi_list.type_position),
    };
    step_writer writer{stream};
    writer.end_list(movi_list);
    const int64_t ix00 = writer.write_chunk(records::ix00, header, std::span<const records::standard_index_entry>{segment_index});
    if (is_first_segment()) {
        writer.write_chunk(records::idx1, std::span<const records::legacy_index_entry>{legacy_index});
    }
    writer.end_list(segment_list);
    if (!writer.ok()) {
        return writer.take_error();
    }
    // Set by segment number, not appended: a super index written again gives the same entry.
    super_index.entries[segment_number] = {
        .offset = static_cast<uint64_t>(ix00 - 8),
        .size = static_cast<uint32_t>(standard_index_chunk_bytes(n) - 8),
        .duration = n,
    };
    super_index.entries_in_use = segment_number + 1;
    end_position = stream.tell();
    segment_closed = true;
    headers_current = false;
    if (is_first_segment()) {
        legacy_index = {};  // written: its memory goes back
    }
    return write_super_index_and_counts(stream);
}

// Repeated at the next step until it succeeds.
InternalError AviLayout::state::write_super_index_and_counts(AviFileStream& stream)
{
    step_writer writer{stream};
    writer.write_at(indx_position, super_index);
    for (const int64_t position : frame_count_positions) {
        writer.write_u32_at(position, clamp_to_u32(total_frames));
    }
    if (!writer.ok()) {
        return writer.take_error();
    }
    headers_current = true;
    return InternalError::success();
}

InternalError AviLayout::state::add_frame(AviFileStream& stream, std::span<const std::byte> frame)
{
    if (auto result = resume(stream); !result.is_success()) {
        return result;
    }
    if (!headers_current) {
        if (auto result = write_super_index_and_counts(stream); !result.is_success()) {
            return result;
        }
    }
    // A segment closed by a finish that failed later stays closed: the super index may already
    // point at its index.
    if (segment_closed || segment_full()) {
        if (!can_add_segment()) {
            return impl::make_error(error_code::failure,
                                    fmt::format("The AVI file cannot hold more than {} segments", avi_max_segments));
        }
        if (!segment_closed) {
            if (auto result = close_segment(stream); !result.is_success()) {
                return result;
            }
        }
        if (auto result = begin_segment(stream, false); !result.is_success()) {
            return result;
        }
    }
    if (!reserve_one_more(segment_index) || (is_first_segment() && !reserve_one_more(legacy_index))) {
        return impl::make_error(error_code::out_of_memory, "Out of memory for the index of the AVI file");
    }

    const auto offset = static_cast<uint32_t>(end_position - movi_list.type_position);
    if (auto written = stream.write_chunk(records::frame, frame); !written) {
        return std::move(written.error());
    }
    const int64_t frame_end = stream.tell();
    if (auto result = take_room(stream, frame_end, segment_index.size() + 1); !result.is_success()) {
        return result;
    }
    // Indexed and counted only now that its bytes and the room for its index are in the file.
    if (is_first_segment()) {
        legacy_index.push_back({records::frame, records::legacy_index_key_frame, offset, frame_bytes});
    }
    segment_index.push_back({offset + 8, frame_bytes});
    end_position = frame_end;
    ++total_frames;
    return InternalError::success();
}

InternalError AviLayout::state::finish(AviFileStream& stream)
{
    if (auto result = resume(stream); !result.is_success()) {
        return result;
    }
    // A full segment is followed by an empty one, unless the super index has no room left.
    if (segment_full() && can_add_segment()) {
        if (!segment_closed) {
            if (auto result = close_segment(stream); !result.is_success()) {
                return result;
            }
        }
        if (auto result = begin_segment(stream, false); !result.is_success()) {
            return result;
        }
    }
    if (!segment_closed) {
        if (auto result = close_segment(stream); !result.is_success()) {
            return result;
        }
    }
    if (!headers_current) {
        if (auto result = write_super_index_and_counts(stream); !result.is_success()) {
            return result;
        }
    }
    // The room taken ahead, and bytes of a frame that failed, lie past the end.
    if (stream.furthest() > end_position) {
        if (auto result = stream.truncate(end_position); !result.is_success()) {
            return result;
        }
    }
    if (auto result = stream.flush(); !result.is_success()) {
        return result;
    }
    open = false;
    return InternalError::success();
}

AviLayout::AviLayout(uint64_t segment_budget) noexcept : segment_budget_(segment_budget) {}
AviLayout::~AviLayout() = default;
AviLayout::AviLayout(AviLayout&&) noexcept = default;
AviLayout& AviLayout::operator=(AviLayout&&) noexcept = default;

InternalError AviLayout::write_headers(AviFileStream& stream, const AviStreamFormat& format)
{
    state_.reset();
    if (auto result = check_stream_format(format); !result.is_success()) {
        return result;
    }
    auto s = std::make_unique<state>();
    s->frame_bytes = static_cast<uint32_t>(avi_frame_byte_size(format.file_format, format.width, format.height));
    s->frames_per_segment = static_cast<uint32_t>(std::max<uint64_t>(1, segment_budget_ / s->frame_bytes));
    if (auto result = s->write_headers(stream, format, *find_avi_format_info(format.file_format));
        !result.is_success()) {
        return result;
    }
    s->open = true;
    state_ = std::move(s);
    return InternalError::success();
}

InternalError AviLayout::add_frame(AviFileStream& stream, std::span<const std::byte> frame)
{
    if (!state_ || !state_->open) {
        return impl::make_error(error_code::wrong_call_order, "begin_file not called");
    }
    if (frame.size() != state_->frame_bytes) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("A frame of {} bytes in an AVI file of {}-byte frames", frame.size(),
                                            state_->frame_bytes));
    }
    auto result = state_->add_frame(stream, frame);
    state_->position_lost |= !result.is_success();
    return result;
}

InternalError AviLayout::finish(AviFileStream& stream)
{
    if (!state_ || !state_->open) {
        return impl::make_error(error_code::wrong_call_order, "begin_file not called");
    }
    auto result = state_->finish(stream);
    state_->position_lost |= !result.is_success();
    return result;
}

uint32_t AviLayout::frame_byte_size() const noexcept { return state_ ? state_->frame_bytes : 0; }
uint32_t AviLayout::frames_per_segment() const noexcept { return state_ ? state_->frames_per_segment : 0; }
uint64_t AviLayout::frame_count() const noexcept { return state_ ? state_->total_frames : 0; }

} // namespace zt5::vidwrite
