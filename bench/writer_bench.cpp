// Speed of the AVI writer next to what a camera user could run instead: each conversion it
// performs next to the same conversion by OpenCV or libyuv (its peers) and next to a memcpy that
// moves as many bytes (its bound), on one thread and on all; and the whole writer, loaded as a
// host loads it, next to a plain fwrite of the same frames. At the end every result is printed
// in megapixels (or frames) per second with its ratio to the best peer and to the bound, with
// the gain of all threads over one. Also measured: the writer's bottom-up frames against top-down
// ones on cold buffers, and the cost of handing an empty banded job to the pool.

#include <host/image_buffer.h>
#include <host/test_pattern.h>
#include <host/writer_module.h>
#include <img/fourcc.h>
#include <img/image.h>
#include <img/pfnc.h>
#include <img_pipe/transform.h>
#include <platform/thread.h>
#include <videowriter_avi/AviWriter.h>
#include <videowriter_avi/vidwrite_avi_convert.h>

#include "peers.h"
#include "plain_threads.h"

// The pipeline's row bands, for the cost of handing a banded step to the pool.
#include "parallel.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace {

using zt5::ImageType;
using zt5::vidwrite::AviFileFormat;

struct frame_size
{
    uint32_t width, height;
};

constexpr frame_size sizes[] = {{1920, 1080}, {4096, 3000}};

// The conversions the writer performs: what Auto chooses for the formats it names, and the
// explicit choices for grey and Bayer cameras.
struct conversion_case
{
    const char* pfnc;
    AviFileFormat format;
    bool bayer_as_mono = false;
};

constexpr conversion_case conversions[] = {
    {"Mono8", AviFileFormat::RGB8},
    {"Mono10p", AviFileFormat::RGB8},
    {"Mono12Packed", AviFileFormat::RGB8},
    {"Mono12p", AviFileFormat::RGB8},
    {"Mono16", AviFileFormat::RGB8},
    {"BayerRG8", AviFileFormat::RGB24},
    {"BayerRG10p", AviFileFormat::RGB24},
    {"BayerRG12Packed", AviFileFormat::RGB24},
    {"BayerRG12p", AviFileFormat::RGB24},
    {"BayerRG16", AviFileFormat::RGB24},
    {"YUV422_8", AviFileFormat::YUY2},
    {"YUV422_8", AviFileFormat::RGB24},
    {"YUV422_8", AviFileFormat::RGB32},
    {"BGR8", AviFileFormat::RGB24},
    {"BGRa8", AviFileFormat::RGB32},
    {"Mono8", AviFileFormat::Y800},
    {"Mono8", AviFileFormat::RGB24},
    {"Mono8", AviFileFormat::RGB32},
    {"BayerRG8", AviFileFormat::RGB32},
    {"BayerRG16", AviFileFormat::RGB8, true},
};

// What the whole writer records (its Auto choices) and where.
constexpr conversion_case recordings[] = {
    {"Mono8", AviFileFormat::RGB8},
    {"BayerRG8", AviFileFormat::RGB24},
};

// Files are started anew after this many frames, so a long run needs little space.
constexpr uint32_t frames_per_file = 32;

std::string conversion_name(const conversion_case& c)
{
    constexpr const char* formats[] = {"Auto", "RGB8", "RGB24", "RGB32", "Y800", "YUY2"};
    return fmt::format("{}{}->{}", c.pfnc, c.bayer_as_mono ? "(grey)" : "", formats[static_cast<int>(c.format)]);
}

std::string size_name(frame_size s)
{
    return fmt::format("{}x{}", s.width, s.height);
}

std::string case_name(const conversion_case& c, frame_size s)
{
    return conversion_name(c) + "/" + size_name(s);
}

// The cores this process may run on (`taskset` narrows them), not every core of the machine.
std::size_t all_threads()
{
    return platform::usable_cores();
}

// One thread, and all when there are more (on one core, one measurement, not two alike).
std::vector<std::size_t> thread_counts()
{
    if (all_threads() == 1) {
        return {1};
    }
    return {1, all_threads()};
}

