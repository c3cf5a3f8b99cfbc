#pragma once
// A writer's two settings, "UncompressedFormat" and "StoreBayerRawDataAsMonochrome", published
// as a generated GenICam description whose Port this object serves. "EncoderParamsLocked" locks
// both while a file is open.

#include "videowriter_avi/AviLayout.h"

#include <property_map/PropertyMapImpl.h>
#include <genicam/document.h>
#include <genicam/nodes.h>
#include <genicam_gen/register_space.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <system_error>

namespace zt5::vidwrite {

struct AviWriterSettings final : impl::GenICamBackend, GenICam::IDevicePort
{
    // The values a file is begun with.
    struct values
    {
        AviFileFormat uncompressed_format = AviFileFormat::Auto;
        bool store_bayer_as_mono = false;
    };

    AviWriterSettings();
    ~AviWriterSettings() override;
    AviWriterSettings(const AviWriterSettings&) = delete;
    AviWriterSettings& operator=(const AviWriterSettings&) = delete;

    GenICam::IGenICamDoc& document() override;

    // The register space: the two settings at 0 and 4, the description text from 8.
    std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length,
                                                  uint32_t flags) override;
    std::error_code write(uint64_t address, const void* buffer, uint64_t length, uint32_t flags) override;

    // While locked, every write of a setting is refused, whichever path it takes: the features,
    // their registers, or a write that ignores the lock feature.
    void set_params_locked(bool locked);
    values current_values() const noexcept;

    std::atomic<int32_t> uncompressed_format{0};  // an AviFileFormat value
    std::atomic<bool> store_bayer_as_mono{false};
    genicam_gen::generated_document description;
    std::unique_ptr<GenICam::IGenICamDoc> doc;
    GenICam::IBoolean* params_locked_node = nullptr;

private:
    template <class T>
    std::error_code store_unless_locked(std::atomic<T>& field, T value);

    std::mutex lock_mutex_;  // a setting is stored, or the lock taken, one at a time
    bool locked_ = false;
};

} // namespace zt5::vidwrite
