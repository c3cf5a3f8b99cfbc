/*
 * Checks how the `functions` entry points pick a kernel, split work into row bands and report
 * failure. Fake kernels, one template per kind, write their numeric id, the height they were given
 * and their parameters into one shared `calls` log through the global `seen` pointer. The fixture
 * sets up two fake tables, levels 8 and 1, in a state backed by a four-thread pool, so each test
 * can read which table served a call and how it was split. The last test uses the real tables to
 * show that any refusing kernel leaves the destination bytes unchanged.
 */
#include "functions.h"
#include "profiler.h"
#include "test_image.h"
#include "transform_test_support.h"
#include "transform_state.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;

// What the fake kernels saw.
struct calls
{
    // Kernels may run on pool threads at the same time, so every write to `runs` and `last_params`
    // goes through this mutex.
    std::mutex m;
    std::vector<std::pair<int, int32_t>> runs;  // kernel id, band height
    transform_params last_params;

    // Kernels that take no parameters pass nothing, so `last_params` goes back to a default value;
    // only the latest call's parameters are kept.
    void add(int id, int32_t height, const transform_params& p = {})
    {
        std::lock_guard l(m);
        runs.emplace_back(id, height);
        last_params = p;
    }
};
// Set by the fixture constructor and cleared by its destructor; the fake kernels dereference it
// without checking, so they may only run while a fixture is alive.
calls* seen = nullptr;

// Entry kernel: logs `dst.height`, which is the band height when the call was split into bands and
// the full height otherwise.
template <int Id>
void entry(const img::img_descriptor& dst, const img::img_descriptor&, const transform_params& p)
{
    seen->add(Id, dst.height, p);
}

// Checked kernel that always accepts its images after logging them.
template <int Id>
bool checked(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& p)
{
    entry<Id>(dst, src, p);
    return true;
}

// Refuses the last row band of an image, or the whole image when it is not split.
template <int Id>
bool refuses_last_band(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& p)
{
    entry<Id>(dst, src, p);
    // A split band has `rows_below` set in every band except the last, so only the last band, or a
    // single unsplit image, returns false.
    return (src.flags & img::descriptor_flags::rows_below) != 0;
}

// Selector kernels get no parameters, so this logs a default `transform_params`.
template <int Id>
bool selected(const img::img_descriptor& dst, const img::img_descriptor&)
{
    seen->add(Id, dst.height);
    return true;
}

// Refuses its first call after `first_refusal` is set, whichever band or strip that is.
std::atomic<bool> first_refusal{false};

template <int Id>
bool refuses_once(const img::img_descriptor& dst, const img::img_descriptor&)
{
    seen->add(Id, dst.height);
    // `exchange` reads the flag and clears it in one step, so among calls running at once only one
    // sees true and refuses; every later call returns true.
    return !first_refusal.exchange(false);
}

// Whole-image operation; logs the height and the parameters built by the calling function.
template <int Id>
void image_op(const img::img_descriptor& image, const transform_params& p)
{
    seen->add(Id, image.height, p);
}

// Slot operation; the third descriptor is ignored, and only the image height and the parameters
// are logged.
template <int Id>
void slot_op(const img::img_descriptor& image, const transform_params& p, const img::img_descriptor&)
{
    seen->add(Id, image.height, p);
}

// Fields: dst, src, minimum width and height, width and height step. The NEON entry needs widths
// that are multiples of 4, while the generic one takes any size.
constexpr conversion_entry neon_entries[] = {{BGR4, Y800, 4, 1, 4, 1, entry<1>}};
constexpr conversion_entry c_entries[] = {{BGR4, Y800, 1, 1, 1, 1, entry<2>}};
entry_span neon_span() { return neon_entries; }
entry_span c_span() { return c_entries; }
constexpr entry_span_function neon_spans[] = {neon_span};
// The null first slot sits ahead of `c_span`. Since the generic entry is reached in the first
// test, the lookup moves past empty slots.
constexpr entry_span_function c_spans[] = {nullptr, c_span};

