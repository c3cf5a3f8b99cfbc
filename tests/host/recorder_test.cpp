/*
 * Tests the recorder in three layers: parse_command_line and the pixel-format helpers on their
 * own, read_avi_format on hand-built AVI headers, and run against the fake writer module. The
 * fake's control block records every call the recorder makes and can be told to fail. The
 * RecorderRun fixture appends the output path, forces the module to the fake and captures the out,
 * err and progress streams as text. The last test starts the built program through the shell to
 * check its exit statuses and which stream each text reaches.
 */
#include "host_test_support.h"

#include <host/recorder.h>
#include <host/test_pattern.h>

#include <img/pfnc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zt5::test {
namespace {

namespace recorder = host::recorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reinterprets each character of text as one byte, so string contents can be written with
// write_file_bytes.
std::vector<std::byte> text_bytes(std::string_view text)
{
    const auto bytes = std::as_bytes(std::span(text));
    return {bytes.begin(), bytes.end()};
}

// Takes the arguments by value so tests can pass brace lists of string literals directly.
std::expected<recorder::options, std::string> parse(std::vector<std::string_view> args)
{
    return recorder::parse_command_line(args);
}

TEST(RecorderCommandLine, ReadsEveryOption)
{
    // With only the output path given, every field keeps its default. pixel_format_text names the
    // code 0x01080001 Mono8. frames stays empty rather than zero, so an absent count differs from
    // the --frames=0 case below.
    auto defaults = parse({"out.avi"});
    ASSERT_TRUE(defaults) << defaults.error();
    EXPECT_EQ(defaults->pixel_format, 0x01080001u);
    EXPECT_EQ(defaults->width, 640u);
    EXPECT_EQ(defaults->height, 480u);
    EXPECT_EQ(defaults->fps, 30.0);
    EXPECT_FALSE(defaults->frames);
    EXPECT_EQ(defaults->settings, recorder::writer_settings{});
    EXPECT_EQ(defaults->output, "out.avi");
    EXPECT_TRUE(defaults->raw_file.empty() && defaults->module.empty());
    EXPECT_EQ(defaults->log_level, 6);

    // Every option is given in its separated form at once, with the output last. 59.94 must come
    // back as exactly that double.
    auto all = parse({"-f", "BayerRG12p", "-s", "1280x720", "-r", "59.94", "-n", "5", "--uncompressed-format=RGB24",
                      "--store-bayer-as-mono", "--raw", "in.raw", "--module", "m.so", "--log", "2", "x.avi"});
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->pixel_format, 0x010C0059u);
    EXPECT_EQ(all->width, 1280u);
    EXPECT_EQ(all->height, 720u);
    EXPECT_EQ(all->fps, 59.94);
    EXPECT_EQ(all->frames, 5u);
    EXPECT_EQ(all->settings.uncompressed_format, "RGB24");
    EXPECT_EQ(all->settings.store_bayer_as_mono, true);
    EXPECT_EQ(all->raw_file, "in.raw");
    EXPECT_EQ(all->module, "m.so");
    EXPECT_EQ(all->log_level, 2);
    EXPECT_EQ(all->output, "x.avi");

    // Values may also be joined to the option: after "=" for a long option, or directly after a
    // short one as in -s64x48.
    auto inline_values = parse({"--pixel-format=0x820C0120", "-s64x48", "--frames=0", "x.avi"});
    ASSERT_TRUE(inline_values) << inline_values.error();
    EXPECT_EQ(inline_values->pixel_format, 0x820C0120u);
    EXPECT_EQ(inline_values->width, 64u);
    EXPECT_EQ(inline_values->frames, 0u);

    // --help and --list-formats are accepted without an output file.
    EXPECT_TRUE(parse({"--help"}).value().help);
    EXPECT_TRUE(parse({"--list-formats"}).value().list_formats);

