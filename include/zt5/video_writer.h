#pragma once
// The host's video writer interface, as both sides of the module boundary compile it.
// The virtual-slot order is shared with the host: do not reorder.

#include <zt5/image_buffer.h>
#include <zt5/internal_error.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace zt5::c_interface {
class IPropertyMap;
} // namespace zt5::c_interface

namespace zt5::vidwrite {

// Records frames into one file at a time: begin_file, any number of add_frame or
// add_frame_copy, finish_file; then the next file may begin.
class IVideoWriter
{
public:
    // Slot 1.
    virtual ~IVideoWriter() = default;

    // Slot 2: the writer's settings, sharing ownership with the writer.
    virtual std::shared_ptr<c_interface::IPropertyMap> property_map() = 0;

    // Slot 3.
    virtual impl::InternalError begin_file(const std::filesystem::path& path, const ImageType& type,
                                           double frames_per_second) = 0;

    // Slot 4.
    virtual impl::InternalError finish_file() = 0;

    // Slot 5: takes over one lock of the buffer and unlocks it once, also when the frame fails.
    virtual impl::InternalError add_frame(impl::ImageBuffer*& buffer) = 0;

    // Slot 6: the caller keeps its lock; the pixels are only read.
    virtual impl::InternalError add_frame_copy(const impl::ImageBuffer& buffer) = 0;

    // Slot 7: without the dot ("avi").
    virtual std::string_view file_extension() const = 0;
};

} // namespace zt5::vidwrite
