/*
 * Test support for an AVI writer. memory_stream wraps a memory_sink around a shared memory_file,
 * so the test keeps the written bytes after the stream is gone. The sink also caps writes at the
 * file's capacity and can fail one chosen operation through the shared counter. test_image and
 * stored_frame build input frames and the bytes the file should hold for them. expect_layout and
 * expect_frames check a parsed avi_walk against those expectations. ffprobe and ffmpeg_decode run
 * the external tools through a shell pipe to check the written files from outside.
 */
#include "avi_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace zt5::test {
namespace {

// Writes into the shared memory_file at its own position. Every write, seek, flush and truncate
// counts one operation on that file; tell does not.
class memory_sink final : public vidwrite::IAviSink
{
public:
    explicit memory_sink(std::shared_ptr<memory_file> file) : file_(std::move(file)) {}

    // The return value counts only whole items written. Example: size 4 and count 3 give 12 wanted
    // bytes; an injected failure writes 6 bytes and returns 1.
    std::size_t write(const void* data, std::size_t size, std::size_t count) noexcept override
    {
        const uint64_t wanted = uint64_t{size} * count;
        uint64_t n = wanted;
        // The injected failure is a short write of half the bytes, not a write of nothing.
        if (injected_failure()) {
            n = wanted / 2;
            errno = EIO;
        }
        // Room is clamped at 0, so a position at or past capacity writes nothing and reports
        // ENOSPC.
        const auto room = static_cast<uint64_t>(std::max<int64_t>(0, file_->capacity - position_));
        if (n > room) {
            n = room;
            errno = ENOSPC;
        }
        auto& bytes = file_->bytes;
        // Writing after a seek past the end grows the vector, and the gap is filled with zero
        // bytes.
        if (bytes.size() < position_ + n) {
            bytes.resize(position_ + n);
        }
        if (n > 0) {
            std::memcpy(bytes.data() + position_, data, n);
        }
        position_ += static_cast<int64_t>(n);
        return n == wanted ? count : static_cast<std::size_t>(n / size);
    }
    bool seek(int64_t position) noexcept override
    {
        // Any non-negative position is accepted, even one past the end or past capacity; a later
        // write fills the gap.
        if (injected_failure() || position < 0) {
            errno = EIO;
            return false;
        }
        position_ = position;
        return true;
    }
    int64_t tell() noexcept override { return position_; }
    // Flush has no real work, so it fails only when the injected failure hits it.
    bool flush() noexcept override { return !failed_with(EIO); }
    bool truncate(int64_t size) noexcept override
    {
        if (failed_with(EIO)) {
            return false;
        }
        // Truncate can only shrink the file; a size larger than the current bytes leaves them
        // unchanged.
        file_->bytes.resize(std::min<std::size_t>(file_->bytes.size(), static_cast<std::size_t>(size)));
        return true;
    }

private:
    // The post-increment compares the count from before this call, so a fail_at of 0 fails the
    // first counted operation.
    bool injected_failure() noexcept { return file_->operations++ == file_->fail_at; }
    bool failed_with(int error_number) noexcept
    {
        if (injected_failure()) {
            errno = error_number;
            return true;
        }
        return false;
    }

    std::shared_ptr<memory_file> file_;
    int64_t position_ = 0;
};

// Formats not listed, such as RGB8 and Y800, take one byte per pixel.
uint32_t bytes_per_pixel(AviFileFormat format)
{
    switch (format) {
    case AviFileFormat::RGB24: return 3;
    case AviFileFormat::RGB32: return 4;
    case AviFileFormat::YUY2: return 2;
    default: return 1;
    }
}

// The header facts of each stored format, as the layout rules give them.
struct format_facts
{
    const char* handler;
    uint32_t compression;
    uint16_t bits;
    bool palette;
};

// Unstored formats record a gtest failure but return empty facts, so the caller keeps running.
format_facts facts_of(AviFileFormat format)
{
    switch (format) {
    case AviFileFormat::RGB8: return {"DIB ", 0, 8, true};
    case AviFileFormat::RGB24: return {"DIB ", 0, 24, false};
    case AviFileFormat::RGB32: return {"DIB ", 0, 32, false};
    case AviFileFormat::Y800: return {"Y800", img::make_fourcc("Y800"), 8, true};
    case AviFileFormat::YUY2: return {"YUY2", img::make_fourcc("YUY2"), 16, false};
    default: ADD_FAILURE() << "no stored format"; return {"", 0, 0, false};
    }
}

// Builds a single-quoted shell word; each quote closes the word, adds an escaped quote and reopens
// it, so a'b becomes 'a'\''b'.
std::string quoted(const std::filesystem::path& file)
{
    std::string out = "'";
    for (char c : file.string()) {
        out += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    }
    return out + "'";
}

// Collects the command's whole stdout, either as bytes into binary or as returned text. A failed
// popen gives empty output, and the exit status is ignored.
std::string run(const std::string& command, std::vector<std::byte>* binary = nullptr)
{
    std::string text;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    std::array<char, 65536> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        if (binary != nullptr) {
            const auto* b = reinterpret_cast<const std::byte*>(buffer.data());
            binary->insert(binary->end(), b, b + n);
        } else {
            text.append(buffer.data(), n);
        }
    }
    ::pclose(pipe);
    return text;
}

} // namespace