// One pool for every measurement on several threads, as the writer has one.
img_pipe::parallel::worker_thread_pool* bench_pool()
{
    static img_pipe::parallel::worker_thread_pool* const pool =
        img_pipe::parallel::create_work_pool({.name = "bench", .thread_count = all_threads()});
    return pool;
}

ImageType image_type(const conversion_case& c, frame_size s)
{
    return {img::pfnc_from_name(c.pfnc), s.width, s.height};
}

std::vector<std::byte> pattern_bytes(const ImageType& type)
{
    std::vector<std::byte> bytes(zt5::host::pattern_frame_bytes(type.pixel_format, type.width, type.height));
    if (bytes.empty() || !zt5::host::draw_test_pattern(type.pixel_format, type.width, type.height, 0, bytes, bytes.size() / type.height)) {
        throw std::runtime_error("no test pattern for this format");
    }
    return bytes;
}

// --- Conversions ----------------------------------------------------------------------------

// The writer's conversion of the case on `threads` threads of the bench pool; nothing (and the
// benchmark skipped) when there is none.
std::optional<zt5::vidwrite::AviTransform> prepare_transform(benchmark::State& state, conversion_case c, frame_size s,
                                                             std::size_t threads)
{
    auto transform = zt5::vidwrite::select_transform(image_type(c, s), c.format, c.bayer_as_mono);
    if (!transform) {
        state.SkipWithError(transform.error().message().c_str());
        return std::nullopt;
    }
    img_pipe::transform_state_settings settings;
    settings.thread_count = threads;
    settings.pool = threads > 1 ? bench_pool() : nullptr;
    transform->state.reset(img_pipe::create_transform_state(settings));
    if (!transform->state || !img_pipe::can_transform(*transform->state, transform->dst_type, transform->src_type)) {
        state.SkipWithError("the pipeline cannot convert this pair");
        return std::nullopt;
    }
    return std::move(*transform);
}

