#pragma once
// Shared pieces of the AVI layout tests: a memory sink with injectable failures, test frames,
// the expected headers of each stored format, and the external readers (ffprobe, ffmpeg).

#include "riff_walker.h"

#include <videowriter_avi/AviFileStream.h>
#include <videowriter_avi/AviLayout.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zt5::test {

using vidwrite::AviFileFormat;

// A file in memory. Writes past `capacity` fail as on a full disk, leaving the bytes that
// fit; operation number `fail_at` (writes, seeks, flushes and truncations, counted from 0)
// fails once, a write after half of its bytes.
struct memory_file
{
    std::vector<std::byte> bytes;
    int64_t capacity = std::numeric_limits<int64_t>::max();
    int64_t fail_at = -1;
    int64_t operations = 0;

    void lift_faults()
    {
        capacity = std::numeric_limits<int64_t>::max();
        fail_at = -1;
    }
};

vidwrite::AviFileStream memory_stream(std::shared_ptr<memory_file> file);

// A frame's image, top-down, in the stored pixel layout: values vary with x, y and the frame
// number, so swapped rows, columns or frames show.
std::vector<std::byte> test_image(AviFileFormat format, uint32_t width, uint32_t height, uint32_t frame);
// The bytes a writer stores for that image: rows bottom-up where the format says so.
std::vector<std::byte> stored_frame(AviFileFormat format, uint32_t height, std::span<const std::byte> image);

struct avi_expectation
{
    vidwrite::AviStreamFormat format;
    uint32_t frames_per_segment = 0;
    std::vector<uint32_t> segment_frames;  // frames of each segment, in order
};

// Checks a walked file against the layout rules: no broken rule, the headers of the format,
// the segments and their index sizes.
void expect_layout(const avi_walk& walk, const avi_expectation& expected);
// Checks that the frames in the file are `frames`, byte for byte.
void expect_frames(std::span<const std::byte> file, const avi_walk& walk,
                   const std::vector<std::vector<std::byte>>& frames);

// What ffprobe reads from the first video stream.
struct probe_result
{
    bool ok = false;
    std::string output;  // ffprobe's text, for failure messages
    std::string codec_name;
    std::string codec_tag;
    std::string pix_fmt;
    int width = 0;
    int height = 0;
    int64_t packets = -1;
    int64_t frames = -1;  // the stream's frame count, as the headers give it
};
probe_result ffprobe(const std::filesystem::path& file);

// The frames ffmpeg decodes, converted to `pix_fmt`, top-down, one after the other.
std::vector<std::byte> ffmpeg_decode(const std::filesystem::path& file, const std::string& pix_fmt);

// A fresh directory for a test's files, removed with everything in it at the end.
class scratch_dir
{
public:
    explicit scratch_dir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<std::byte> read_all(const std::filesystem::path& file);

} // namespace zt5::test