// Accepts ADI1 from P180 only when the source is twice as wide, for example 320 from 640.
selector_kernel half_size_selector(const img::img_type& dst, const img::img_type& src)
{
    return dst.fourcc == ADI1 && src.fourcc == P180 && dst.width * 2 == src.width ? selected<3> : nullptr;
}
// This and `refusing_param_selector` both match RGGB from RG16. Whether the call carries
// parameters decides which of the two refusal kernels answers.
selector_kernel refusing_selector(const img::img_type& dst, const img::img_type& src)
{
    return dst.fourcc == RGGB && src.fourcc == RG16 ? refuses_once<11> : nullptr;
}
// The leading null checks that an empty selector slot is passed over.
constexpr conversion_selector c_selectors[] = {nullptr, half_size_selector, refusing_selector};

checked_kernel wb_param_selector(const img::img_type& dst, const img::img_type& src)
{
    return dst.fourcc == BA81 && src.fourcc == BG16 ? checked<4> : nullptr;
}
checked_kernel refusing_param_selector(const img::img_type& dst, const img::img_type& src)
{
    return dst.fourcc == RGGB && src.fourcc == RG16 ? refuses_last_band<10> : nullptr;
}
// Parameter selectors, consulted when a call passes `transform_params`.
constexpr param_selector c_param_selectors[] = {wb_param_selector, refusing_param_selector};

// Offers an operation for BA81 only. Every other type gets null, and the call then does nothing.
image_kernel wb_getter(img::img_type t)
{
    return t.fourcc == BA81 ? image_op<5> : nullptr;
}

// Edge-demosaic finder for BGR3 outputs, from any source type.
entry_kernel edge_finder(img::img_type dst, img::img_type)
{
    return dst.fourcc == BGR3 ? entry<6> : nullptr;
}

// The NEON-like level comes first, so it wins any slot both levels fill (`apply_2x2_smooth_y8`).
// `with_generic` false leaves a state without the generic level's kernels, such as the pixel fix.
std::vector<cpu_level_function_table> fake_tables(bool with_generic)
{
    cpu_level_function_table neon;
    neon.level = 8;
    neon.transform_image_entry_spans = neon_spans;
    neon.apply_2x2_smooth_y8 = slot_op<7>;
    cpu_level_function_table c;
    c.level = 1;
    c.transform_image_entry_spans = c_spans;
    c.transform_image_selectors = c_selectors;
    c.transform_image_param_selectors = c_param_selectors;
    c.apply_whitebalance = wb_getter;
    c.transform_by_edge_to_dst = edge_finder;
    c.apply_r5x1_pixelfix = slot_op<8>;
    c.apply_2x2_smooth_y8 = slot_op<9>;
    if (!with_generic) {
        return {neon};
    }
    return {neon, c};
}

// Each test gets a fresh log, pool and state, so ids and counts start empty.
struct functions_fixture : testing::Test
{
    functions_fixture()
    {
        // Must happen before any call that can run a fake kernel.
        seen = &log;
        pool = parallel::create_work_pool({"functions", 4, 0, 0, false});
        transform_state_settings settings;
        settings.pool = pool;
        state.reset(create_transform_state(settings));
        // Replaces the state's own tables, so the fakes alone decide every kernel lookup below.
        state->tables = std::make_unique<std::vector<cpu_level_function_table>>(fake_tables(true));
    }
    ~functions_fixture() override
    {
        // The state was given the pool, so it is destroyed before the pool is released.
        state.reset();
        release_worker_thread_pool(pool);
        seen = nullptr;
    }

    img::img_descriptor image(uint32_t fourcc, int32_t w, int32_t h)
    {
        // The fill byte 0x55 makes untouched bytes easy to recognise. Inner vectors keep their
        // storage when the outer vector grows, so earlier descriptors stay valid.
        buffers.emplace_back(img::calc_buffer_size(fourcc, w, h), uint8_t{0x55});
        return img::make_img_descriptor(img::make_img_type(fourcc, w, h), buffers.back().data());
    }

    calls log;
    parallel::worker_thread_pool* pool = nullptr;
    transform_state_ptr state;
    std::vector<std::vector<uint8_t>> buffers;
};

