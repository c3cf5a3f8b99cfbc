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

// The two 16-byte halves of v at p and p + 12: 12 bytes of the first half stay, and 4 bytes past
// p + 24 are written.
[[gnu::always_inline]] inline void store_halves_12_apart(uint8_t* p, const u8x32& v) noexcept
{
    const u8x16 low = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const u8x16 high = __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    std::memcpy(p, &low, sizeof low);
    std::memcpy(p + 12, &high, sizeof high);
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
