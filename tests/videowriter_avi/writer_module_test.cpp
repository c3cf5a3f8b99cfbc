// The writer module end to end, loaded with dlopen through the host stand-in: its entry and
// records, the calling rules of a writer, and files read back by the suite's own RIFF walker,
// ffprobe and ffmpeg.
#include "avi_test_support.h"
#include "module_test_support.h"

#include <host/test_pattern.h>
#include <img/pfnc.h>
#include <zt5/plugin.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zt5::test {
namespace {

using vidwrite::AviFileFormat;

// Builds an image type from a PFNC name, a width and a height, in that order.
ImageType type_of(const char* pfnc_name, uint32_t width, uint32_t height)
{
    return {img::pfnc_from_name(pfnc_name), width, height};
}

// --- The entry and its records ----------------------------------------------------------------

TEST(PluginEntry, ExportsOnlyTheEntry)
{
    std::string output;
    // Lists the module's defined dynamic symbols with nm. Each line is read as address, kind
    // letter and name, and the only line allowed is the entry as a text (T) symbol.
    ASSERT_EQ(run_command(fmt::format("nm -D --defined-only '{}'", avi_module_path), output), 0);
    std::istringstream symbols(output);
    std::vector<std::string> names;
    for (std::string address, kind, name; symbols >> address >> kind >> name;) {
        names.push_back(kind + " " + name);
    }
    EXPECT_EQ(names, std::vector<std::string>{"T zt5_plugin_get_info"});
}

TEST(PluginEntry, RecordsAndFactory)
{
    // Loads the module through the host first, so dlopen with RTLD_NOLOAD finds it already in the
    // process instead of loading it.
    avi_module();
    void* handle = dlopen(avi_module_path, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto entry = reinterpret_cast<ZT5_PLUGIN_GET_INFO>(dlsym(handle, ZT5_PLUGIN_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);

    // A default log configuration, passed on each call of the entry.
    const ZT5_PLUGIN_LOG_CONFIG quiet;
    const ZT5_PLUGIN_INFO* info = entry(&quiet);
    ASSERT_NE(info, nullptr);
    // A second call of the entry returns the same record pointer.
    EXPECT_EQ(entry(&quiet), info);
    EXPECT_EQ(info->interface_version, 3u);
    EXPECT_EQ(info->interface_revision, 0u);
    ASSERT_NE(info->version, nullptr);
    unsigned parts[4];
    char end = 0;
    // The version must be exactly four unsigned numbers joined by dots. A trailing character would
    // fill `end` and make sscanf return 5.
    EXPECT_EQ(std::sscanf(info->version, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end), 4)
        << info->version;
    EXPECT_STREQ(info->name, "AVI Video Writer Library");
    EXPECT_EQ(info->plugin_kind, 1u);
    EXPECT_EQ(info->object_count, 1u);

    const ZT5_PLUGIN_OBJECT_INFO* object = info->get_object(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(info->get_object(0), object);
    // Indexes past the single object, including -1, give null instead of a record.
    EXPECT_EQ(info->get_object(1), nullptr);
    EXPECT_EQ(info->get_object(-1), nullptr);
    EXPECT_EQ(object->object_kind, 6u);
    EXPECT_EQ(object->writer_type, ZT5_VIDEO_WRITER_TYPE_AVI);
    EXPECT_STREQ(object->name, "AVI Video Writer");

    {
        // Writer type 3 is refused with code 1 at level 4, while two creates of the AVI type give
        // two distinct writers.
        auto refused = object->create(static_cast<ZT5_VIDEO_WRITER_TYPE>(3));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code(), 1);
        EXPECT_EQ(refused.error().message(), "Unknown writer type");
        EXPECT_EQ(refused.error().level(), 4);
        auto first = object->create(ZT5_VIDEO_WRITER_TYPE_AVI);
        auto second = object->create(ZT5_VIDEO_WRITER_TYPE_AVI);
        ASSERT_TRUE(first && second);
        EXPECT_NE(*first, *second);
        EXPECT_EQ((*first)->file_extension(), "avi");
    }
    // The handle from RTLD_NOLOAD added a reference to the loaded module, and dlclose drops that
    // reference again.
    dlclose(handle);
}

TEST(PluginEntry, EveryCallReappliesTheLogSettings)
{
    scratch_dir dir;
    ZT5_PLUGIN_LOG_CONFIG logging;
    // Level 0 with a log file in the scratch folder; the refused create below must leave its error
    // text in that file.
    logging.internal_level = 0;
    logging.log_file = (dir.path() / "module.log").string();
    avi_module().configure_logging(logging);
    // An unknown writer type fails, and its error is logged under the settings just given.
    EXPECT_FALSE(avi_module().create_writer(static_cast<ZT5_VIDEO_WRITER_TYPE>(7)));
    avi_module().configure_logging(ZT5_PLUGIN_LOG_CONFIG{});  // closes the file
    const auto log = read_all(logging.log_file);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(log.data()), log.size()).find("Unknown writer type"),
              std::string::npos);
}

// --- Calling rules ------------------------------------------------------------------------

void expect_error(const impl::InternalError& error, int32_t code, const std::string& message)
{
    // A wrong code prints the writer's message, so a failing case shows what was said.
    EXPECT_EQ(error.code(), code) << error.message();
    EXPECT_EQ(error.message(), message);
}

TEST(WriterCalls, OutOfOrderCallsAreRefused)
{
    scratch_dir dir;
    auto writer = new_writer();
    const ImageType mono = type_of("Mono8", 32, 16);
    // Before begin_file, both finish_file and adding a frame give code 3.
    expect_error(writer->finish_file(), 3, "begin_file not called");
    expect_error(writer->add_frame_copy(*pattern_frame(mono, 0)), 3, "begin_file not called");

    ASSERT_TRUE(writer->begin_file(dir.path() / "a.avi", mono, 25).is_success());
    // A second begin_file is refused with code 3 and creates no file; the first file stays open
    // and keeps recording.
    expect_error(writer->begin_file(dir.path() / "b.avi", mono, 25), 3, "begin_file already called");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.avi"));
    ASSERT_TRUE(writer->add_frame_copy(*pattern_frame(mono, 0)).is_success());
    ASSERT_TRUE(writer->finish_file().is_success());
    // After finish_file the writer is idle again, so the same calls are refused as at the start.
    expect_error(writer->finish_file(), 3, "begin_file not called");
    expect_error(writer->add_frame_copy(*pattern_frame(mono, 1)), 3, "begin_file not called");

    // The finished file must keep every layout rule the walker checks and hold exactly the one
    // frame added.
    const auto walk = walk_avi(read_all(dir.path() / "a.avi"));
    EXPECT_TRUE(walk.problems.empty());
    EXPECT_EQ(walk.frame_count(), 1u);
}

std::string unconvertible(uint32_t width, uint32_t height)
{
    // The message for sizes the pixel conversion cannot produce, with the width and height filled
    // in.
    return fmt::format("Unable to convert frames of {} x {} from buffer pixel format to the selected AVI format.",
                       width, height);
}

TEST(WriterCalls, RefusesWhatTheFileCannotHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        ImageType type;
        double fps;
        // Code 7 for sizes, byte counts and frame rates the file cannot hold; code 8 for pixel
        // formats or sizes the conversion refuses.
        int32_t code;
        // Where both sides are too large, as in 40000 x 40000, the width is reported. The byte
        // bound counts the frame: 3 x 3 Mono8 gives 9 bytes, under 12, while 16385 x 16384 BGRa8
        // gives 16385 × 16384 × 4 = 1073807360, over 1073741824.
        std::string message;
    } cases[] = {
        {type_of("Mono8", 32768, 16), 25, 7, "The width of frames in an AVI file cannot exceed 32767"},
        {type_of("Mono8", 0xFFFFFFFF, 16), 25, 7, "The width of frames in an AVI file cannot exceed 32767"},
        {type_of("Mono8", 16, 32768), 25, 7, "The height of frames in an AVI file cannot exceed 32767"},
        {type_of("Mono8", 40000, 40000), 25, 7, "The width of frames in an AVI file cannot exceed 32767"},
        {type_of("Mono8", 0, 16), 25, 7, "The frames of an AVI file cannot be empty (0 x 16)"},
        {type_of("Mono8", 16, 0), 25, 7, "The frames of an AVI file cannot be empty (16 x 0)"},
        {type_of("Mono8", 3, 3), 25, 7, "The frames of an AVI file must have 12 to 1073741824 bytes, these have 9"},
        {type_of("BGRa8", 16385, 16384), 25, 7,
         "The frames of an AVI file must have 12 to 1073741824 bytes, these have 1073807360"},
        {type_of("Mono8", 16, 16), nan, 7, "The frame rate of an AVI file must be finite and at least 0.001, not nan"},
        {type_of("Mono8", 16, 16), inf, 7, "The frame rate of an AVI file must be finite and at least 0.001, not inf"},
        {type_of("Mono8", 16, 16), 0, 7, "The frame rate of an AVI file must be finite and at least 0.001, not 0"},
        {type_of("Mono8", 16, 16), -25, 7, "The frame rate of an AVI file must be finite and at least 0.001, not -25"},
        {{0x12345678, 16, 16}, 25, 8, "Unable to decide AVI format for pixel format."},
        // Sizes the conversion cannot produce: the demosaic takes even sizes from 4 x 2, the
        // 4:1:1 kernels widths of whole pixel groups, and readers decode YUY2 of even widths.
        {type_of("BayerRG8", 3, 3), 25, 8, unconvertible(3, 3)},
        {type_of("BayerRG8", 5, 4), 25, 8, unconvertible(5, 4)},
        {type_of("BayerGB8", 4, 3), 25, 8, unconvertible(4, 3)},
        {type_of("BayerBG8", 2, 2), 25, 8, unconvertible(2, 2)},
        {type_of("BayerRG12p", 6, 5), 25, 8, unconvertible(6, 5)},
        {type_of("BayerGR16", 7, 2), 25, 8, unconvertible(7, 2)},
        {type_of("YCbCr411_8_CbYYCrYY", 6, 4), 25, 8, unconvertible(6, 4)},
        {type_of("YCbCr411_8", 10, 4), 25, 8, unconvertible(10, 4)},
        {type_of("YUV422_8", 7, 4), 25, 7, "The width of YUY2 frames in an AVI file must be a multiple of 2, not 7"},
        // Stored as 805 MB of RGB24, but 2 GiB of camera frame: past the pipeline's 32-bit sizes.
        {type_of("BGRa16", 32767, 8193), 25, 7, "The frames of this pixel format are too large (32767 x 8193)"},
    };
    // One writer runs every case. Each refusal must create no file and leave the writer idle, so
    // the next case and the recordings after the loop start from the same state.
    scratch_dir dir;
    auto writer = new_writer(avi_module());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto path = dir.path() / "refused.avi";
        expect_error(writer->begin_file(path, c.type, c.fps), c.code, c.message);
        EXPECT_FALSE(std::filesystem::exists(path));
        // Still idle.
        expect_error(writer->finish_file(), 3, "begin_file not called");
    }
    // The largest frames the file can hold, and the smallest the demosaic takes.
    EXPECT_TRUE(record(*writer, dir.path() / "bayer.avi", type_of("BayerRG8", 4, 2), 1).is_success());
    // 32767 is the largest width or height allowed; the other side is kept at 2.
    EXPECT_TRUE(record(*writer, dir.path() / "wide.avi", type_of("Mono8", 32767, 2), 1).is_success());
    EXPECT_TRUE(record(*writer, dir.path() / "tall.avi", type_of("Mono8", 2, 32767), 1).is_success());
}

