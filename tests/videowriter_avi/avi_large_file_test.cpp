/*
 * Writes an AVI of 65 frames of 16 MiB, over 1 GiB in all, to a real file. It then reads the file
 * back through a read-only mapping. walk_avi must find two segments, and each stored frame must
 * match the pattern restamped with its index. Finally, ffprobe reads the same file and must report
 * the format, size and packet count.
 */
#include "avi_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zt5::test {
namespace {

using namespace vidwrite;

// A file mapped read-only, so the walker reads a GiB file without copying it.
class mapped_file
{
public:
    // On a failed open the mapping stays empty, and bytes() returns an empty span, which the test
    // asserts against.
    explicit mapped_file(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            return;
        }
        size_ = static_cast<std::size_t>(std::filesystem::file_size(path));
        // The descriptor is closed right after mmap; the mapping stays valid without it.
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        // A failed mmap leaves data_ null, which both bytes() and the destructor check.
        data_ = p == MAP_FAILED ? nullptr : static_cast<const std::byte*>(p);
    }
    ~mapped_file()
    {
        if (data_ != nullptr) {
            ::munmap(const_cast<std::byte*>(data_), size_);
        }
    }
    mapped_file(const mapped_file&) = delete;
    mapped_file& operator=(const mapped_file&) = delete;

    std::span<const std::byte> bytes() const { return data_ != nullptr ? std::span{data_, size_} : std::span<const std::byte>{}; }

private:
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// Shared memory when it has room, else the build directory the test runs in.
std::filesystem::path roomy_parent(uint64_t bytes)
{
    struct statvfs fs{};
    // Shared memory is chosen only when it has a quarter more free room than the file needs, 1.25
    // × bytes.
    if (::statvfs("/dev/shm", &fs) == 0 && uint64_t{fs.f_bavail} * fs.f_frsize > bytes + bytes / 4) {
        return "/dev/shm";
    }
    return std::filesystem::current_path();
}

// Frame k: a fixed pattern with k in its first and last four bytes.
void stamp(std::vector<std::byte>& frame, uint32_t k)
{
    // k is copied in native byte order over the first and last four bytes. The rest of the pattern
    // is untouched, so restamping one buffer rebuilds any frame.
    std::memcpy(frame.data(), &k, sizeof k);
    std::memcpy(frame.data() + frame.size() - sizeof k, &k, sizeof k);
}

TEST(AviLargeFile, TwoSegmentsPastOneGiB)
{
    const AviStreamFormat f{AviFileFormat::Y800, 4096, 4096, 25};  // 16 MiB frames, 64 to a segment
    // 65 frames: a full segment of 64, then one frame in a second segment.
    const uint32_t count = 65;
    std::vector<std::byte> frame(std::size_t{4096} * 4096);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::byte>(i % 251);
    }

    scratch_dir dir{roomy_parent(uint64_t{count} * frame.size())};
    const auto path = dir.path() / "large.avi";
    {
        auto stream = AviFileStream::open(path);
        ASSERT_TRUE(stream);
        AviLayout layout;
        ASSERT_TRUE(layout.write_headers(*stream, f).is_success());
        for (uint32_t k = 0; k < count; ++k) {
            stamp(frame, k);
            ASSERT_TRUE(layout.add_frame(*stream, frame).is_success());
        }
        ASSERT_TRUE(layout.finish(*stream).is_success());
    }
    EXPECT_GT(std::filesystem::file_size(path), uint64_t{1} << 30);

    {
        const mapped_file file{path};
        ASSERT_FALSE(file.bytes().empty());
        const auto walk = walk_avi(file.bytes());
        // Expects 64 frames per segment, with segments of 64 and 1.
        expect_layout(walk, {f, 64, {64, 1}});
        uint32_t k = 0;
        for (const auto& seg : walk.segments) {
            for (const auto& chunk : seg.frames) {
                stamp(frame, k++);
                // chunk.data() is the offset of the frame's bytes in the file, so this span is the
                // stored frame.
                const auto stored = file.bytes().subspan(chunk.data(), chunk.size);
                ASSERT_TRUE(std::equal(stored.begin(), stored.end(), frame.begin(), frame.end())) << "frame " << k - 1;
            }
        }
    }

    const auto probe = ffprobe(path);
    ASSERT_TRUE(probe.ok) << probe.output;
    EXPECT_EQ(probe.pix_fmt, "gray");
    EXPECT_EQ(probe.width, 4096);
    EXPECT_EQ(probe.height, 4096);
    EXPECT_EQ(probe.packets, count);
}

} // namespace
} // namespace zt5::test
