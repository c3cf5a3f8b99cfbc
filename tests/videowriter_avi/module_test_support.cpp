/*
 * Loads the writer modules through the host loader and hands out the same loaded module for the
 * rest of the program, turning any load or create failure into a std::runtime_error. The seam
 * module's segment budget is set by looking up a setter symbol in the library that is already
 * loaded, first inside the once-only initializer and later on request. Writers, test-pattern
 * frames and whole recordings (begin_file, add_frame_copy for each frame, finish_file) are built
 * on those modules. run_command captures a shell command's output through a pipe.
 */
#include "module_test_support.h"

#include <host/test_pattern.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>

#include <stdexcept>
#include <string>

namespace zt5::test {
namespace {

// A failed load throws, so the static initializers in avi_module and seam_module throw too; a
// function-local static whose initializer throws is initialized again on the next call.
std::shared_ptr<host::WriterModule> load(const char* path)
{
    ZT5_PLUGIN_LOG_CONFIG quiet;  // every logger off
    auto module = host::WriterModule::load(path, quiet);
    if (!module) {
        throw std::runtime_error(module.error().message());
    }
    return *module;
}

} // namespace

host::WriterModule& avi_module()
{
    // The shared_ptr is held in a function-local static, which keeps the module loaded until the
    // program ends; C++ makes this initialization run once even when threads race.
    static const auto module = load(avi_module_path);
    return *module;
}

namespace {

void set_budget_of_loaded_module(uint64_t bytes)
{
    // The module is loaded already: this only finds its handle.
    void* handle = dlopen(avi_seam_module_path, RTLD_NOW | RTLD_NOLOAD);
    // ASSERT_NE in a void function only returns from this function: the test is marked failed, and
    // the caller goes on without the budget set.
    ASSERT_NE(handle, nullptr);
    auto set = reinterpret_cast<void (*)(uint64_t)>(dlsym(handle, "zt5_avi_test_set_segment_budget"));
    ASSERT_NE(set, nullptr);
    set(bytes);
    // This drops the reference that dlopen with RTLD_NOLOAD added to the library, which was
    // already loaded.
    dlclose(handle);
}

} // namespace

host::WriterModule& seam_module()
{
    // The budget is set inside the once-only initializer, so a writer is never made from the seam
    // module before test_segment_budget is in place.
    static const auto module = [] {
        auto loaded = load(avi_seam_module_path);
        set_budget_of_loaded_module(test_segment_budget);
        return loaded;
    }();
    return *module;
}

void set_segment_budget(uint64_t bytes)
{
    // This call comes first so that the library is loaded; without it, dlopen with RTLD_NOLOAD
    // finds no handle and the assertion fails.
    seam_module();
    set_budget_of_loaded_module(bytes);
}

std::shared_ptr<vidwrite::IVideoWriter> new_writer(host::WriterModule& module)
{
    auto writer = module.create_writer();
    if (!writer) {
        throw std::runtime_error(writer.error().message());
    }
    return *writer;
}

host::BufferRef pattern_frame(const ImageType& type, uint32_t frame, int32_t pitch)
{
    auto buffer = host::HostImageBuffer::create(type, pitch);
    if (!buffer) {
        throw std::runtime_error(buffer.error().message());
    }
    if (!host::draw_test_pattern(**buffer, frame)) {
        throw std::runtime_error("the test pattern has no such format");
    }
    return std::move(*buffer);
}

impl::InternalError record(vidwrite::IVideoWriter& writer, const std::filesystem::path& path, const ImageType& type,
                           uint32_t count, double fps)
{
    if (auto result = writer.begin_file(path, type, fps); !result.is_success()) {
        return result;
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (auto result = writer.add_frame_copy(*pattern_frame(type, k)); !result.is_success()) {
            return result;
        }
    }
    return writer.finish_file();
}

int run_command(const std::string& command, std::string& output)
{
    output.clear();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    // fread returns 0 at end of output or on error, and either one ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal gives -1, the same value as a popen failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

raw_buffer::raw_buffer(const ImageType& type, int32_t row_pitch, std::size_t size) : type_(type), bytes_(size)
{
    pitch = row_pitch;
}

} // namespace zt5::test
