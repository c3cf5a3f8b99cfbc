#pragma once
// Logging settings the host passes with every call of zt5_plugin_get_info.
// Field order and types are shared with the host: do not reorder.

#include <cstdint>
#include <string>

struct ZT5_PLUGIN_LOG_CONFIG
{
    int32_t core_level = 6;      // level of the "core" logger (spdlog numbering, 6 = off)
    int32_t internal_level = 6;  // level of the "internal" and "gentl_cons" loggers
    uint8_t log_to_stdout = 0;
    uint8_t log_to_stderr = 0;
    uint8_t log_to_debugger = 0;
    std::string log_file;        // UTF-8 path; empty = no file
};