TEST(WriterCalls, PathsThatCannotBeOpenedLeaveTheWriterIdle)
{
    scratch_dir dir;
    const ImageType mono = type_of("Mono8", 16, 16);
    const struct
    {
        std::filesystem::path path;
        int32_t code;
        std::string message;
    } cases[] = {
        {dir.path() / "missing" / "a.avi", 203, fmt::format("Failed to open file '{}': Path not found",
                                                            (dir.path() / "missing" / "a.avi").string())},
        {dir.path(), 202, fmt::format("Failed to open file '{}': Access denied.", dir.path().string())},
        {"", 7, "Failed to open file '': The path is invalid"},
    };
    // The same writer meets each path that cannot be opened and must stay idle after each one.
    auto writer = new_writer();
    for (const auto& c : cases) {
        expect_error(writer->begin_file(c.path, mono, 25), c.code, c.message);
        expect_error(writer->finish_file(), 3, "begin_file not called");
    }
    // After all the refusals, the writer still records to a path that can be opened.
    EXPECT_TRUE(record(*writer, dir.path() / "ok.avi", mono, 1).is_success());
}

TEST(WriterCalls, MismatchedBuffersAreRefusedAndLeaveTheFileUnchanged)
{
    scratch_dir dir;
    const ImageType type = type_of("Mono8", 32, 16);
    auto writer = new_writer();
    // A reference recording of frames 0 to 2 with nothing refused, to compare byte for byte later.
    ASSERT_TRUE(record(*writer, dir.path() / "reference.avi", type, 3).is_success());

    // The expected messages show the arguments are the pitch, then the byte count. A 31-byte pitch
    // is short of the 32-byte row, 511 bytes are one short of 32 × 16 = 512, and a negative pitch
    // and an empty buffer are refused too.
    raw_buffer short_pitch(type, 31, 32 * 16);
    raw_buffer short_data(type, 32, 32 * 16 - 1);
    raw_buffer negative_pitch(type, -32, 32 * 16);
    raw_buffer no_data(type, 32, 0);
    const std::string too_small = "The passed buffer holds {} bytes with a pitch of {}, too few for its 32 x 16 image type";
    const std::string mismatch = "The passed buffer does not match the image type of the video file";
    const auto path = dir.path() / "test.avi";
    ASSERT_TRUE(writer->begin_file(path, type, 25).is_success());
    ASSERT_TRUE(writer->add_frame_copy(*pattern_frame(type, 0)).is_success());
    ASSERT_TRUE(writer->add_frame_copy(*pattern_frame(type, 1)).is_success());
    // Frames of a different height, width or pixel format are refused with code 39 without ending
    // the file.
    expect_error(writer->add_frame_copy(*pattern_frame(type_of("Mono8", 32, 17), 2)), 39, mismatch);
    expect_error(writer->add_frame_copy(*pattern_frame(type_of("Mono8", 33, 16), 2)), 39, mismatch);
    expect_error(writer->add_frame_copy(*pattern_frame(type_of("Mono16", 32, 16), 2)), 39, mismatch);
    expect_error(writer->add_frame_copy(short_pitch), 39, fmt::format(fmt::runtime(too_small), 512, 31));
    expect_error(writer->add_frame_copy(short_data), 39, fmt::format(fmt::runtime(too_small), 511, 32));
    expect_error(writer->add_frame_copy(negative_pitch), 39, fmt::format(fmt::runtime(too_small), 512, -32));
    expect_error(writer->add_frame_copy(no_data), 39, fmt::format(fmt::runtime(too_small), 0, 32));
    // Adding frame 2 after the refusals makes the file hold the same three frames as the
    // reference, so any byte a refused call wrote would show in the comparison.
    ASSERT_TRUE(writer->add_frame_copy(*pattern_frame(type, 2)).is_success());
    ASSERT_TRUE(writer->finish_file().is_success());

    EXPECT_EQ(read_all(path), read_all(dir.path() / "reference.avi"));
}

