#pragma once
// The host's image buffers: pixel memory with the reference and lock counts the module relies
// on, and a pool that hands them out and takes them back the way a camera sink does.

#include "host/error.h"

#include <zt5/image_buffer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace zt5::host {

class BufferRef;

// One frame's memory. Single-plane formats have rows `pitch` bytes apart (at least the line
// bytes); planar formats are laid out by the image-size rule from the first byte.
class HostImageBuffer final : public impl::ImageBuffer
{
public:
    // pitch 0: rows without padding. Refused (code 7): a pixel format without a known layout,
    // an empty image, a pitch below the line bytes or other than them for a planar format,
    // sizes past 32 bits per row. Memory that cannot be had gives code 4.
    static expected<BufferRef> create(const ImageType& type, int32_t pitch = 0);

    const ImageType* image_type() const override { return &type_; }
    const std::byte* data() const override { return pixels_.data(); }
    uint64_t data_size() const override { return pixels_.size(); }
    void chunk_entries(std::span<const impl::ImageBufferChunk>& entries) const override { entries = chunks_; }

    std::span<std::byte> pixels() noexcept { return pixels_; }
    void set_chunks(std::vector<impl::ImageBufferChunk> chunks) { chunks_ = std::move(chunks); }

private:
    HostImageBuffer(const ImageType& type, int32_t pitch, uint64_t size);
    ~HostImageBuffer() override = default;

    ImageType type_;
    std::vector<std::byte> pixels_;
    std::vector<impl::ImageBufferChunk> chunks_;
};

// One reference to a buffer (its reference count counts it).
class BufferRef
{
public:
    BufferRef() noexcept = default;
    // Adopts a reference the caller holds.
    explicit BufferRef(HostImageBuffer* adopted) noexcept : buffer_(adopted) {}
    BufferRef(const BufferRef& other) noexcept : buffer_(other.buffer_)
    {
        if (buffer_ != nullptr) {
            buffer_->add_ref();
        }
    }
    BufferRef(BufferRef&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
    BufferRef& operator=(BufferRef other) noexcept
    {
        std::swap(buffer_, other.buffer_);
        return *this;
    }
    ~BufferRef()
    {
        if (buffer_ != nullptr) {
            buffer_->release();
        }
    }

    HostImageBuffer* get() const noexcept { return buffer_; }
    HostImageBuffer* operator->() const noexcept { return buffer_; }
    HostImageBuffer& operator*() const noexcept { return *buffer_; }
    explicit operator bool() const noexcept { return buffer_ != nullptr; }
    // Gives the reference up to the caller.
    HostImageBuffer* detach() noexcept { return std::exchange(buffer_, nullptr); }

private:
    HostImageBuffer* buffer_ = nullptr;
};

// One lock on a buffer: unlocked when this goes, unless handed over to a writer's add_frame,
// which unlocks it itself.
class LockedBuffer
{
public:
    LockedBuffer() noexcept = default;
    // Adopts a lock the caller holds.
    explicit LockedBuffer(HostImageBuffer* locked) noexcept : buffer_(locked) {}
    LockedBuffer(LockedBuffer&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
    LockedBuffer& operator=(LockedBuffer other) noexcept
    {
        std::swap(buffer_, other.buffer_);
        return *this;
    }
    ~LockedBuffer()
    {
        if (buffer_ != nullptr) {
            buffer_->unlock();
        }
    }

    HostImageBuffer* get() const noexcept { return buffer_; }
    HostImageBuffer* operator->() const noexcept { return buffer_; }
    HostImageBuffer& operator*() const noexcept { return *buffer_; }
    explicit operator bool() const noexcept { return buffer_ != nullptr; }
    // The lock now belongs to whoever unlocks the returned buffer.
    impl::ImageBuffer* hand_over() noexcept { return std::exchange(buffer_, nullptr); }

private:
    HostImageBuffer* buffer_ = nullptr;
};

// A fixed set of buffers of one image type. `acquire` hands out a free buffer locked once, with
// a release hook that returns it to the pool when its lock count falls to zero, on whatever
// thread unlocks it. Buffers still out when the pool goes are freed when they come back.
class BufferPool
{
public:
    static expected<BufferPool> create(const ImageType& type, size_t count, int32_t pitch = 0);

    // Empty when every buffer is out.
    LockedBuffer acquire();
    size_t available() const;
    size_t size() const noexcept { return count_; }
    const ImageType& image_type() const noexcept { return type_; }
    uint64_t buffer_size() const noexcept { return buffer_size_; }

private:
    struct shelf;
    BufferPool(const ImageType& type, size_t count, uint64_t buffer_size, std::shared_ptr<shelf> free);

    ImageType type_;
    size_t count_;
    uint64_t buffer_size_;
    std::shared_ptr<shelf> shelf_;
};

} // namespace zt5::host
