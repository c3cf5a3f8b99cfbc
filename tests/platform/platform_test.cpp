/*
 * Exercises the Linux platform layer: thread names and priorities, page allocation, the steady
 * clock, debugger detection, errno text, file opening with error mapping, the counting semaphore,
 * the look_until polling helper and the core count. Native calls such as pthread_getname_np,
 * getpriority, ptrace and fork check what the wrappers did to the system, instead of relying on
 * the wrappers' own getters. Tests that change thread state do it on a fresh std::thread and join
 * it, so the runner's thread keeps its state.
 */
#include <platform/clock.h>
#include <platform/debugger.h>
#include <platform/error_text.h>
#include <platform/file.h>
#include <platform/memory.h>
#include <platform/semaphore.h>
#include <platform/thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string os_thread_name()
{
    char name[32] = {};
    // Reads the name the kernel holds for this thread. Linux keeps at most 15 bytes plus the
    // terminator, so the 32-byte buffer always fits.
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadName, KeepsComputedNameAndGivesTheSystemItsFirst15Bytes)
{
    struct row { std::string given, kept, os; };
    const std::string long_name(70, 'x');
    // The wrapper keeps up to 63 bytes of the given name, while the system gets only the first 15.
    // So the 16-byte name loses its last byte only at the system level, and the 70-byte name is
    // cut to 63 and to 15.
    const std::vector<row> rows{
        {"imgpipe:5", "imgpipe:5", "imgpipe:5"},
        {"zt5avi:42", "zt5avi:42", "zt5avi:42"},
        {"a-name-of-16-chr", "a-name-of-16-chr", "a-name-of-16-ch"},
        {long_name, std::string(63, 'x'), std::string(15, 'x')},
    };
    for (const auto& r : rows) {
        // Each row runs in its own thread, so a name set by one row never shows in the next.
        std::thread([&] {
            platform::set_current_thread_name(r.given);
            EXPECT_EQ(platform::current_thread_name(), r.kept);
            EXPECT_EQ(os_thread_name(), r.os);
        }).join();
    }
}

TEST(ThreadName, IsPerThread)
{
    std::thread([] { platform::set_current_thread_name("other"); }).join();
    // A new thread reads an empty name even after another thread set one, so the wrapper keeps
    // names per thread.
    std::thread([] { EXPECT_EQ(platform::current_thread_name(), ""); }).join();
}

TEST(ThreadPriority, LowerPriorityRaisesNiceBestEffort)
{
    std::thread([] {
        const auto tid = platform::current_thread_id();
        platform::set_thread_priority(tid, -2);  // lowest: nice 10, allowed to anyone
        // getpriority can return -1 as a valid value, so errno is cleared first to tell a real
        // error apart.
        errno = 0;
        // On Linux, getpriority with PRIO_PROCESS and a thread id reads that one thread's nice
        // value.
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 10);
        platform::set_thread_priority(tid, 1000);  // out of range: clamped, never fails loudly
    }).join();
}

