#pragma once
// The writer module as the host sees it: loaded with dlopen through the host stand-in, fed with
// host buffers holding the test pattern.

#include <host/image_buffer.h>
#include <host/writer_module.h>

#include <zt5/image_buffer.h>
#include <zt5/video_writer.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace zt5::test {

inline constexpr const char* avi_module_path = ZT5_AVI_MODULE_PATH;
// The same module built with a segment size that tests can lower.
inline constexpr const char* avi_seam_module_path = ZT5_AVI_SEAM_MODULE_PATH;

// Loaded once per test program, loggers off.
host::WriterModule& avi_module();
host::WriterModule& seam_module();
// Frame data per segment for writers the seam module makes from now on.
void set_segment_budget(uint64_t bytes);

std::shared_ptr<vidwrite::IVideoWriter> new_writer(host::WriterModule& module = avi_module());

// A host buffer holding pattern frame `frame`.
host::BufferRef pattern_frame(const ImageType& type, uint32_t frame, int32_t pitch = 0);

// Begins a file, adds pattern frames 0 .. count - 1 and finishes; the first failure is returned.
impl::InternalError record(vidwrite::IVideoWriter& writer, const std::filesystem::path& path, const ImageType& type,
                           uint32_t count, double fps = 25);

// A buffer of any pitch and size, to hand the writer what a host should not.
class raw_buffer final : public impl::ImageBuffer
{
public:
    raw_buffer(const ImageType& type, int32_t row_pitch, std::size_t size);

    const ImageType* image_type() const override { return &type_; }
    const std::byte* data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint64_t data_size() const override { return bytes_.size(); }
    void chunk_entries(std::span<const impl::ImageBufferChunk>& entries) const override { entries = {}; }

    std::vector<std::byte>& bytes() noexcept { return bytes_; }

private:
    ImageType type_;
    std::vector<std::byte> bytes_;
};

} // namespace zt5::test