// A release hook of the host that throws, whatever it throws, comes back as an error instead
// of crossing the module boundary; the frame it came with is kept.
TEST(WriterCalls, AReleaseHookThatThrowsGivesAnError)
{
    const struct
    {
        const char* what;
        std::function<void()> hook;
        std::string message;
    } cases[] = {
        {"standard exception", [] { throw std::runtime_error("hook failed"); }, "hook failed"},
        {"other exception", [] { throw 42; }, "Unknown exception"},
    };
    scratch_dir dir;
    const ImageType type = type_of("Mono8", 32, 16);
    auto writer = new_writer();
    ASSERT_TRUE(writer->begin_file(dir.path() / "hook.avi", type, 25).is_success());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto buffer = pattern_frame(type, 0);
        // The buffer is locked before it is handed over, and the writer must still release it even
        // though the hook throws.
        buffer->lock();
        buffer->release_hook = [&c](impl::ImageBuffer&) { c.hook(); };
        impl::ImageBuffer* handed = buffer.get();
        // add_frame takes the raw pointer. The hook's exception comes back as code 1: a standard
        // exception carries its what() text, and any other gives "Unknown exception".
        expect_error(writer->add_frame(handed), 1, c.message);
        // The lock taken above was dropped despite the throw.
        EXPECT_EQ(buffer->lock_count.load(), 0);
    }
    ASSERT_TRUE(writer->finish_file().is_success());
    // Both frames handed in with throwing hooks are in the file.
    EXPECT_EQ(walk_avi(read_all(dir.path() / "hook.avi")).frame_count(), 2u);
}

