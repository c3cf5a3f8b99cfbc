/*
 * Keeps up to N trivially copyable elements in an inline array and moves them with memcpy to an
 * aligned heap block when a push or reserve needs more room. One 64-bit word holds the size in its
 * low bits and uses bit 31 as the heap flag, which also selects the active member of the storage
 * union. size() masks the flag out, and clear() keeps it, so a heap block and its capacity survive
 * a clear. Moving hands the heap block over by copying the union and zeroing the source's word.
 */
#pragma once
// A vector with room for N elements inline, for the short lists of nodes and formulas. It
// doubles its room when it grows (a hub of a description can gather thousands of links) and
// reports a failed allocation by a false result instead of throwing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

namespace GenICam::impl {

template <class T, size_t N>
class small_vector
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements are moved with memcpy");
    static_assert(N > 0);

public:
    small_vector() noexcept = default;
    ~small_vector() { release(); }

    small_vector(const small_vector& other) { assign(other); }
    small_vector& operator=(const small_vector& other)
    {
        if (this != &other) {
            clear();
            assign(other);
        }
        return *this;
    }
    // The source ends empty and inline, so its destructor frees nothing that now belongs to this
    // vector.
    small_vector(small_vector&& other) noexcept { take(other); }
    small_vector& operator=(small_vector&& other) noexcept
    {
        if (this != &other) {
            // The old block must be freed before take() overwrites the union member that points to
            // it.
            release();
            take(other);
        }
        return *this;
    }

    size_t size() const noexcept { return static_cast<size_t>(size_word_ & ~heap_bit); }
    bool empty() const noexcept { return size() == 0; }
    size_t capacity() const noexcept { return on_heap() ? storage_.heap.capacity : N; }
    bool on_heap() const noexcept { return (size_word_ & heap_bit) != 0; }

    T* data() noexcept { return on_heap() ? storage_.heap.data : storage_.inline_items; }
    const T* data() const noexcept { return on_heap() ? storage_.heap.data : storage_.inline_items; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size(); }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    // No bounds check: i must be below size().
    T& operator[](size_t i) noexcept { return data()[i]; }
    const T& operator[](size_t i) const noexcept { return data()[i]; }
    T& back() noexcept { return data()[size() - 1]; }

    std::span<T> span() noexcept { return {data(), size()}; }
    std::span<const T> span() const noexcept { return {data(), size()}; }

    bool reserve(size_t count) noexcept { return count <= capacity() || move_to_heap(count); }

    bool push_back(const T& item) noexcept
    {
        const size_t count = size();
        if (count + 1 > capacity()) {
            const T copy = item; // `item` may live in the storage about to be replaced
            // Growth example with N = 1: the second push moves to a heap block of 2, the third to
            // 4 and the fifth to 8. A failed allocation returns before anything is released, so
            // the vector is left unchanged.
            if (!move_to_heap(std::max(count + 1, 2 * capacity()))) {
                return false;
            }
            data()[count] = copy;
        } else {
            data()[count] = item;
        }
        ++size_word_;
        return true;
    }

    // Precondition: the vector is not empty.
    void pop_back() noexcept { --size_word_; }
    void clear() noexcept { size_word_ &= heap_bit; }

private:
    // Sizes and capacities stay below this bit, as move_to_heap checks, so the flag never mixes
    // with the count.
    static constexpr uint64_t heap_bit = uint64_t{1} << 31;
    // The same alignment must be given to operator new and to operator delete.
    static constexpr std::align_val_t alignment{std::max<size_t>(8, alignof(T))};

    struct heap_block
    {
        T* data;
        size_t capacity;
    };
    union storage
    {
        T inline_items[N];
        heap_block heap;
    };

    bool move_to_heap(size_t count) noexcept
    {
        // Refuses counts that would reach the flag bit or overflow the byte size of the block.
        if (count > (heap_bit - 1) || count > SIZE_MAX / sizeof(T)) {
            return false;
        }
        auto* block = static_cast<T*>(::operator new(count * sizeof(T), alignment, std::nothrow));
        if (block == nullptr) {
            return false;
        }
        const size_t n = size();
        if (n != 0) {
            std::memcpy(static_cast<void*>(block), data(), n * sizeof(T));
        }
        // A previous heap block is freed only after its elements have been copied out of it.
        release();
        storage_.heap = heap_block{block, count};
        size_word_ = n | heap_bit;
        return true;
    }

    void release() noexcept
    {
        if (on_heap()) {
            ::operator delete(storage_.heap.data, alignment);
            size_word_ &= ~heap_bit;
        }
    }

    // Callers pass a cleared or freshly built vector. The flag of an existing heap block is kept,
    // so a copy that fits reuses that block.
    void assign(const small_vector& other)
    {
        if (!reserve(other.size())) {
            // Copying has no false result to report, so a failed allocation throws instead.
            throw std::bad_alloc{};
        }
        if (!other.empty()) {
            std::memcpy(static_cast<void*>(data()), other.data(), other.size() * sizeof(T));
        }
        size_word_ = (size_word_ & heap_bit) | other.size();
    }

    void take(small_vector& other) noexcept
    {
        std::memcpy(static_cast<void*>(&storage_), &other.storage_, sizeof(storage_));
        size_word_ = other.size_word_;
        other.size_word_ = 0;
    }

    storage storage_{.heap = {}};
    uint64_t size_word_ = 0;
};

} // namespace GenICam::impl