TEST(PageMemory, IsZeroedWritableAndRefusesWhatCannotBeMapped)
{
    // The size is not a whole number of pages. The start must be 4096-aligned, and every byte up
    // to size must read zero and be writable.
    constexpr std::size_t size = 3 * 4096 + 17;
    auto* p = static_cast<unsigned char*>(platform::page_alloc(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ(p[i], 0);
    }
    std::memset(p, 0xAB, size);
    platform::page_free(p, size);

    // A zero size and a size that cannot be mapped both give nullptr rather than failing loudly.
    // page_free accepts nullptr.
    EXPECT_EQ(platform::page_alloc(0), nullptr);
    EXPECT_EQ(platform::page_alloc(std::size_t{1} << 62), nullptr);
    platform::page_free(nullptr, 4096);
}

TEST(SteadyClock, AdvancesInMicroseconds)
{
    // Bracketed by the standard steady clock, so that the check holds however long the sleep
    // takes on a busy machine: at least the sleep, at most the bracket, both in microseconds.
    const auto before = std::chrono::steady_clock::now();
    const auto t0 = platform::steady_microseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto t1 = platform::steady_microseconds();
    const auto bracket = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_GE(t1 - t0, 3000);
    EXPECT_LE(t1 - t0, bracket.count() + 2);  // two truncations to whole microseconds
}

TEST(Debugger, AttachedOnlyWhileTraced)
{
    // The test process must not itself be traced, or this check fails before any child is made.
    ASSERT_FALSE(platform::debugger_attached());

    int to_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child blocks on the pipe until the parent has tried to attach, then reports through its
    // exit code: 0 if it sees a debugger, 1 if not, 2 if told the attach failed, 3 if the read
    // failed.
    if (child == 0) {
        char go = 0;
        if (read(to_child[0], &go, 1) != 1) {
            _exit(3);
        }
        _exit(go == 's' ? 2 : (platform::debugger_attached() ? 0 : 1));
    }
    // PTRACE_SEIZE attaches without stopping the child, so the child goes on to its check and
    // exits normally. The byte is written only after the attach attempt, which orders the attach
    // before the child's check.
    const bool traced = ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0;
    const char go = traced ? 'g' : 's';
    ASSERT_EQ(write(to_child[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(to_child[0]);
    close(to_child[1]);
    // The skip comes after waitpid and after closing the pipe, so the child is reaped in either
    // case.
    if (!traced) {
        GTEST_SKIP() << "this system does not allow tracing a child";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ErrnoText, GivesTheRuntimeText)
{
    // The expected strings are the runtime's standard messages, and an unknown number must still
    // give non-empty text.
    EXPECT_EQ(platform::errno_text(ENOENT), "No such file or directory");
    EXPECT_EQ(platform::errno_text(EACCES), "Permission denied");
    EXPECT_FALSE(platform::errno_text(99999).empty());
}

TEST(OpenFile, TranslatesErrorNumbersToTheTargetsMeaning)
{
    // The directory is named with the process id, so runs in parallel do not share it.
    const auto dir = std::filesystem::temp_directory_path() / ("zt5_platform_open_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::FILE* plain = std::fopen((dir / "plain").c_str(), "wb");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);

    struct row { std::filesystem::path path; const char* mode; int error; };
    // Each failure must give a null file and the listed error. An empty path gives EINVAL, and a
    // directory gives EACCES in either mode. A path whose parent is missing or is a plain file
    // gives ENOENT.
    const std::vector<row> rows{
        {"", "wb", EINVAL},
        {dir, "wb", EACCES},
        {dir, "rb", EACCES},
        {dir / "missing" / "f.avi", "wb", ENOENT},
        {dir / "plain" / "f.avi", "wb", ENOENT},
        {dir / "absent", "rb", ENOENT},
    };
    for (const auto& r : rows) {
        const auto res = platform::open_file(r.path, r.mode);
        EXPECT_EQ(res.file, nullptr) << r.path;
        EXPECT_EQ(res.error, r.error) << r.path;
    }
    const auto ok = platform::open_file(dir / "plain", "rb");
    ASSERT_NE(ok.file, nullptr);
    EXPECT_EQ(ok.error, 0);
    std::fclose(ok.file);
    // Removal runs only when the assertions above passed, because a failed ASSERT returns early.
    std::filesystem::remove_all(dir);
}

TEST(Semaphore, CountsReleasesAcrossThreads)
{
    platform::semaphore sem;
    // A new semaphore starts with nothing to take, so both the plain try and the timed try fail.
    EXPECT_FALSE(sem.try_acquire());
    EXPECT_FALSE(sem.try_acquire_for(std::chrono::milliseconds(1)));

    constexpr int producers = 4, per_producer = 2000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    // There are four producer threads and four consumer threads, and releases equal acquires. So
    // every consumer finishes and the count ends at zero.
    for (int i = 0; i < producers; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < per_producer; ++k) {
                sem.release();
            }
        });
        threads.emplace_back([&] {
            for (int k = 0; k < per_producer; ++k) {
                sem.acquire();
                ++taken;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(taken, producers * per_producer);
    EXPECT_FALSE(sem.try_acquire());
    // release(3) adds three at once, so three takes succeed and the fourth fails.
    sem.release(3);
    EXPECT_TRUE(sem.try_acquire());
    EXPECT_TRUE(sem.try_acquire());
    EXPECT_TRUE(sem.try_acquire_for(std::chrono::milliseconds(1)));
    EXPECT_FALSE(sem.try_acquire());
}

TEST(LookUntil, SeesReadinessThroughEveryPhaseAndGivesUpOnlyAfterItsTime)
{
    using namespace std::chrono_literals;
    using clock = std::chrono::steady_clock;
    // Readiness seen on the first look (even with no time), among the pausing looks and at a
    // clock check (every 64th look).
    struct ready_case
    {
        unsigned looks;
        clock::duration time;
    };
    for (const ready_case c : {ready_case{1, 0s}, ready_case{1, 10s}, ready_case{10, 10s}, ready_case{64, 10s},
                               ready_case{5000, 10s}}) {
        unsigned looked = 0;
        // The predicate counts its calls. So looked equal to c.looks shows that look_until stops
        // at the first true result and does not look again.
        EXPECT_TRUE(platform::look_until([&] { return ++looked >= c.looks; }, c.time)) << c.looks;
        EXPECT_EQ(looked, c.looks);
    }
    // And once the looks yield (after the first 20 us).
    const auto start = clock::now();
    // This predicate turns true only after 50 us, past the point where the looks start yielding.
    EXPECT_TRUE(platform::look_until([&] { return clock::now() - start >= 50us; }, 10s));
    for (const clock::duration time : {clock::duration{0s}, clock::duration{300us}}) {
        const auto before = clock::now();
        // A predicate that is never ready must give false, and not before its time has passed,
        // including a time of zero.
        EXPECT_FALSE(platform::look_until([] { return false; }, time));
        EXPECT_GE(clock::now() - before, time);
    }
}

TEST(UsableCores, AtLeastOneAndNoMoreThanTheMachineHas)
{
    const std::size_t cores = platform::usable_cores();
    EXPECT_GE(cores, 1u);
    // hardware_concurrency may return 0 when the count is unknown, so the upper bound is checked
    // only when the count is known.
    if (std::thread::hardware_concurrency() != 0) {
        EXPECT_LE(cores, std::thread::hardware_concurrency());
    }
}

} // namespace
