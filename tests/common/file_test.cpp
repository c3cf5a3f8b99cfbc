/*
 * Checks the file helpers' error codes and messages, and how often each failure is logged, against
 * a fresh directory per test. SetUp creates the directory and TearDown removes it again. The tests
 * rely on POSIX facilities: fork and setuid, pipes opened through /proc/self/fd, and /dev/full.
 * Tests that need a facility the system lacks skip instead of failing.
 */
#include "log_capture.h"

#include <common/file.h>
#include <platform/error_text.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zt5::impl {
namespace {

namespace fs = std::filesystem;

class FileHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the name keeps parallel test processes apart; remove_all first clears
        // leftovers from an aborted run.
        dir_ = fs::temp_directory_path() / fmt::format("zt5_file_test_{}", ::getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Copies the raw characters, so embedded NULs are kept when the view's size counts them.
    static std::vector<std::byte> bytes_of(std::string_view s)
    {
        std::vector<std::byte> v(s.size());
        std::memcpy(v.data(), s.data(), s.size());
        return v;
    }

    fs::path dir_;
};

// The search resumes one past each hit, so overlapping matches are counted too.
int count_lines(const std::string& text, std::string_view needle)
{
    int n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

// Missing parent gives 203 "Path not found", a directory gives 202, an empty path gives 7, and a
// 300-character name gives 1 with the system text in parentheses. Each message must appear in the
// log behind make_file_open_error.
TEST_F(FileHelpers, OpenErrorsByCause)
{
    test::log_capture log;
    const std::string long_name(300, 'n');
    struct row { fs::path path; int32_t code; std::string message; };
    const std::vector<row> rows{
        {dir_ / "missing" / "x.avi", 203, fmt::format("Failed to open file '{}': Path not found", (dir_ / "missing" / "x.avi").string())},
        {dir_, 202, fmt::format("Failed to open file '{}': Access denied.", dir_.string())},
        {"", 7, "Failed to open file '': The path is invalid"},
        {dir_ / long_name, 1, fmt::format("Failed to open file '{}' for writing (File name too long)", (dir_ / long_name).string())},
    };
    for (const auto& r : rows) {
        auto f = open_file_for_writing(r.path);
        ASSERT_FALSE(f.has_value());
        EXPECT_EQ(f.error().code(), r.code);
        EXPECT_EQ(f.error().message(), r.message);
        EXPECT_NE(log.text().find("make_file_open_error: " + r.message), std::string::npos);
    }
}

TEST_F(FileHelpers, ReadOnlyFileRefusesWritingForOrdinaryUsers)
{
    if (::geteuid() == 0) {
        // Privileged users bypass file permissions; drop them in a child.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto path = dir_ / "ro";
            std::ofstream(path) << "x";
            fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            // The directory is opened up so the unprivileged child can still reach the file.
            fs::permissions(dir_, fs::perms::all);
            // The group is changed first because after setuid the process may no longer change it;
            // exit 2 tells the parent to skip.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(2);
            }
            // The child reports through its exit status: 0 for the expected refusal with 202, 1
            // otherwise.
            auto f = open_file_for_writing(path);
            ::_exit(!f.has_value() && f.error().code() == 202 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2) {
            GTEST_SKIP() << "cannot drop privileges here";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    const auto path = dir_ / "ro";
    std::ofstream(path) << "x";
    // Only owner-read remains, so an ordinary user cannot open it for writing.
    fs::permissions(path, fs::perms::owner_read);
    auto f = open_file_for_writing(path);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().code(), 202);
}

// The reading variant names the mode "for reading" and uses code 1 for causes without their own
// code.
TEST_F(FileHelpers, OpenForReadingOtherErrorNamesPathAndSystemText)
{
    const auto path = dir_ / std::string(300, 'r');
    auto f = open_file_for_reading(path);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().code(), 1);
    EXPECT_EQ(f.error().message(), fmt::format("Failed to open file '{}' for reading (File name too long)", path.string()));
}

// An unknown errno still yields some system text; it is asserted to fit in 63 characters, so the
// message holds it whole.
TEST_F(FileHelpers, OpenErrorTextIsCutTo63Characters)
{
    auto e = make_file_open_error("p", 9999);
    const std::string text = platform::errno_text(9999);
    ASSERT_LE(text.size(), 63u);
    EXPECT_EQ(e.error().message(), fmt::format("Failed to open file 'p' for writing ({})", text));
}

// A directory has no size to read (this system reports one past any allocation).
TEST_F(FileHelpers, ReadingADirectoryIsRefusedOnOpen)
{
    auto r = read_file(dir_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), 202);
    EXPECT_EQ(r.error().message(), fmt::format("Failed to open file '{}': Access denied.", dir_.string()));
}

TEST_F(FileHelpers, WriteThenReadRoundTripAndEmptyFiles)
{
    const auto path = dir_ / "data.bin";
    // The length 11 keeps the embedded NUL as part of the payload.
    const auto payload = bytes_of(std::string("hello\0world", 11));
    ASSERT_TRUE(write_file(path, payload).has_value());
    auto back = read_file(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, payload);

    // An empty span truncates and succeeds; reading it gives an empty vector.
    ASSERT_TRUE(write_file(path, {}).has_value());
    EXPECT_EQ(fs::file_size(path), 0u);
    auto empty = read_file(path);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// Each failed open must be logged exactly once: two failures, two "Path not found" lines, so the
// callers add no second line.
TEST_F(FileHelpers, FailedOpenInsideReadOrWriteIsLoggedOnce)
{
    test::log_capture log;
    auto r = read_file(dir_ / "absent");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), 203);
    auto w = write_file(dir_ / "no" / "dir", bytes_of("x"));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().code(), 203);
    EXPECT_EQ(count_lines(log.text(), "Path not found"), 2);
}

TEST_F(FileHelpers, WritingToAFullDeviceFails)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    test::log_capture log;
    // Small enough to sit in the stream's buffer: the failure shows only at flush.
    auto w = write_file("/dev/full", bytes_of("some bytes"));
    ASSERT_FALSE(w.has_value());
    // The failure appears only once the stream is flushed, and is reported as code 201 with a
    // fixed message.
    EXPECT_EQ(w.error().code(), 201);
    EXPECT_EQ(w.error().message(), "Failed to write file");
    EXPECT_NE(log.text().find("write_file: Failed to write file"), std::string::npos);
}

// The pipe opens but has no size, so read_file asks for -1 bytes and reports code 204.
TEST_F(FileHelpers, ReadingAStreamWithoutSizeFails)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    auto r = read_file(fmt::format("/proc/self/fd/{}", fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), 204);
    EXPECT_EQ(r.error().message().rfind("Failed to read -1 bytes from file (errno=", 0), 0u);
}

} // namespace
} // namespace zt5::impl
