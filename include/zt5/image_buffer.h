#pragma once
// The host's image type and image buffer, as both sides of the module boundary compile them.
// Field and virtual-slot orders are shared with the host: do not reorder.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace zt5 {

struct ImageType
{
    static constexpr uint32_t no_pixel_format = 0xFFFFFFFF;

    uint32_t pixel_format = no_pixel_format;  // PFNC code
    uint32_t width = 0;
    uint32_t height = 0;

    friend bool operator==(const ImageType&, const ImageType&) = default;
};

} // namespace zt5

namespace zt5::impl {

// One block of chunk data inside (or beside) an image buffer.
struct ImageBufferChunk
{
    uint64_t chunk_id = 0;
    const std::byte* data = nullptr;
    uint64_t length = 0;
    bool skip_bounds_check = false;  // bind the block even when it lies outside the buffer
};

// The host owns and fills these buffers; the module only reads the pixels, takes and drops
// references and locks, and unlocks a buffer it was handed.
class ImageBuffer
{
public:
    using release_hook_type = std::function<void(ImageBuffer&)>;

    ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Slot 1: run when the reference count falls to zero.
    virtual ~ImageBuffer() = default;
    // Slot 2.
    virtual const ImageType* image_type() const = 0;
    // Slot 3: the first pixel byte.
    virtual const std::byte* data() const = 0;
    // Slot 4: bytes the buffer holds.
    virtual uint64_t data_size() const = 0;
    // Slot 5.
    virtual void chunk_entries(std::span<const ImageBufferChunk>& entries) const = 0;

    void add_ref() noexcept { ref_count.fetch_add(1, std::memory_order_relaxed); }

    void release() noexcept
    {
        if (ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    void lock() noexcept { lock_count.fetch_add(1, std::memory_order_acq_rel); }

    // The hook runs once: it is moved out of the buffer before it is called, so a hook that
    // hands the buffer back to a pool may refill it.
    void unlock()
    {
        if (lock_count.fetch_sub(1, std::memory_order_acq_rel) != 1 || !release_hook) {
            return;
        }
        release_hook_type hook = std::exchange(release_hook, nullptr);
        hook(*this);
    }

    std::atomic<int32_t> ref_count{1};
    std::atomic<int32_t> lock_count{0};
    release_hook_type release_hook;
    int32_t pitch = 0;  // bytes from one row to the next
};

} // namespace zt5::impl
