/*
 * Drives AviLayout through write_headers, add_frame and finish, in that order, into memory files
 * and real files, and checks the result three ways. walk_avi parses the structure, expect_layout
 * and expect_frames compare it with the expected segments and frames, and ffprobe and ffmpeg read
 * it on their own. A layout's byte budget fixes how many frames each segment takes, so small
 * budgets force frequent segment changes. The fault tests use memory_file's fail_at, capacity and
 * lift_faults, and a forked child under a file size limit. They show that a failed step reports
 * 201, can be repeated, and leaves a file holding every frame added.
 */
#include "avi_test_support.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt5::test {
namespace {

using namespace vidwrite;
using ::testing::StartsWith;

using frame_list = std::vector<std::vector<std::byte>>;

// A segment budget that keeps the standard index placeholders of tiny frames small.
constexpr uint64_t small_budget = 4096;

// Frame k is test_image for index k, passed through stored_frame with the format's height, so
// every frame differs and can be matched later.
frame_list make_frames(const AviStreamFormat& f, uint32_t count)
{
    frame_list frames;
    for (uint32_t k = 0; k < count; ++k) {
        frames.push_back(stored_frame(f.file_format, f.height, test_image(f.file_format, f.width, f.height, k)));
    }
    return frames;
}

// Headers, the frames and the finish, each expected to succeed.
void write_avi(AviFileStream& stream, AviLayout& layout, const AviStreamFormat& f, const frame_list& frames)
{
    // An ASSERT inside this helper returns only from the helper; the failure is still recorded,
    // and the caller's checks then run on a partial file.
    ASSERT_TRUE(layout.write_headers(stream, f).is_success());
    for (const auto& frame : frames) {
        const auto result = layout.add_frame(stream, frame);
        ASSERT_TRUE(result.is_success()) << result.message();
    }
    const auto result = layout.finish(stream);
    ASSERT_TRUE(result.is_success()) << result.message();
}

void save(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint32_t> split(uint32_t frames, uint32_t per_segment)
{
    // Full segments come first, then the remainder: 10 frames at 3 per segment give 3, 3, 3, 1,
    // and 0 frames give a single empty segment.
    std::vector<uint32_t> segments(frames / per_segment, per_segment);
    segments.push_back(frames % per_segment);  // a full last segment is followed by an empty one
    return segments;
}

TEST(AviLayout, EveryFormatReadsBackWithBothReaders)
{
    struct row
    {
        AviStreamFormat format;
        const char* pix_fmt;         // as ffprobe reports the stream
        const char* decode_as;       // what ffmpeg converts to for the pixel comparison
    };
    const std::vector<row> rows{
        {{AviFileFormat::RGB8, 7, 5, 25}, "pal8", "bgr24"},  // odd size: padded chunks
        {{AviFileFormat::RGB24, 7, 5, 30}, "bgr24", "bgr24"},
        {{AviFileFormat::RGB32, 6, 4, 12.5}, "bgra", "bgra"},
        {{AviFileFormat::Y800, 7, 5, 60}, "gray", "gray"},
        {{AviFileFormat::YUY2, 8, 5, 25}, "yuyv422", "yuyv422"},
    };
    scratch_dir dir;
    for (const auto& r : rows) {
        const auto& f = r.format;
        SCOPED_TRACE(r.pix_fmt);
        const uint32_t per_segment = 2;
        const auto path = dir.path() / fmt::format("{}.avi", r.pix_fmt);
        const auto frames = make_frames(f, 5);
        {
            auto stream = AviFileStream::open(path);
            ASSERT_TRUE(stream);
            // A budget of exactly two frame sizes gives two frames per segment, so five frames
            // make segments of 2, 2 and 1.
            AviLayout layout{per_segment * avi_frame_byte_size(f.file_format, f.width, f.height)};
            write_avi(*stream, layout, f, frames);
        }
        const auto bytes = read_all(path);
        const auto walk = walk_avi(bytes);
        expect_layout(walk, {f, per_segment, {2, 2, 1}});
        expect_frames(bytes, walk, frames);

        const auto probe = ffprobe(path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.codec_name, "rawvideo");
        EXPECT_EQ(probe.pix_fmt, r.pix_fmt);
        EXPECT_EQ(probe.width, static_cast<int>(f.width));
        EXPECT_EQ(probe.height, static_cast<int>(f.height));
        EXPECT_EQ(probe.packets, 5);

        // The decoder shows the images top-down whatever the stored row order; grey frames
        // come out of the palette as B = G = R.
        std::vector<std::byte> expected;
        for (uint32_t k = 0; k < 5; ++k) {
            for (std::byte b : test_image(f.file_format, f.width, f.height, k)) {
                // RGB8 frames decode to bgr24 through the palette, so each stored grey byte
                // becomes three equal bytes; the other formats compare byte for byte.
                expected.insert(expected.end(), f.file_format == AviFileFormat::RGB8 ? 3 : 1, b);
            }
        }
        EXPECT_EQ(ffmpeg_decode(path, r.decode_as), expected);
    }
}

TEST(AviLayout, SegmentsChangeWhenFull)
{
    const AviStreamFormat f{AviFileFormat::Y800, 5, 3, 25};
    const uint32_t per_segment = 3;
    scratch_dir dir;
    for (const uint32_t count : {10u, 9u, 3u, 1u, 0u}) {
        SCOPED_TRACE(fmt::format("{} frames", count));
        const auto file = std::make_shared<memory_file>();
        auto stream = memory_stream(file);
        // 5 × 3 Y800 frames take 15 bytes, so a budget of 3 × 15 holds three per segment. The
        // counts cover full segments plus a remainder, an exact multiple, one segment, one frame
        // and none.
        AviLayout layout{per_segment * 15};
        const auto frames = make_frames(f, count);
        write_avi(stream, layout, f, frames);
        EXPECT_EQ(layout.frames_per_segment(), per_segment);
        EXPECT_EQ(layout.frame_count(), count);

        const auto walk = walk_avi(file->bytes);
        expect_layout(walk, {f, per_segment, split(count, per_segment)});
        expect_frames(file->bytes, walk, frames);

        const auto path = dir.path() / fmt::format("{}.avi", count);
        save(path, file->bytes);
        const auto probe = ffprobe(path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.packets, count);
    }
}

TEST(AviLayout, FramesPerSegmentFillOneGiB)
{
    struct row
    {
        AviStreamFormat format;
        uint32_t frames_per_segment;
    };
    // The default budget of 2^30 bytes divided by the frame size, rounded down: 1280 × 1024 =
    // 1310720 bytes gives 819, 1920 × 1080 × 4 = 8294400 gives 129, and 32766 × 16384 × 2 =
    // 1073676288 gives 1.
    const std::vector<row> rows{
        {{AviFileFormat::Y800, 1280, 1024, 25}, 819},
        {{AviFileFormat::RGB32, 1920, 1080, 25}, 129},
        {{AviFileFormat::YUY2, 32766, 16384, 25}, 1},
    };
    for (const auto& r : rows) {
        const auto file = std::make_shared<memory_file>();
        auto stream = memory_stream(file);
        AviLayout layout;
        ASSERT_TRUE(layout.write_headers(stream, r.format).is_success());
        EXPECT_EQ(layout.frames_per_segment(), r.frames_per_segment);
        ASSERT_TRUE(layout.finish(stream).is_success());
        const auto walk = walk_avi(file->bytes);
        // A file finished with no frames still has one segment, which is empty.
        expect_layout(walk, {r.format, r.frames_per_segment, {0}});
    }
}

TEST(AviLayout, RefusesWhatTheLayoutCannotHold)
{
    const std::string empty = "The frames of an AVI file cannot be empty";
    const std::string wide = "The width of frames in an AVI file cannot exceed 32767";
    const std::string high = "The height of frames in an AVI file cannot exceed 32767";
    const std::string size = "The frames of an AVI file must have 12 to 1073741824 bytes, these have ";
    const std::string rate = "The frame rate of an AVI file must be finite and at least 0.001, not ";
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct row
    {
        AviStreamFormat format;
        std::string message;  // what the message starts with; empty: accepted
    };
    // Sides may not exceed 32767, and when both are too large the width is reported. Frames must
    // hold 12 to 2^30 bytes: 3 × 3 Y800 gives 9 and fails, while 4 × 3 gives 12 and passes. 32767
    // × 8192 × 4 = 1073709056 fits, while one more row gives 1073840124. YUY2 needs an even width,
    // Auto and 6 have no layout, and the rate must be finite and at least 0.001.
    const std::vector<row> rows{
        {{AviFileFormat::Y800, 0, 5, 25}, empty},
        {{AviFileFormat::Y800, 5, 0, 25}, empty},
        {{AviFileFormat::Y800, 32768, 1, 25}, wide},
        {{AviFileFormat::Y800, 4294967295u, 4294967295u, 25}, wide},
        {{AviFileFormat::Y800, 1, 32768, 25}, high},
        {{AviFileFormat::Y800, 32767, 4, 25}, ""},
        {{AviFileFormat::Y800, 3, 3, 25}, size + "9"},
        {{AviFileFormat::Y800, 4, 3, 25}, ""},
        {{AviFileFormat::RGB32, 32767, 8192, 25}, ""},
        {{AviFileFormat::RGB32, 32767, 8193, 25}, size + "1073840124"},
        {{AviFileFormat::YUY2, 32766, 32767, 25}, size + "2147287044"},
        {{AviFileFormat::YUY2, 7, 4, 25}, "The width of YUY2 frames in an AVI file must be a multiple of 2, not 7"},
        {{AviFileFormat::YUY2, 6, 1, 25}, ""},
        {{AviFileFormat::Auto, 8, 8, 25}, "No AVI layout for file format 0"},
        {{static_cast<AviFileFormat>(6), 8, 8, 25}, "No AVI layout for file format 6"},
        {{AviFileFormat::Y800, 8, 8, 0}, rate + "0"},
        {{AviFileFormat::Y800, 8, 8, -25}, rate + "-25"},
        {{AviFileFormat::Y800, 8, 8, nan}, rate + "nan"},
        {{AviFileFormat::Y800, 8, 8, inf}, rate + "inf"},
        {{AviFileFormat::Y800, 8, 8, 0.0009}, rate + "0.0009"},
        {{AviFileFormat::Y800, 8, 8, 0.001}, ""},
        {{AviFileFormat::Y800, 8, 8, 1e12}, ""},
    };
    for (const auto& r : rows) {
        const auto& f = r.format;
        SCOPED_TRACE(fmt::format("{} {}x{} at {}", static_cast<int>(f.file_format), f.width, f.height, f.fps));
        // check_stream_format and write_headers must agree: both accept, or both refuse with code
        // 7, and a refused stream leaves the file empty.
        const auto checked = check_stream_format(f);
        const auto file = std::make_shared<memory_file>();
        auto stream = memory_stream(file);
        AviLayout layout{small_budget};
        const auto written = layout.write_headers(stream, f);
        if (r.message.empty()) {
            EXPECT_TRUE(checked.is_success()) << checked.message();
            EXPECT_TRUE(written.is_success()) << written.message();
            continue;
        }
        EXPECT_EQ(checked.code(), 7);
        EXPECT_THAT(checked.message(), StartsWith(r.message));
        EXPECT_EQ(written.code(), 7);
        EXPECT_TRUE(file->bytes.empty()) << "a refused stream wrote bytes";
    }

    // The dimension check alone, for callers that test before choosing a format.
    EXPECT_TRUE(check_frame_dimensions(32767, 32767).is_success());
    // check_frame_dimensions gives the same messages as the full check, and at 0 × 0 the
    // empty-frame message comes first.
    EXPECT_EQ(check_frame_dimensions(32768, 1).message(), wide);
    EXPECT_EQ(check_frame_dimensions(1, 32768).message(), high);
    EXPECT_THAT(check_frame_dimensions(0, 0).message(), StartsWith(empty));
}

TEST(AviLayout, HeaderFieldsSaturateAt32Bits)
{
    struct row
    {
        AviStreamFormat format;
        uint32_t micro_sec_per_frame, max_bytes_per_sec, rate;
    };
    // For 7 × 5 frames of 35 bytes, micro_sec_per_frame is 10^6 / fps with the fraction dropped:
    // 29.97 gives 33366 and 0.00105 gives 952380952. max_bytes_per_sec is bytes × fps, 875 at 25
    // and 1048 at 29.97, and rate is fps × 1000, 29970. Each stops at 4294967295, and 1e12 gives a
    // frame time of 0.
    const std::vector<row> rows{
        {{AviFileFormat::Y800, 7, 5, 25}, 40000, 875, 25000},
        {{AviFileFormat::Y800, 7, 5, 29.97}, 33366, 1048, 29970},
        {{AviFileFormat::Y800, 7, 5, 0.001}, 1000000000, 0, 1},
        {{AviFileFormat::Y800, 7, 5, 0.00105}, 952380952, 0, 1},
        {{AviFileFormat::Y800, 7, 5, 5e6}, 0, 175000000, 4294967295u},
        {{AviFileFormat::Y800, 8, 8, 1e12}, 0, 4294967295u, 4294967295u},
        {{AviFileFormat::Y800, 32767, 32767, 30}, 33333, 4294967295u, 30000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format.fps);
        const auto file = std::make_shared<memory_file>();
        auto stream = memory_stream(file);
        AviLayout layout{small_budget};
        ASSERT_TRUE(layout.write_headers(stream, r.format).is_success());
        ASSERT_TRUE(layout.finish(stream).is_success());
        const auto walk = walk_avi(file->bytes);
        EXPECT_TRUE(walk.problems.empty());
        EXPECT_EQ(walk.headers.micro_sec_per_frame, r.micro_sec_per_frame);
        EXPECT_EQ(walk.headers.max_bytes_per_sec, r.max_bytes_per_sec);
        EXPECT_EQ(walk.headers.rate, r.rate);
    }
}

TEST(AviLayout, NoSegmentPastTheSuperIndex)
{
    const AviStreamFormat f{AviFileFormat::Y800, 4, 3, 25};
    const auto file = std::make_shared<memory_file>();
    auto stream = memory_stream(file);
    AviLayout layout{12};  // one frame per segment
    ASSERT_TRUE(layout.write_headers(stream, f).is_success());
    // Exactly avi_max_segments frames fill every slot of the super index, one frame each.
    const auto frames = make_frames(f, avi_max_segments);
    for (const auto& frame : frames) {
        ASSERT_TRUE(layout.add_frame(stream, frame).is_success());
    }
    const auto before = file->bytes;
    // The next frame would need one more segment. It is refused with code 1 before any byte is
    // written, and the file can still be finished.
    const auto refused = layout.add_frame(stream, frames[0]);
    EXPECT_EQ(refused.code(), 1);
    EXPECT_EQ(refused.message(), "The AVI file cannot hold more than 1024 segments");
    EXPECT_EQ(file->bytes, before) << "the refused frame wrote bytes";
    ASSERT_TRUE(layout.finish(stream).is_success());

    const auto walk = walk_avi(file->bytes);
    expect_layout(walk, {f, 1, std::vector<uint32_t>(avi_max_segments, 1)});
    expect_frames(file->bytes, walk, frames);
    scratch_dir dir;
    save(dir.path() / "full.avi", file->bytes);
    EXPECT_EQ(ffprobe(dir.path() / "full.avi").packets, avi_max_segments);
}

TEST(AviLayout, CallsOutOfOrderOrWithAnotherFrameSize)
{
    const AviStreamFormat f{AviFileFormat::Y800, 4, 3, 25};
    const auto file = std::make_shared<memory_file>();
    auto stream = memory_stream(file);
    AviLayout layout{small_budget};
    const std::vector<std::byte> frame(12);
    // Before write_headers, both add_frame and finish refuse with code 3.
    EXPECT_EQ(layout.add_frame(stream, frame).code(), 3);
    EXPECT_EQ(layout.finish(stream).code(), 3);

    ASSERT_TRUE(layout.write_headers(stream, f).is_success());
    const auto size_before = file->bytes.size();
    // A 13-byte frame where 12 bytes are expected is refused with code 7 and writes nothing; a
    // correct frame is still accepted afterwards.
    EXPECT_EQ(layout.add_frame(stream, std::vector<std::byte>(13)).code(), 7);
    EXPECT_EQ(file->bytes.size(), size_before);
    EXPECT_TRUE(layout.add_frame(stream, frame).is_success());
    EXPECT_TRUE(layout.finish(stream).is_success());
    // After a successful finish, the layout accepts neither another finish nor another frame.
    EXPECT_EQ(layout.finish(stream).code(), 3);
    EXPECT_EQ(layout.add_frame(stream, frame).code(), 3);
}

// Headers, frames and finish; a step that fails must report 201 and, once the fault is
// lifted, succeed when repeated.
struct faulty_run
{
    // The file's bytes after the finish; left empty when the headers failed.
    std::vector<std::byte> bytes;
    // Steps that failed once and then succeeded after lift_faults.
    int failures = 0;
    bool headers_failed = false;
    // How many file operations the run made; the reference run's count bounds the fail_at sweep.
    int64_t operations = 0;
};

faulty_run run_with_faults(const std::shared_ptr<memory_file>& file, const AviStreamFormat& f, uint64_t budget,
                           const frame_list& frames)
{
    faulty_run run;
    auto stream = memory_stream(file);
    AviLayout layout{budget};
    // Runs a step. On failure it expects 201 with the write message, lifts the faults and runs the
    // same call once more, which must then succeed.
    const auto step = [&](auto&& call) {
        auto result = call();
        if (!result.is_success()) {
            ++run.failures;
            EXPECT_EQ(result.code(), 201);
            EXPECT_THAT(result.message(), StartsWith("Failed to write to AVI file: "));
            file->lift_faults();
            result = call();
            EXPECT_TRUE(result.is_success()) << "repeated step: " << result.message();
        }
    };
    const auto headers = layout.write_headers(stream, f);
    // A failed write_headers is not repeated: the run stops, is marked, and the sweeps skip it.
    if (!headers.is_success()) {
        EXPECT_EQ(headers.code(), 201);
        run.headers_failed = true;
        return run;
    }
    for (const auto& frame : frames) {
        step([&] { return layout.add_frame(stream, frame); });
    }
    step([&] { return layout.finish(stream); });
    // Repeated steps must not count a frame twice: the count matches the frames given.
    EXPECT_EQ(layout.frame_count(), frames.size());
    run.bytes = file->bytes;
    run.operations = file->operations;
    return run;
}

TEST(AviLayoutFaults, EveryFailedStepCanBeRepeated)
{
    const AviStreamFormat f{AviFileFormat::Y800, 5, 3, 25};
    for (const uint32_t count : {7u, 6u}) {  // the last segment partly filled, and full
        SCOPED_TRACE(fmt::format("{} frames", count));
        const auto frames = make_frames(f, count);
        // The fault-free run gives the expected bytes and the number of operations to sweep.
        const auto reference = run_with_faults(std::make_shared<memory_file>(), f, 3 * 15, frames);
        ASSERT_EQ(reference.failures, 0);
        int after_headers = 0;
        int failed_steps = 0;
        for (int64_t k = 0; k < reference.operations; ++k) {
            const auto file = std::make_shared<memory_file>();
            // Each run fails at operation k only; step's lift_faults clears the fault before the
            // repeat.
            file->fail_at = k;
            const auto run = run_with_faults(file, f, 3 * 15, frames);
            if (run.headers_failed) {
                continue;
            }
            ++after_headers;
            failed_steps += run.failures;
            // A failed write of the room taken ahead fails nothing when the required part fit.
            EXPECT_LE(run.failures, 1) << "operation " << k;
            // Whichever operation failed, the finished file must equal the reference byte for
            // byte.
            ASSERT_EQ(run.bytes, reference.bytes) << "failure at operation " << k;
        }
        EXPECT_GT(after_headers, 30);
        // Only the two writes of the room taken ahead after the headers can fail harmlessly.
        EXPECT_LE(after_headers - failed_steps, 2);
    }
}

TEST(AviLayoutFaults, FullDiskAtEveryOffsetCanBeRepeated)
{
    const AviStreamFormat f{AviFileFormat::Y800, 5, 3, 25};
    const auto frames = make_frames(f, 6);
    const auto reference = run_with_faults(std::make_shared<memory_file>(), f, 3 * 15, frames);
    // The headers are followed by the room the first segment's indexes take when it is empty.
    const auto headers_end = walk_avi(reference.bytes).segments.at(0).movi_type_position + 4 + 32 + 8;
    // Tries every capacity from the end of the headers up to one byte short of the full file, so
    // the disk fills at each offset. After lift_faults the step is repeated, and the bytes must
    // match the reference.
    for (auto capacity = static_cast<int64_t>(headers_end); capacity < std::ssize(reference.bytes); ++capacity) {
        const auto file = std::make_shared<memory_file>();
        file->capacity = capacity;
        const auto run = run_with_faults(file, f, 3 * 15, frames);
        // Capacities start where the headers and the empty segment's indexes end, so write_headers
        // is expected to fit.
        ASSERT_FALSE(run.headers_failed);
        ASSERT_EQ(run.bytes, reference.bytes) << "disk full at " << capacity;
    }
}

// The finish fails at each of its operations; the host then adds one more frame and finishes.
// A segment the failed finish had closed stays as it is, and the frame begins the next one.
TEST(AviLayoutFaults, AFrameAfterAFailedFinishContinuesTheFile)
{
    const AviStreamFormat f{AviFileFormat::Y800, 5, 3, 25};
    const auto frames = make_frames(f, 5);
    const auto reference = run_with_faults(std::make_shared<memory_file>(), f, 3 * 15, frames);
    int continued = 0;
    int next_segment = 0;
    // k counts operations into the finish. The loop ends at the first k where the finish no longer
    // fails, which must lie past the tenth.
    for (int64_t k = 0;; ++k) {
        const auto file = std::make_shared<memory_file>();
        auto stream = memory_stream(file);
        AviLayout layout{3 * 15};
        ASSERT_TRUE(layout.write_headers(stream, f).is_success());
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(layout.add_frame(stream, frames[i]).is_success());
        }
        file->fail_at = file->operations + k;
        if (layout.finish(stream).is_success()) {
            EXPECT_GT(k, 10);
            break;
        }
        file->lift_faults();
        // After the failed finish, one more frame and a second finish must both succeed.
        ASSERT_TRUE(layout.add_frame(stream, frames[4]).is_success());
        ASSERT_TRUE(layout.finish(stream).is_success());
        SCOPED_TRACE(fmt::format("finish failed at its operation {}", k));
        // Two outcomes are possible. The file may equal the reference, five frames in segments of
        // 3 and 2. Otherwise the failed finish had closed the second segment with its one frame,
        // so the fifth frame opens a third segment: 3, 1, 1.
        if (file->bytes == reference.bytes) {
            ++continued;
            continue;
        }
        ++next_segment;
        const auto walk = walk_avi(file->bytes);
        expect_layout(walk, {f, 3, {3, 1, 1}});
        expect_frames(file->bytes, walk, frames);
    }
    // Both outcomes must occur for several fault positions.
    EXPECT_GT(continued, 3);
    EXPECT_GT(next_segment, 3);
}

// Frames added under a limit on the file's size, as a full disk gives it: from the first frame
// that fails, every frame fails; the finish completes in room the frames took with them, and the
// file holds every frame that was added. The results, one per frame: true for success.
std::vector<bool> add_until_full(AviFileStream& stream, AviLayout& layout, const frame_list& frames)
{
    std::vector<bool> added;
    for (const auto& frame : frames) {
        const auto result = layout.add_frame(stream, frame);
        // A frame either succeeds or fails with 201, the write error; no other code is accepted.
        EXPECT_TRUE(result.is_success() || result.code() == 201) << result.message();
        added.push_back(result.is_success());
    }
    return added;
}

// Frames added into a memory file of `limit` bytes, then finished: what add_until_full gave.
std::vector<bool> fill_memory_file(const std::shared_ptr<memory_file>& file, const AviStreamFormat& f,
                                   uint64_t budget, int64_t limit, const frame_list& frames)
{
    file->capacity = limit;
    auto stream = memory_stream(file);
    AviLayout layout{budget};
    EXPECT_TRUE(layout.write_headers(stream, f).is_success());
    const std::vector<bool> added = add_until_full(stream, layout, frames);
    // kept counts the successes, and the check below requires them to be the first kept frames, so
    // the failures form a tail.
    const auto kept = static_cast<uint32_t>(std::ranges::count(added, true));
    EXPECT_TRUE(std::all_of(added.begin(), added.begin() + kept, std::identity{})) << "a frame failed before others";
    const auto finished = layout.finish(stream);
    // The finish must succeed after frames have failed, and the file then holds exactly the kept
    // frames, in segments as split gives them.
    EXPECT_TRUE(finished.is_success()) << finished.message();
    EXPECT_EQ(layout.frame_count(), kept);
    const auto per_segment = layout.frames_per_segment();
    const auto walk = walk_avi(file->bytes);
    expect_layout(walk, {f, per_segment, split(kept, per_segment)});
    expect_frames(file->bytes, walk, frame_list(frames.begin(), frames.begin() + kept));
    return added;
}

TEST(AviLayoutFaults, FullDiskKeepsEveryFrameAdded)
{
    struct row
    {
        const char* what;
        AviStreamFormat format;
        uint64_t budget;
        uint32_t count;
        int64_t limit;  // the headers take about 18,000 bytes
    };
    // Large frames reach the limit within a few frames. Small frames under avi_segment_bytes all
    // fall in the first segment. A budget of 100 small frames makes later segments begin before
    // the limit.
    const std::vector<row> rows{
        {"large frames", {AviFileFormat::Y800, 64, 64, 25}, 8 * 4096, 6, 30000},
        {"small frames", {AviFileFormat::Y800, 6, 2, 25}, avi_segment_bytes, 1000, 30000},
        {"small frames, later segment", {AviFileFormat::Y800, 6, 2, 25}, 100 * 12, 1000, 30000},
    };
    scratch_dir dir;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto& f = r.format;
        const auto frames = make_frames(f, r.count);
        const auto file = std::make_shared<memory_file>();
        const std::vector<bool> added = fill_memory_file(file, f, r.budget, r.limit, frames);
        const auto kept = std::ranges::count(added, true);
        // The limit must fall after the first frame and before the last.
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, r.count);

