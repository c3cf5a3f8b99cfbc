#pragma once
// The byte stream of an AVI file: RIFF lists and chunks whose sizes are patched in once their
// contents are written. The bytes go to an `IAviSink`: a file, or in tests a memory buffer.

#include <common/error.h>
#include <img/fourcc.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>

namespace zt5::vidwrite {

static_assert(std::endian::native == std::endian::little, "AVI records are written as they lie in memory");

// A four-character code; its bytes lie in memory in reading order.
enum class fourcc : uint32_t {};

constexpr fourcc make_fourcc(const char (&text)[5]) noexcept
{
    return fourcc{img::make_fourcc(text)};
}

// Where the stream's bytes go. `write` keeps fwrite's contract: it returns the number of whole
// elements written and leaves the cause in errno when that is fewer than asked.
class IAviSink
{
public:
    virtual ~IAviSink() = default;
    virtual std::size_t write(const void* data, std::size_t size, std::size_t count) noexcept = 0;
    virtual bool seek(int64_t position) noexcept = 0;
    virtual int64_t tell() noexcept = 0;
    virtual bool flush() noexcept = 0;
    // Cuts the data at `size` bytes (what a failed write left past the end).
    virtual bool truncate(int64_t size) noexcept = 0;
};

// An open list: the position of its size field and of its type field.
struct AviListMark
{
    int64_t size_position = 0;
    int64_t type_position = 0;
};

template <class T>
inline constexpr bool is_span_v = false;
template <class T, std::size_t N>
inline constexpr bool is_span_v<std::span<T, N>> = true;

// A value written as its bytes. Pointers and spans are not: their targets are.
template <class T>
concept avi_record = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !is_span_v<T>;

class AviFileStream
{
public:
    // Creates or truncates the file; the error is the file helper's, unchanged.
    static impl::expected<AviFileStream> open(const std::filesystem::path& path);

    explicit AviFileStream(std::unique_ptr<IAviSink> sink) noexcept : sink_(std::move(sink)) {}

    // A FOURCC goes out as 4 one-byte elements, a record as one element of its size, a span as
    // its elements.
    template <avi_record T>
    impl::InternalError write(const T& record)
    {
        return write_parts({part::of(record)});
    }
    template <avi_record T>
    impl::InternalError write(std::span<const T> elements)
    {
        return write_parts({part::of(elements)});
    }

    // Writes the list id, a size of 0 and the list type.
    impl::expected<AviListMark> begin_list(fourcc list_id, fourcc list_type);
    // Patches the list's size (from its type field to the current position) and returns here.
    impl::InternalError end_list(const AviListMark& list);

    // Writes a chunk header, the data and a pad byte after odd sizes; the result is the position
    // of the first data byte.
    template <avi_record Record>
    impl::expected<int64_t> write_chunk(fourcc id, const Record& record)
    {
        return write_chunk_parts(id, {part::of(record)});
    }
    template <avi_record Record, avi_record Entry>
    impl::expected<int64_t> write_chunk(fourcc id, const Record& record, std::span<const Entry> entries)
    {
        return write_chunk_parts(id, {part::of(record), part::of(entries)});
    }
    template <avi_record Entry>
    impl::expected<int64_t> write_chunk(fourcc id, std::span<const Entry> entries)
    {
        return write_chunk_parts(id, {part::of(entries)});
    }
    // Up to `wanted` zero bytes at the current position, as many as fit; an error only when fewer
    // than `required` of them were written.
    impl::InternalError write_zeros(uint64_t required, uint64_t wanted);

    // Patches bytes at `position`, then returns to where writing continues, even after a failure.
    impl::InternalError write_u32_at(int64_t position, uint32_t value);
    template <avi_record Record>
    impl::InternalError write_at(int64_t position, const Record& record)
    {
        return write_parts_at(position, {part::of(record)});
    }
    template <avi_record Record, avi_record Entry>
    impl::InternalError write_at(int64_t position, const Record& record, std::span<const Entry> entries)
    {
        return write_parts_at(position, {part::of(record), part::of(entries)});
    }

    int64_t tell() noexcept { return sink_->tell(); }
    // The current position minus `base`, as a 32-bit offset.
    uint32_t tell_from(int64_t base) noexcept { return static_cast<uint32_t>(tell() - base); }
    impl::InternalError seek(int64_t position);
    impl::InternalError flush();
    impl::InternalError truncate(int64_t size);
    // The furthest position any write reached, failed ones included.
    int64_t furthest() const noexcept { return furthest_; }

private:
    // One run of `count` elements of `size` bytes, written by one fwrite.
    struct part
    {
        const void* data;
        std::size_t size;
        std::size_t count;

        template <avi_record T>
        static part of(const T& record) noexcept { return {&record, sizeof record, 1}; }
        static part of(const fourcc& id) noexcept { return {&id, 1, sizeof id}; }
        template <avi_record T>
        static part of(std::span<const T> elements) noexcept { return {elements.data(), sizeof(T), elements.size()}; }
        uint64_t bytes() const noexcept { return static_cast<uint64_t>(size) * count; }
    };

    impl::InternalError do_fwrite(const void* data, std::size_t size, std::size_t count);
    impl::InternalError write_parts(std::initializer_list<part> parts);
    impl::expected<int64_t> write_chunk_parts(fourcc id, std::initializer_list<part> parts);
    impl::InternalError write_parts_at(int64_t position, std::initializer_list<part> parts);

    std::unique_ptr<IAviSink> sink_;
    int64_t furthest_ = 0;
};

} // namespace zt5::vidwrite
