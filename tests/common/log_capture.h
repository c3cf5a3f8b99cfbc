/*
 * Each instance gets its own file name from the process id and a per-process counter, removes any
 * old file of that name, and sets up logging to it with the given internal and core levels. The
 * destructor shuts logging down globally, including any set-up made after the capture, and deletes
 * the file. text() rereads the whole file on every call.
 */
#pragma once
// Routes the module's loggers into a fresh log file and reads back what they wrote.

#include <common/logging.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace zt5::test {

class log_capture
{
public:
    // Both levels default to 0.
    explicit log_capture(int32_t internal_level = 0, int32_t core_level = 0)
        : path_(std::filesystem::temp_directory_path() /
                ("zt5_log_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".log"))
    {
        std::filesystem::remove(path_);
        ZT5_PLUGIN_LOG_CONFIG config;
        config.core_level = core_level;
        config.internal_level = internal_level;
        config.log_file = path_.string();
        zt5::impl::init_logging(config);
    }
    ~log_capture()
    {
        zt5::impl::shutdown_logging();
        std::filesystem::remove(path_);
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The file is reopened on each call, so the result holds everything written and flushed so
    // far.
    std::string text() const
    {
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

} // namespace zt5::test
