/*
 * Checks the global logging set-up made by init_logging and cleared by shutdown_logging. It covers
 * the shared sink list and the internal and core loggers with their levels and flush level,
 * appending to the log file, and the debugger sink under tracing. It also covers a gentl_cons
 * logger and repeated set-ups while other threads log. Config fields go in order: core level,
 * internal level, three sink switches, then the file. Since logging is global, each test either
 * owns a log_capture or ends with shutdown_logging.
 */
#include "log_capture.h"

#include <common/error.h>
#include <common/logging.h>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zt5::impl {
namespace {

TEST(Logging, NoSinksDiscardsEverythingButErrorsStillWork)
{
    // With all switches off and no file there are no sinks: both loggers exist but discard, and no
    // flush-on level is set.
    init_logging(ZT5_PLUGIN_LOG_CONFIG{0, 0, 0, 0, 0, ""});
    EXPECT_TRUE(current_sinks().empty());
    ASSERT_TRUE(internal_logger());
    ASSERT_TRUE(core_logger());
    EXPECT_TRUE(internal_logger()->sinks().empty());
    EXPECT_EQ(make_error(1, "nowhere").code(), 1);
    // Without a file no flush-on level is set.
    EXPECT_EQ(internal_logger()->flush_level(), spdlog::level::off);
    shutdown_logging();
}

TEST(Logging, SinksInOrderAndInternalIsTheDefaultLogger)
{
    test::log_capture log;
    // Core 2 and internal 3 follow spdlog's numbering, info and warn. Three switches plus the file
    // make four sinks, shared by both loggers, and with a file every line is flushed.
    ZT5_PLUGIN_LOG_CONFIG config{2, 3, 1, 1, 1, log.path().string()};
    init_logging(config);
    EXPECT_EQ(current_sinks().size(), 4u);
    EXPECT_EQ(internal_logger()->sinks(), current_sinks());
    EXPECT_EQ(core_logger()->sinks(), current_sinks());
    EXPECT_EQ(internal_logger()->level(), spdlog::level::warn);
    EXPECT_EQ(core_logger()->level(), spdlog::level::info);
    EXPECT_EQ(internal_logger()->flush_level(), spdlog::level::trace);
    EXPECT_EQ(spdlog::default_logger(), internal_logger());
    // Only the internal logger becomes spdlog's default; the core logger stays unregistered.
    EXPECT_EQ(spdlog::get("core"), nullptr);  // "core" is not registered

    const auto stored = stored_log_config();
    EXPECT_EQ(stored.core_level, 2);
    EXPECT_EQ(stored.internal_level, 3);
    EXPECT_EQ(stored.log_file, log.path().string());
}

TEST(Logging, SecondSetUpAppliesNewLevelsAndOldLoggersKeepTheirSinks)
{
    test::log_capture first(log_level::error, log_level::error);
    auto old_core = core_logger();
    const auto second_path = first.path().string() + ".second";
    // The new set-up makes new loggers. The old core handle still writes to the first file, while
    // the new internal logger writes only to the second and the new core logger is off.
    init_logging(ZT5_PLUGIN_LOG_CONFIG{log_level::off, log_level::trace, 0, 0, 0, second_path});

    EXPECT_EQ(core_logger()->level(), spdlog::level::off);
    EXPECT_EQ(internal_logger()->level(), spdlog::level::trace);
    EXPECT_NE(old_core, core_logger());

    old_core->error("from the first set-up");
    core_logger()->error("core is off now");
    auto e = make_error(1, "second");
    EXPECT_NE(first.text().find("from the first set-up"), std::string::npos);
    EXPECT_EQ(first.text().find("second"), std::string::npos);

    std::ifstream in(second_path);
    const std::string second_text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(second_text.find("TestBody: second"), std::string::npos);
    EXPECT_EQ(second_text.find("core is off now"), std::string::npos);
    std::filesystem::remove(second_path);
}

TEST(Logging, LogFileIsAppendedToNotTruncated)
{
    test::log_capture log;
    {
        std::ofstream out(log.path());
        out << "earlier line\n";
    }
    // The file is opened for appending, so the line written before stays first.
    init_logging(ZT5_PLUGIN_LOG_CONFIG{0, 0, 0, 0, 0, log.path().string()});
    core_logger()->info("later line");
    const auto text = log.text();
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u);
    EXPECT_NE(text.find("[zt5      core][   info]"), std::string::npos);
    EXPECT_NE(text.find("later line"), std::string::npos);
}