vidwrite::AviFileStream memory_stream(std::shared_ptr<memory_file> file)
{
    return vidwrite::AviFileStream{std::make_unique<memory_sink>(std::move(file))};
}

std::vector<std::byte> test_image(AviFileFormat format, uint32_t width, uint32_t height, uint32_t frame)
{
    const uint32_t bpp = bytes_per_pixel(format);
    std::vector<std::byte> image(std::size_t{width} * bpp * height);
    std::size_t i = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < bpp; ++c) {
                // The value depends on the pixel, the frame and the channel, so frames differ from
                // each other. Example: x=1, y=0, frame 0, channel 1 gives 7+51=58.
                image[i++] = static_cast<std::byte>((x * 7 + y * 13 + frame * 29 + c * 51) & 0xFF);
            }
        }
    }
    return image;
}

std::vector<std::byte> stored_frame(AviFileFormat format, uint32_t height, std::span<const std::byte> image)
{
    std::vector<std::byte> frame(image.begin(), image.end());
    // The RGB formats are stored bottom-up, so rows are reversed; with height 3, row 0 goes to
    // slot 2. Y800 and YUY2 are copied unchanged. Height must not be 0 for the RGB formats.
    const bool bottom_up = format == AviFileFormat::RGB8 || format == AviFileFormat::RGB24 || format == AviFileFormat::RGB32;
    if (bottom_up) {
        const std::size_t row = image.size() / height;
        for (uint32_t y = 0; y < height; ++y) {
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(row * y), row,
                        frame.begin() + static_cast<std::ptrdiff_t>(row * (height - 1 - y)));
        }
    }
    return frame;
}

void expect_layout(const avi_walk& walk, const avi_expectation& expected)
{
    for (const auto& p : walk.problems) {
        ADD_FAILURE() << "broken rule: " << p;
    }
    const auto& f = expected.format;
    const auto facts = facts_of(f.file_format);
    // v is the size of one frame. Example: 320x240 RGB24 gives 320*240*3 = 230400.
    const uint64_t v = uint64_t{f.width} * f.height * (facts.bits / 8);
    const auto& h = walk.headers;

    // Ordinary rates here; the saturation of these fields has its own test.
    EXPECT_EQ(h.micro_sec_per_frame, static_cast<uint32_t>(1e6 / f.fps));
    // v times fps, capped at the largest uint32; 230400 at 30 fps gives 6912000.
    EXPECT_EQ(h.max_bytes_per_sec, static_cast<uint32_t>(std::min(static_cast<double>(v) * f.fps, 4294967295.0)));
    EXPECT_EQ(h.avih_flags, 0x10u);
    EXPECT_EQ(h.streams, 1u);
    EXPECT_EQ(h.avih_buffer_size, v);
    EXPECT_EQ(h.avih_width, f.width);
    EXPECT_EQ(h.avih_height, f.height);

    EXPECT_EQ(h.strh_type, "vids");
    EXPECT_EQ(h.handler, facts.handler);
    EXPECT_EQ(h.scale, 1000u);
    // With scale 1000, a rate of 29.97 fps is stored as 29970/1000.
    EXPECT_EQ(h.rate, static_cast<uint32_t>(f.fps * 1000));
    EXPECT_EQ(h.strh_buffer_size, v);
    EXPECT_EQ(h.frame_right, static_cast<int16_t>(f.width));
    EXPECT_EQ(h.frame_bottom, static_cast<int16_t>(f.height));

    EXPECT_EQ(h.bmp_width, static_cast<int32_t>(f.width));
    EXPECT_EQ(h.bmp_height, static_cast<int32_t>(f.height));
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bit_count, facts.bits);
    EXPECT_EQ(h.compression, facts.compression);
    EXPECT_EQ(h.size_image, v);
    // The palette is a grey ramp: entry i holds i in each of its three low bytes, so entry 1 is
    // 0x010101.
    if (facts.palette) {
        ASSERT_EQ(h.palette.size(), 256u);
        for (uint32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(h.palette[i], i | i << 8 | i << 16) << "palette entry " << i;
        }
    } else {
        EXPECT_EQ(h.clr_used, 0u);
    }

    ASSERT_EQ(walk.segments.size(), expected.segment_frames.size());
    uint32_t total = 0;
    for (std::size_t i = 0; i < walk.segments.size(); ++i) {
        const auto& seg = walk.segments[i];
        EXPECT_EQ(seg.frames.size(), expected.segment_frames[i]) << "segment " << i;
        EXPECT_LE(seg.frames.size(), expected.frames_per_segment) << "segment " << i;
        // The standard index takes the room of the frames the segment holds.
        EXPECT_EQ(seg.ix00.size, 24 + 8 * seg.frames.size()) << "segment " << i;
        for (const auto& frame : seg.frames) {
            EXPECT_EQ(frame.size, v);
            // Frame offsets are measured from the movi type field and must be even.
            EXPECT_EQ((frame.offset - seg.movi_type_position) % 2, 0u) << "frame chunk at an odd offset";
        }
        // The total sums the expected counts, so the avih frame total is checked against the
        // expectation, not against the walk.
        total += expected.segment_frames[i];
    }
    EXPECT_TRUE(walk.has_idx1);
    EXPECT_EQ(walk.headers.avih_total_frames, total);
}