// The writer's conversion of a frame, back to back or at a camera's pace: each frame after the
// pool's threads have gone to sleep, as when frames arrive milliseconds apart (then only the
// conversion is timed).
void convert_frames(benchmark::State& state, conversion_case c, frame_size s, std::size_t threads, bool after_idle)
{
    const ImageType type = image_type(c, s);
    auto transform = prepare_transform(state, c, s, threads);
    if (!transform) {
        return;
    }
    auto source_bytes = pattern_bytes(type);
    const img::img_descriptor source =
        img::make_img_descriptor(transform->src_type, reinterpret_cast<uint8_t*>(source_bytes.data()));
    std::vector<std::byte> frame;
    // Once before timing: the first conversion builds tables and touches fresh pages.
    if (auto result = zt5::vidwrite::AviWriter::convert_frame(source, *transform, frame); !result.is_success()) {
        state.SkipWithError(result.message().c_str());
        return;
    }
    for (auto _ : state) {
        if (after_idle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto start = std::chrono::steady_clock::now();
        (void)zt5::vidwrite::AviWriter::convert_frame(source, *transform, frame);
        if (after_idle) {
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.width * s.height);
}

// The bytes a conversion reads and writes, halved: a copy of that many bytes moves as much.
uint64_t bound_bytes(const conversion_case& c, frame_size s)
{
    auto transform = zt5::vidwrite::select_transform(image_type(c, s), c.format, c.bayer_as_mono);
    if (!transform) {
        return 0;
    }
    return (uint64_t{transform->src_type.buffer_size} + transform->dst_type.buffer_size) / 2;
}

// A plain memcpy of as many bytes, cut into equal parts on threads that do nothing else.
void copy_bytes(benchmark::State& state, conversion_case c, frame_size s, std::size_t threads)
{
    const uint64_t bytes = bound_bytes(c, s);
    if (bytes == 0) {
        state.SkipWithError("no conversion");
        return;
    }
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    zt5::bench::plain_threads workers(threads);
    auto part = [&](std::size_t index, std::size_t count) {
        const uint64_t first = bytes * index / count;
        const uint64_t end = bytes * (index + 1) / count;
        std::memcpy(to.data() + first, from.data() + first, end - first);
    };
    workers.run(part);
    for (auto _ : state) {
        workers.run(part);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.width * s.height);
}

// A peer converting the same frames, each thread a part of the rows.
void peer_frames(benchmark::State& state, conversion_case c, frame_size s, std::size_t threads, zt5::bench::peer p)
{
    const ImageType type = image_type(c, s);
    const std::vector<std::byte> source = pattern_bytes(type);
    std::vector<uint8_t> destination(std::size_t{s.width} * s.height * p.dst_pixel_bytes);
    std::vector<uint8_t> scratch(std::size_t{s.width} * s.height * p.scratch_pixel_bytes);
    const zt5::bench::peer_frame frame{
        .src = reinterpret_cast<const uint8_t*>(source.data()),
        .src_stride = source.size() / s.height,
        .dst = destination.data(),
        .dst_stride = std::size_t{s.width} * p.dst_pixel_bytes,
        .scratch = scratch.data(),
        .scratch_stride = std::size_t{s.width} * p.scratch_pixel_bytes,
        .width = s.width,
        .height = s.height,
    };
    zt5::bench::plain_threads workers(threads);
    auto part = [&](std::size_t index, std::size_t count) {
        const zt5::bench::row_range rows = zt5::bench::rows_of_part(s.height, index, count);
        if (rows.first < rows.end) {
            p.rows(frame, rows.first, rows.end);
        }
    };
    workers.run(part);
    for (auto _ : state) {
        workers.run(part);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.width * s.height);
}

// --- Row order of the destination ---------------------------------------------------------

// Frames cycle through this many bytes of sources and destinations, more than the caches hold,
// so every conversion starts on cold buffers. One arena serves every case: its pages are touched
// once, not once for each run.
constexpr uint64_t cold_bytes = uint64_t{256} << 20;

std::byte* cold_arena()
{
    static const std::unique_ptr<std::byte[]> arena = [] {
        auto bytes = std::make_unique<std::byte[]>(cold_bytes);
        std::memset(bytes.get(), 0, cold_bytes);
        return bytes;
    }();
    return arena.get();
}

// The writer's conversion into destinations written bottom-up (as the writer stores RGB8, RGB24
// and RGB32) and top-down, on cold buffers: the same bytes either way, so the two should take
// the same time. The two alternate frame by frame, each timed on its own and each first in turn:
// run as two benchmarks, they differed by as much as this host moves whole runs (15 to 30 %).
// The counters are each direction's median frame, in seconds.
void convert_cold_frames(benchmark::State& state, conversion_case c, frame_size s, std::size_t threads)
{
    auto transform = prepare_transform(state, c, s, threads);
    if (!transform) {
        return;
    }
    const std::vector<std::byte> pattern = pattern_bytes(image_type(c, s));
    // Room for whole 64-byte lines, so that no two buffers share a cache line.
    auto lines = [](uint64_t bytes) { return (bytes + 63) / 64 * 64; };
    const uint64_t source_bytes = lines(transform->src_type.buffer_size);
    const uint64_t pair_bytes = source_bytes + lines(transform->dst_type.buffer_size);
    const uint64_t count = cold_bytes / pair_bytes;
    if (count < 2) {
        state.SkipWithError("the frames are too large for the cold arena");
        return;
    }
    std::byte* const arena = cold_arena();
    for (uint64_t i = 0; i < count; ++i) {
        std::memcpy(arena + i * pair_bytes, pattern.data(), pattern.size());
    }
    auto convert = [&](uint64_t i, bool bottom_up) {
        std::byte* const pair = arena + i * pair_bytes;
        const img::img_descriptor source =
            img::make_img_descriptor(transform->src_type, reinterpret_cast<uint8_t*>(pair));
        img::img_descriptor destination =
            img::make_img_descriptor(transform->dst_type, reinterpret_cast<uint8_t*>(pair + source_bytes));
        if (bottom_up) {
            destination = img::flip_vertically(destination);
        }
        return img_pipe::transform_pipe(*transform->state, destination, source, img_pipe::transform_pipe_config{});
    };
    if (!convert(0, true) || !convert(1, false)) {
        state.SkipWithError("the conversion failed");
        return;
    }
    std::vector<double> times[2];  // seconds per frame: [0] bottom-up, [1] top-down
    uint64_t next = 2 % count;  // two slots hold the largest frames (4096x3000 BGRa8)
    bool bottom_up_first = true;
    for (auto _ : state) {
        for (const bool bottom_up : {bottom_up_first, !bottom_up_first}) {
            const auto start = std::chrono::steady_clock::now();
            (void)convert(next, bottom_up);
            benchmark::ClobberMemory();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            times[bottom_up ? 0 : 1].push_back(took.count());
            next = (next + 1) % count;
        }
        bottom_up_first = !bottom_up_first;
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    if (!times[0].empty()) {
        state.counters["bottom_up_s"] = median(times[0]);
        state.counters["top_down_s"] = median(times[1]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * s.width * s.height);
}

// --- The pool ---------------------------------------------------------------------------------

// The cost of handing a banded step to the pool: an 8-band job whose bands do nothing, back to
// back, or each after the pool's threads have gone to sleep.
void dispatch_empty_job(benchmark::State& state, bool after_idle)
{
    constexpr std::size_t bands = 8;
    std::vector<uint8_t> pixels(1080);
    img::img_descriptor image = img::make_img_descriptor(img::make_img_type(img::fourcc::Y800, 1, 1080), pixels.data());
    img::img_descriptor source = image;
    const img_pipe::parallel::pool_handle handle{bench_pool(), bands, bands};
    img_pipe::parallel::func_instance nothing{[](img::img_descriptor&, img::img_descriptor&) {}};
    for (auto _ : state) {
        if (after_idle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto start = std::chrono::steady_clock::now();
        img_pipe::parallel::parallel_for_lines(handle, nothing, image, source);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// --- The machine's ceiling --------------------------------------------------------------------

// Arithmetic on the pixels of rows [first, end) of a 1920x1080 frame, touching no memory: what
// threads gain when nothing but the cores limits them. Sixteen chains of multiplies side by
// side, which the compiler turns into vector code as it does the kernels: cores that share
// their vector units (hyperthreads of one core) show it here, one chain alone would hide it.
constexpr frame_size ceiling_frame{1920, 1080};

uint64_t compute_rows(uint32_t first, uint32_t end) noexcept
{
    constexpr uint32_t chains = 16;
    uint32_t h[chains];
    for (uint32_t k = 0; k < chains; ++k) {
        h[k] = first + k;
    }
    for (uint32_t y = first; y < end; ++y) {
        for (uint32_t x = 0; x < ceiling_frame.width; x += chains) {
            for (uint32_t k = 0; k < chains; ++k) {
                h[k] = (h[k] ^ (x + k)) * 0x9E3779B1u + y;
            }
        }
    }
    uint64_t sum = 0;
    for (uint32_t k = 0; k < chains; ++k) {
        sum += h[k];
    }
    return sum;
}

// The arithmetic cut into equal parts on threads that do nothing else.
void compute_on_plain_threads(benchmark::State& state, std::size_t threads)
{
    zt5::bench::plain_threads workers(threads);
    std::atomic<uint64_t> sink{0};
    auto part = [&](std::size_t index, std::size_t count) {
        const zt5::bench::row_range rows = zt5::bench::rows_of_part(ceiling_frame.height, index, count);
        sink.fetch_xor(compute_rows(rows.first, rows.end), std::memory_order_relaxed);
    };
    for (auto _ : state) {
        workers.run(part);
    }
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ceiling_frame.width * ceiling_frame.height);
}

// The same arithmetic in the row bands of the module's pool, as a conversion step runs.
void compute_in_pool_bands(benchmark::State& state, std::size_t threads)
{
    std::vector<uint8_t> pixels(std::size_t{ceiling_frame.width} * ceiling_frame.height);
    img::img_descriptor image = img::make_img_descriptor(
        img::make_img_type(img::fourcc::Y800, ceiling_frame.width, ceiling_frame.height), pixels.data());
    img::img_descriptor source = image;
    const img_pipe::parallel::pool_handle handle{threads > 1 ? bench_pool() : nullptr, threads, threads};
    std::atomic<uint64_t> sink{0};
    img_pipe::parallel::func_instance band{[&](img::img_descriptor& dst, img::img_descriptor&) {
        const auto first = static_cast<uint32_t>((dst.planes[0].data - pixels.data()) / ceiling_frame.width);
        sink.fetch_xor(compute_rows(first, first + static_cast<uint32_t>(dst.height)), std::memory_order_relaxed);
    }};
    for (auto _ : state) {
        img_pipe::parallel::parallel_for_lines(handle, band, image, source);
    }
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ceiling_frame.width * ceiling_frame.height);
}

// The gain the band split allows: the frame's rows over the rows of its largest band.
double band_split_ceiling(std::size_t threads)
{
    const img_pipe::parallel::line_split split = img_pipe::parallel::split_line_range(ceiling_frame.height, threads);
    if (split.bands == 0) {
        return 1.0;
    }
    const uint64_t last = ceiling_frame.height - (split.bands - 1) * split.rows_per_band;
    return static_cast<double>(ceiling_frame.height) / static_cast<double>(std::max(split.rows_per_band, last));
}

void add_pool_benchmarks()
{
    // The recorded conversions at a camera's pace (a fixed count: the pauses, not the frames,
    // take the time), not printed in the tables: compare with the convert/ rows.
    for (const conversion_case& c : recordings) {
        for (const std::size_t threads : thread_counts()) {
            const std::string name = fmt::format("convert-after-idle/{}/threads:{}", case_name(c, sizes[0]), threads);
            benchmark::RegisterBenchmark(name.c_str(), convert_frames, c, sizes[0], threads, true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(200);
        }
    }
    for (const std::size_t threads : thread_counts()) {
        using runner = void (*)(benchmark::State&, std::size_t);
        for (const auto& [name, run] : {std::pair<const char*, runner>{"plain-threads", compute_on_plain_threads},
                                        std::pair<const char*, runner>{"pool-bands", compute_in_pool_bands}}) {
            benchmark::RegisterBenchmark(fmt::format("ceiling/{}/1920x1080/threads:{}", name, threads).c_str(), run,
                                         threads)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        }
    }
    benchmark::RegisterBenchmark("pool/empty-8-band-job/back-to-back", dispatch_empty_job, false)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2);
    // A fixed count: the pauses, not the jobs, take the time.
    benchmark::RegisterBenchmark("pool/empty-8-band-job/after-idle", dispatch_empty_job, true)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(1000);
}

// --- The whole writer -------------------------------------------------------------------------

zt5::host::WriterModule& writer_module()
{
    static const auto module = [] {
        auto loaded = zt5::host::WriterModule::load(ZT5_AVI_MODULE_PATH, ZT5_PLUGIN_LOG_CONFIG{});
        if (!loaded) {
            throw std::runtime_error(loaded.error().message());
        }
        return *loaded;
    }();
    return *module;
}

// Frames through the module as a host hands them over, files started anew every few frames
// (outside the measured time).
void write_frames(benchmark::State& state, conversion_case c, frame_size s, std::filesystem::path file)
{
    const ImageType type = image_type(c, s);
    auto writer = writer_module().create_writer();
    auto buffer = zt5::host::HostImageBuffer::create(type);
    if (!writer || !buffer || !zt5::host::draw_test_pattern(**buffer, 0)) {
        state.SkipWithError("no writer or frame");
        return;
    }
    auto begin = [&] { return (*writer)->begin_file(file, type, 30); };
    if (auto result = begin(); !result.is_success()) {
        state.SkipWithError(result.message().c_str());
        return;
    }
    // One frame before timing: the writer's first frame grows its buffers.
    if (auto result = (*writer)->add_frame_copy(**buffer); !result.is_success()) {
        state.SkipWithError(result.message().c_str());
        return;
    }
    uint32_t in_file = 1;
    for (auto _ : state) {
        if (in_file == frames_per_file) {
            state.PauseTiming();
            (void)(*writer)->finish_file();
            (void)begin();
            in_file = 0;
            state.ResumeTiming();
        }
        if (auto result = (*writer)->add_frame_copy(**buffer); !result.is_success()) {
            state.SkipWithError(result.message().c_str());
            break;
        }
        ++in_file;
    }
    (void)(*writer)->finish_file();
    std::filesystem::remove(file);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The stored frames' bytes written with fwrite, one call a frame, files started anew as above.
void fwrite_frames(benchmark::State& state, conversion_case c, frame_size s, std::filesystem::path file)
{
    const uint64_t v = zt5::vidwrite::avi_frame_byte_size(c.format, s.width, s.height);
    const std::vector<std::byte> frame(v, std::byte{0x5A});
    std::FILE* out = std::fopen(file.c_str(), "wb");
    uint32_t in_file = 0;
    for (auto _ : state) {
        if (in_file == frames_per_file) {
            state.PauseTiming();
            std::fclose(out);
            out = std::fopen(file.c_str(), "wb");
            in_file = 0;
            state.ResumeTiming();
        }
        if (out == nullptr || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size()) {
            state.SkipWithError("fwrite failed");
            break;
        }
        ++in_file;
    }
    if (out != nullptr) {
        std::fclose(out);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// --- Ratios ---------------------------------------------------------------------------------

// Keeps the real time of every run beside the console output: the shortest of the repetitions
// (--benchmark_repetitions), which a machine shared with other work disturbs least.
class recording_reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0) {
                continue;
            }
            record(run.run_name.function_name, run.real_accumulated_time / static_cast<double>(run.iterations));
            // The medians of the two directions' frames, kept under names of their own.
            const std::string& name = run.run_name.function_name;
            for (const auto& [counter, prefix] :
                 {std::pair{"bottom_up_s", "bottom-up/"}, std::pair{"top_down_s", "top-down/"}}) {
                if (const auto it = run.counters.find(counter); it != run.counters.end()) {
                    record(prefix + name.substr(name.find('/') + 1), it->second.value);
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> seconds;  // per iteration, by benchmark name

private:
    // Repetitions keep the fastest.
    void record(const std::string& name, double value)
    {
        const auto [it, added] = seconds.try_emplace(name, value);
        if (!added) {
            it->second = std::min(it->second, value);
        }
    }
};

// One conversion at one size and thread count: the module, its peers and its bound.
struct conversion_row
{
    std::string conversion;
    std::string size;
    std::size_t threads;
    double megapixels;
    std::string measured;                                     // benchmark name
    std::vector<std::pair<std::string, std::string>> peers;  // peer name, benchmark name
    std::string bound;                                        // benchmark name
};

// One conversion into a bottom-up and into a top-down destination.
struct direction_row
{
    std::string what;
    double megapixels;
    std::string bottom_up;  // benchmark name
    std::string top_down;   // benchmark name
};

// The whole writer next to fwrite.
struct writer_row
{
    std::string what;
    std::string measured;
    std::string bound;
};

std::optional<double> per_second(const std::map<std::string, double>& seconds, const std::string& name, double units)
{
    const auto it = seconds.find(name);
    if (it == seconds.end() || it->second <= 0) {
        return std::nullopt;
    }
    return units / it->second;
}

std::string speed_text(std::optional<double> speed)
{
    return speed ? fmt::format("{:.0f}", *speed) : "-";
}

std::string ratio_text(std::optional<double> speed, std::optional<double> bound)
{
    return speed && bound ? fmt::format("{:.2f}", *speed / *bound) : "-";
}

void print_conversions(const std::map<std::string, double>& seconds, const std::vector<conversion_row>& rows)
{
    std::printf("\nConversions, megapixels per second (peers and memcpy on threads that do nothing else)\n");
    std::printf("%-28s %-10s %7s %8s  %-30s %8s %6s %8s %6s\n", "conversion", "size", "threads", "module",
                "best peer", "peer", "ratio", "memcpy", "ratio");
    for (const conversion_row& r : rows) {
        const std::optional<double> module = per_second(seconds, r.measured, r.megapixels);
        std::optional<double> best;
        std::string best_name = "-";
        for (const auto& [name, benchmark_name] : r.peers) {
            const std::optional<double> speed = per_second(seconds, benchmark_name, r.megapixels);
            if (speed && (!best || *speed > *best)) {
                best = speed;
                best_name = name;
            }
        }
        const std::optional<double> bound = per_second(seconds, r.bound, r.megapixels);
        if (!module && !best && !bound) {
            continue;  // filtered out
        }
        std::printf("%-28s %-10s %7zu %8s  %-30s %8s %6s %8s %6s\n", r.conversion.c_str(), r.size.c_str(), r.threads,
                    speed_text(module).c_str(), best_name.c_str(), speed_text(best).c_str(),
                    ratio_text(module, best).c_str(), speed_text(bound).c_str(), ratio_text(module, bound).c_str());
    }
}

// Each conversion on all threads against itself on one, next to the same for its memcpy bound.
void print_scaling(const std::map<std::string, double>& seconds, const std::vector<conversion_row>& rows)
{
    std::printf("\nThreads that pay: all threads against one\n");
    std::printf("%-28s %-10s %7s %8s %8s %7s %8s\n", "conversion", "size", "threads", "1 thread", "all", "gain",
                "memcpy");
    for (const conversion_row& one : rows) {
        if (one.threads != 1) {
            continue;
        }
        for (const conversion_row& all : rows) {
            if (all.threads == 1 || all.conversion != one.conversion || all.size != one.size) {
                continue;
            }
            const std::optional<double> single = per_second(seconds, one.measured, one.megapixels);
            const std::optional<double> many = per_second(seconds, all.measured, all.megapixels);
            if (!single && !many) {
                continue;
            }
            const std::optional<double> bound_one = per_second(seconds, one.bound, one.megapixels);
            const std::optional<double> bound_all = per_second(seconds, all.bound, all.megapixels);
            std::printf("%-28s %-10s %7zu %8s %8s %7s %8s\n", one.conversion.c_str(), one.size.c_str(), all.threads,
                        speed_text(single).c_str(), speed_text(many).c_str(), ratio_text(many, single).c_str(),
                        ratio_text(bound_all, bound_one).c_str());
        }
    }
}

void print_directions(const std::map<std::string, double>& seconds, const std::vector<direction_row>& rows)
{
    std::printf("\nBottom-up against top-down destinations on cold buffers, megapixels per second\n");
    std::printf("%-52s %9s %9s %6s\n", "conversion", "bottom-up", "top-down", "ratio");
    for (const direction_row& r : rows) {
        const std::optional<double> up = per_second(seconds, r.bottom_up, r.megapixels);
        const std::optional<double> down = per_second(seconds, r.top_down, r.megapixels);
        if (!up && !down) {
            continue;
        }
        std::printf("%-52s %9s %9s %6s\n", r.what.c_str(), speed_text(up).c_str(), speed_text(down).c_str(),
                    ratio_text(up, down).c_str());
    }
}

// What the machine allows: the arithmetic on plain threads and in the pool's bands, with the
// gain of the band split itself (its largest band against the frame).
void print_ceiling(const std::map<std::string, double>& seconds)
{
    const std::size_t threads = all_threads();
    std::printf("\nCeiling: vector arithmetic on 1920x1080 rows only, megapixels per second (split allows %.2fx on %zu)\n",
                band_split_ceiling(threads), threads);
    std::printf("%-28s %8s %8s %7s\n", "threads", "1 thread", "all", "gain");
    const double megapixels = ceiling_frame.width * ceiling_frame.height / 1e6;
    for (const char* name : {"plain-threads", "pool-bands"}) {
        const std::optional<double> single =
            per_second(seconds, fmt::format("ceiling/{}/1920x1080/threads:1", name), megapixels);
        const std::optional<double> many =
            per_second(seconds, fmt::format("ceiling/{}/1920x1080/threads:{}", name, threads), megapixels);
        if (!single && !many) {
            continue;
        }
        std::printf("%-28s %8s %8s %7s\n", name, speed_text(single).c_str(), speed_text(many).c_str(),
                    ratio_text(many, single).c_str());
    }
}

void print_writers(const std::map<std::string, double>& seconds, const std::vector<writer_row>& rows)
{
    std::printf("\nThe whole writer, frames per second\n");
    std::printf("%-40s %8s %8s %6s\n", "recording", "writer", "fwrite", "ratio");
    for (const writer_row& r : rows) {
        const std::optional<double> writer = per_second(seconds, r.measured, 1.0);
        const std::optional<double> bound = per_second(seconds, r.bound, 1.0);
        if (!writer && !bound) {
            continue;
        }
        std::printf("%-40s %8s %8s %6s\n", r.what.c_str(), speed_text(writer).c_str(), speed_text(bound).c_str(),
                    ratio_text(writer, bound).c_str());
    }
}

// Files take longer to settle than conversions: the writer runs get more time.
template <class F, class... Args>
void add_benchmark(const std::string& name, double min_seconds, F f, Args... args)
{
    benchmark::RegisterBenchmark(name.c_str(), f, args...)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(min_seconds);
}

// Each conversion into a bottom-up destination next to the same into a top-down one.
std::vector<direction_row> add_direction_benchmarks()
{
    std::vector<direction_row> rows;
    for (const auto& s : sizes) {
        for (const auto& c : conversions) {
            if (c.format != AviFileFormat::RGB8 && c.format != AviFileFormat::RGB24 && c.format != AviFileFormat::RGB32) {
                continue;
            }
            for (const std::size_t threads : thread_counts()) {
                const std::string name = fmt::format("{}/threads:{}", case_name(c, s), threads);
                add_benchmark("directions/" + name, 0.4, convert_cold_frames, c, s, threads);
                rows.push_back({name, s.width * s.height / 1e6, "bottom-up/" + name, "top-down/" + name});
            }
        }
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    zt5::bench::peers_single_threaded();
    std::vector<conversion_row> conversion_rows;

    for (const auto& s : sizes) {
        for (const auto& c : conversions) {
            const uint32_t stored = zt5::vidwrite::fourcc_for_format(c.format);
            const std::vector<zt5::bench::peer> peers = zt5::bench::peers_for(c.pfnc, stored);
            for (const std::size_t threads : thread_counts()) {
                const std::string name = fmt::format("{}/threads:{}", case_name(c, s), threads);
                conversion_row row{conversion_name(c), size_name(s), threads, s.width * s.height / 1e6,
                                   "convert/" + name, {}, "memcpy/" + name};
                add_benchmark(row.measured, 0.2, convert_frames, c, s, threads, false);
                for (const zt5::bench::peer& p : peers) {
                    const std::string peer_name = fmt::format("peer:{}/{}", p.name, name);
                    add_benchmark(peer_name, 0.2, peer_frames, c, s, threads, p);
                    row.peers.emplace_back(p.name, peer_name);
                }
                add_benchmark(row.bound, 0.2, copy_bytes, c, s, threads);
                conversion_rows.push_back(std::move(row));
            }
        }
    }

    std::vector<writer_row> writer_rows;
    const std::filesystem::path shm = fmt::format("/dev/shm/zt5avi-bench-{}.avi", ::getpid());
    const std::filesystem::path disk = std::filesystem::current_path() / fmt::format("zt5avi-bench-{}.avi", ::getpid());
    for (const auto& s : sizes) {
        for (const auto& c : recordings) {
            for (const auto& [where, file] : {std::pair{"shm", shm}, std::pair{"disk", disk}}) {
                const std::string name = fmt::format("{}/{}", case_name(c, s), where);
                add_benchmark("writer/" + name, 1.0, write_frames, c, s, file);
                add_benchmark("fwrite/" + name, 1.0, fwrite_frames, c, s, file);
                writer_rows.push_back({name, "writer/" + name, "fwrite/" + name});
            }
        }
    }

    const std::vector<direction_row> direction_rows = add_direction_benchmarks();
    add_pool_benchmarks();

    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_conversions(reporter.seconds, conversion_rows);
    print_scaling(reporter.seconds, conversion_rows);
    print_ceiling(reporter.seconds);
    print_directions(reporter.seconds, direction_rows);
    print_writers(reporter.seconds, writer_rows);
    benchmark::Shutdown();
    return 0;
}