TEST(WriterCalls, AFileWithoutFramesThenAnotherTypeOnTheSameWriter)
{
    scratch_dir dir;
    auto writer = new_writer();
    const auto empty = dir.path() / "empty.avi";
    ASSERT_TRUE(writer->begin_file(empty, type_of("Mono8", 32, 16), 25).is_success());
    ASSERT_TRUE(writer->finish_file().is_success());
    // A file finished with no frames still keeps the layout rules, and all three frame counts in
    // its headers are 0.
    const auto walk = walk_avi(read_all(empty));
    EXPECT_TRUE(walk.problems.empty());
    EXPECT_EQ(walk.frame_count(), 0u);
    EXPECT_EQ(walk.headers.avih_total_frames, 0u);
    EXPECT_EQ(walk.headers.strh_length, 0u);
    EXPECT_EQ(walk.headers.dmlh_total_frames, 0u);

    const auto colour = dir.path() / "colour.avi";
    // The same writer then records another type, and the new file's headers follow it: 32 bits per
    // pixel for BGRa8.
    ASSERT_TRUE(record(*writer, colour, type_of("BGRa8", 20, 10), 2).is_success());
    const auto second = walk_avi(read_all(colour));
    EXPECT_TRUE(second.problems.empty());
    EXPECT_EQ(second.headers.avih_total_frames, 2u);
    EXPECT_EQ(second.headers.bit_count, 32);
}

// --- Recordings read back -------------------------------------------------------------------

struct stored_format_facts
{
    AviFileFormat format;
    const char* probe_pix_fmt;   // as ffprobe names the stream's format
    const char* decode_pix_fmt;  // what ffmpeg decodes it into for comparison
};

// One row for each format a file can store; Auto has no row.
constexpr stored_format_facts stored_facts[] = {
    {AviFileFormat::RGB8, "pal8", "bgr24"},  // its grey output would be range-scaled
    {AviFileFormat::RGB24, "bgr24", "bgr24"},
    {AviFileFormat::RGB32, "bgra", "bgra"},
    {AviFileFormat::Y800, "gray", "gray"},
    {AviFileFormat::YUY2, "yuyv422", "yuyv422"},
};

// Finds the row of a stored format; Auto, or any format without a row, throws invalid_argument.
const stored_format_facts& facts_of(AviFileFormat format)
{
    for (const auto& f : stored_facts) {
        if (f.format == format) {
            return f;
        }
    }
    throw std::invalid_argument("no stored format");
}

// Tells the stored format from the stream headers. The YUY2 and Y800 handlers are checked first,
// then the bit count: 8 gives RGB8, 24 gives RGB24, and any other count gives RGB32.
AviFileFormat stored_format_of(const avi_walk& walk)
{
    const auto& h = walk.headers;
    if (h.handler == "YUY2") {
        return AviFileFormat::YUY2;
    }
    if (h.handler == "Y800") {
        return AviFileFormat::Y800;
    }
    return h.bit_count == 8 ? AviFileFormat::RGB8 : h.bit_count == 24 ? AviFileFormat::RGB24 : AviFileFormat::RGB32;
}

// How Auto must store the formats it names; other formats go to RGB24 when they convert at all.
std::optional<AviFileFormat> auto_format(uint32_t pfnc)
{
    // A format without a name falls through every test to nullopt, like any unlisted name.
    const char* known = img::pfnc_to_name(pfnc);
    const std::string name = known != nullptr ? known : "";
    if (name == "YUV422_8" || name == "YCbCr422_8") {
        return AviFileFormat::YUY2;
    }
    if (name == "BGR8") {
        return AviFileFormat::RGB24;
    }
    if (name == "BGRa8") {
        return AviFileFormat::RGB32;
    }
    for (const char* mono : {"Mono8", "Mono10p", "Mono12Packed", "Mono12p", "Mono16"}) {
        if (name == mono) {
            return AviFileFormat::RGB8;
        }
    }
    // Bayer formats ending in 8, 10p, 12p, 12Packed or 16 go to RGB24; for example, BayerRG12p
    // matches by its "12p" ending.
    const bool listed_bayer = name.starts_with("Bayer") && (name.ends_with("8") || name.ends_with("10p") ||
                                                            name.ends_with("12p") || name.ends_with("12Packed") ||
                                                            name.ends_with("16"));
    return listed_bayer ? std::optional{AviFileFormat::RGB24} : std::nullopt;
}

// The bytes of pattern frame `frame` without row padding, top-down: what a copy stores.
std::vector<std::byte> pattern_bytes(const ImageType& type, uint32_t frame)
{
    auto buffer = pattern_frame(type, frame);
    return {buffer->pixels().begin(), buffer->pixels().end()};
}

// Grey images of the pattern, top-down: the 8-bit view of every sample of a mono format.
std::vector<std::byte> pattern_grey(uint32_t width, uint32_t height, uint32_t frame)
{
    std::vector<std::byte> grey;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Each sample is the pattern's grey base value at (x, y) for this frame, taken in row
            // order.
            grey.push_back(std::byte{host::pattern_base(host::pattern_channel::grey, x, y, frame)});
        }
    }
    return grey;
}

