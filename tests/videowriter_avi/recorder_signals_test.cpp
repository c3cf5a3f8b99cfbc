// The recorder program, stopped by a signal while it records through the module, finishes its
// file with the frames so far.

#include "avi_test_support.h"
#include "module_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace zt5::test {
namespace {

// Through the system call: the Arm64 cross C library's <sys/pidfd.h> declares pidfd_open
// without C linkage, so a C++ call to it does not link there.
int open_pidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until `name` is created in the watched folder; false when the process ends first.
bool wait_for_file(int inotify, int pidfd, const std::string& name)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{inotify, POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return false;
        }
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name == event->name) {
                return true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// The file is created by begin_file, after the program has set its signal handlers: the
// signal comes while it records.
TEST(Recorder, StopSignalsFinishTheFile)
{
    for (const auto& [signal_number, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(strsignal(signal_number));
        scratch_dir dir;
        const int inotify = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify, 0);
        ASSERT_GE(::inotify_add_watch(inotify, dir.path().c_str(), IN_CREATE), 0);

        const std::string avi = (dir.path() / "stopped.avi").string();
        const std::string err = (dir.path() / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args{ZT5_RECORDER_PATH, "-f", "Mono8", "-s", "64x48", "-n", "100000000", avi};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const int pidfd = open_pidfd(pid);

        const bool created = wait_for_file(inotify, pidfd, "stopped.avi");
        ::close(inotify);
        ::close(pidfd);
        if (created) {
            ::kill(pid, signal_number);
        }
        int wait_status = 0;
        ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
        ASSERT_TRUE(created) << "the recorder ended before it created its file";
        ASSERT_TRUE(WIFEXITED(wait_status));
        EXPECT_EQ(WEXITSTATUS(wait_status), status);

        const auto text_bytes = read_all(err);
        const std::string text(reinterpret_cast<const char*>(text_bytes.data()), text_bytes.size());
        unsigned frames = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "stopped after %u of 100000000 frames", &frames), 1) << text;
        const auto walk = walk_avi(read_all(avi));
        EXPECT_TRUE(walk.problems.empty());
        EXPECT_EQ(walk.frame_count(), frames);
        EXPECT_EQ(walk.headers.avih_total_frames, frames);
    }
}

} // namespace
} // namespace zt5::test