        // The same on a real file whose size the system limits, read back by ffprobe.
        const auto path = dir.path() / "limited.avi";
        // The real-file run happens in a forked child, so the file size limit set there does not
        // affect the test process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the child.
            std::signal(SIGXFSZ, SIG_IGN);
            // The soft and hard limits both equal the memory file's capacity, so the real file
            // should fail at the same frames.
            const rlimit rl{static_cast<rlim_t>(r.limit), static_cast<rlim_t>(r.limit)};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            auto real = AviFileStream::open(path);
            AviLayout limited{r.budget};
            // Exit codes 10, 11 and 12 tell which stage failed: opening or the headers, a success
            // pattern that differs from the memory run, or the finish. _exit leaves the child
            // without running the parent's exit handlers.
            if (!real || !limited.write_headers(*real, f).is_success()) {
                ::_exit(10);
            }
            if (add_until_full(*real, limited, frames) != added) {
                ::_exit(11);
            }
            ::_exit(limited.finish(*real).is_success() ? 0 : 12);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // The limited real file must equal the memory file byte for byte, and ffprobe must count
        // only the kept frames.
        EXPECT_EQ(read_all(path), file->bytes);
        const auto probe = ffprobe(path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.packets, kept);
    }

    // Every limit over a stretch of two-frame segments: the disk also fills while a segment
    // closes and the next begins.
    const AviStreamFormat f{AviFileFormat::RGB24, 4, 1, 25};
    const auto frames = make_frames(f, 12);
    const auto empty = std::make_shared<memory_file>();
    // A finish with no frames and no limit gives the size of the headers and the empty indexes,
    // which is where the sweep starts.
    fill_memory_file(empty, f, 2 * 12, std::numeric_limits<int64_t>::max(), {});
    // The headers, then the room the first segment's indexes take when it is empty.
    const auto first_limit = static_cast<int64_t>(walk_avi(empty->bytes).segments.at(0).movi_type_position + 4 + 40);
    // 4 × 1 RGB24 frames take 12 bytes and a budget of 2 × 12 gives two per segment, so 800
    // consecutive limits cross several segment changes. The sweep stops at the first failing
    // limit, so one fault is not reported 800 times.
    for (int64_t limit = first_limit; limit < first_limit + 800; ++limit) {
        SCOPED_TRACE(fmt::format("limit {}", limit));
        fill_memory_file(std::make_shared<memory_file>(), f, 2 * 12, limit, frames);
        if (HasFailure()) {
            break;
        }
    }
}

