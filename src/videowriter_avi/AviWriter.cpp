#include "videowriter_avi/AviWriter.h"

#include <img/fourcc.h>
#include <img/host_image.h>
#include <img_pipe/transform.h>

#include <fmt/format.h>

#include <exception>
#include <new>
#include <span>
#include <system_error>
#include <utility>

namespace zt5::vidwrite {
namespace {

using impl::InternalError;
namespace error_code = impl::error_code;

// Nothing the host calls may throw across the module boundary.
template <class F>
InternalError guarded(F&& call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return impl::make_error(error_code::out_of_memory, "Out of memory");
    } catch (const std::exception& e) {
        return impl::make_error(error_code::failure, e.what());
    } catch (...) {
        // The host's release hook runs inside add_frame and may throw anything.
        return impl::make_error(error_code::failure, "Unknown exception");
    }
}

// Runs `undo` when the scope is left before `dismiss`.
template <class F>
class undo_on_exit
{
public:
    explicit undo_on_exit(F undo) : undo_(std::move(undo)) {}
    ~undo_on_exit()
    {
        if (armed_) {
            undo_();
        }
    }
    undo_on_exit(const undo_on_exit&) = delete;
    undo_on_exit& operator=(const undo_on_exit&) = delete;
    void dismiss() noexcept { armed_ = false; }

private:
    F undo_;
    bool armed_ = true;
};

} // namespace

AviWriter::AviWriter(std::shared_ptr<AviWriterSettings> settings, uint64_t segment_budget)
    : PropertyMapImpl(settings), settings_(std::move(settings)), segment_budget_(segment_budget)
{
}

// An open file is only closed: it keeps its closed segments, as a recording that is killed does.
AviWriter::~AviWriter() = default;

// Null rather than an exception when no shared owner is left.
std::shared_ptr<c_interface::IPropertyMap> AviWriter::property_map() { return weak_from_this().lock(); }

InternalError AviWriter::begin_file(const std::filesystem::path& path, const ImageType& type, double frames_per_second)
{
    return guarded([&] {
        const std::lock_guard lock(mutex_);
        return begin(path, type, frames_per_second);
    });
}

InternalError AviWriter::begin(const std::filesystem::path& path, const ImageType& type, double fps)
{
    if (stream_) {
        return impl::make_error(error_code::wrong_call_order, "begin_file already called");
    }
    if (auto result = check_frame_dimensions(type.width, type.height); !result.is_success()) {
        return result;
    }
    image_type_ = type;

    // Locked before the values are read, so what the file is begun with holds until it is
    // finished; a failure below leaves the writer idle and the settings free again.
    settings_->set_params_locked(true);
    // A file whose headers could not be written is no AVI file: it is removed.
    bool created = false;
    undo_on_exit back_to_idle([this, &created, &path] {
        stream_.reset();
        if (created) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        settings_->set_params_locked(false);
    });
    const AviWriterSettings::values values = settings_->current_values();

    auto selected = select_transform(type, values.uncompressed_format, values.store_bayer_as_mono);
    if (!selected) {
        return std::move(selected.error());
    }
    const AviStreamFormat format{selected->file_format, type.width, type.height, fps};
    if (auto result = check_stream_format(format); !result.is_success()) {
        return result;
    }
    // Camera frames are addressed with 32-bit sizes; wide formats can pass that below the
    // stored frame's limit.
    if (selected->src_type.buffer_size == 0) {
        return impl::make_error(error_code::invalid_parameter,
                                fmt::format("The frames of this pixel format are too large ({} x {})", type.width,
                                            type.height));
    }
    transform_ = std::move(*selected);
    store_bayer_as_mono_ = values.store_bayer_as_mono;

    auto opened = AviFileStream::open(path);
    if (!opened) {
        return std::move(opened.error());
    }
    stream_.emplace(std::move(*opened));
    created = true;
    layout_ = AviLayout(segment_budget_);
    if (auto result = layout_.write_headers(*stream_, format); !result.is_success()) {
        return result;
    }
    back_to_idle.dismiss();
    install_pool();
    return InternalError::success();
}