// Decodes the file and compares it with the frames, top-down; grey frames of an RGB8 file are
// compared as the palette's colours.
void expect_decoded(const std::filesystem::path& path, AviFileFormat stored,
                    const std::vector<std::vector<std::byte>>& frames)
{
    std::vector<std::byte> expected;
    for (const auto& f : frames) {
        for (const std::byte b : f) {
            // RGB8 decodes to bgr24, so each grey byte is expected three times, as blue, green and
            // red; other formats compare byte for byte.
            expected.insert(expected.end(), stored == AviFileFormat::RGB8 ? 3 : 1, b);
        }
    }
    // The decoded bytes of all frames are compared as one run against the expected frames placed
    // back to back.
    const auto decoded = ffmpeg_decode(path, facts_of(stored).decode_pix_fmt);
    // The sizes are compared first, so a wrong frame count or frame size fails before the byte
    // comparison.
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected) << "decoded pixels differ";
}

// Mono formats store the grey view, copies their own bytes.
std::optional<std::vector<std::byte>> expected_pixels(const ImageType& type, AviFileFormat stored, uint32_t frame)
{
    const char* known = img::pfnc_to_name(type.pixel_format);
    const std::string name = known != nullptr ? known : "";
    // A frame is stored as its own bytes only where the stored format has its layout: Mono8 in
    // RGB8, BGR8 in RGB24, BGRa8 in RGB32, and the 4:2:2 formats in YUY2.
    const bool copy = (name == "Mono8" && stored == AviFileFormat::RGB8) ||
                      (name == "BGR8" && stored == AviFileFormat::RGB24) ||
                      (name == "BGRa8" && stored == AviFileFormat::RGB32) ||
                      ((name == "YUV422_8" || name == "YCbCr422_8") && stored == AviFileFormat::YUY2);
    if (copy) {
        return pattern_bytes(type, frame);
    }
    // Deeper mono formats in RGB8 store their 8-bit grey view. Any other pairing, such as Bayer in
    // RGB24, has no expected pixels and is not decoded.
    if (name.starts_with("Mono") && stored == AviFileFormat::RGB8) {
        return pattern_grey(type.width, type.height, frame);
    }
    return std::nullopt;
}

uint32_t frames_per_segment(const avi_walk& walk)
{
    // Frames that fit in one segment under the test budget, given the stored image size from strf;
    // for example, a 1000-byte budget with 300-byte images gives 3.
    return static_cast<uint32_t>(test_segment_budget / walk.headers.size_image);
}

std::string format_name(uint32_t pfnc)
{
    const char* name = img::pfnc_to_name(pfnc);
    // A format without a name is shown in hex, as in 0xabc.
    return name != nullptr ? name : fmt::format("{:#x}", pfnc);
}

TEST(Recording, EveryPatternFormatReadsBackWithBothReaders)
{
    static constexpr uint32_t width = 48, height = 30, frames = 2;
    struct recording
    {
        ImageType type;
        std::filesystem::path path;
        AviFileFormat stored;
    };
    std::vector<recording> recordings;
    std::set<AviFileFormat> unlisted_read;
    scratch_dir dir;
    auto writer = new_writer();
    // Every format the pattern generator makes is recorded. A refusal is allowed only with code 8,
    // and only for formats the choice table leaves out.
    for (const uint32_t pfnc : host::pattern_formats()) {
        SCOPED_TRACE(format_name(pfnc));
        const ImageType type{pfnc, width, height};
        const auto path = dir.path() / fmt::format("{:08x}.avi", pfnc);
        const auto result = record(*writer, path, type, frames);
        const auto listed = auto_format(pfnc);
        if (!result.is_success()) {
            EXPECT_FALSE(listed) << "refused: " << result.message();
            EXPECT_EQ(result.code(), 8);
            continue;
        }
        const auto walk = walk_avi(read_all(path));
        const AviFileFormat stored = stored_format_of(walk);
        // Formats outside the choice table that do convert must be stored as RGB24.
        EXPECT_EQ(stored, listed.value_or(AviFileFormat::RGB24));
        expect_layout(walk, {{stored, width, height, 25}, frames_per_segment(walk), {frames}});
        // The file's layout depends only on the stored format: the external readers take every
        // format the choice table names, and one of the others per stored format.
        if (listed || unlisted_read.insert(stored).second) {
            recordings.push_back({type, path, stored});
        }
    }
    // The external readers run in parallel over the chosen recordings. ffprobe checks the format,
    // size and packet count, and ffmpeg decoding follows wherever the pixels can be predicted.
    check_in_parallel(recordings, [](const recording& r) {
        SCOPED_TRACE(format_name(r.type.pixel_format));
        const auto probe = ffprobe(r.path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.pix_fmt, facts_of(r.stored).probe_pix_fmt);
        EXPECT_EQ(probe.width, static_cast<int>(width));
        EXPECT_EQ(probe.height, static_cast<int>(height));
        EXPECT_EQ(probe.packets, frames);
        std::vector<std::vector<std::byte>> expected;
        for (uint32_t k = 0; k < frames; ++k) {
            if (auto pixels = expected_pixels(r.type, r.stored, k)) {
                expected.push_back(std::move(*pixels));
            }
        }
        // Recordings whose stored pixels are not predicted, such as demosaiced Bayer, are only
        // probed.
        if (!expected.empty()) {
            expect_decoded(r.path, r.stored, expected);
        }
    });
}


