/*
 * Provides a memory resource over the platform's page allocator with one shared instance, and a
 * scratch buffer that holds one block from it. The buffer hands out pieces by advancing a used
 * count. reserve rewinds that count on every call, so pieces taken earlier stay valid only until
 * the next reserve that changes the size, or the next release.
 */
#include "scratch.h"

#include <platform/memory.h>

#include <new>

namespace img_pipe {

virtual_alloc_allocator& virtual_alloc_allocator::instance()
{
    // A function-local static, constructed once on first use.
    static virtual_alloc_allocator allocator;
    return allocator;
}

void* virtual_alloc_allocator::do_allocate(std::size_t bytes, std::size_t /*alignment*/)
{
    // The requested alignment is ignored, because page memory is aligned to at least a page, which
    // is more than 32.
    void* p = platform::page_alloc(bytes);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void virtual_alloc_allocator::do_deallocate(void* p, std::size_t bytes, std::size_t /*alignment*/)
{
    platform::page_free(p, bytes);
}

bool virtual_alloc_allocator::do_is_equal(const std::pmr::memory_resource& other) const noexcept
{
    return this == &other;
}

bool scratch_buffer::reserve(std::size_t bytes) noexcept
{
    used_ = 0;
    // Only an identical size keeps the block. Any other size, smaller or larger, frees the block
    // and allocates again.
    if (bytes == capacity_) {
        return true;
    }
    release();
    if (bytes == 0) {
        return true;
    }
    try {
        memory_ = static_cast<uint8_t*>(virtual_alloc_allocator::instance().allocate(bytes, scratch_alignment));
    } catch (const std::bad_alloc&) {
        return false;
    }
    capacity_ = bytes;
    return true;
}

scratch_piece scratch_buffer::take(std::size_t bytes) noexcept
{
    const std::size_t rounded = round_up_scratch(bytes);
    // The first test catches a size so large that rounding wraps past zero; used_ never exceeds
    // capacity_, so the subtraction cannot wrap. Example: capacity 96 and used 64 leave 32, so
    // take(33) rounds to 64 and fails.
    if (rounded < bytes || rounded > capacity_ - used_) {
        return {};
    }
    scratch_piece piece{memory_ + used_, rounded};
    used_ += rounded;
    return piece;
}

void* scratch_buffer::take_pointer(std::size_t bytes) noexcept
{
    const scratch_piece piece = take(bytes);
    // take(0) succeeds with zero bytes, and that case is turned into null here.
    return piece.bytes != 0 ? piece.data : nullptr;
}

void scratch_buffer::release() noexcept
{
    if (memory_ != nullptr) {
        virtual_alloc_allocator::instance().deallocate(memory_, capacity_, scratch_alignment);
    }
    memory_ = nullptr;
    used_ = 0;
    capacity_ = 0;
}

} // namespace img_pipe
