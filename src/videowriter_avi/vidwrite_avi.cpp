// The module's face to the host: the one exported entry, the information and object records,
// and the writer factory.

#include "videowriter_avi/AviWriter.h"
#include "videowriter_avi/AviWriterSettings.h"

#include <common/error.h>
#include <common/logging.h>
#include <zt5/plugin.h>

#include <atomic>
#include <exception>
#include <memory>
#include <new>

namespace {

using zt5::impl::InternalError;
namespace error_code = zt5::impl::error_code;
using writer_result = std::expected<std::shared_ptr<zt5::vidwrite::IVideoWriter>, InternalError>;

// Copied into plugin_info.version on the first call of zt5_plugin_get_info.
constexpr char module_version[] = "1.0.0.0";

// Declared ahead because plugin_info takes its address before the definition below.
const ZT5_PLUGIN_OBJECT_INFO* zt5_plugin_get_object(int32_t index);

// The version field starts null and is filled in by zt5_plugin_get_info; zt5_plugin_get_object
// answers only for index 0.
ZT5_PLUGIN_INFO plugin_info{
    ZT5_PLUGIN_INTERFACE_VERSION, ZT5_PLUGIN_INTERFACE_REVISION, nullptr, "AVI Video Writer Library",
    ZT5_PLUGIN_KIND_VIDEO_WRITER, 1, &zt5_plugin_get_object,
};

#ifdef ZT5_AVI_TEST_SEAM
// Only the test build of the module lets a test lower the segment size.
std::atomic<uint64_t> segment_budget{zt5::vidwrite::avi_segment_bytes};
#endif

// Read once per created writer and passed to it by value, so a changed test budget affects only
// writers created afterwards.
uint64_t writer_segment_budget() noexcept
{
#ifdef ZT5_AVI_TEST_SEAM
    return segment_budget.load();
#else
    return zt5::vidwrite::avi_segment_bytes;
#endif
}

// Any type other than AVI is refused with code failure. Allocation failure becomes out_of_memory,
// and any other std::exception becomes failure with its what() text, so these exceptions stay
// inside the module.
writer_result zt5_avi_create(ZT5_VIDEO_WRITER_TYPE type)
{
    if (type != ZT5_VIDEO_WRITER_TYPE_AVI) {
        return zt5::impl::make_unexpected(error_code::failure, "Unknown writer type");
    }
    try {
        auto settings = std::make_shared<zt5::vidwrite::AviWriterSettings>();
        return std::make_shared<zt5::vidwrite::AviWriter>(std::move(settings), writer_segment_budget());
    } catch (const std::bad_alloc&) {
        return zt5::impl::make_unexpected(error_code::out_of_memory, "Out of memory");
    } catch (const std::exception& e) {
        return zt5::impl::make_unexpected(error_code::failure, e.what());
    }
}

// The record is built on the first call; index 0 returns it, and every other index, negatives
// included, returns nullptr.
const ZT5_PLUGIN_OBJECT_INFO* zt5_plugin_get_object(int32_t index)
{
    static const ZT5_PLUGIN_OBJECT_INFO object_info{
        ZT5_PLUGIN_OBJECT_KIND_VIDEO_WRITER, ZT5_VIDEO_WRITER_TYPE_AVI, "AVI Video Writer", &zt5_avi_create,
    };
    return index == 0 ? &object_info : nullptr;
}

} // namespace

// A null config leaves logging as it is; only allocation failure is caught while the settings are
// applied.
extern "C" ZT5_PLUGIN_EXPORT const ZT5_PLUGIN_INFO* zt5_plugin_get_info(const ZT5_PLUGIN_LOG_CONFIG* config)
{
    if (config != nullptr) {
        try {
            zt5::impl::init_logging(*config);
        } catch (const std::bad_alloc&) {
            // The settings could not be copied: the loggers stay as they were.
        }
    }
    // A function-local static is initialised once, even with concurrent callers, so the version is
    // set on the first call and later calls skip the assignment.
    static const bool version_set = (plugin_info.version = module_version, true);
    (void)version_set;
    return &plugin_info;
}

#ifdef ZT5_AVI_TEST_SEAM
// Exists only in the test build; writers already created keep the budget they were given.
extern "C" ZT5_PLUGIN_EXPORT void zt5_avi_test_set_segment_budget(uint64_t bytes)
{
    segment_budget.store(bytes);
}
#endif
