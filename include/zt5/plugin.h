#pragma once
// The plug-in entry: the records through which the host finds the module's video writer.
// Field orders and widths are shared with the host: do not reorder.

#include <zt5/internal_error.h>
#include <zt5/log_config.h>
#include <zt5/video_writer.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

// The host's numbering of writer types; a module may be handed any value.
enum ZT5_VIDEO_WRITER_TYPE : uint32_t
{
    ZT5_VIDEO_WRITER_TYPE_AVI = 2,
};

// The numbers a host expects in the records below; it refuses a module that sets others.
inline constexpr uint32_t ZT5_PLUGIN_INTERFACE_VERSION = 3;
inline constexpr uint32_t ZT5_PLUGIN_INTERFACE_REVISION = 0;
inline constexpr uint32_t ZT5_PLUGIN_KIND_VIDEO_WRITER = 1;
inline constexpr uint32_t ZT5_PLUGIN_OBJECT_KIND_VIDEO_WRITER = 6;

// The one symbol a module exports.
inline constexpr char ZT5_PLUGIN_ENTRY_NAME[] = "zt5_plugin_get_info";

using ZT5_VIDEO_WRITER_FACTORY =
    std::function<std::expected<std::shared_ptr<zt5::vidwrite::IVideoWriter>, zt5::impl::InternalError>(
        ZT5_VIDEO_WRITER_TYPE)>;

// One kind of object the module makes.
struct ZT5_PLUGIN_OBJECT_INFO
{
    uint32_t object_kind;               // ZT5_PLUGIN_OBJECT_KIND_VIDEO_WRITER
    ZT5_VIDEO_WRITER_TYPE writer_type;  // the type the factory accepts
    const char* name;
    ZT5_VIDEO_WRITER_FACTORY create;
};

using ZT5_PLUGIN_GET_OBJECT = const ZT5_PLUGIN_OBJECT_INFO* (*)(int32_t index);

// What the entry returns; static in the module and valid while it stays loaded.
struct ZT5_PLUGIN_INFO
{
    uint32_t interface_version;   // ZT5_PLUGIN_INTERFACE_VERSION
    uint32_t interface_revision;  // ZT5_PLUGIN_INTERFACE_REVISION
    const char* version;          // the module's version, "a.b.c.d"
    const char* name;
    uint32_t plugin_kind;         // ZT5_PLUGIN_KIND_VIDEO_WRITER
    uint32_t object_count;        // records served by get_object, from index 0
    ZT5_PLUGIN_GET_OBJECT get_object;
};

static_assert(offsetof(ZT5_PLUGIN_INFO, version) == 8 && offsetof(ZT5_PLUGIN_INFO, name) == 16 &&
              offsetof(ZT5_PLUGIN_INFO, plugin_kind) == 24 && offsetof(ZT5_PLUGIN_INFO, get_object) == 32 &&
              sizeof(ZT5_PLUGIN_INFO) == 40);

using ZT5_PLUGIN_GET_INFO = const ZT5_PLUGIN_INFO* (*)(const ZT5_PLUGIN_LOG_CONFIG* config);

#if defined(_WIN32)
#define ZT5_PLUGIN_EXPORT __declspec(dllexport)
#else
#define ZT5_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// Applies the logging settings (on every call) and returns the module's static record.
extern "C" ZT5_PLUGIN_EXPORT const ZT5_PLUGIN_INFO* zt5_plugin_get_info(const ZT5_PLUGIN_LOG_CONFIG* config);
