/*
 * Tests WriterModule, the host's wrapper around a writer plugin library, against the fake module
 * whose control block decides what it reports and logs each call. Loading reads the module's
 * records and forwards the logging settings, and libraries that are not writer modules of this
 * interface are refused. create_writer makes independent writers whose calls reach the module. The
 * library stays loaded while a writer from it lives, and an error it returned stays readable after
 * it unloads.
 */
#include "host_test_support.h"

#include <host/image_buffer.h>
#include <host/writer_module.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zt5::test {
namespace {

using host::WriterModule;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both levels are 6 and no log target is set. The fields are core level, internal level, stdout,
// stderr, debugger and log file, as the first test reads them.
const ZT5_PLUGIN_LOG_CONFIG quiet_log{6, 6, 0, 0, 0, ""};

// Loads the fake, or returns null after marking the test failed.
std::shared_ptr<WriterModule> load_fake()
{
    auto module = WriterModule::load(fake_module_path, quiet_log);
    EXPECT_TRUE(module) << module.error().message();
    return module ? *module : nullptr;
}

class WriterModuleTest : public ::testing::Test
{
protected:
    fake_module_handle fake;
};

TEST_F(WriterModuleTest, ReadsTheRecordsAndPassesTheLoggingSettingsOnEveryCall)
{
    // Each field gets a distinct value, so the fake's log shows which one arrived where.
    const ZT5_PLUGIN_LOG_CONFIG first{2, 3, 0, 1, 0, "first.log"};
    auto module = WriterModule::load(fake_module_path, first);
    ASSERT_TRUE(module) << module.error().message();
    EXPECT_EQ((*module)->name(), "Fake Video Writer Library");
    EXPECT_EQ((*module)->version(), "9.8.7.6");
    EXPECT_EQ((*module)->writer_name(), "Fake Video Writer");
    EXPECT_EQ((*module)->writer_type(), ZT5_VIDEO_WRITER_TYPE_AVI);

    (*module)->configure_logging(ZT5_PLUGIN_LOG_CONFIG{0, 1, 1, 0, 1, "second.log"});
    const auto& configs = fake.control().log_configs;
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].core_level, 2);
    EXPECT_EQ(configs[0].internal_level, 3);
    EXPECT_EQ(configs[0].log_to_stderr, 1);
    EXPECT_EQ(configs[0].log_file, "first.log");
    EXPECT_EQ(configs[1].log_to_stdout, 1);
    EXPECT_EQ(configs[1].log_to_debugger, 1);
    EXPECT_EQ(configs[1].log_file, "second.log");
}

TEST_F(WriterModuleTest, RefusesWhatIsNoWriterModuleOfThisInterface)
{
    struct refusal
    {
        const char* what;
        std::string path;
        uint32_t interface_version;
        uint32_t object_kind;
        const char* message_part;
    };
    // The fake reports interface 3 and kind 6 unless told otherwise, so changing either one
    // triggers that check's refusal. libm.so.6 is a real shared library without the entry point.
    const refusal cases[] = {
        {"missing file", "/nonexistent/libnothing.so", 3, 6, "Failed to load module"},
        {"library without the entry", "libm.so.6", 3, 6, "does not export zt5_plugin_get_info"},
        {"other interface version", fake_module_path, 4, 6,
         "for interface 4.0; this host loads kind 1 for interface 3.0"},
        {"no writer record", fake_module_path, 3, 5, "offers no video writer"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        fake.control().interface_version = c.interface_version;
        fake.control().object_kind = c.object_kind;
        auto module = WriterModule::load(c.path, quiet_log);
        ASSERT_FALSE(module);
        // Every refusal has code 1; only the message tells them apart.
        EXPECT_EQ(module.error().code(), 1);
        EXPECT_THAT(module.error().message(), HasSubstr(c.message_part));
    }
}

TEST_F(WriterModuleTest, CreatesIndependentWritersOfTheRecordsType)
{
    auto module = load_fake();
    auto first = module->create_writer();
    auto second = module->create_writer();
    ASSERT_TRUE(first && second);
    // Two creates give two distinct writer objects, and the fake counts both as live.
    EXPECT_NE(first->get(), second->get());
    EXPECT_EQ(fake.control().live_writers, 2);
    EXPECT_THAT(fake.control().calls, ElementsAre("create 2", "create 2"));
    EXPECT_EQ((*first)->file_extension(), "fake");
    EXPECT_EQ((*first)->property_map(), nullptr);  // the fake has none

    // Resetting one writer destroys it in the module, dropping the live count to 1.
    first->reset();
    EXPECT_EQ(fake.control().live_writers, 1);
}

TEST_F(WriterModuleTest, FactoryErrorsReachTheHost)
{
    auto module = load_fake();
    fake.control().fail_create_code = 1;
    // The fake's failure code and message come back as the error, and the requested type appears
    // in its log as "create 7".
    auto writer = module->create_writer(static_cast<ZT5_VIDEO_WRITER_TYPE>(7));
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error().code(), 1);
    EXPECT_EQ(writer.error().message(), "Unknown writer type");
    EXPECT_THAT(fake.control().calls, ElementsAre("create 7"));
}

