// The writer's settings through its property map, as a host changes them: each writer has its
// own, they decide the stored format, and they hold still while a file is open.
#include "avi_test_support.h"
#include "module_test_support.h"

#include <genicam/error.h>
#include <genicam/nodes.h>
#include <host/test_pattern.h>
#include <img/pfnc.h>
#include <zt5/property_map.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace zt5::test {
namespace {

using vidwrite::AviFileFormat;
using kind = GenICam::node_type;

// Error categories live once per module: compare values, as a host does.
constexpr int locked = static_cast<int>(GenICam::error::node_locked);

// Looks the node up by name through the writer's property map, which is fetched again on every
// call. It checks that the node exists and has the expected node type, then casts it to the
// interface I.
template <class I>
I& feature(vidwrite::IVideoWriter& writer, std::string_view name, kind node_kind)
{
    const auto map = writer.property_map();
    EXPECT_NE(map, nullptr);
    GenICam::INode* node = map->find_node(name);
    EXPECT_NE(node, nullptr) << name;
    EXPECT_EQ(node->get_node_type(), node_kind) << name;
    return *static_cast<I*>(node);
}

// Selects the entry of that name; an empty error code means the choice was taken.
std::error_code select_format(vidwrite::IVideoWriter& writer, std::string_view entry)
{
    auto& format = feature<GenICam::IEnumeration>(writer, "UncompressedFormat", kind::Enumeration);
    return format.set_selected_entry(format.find_entry_by_name(entry), 0);
}

// Gives "?" when no entry is selected, which no expected name equals.
std::string selected_format(vidwrite::IVideoWriter& writer)
{
    auto& format = feature<GenICam::IEnumeration>(writer, "UncompressedFormat", kind::Enumeration);
    const auto entry = format.get_selected_entry(0);
    return entry ? std::string((*entry)->get_name()) : "?";
}

std::error_code set_bayer_as_mono(vidwrite::IVideoWriter& writer, bool on)
{
    return feature<GenICam::IBoolean>(writer, "StoreBayerRawDataAsMonochrome", kind::Boolean).set_val(on, 0);
}

// Reads the module's own lock flag; a failed read counts as unlocked.
bool params_locked(vidwrite::IVideoWriter& writer)
{
    return feature<GenICam::IBoolean>(writer, "EncoderParamsLocked", kind::Boolean).get_val(0).value_or(false);
}

TEST(ModuleSettings, EveryWriterHasItsOwn)
{
    auto first = new_writer();
    auto second = new_writer();
    EXPECT_EQ(selected_format(*first), "Auto");
    EXPECT_EQ(feature<GenICam::IBoolean>(*first, "StoreBayerRawDataAsMonochrome", kind::Boolean).get_val(0), false);
    // Changing the first writer leaves the second at Auto.
    ASSERT_EQ(select_format(*first, "Y800"), std::error_code{});
    EXPECT_EQ(selected_format(*first), "Y800");
    EXPECT_EQ(selected_format(*second), "Auto");

    // The map shares the writer's ownership: it outlives the host's writer handle.
    auto map = first->property_map();
    first.reset();
    auto* node = map->find_node("UncompressedFormat");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<GenICam::IEnumeration*>(node)->get_int_value(0), 4);
    EXPECT_FALSE(map->weak_ref().expired());
}

// The 8-bit view of the pattern's sample at (x, y): grey for mono formats, the colour of the
// cell for Bayer formats stored as grey.
uint8_t raw_grey(const std::string& name, uint32_t x, uint32_t y, uint32_t frame)
{
    using host::pattern_channel;
    if (!name.starts_with("Bayer")) {
        return host::pattern_base(pattern_channel::grey, x, y, frame);
    }
    const char top[2] = {name[5], name[6]};  // the first row's two colours: "RG", "GB", ...
    // A first row that has red pairs with a green and blue second row; a first row without red
    // pairs with a red and green one.
    const bool has_red = top[0] == 'R' || top[1] == 'R';
    char colour = top[x % 2];
    // On odd rows a green cell becomes the colour the first row lacks, and any other cell becomes
    // green. For BayerGB8 the first row is G B: at (0, 1) G turns into R, and at (1, 1) B turns
    // into G.
    if (y % 2 == 1) {
        colour = colour == 'G' ? (has_red ? 'B' : 'R') : 'G';
    }
    // The cell's colour picks the pattern channel, so the value is the raw sample the camera frame
    // holds there.
    const auto channel = colour == 'R' ? pattern_channel::red : colour == 'G' ? pattern_channel::green
                                                                                : pattern_channel::blue;
    return host::pattern_base(channel, x, y, frame);
}