// A buffer of rows with padding is read row by row.
TEST(Recording, PaddedRowsAreReadByPitch)
{
    scratch_dir dir;
    const ImageType type = type_of("Mono8", 30, 10);
    auto writer = new_writer();
    const auto path = dir.path() / "padded.avi";
    ASSERT_TRUE(writer->begin_file(path, type, 25).is_success());
    // The frame is made with 64 as its last argument, yet the decoded image must equal the plain
    // 30-byte rows, so each row must be read at the buffer's pitch.
    ASSERT_TRUE(writer->add_frame_copy(*pattern_frame(type, 0, 64)).is_success());
    ASSERT_TRUE(writer->finish_file().is_success());
    expect_decoded(path, AviFileFormat::RGB8, {pattern_bytes(type, 0)});
}

TEST(Recording, OddSizedGreyFramesArePadded)
{
    scratch_dir dir;
    // An odd width and height; the layout must still hold, and the decoded frames must match the
    // pattern exactly.
    const ImageType type = type_of("Mono8", 33, 17);
    const auto path = dir.path() / "odd.avi";
    ASSERT_TRUE(record(*new_writer(), path, type, 3).is_success());
    const auto walk = walk_avi(read_all(path));
    expect_layout(walk, {{AviFileFormat::RGB8, 33, 17, 25}, frames_per_segment(walk), {3}});
    expect_decoded(path, AviFileFormat::RGB8, {pattern_bytes(type, 0), pattern_bytes(type, 1), pattern_bytes(type, 2)});
}

// The module as shipped, with its real segment size.
TEST(Recording, TheShippedModuleRecordsAReadableFile)
{
    scratch_dir dir;
    const ImageType type = type_of("BayerGB8", 320, 240);
    const auto path = dir.path() / "shipped.avi";
    ASSERT_TRUE(record(*new_writer(avi_module()), path, type, 3).is_success());
    // The bytes of one RGB24 frame, 320 × 240 × 3 = 230400. The expected frames per segment is the
    // shipped avi_segment_bytes divided by this.
    const uint32_t v = 320 * 240 * 3;
    expect_layout(walk_avi(read_all(path)),
                  {{AviFileFormat::RGB24, 320, 240, 25}, static_cast<uint32_t>(vidwrite::avi_segment_bytes / v), {3}});
    // ffprobe must read the shipped module's file as bgr24 with all three packets.
    const auto probe = ffprobe(path);
    ASSERT_TRUE(probe.ok) << probe.output;
    EXPECT_EQ(probe.pix_fmt, "bgr24");
    EXPECT_EQ(probe.packets, 3);
}

// --- Segments, with the segment size lowered in the seam module -----------------------------

TEST(Segments, ThreeFramesPerSegment)
{
    const ImageType type = type_of("Mono12p", 40, 24);
    // Mono12p is stored as RGB8, one byte per pixel, so a frame takes 40 × 24 = 960 bytes and a
    // budget of 3 × 960 holds three frames.
    const uint32_t v = 40 * 24;
    set_segment_budget(3 * v);
    scratch_dir dir;
    auto writer = new_writer();
    for (const uint32_t count : {10u, 9u}) {
        SCOPED_TRACE(count);
        const auto path = dir.path() / fmt::format("{}.avi", count);
        ASSERT_TRUE(record(*writer, path, type, count).is_success());
        // 10 frames give segments {3, 3, 3, 1}, and 9 frames give {3, 3, 3, 0}.
        std::vector<uint32_t> segments(count / 3, 3);
        segments.push_back(count % 3);  // a full last segment is followed by an empty one
        expect_layout(walk_avi(read_all(path)), {{AviFileFormat::RGB8, 40, 24, 25}, 3, segments});
        const auto probe = ffprobe(path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.packets, count);
        std::vector<std::vector<std::byte>> frames;
        for (uint32_t k = 0; k < count; ++k) {
            frames.push_back(pattern_grey(40, 24, k));
        }
        expect_decoded(path, AviFileFormat::RGB8, frames);
    }
    // Restores the test budget that the other tests count on.
    set_segment_budget(test_segment_budget);
}

} // namespace
} // namespace zt5::test

// --- A write that fails --------------------------------------------------------------------

