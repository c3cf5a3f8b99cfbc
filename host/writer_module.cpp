/*
 * Loads a shared library as a video-writer plug-in and hands out its writers so the library stays
 * mapped while anything from it is alive. WriterModule::load opens the file, calls the exported
 * entry point, checks interface version, revision and kind, and picks the first object able to
 * create a video writer. module_library owns the dlopen handle and is shared by the module, each
 * pinned_writer and each property map returned through pin, so dlclose runs only after all of them
 * are released. adopt clones errors from module code into host-owned values.
 */
#include "host/writer_module.h"

#include <fmt/format.h>

#include <dlfcn.h>

#include <utility>

namespace zt5::host {

// The dlopen handle; closed when the last owner (module, writer or property map) is gone.
class module_library
{
public:
    // Takes over a handle from dlopen; copying is deleted so only one object calls dlclose on it.
    explicit module_library(void* handle) noexcept : handle_(handle) {}
    module_library(const module_library&) = delete;
    module_library& operator=(const module_library&) = delete;
    ~module_library() { dlclose(handle_); }

    // Returns nullptr when the library has no such symbol.
    void* symbol(const char* name) const noexcept { return dlsym(handle_, name); }

private:
    void* handle_;
};

namespace {

std::string dl_error_text()
{
    // dlerror returns null when no error is pending.
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

// A value owned by the host: the original, whose record the module's code frees, is dropped
// while the module is still loaded.
impl::InternalError adopt(impl::InternalError error)
{
    // Success has nothing to copy, so a fresh success value is returned; any other error is
    // cloned.
    return error.is_success() ? impl::InternalError::success() : error.clone();
}

// `object` with the library as a co-owner: the library is released after the object.
template <class T>
std::shared_ptr<T> pin(std::shared_ptr<module_library> library, std::shared_ptr<T> object)
{
    struct holder
    {
        std::shared_ptr<module_library> library;
        std::shared_ptr<T> object;  // declared last: released first
    };
    // An empty object stays empty instead of holding the library.
    if (!object) {
        return nullptr;
    }
    auto owner = std::make_shared<holder>(std::move(library), std::move(object));
    // Aliasing constructor: the pointer is the object, but the count belongs to the holder, so the
    // library lives as long as any copy.
    return std::shared_ptr<T>(owner, owner->object.get());
}

// The module's writer behind a host-side face that keeps the library loaded and copies the
// module's errors into host-owned values.
class pinned_writer final : public vidwrite::IVideoWriter
{
public:
    pinned_writer(std::shared_ptr<module_library> library, std::shared_ptr<vidwrite::IVideoWriter> writer)
        : library_(std::move(library)), writer_(std::move(writer))
    {
    }

    // The map comes from module code, so it is pinned to the library too.
    std::shared_ptr<c_interface::IPropertyMap> property_map() override
    {
        return pin(library_, writer_->property_map());
    }

    impl::InternalError begin_file(const std::filesystem::path& path, const ImageType& type,
                                   double frames_per_second) override
    {
        return adopt(writer_->begin_file(path, type, frames_per_second));
    }

    impl::InternalError finish_file() override { return adopt(writer_->finish_file()); }

    impl::InternalError add_frame(impl::ImageBuffer*& buffer) override { return adopt(writer_->add_frame(buffer)); }

    impl::InternalError add_frame_copy(const impl::ImageBuffer& buffer) override
    {
        return adopt(writer_->add_frame_copy(buffer));
    }

    std::string_view file_extension() const override { return writer_->file_extension(); }

private:
    std::shared_ptr<module_library> library_;
    std::shared_ptr<vidwrite::IVideoWriter> writer_;  // declared last: released first
};

const ZT5_PLUGIN_OBJECT_INFO* find_writer_object(const ZT5_PLUGIN_INFO& info)
{
    // Returns the first object that is a video writer and has a create function; null entries are
    // skipped.
    for (uint32_t i = 0; i < info.object_count; ++i) {
        const ZT5_PLUGIN_OBJECT_INFO* object = info.get_object(static_cast<int32_t>(i));
        if (object != nullptr && object->object_kind == ZT5_PLUGIN_OBJECT_KIND_VIDEO_WRITER && object->create) {
            return object;
        }
    }
    return nullptr;
}

} // namespace

// object_ points into the loaded library, which library_ keeps mapped.
WriterModule::WriterModule(std::filesystem::path path, std::shared_ptr<module_library> library,
                           ZT5_PLUGIN_GET_INFO entry, const ZT5_PLUGIN_OBJECT_INFO& object)
    : path_(std::move(path)),
      library_(std::move(library)),
      entry_(entry),
      object_(&object),
      writer_name_(object.name != nullptr ? object.name : ""),
      writer_type_(object.writer_type)
{
}

WriterModule::~WriterModule() = default;

expected<std::shared_ptr<WriterModule>> WriterModule::load(const std::filesystem::path& path,
                                                           const ZT5_PLUGIN_LOG_CONFIG& log_config)
{
    // RTLD_NOW resolves every symbol at load so missing ones fail here; RTLD_LOCAL keeps the
    // module's symbols out of the global namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror names the file.
        return host_unexpected(error_code::failure, fmt::format("Failed to load module: {}", dl_error_text()));
    }
    // From here each early return drops the only owner, which closes the library.
    auto library = std::make_shared<module_library>(handle);

