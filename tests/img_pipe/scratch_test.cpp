/*
 * Checks scratch_buffer as the tests use it: reserve sets one block (page-aligned per the check),
 * which reserve(0) or a refused request drops. take hands out pieces from the front, each rounded
 * up to a multiple of 32 bytes, and gives a null, zero-byte piece once the block runs out. reset
 * rewinds to the start. scratch_bytes_for sizes a reservation with that rounding included.
 */
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace img_pipe {
namespace {

TEST(Scratch, ReserveKeepsOrReplacesTheBlock)
{
    scratch_buffer s;
    EXPECT_TRUE(s.is_empty());
    ASSERT_TRUE(s.reserve(100000));
    const void* block = s.memory();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    ASSERT_TRUE(s.reserve(100000));
    EXPECT_EQ(s.memory(), block);
    ASSERT_TRUE(s.reserve(50000));
    // Reserving less than the current block still reports the new size as the capacity.
    EXPECT_EQ(s.capacity(), 50000u);
    EXPECT_TRUE(s.reserve(0));
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.memory(), nullptr);
}

TEST(Scratch, TakeRoundsTo32)
{
    scratch_buffer s;
    ASSERT_TRUE(s.reserve(1000));
    const scratch_piece one = s.take(1);
    EXPECT_EQ(one.bytes, 32u);
    EXPECT_EQ(one.data, s.memory());
    s.reset();
    for (int i = 0; i < 3; ++i) {
        const scratch_piece p = s.take(40);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.data) % 32, 0u);
    }
    // Each 40-byte take rounds up to 64, so the three pieces use 192 bytes.
    EXPECT_EQ(s.used(), 192u);
    // A zero-byte request through take_pointer gives null.
    EXPECT_EQ(s.take_pointer(0), nullptr);
}

TEST(Scratch, ExhaustionAndReset)
{
    scratch_buffer s;
    ASSERT_TRUE(s.reserve(64));
    EXPECT_NE(s.take(64).data, nullptr);
    // The first take used all 64 bytes, so any further take fails with a null data pointer and
    // zero bytes.
    EXPECT_EQ(s.take(1).data, nullptr);
    EXPECT_EQ(s.take(1).bytes, 0u);
    EXPECT_EQ(s.take_pointer(1), nullptr);
    // Even a size whose rounding could overflow yields null.
    EXPECT_EQ(s.take(SIZE_MAX).data, nullptr);
    s.reset();
    EXPECT_EQ(s.take_pointer(1), s.memory());
}

TEST(Scratch, RefusedReservationLeavesNoBlock)
{
    scratch_buffer s;
    ASSERT_TRUE(s.reserve(4096));
    // A refused reservation leaves no block at all; the earlier 4096-byte block is not kept.
    EXPECT_FALSE(s.reserve(std::size_t{1} << 60));
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.memory(), nullptr);
}

TEST(Scratch, ReservationsAllowForTheRounding)
{
    // Three pieces of 40 bytes need 3 x 64 once rounded, not 120.
    EXPECT_EQ(scratch_bytes_for({40, 40, 40}), 192u);
    scratch_buffer s;
    ASSERT_TRUE(s.reserve(scratch_bytes_for({40, 40, 40})));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(s.take_pointer(40), nullptr);
    }
    EXPECT_EQ(scratch_bytes_for({}), 0u);
}

} // namespace
} // namespace img_pipe