TEST_F(functions_fixture, TransformImageTakesTheFirstTableThatServesTheSize)
{
    // 640 is a multiple of the NEON step 4, so the first table serves it.
    EXPECT_TRUE(functions::transform_image(*state, image(BGR4, 640, 4), image(Y800, 640, 4)));
    EXPECT_TRUE(functions::transform_image(*state, image(BGR4, 642, 4), image(Y800, 642, 4)));
    ASSERT_EQ(log.runs.size(), 2u);
    EXPECT_EQ(log.runs[0].first, 1);  // NEON entry
    EXPECT_EQ(log.runs[1].first, 2);  // width 642 misses the NEON step: generic entry
}

// The first buffer belongs to the YUY2 destination. It must still hold 0x55 after every failed
// lookup.
TEST_F(functions_fixture, NoKernelReportsFailureAndWritesNothing)
{
    const img::img_descriptor dst = image(YUY2, 8, 8);
    EXPECT_FALSE(functions::transform_image(*state, dst, image(BGR4, 8, 8)));
    EXPECT_FALSE(functions::transform_image(*state, image(BA81, 8, 8), image(BA16, 8, 8), transform_params{}));
    EXPECT_FALSE(functions::transform_by_matrix_to_dst(*state, image(BGR4, 8, 8), image(BA81, 8, 8)));
    EXPECT_FALSE(functions::transform_pwl_fccfloat_to_fcc8(*state, image(RGGB, 8, 8), image(RGf0, 8, 8), nullptr));
    EXPECT_FALSE(functions::transform_pol_fmt_to_visualization(*state, image(BGR4, 8, 8), image(P180, 8, 8), 0));
    EXPECT_TRUE(log.runs.empty());
    EXPECT_EQ(buffers.front(), std::vector<uint8_t>(buffers.front().size(), 0x55));
}

TEST_F(functions_fixture, ConversionsRunInBandsOnAParallelState)
{
    // Eight active threads make large images split into bands.
    state->pool.active_threads = 8;
    // 1080 rows in eight bands. The band heights must add up to 1080 with no row lost or repeated.
    EXPECT_TRUE(functions::transform_image(*state, image(BGR4, 640, 1080), image(Y800, 640, 1080)));
    ASSERT_EQ(log.runs.size(), 8u);
    int32_t rows = 0;
    for (const auto& [id, height] : log.runs) {
        EXPECT_EQ(id, 1);
        rows += height;
    }
    EXPECT_EQ(rows, 1080);

    // A selector kernel over images of different heights runs once on the whole images.
    log.runs.clear();
    // The heights differ (540 against 1080), so the selector kernel runs once on the whole images.
    EXPECT_TRUE(functions::transform_image(*state, image(ADI1, 320, 540), image(P180, 640, 1080)));
    ASSERT_EQ(log.runs.size(), 1u);
    EXPECT_EQ(log.runs[0], (std::pair<int, int32_t>{3, 540}));
}

// The call fails when its kernel refuses the images, also when only one row band is refused.
TEST_F(functions_fixture, ARefusalInAnyBandFailsTheCall)
{
    // One thread runs the whole image, which `refuses_last_band` refuses because `rows_below` is
    // unset. Eight threads refuse only in the last band.
    for (const uint32_t threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        state->pool.active_threads = threads;
        EXPECT_FALSE(functions::transform_image(*state, image(RGGB, 64, 1080), image(RG16, 64, 1080), transform_params{}));
        // The fused conversion and demosaic: one strip's conversion refused.
        first_refusal = true;
        EXPECT_FALSE(functions::transform_image_then_edge_to_dst(*state, image(BGR3, 64, 1080), image(RGGB, 64, 1080),
                                                                 image(RG16, 64, 1080), transform_params{}));
        // The flag was spent, which shows the refusing strip went through `refusing_selector`.
        EXPECT_FALSE(first_refusal);
        // With the flag spent the same fused call succeeds, so the strips are served by
        // `refuses_once` rather than the last-band kernel.
        EXPECT_TRUE(functions::transform_image_then_edge_to_dst(*state, image(BGR3, 64, 1080), image(RGGB, 64, 1080),
                                                                image(RG16, 64, 1080), transform_params{}));
    }
}

