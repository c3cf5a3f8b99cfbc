// Speed of the AVI writer next to its bounds: each conversion it performs next to a memcpy that
// moves as many bytes, and the whole writer, loaded as a host loads it, next to a plain fwrite of
// the same frames. At the end every result is printed as a ratio to its bound (1.0: as fast as
// the bound).

#include <host/image_buffer.h>
#include <host/test_pattern.h>
#include <host/writer_module.h>
#include <img/fourcc.h>
#include <img/image.h>
#include <img/pfnc.h>
#include <img_pipe/transform.h>
#include <videowriter_avi/AviWriter.h>
#include <videowriter_avi/vidwrite_avi_convert.h>

// The pipeline's own row bands, for the bound of a banded copy.
#include "parallel.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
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

std::string case_name(const conversion_case& c, frame_size s)
{
    constexpr const char* formats[] = {"Auto", "RGB8", "RGB24", "RGB32", "Y800", "YUY2"};
    return fmt::format("{}{}->{}/{}x{}", c.pfnc, c.bayer_as_mono ? "(grey)" : "", formats[static_cast<int>(c.format)],
                       s.width, s.height);
}

std::size_t all_threads()
{
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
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

void convert_frames(benchmark::State& state, conversion_case c, frame_size s, std::size_t threads)
{
    const ImageType type = image_type(c, s);
    auto transform = zt5::vidwrite::select_transform(type, c.format, c.bayer_as_mono);
    if (!transform) {
        state.SkipWithError(transform.error().message().c_str());
        return;
    }
    img_pipe::transform_state_settings settings;
    settings.thread_count = threads;
    settings.pool = threads > 1 ? bench_pool() : nullptr;
    transform->state.reset(img_pipe::create_transform_state(settings));
    if (!transform->state || !img_pipe::can_transform(*transform->state, transform->dst_type, transform->src_type)) {
        state.SkipWithError("the pipeline cannot convert this pair");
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
        (void)zt5::vidwrite::AviWriter::convert_frame(source, *transform, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.width * s.height);
}

// A copy that moves as many bytes as the conversion: it reads and writes (source + destination)
// / 2 bytes, on the same pool and in the same row bands as the pipeline.
void copy_bytes(benchmark::State& state, conversion_case c, frame_size s, std::size_t threads)
{
    auto transform = zt5::vidwrite::select_transform(image_type(c, s), c.format, c.bayer_as_mono);
    if (!transform) {
        state.SkipWithError(transform.error().message().c_str());
        return;
    }
    const uint64_t bytes = (uint64_t{transform->src_type.buffer_size} + transform->dst_type.buffer_size) / 2;
    const auto row = static_cast<int32_t>((bytes + s.height - 1) / s.height);
    const img::img_type rows = img::make_img_type(img::fourcc::Y800, row, static_cast<int32_t>(s.height));
    std::vector<uint8_t> from(rows.buffer_size, 0x5A), to(rows.buffer_size);
    img::img_descriptor source = img::make_img_descriptor(rows, from.data());
    img::img_descriptor destination = img::make_img_descriptor(rows, to.data());
    const img_pipe::parallel::pool_handle handle{threads > 1 ? bench_pool() : nullptr, threads, threads};
    img_pipe::parallel::func_instance copy{[](img::img_descriptor& dst, img::img_descriptor& src) {
        std::memcpy(dst.planes[0].data, src.planes[0].data,
                    static_cast<std::size_t>(src.planes[0].pitch) * static_cast<std::size_t>(src.height));
    }};
    img_pipe::parallel::parallel_for_lines(handle, copy, destination, source);
    for (auto _ : state) {
        img_pipe::parallel::parallel_for_lines(handle, copy, destination, source);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.width * s.height);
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

// Keeps the real time of every run beside the console output.
class recording_reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> seconds;  // per iteration, by benchmark name
};

struct measured_pair
{
    std::string what;
    std::string measured;  // benchmark name
    std::string bound;     // benchmark name of its bound
    double units;          // megapixels or frames per iteration
    const char* unit;
};

void print_ratios(const std::map<std::string, double>& seconds, const std::vector<measured_pair>& pairs)
{
    std::printf("\n%-58s %14s %14s %8s\n", "measurement", "speed", "bound", "ratio");
    for (const auto& p : pairs) {
        const auto measured = seconds.find(p.measured);
        const auto bound = seconds.find(p.bound);
        if (measured == seconds.end() || bound == seconds.end()) {
            if (measured != bound) {
                std::printf("%-58s %14s\n", p.what.c_str(), "no result");
            }
            continue;
        }
        const double speed = p.units / measured->second;
        const double bound_speed = p.units / bound->second;
        std::printf("%-58s %9.1f %-4s %9.1f %-4s %8.2f\n", p.what.c_str(), speed, p.unit, bound_speed, p.unit,
                    speed / bound_speed);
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

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<measured_pair> pairs;

    for (const auto& s : sizes) {
        for (const auto& c : conversions) {
            for (const std::size_t threads : {std::size_t{1}, all_threads()}) {
                const std::string name = fmt::format("{}/threads:{}", case_name(c, s), threads);
                add_benchmark("convert/" + name, 0.2, convert_frames, c, s, threads);
                add_benchmark("memcpy/" + name, 0.2, copy_bytes, c, s, threads);
                pairs.push_back({"convert " + name, "convert/" + name, "memcpy/" + name,
                                 s.width * s.height / 1e6, "MP/s"});
            }
        }
    }

    const std::filesystem::path shm = fmt::format("/dev/shm/zt5avi-bench-{}.avi", ::getpid());
    const std::filesystem::path disk = std::filesystem::current_path() / fmt::format("zt5avi-bench-{}.avi", ::getpid());
    for (const auto& s : sizes) {
        for (const auto& c : recordings) {
            for (const auto& [where, file] : {std::pair{"shm", shm}, std::pair{"disk", disk}}) {
                const std::string name = fmt::format("{}/{}", case_name(c, s), where);
                add_benchmark("writer/" + name, 1.0, write_frames, c, s, file);
                add_benchmark("fwrite/" + name, 1.0, fwrite_frames, c, s, file);
                pairs.push_back({"write " + name, "writer/" + name, "fwrite/" + name, 1.0, "fps"});
            }
        }
    }

    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter.seconds, pairs);
    benchmark::Shutdown();
    return 0;
}
