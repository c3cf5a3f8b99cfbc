#pragma once
// Byte vectors of GCC's generic vector extension for rows whose pixel interleave is a fixed byte
// shuffle. 32-byte blocks whose shuffles stay inside each 16-byte half become one in-lane byte
// shuffle with AVX2; the halves are filled from any 16 source bytes by a load or a broadcast.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// The helpers are always inlined, so the calling convention for 32-byte vectors that GCC warns
// about never applies. GCC reports it at the end of the source file, hence no pop.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace img_pipe::kernels_c {

typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint8_t u8x32 __attribute__((vector_size(32)));
typedef int16_t i16x16 __attribute__((vector_size(32)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));

template <class Vector>
[[gnu::always_inline]] inline Vector load_vector(const uint8_t* p) noexcept
{
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Vector>
[[gnu::always_inline]] inline void store_vector(uint8_t* p, const Vector& v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// The first 24 bytes of v, as a 16-byte and an 8-byte store (a copy of 24 bytes would go
// through the stack).
template <class Vector>
[[gnu::always_inline]] inline void store_24_bytes(uint8_t* p, const Vector& v) noexcept
{
    typedef uint64_t u64x4 __attribute__((vector_size(32)));
    static_assert(sizeof(Vector) == 32);
    const auto bytes = std::bit_cast<u8x32>(v);
    const u8x16 low = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const uint64_t third = std::bit_cast<u64x4>(v)[2];
    std::memcpy(p, &low, sizeof low);
    std::memcpy(p + 16, &third, sizeof third);
}

// The 16 bytes at p in both halves.
[[gnu::always_inline]] inline u8x32 load_both_halves(const uint8_t* p) noexcept
{
    const auto half = load_vector<u8x16>(p);
    return __builtin_shufflevector(half, half, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                                   5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Byte i of the result is byte Index(i) of v: Index is a constexpr function of the byte position.
template <auto Index, std::size_t... I>
[[gnu::always_inline]] inline u8x32 shuffle_bytes(const u8x32& v, std::index_sequence<I...>) noexcept
{
    return __builtin_shufflevector(v, v, Index(I)...);
}

template <auto Index>
[[gnu::always_inline]] inline u8x32 shuffle_bytes(const u8x32& v) noexcept
{
    return shuffle_bytes<Index>(v, std::make_index_sequence<32>{});
}

} // namespace img_pipe::kernels_c