// The frames of this file convert on the pool that was the default when its transform state was
// made; the new pool serves files begun after this one.
void AviWriter::install_pool()
{
    const img_pipe::parallel::work_pool_config config{.name = "zt5avi"};
    pool_.reset(img_pipe::parallel::create_work_pool(config));
    if (pool_) {
        img_pipe::parallel::set_default_pool(pool_.get());
    }
}

InternalError AviWriter::add_frame(impl::ImageBuffer*& buffer)
{
    if (buffer == nullptr) {
        return guarded([] { return impl::make_error(error_code::invalid_parameter, "No image buffer passed"); });
    }
    auto result = add_frame_copy(*buffer);
    // Outside the writer's lock: the release hook may hand the buffer straight back to the host.
    auto unlocked = guarded([&] {
        buffer->unlock();
        return InternalError::success();
    });
    return result.is_success() ? std::move(unlocked) : std::move(result);
}

InternalError AviWriter::add_frame_copy(const impl::ImageBuffer& buffer)
{
    return guarded([&] {
        const std::lock_guard lock(mutex_);
        return add(buffer);
    });
}

InternalError AviWriter::check_buffer(const impl::ImageBuffer& buffer) const
{
    const ImageType* type = buffer.image_type();
    if (type == nullptr || *type != image_type_) {
        return impl::make_error(error_code::buffer_mismatch,
                                "The passed buffer does not match the image type of the video file");
    }
    // The rows the conversion reads must lie inside the buffer.
    const img::img_type& src = transform_.src_type;
    uint64_t needed = src.buffer_size;
    int64_t line = 0;
    if (!img::is_planar(src.fourcc)) {
        line = img::get_line_bytes(src.fourcc, src.width);
        needed = static_cast<uint64_t>(src.height - 1) * static_cast<uint64_t>(buffer.pitch) +
                 static_cast<uint64_t>(line);
    }
    if (buffer.data() == nullptr || buffer.pitch < line || buffer.data_size() < needed) {
        return impl::make_error(error_code::buffer_mismatch,
                                fmt::format("The passed buffer holds {} bytes with a pitch of {}, too few for its "
                                            "{} x {} image type",
                                            buffer.data_size(), buffer.pitch, src.width, src.height));
    }
    return InternalError::success();
}

InternalError AviWriter::add(const impl::ImageBuffer& buffer)
{
    if (!stream_) {
        return impl::make_error(error_code::wrong_call_order, "begin_file not called");
    }
    if (auto result = check_buffer(buffer); !result.is_success()) {
        return result;
    }
    const img::img_descriptor source = impl::to_img_descriptor(
        buffer, true, store_bayer_as_mono_ ? impl::to_img_flags::bayer_as_mono : 0);
    if (auto result = convert_frame(source, transform_, frame_buffer_); !result.is_success()) {
        return result;
    }
    return layout_.add_frame(*stream_, frame_buffer_);
}

InternalError AviWriter::convert_frame(const img::img_descriptor& source, const AviTransform& transform,
                                       std::vector<std::byte>& frame_buffer)
{
    frame_buffer.resize(transform.dst_type.buffer_size);
    img::img_descriptor destination =
        img::make_img_descriptor(transform.dst_type, reinterpret_cast<uint8_t*>(frame_buffer.data()));
    const AviFormatInfo* info = find_avi_format_info(transform.file_format);
    if (info != nullptr && info->bottom_up) {
        destination = img::flip_vertically(destination);
    }
    if (!img_pipe::transform_pipe(*transform.state, destination, source, img_pipe::transform_pipe_config{})) {
        return impl::make_error(error_code::internal, "Failed to convert the image buffer");
    }
    return InternalError::success();
}

InternalError AviWriter::finish_file()
{
    return guarded([&] {
        const std::lock_guard lock(mutex_);
        return finish();
    });
}

InternalError AviWriter::finish()
{
    if (!stream_) {
        return impl::make_error(error_code::wrong_call_order, "begin_file not called");
    }
    // A failure leaves the file open: the host may try again.
    if (auto result = layout_.finish(*stream_); !result.is_success()) {
        return result;
    }
    stream_.reset();
    settings_->set_params_locked(false);
    pool_.reset();
    return InternalError::success();
}

} // namespace zt5::vidwrite