// Grey images stored in each format, decoded top-down: one byte (Y800), the palette's or the
// grey BGR colour (RGB8, RGB24), or grey BGRA with full alpha (RGB32).
std::vector<std::byte> decoded_grey(AviFileFormat stored, const std::string& name, uint32_t width, uint32_t height,
                                    uint32_t frames)
{
    // Frames follow one another, each top-down and row by row, the order in which ffmpeg_decode
    // gives them.
    std::vector<std::byte> out;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const auto g = std::byte{raw_grey(name, x, y, f)};
                // For a sample of 0x40, Y800 gives 40, RGB32 gives 40 40 40 FF, and RGB8 and RGB24
                // give 40 40 40.
                switch (stored) {
                case AviFileFormat::Y800:
                    out.push_back(g);
                    break;
                case AviFileFormat::RGB32:
                    out.insert(out.end(), {g, g, g, std::byte{0xFF}});
                    break;
                default:
                    out.insert(out.end(), {g, g, g});
                    break;
                }
            }
        }
    }
    return out;
}

TEST(ModuleSettings, ExplicitFormatsAndBayerStoredAsGrey)
{
    // Each case sets both settings on a new writer, records frames of the pixel format and names
    // the format the file must store. Auto with the Bayer setting on stores RGB8.
    const struct
    {
        const char* pfnc;
        const char* format;
        bool bayer_as_mono;
        AviFileFormat stored;
        const char* decode;  // what ffmpeg decodes it into
    } cases[] = {
        {"Mono8", "Y800", false, AviFileFormat::Y800, "gray"},
        {"Mono8", "RGB24", false, AviFileFormat::RGB24, "bgr24"},
        {"Mono8", "RGB32", false, AviFileFormat::RGB32, "bgra"},
        {"Mono16", "Y800", false, AviFileFormat::Y800, "gray"},
        {"Mono12p", "RGB8", false, AviFileFormat::RGB8, "bgr24"},
        {"BayerRG8", "Auto", true, AviFileFormat::RGB8, "bgr24"},
        {"BayerGB8", "RGB32", true, AviFileFormat::RGB32, "bgra"},
        {"BayerBG10p", "Auto", true, AviFileFormat::RGB8, "bgr24"},
        {"BayerGR12Packed", "Y800", true, AviFileFormat::Y800, "gray"},
        {"BayerRG12p", "RGB8", true, AviFileFormat::RGB8, "bgr24"},
        {"BayerBG16", "Auto", true, AviFileFormat::RGB8, "bgr24"},
    };
    static constexpr uint32_t width = 40, height = 24, frames = 2;
    struct recording
    {
        std::filesystem::path path;
        std::string pfnc;
        AviFileFormat stored;
        const char* decode;
    };
    std::vector<recording> recordings;
    scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} as {}, Bayer as mono {}", c.pfnc, c.format, c.bayer_as_mono));
        auto writer = new_writer();
        ASSERT_EQ(select_format(*writer, c.format), std::error_code{});
        ASSERT_EQ(set_bayer_as_mono(*writer, c.bayer_as_mono), std::error_code{});
        const auto path = dir.path() / fmt::format("{}_{}_{}.avi", c.pfnc, c.format, c.bayer_as_mono);
        const ImageType type{img::pfnc_from_name(c.pfnc), width, height};
        const auto result = record(*writer, path, type, frames);
        ASSERT_TRUE(result.is_success()) << result.message();
        const auto walk = walk_avi(read_all(path));
        // The expected frames per segment follow from the test budget divided by one stored
        // frame's size, read from the file's headers. Both frames fit in one segment.
        expect_layout(walk, {{c.stored, width, height, 25},
                             static_cast<uint32_t>(test_segment_budget / walk.headers.size_image), {frames}});
        recordings.push_back({path, c.pfnc, c.stored, c.decode});
    }
    // The external readers run once every file is written. An ASSERT failing inside the lambda
    // ends only that recording's check.
    check_in_parallel(recordings, [](const recording& r) {
        SCOPED_TRACE(r.path.filename().string());
        const auto probe = ffprobe(r.path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.packets, frames);
        EXPECT_TRUE(ffmpeg_decode(r.path, r.decode) == decoded_grey(r.stored, r.pfnc, width, height, frames))
            << "decoded pixels differ";
    });
}

TEST(ModuleSettings, LockedFromBeginToFinish)
{
    scratch_dir dir;
    auto writer = new_writer();
    const ImageType mono{img::pfnc_from_name("Mono8"), 32, 16};
    ASSERT_EQ(select_format(*writer, "RGB24"), std::error_code{});
    EXPECT_FALSE(params_locked(*writer));

    // Opening a file sets EncoderParamsLocked, and both settings then refuse changes with
    // node_locked.
    ASSERT_TRUE(writer->begin_file(dir.path() / "locked.avi", mono, 25).is_success());
    EXPECT_TRUE(params_locked(*writer));
    EXPECT_EQ(select_format(*writer, "Y800").value(), locked);
    EXPECT_EQ(set_bayer_as_mono(*writer, true).value(), locked);
    // Around the feature: its register, or the lock feature cleared by the host.
    auto& format_register = feature<GenICam::IInteger>(*writer, "UncompressedFormatRegister", kind::Integer);
    // Writing the register behind the enumeration is refused too.
    EXPECT_NE(format_register.set_val(4, 0), std::error_code{});
    // The host can clear the lock flag, but selecting still fails and the entry stays RGB24. The
    // writer's own lock holds until the file is finished.
    ASSERT_EQ(feature<GenICam::IBoolean>(*writer, "EncoderParamsLocked", kind::Boolean).set_val(false, 0),
              std::error_code{});
    EXPECT_NE(select_format(*writer, "Y800"), std::error_code{});
    EXPECT_EQ(selected_format(*writer), "RGB24");
    ASSERT_TRUE(writer->add_frame_copy(*pattern_frame(mono, 0)).is_success());
    ASSERT_TRUE(writer->finish_file().is_success());

    // finish_file clears the flag and frees the settings, and the file kept the RGB24 chosen
    // before it opened.
    EXPECT_FALSE(params_locked(*writer));
    EXPECT_EQ(select_format(*writer, "Y800"), std::error_code{});
    EXPECT_EQ(walk_avi(read_all(dir.path() / "locked.avi")).headers.bit_count, 24);
}

