#pragma once
// What the tests set and see of the fake writer module (fake_writer_module.cpp), reached
// through its test-only export "zt5_fake_control".

#include <zt5/image_buffer.h>
#include <zt5/log_config.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zt5::test {

struct fake_control
{
    // The plug-in record's numbers.
    uint32_t interface_version = 3;
    uint32_t object_kind = 6;
    // Faults: the factory, begin_file or frame number `fail_frame` fail; add_frame keeps its lock.
    int32_t fail_create_code = 0;
    int32_t fail_begin_code = 0;
    int64_t fail_frame = -1;
    bool keep_locks = false;

    // What happened, one text per call ("begin_file <path> <pfnc> <w>x<h> <fps>", "add_frame_copy",
    // "unlock", "finish_file", ...).
    std::vector<std::string> calls;
    std::vector<ZT5_PLUGIN_LOG_CONFIG> log_configs;
    int32_t live_writers = 0;
    std::vector<impl::ImageBuffer*> kept_buffers;  // locks add_frame did not give back

    void reset() { *this = fake_control{}; }
};

using fake_control_getter = fake_control* (*)();
inline constexpr char fake_control_symbol[] = "zt5_fake_control";

} // namespace zt5::test