    // Naming a settings file only records its path; the writer settings stay at their defaults.
    // Reading the file happens in run, as the RecorderRun error cases show.
    auto settings = parse({"--settings", "s.json", "--print-settings", "x.avi"});
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->settings_file, "s.json");
    EXPECT_TRUE(settings->print_settings);
    EXPECT_EQ(settings->settings, recorder::writer_settings{});
    // --print-settings alone is also accepted without an output file, leaving output empty.
    auto print_only = parse({"--print-settings"});
    ASSERT_TRUE(print_only) << print_only.error();
    EXPECT_TRUE(print_only->output.empty());
}

TEST(RecorderCommandLine, ExplainsWhatItCannotUse)
{
    // One refused argument list and a fragment that its error message must contain.
    struct refused
    {
        std::vector<std::string_view> args;
        const char* message_part;
    };
    // The parser does not care about option order, so "x.avi" before "-f" reaches the
    // missing-value check. "mono8" shows that names are matched case-sensitively, and
    // "0x1FFFFFFFF" needs more than 32 bits. "0x480" is read as a size with width zero, not as a
    // hex number.
    const refused cases[] = {
        {{}, "no output file given"},
        {{"a.avi", "b.avi"}, "more than one output file: 'a.avi' and 'b.avi'"},
        {{"--bogus", "x.avi"}, "unknown option '--bogus'"},
        {{"-q", "x.avi"}, "unknown option '-q'"},
        {{"x.avi", "-f"}, "option '-f' needs a value"},
        {{"-f", "Mono9", "x.avi"}, "unknown pixel format 'Mono9'"},
        {{"-f", "mono8", "x.avi"}, "unknown pixel format 'mono8'"},
        {{"-f", "0x", "x.avi"}, "unknown pixel format '0x'"},
        {{"-f", "0x1FFFFFFFF", "x.avi"}, "unknown pixel format"},
        {{"-s", "640", "x.avi"}, "size '640' is not WIDTHxHEIGHT"},
        {{"-s", "0x480", "x.avi"}, "size '0x480' is not WIDTHxHEIGHT"},
        {{"-s", "640x", "x.avi"}, "is not WIDTHxHEIGHT"},
        {{"-s", "640x480x2", "x.avi"}, "is not WIDTHxHEIGHT"},
        {{"-r", "fast", "x.avi"}, "frame rate 'fast' is not a number"},
        {{"-n", "-1", "x.avi"}, "frame count '-1' is not a whole number"},
        {{"--uncompressed-format", "YUY2", "x.avi"}, "is none of Auto, RGB8, RGB24, RGB32, Y800"},
        {{"--store-bayer-as-mono=yes", "x.avi"}, "takes no value"},
        {{"--log", "7", "x.avi"}, "is not 0 (trace) to 6 (off)"},
    };
    for (const refused& c : cases) {
        auto parsed = parse(c.args);
        // The fragment is printed when a case parses by mistake, so the failing case can be
        // identified.
        ASSERT_FALSE(parsed) << c.message_part;
        EXPECT_THAT(parsed.error(), HasSubstr(c.message_part));
    }
}

TEST(RecorderCommandLine, PixelFormatNamesAndCodes)
{
    // Codes are accepted after 0x or 0X, with hex digits of either case, but a trailing space
    // refuses the whole text. A code with no name prints as 0x and eight upper-case hex digits.
    EXPECT_EQ(recorder::parse_pixel_format("YCbCr411_8"), 0x020C005Au);
    EXPECT_EQ(recorder::parse_pixel_format("0x820c0120"), 0x820C0120u);
    EXPECT_EQ(recorder::parse_pixel_format("0X01080001"), 0x01080001u);
    EXPECT_FALSE(recorder::parse_pixel_format("0x12 "));
    EXPECT_EQ(recorder::pixel_format_text(0x01080001), "Mono8");
    EXPECT_EQ(recorder::pixel_format_text(0x820C0121), "0x820C0121");
}