namespace zt5::test {
namespace {

// The folder of a test that runs part of itself in a child: the child runs the test again from
// the start and takes the folder the parent made.
class shared_folder
{
public:
    // The environment variable tells parent from child. The parent finds it unset, makes its own
    // scratch folder and sets the variable, so the child, started with the same environment,
    // reuses that path.
    explicit shared_folder(const char* variable) : variable_(variable)
    {
        if (const char* inherited = std::getenv(variable)) {
            path_ = inherited;
        } else {
            own_.emplace();
            path_ = own_->path();
            ::setenv(variable, path_.c_str(), 1);
        }
    }
    // The variable is cleared on destruction, so a later test does not pick up this folder.
    ~shared_folder() { ::unsetenv(variable_); }
    shared_folder(const shared_folder&) = delete;
    shared_folder& operator=(const shared_folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    const char* variable_;
    // Holds a folder only in the process that made it, so only that process removes it.
    std::optional<scratch_dir> own_;
    std::filesystem::path path_;
};

// Adds `count` frames under a file-size limit and finishes twice; prints the calls' results,
// runs of equal ones merged ("0 x3|..."), and exits. The number of frames added goes to
// `added_file`.
[[noreturn]] void record_until_full(const std::filesystem::path& path, const ImageType& type, uint32_t count,
                                    uint64_t limit, const std::filesystem::path& added_file)
{
    // SIGXFSZ is ignored, so a write past the limit fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit are set to `limit` bytes for any file this process writes.
    const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    auto writer = new_writer();
    std::vector<std::pair<std::string, int>> runs;
    // Notes each call's result as its code and message, counting repeats of the same text as one
    // run.
    auto note = [&runs](const impl::InternalError& e) {
        const std::string text = e.message().empty() ? fmt::format("{}", e.code())
                                                     : fmt::format("{} {}", e.code(), e.message());
        if (!runs.empty() && runs.back().first == text) {
            ++runs.back().second;
        } else {
            runs.emplace_back(text, 1);
        }
    };
    note(writer->begin_file(path, type, 25));
    uint32_t added = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const auto result = writer->add_frame_copy(*pattern_frame(type, k));
        added += result.is_success() ? 1 : 0;
        note(result);
    }
    // The first finish_file must succeed, and the second, with the writer idle again, gives code
    // 3.
    note(writer->finish_file());
    note(writer->finish_file());
    std::string results;
    for (const auto& [text, n] : runs) {
        results += n > 1 ? fmt::format("{} x{}|", text, n) : text + "|";
    }
    // The count goes to a file, since the parent sees only the child's exit code and stderr.
    std::FILE* out = std::fopen(added_file.c_str(), "w");
    std::fprintf(out, "%u", added);
    std::fclose(out);
    std::fprintf(stderr, "%s\n", results.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers, so the child tears down nothing shared with the
    // parent's test.
    std::_Exit(0);
}

// The file system fills up while frames are added: from the first frame that fails (201) every
// frame fails, the file is still finished, and every frame added before reads back. Small frames
// need more room for their indexes than for themselves.
TEST(WriteFailure, FullFileSystemKeepsEveryFrameAdded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        ImageType type;
        // The 6 x 2 cases measure their budget in frames of 6 × 2 = 12 bytes: the shipped segment
        // size in the first, and 100 frames in the second.
        uint32_t frames_per_segment;
        uint32_t count;
        uint64_t room;  // past the first "movi" list's type field
    } cases[] = {
        {type_of("Mono8", 64, 32), 8, 5, 2 * 64 * 32 + 2000},
        {type_of("Mono8", 6, 2), static_cast<uint32_t>(vidwrite::avi_segment_bytes / 12), 800, 20000},
        {type_of("Mono8", 6, 2), 100, 800, 20000},
    };
    // Each recording runs in a child, which runs this test again up to its own recording.
    const shared_folder folder("ZT5_AVI_FULL_DISK_FOLDER");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The child reruns this loop, so it sets the same budget before it reaches its own
        // EXPECT_EXIT.
        set_segment_budget(uint64_t{c.frames_per_segment} * c.type.width * c.type.height);
        const auto empty = folder.path() / "empty.avi";
        ASSERT_TRUE(record(*new_writer(), empty, c.type, 0).is_success());
        // An empty recording shows where the first movi list's type field lies, and the file-size
        // limit is that position plus the case's room.
        const uint64_t limit = walk_avi(read_all(empty)).segments.at(0).movi_type_position + c.room;
        // The child's stderr must show that begin_file and some frames succeed, then every later
        // frame fails with 201. The first finish must succeed and the second give 3.
        EXPECT_EXIT(record_until_full(folder.path() / fmt::format("{}.avi", i), c.type, c.count, limit,
                                      folder.path() / fmt::format("{}.added", i)),
                    ::testing::ExitedWithCode(0),
                    "^0 x[0-9]+\\|201 Failed to write to AVI file: File too large x[0-9]+\\|0\\|"
                    "3 begin_file not called\\|\n");
    }
    set_segment_budget(test_segment_budget);

    // The parent checks, after all the children have run, the files and counts they left in the
    // shared folder.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const uint32_t w = c.type.width, h = c.type.height;
        SCOPED_TRACE(fmt::format("{} x {}, {} frames per segment", w, h, c.frames_per_segment));
        const auto added_text = read_all(folder.path() / fmt::format("{}.added", i));
        const auto added = static_cast<uint32_t>(
            std::stoul(std::string(reinterpret_cast<const char*>(added_text.data()), added_text.size())));
        // At least one frame fits and at least one fails, so each case crosses from success to
        // 201.
        ASSERT_GT(added, 0u);
        ASSERT_LT(added, c.count);
        const auto path = folder.path() / fmt::format("{}.avi", i);
        // For example, 250 frames at 100 per segment give segments {100, 100, 50}.
        std::vector<uint32_t> segments(added / c.frames_per_segment, c.frames_per_segment);
        segments.push_back(added % c.frames_per_segment);
        expect_layout(walk_avi(read_all(path)), {{AviFileFormat::RGB8, w, h, 25}, c.frames_per_segment, segments});
        const auto probe = ffprobe(path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.packets, added);
        std::vector<std::vector<std::byte>> frames;
        for (uint32_t k = 0; k < added; ++k) {
            frames.push_back(pattern_grey(w, h, k));
        }
        expect_decoded(path, AviFileFormat::RGB8, frames);
    }
}

// Records `count` frames and is killed before it finishes.
[[noreturn]] void record_and_be_killed(const std::filesystem::path& path, const ImageType& type, uint32_t count)
{
    auto writer = new_writer();
    if (!writer->begin_file(path, type, 25).is_success()) {
        // Each failure has its own exit code, and any exit fails the expectation of SIGKILL.
        std::_Exit(10);
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (!writer->add_frame_copy(*pattern_frame(type, k)).is_success()) {
            std::_Exit(11);
        }
    }
    ::kill(::getpid(), SIGKILL);
    // Reached only if SIGKILL did not end the process; the parent then sees an exit instead of the
    // signal.
    std::_Exit(12);
}

