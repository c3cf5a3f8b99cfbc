#pragma once
// The AVI video writer the host receives from the factory: one file at a time, every frame
// converted through the image pipeline into the stored format.

#include "videowriter_avi/AviFileStream.h"
#include "videowriter_avi/AviLayout.h"
#include "videowriter_avi/AviWriterSettings.h"
#include "videowriter_avi/vidwrite_avi_convert.h"

#include <property_map/PropertyMapImpl.h>
#include <common/error.h>
#include <img_pipe/work_pool.h>
#include <zt5/video_writer.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zt5::vidwrite {

// Also the property map of its settings, shared with the host under the writer's ownership.
class AviWriter final : public IVideoWriter,
                        public impl::PropertyMapImpl,
                        public std::enable_shared_from_this<impl::PropertyMapImpl>
{
public:
    // `segment_budget`: the frame data of one segment; only tests lower it.
    explicit AviWriter(std::shared_ptr<AviWriterSettings> settings, uint64_t segment_budget = avi_segment_bytes);
    ~AviWriter() override;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    std::shared_ptr<c_interface::IPropertyMap> property_map() override;
    impl::InternalError begin_file(const std::filesystem::path& path, const ImageType& type,
                                   double frames_per_second) override;
    impl::InternalError finish_file() override;
    impl::InternalError add_frame(impl::ImageBuffer*& buffer) override;
    impl::InternalError add_frame_copy(const impl::ImageBuffer& buffer) override;
    std::string_view file_extension() const override { return "avi"; }
    // Empty once no shared owner is left, never an exception.
    std::weak_ptr<c_interface::IPropertyMap> weak_ref() override { return weak_from_this(); }

    // Converts one frame into `frame_buffer` (resized to the stored frame's bytes), rows
    // bottom-up where the stored format wants them so. Code 2 when the pipeline fails.
    static impl::InternalError convert_frame(const img::img_descriptor& source, const AviTransform& transform,
                                             std::vector<std::byte>& frame_buffer);

private:
    struct pool_releaser
    {
        void operator()(img_pipe::parallel::worker_thread_pool* pool) const noexcept
        {
            release_worker_thread_pool(pool);
        }
    };

    impl::InternalError begin(const std::filesystem::path& path, const ImageType& type, double fps);
    impl::InternalError add(const impl::ImageBuffer& buffer);
    impl::InternalError finish();
    impl::InternalError check_buffer(const impl::ImageBuffer& buffer) const;
    void install_pool();

    std::mutex mutex_;
    std::shared_ptr<AviWriterSettings> settings_;
    ImageType image_type_;
    AviTransform transform_;
    bool store_bayer_as_mono_ = false;  // of the open file
    std::vector<std::byte> frame_buffer_;
    std::optional<AviFileStream> stream_;  // engaged exactly while a file is open
    AviLayout layout_;
    uint64_t segment_budget_;
    std::unique_ptr<img_pipe::parallel::worker_thread_pool, pool_releaser> pool_;
};

} // namespace zt5::vidwrite