// The first bytes of an AVI file as far as the stream format, with the given format fields.
std::vector<std::byte> avi_head(const char* handler, uint16_t bits, const char* compression)
{
    // put_u32 copies the integer's bytes as the host stores them, which matches AVI's
    // little-endian fields on a little-endian host.
    std::vector<std::byte> bytes;
    auto put = [&](const void* data, size_t size) {
        const auto* first = static_cast<const std::byte*>(data);
        bytes.insert(bytes.end(), first, first + size);
    };
    auto put_u32 = [&](uint32_t v) { put(&v, 4); };
    auto put_zeros = [&](size_t n) { bytes.resize(bytes.size() + n); };
    put("RIFF", 4);
    // The RIFF and LIST sizes are left zero; only the chunks inside (JUNK, avih, strh, strf) carry
    // real lengths.
    put_u32(0);
    put("AVI LIST", 8);
    put_u32(0);
    put("hdrlJUNK", 8);  // an odd-sized chunk and its pad byte come first
    // Size 3 is odd, so four zero bytes follow: the three payload bytes and the pad byte that
    // keeps the next chunk at an even offset.
    put_u32(3);
    put_zeros(4);
    put("avih", 4);
    put_u32(56);
    put_zeros(56);
    put("LIST", 4);
    put_u32(0);
    // strh holds 56 bytes: the stream type "vids", the four-character handler, and 48 zero bytes
    // for the rest.
    put("strlstrh", 8);
    put_u32(56);
    put("vids", 4);
    put(handler, 4);
    put_zeros(48);
    put("strf", 4);
    // The strf payload is a 40-byte bitmap header. It holds its own size of 40, ten zero bytes for
    // width, height and planes, then the bit count and the compression code (zero when none is
    // given), then 20 zero bytes.
    put_u32(40);
    put_u32(40);
    put_zeros(10);
    put(&bits, 2);
    if (compression == nullptr) {
        put_u32(0);
    } else {
        put(compression, 4);
    }
    put_zeros(20);
    return bytes;
}

TEST(RecorderSummary, ReadsTheStoredFormatFromTheStreamHeaders)
{
    struct stored
    {
        std::vector<std::byte> bytes;
        std::optional<std::string> expected;
    };
    // The RGB24 head is kept so that two truncated copies can be cut from it.
    const std::vector<std::byte> rgb24 = avi_head("DIB ", 24, nullptr);
    // Uncompressed "DIB " streams are named by bit count (8, 24, 32), but a 16-bit one gets no
    // name. Compressed streams are named by their code, so YUY2 is named while MJPG is not. An
    // 8-byte file holds only the RIFF header.
    const stored cases[] = {
        {avi_head("DIB ", 8, nullptr), "RGB8"},
        {rgb24, "RGB24"},
        {avi_head("DIB ", 32, nullptr), "RGB32"},
        {avi_head("Y800", 8, "Y800"), "Y800"},
        {avi_head("YUY2", 16, "YUY2"), "YUY2"},
        {avi_head("MJPG", 24, "MJPG"), std::nullopt},
        {avi_head("DIB ", 16, nullptr), std::nullopt},
        {{rgb24.begin(), rgb24.end() - 30}, std::nullopt},  // cut inside "strf"
        {{rgb24.begin(), rgb24.begin() + 8}, std::nullopt},
        {{}, std::nullopt},
    };
    // Each case overwrites the same file in one scratch directory.
    scratch_dir dir;
    for (const stored& c : cases) {
        const auto file = dir.path() / "head.avi";
        write_file_bytes(file, c.bytes);
        EXPECT_EQ(recorder::read_avi_format(file), c.expected) << c.bytes.size() << " bytes";
    }
    // A file that cannot be opened also yields no format rather than an error.
    EXPECT_EQ(recorder::read_avi_format(dir.path() / "missing.avi"), std::nullopt);
}

// Everything one run reports: its return status and the text written to each of the three streams.
struct outcome
{
    int status;
    std::string out;
    std::string err;
    std::string progress;
};