TEST(Logging, LogFileThatCannotBeOpenedIsLeftOut)
{
    const auto dir = std::filesystem::temp_directory_path();
    // A directory cannot be opened as a log file: the file sink is left out without throwing, and
    // only the standard error sink from the fourth switch remains.
    EXPECT_NO_THROW(init_logging(ZT5_PLUGIN_LOG_CONFIG{0, 0, 0, 1, 0, dir.string()}));
    EXPECT_EQ(current_sinks().size(), 1u);  // the standard error sink only
    ASSERT_TRUE(internal_logger());
    EXPECT_EQ(make_error(1, "still logged to standard error").code(), 1);
    shutdown_logging();
}

// A child logs an error through the debugger sink alone, with its standard error in a file,
// once untraced and once traced by this process.
TEST(Logging, DebuggerOutputIsWrittenOnlyWhileTraced)
{
    // The pipe holds the child back until the parent has tried to seize it, so the trace is in
    // place before the child logs.
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "untraced");
        const auto path = std::filesystem::temp_directory_path() /
                          ("zt5_debugger_sink_" + std::to_string(::getpid()) + ".txt");
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's standard error goes to the file, which must hold the message exactly
            // when the child was traced; any set-up failure exits with 2 and fails the status
            // check.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            char start = 0;
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0 || ::read(go[0], &start, 1) != 1) {
                ::_exit(2);
            }
            init_logging(ZT5_PLUGIN_LOG_CONFIG{log_level::off, log_level::error, 0, 0, 1, ""});
            (void)make_error(1, "to the debugger");
            ::_exit(0);
        }
        // PTRACE_SEIZE attaches without stopping the child; if it is refused, the child is still
        // collected before the test skips.
        const bool seized = traced && ::ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0;
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(go[0]);
        ::close(go[1]);
        std::ifstream in(path);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::filesystem::remove(path);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        if (traced && !seized) {
            GTEST_SKIP() << "this system does not allow tracing a child";
        }
        EXPECT_EQ(text.find("TestBody: to the debugger") != std::string::npos, traced) << text;
    }
}

TEST(Logging, CoreOffInternalTrace)
{
    // Internal at trace and core off: the core warning is dropped while the error line is kept.
    test::log_capture log(log_level::trace, log_level::off);
    core_logger()->warn("load failure line");
    auto e = make_error(34, "not all set");
    const auto text = log.text();
    EXPECT_EQ(text.find("load failure line"), std::string::npos);
    EXPECT_NE(text.find("TestBody: not all set"), std::string::npos);
}

TEST(Logging, GentlConsLoggerUsesTheInternalLevelAndIsNotStored)
{
    test::log_capture log(log_level::warn, log_level::trace);
    // The logger takes the internal level (warn), not the core one, is not registered with spdlog,
    // and writes to the shared sinks under its own name.
    auto gentl = make_gentl_cons_logger();
    EXPECT_EQ(gentl->name(), "gentl_cons");
    EXPECT_EQ(gentl->level(), spdlog::level::warn);
    EXPECT_EQ(spdlog::get("gentl_cons"), nullptr);
    gentl->warn("hello");
    EXPECT_NE(log.text().find("[zt5 gentl_cons][warning]"), std::string::npos);
}

TEST(Logging, ShutdownEmptiesTheSlots)
{
    // After shutdown both logger slots are empty and the sink list is cleared.
    init_logging(ZT5_PLUGIN_LOG_CONFIG{});
    shutdown_logging();
    EXPECT_FALSE(internal_logger());
    EXPECT_FALSE(core_logger());
    EXPECT_TRUE(current_sinks().empty());
}

TEST(Logging, SetUpWhileOtherThreadsLog)
{
    test::log_capture log;
    constexpr int thread_count = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> loggers;
    for (int i = 0; i < thread_count; ++i) {
        // Each round makes an error and fetches the core logger anew, checking it for null, while
        // set-ups replace the loggers underneath.
        loggers.emplace_back([&] {
            while (!stop) {
                auto e = make_error(1, "busy");
                if (auto core = core_logger()) {
                    core->debug("core");
                }
                ++rounds;
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        // Even rounds set internal level 6 and odd rounds 0; the last (i = 49) sets 0, so the
        // final set-up logs the errors.
        init_logging(ZT5_PLUGIN_LOG_CONFIG{0, i % 2 ? 0 : 6, 0, 0, 0, log.path().string()});
    }
    // At least one round must start under the last set-up, which logs: on a busy machine the
    // threads may not have run at all so far.
    const int seen = rounds;
    // Rounds are counted at their end: at most thread_count rounds were running at the snapshot,
    // so the extra completion must come from a round started under the last set-up.
    while (rounds < seen + thread_count + 1) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& t : loggers) {
        t.join();
    }
    EXPECT_NE(log.text().find("busy"), std::string::npos);
}

} // namespace
} // namespace zt5::impl