TEST_F(WriterModuleTest, WriterCallsReachTheModule)
{
    auto module = load_fake();
    auto writer = *module->create_writer();
    const ImageType type{0x01080001, 4, 2};
    // A pool of one 4 x 2 Mono8 buffer: 8 bytes.
    auto pool = host::BufferPool::create(type, 1);
    ASSERT_TRUE(pool);
    scratch_dir dir;
    const auto path = dir.path() / "zt5_host_writer_calls.fake";

    // Finishing before any begin_file fails with code 3 but is still logged.
    EXPECT_EQ(writer->finish_file().code(), 3);
    ASSERT_TRUE(writer->begin_file(path, type, 25.0).is_success());
    {
        host::LockedBuffer frame = pool->acquire();
        EXPECT_TRUE(writer->add_frame_copy(*frame).is_success());
        // hand_over takes the buffer out of the LockedBuffer so that add_frame owns it. The fake
        // copies it and then unlocks it, which returns it to the pool.
        impl::ImageBuffer* handed = frame.hand_over();
        EXPECT_TRUE(writer->add_frame(handed).is_success());
    }
    EXPECT_EQ(pool->available(), 1u) << "add_frame gave the buffer back";
    EXPECT_TRUE(writer->finish_file().is_success());
    EXPECT_THAT(fake.control().calls,
                ElementsAre("create 2", "finish_file", "begin_file zt5_host_writer_calls.fake 17301505 4x2 25.000000",
                            "add_frame_copy", "add_frame_copy", "unlock", "finish_file"));
    // Two 8-byte frames make 16 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 16u);
}

// No fixture handle here: the tests watch the library being unloaded.
TEST(WriterModuleLifetime, TheLibraryStaysLoadedUntilItsLastObjectIsGone)
{
    // The library must be unloaded at the start, so no earlier object in this process may still
    // hold it.
    ASSERT_FALSE(library_is_loaded(fake_module_path));
    auto module = load_fake();
    auto writer = *module->create_writer();
    EXPECT_TRUE(library_is_loaded(fake_module_path));

    module.reset();
    EXPECT_TRUE(library_is_loaded(fake_module_path)) << "a writer still runs the module's code";
    EXPECT_EQ(writer->file_extension(), "fake");

    writer.reset();
    // Dropping the last writer unloads the library.
    EXPECT_FALSE(library_is_loaded(fake_module_path));
}

TEST(WriterModuleLifetime, ErrorsOutliveTheModule)
{
    std::optional<impl::InternalError> kept;
    {
        auto module = load_fake();
        auto writer = *module->create_writer();
        // No begin_file was called, so adding a frame fails, and its error is kept past both the
        // writer and the module.
        kept.emplace(writer->add_frame_copy(*host::HostImageBuffer::create({0x01080001, 1, 1}).value()));
    }
    ASSERT_FALSE(library_is_loaded(fake_module_path));
    // The error's record must not be freed by code that is gone.
    EXPECT_EQ(kept->code(), 3);
    EXPECT_EQ(kept->message(), "begin_file not called");
    kept.reset();
}

} // namespace
} // namespace zt5::test
