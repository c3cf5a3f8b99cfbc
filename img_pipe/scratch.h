#pragma once
// Scratch memory of a transform state: one block straight from the operating system, handed out
// in 32-byte-aligned pieces during one conversion call.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory_resource>

namespace img_pipe {

// Page memory from the system; the alignment is what the system gives (at least a page).
class virtual_alloc_allocator final : public std::pmr::memory_resource
{
public:
    static virtual_alloc_allocator& instance();

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;
};

inline constexpr std::size_t scratch_alignment = 32;

constexpr std::size_t round_up_scratch(std::size_t bytes) noexcept
{
    return (bytes + scratch_alignment - 1) / scratch_alignment * scratch_alignment;
}

// The reservation that holds the given pieces once each is rounded as `take` rounds it.
constexpr uint64_t scratch_bytes_for(std::initializer_list<uint64_t> pieces) noexcept
{
    uint64_t total = 0;
    for (uint64_t piece : pieces) {
        total += round_up_scratch(piece);
    }
    return total;
}

struct scratch_piece
{
    void* data = nullptr;
    std::size_t bytes = 0;
};

class scratch_buffer
{
public:
    scratch_buffer() = default;
    scratch_buffer(const scratch_buffer&) = delete;
    scratch_buffer& operator=(const scratch_buffer&) = delete;
    ~scratch_buffer() { release(); }

    // Exactly `bytes` of memory (kept when the size is unchanged); false when the system refuses.
    bool reserve(std::size_t bytes) noexcept;
    // A piece of `bytes` rounded up to 32; {null, 0} when it does not fit.
    scratch_piece take(std::size_t bytes) noexcept;
    // Null when it does not fit or the rounded size is 0.
    void* take_pointer(std::size_t bytes) noexcept;
    void reset() noexcept { used_ = 0; }
    void release() noexcept;
    bool is_empty() const noexcept { return capacity_ == 0; }

    std::size_t used() const noexcept { return used_; }
    std::size_t capacity() const noexcept { return capacity_; }
    const void* memory() const noexcept { return memory_; }

private:
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    uint8_t* memory_ = nullptr;
};

} // namespace img_pipe
