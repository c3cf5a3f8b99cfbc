// A writer module for the host's tests: it exports the plug-in entry, records every call and
// writes the frames' bytes as they come, so the loader, the buffers and the recorder can be
// tested without the real module.

#include "fake_module_control.h"

#include <zt5/plugin.h>

#include <cstdio>
#include <string>

namespace {

using zt5::impl::InternalError;
using zt5::test::fake_control;

// The one control record shared by every writer this module makes; it lives as long as the module
// stays loaded, so a test starts from reset() rather than relying on a fresh load.
fake_control control;

InternalError fail(int32_t code, std::string message)
{
    return InternalError{code, "fake", std::move(message), 4};
}

// Each writer counts itself in live_writers from construction to destruction, so a test can see
// whether the host destroyed every writer it created.
class fake_writer final : public zt5::vidwrite::IVideoWriter
{
public:
    fake_writer() { ++control.live_writers; }
    // A file left open without finish_file is still closed here, so the bytes written so far reach
    // the disk.
    ~fake_writer() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        --control.live_writers;
    }

    std::shared_ptr<zt5::c_interface::IPropertyMap> property_map() override { return nullptr; }

    // The call is logged before any check, so refused calls also show up; e.g. a.fake, 640x480 at
    // 30 fps logs "begin_file a.fake <pfnc> 640x480 30.000000".
    InternalError begin_file(const std::filesystem::path& path, const zt5::ImageType& type, double fps) override
    {
        control.calls.push_back("begin_file " + path.filename().string() + " " + std::to_string(type.pixel_format) +
                                " " + std::to_string(type.width) + "x" + std::to_string(type.height) + " " +
                                std::to_string(fps));
        if (file_ != nullptr) {
            return fail(3, "begin_file already called");
        }
        // The asked-for failure comes before fopen, so no file is created when it is set.
        if (control.fail_begin_code != 0) {
            return fail(control.fail_begin_code, "begin_file fails as asked");
        }
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            return fail(203, "Failed to open file '" + path.string() + "': Path not found");
        }
        type_ = type;
        // The count restarts with each file, so fail_frame counts from that file's first frame.
        frames_ = 0;
        return InternalError::success();
    }

    InternalError finish_file() override
    {
        control.calls.emplace_back("finish_file");
        // A finish_file without an open file, including a second one, fails with code 3.
        if (file_ == nullptr) {
            return fail(3, "begin_file not called");
        }
        std::fclose(file_);
        file_ = nullptr;
        return InternalError::success();
    }

    InternalError add_frame(zt5::impl::ImageBuffer*& buffer) override
    {
        InternalError result = add_frame_copy(*buffer);
        // The lock is given back or kept whether or not the copy succeeded; kept buffers stay
        // locked until the test unlocks them.
        if (control.keep_locks) {
            control.kept_buffers.push_back(buffer);
        } else {
            control.calls.emplace_back("unlock");
            buffer->unlock();
        }
        return result;
    }

    InternalError add_frame_copy(const zt5::impl::ImageBuffer& buffer) override
    {
        control.calls.emplace_back("add_frame_copy");
        // Checks run in order: open file, matching type, asked-for failure. A failure leaves
        // frames_ unchanged, so with fail_frame = 2 the third frame fails and so does every later
        // one.
        if (file_ == nullptr) {
            return fail(3, "begin_file not called");
        }
        if (*buffer.image_type() != type_) {
            return fail(39, "The passed buffer does not match the image type of the video file");
        }
        if (static_cast<int64_t>(frames_) == control.fail_frame) {
            return fail(201, "Failed to write to AVI file: No space left on device");
        }
        // Only the raw frame bytes are written, with no header, so the file equals the frames'
        // data laid end to end.
        std::fwrite(buffer.data(), 1, buffer.data_size(), file_);
        ++frames_;
        return InternalError::success();
    }

    std::string_view file_extension() const override { return "fake"; }

private:
    std::FILE* file_ = nullptr;
    zt5::ImageType type_;
    uint64_t frames_ = 0;
};

std::expected<std::shared_ptr<zt5::vidwrite::IVideoWriter>, InternalError> create(ZT5_VIDEO_WRITER_TYPE type)
{
    control.calls.push_back("create " + std::to_string(type));
    // When fail_create_code is set, the factory fails and no writer is made, so live_writers stays
    // unchanged.
    if (control.fail_create_code != 0) {
        return std::unexpected{fail(control.fail_create_code, "Unknown writer type")};
    }
    return std::make_shared<fake_writer>();
}

const ZT5_PLUGIN_OBJECT_INFO* get_object(int32_t index)
{
    // The record is built on the first call; object_kind is copied from the control record on each
    // call, so a test may change it after loading.
    static ZT5_PLUGIN_OBJECT_INFO record{6, ZT5_VIDEO_WRITER_TYPE_AVI, "Fake Video Writer", create};
    record.object_kind = control.object_kind;
    // Only index 0 has a record; every other index ends the list with null.
    return index == 0 ? &record : nullptr;
}

ZT5_PLUGIN_INFO info{3, 0, "9.8.7.6", "Fake Video Writer Library", 1, 1, get_object};

} // namespace

// Each call stores a copy of the host's log settings, so tests see how often and with what the
// host asked; config is dereferenced and must not be null.
extern "C" const ZT5_PLUGIN_INFO* zt5_plugin_get_info(const ZT5_PLUGIN_LOG_CONFIG* config)
{
    control.log_configs.push_back(*config);
    info.interface_version = control.interface_version;
    return &info;
}

// The returned address stays valid only while the module is loaded.
extern "C" ZT5_PLUGIN_EXPORT fake_control* zt5_fake_control()
{
    return &control;
}