TEST(ModuleSettings, AFailedBeginLeavesThemFree)
{
    scratch_dir dir;
    auto writer = new_writer();
    // The first failure is a pixel format that no stored format fits; the second is a path in a
    // directory that does not exist.
    const struct
    {
        std::filesystem::path path;
        ImageType type;
    } failures[] = {
        {dir.path() / "a.avi", {0x12345678, 32, 16}},                         // no format fits
        {dir.path() / "missing" / "b.avi", {img::pfnc_from_name("Mono8"), 32, 16}},  // cannot open
    };
    for (const auto& f : failures) {
        // Each failed begin_file must leave the writer unlocked. A new choice is accepted, and
        // Auto is set back so the next case starts as the first did.
        EXPECT_FALSE(writer->begin_file(f.path, f.type, 25).is_success());
        EXPECT_FALSE(params_locked(*writer));
        EXPECT_EQ(select_format(*writer, "Y800"), std::error_code{});
        EXPECT_EQ(select_format(*writer, "Auto"), std::error_code{});
    }
}

// Polarisation cameras give "BGR4" images of half their frames' size only: an RGB32 file, whose
// frames have the camera's size, is refused before it exists, as are the formats without any
// conversion.
TEST(ModuleSettings, PolarisationFramesAreRefusedBeforeAFileExists)
{
    // no_pair means no conversion exists between the two formats. no_size means a conversion
    // exists, but not for frames of 64 x 48.
    const std::string no_pair = "Unable to convert from buffer pixel format to the selected AVI format.";
    const std::string no_size =
        "Unable to convert frames of 64 x 48 from buffer pixel format to the selected AVI format.";
    const struct
    {
        const char* pfnc;
        const char* format;
        const std::string& message;
    } cases[] = {
        {"PolarizedMono8", "RGB32", no_size},     {"PolarizedBayerBG8", "RGB32", no_size},
        {"PolarizedMono8", "RGB24", no_pair},     {"PolarizedBayerBG8", "Y800", no_pair},
        {"PolarizedMono16", "RGB32", no_pair},    {"PolarizedBayerBG12p", "RGB8", no_pair},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} as {}", c.pfnc, c.format));
        auto writer = new_writer();
        ASSERT_EQ(select_format(*writer, c.format), std::error_code{});
        const auto path = dir.path() / "polarised.avi";
        // begin_file fails with code 8 before any file is created, and the settings stay unlocked.
        const auto result = writer->begin_file(path, {img::pfnc_from_name(c.pfnc), 64, 48}, 25);
        EXPECT_EQ(result.code(), 8);
        EXPECT_EQ(result.message(), c.message);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(params_locked(*writer));
    }
}

} // namespace
} // namespace zt5::test

namespace zt5::test {
namespace {

// The recorder program sets both settings through the property map of the module beside it.
TEST(Recorder, SetsTheSettingsThroughThePropertyMap)
{
    scratch_dir dir;
    const struct
    {
        std::string args;
        int status;
        std::string stored;  // as the summary names it, or the error it prints
    } cases[] = {
        {"-f BayerRG8 -s 320x240 -n 3 --uncompressed-format RGB32 --store-bayer-as-mono", 0, "RGB32"},
        {"-f BayerRG8 -s 320x240 -n 3 --store-bayer-as-mono", 0, "RGB8"},
        {"-f Mono8 -s 320x240 -n 3 --uncompressed-format Y800", 0, "Y800"},
        {"-f BGRa8 -s 320x240 -n 3 --uncompressed-format RGB24", 1,
         "error 8: Unable to convert from buffer pixel format to the selected AVI format."},
    };
    // A counter gives each case its own file name.
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto path = dir.path() / fmt::format("rec{}.avi", k++);
        std::string output;
        // Both streams are merged, so the summary on success and the error on failure are searched
        // in the same text.
        const int status = run_command(fmt::format("'{}' {} '{}' 2>&1", ZT5_RECORDER_PATH, c.args, path.string()), output);
        EXPECT_EQ(status, c.status) << output;
        EXPECT_NE(output.find(c.stored), std::string::npos) << output;
        // Only successful runs leave a file for ffprobe, which must count 3 packets.
        if (c.status == 0) {
            const auto probe = ffprobe(path);
            ASSERT_TRUE(probe.ok) << probe.output;
            EXPECT_EQ(probe.packets, 3);
        }
    }
}

} // namespace
} // namespace zt5::test