class RecorderRun : public ::testing::Test
{
protected:
    // Appends the fixture's output path, then replaces the module with the fake, so tests name
    // neither.
    recorder::options options(std::vector<std::string_view> args)
    {
        args.push_back(output_text);
        auto parsed = parse(args);
        EXPECT_TRUE(parsed) << parsed.error();
        parsed->module = fake_module_path;
        return *parsed;
    }

    // Each call gets fresh captured streams. stop, when given, is handed to run as its stop
    // request.
    outcome record(const recorder::options& opts, volatile std::sig_atomic_t* stop = nullptr)
    {
        captured_stream out;
        captured_stream err;
        captured_stream progress;
        const int status = recorder::run(opts, {out.get(), err.get(), progress.get(), stop});
        return {status, out.text(), err.text(), progress.text()};
    }

    // Rebuilds the expected file contents: count pattern frames drawn one after another, using f
    // as the frame number. Rows are tight, so the pitch is the frame size divided by the height.
    std::vector<std::byte> pattern_frames(uint32_t pfnc, uint32_t width, uint32_t height, uint32_t count)
    {
        std::vector<std::byte> frames;
        const uint64_t size = host::pattern_frame_bytes(pfnc, width, height);
        for (uint32_t f = 0; f < count; ++f) {
            std::vector<std::byte> frame(size);
            EXPECT_TRUE(host::draw_test_pattern(pfnc, width, height, f, frame, size / height));
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        return frames;
    }

    // Each recorded frame appears in the fake's log as a copy followed by an unlock, in that
    // order.
    std::vector<std::string> frame_calls(int frames)
    {
        std::vector<std::string> calls;
        for (int i = 0; i < frames; ++i) {
            calls.insert(calls.end(), {"add_frame_copy", "unlock"});
        }
        return calls;
    }

    // The fake module's handle; its control block is where tests set failures and read the
    // recorded calls.
    fake_module_handle fake;
    scratch_dir dir;
    // Declared after dir, and members initialise in declaration order, so the directory exists
    // when this path is formed.
    std::filesystem::path output = dir.path() / "out.avi";
    std::string output_text = output.string();
};

TEST_F(RecorderRun, RecordsTheMovingPatternThroughTheWriter)
{
    // BayerRG8 at 8 x 4 takes 32 bytes a frame, so three frames make the 96-byte file checked
    // below.
    const outcome result = record(options({"-f", "BayerRG8", "-s", "8x4", "-r", "25", "-n", "3"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, HasSubstr("recorded    3 frames of BayerRG8 8 x 4 at 25 fps into " + output_text));
    EXPECT_THAT(result.out, HasSubstr("file size   96 bytes"));
    EXPECT_THAT(result.out, HasSubstr("AVI format  unknown"));  // the fake writes bare frames
    EXPECT_THAT(result.progress, HasSubstr("\rframe 3/3\n"));

    // 17301513 is 0x01080009 in decimal, the code pattern_frames draws with for BayerRG8. Only the
    // output's file name is logged, and the rate has six decimals.
    std::vector<std::string> expected{"create 2", "begin_file out.avi 17301513 8x4 25.000000"};
    for (const auto& call : frame_calls(3)) {
        expected.push_back(call);
    }
    expected.emplace_back("finish_file");
    EXPECT_EQ(fake.control().calls, expected);
    // The fake writes frames bare, so the file must equal three pattern frames laid end to end,
    // each drawn with its own index.
    EXPECT_EQ(read_file_bytes(output), pattern_frames(0x01080009, 8, 4, 3));
}

TEST_F(RecorderRun, RecordsRawFramesAsTheyAre)
{
    // Byte values follow i * 37 + 11 modulo 256. Since 37 is odd, all 36 bytes differ, so any
    // reordering or shift would show.
    std::vector<std::byte> raw(2 * 18);  // Mono12Packed 6 x 2: 9 bytes a row
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = std::byte(i * 37 + 11);
    }
    const auto raw_file = dir.path() / "in.raw";
    write_file_bytes(raw_file, raw);
    const std::string raw_text = raw_file.string();

    // Without -n, every frame in the file is recorded: 36 bytes over 18-byte frames gives 2.
    outcome all = record(options({"-f", "Mono12Packed", "-s", "6x2", "--raw", raw_text}));
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_THAT(all.out, HasSubstr("recorded    2 frames"));
    EXPECT_EQ(read_file_bytes(output), raw);

    // With -n 1, only the first 18 bytes are written, and the earlier 36-byte output is replaced,
    // not appended to.
    outcome first = record(options({"-f", "Mono12Packed", "-s", "6x2", "--raw", raw_text, "-n", "1"}));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(read_file_bytes(output), std::vector(raw.begin(), raw.begin() + 18));
}

TEST_F(RecorderRun, RefusesFramesItCannotProvideBeforeLoadingTheModule)
{
    const auto odd = dir.path() / "odd.raw";
    const auto two = dir.path() / "two.raw";
    // 37 is not a multiple of the 12 bytes that a default Mono8 6 x 2 frame takes.
    write_file_bytes(odd, std::vector<std::byte>(37));
    write_file_bytes(two, std::vector<std::byte>(36));  // two Mono8 frames of 6 x 3
    const std::string odd_text = odd.string();
    const std::string two_text = two.string();
    const std::string missing_text = (dir.path() / "missing.raw").string();

    struct refused
    {
        std::vector<std::string_view> args;
        std::string error;
    };
    // Every case is refused while checking the frame source, so the fake's log stays empty and
    // nothing reaches the output stream.
    const refused cases[] = {
        {{"-s", "6x2", "--raw", odd_text},
         "error 7: '" + odd_text + "' holds 37 bytes, not a whole number of frames of 12 bytes\n"},
        {{"-s", "6x3", "--raw", two_text, "-n", "3"}, "error 7: '" + two_text + "' holds 2 frames, not 3\n"},
        {{"--raw", missing_text}, "error 204: Cannot read raw frames from '" + missing_text + "'"},
        {{"-f", "Data8"}, "error 7: The test pattern has no pixel format Data8; record raw frames with --raw\n"},
        {{"-f", "Mono14", "--raw", two_text}, "error 7: No buffer layout is known for pixel format 0x01100025\n"},
    };
    for (const refused& c : cases) {
        const outcome result = record(options(c.args));
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, StartsWith(c.error));
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(fake.control().calls.empty());
}

TEST_F(RecorderRun, ReportsTheModulesErrors)
{
    struct failing
    {
        const char* what;
        std::vector<std::string_view> args;
        int32_t fail_create_code;
        std::string error;
    };
    const std::string no_folder = (dir.path() / "no" / "out.avi").string();
    const std::string settings_file = (dir.path() / "settings.json").string();
    const std::string not_json = (dir.path() / "not.json").string();
    const std::string missing_file = (dir.path() / "missing.json").string();
    const std::string folder = dir.path().string();
    write_file_bytes(settings_file, text_bytes("{}"));
    write_file_bytes(not_json, text_bytes("{,}"));
    const std::string zero_byte = (dir.path() / "zero.json").string();
    // The file holds "{}", a zero byte, then text, ten bytes in all; the message names the zero
    // byte at offset 2.
    write_file_bytes(zero_byte, text_bytes(std::string_view("{}\0garbage", 10)));
    // The fake offers no property map, so a settings file that parses ("{}") still fails with 107.
    // A bad or unreadable file fails with its own code, so parsing the file comes before the
    // property-map check.
    const failing cases[] = {
        {"factory", {"-n", "1"}, 1, "error 1: Unknown writer type\n"},
        {"settings", {"--uncompressed-format", "RGB24"}, 0, "error 107: Setting \"UncompressedFormat\""},
        {"settings", {"--store-bayer-as-mono"}, 0, "error 107: "},
        {"settings file", {"--settings", settings_file}, 0,
         "error 107: Loading settings needs the writer's property map, which this writer does not offer\n"},
        {"settings file", {"--settings", not_json}, 0,
         "error 21: '" + not_json + "' holds no JSON settings: [json.exception.parse_error.101]"},
        {"settings file", {"--settings", zero_byte}, 0,
         "error 21: '" + zero_byte + "' holds no JSON settings: a zero byte at offset 2 follows the JSON value\n"},
        {"settings file", {"--settings", missing_file}, 0,
         "error 204: Cannot read settings from '" + missing_file + "': No such file or directory\n"},
        {"settings file", {"--settings", folder}, 0,
         "error 204: Cannot read settings from '" + folder + "': Is a directory\n"},
        {"printing", {"--print-settings"}, 0,
         "error 107: Printing settings needs the writer's property map, which this writer does not offer\n"},
    };
    for (const failing& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for every case; only the factory case makes create fail, with code 1.
        fake.control().fail_create_code = c.fail_create_code;
        const outcome result = record(options(c.args));
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, StartsWith(c.error));
    }

    fake.control().fail_create_code = 0;
    recorder::options into_nowhere = options({"-n", "1"});
    // A directory that does not exist makes begin_file fail, giving error 203 with the full path.
    into_nowhere.output = no_folder;
    const outcome begin = record(into_nowhere);
    EXPECT_EQ(begin.status, 1);
    EXPECT_EQ(begin.err, "error 203: Failed to open file '" + no_folder + "': Path not found\n");

    recorder::options no_module = options({});
    // A library that does not exist fails at loading, before any writer is created.
    no_module.module = dir.path() / "libnothing.so";
    const outcome missing = record(no_module);
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, StartsWith("error 1: Failed to load module"));
}

