/*
 * Builds host frame buffers and a fixed pool that lends them out. HostImageBuffer::create checks
 * the pixel format, sides and pitch, works out the byte count and allocates. BufferPool::create
 * makes every buffer up front onto a shared shelf. acquire takes one off the shelf under its
 * mutex, gives it a release hook that holds only a weak pointer to the shelf, and locks it once.
 * The hook puts the buffer back on the shelf, or drops the pool's reference if the pool is gone.
 */
#include "host/image_buffer.h"

#include <img/fourcc.h>
#include <img/image.h>
#include <img/pfnc.h>

#include <fmt/format.h>

#include <limits>
#include <exception>

namespace zt5::host {

HostImageBuffer::HostImageBuffer(const ImageType& type, int32_t row_pitch, uint64_t size)
    : type_(type), pixels_(size)
{
    // pitch is inherited from the base, so it is assigned here rather than in the initializer
    // list.
    pitch = row_pitch;
}

expected<BufferRef> HostImageBuffer::create(const ImageType& type, int32_t row_pitch)
{
    const uint32_t fourcc = img::pfnc_to_fourcc(type.pixel_format);
    if (fourcc == 0) {
        return host_unexpected(error_code::invalid_parameter,
                               fmt::format("No buffer layout is known for pixel format 0x{:08X}", type.pixel_format));
    }
    // The img helpers take signed sides: a width of 3,000,000,000 is refused here before the cast
    // would turn it negative.
    constexpr uint32_t max_side = std::numeric_limits<int32_t>::max();
    if (type.width == 0 || type.height == 0 || type.width > max_side || type.height > max_side) {
        return host_unexpected(error_code::invalid_parameter,
                               fmt::format("A buffer cannot be {} x {} pixels", type.width, type.height));
    }
    const auto width = static_cast<int32_t>(type.width);
    const auto height = static_cast<int32_t>(type.height);
    const int32_t line_bytes = img::get_line_bytes(fourcc, width);
    // A row size of zero or less is refused rather than kept as a pitch.
    if (line_bytes <= 0) {
        return host_unexpected(error_code::invalid_parameter,
                               fmt::format("Rows of {} pixels of format 0x{:08X} do not fit a buffer", width,
                                           type.pixel_format));
    }

    uint64_t size = 0;
    if (img::is_planar(fourcc)) {
        // Planar frames accept only pitch 0 or exactly line_bytes, and their size comes from the
        // image-size rule rather than pitch times height.
        if (row_pitch != 0 && row_pitch != line_bytes) {
            return host_unexpected(error_code::invalid_parameter,
                                   fmt::format("Planar frames have no row padding: pitch {} instead of {}",
                                               row_pitch, line_bytes));
        }
        row_pitch = line_bytes;
        size = img::calc_buffer_size_64(fourcc, width, height);
    } else {
        if (row_pitch == 0) {
            row_pitch = line_bytes;
        }
        if (row_pitch < line_bytes) {
            return host_unexpected(error_code::invalid_parameter,
                                   fmt::format("A pitch of {} bytes is less than a row of {} bytes", row_pitch,
                                               line_bytes));
        }
        // Multiplied in 64 bits: pitch 4000 with 3000 rows gives 12,000,000 bytes and cannot wrap.
        size = static_cast<uint64_t>(row_pitch) * type.height;
    }

    try {
        return BufferRef{new HostImageBuffer(type, row_pitch, size)};
    } catch (const std::exception&) {  // bad_alloc, or length_error past the vector's maximum
        return host_unexpected(error_code::out_of_memory,
                               fmt::format("No memory for a buffer of {} bytes", size));
    }
}

// The free buffers, each with the reference the pool holds. Reserved for every buffer, so
// returning one never allocates.
struct BufferPool::shelf
{
    std::mutex mutex;
    std::vector<BufferRef> free;
};

BufferPool::BufferPool(const ImageType& type, size_t count, uint64_t buffer_size, std::shared_ptr<shelf> free)
    : type_(type), count_(count), buffer_size_(buffer_size), shelf_(std::move(free))
{
}

expected<BufferPool> BufferPool::create(const ImageType& type, size_t count, int32_t pitch)
{
    if (count == 0) {
        return host_unexpected(error_code::invalid_parameter, "A buffer pool needs at least one buffer");
    }
    // Shared so that hooks on buffers still out can reach the shelf, or see it gone.
    auto buffers = std::make_shared<shelf>();
    try {
        // Reserving every slot keeps push_back here and emplace_back in the hook from allocating.
        buffers->free.reserve(count);
    } catch (const std::exception&) {
        return host_unexpected(error_code::out_of_memory, fmt::format("No memory for a pool of {} buffers", count));
    }
    for (size_t i = 0; i < count; ++i) {
        auto buffer = HostImageBuffer::create(type, pitch);
        if (!buffer) {
            // Buffers already made are released when `buffers` goes out of scope.
            return std::unexpected{std::move(buffer.error())};
        }
        buffers->free.push_back(std::move(*buffer));
    }
    // count is at least one, so front exists.
    const uint64_t buffer_size = buffers->free.front()->data_size();
    return BufferPool{type, count, buffer_size, std::move(buffers)};
}

LockedBuffer BufferPool::acquire()
{
    // Made first: if it cannot be made, no buffer has left the shelf.
    impl::ImageBuffer::release_hook_type hook = [home = std::weak_ptr(shelf_)](impl::ImageBuffer& returned) {
        auto* back = static_cast<HostImageBuffer*>(&returned);
        if (auto pool = home.lock()) {
            std::lock_guard lock{pool->mutex};
            // Adopts the reference that left the shelf with detach.
            pool->free.emplace_back(back);
        } else {
            // The pool is gone, so the reference it held is dropped instead.
            back->release();
        }
    };
    HostImageBuffer* buffer = nullptr;
    {
        std::lock_guard lock{shelf_->mutex};
        if (shelf_->free.empty()) {
            return {};
        }
        // The pool's reference travels with the buffer and comes back with it.
        buffer = shelf_->free.back().detach();
        shelf_->free.pop_back();
    }
    // The hook is in place before the lock, so any unlock can already find it.
    buffer->release_hook = std::move(hook);
    buffer->lock();
    return LockedBuffer{buffer};
}

size_t BufferPool::available() const
{
    std::lock_guard lock{shelf_->mutex};
    return shelf_->free.size();
}

} // namespace zt5::host
