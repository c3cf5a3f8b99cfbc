#pragma once
// The writer module as the host sees it: loaded with dlopen through the host stand-in, fed with
// host buffers holding the test pattern.

#include <host/image_buffer.h>
#include <host/writer_module.h>

#include <zt5/image_buffer.h>
#include <zt5/video_writer.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace zt5::test {

inline constexpr const char* avi_module_path = ZT5_AVI_MODULE_PATH;
// The same module built with a segment size that tests can lower.
inline constexpr const char* avi_seam_module_path = ZT5_AVI_SEAM_MODULE_PATH;

// Frame data per segment of the seam module's writers unless a test sets another: the shipped
// size would give small frames standard index placeholders of megabytes (which ffprobe warns
// about).
inline constexpr uint64_t test_segment_budget = uint64_t{1} << 20;

// Loaded once per test program, loggers off.
host::WriterModule& avi_module();
host::WriterModule& seam_module();
// Frame data per segment for writers the seam module makes from now on.
void set_segment_budget(uint64_t bytes);

std::shared_ptr<vidwrite::IVideoWriter> new_writer(host::WriterModule& module = seam_module());

// A host buffer holding pattern frame `frame`.
host::BufferRef pattern_frame(const ImageType& type, uint32_t frame, int32_t pitch = 0);

// Begins a file, adds pattern frames 0 .. count - 1 and finishes; the first failure is returned.
impl::InternalError record(vidwrite::IVideoWriter& writer, const std::filesystem::path& path, const ImageType& type,
                           uint32_t count, double fps = 25);

// Runs a shell command; returns its exit status, with what it printed in `output`.
int run_command(const std::string& command, std::string& output);

// Runs `check` on every item, a few at a time: the checks mostly wait for reader processes.
template <class T, class F>
void check_in_parallel(const std::vector<T>& items, F check)
{
    constexpr std::size_t at_once = 4;
    for (std::size_t first = 0; first < items.size(); first += at_once) {
        std::vector<std::future<void>> batch;
        for (std::size_t i = first; i < std::min(items.size(), first + at_once); ++i) {
            batch.push_back(std::async(std::launch::async, [&, i] { check(items[i]); }));
        }
        for (auto& done : batch) {
            done.get();
        }
    }
}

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