TEST_F(functions_fixture, CopiesInBandsGiveTheBytesOfOneWholeCopy)
{
    state->pool.active_threads = 8;
    struct copy_case
    {
        const char* name;
        uint32_t fourcc;
        int32_t width, height;
        test::image_layout dst, src;
    };
    // Layouts mix padding and bottom-up rows on either side, a planar format and a height of 127
    // rows, which the name marks as too few to split.
    const copy_case cases[] = {
        {"grey into a bottom-up frame", Y800, 33, 480, {0, true, 0}, {}},
        {"colour rows with padding both ways", BGR3, 17, 300, {5, false, 0}, {3, true, 0}},
        {"tight frames in one block per band", BGR4, 64, 1080, {}, {}},
        {"planar 4:2:0", I420, 64, 482, {}, {}},
        {"too few rows to split", Y800, 16, 127, {0, true, 0}, {}},
    };
    std::mt19937 rng(5);
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::test_image src(c.fourcc, c.width, c.height, c.src);
        test::test_image dst(c.fourcc, c.width, c.height, c.dst);
        src.fill_random(rng);
        // Eight active threads. Whatever banding the copy uses must give exactly the bytes of one
        // whole copy.
        functions::copy_image(*state, dst.desc(), src.desc());
        EXPECT_EQ(dst.pixels(), src.pixels());
        // Guard bytes around padded destination rows must not be touched by any band.
        EXPECT_TRUE(dst.guards_intact());
    }
}

TEST_F(functions_fixture, CopiesThatBandsWouldChangeRunWhole)
{
    state->pool.active_threads = 8;
    std::mt19937 rng(6);
    test::test_image src(Y800, 40, 1080);
    src.fill_random(rng);
    // The source bytes; each case expects a prefix of them in the destination.
    const std::vector<uint8_t> from = src.pixels();
    struct copy_case
    {
        const char* name;
        void (*change)(img::img_descriptor& dst, img::img_descriptor& src);
        std::size_t copied;
    };
    const copy_case cases[] = {
        // The block copy stops at the size field, inside a band.
        {"destination size short of the rows",
         [](img::img_descriptor& d, img::img_descriptor&) { d.data_size = 40007; }, 40007},
        // Without pitches there are no rows, only the smaller size.
        {"no pitches",
         [](img::img_descriptor& d, img::img_descriptor& s) {
             // With both pitches 0 the copy has no rows to split and falls back to the smaller
             // data size, here the source's 1234.
             d.planes[0].pitch = 0;
             s.planes[0].pitch = 0;
             s.data_size = 1234;
         },
         1234},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::test_image dst(Y800, 40, 1080);
        img::img_descriptor d = dst.desc();
        img::img_descriptor s = src.desc();
        c.change(d, s);
        functions::copy_image(*state, d, s);
        const std::vector<uint8_t> got = dst.pixels();
        // Bytes past `copied` must keep the destination's zeroes. For 40007: 1000 rows of 40 bytes
        // plus 7 bytes of row 1000.
        std::vector<uint8_t> want(got.size(), 0);
        std::copy_n(from.begin(), c.copied, want.begin());
        EXPECT_EQ(got, want);
    }
}

TEST_F(functions_fixture, ParameterSelectorsAndFinders)
{
    transform_params p{};
    p.wb = true;
    p.wb_gains[2] = 2.5f;
    // Parameters reach the checked kernel unchanged, including `wb` and the gain for index 2.
    EXPECT_TRUE(functions::transform_image(*state, image(BA81, 16, 4), image(BG16, 16, 4), p));
    ASSERT_EQ(log.runs.size(), 1u);
    EXPECT_EQ(log.runs[0].first, 4);
    EXPECT_TRUE(log.last_params.wb);
    EXPECT_EQ(log.last_params.wb_gains[2], 2.5f);

    transform_params demosaic{};
    demosaic.green_smoothing = true;
    // The edge finder is looked up in the generic table and receives the caller's smoothing flag.
    EXPECT_TRUE(functions::transform_by_edge_to_dst(*state, image(BGR3, 16, 4), image(BA81, 16, 4), demosaic));
    EXPECT_EQ(log.runs.back().first, 6);
    EXPECT_TRUE(log.last_params.green_smoothing);
}