// A recording killed after its segments changed keeps the segments it closed: their frames read
// back, and the headers count them.
TEST(WriteFailure, AKilledRecordingKeepsItsClosedSegments)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ImageType type = type_of("Mono8", 40, 24);
    const uint32_t v = 40 * 24;
    // A budget of three 960-byte frames, so frames 0 to 5 fill two segments and frames 6 and 7
    // start a third.
    set_segment_budget(3 * v);
    const shared_folder folder("ZT5_AVI_KILLED_FOLDER");
    const auto path = folder.path() / "killed.avi";
    EXPECT_EXIT(record_and_be_killed(path, type, 8), ::testing::KilledBySignal(SIGKILL), "");
    set_segment_budget(test_segment_budget);

    // Frames 0 to 5 in two closed segments; the third, with frames 6 and 7, was never closed.
    const auto walk = walk_avi(read_all(path), avi_file_state::killed);
    expect_layout(walk, {{AviFileFormat::RGB8, 40, 24, 25}, 3, {3, 3}});
    const auto probe = ffprobe(path);
    ASSERT_TRUE(probe.ok) << probe.output;
    EXPECT_EQ(probe.frames, 6);
    // Frames 6 and 7 are still in the file, so ffprobe may count more packets than the 6 frames
    // the headers give.
    EXPECT_GE(probe.packets, 6);
    std::vector<std::byte> expected;
    for (uint32_t k = 0; k < 6; ++k) {
        for (const std::byte b : pattern_grey(40, 24, k)) {
            expected.insert(expected.end(), 3, b);
        }
    }
    const auto decoded = ffmpeg_decode(path, "bgr24");
    // Only the first six frames are compared; decoding may give more bytes after them.
    ASSERT_GE(decoded.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.begin())) << "decoded pixels differ";
}

// begin_file fails while writing the headers, under a soft file-size limit: the file is removed,
// the writer is idle and its settings free; once the limit is lifted the same writer records.
[[noreturn]] void begin_under_limit()
{
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, to 1000 bytes, and the hard limit is kept, so the same
    // process can raise the soft limit back.
    rlimit rl{};
    ::getrlimit(RLIMIT_FSIZE, &rl);
    const rlim_t unlimited = rl.rlim_max;
    rl.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    std::string results;
    {
        const scratch_dir dir;  // removed before the exit, which runs no destructors
        const ImageType type = type_of("Mono8", 64, 32);
        auto writer = new_writer();
        auto note = [&results](const impl::InternalError& e) { results += fmt::format("{} {}|", e.code(), e.message()); };
        note(writer->begin_file(dir.path() / "a.avi", type, 25));
        // A begin_file that fails must remove the file it started.
        results += std::filesystem::exists(dir.path() / "a.avi") ? "a.avi left|" : "removed|";
        note(writer->add_frame_copy(*pattern_frame(type, 0)));
        note(writer->finish_file());
        rl.rlim_cur = unlimited;
        ::setrlimit(RLIMIT_FSIZE, &rl);
        // Once the limit is lifted, the same writer must record two frames.
        note(record(*writer, dir.path() / "b.avi", type, 2));
        results += fmt::format("{} frames", walk_avi(read_all(dir.path() / "b.avi")).frame_count());
    }
    std::fprintf(stderr, "%s\n", results.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(WriteFailure, HeadersThatCannotBeWrittenLeaveTheWriterIdle)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected sequence: 201 from begin_file, the file removed, code 3 for the frame and for
    // the finish, success (code 0 with an empty message) for the new recording, and its 2 frames.
    EXPECT_EXIT(begin_under_limit(), ::testing::ExitedWithCode(0),
                "201 Failed to write to AVI file: File too large\\|removed\\|3 begin_file not called\\|"
                "3 begin_file not called\\|0 \\|2 frames");
}

} // namespace
} // namespace zt5::test

// --- Unloading ------------------------------------------------------------------------------

namespace zt5::test {
namespace {

// The module stays loaded once a host has loaded it: its worker pools' threads may still be
// starting when the host lets go of it, and stopping them inside the system's unload (under the
// loader's lock, which a starting thread may need) could hang. Loads and releases it, first
// without using it, then with refused and recorded files; an alarm ends the child if it hangs.
[[noreturn]] void load_use_release(const std::filesystem::path& folder)
{
    ::alarm(60);
    // RTLD_NOLOAD only looks for the module already in the process, so this tells whether it is
    // still loaded without loading it.
    auto loaded = [] { return dlopen(avi_module_path, RTLD_NOW | RTLD_NOLOAD) != nullptr; };
    // The handle from this first load is dropped at once, and the module must still be loaded
    // afterwards.
    if (!host::WriterModule::load(avi_module_path, ZT5_PLUGIN_LOG_CONFIG{})) {
        std::_Exit(10);
    }
    if (!loaded()) {
        std::_Exit(11);
    }
    for (int round = 0; round < 10; ++round) {
        auto module = host::WriterModule::load(avi_module_path, ZT5_PLUGIN_LOG_CONFIG{});
        // Each round loads the module and creates a writer, and both are let go at the end of the
        // round.
        auto writer = module ? (*module)->create_writer() : std::unexpected(impl::InternalError{});
        if (!writer) {
            std::_Exit(12);
        }
        // A refused format comes back while the pipeline's first pool may be starting its threads.
        if ((*writer)->begin_file(folder / "refused.avi", {0x12345678, 64, 64}, 25).code() != 8 ||
            !record(**writer, folder / "recorded.avi", type_of("Mono8", 64, 64), round % 2).is_success()) {
            std::_Exit(13);
        }
    }
    std::_Exit(loaded() ? 0 : 14);  // before exit handlers: only the releases are under test
}

TEST(Unloading, TheModuleStaysLoadedAfterTheHostLetsGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scratch_dir dir;
    // Any hang is ended by the child's alarm, which fails this expectation instead of stalling the
    // suite.
    EXPECT_EXIT(load_use_release(dir.path()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zt5::test
