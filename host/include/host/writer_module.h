#pragma once
// The host's side of loading a video writer module.

#include "host/error.h"

#include <zt5/plugin.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zt5::host {

class module_library;

// A loaded writer module. The library stays loaded until this object and every writer and
// property map obtained through it are released, so no object outlives the code behind it.
// Errors that a writer returns are copied into host-owned values before the call returns.
class WriterModule
{
public:
    // Loads the library, calls its entry with the logging settings and finds its video writer
    // record. A library that is no writer module, or speaks another interface version, is
    // refused before anything else of it is called.
    static expected<std::shared_ptr<WriterModule>> load(const std::filesystem::path& path,
                                                        const ZT5_PLUGIN_LOG_CONFIG& log_config);

    WriterModule(const WriterModule&) = delete;
    WriterModule& operator=(const WriterModule&) = delete;
    ~WriterModule();

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& name() const noexcept { return name_; }
    const std::string& version() const noexcept { return version_; }
    const std::string& writer_name() const noexcept { return writer_name_; }
    ZT5_VIDEO_WRITER_TYPE writer_type() const noexcept { return writer_type_; }

    // Calls the entry again: the module rebuilds its loggers from these settings.
    void configure_logging(const ZT5_PLUGIN_LOG_CONFIG& log_config) const;

    // A new writer; its property map keeps the module loaded as the writer does.
    expected<std::shared_ptr<vidwrite::IVideoWriter>> create_writer(ZT5_VIDEO_WRITER_TYPE type) const;
    expected<std::shared_ptr<vidwrite::IVideoWriter>> create_writer() const { return create_writer(writer_type_); }

private:
    WriterModule(std::filesystem::path path, std::shared_ptr<module_library> library,
                 ZT5_PLUGIN_GET_INFO entry, const ZT5_PLUGIN_OBJECT_INFO& object);

    std::filesystem::path path_;
    std::shared_ptr<module_library> library_;
    ZT5_PLUGIN_GET_INFO entry_;
    const ZT5_PLUGIN_OBJECT_INFO* object_;
    std::string name_;
    std::string version_;
    std::string writer_name_;
    ZT5_VIDEO_WRITER_TYPE writer_type_;
};

} // namespace zt5::host