// A recording that is killed keeps the segments it closed: the super index, the frame counts and
// the segments' lists describe them, whatever the unfinished segment after them holds.
TEST(AviLayoutFaults, AKilledRecordingKeepsItsClosedSegments)
{
    const AviStreamFormat f{AviFileFormat::RGB24, 4, 3, 25};
    const uint32_t per_segment = 3;
    const auto frames = make_frames(f, 11);
    scratch_dir dir;
    for (const uint32_t count : {4u, 6u, 7u}) {
        SCOPED_TRACE(fmt::format("killed after {} frames", count));
        const auto file = std::make_shared<memory_file>();
        {
            // The stream and layout go out of scope without finish, leaving the file as a killed
            // recording would.
            auto stream = memory_stream(file);
            AviLayout layout{per_segment * 36};
            ASSERT_TRUE(layout.write_headers(stream, f).is_success());
            for (uint32_t k = 0; k < count; ++k) {
                ASSERT_TRUE(layout.add_frame(stream, frames[k]).is_success());
            }
        }
        // The segment of the last frame is still open (a segment closes when the next frame comes).
        const uint32_t closed = (count - 1) / per_segment * per_segment;
        // walk_avi is told the file was killed, and expect_layout then expects only the closed
        // segments.
        const auto walk = walk_avi(file->bytes, avi_file_state::killed);
        expect_layout(walk, {f, per_segment, std::vector<uint32_t>(closed / per_segment, per_segment)});
        expect_frames(file->bytes, walk, frame_list(frames.begin(), frames.begin() + closed));

        // ffprobe takes the closed frames from the headers and the indexes; it also finds the
        // frames after them.
        const auto path = dir.path() / fmt::format("killed{}.avi", count);
        save(path, file->bytes);
        const auto probe = ffprobe(path);
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.frames, closed);
        EXPECT_GE(probe.packets, closed);
        std::vector<std::byte> expected;
        for (uint32_t k = 0; k < closed; ++k) {
            const auto image = test_image(f.file_format, f.width, f.height, k);
            expected.insert(expected.end(), image.begin(), image.end());
        }
        const auto decoded = ffmpeg_decode(path, "bgr24");
        // Only the closed frames are compared; the decode may return more frames after them.
        ASSERT_GE(decoded.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.begin()));
    }
}

} // namespace
} // namespace zt5::test
