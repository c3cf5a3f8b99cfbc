/*
 * Writes the bytes of an AVI file through an unbuffered stdio sink, turning every short write and
 * every failed seek, flush or truncate into a write_failed error that carries the errno text. Each
 * write also raises furthest_ to the farthest position the file has reached. Callers use
 * furthest() to know how far the file already extends, and truncate can cut it back. begin_list
 * writes a list with a zero size and returns the marks that end_list later patches. Chunks are
 * sized before their header is written and padded to an even length. The *_at writes seek away,
 * write, and then seek back.
 */
#include "videowriter_avi/AviFileStream.h"

#include <common/file.h>
#include <platform/error_text.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <source_location>
#include <unistd.h>

namespace zt5::vidwrite {
namespace {

class file_sink final : public IAviSink
{
public:
    // Unbuffered: each write reports whether its bytes reached the system. A buffer would let a
    // frame succeed whose bytes fail at a later flush, where nothing can take them back.
    explicit file_sink(impl::unique_file file) noexcept : file_(std::move(file))
    {
        std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    }

    std::size_t write(const void* data, std::size_t size, std::size_t count) noexcept override
    {
        return std::fwrite(data, size, count, file_.get());
    }
    bool seek(int64_t position) noexcept override { return ::fseeko(file_.get(), position, SEEK_SET) == 0; }
    int64_t tell() noexcept override { return ::ftello(file_.get()); }
    bool flush() noexcept override { return std::fflush(file_.get()) == 0; }
    bool truncate(int64_t size) noexcept override
    {
        // The flush comes first so that nothing held by stdio reaches the descriptor after its
        // length changes.
        return flush() && ::ftruncate(::fileno(file_.get()), size) == 0;
    }

private:
    impl::unique_file file_;
};

// The runtime's text for errno, cut as its 64-byte message buffer would cut it.
impl::InternalError write_error(int error_number, std::source_location where)
{
    return impl::make_error(impl::error_code::write_failed,
                            fmt::format("Failed to write to AVI file: {}",
                                        platform::errno_text(error_number).substr(0, 63)),
                            impl::log_level::error, where);
}

} // namespace

impl::expected<AviFileStream> AviFileStream::open(const std::filesystem::path& path)
{
    auto file = impl::open_file_for_writing(path);
    if (!file) {
        return std::unexpected{std::move(file.error())};
    }
    return AviFileStream{std::make_unique<file_sink>(std::move(*file))};
}

impl::InternalError AviFileStream::do_fwrite(const void* data, std::size_t size, std::size_t count)
{
    // An empty part, such as a chunk's absent padding byte, writes nothing and changes neither
    // errno nor furthest_.
    if (count == 0) {
        return impl::InternalError::success();
    }
    const std::size_t written = sink_->write(data, size, count);
    // Read at once, before tell() can overwrite errno.
    const int error_number = errno;
    // Raised even on a short write, because the bytes that did land still extend the file and
    // truncate may later have to remove them.
    furthest_ = std::max(furthest_, sink_->tell());
    if (written < count) {
        return write_error(error_number, std::source_location::current());
    }
    return impl::InternalError::success();
}

impl::InternalError AviFileStream::write_parts(std::initializer_list<part> parts)
{
    for (const part& p : parts) {
        if (auto result = do_fwrite(p.data, p.size, p.count); !result.is_success()) {
            return result;
        }
    }
    return impl::InternalError::success();
}

impl::expected<AviListMark> AviFileStream::begin_list(fourcc list_id, fourcc list_type)
{
    const int64_t start = tell();
    // The zero size is a placeholder that end_list overwrites once the list's content is known.
    if (auto result = write_parts({part::of(list_id), part::of(uint32_t{0}), part::of(list_type)});
        !result.is_success()) {
        return std::unexpected{std::move(result)};
    }
    // The size field lies 4 bytes after the list id, and the type field 8 bytes after it.
    return AviListMark{start + 4, start + 8};
}

impl::InternalError AviFileStream::end_list(const AviListMark& list)
{
    return write_u32_at(list.size_position, tell_from(list.type_position));
}

impl::expected<int64_t> AviFileStream::write_chunk_parts(fourcc id, std::initializer_list<part> parts)
{
    uint64_t size = 0;
    for (const part& p : parts) {
        size += p.bytes();
    }
    static constexpr uint8_t pad = 0;
    // One zero byte when the data size is odd: 5 data bytes get 1 pad byte, while 6 get none. The
    // pad byte is not counted in the size field.
    const std::span<const uint8_t> padding{&pad, size % 2};
    if (auto result = write_parts({part::of(id), part::of(static_cast<uint32_t>(size))}); !result.is_success()) {
        return std::unexpected{std::move(result)};
    }
    // The position of the data just past the 8-byte header, which callers use for later in-place
    // patches.
    const int64_t data_position = tell();
    if (auto result = write_parts(parts); !result.is_success()) {
        return std::unexpected{std::move(result)};
    }
    if (auto result = write(padding); !result.is_success()) {
        return std::unexpected{std::move(result)};
    }
    return data_position;
}

impl::InternalError AviFileStream::write_zeros(uint64_t required, uint64_t wanted)
{
    static constexpr std::array<std::byte, 65536> zeros{};
    const int64_t start = tell();
    // Writes up to `wanted` bytes, but only the first `required` of them must succeed.
    for (uint64_t left = std::max(required, wanted); left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(left, zeros.size()));
        const std::size_t written = sink_->write(zeros.data(), 1, n);
        const int error_number = errno;
        furthest_ = std::max(furthest_, sink_->tell());
        if (written < n) {
            const int64_t done = tell() - start;
            // For example, with required 100 and wanted 65636, a disk that fills after 30000 bytes
            // still succeeds because 30000 ≥ 100. A negative distance counts as a failure.
            if (done < 0 || static_cast<uint64_t>(done) < required) {
                return write_error(error_number, std::source_location::current());
            }
            break;
        }
        left -= n;
    }
    return impl::InternalError::success();
}

impl::InternalError AviFileStream::write_parts_at(int64_t position, std::initializer_list<part> parts)
{
    const int64_t here = tell();
    auto result = seek(position);
    if (result.is_success()) {
        result = write_parts(parts);
    }
    // The stream seeks back even after a failed write. The first error is returned, and the error
    // of the return seek is reported only if nothing failed before it.
    auto back = seek(here);
    return result.is_success() ? std::move(back) : std::move(result);
}

impl::InternalError AviFileStream::write_u32_at(int64_t position, uint32_t value)
{
    return write_parts_at(position, {part::of(value)});
}

// A failed seek would put the next bytes in the wrong place: it is a write failure too.
impl::InternalError AviFileStream::seek(int64_t position)
{
    if (!sink_->seek(position)) {
        return write_error(errno, std::source_location::current());
    }
    return impl::InternalError::success();
}

impl::InternalError AviFileStream::flush()
{
    if (!sink_->flush()) {
        return write_error(errno, std::source_location::current());
    }
    return impl::InternalError::success();
}

impl::InternalError AviFileStream::truncate(int64_t size)
{
    if (!sink_->truncate(size)) {
        return write_error(errno, std::source_location::current());
    }
    // Lowered to the cut length so that a later furthest() does not report bytes that no longer
    // exist.
    furthest_ = size;
    return impl::InternalError::success();
}

} // namespace zt5::vidwrite