TEST_F(RecorderRun, AFailedFrameStillFinishesTheFile)
{
    // fail_frame 2 lets two frames through and fails the third. The file is still finished and
    // keeps the two 8-byte Mono8 frames.
    fake.control().fail_frame = 2;
    const outcome result = record(options({"-s", "4x2", "-n", "5"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error 201: Failed to write to AVI file: No space left on device\n");
    EXPECT_THAT(result.out, HasSubstr("recorded    2 frames"));
    EXPECT_EQ(fake.control().calls.back(), "finish_file");
    EXPECT_EQ(read_file_bytes(output), pattern_frames(0x01080001, 4, 2, 2));
}

TEST_F(RecorderRun, AWriterThatKeepsTheBuffersLockedIsReported)
{
    // keep_locks makes the fake keep each buffer instead of unlocking it, so the recorder ends
    // with error 1 once every frame buffer is held.
    fake.control().keep_locks = true;
    const outcome result = record(options({"-s", "4x2", "-n", "5"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error 1: The writer kept every frame buffer locked\n");
    EXPECT_EQ(fake.control().calls.back(), "finish_file");
    // Unlocked late, after the recorder's pool is gone, the buffers are freed.
    ASSERT_EQ(fake.control().kept_buffers.size(), 2u);
    for (impl::ImageBuffer* buffer : fake.control().kept_buffers) {
        buffer->unlock();
    }
}

// The stop request is the number of the signal that asked for it.
TEST_F(RecorderRun, AStopRequestFinishesTheFile)
{
    // Each status is 128 plus the signal number, the shell's convention for a signal: SIGINT is 2,
    // SIGTERM 15 and SIGHUP 1.
    for (const auto& [signal_number, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signal_number);
        fake.control().calls.clear();
        // The flag is set before run starts, so the stop comes before the first frame. Only
        // create, begin_file and finish_file reach the fake.
        volatile std::sig_atomic_t stop = signal_number;
        const outcome result = record(options({"-s", "4x2", "-n", "3"}), &stop);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.err, "stopped after 0 of 3 frames\n");
        EXPECT_THAT(fake.control().calls,
                    ElementsAre("create 2", "begin_file out.avi 17301505 4x2 30.000000", "finish_file"));
    }
}

// A summary that cannot be written (a null stream is a closed one) is reported after the file is
// finished; a stop's or a failed frame's status stands.
TEST_F(RecorderRun, AnUnwritableSummaryKeepsTheRecordingsStatus)
{
    const std::string closed = "error 201: Cannot write to standard output: Bad file descriptor\n";
    const struct
    {
        const char* what;
        int64_t fail_frame; // -1: none
        std::sig_atomic_t stop;
        int status;
        std::string err;
    } cases[] = {
        {"recorded", -1, 0, 1, closed},
        {"stopped", -1, SIGINT, 130, closed + "stopped after 0 of 3 frames\n"},
        {"failed frame", 2, 0, 1, "error 201: Failed to write to AVI file: No space left on device\n" + closed},
    };
    // For "recorded", the closed output turns a successful recording into status 1. A stop keeps
    // 130 and prints its own line after the summary error, while a failed frame's error comes
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.control().calls.clear();
        fake.control().fail_frame = c.fail_frame;
        volatile std::sig_atomic_t stop = c.stop;
        captured_stream err;
        // The out and progress streams are null; only err is captured.
        EXPECT_EQ(recorder::run(options({"-s", "4x2", "-n", "3"}), {nullptr, err.get(), nullptr, &stop}), c.status);
        EXPECT_EQ(err.text(), c.err);
        EXPECT_EQ(fake.control().calls.back(), "finish_file");
    }
}

TEST_F(RecorderRun, ListsThePatternsFormats)
{
    // list_formats alone is enough; no output file or module is set.
    recorder::options list;
    list.list_formats = true;
    const outcome result = record(list);
    EXPECT_EQ(result.status, 0);
    // A format without a name lists its code twice, as for 0x820C0120.
    EXPECT_THAT(result.out, HasSubstr("  0x01080001  Mono8\n"));
    EXPECT_THAT(result.out, HasSubstr("  0x820C0120  0x820C0120\n"));
    // The output has one line per pattern format, plus one more.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'),
              static_cast<std::ptrdiff_t>(host::pattern_formats().size() + 1));
}

// The program itself: exit status and where its texts go.
TEST(RecorderProgram, ExitStatusAndStreams)
{
    scratch_dir dir;
    const auto out = dir.path() / "stdout";
    const auto err = dir.path() / "stderr";
    // Runs the built recorder through the shell, sending stdout and stderr to files that each run
    // truncates, with single-quoted paths. A run that does not exit normally returns -1 instead of
    // an exit status.
    auto run = [&](const std::string& args) {
        const std::string command = std::string{"'"} + ZT5_RECORDER_PATH + "' " + args + " >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto text = [](const std::filesystem::path& file) {
        const auto bytes = read_file_bytes(file);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };

    // A usage error exits with 2, unlike the 1 of a failed recording, and names the program with a
    // hint to use --help.
    EXPECT_EQ(run("--bogus"), 2);
    EXPECT_EQ(text(err), "zt5avi-record: unknown option '--bogus'\nTry 'zt5avi-record --help'.\n");

    EXPECT_EQ(run("--help"), 0);
    EXPECT_THAT(text(out), StartsWith("Usage: zt5avi-record [options] OUTPUT.avi\n"));

    const std::string avi = (dir.path() / "x.avi").string();
    // A real recording with the fake module exits 0 and prints its summary on standard output.
    EXPECT_EQ(run(std::string{"--module '"} + fake_module_path + "' -n 2 -s 4x2 '" + avi + "'"), 0);
    EXPECT_THAT(text(out), HasSubstr("recorded    2 frames"));
    EXPECT_EQ(text(err), "") << "no progress line when standard error is no terminal";

    EXPECT_EQ(run("--module /nonexistent/libnothing.so -n 1 '" + avi + "'"), 1);
    EXPECT_THAT(text(err), StartsWith("error 1: Failed to load module"));
}

} // namespace
} // namespace zt5::test