// Compares frames in file order across all segments. chunk.data() gives the offset of the payload,
// and the ASSERT on the count keeps frames[k] in range.
void expect_frames(std::span<const std::byte> file, const avi_walk& walk,
                   const std::vector<std::vector<std::byte>>& frames)
{
    ASSERT_EQ(walk.frame_count(), frames.size());
    std::size_t k = 0;
    for (const auto& seg : walk.segments) {
        for (const auto& chunk : seg.frames) {
            const auto stored = file.subspan(chunk.data(), chunk.size);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), frames[k].begin(), frames[k].end()))
                << "frame " << k << " differs";
            ++k;
        }
    }
}

probe_result ffprobe(const std::filesystem::path& file)
{
    probe_result r;
    // Stderr is merged into output, so error text is kept for the test's messages even when
    // parsing fails.
    r.output = run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                   "stream=codec_name,codec_tag_string,pix_fmt,width,height,nb_frames,nb_read_packets -of json " +
                   quoted(file) + " 2>&1");
    // Parsing is done without exceptions; ok stays false unless at least one stream is found.
    const auto json = nlohmann::json::parse(r.output, nullptr, false);
    if (json.is_discarded() || !json.contains("streams") || json["streams"].empty()) {
        return r;
    }
    const auto& s = json["streams"][0];
    r.codec_name = s.value("codec_name", "");
    r.codec_tag = s.value("codec_tag_string", "");
    r.pix_fmt = s.value("pix_fmt", "");
    r.width = s.value("width", 0);
    r.height = s.value("height", 0);
    // ffprobe leaves the count out when it read no packet.
    const std::string packets = s.value("nb_read_packets", "0");
    r.packets = 0;
    std::from_chars(packets.data(), packets.data() + packets.size(), r.packets);
    const std::string frames = s.value("nb_frames", "");
    // If nb_frames is absent, the empty string makes from_chars leave r.frames unchanged.
    std::from_chars(frames.data(), frames.data() + frames.size(), r.frames);
    r.ok = true;
    return r;
}

std::vector<std::byte> ffmpeg_decode(const std::filesystem::path& file, const std::string& pix_fmt)
{
    std::vector<std::byte> out;
    // All decoded frames arrive as one run of raw bytes; on error the vector comes back empty or
    // short.
    run("ffmpeg -v error -nostdin -i " + quoted(file) + " -f rawvideo -pix_fmt " + pix_fmt + " -", &out);
    return out;
}

scratch_dir::scratch_dir(const std::filesystem::path& parent)
{
    // The pid and a per-process counter give distinct names within a run and across concurrent
    // processes. remove_all clears any leftover directory with the same name.
    static int counter = 0;
    path_ = parent / fmt::format("zt5_avi_test_{}_{}", ::getpid(), counter++);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

scratch_dir::~scratch_dir()
{
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::byte> read_all(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    if (!chars.empty()) {  // an empty file has no data pointers, which memcpy may not be given
        std::memcpy(bytes.data(), chars.data(), chars.size());
    }
    return bytes;
}

} // namespace zt5::test
