// What the writer does with threads: buffers unlocked outside its lock, its worker pool, and
// writers and settings used from several threads at once.
#include "avi_test_support.h"
#include "module_test_support.h"

#include <genicam/nodes.h>
#include <img/pfnc.h>
#include <zt5/property_map.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace zt5::test {
namespace {

using namespace std::chrono_literals;

const ImageType mono{0x01080001, 32, 16};  // Mono8

// Whether another thread can take the writer's lock now: a call that takes it and changes
// nothing (a mismatched frame) must return instead of waiting. The bound only tells a lock that
// is held for good from a slow machine.
bool writer_lock_is_free(vidwrite::IVideoWriter& writer)
{
    auto call = std::async(std::launch::async, [&writer] {
        return writer.add_frame_copy(*pattern_frame({0x01080001, 8, 8}, 0)).code();
    });
    return call.wait_for(60s) == std::future_status::ready;
}

TEST(WriterThreads, AddFrameUnlocksOnceOutsideTheWritersLock)
{
    const struct
    {
        const char* what;
        bool open;
        ImageType frame;
        int32_t code;
    } cases[] = {
        {"written", true, mono, 0},
        {"mismatched", true, {0x01080001, 32, 17}, 39},
        {"no file", false, mono, 3},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto writer = new_writer();
        if (c.open) {
            ASSERT_TRUE(writer->begin_file(dir.path() / "unlock.avi", mono, 25).is_success());
        }
        auto buffer = pattern_frame(c.frame, 0);
        int hook_calls = 0;
        bool lock_free_in_hook = false;
        std::thread::id hook_thread;
        buffer->lock();
        buffer->release_hook = [&](impl::ImageBuffer&) {
            ++hook_calls;
            hook_thread = std::this_thread::get_id();
            lock_free_in_hook = writer_lock_is_free(*writer);
        };
        impl::ImageBuffer* handed = buffer.get();
        EXPECT_EQ(writer->add_frame(handed).code(), c.code);
        EXPECT_EQ(hook_calls, 1);
        EXPECT_EQ(hook_thread, std::this_thread::get_id());
        EXPECT_TRUE(lock_free_in_hook);
        EXPECT_EQ(buffer->lock_count.load(), 0);
        if (c.open) {
            EXPECT_TRUE(writer->finish_file().is_success());
        }
    }
}

std::vector<std::string> thread_names()
{
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST(WriterThreads, WorkerPoolRunsWhileAFileIsOpen)
{
    scratch_dir dir;
    auto writer = new_writer();
    ASSERT_TRUE(writer->begin_file(dir.path() / "pool.avi", mono, 25).is_success());
    // Each thread names itself once it runs, which on a busy machine may take a while.
    auto names = thread_names();
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::find(names.begin(), names.end(), "zt5avi:0") == names.end() &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
        names = thread_names();
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "zt5avi:0"), names.end()) << fmt::format("{}", fmt::join(names, ", "));
    for (const auto& name : names) {
        if (name.starts_with("zt5avi")) {
            EXPECT_TRUE(name.starts_with("zt5avi:")) << name;
        }
    }
    EXPECT_TRUE(writer->finish_file().is_success());
}

// A host thread switching the stored format through the property map while files begin and
// finish (the lock feature changes under its reads): each file comes out whole, in one of the
// two formats.
TEST(WriterThreads, SettingsChangedWhileFilesBeginAndFinish)
{
    scratch_dir dir;
    auto writer = new_writer();
    const auto map = writer->property_map();
    ASSERT_NE(map, nullptr);
    auto* format = static_cast<GenICam::IEnumeration*>(map->find_node("UncompressedFormat"));
    ASSERT_NE(format, nullptr);
    GenICam::IEnumEntry* choices[] = {format->find_entry_by_name("RGB8"), format->find_entry_by_name("Y800")};
    ASSERT_TRUE(choices[0] != nullptr && choices[1] != nullptr);

    std::atomic<bool> stop{false};
    std::thread host_thread([&] {
        for (unsigned k = 0; !stop.load(); ++k) {
            (void)format->set_selected_entry(choices[k % 2], 0);  // refused while a file is open
            (void)format->get_selected_entry(0);
        }
    });
    for (int file = 0; file < 20; ++file) {
        const auto path = dir.path() / fmt::format("{}.avi", file);
        ASSERT_TRUE(record(*writer, path, mono, 3).is_success());
        const auto walk = walk_avi(read_all(path));
        EXPECT_TRUE(walk.problems.empty());
        EXPECT_EQ(walk.frame_count(), 3u);
        EXPECT_TRUE(walk.headers.handler == "DIB " || walk.headers.handler == "Y800") << walk.headers.handler;
    }
    stop = true;
    host_thread.join();
}

// Writers share only the pipeline's default pool, which every begin_file replaces.
TEST(WriterThreads, WritersRecordAtTheSameTime)
{
    scratch_dir dir;
    const ImageType large{0x0108000B, 256, 256};  // BayerBG8: demosaiced over row bands
    std::vector<std::future<std::string>> runs;
    for (int w = 0; w < 3; ++w) {
        runs.push_back(std::async(std::launch::async, [&, w] {
            auto writer = new_writer();
            for (int file = 0; file < 3; ++file) {
                const auto path = dir.path() / fmt::format("w{}_{}.avi", w, file);
                if (auto result = record(*writer, path, large, 4); !result.is_success()) {
                    return result.message();
                }
                const auto walk = walk_avi(read_all(path));
                if (!walk.problems.empty() || walk.frame_count() != 4) {
                    return fmt::format("{} is broken", path.string());
                }
            }
            return std::string{};
        }));
    }
    for (auto& run : runs) {
        EXPECT_EQ(run.get(), "");
    }
}

} // namespace
} // namespace zt5::test