    auto entry = reinterpret_cast<ZT5_PLUGIN_GET_INFO>(library->symbol(ZT5_PLUGIN_ENTRY_NAME));
    if (entry == nullptr) {
        return host_unexpected(error_code::failure, fmt::format("'{}' is no writer module: it does not export {}",
                                                                path.string(), ZT5_PLUGIN_ENTRY_NAME));
    }
    // The entry point takes the log configuration and returns the module's description.
    const ZT5_PLUGIN_INFO* info = entry(&log_config);
    if (info == nullptr || info->get_object == nullptr) {
        return host_unexpected(error_code::failure, fmt::format("'{}' returned no plug-in record", path.string()));
    }
    if (info->interface_version != ZT5_PLUGIN_INTERFACE_VERSION ||
        info->interface_revision != ZT5_PLUGIN_INTERFACE_REVISION ||
        info->plugin_kind != ZT5_PLUGIN_KIND_VIDEO_WRITER) {
        return host_unexpected(
            error_code::failure,
            fmt::format("'{}' is a plug-in of kind {} for interface {}.{}; this host loads kind {} for interface {}.{}",
                        path.string(), info->plugin_kind, info->interface_version, info->interface_revision,
                        ZT5_PLUGIN_KIND_VIDEO_WRITER, ZT5_PLUGIN_INTERFACE_VERSION, ZT5_PLUGIN_INTERFACE_REVISION));
    }
    const ZT5_PLUGIN_OBJECT_INFO* object = find_writer_object(*info);
    if (object == nullptr) {
        return host_unexpected(error_code::failure, fmt::format("'{}' offers no video writer", path.string()));
    }

    std::shared_ptr<WriterModule> module{new WriterModule(path, std::move(library), entry, *object)};
    // A null name or version becomes an empty string.
    module->name_ = info->name != nullptr ? info->name : "";
    module->version_ = info->version != nullptr ? info->version : "";
    return module;
}

void WriterModule::configure_logging(const ZT5_PLUGIN_LOG_CONFIG& log_config) const
{
    // Calls the entry point again with the new configuration and discards the record it returns.
    entry_(&log_config);
}

expected<std::shared_ptr<vidwrite::IVideoWriter>> WriterModule::create_writer(ZT5_VIDEO_WRITER_TYPE type) const
{
    // A failure is adopted, and a success holding nullptr becomes a host error below.
    auto made = object_->create(type);
    if (!made) {
        return std::unexpected{adopt(std::move(made.error()))};
    }
    if (*made == nullptr) {
        return host_unexpected(error_code::failure, fmt::format("'{}' made no writer", path_.string()));
    }
    // Each writer shares library_, so the library outlives this module while writers are still
    // alive.
    return std::make_shared<pinned_writer>(library_, std::move(*made));
}

} // namespace zt5::host