TEST_F(functions_fixture, ImageOperations)
{
    img::img_descriptor bayer = image(BA81, 16, 4);
    // The settings are turned into `transform_params` before the operation runs.
    functions::apply_whitebalance(*state, bayer, make_wb_settings(true, {5.0f, 1.0f, -1.0f, 2.0f}));
    ASSERT_EQ(log.runs.size(), 1u);
    EXPECT_EQ(log.runs[0].first, 5);
    EXPECT_TRUE(log.last_params.wb);
    // The expectations show gains limited to 0..4: 5 becomes 4 and -1 becomes 0.
    EXPECT_EQ(log.last_params.wb_gains[0], 4.0f);
    EXPECT_EQ(log.last_params.wb_gains[2], 0.0f);
    EXPECT_EQ(log.last_params.saturation, 1.0f);

    // No getter offers a kernel: nothing happens.
    img::img_descriptor grey = image(Y800, 16, 4);
    // No fake table sets these getters, and `wb_getter` rejects Y800, so none of these four calls
    // logs anything.
    functions::apply_whitebalance(*state, grey, wb_settings{});
    functions::apply_brightness_contrast_params(*state, grey, 0.5f, 0.5f);
    functions::apply_saturation_hue_params(*state, grey, 2.0f, 0.5f);
    functions::apply_tonemapping(*state, grey, nullptr, nullptr, 0);
    EXPECT_EQ(log.runs.size(), 1u);

    // Slot values: the first table holding one.
    functions::apply_2x2_smooth_y8(*state, grey);
    // Both levels fill this slot. The level-8 table is first, so its id 7 wins.
    EXPECT_EQ(log.runs.back().first, 7);
    int scratch = 0;
    // The scratch pointer and size reach the operation through its parameters.
    functions::apply_r5x1_pixelfix(*state, grey, &scratch, 4);
    EXPECT_EQ(log.runs.back().first, 8);
    EXPECT_EQ(log.last_params.scratch, &scratch);
    EXPECT_EQ(log.last_params.scratch_bytes, 4u);

    // A state built for the NEON level alone has no pixel fix.
    state->tables = std::make_unique<std::vector<cpu_level_function_table>>(fake_tables(false));
    // After the tables are swapped for the level-8 table alone, the pixel fix slot is empty and
    // the call does nothing.
    const std::size_t before = log.runs.size();
    functions::apply_r5x1_pixelfix(*state, grey, nullptr, 0);
    EXPECT_EQ(log.runs.size(), before);
}

TEST_F(functions_fixture, ApplyLutUsesTheGammaTables)
{
    img::img_descriptor grey = image(Y800, 3, 2);
    // Replacing the buffer's contents moves its storage, so the plane pointer is set again on the
    // next line.
    buffers.back() = {0, 128, 255, 1, 2, 3};
    grey.planes[0].data = buffers.back().data();
    const gamma_luts* luts = state->get_lut_context(0.0f);  // every 8-bit entry is 255
    functions::apply_lut(*state, grey, luts);
    EXPECT_EQ(buffers.back(), std::vector<uint8_t>(6, 255));
}

TEST_F(functions_fixture, TransformImageScopeNamesOnlyWithAProfilerContext)
{
    profiler::profiler_context* context = profiler::create_context();
    profiler::install_context(context);
    functions::transform_image(*state, image(BGR4, 640, 4), image(Y800, 640, 4));
    profiler::install_context(nullptr);
    const auto report = profiler::report(context);
    ASSERT_EQ(report.size(), 1u);
    // Mono8 source 640 x 4 is 2560 bytes; BGRA32 destination 640 x 4 x 4 is 10240 bytes.
    EXPECT_EQ(report[0][0].name, "transform_image [Mono8] (640/4) [2560] -> [BGRA32] (640/4) [10240]");
    profiler::destroy_context(context);
}

// Takes the descriptor by value, so only the copy loses its plane pointer.
img::img_descriptor without_plane(img::img_descriptor image, int plane)
{
    image.planes[plane].data = nullptr;
    return image;
}

