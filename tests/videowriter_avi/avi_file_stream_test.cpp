/*
 * Exercises AviFileStream on memory files and on disk. The tests cover open reporting the file
 * error, RIFF lists and chunks whose sizes are filled in, runs of zeros bounded by the file's
 * room, patches at an offset and short writes. memory_file is shared with the stream through
 * memory_stream; it sets a capacity, fails a chosen operation through fail_at and keeps the
 * written bytes for byte-by-byte checks. Failed writes come back with code 201 and the system's
 * reason in the message.
 */
#include "avi_test_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zt5::test {
namespace {

using namespace vidwrite;

// Each int becomes one byte, so the expected file images below can mix characters and small
// numbers.
std::vector<std::byte> bytes_of(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

TEST(AviFileStream, OpenPassesTheFileErrorOn)
{
    scratch_dir dir;
    const auto missing = dir.path() / "missing" / "x.avi";
    // A missing parent directory makes open fail with code 203 and a message naming the full path.
    const auto failed = AviFileStream::open(missing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), 203);
    EXPECT_EQ(failed.error().message(), fmt::format("Failed to open file '{}': Path not found", missing.string()));

    ASSERT_TRUE(AviFileStream::open(dir.path() / "new.avi"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "new.avi"));
}

TEST(AviFileStream, ListsAndChunksGetTheirSizes)
{
    const auto file = std::make_shared<memory_file>();
    auto stream = memory_stream(file);
    // In an empty file RIFF sits at 0, its size placeholder at 4 and the type at 8; begin_list
    // reports these positions for end_list to use.
    const auto list = stream.begin_list(make_fourcc("RIFF"), make_fourcc("TEST"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size_position, 4);
    EXPECT_EQ(list->type_position, 8);
    const std::array<uint8_t, 3> odd{1, 2, 3};
    // write_chunk returns the offset of the chunk's data. The list header ends at 12 and the chunk
    // header takes 8, giving 20. Three bytes plus one pad byte move the next chunk to 24, whose
    // data starts at 32.
    EXPECT_EQ(stream.write_chunk(make_fourcc("abcd"), std::span<const uint8_t>{odd}).value_or(-1), 20);
    EXPECT_EQ(stream.write_chunk(make_fourcc("efgh"), uint32_t{0x04030201}).value_or(-1), 32);
    // end_list fills in the size counted from the type position: 36 - 8 = 28, the same as
    // tell_from(8).
    EXPECT_TRUE(stream.end_list(*list).is_success());
    EXPECT_EQ(stream.tell(), 36);
    EXPECT_EQ(stream.tell_from(8), 28u);

    // The odd chunk keeps its size as 3 with a zero pad byte after it, and the uint32 is written
    // low byte first.
    EXPECT_EQ(file->bytes, bytes_of({'R', 'I', 'F', 'F', 28, 0, 0, 0, 'T', 'E', 'S', 'T',
                                     'a', 'b', 'c', 'd', 3, 0, 0, 0, 1, 2, 3, 0,
                                     'e', 'f', 'g', 'h', 4, 0, 0, 0, 1, 2, 3, 4}));
}

// Zeros past the frames hold the room of their index: what is required must fit, the rest is
// taken as far as it fits.
TEST(AviFileStream, ZerosAsFarAsTheyFit)
{
    const auto all_zero = [](const std::vector<std::byte>& bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
    };
    // When required fits, write_zeros goes on to wanted or to the capacity, whichever comes first.
    // When required does not fit, it fails and keeps the zeros that fit: 51 of 100 in a capacity
    // of 50 stops at 50 with an error.
    const struct
    {
        int64_t capacity;
        uint64_t required, wanted;
        int64_t reached;
        bool ok;
    } cases[] = {
        {1 << 20, 200001, 200001, 200001, true},  // several writes of the zero block
        {1 << 20, 10, 300000, 300000, true},
        {50, 10, 100, 50, true},
        {50, 50, 100, 50, true},
        {50, 51, 100, 50, false},
        {0, 0, 100, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} of {} in {}", c.required, c.wanted, c.capacity));
        const auto file = std::make_shared<memory_file>();
        file->capacity = c.capacity;
        auto stream = memory_stream(file);
        const auto result = stream.write_zeros(c.required, c.wanted);
        EXPECT_EQ(result.is_success(), c.ok) << result.message();
        if (!c.ok) {
            EXPECT_EQ(result.message(), "Failed to write to AVI file: No space left on device");
        }
        EXPECT_EQ(stream.furthest(), c.reached);
        EXPECT_EQ(std::ssize(file->bytes), c.reached);
        EXPECT_TRUE(all_zero(file->bytes));
    }
}

TEST(AviFileStream, PatchesReturnToTheEndEvenWhenTheyFail)
{
    const auto file = std::make_shared<memory_file>();
    auto stream = memory_stream(file);
    ASSERT_TRUE(stream.write(std::span<const std::byte>{std::vector<std::byte>(16)}).is_success());

    // The patch writes 0x11223344 low byte first at offset 4, then returns to the end at 16.
    EXPECT_TRUE(stream.write_u32_at(4, 0x11223344).is_success());
    EXPECT_EQ(stream.tell(), 16);
    EXPECT_EQ(file->bytes[4], std::byte{0x44});

    // Operations of a patch: seek there, write, seek back. The write fails.
    file->fail_at = file->operations + 1;
    // The failed write still leaves the position at the end, so later writes continue from there.
    const auto failed = stream.write_u32_at(8, 0x55667788);
    EXPECT_EQ(failed.code(), 201);
    EXPECT_EQ(failed.message(), "Failed to write to AVI file: Input/output error");
    EXPECT_EQ(stream.tell(), 16);
}

TEST(AviFileStream, AShortWriteReportsTheSystemsReason)
{
    const auto file = std::make_shared<memory_file>();
    file->capacity = 10;
    auto stream = memory_stream(file);
    // Only 10 of the 16 bytes fit. The write fails with 201, and furthest records the 10 that
    // reached the file.
    const auto result = stream.write(std::span<const std::byte>{std::vector<std::byte>(16)});
    EXPECT_EQ(result.code(), 201);
    EXPECT_EQ(result.message(), "Failed to write to AVI file: No space left on device");
    EXPECT_EQ(stream.furthest(), 10);
}

} // namespace
} // namespace zt5::test