// Kernels of both tiers that were found for the images' types but refuse the images or the
// parameters: the call fails and the destination keeps its bytes, on the caller's thread and in
// row bands. Each case first makes the same call with what the kernel takes.
TEST(KernelRefusals, FailTheCallAndWriteNothing)
{
    // Each case names a destination type and size and a call that either passes what the kernel
    // takes or, with `refuse`, what it refuses.
    struct refusal_case
    {
        const char* name;
        uint32_t dst_fourcc;
        int32_t dst_width, dst_height;
        // The call into `dst`; with `refuse`, its kernel is given what it refuses.
        bool (*call)(transform_state& state, const img::img_descriptor& dst, bool refuse);
    };
    using test::test_image;
    const refusal_case cases[] = {
        {"visualisation mode 5", ADI1, 2, 2,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image src(P180, 4, 4);
             return functions::transform_pol_fmt_to_visualization(state, dst, src.desc(), refuse ? 5 : 2);
         }},
        {"visualisation of a source of odd width", Y800, 2, 2,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image src(P180, refuse ? 5 : 4, 4);
             return functions::transform_pol_fmt_to_visualization(state, dst, src.desc(), 3);
         }},
        {"quads of a source of odd width", ADI1, 2, 2,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image src(P180, refuse ? 5 : 4, 4);
             return functions::transform_image(state, dst, src.desc());
         }},
        {"colour ADI from narrower colour images", ADC1, 2, 2,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image angle(Y800, 2, 2);
             const test_image colour(BGR4, refuse ? 1 : 2, 2);
             return functions::transform_pol_accu_adi_rgb(state, dst, angle.desc(), colour.desc(), colour.desc());
         }},
        {"PWL into RGGB without its tables", RGGB, 64, 256,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image src(PWL2, 64, 256);
             transform_params params{};
             params.pwl_luts = refuse ? nullptr : state.get_pwl_luts(0.0f, wb_settings{});
             return functions::transform_image(state, dst, src.desc(), params);
         }},
        {"matrix demosaic into I420 without its V plane", I420, 64, 256,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image src(BA81, 64, 256);
             return functions::transform_by_matrix_to_dst(state, refuse ? without_plane(dst, 2) : dst, src.desc());
         }},
        {"matrix demosaic of a source without its pixels", RGB6, 64, 256,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image src(BG16, 64, 256);
             return functions::transform_by_matrix_to_dst(state, dst,
                                                          refuse ? without_plane(src.desc(), 0) : src.desc());
         }},
        {"edge demosaic into a destination without its pixels", BGR4, 64, 256,
         [](transform_state& state, const img::img_descriptor& dst, bool refuse) {
             const test_image src(BA81, 64, 256);
             return functions::transform_by_edge_to_dst(state, refuse ? without_plane(dst, 0) : dst, src.desc(),
                                                        transform_params{});
         }},
    };
    // Declared before `state`, so the state is destroyed first, before the pool it uses.
    std::unique_ptr<parallel::worker_thread_pool, test::pool_deleter> pool(
        parallel::create_work_pool({"refusals", 4, 0, 0, false}));
    transform_state_settings settings;
    settings.pool = pool.get();
    const transform_state_ptr state(create_transform_state(settings));
    // The real kernel tables for the default CPU levels are used here instead of fakes.
    state->tables = std::make_unique<std::vector<cpu_level_function_table>>(build_cpu_level_tables(default_cpu_level_mask));
    std::mt19937 rng(8);
    // One thread runs on the caller's thread and four split into row bands; the refusals must fail
    // in both.
    for (const std::size_t threads : {1u, 4u}) {
        state->pool.active_threads = threads;
        for (const refusal_case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            // The accepted call first checks that the kernel is found and takes the valid images,
            // so the refusal that follows comes from the kernel.
            test_image taken(c.dst_fourcc, c.dst_width, c.dst_height);
            EXPECT_TRUE(c.call(*state, taken.desc(), false));
            test_image refused(c.dst_fourcc, c.dst_width, c.dst_height);
            // Random bytes let a write of any value by a refusing kernel show up in the
            // comparison.
            refused.fill_random(rng);
            const std::vector<uint8_t> before = refused.memory();
            EXPECT_FALSE(c.call(*state, refused.desc(), true));
            EXPECT_EQ(refused.memory(), before);
        }
    }
}

} // namespace
} // namespace img_pipe
