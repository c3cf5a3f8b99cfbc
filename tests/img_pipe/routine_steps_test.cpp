// Processing steps of the routines beyond the plain conversion: which image a step changes (the
// caller's pixels never), the options of the edge-directed demosaic, the "YV12" views, in-place
// routines, and scratch that suffices for every step a routine takes.

#include "bayer_model.h"
#include "reference_models.h"
#include "test_image.h"

#include "lut_context.h"
#include "profiler.h"
#include "transform_state.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

constexpr uint32_t caller_pixels = img::descriptor_flags::caller_pixels;

transform_pipe_params generic_tier()
{
    transform_pipe_params p;
    p.cpu_level_mask = cpu_level::arm_c;
    return p;
}

transform_pipe_params with_gamma(float gamma)
{
    transform_pipe_params p = generic_tier();
    p.gamma = gamma;
    return p;
}

std::unique_ptr<gamma_luts> gamma_tables(float gamma)
{
    auto luts = std::make_unique<gamma_luts>();
    build_gamma_luts(*luts, gamma);
    return luts;
}

struct fixture : testing::Test
{
    transform_state_ptr state{create_transform_state({})};
    std::mt19937 rng{77};
    tonemapping_state tonemapping = zeroed_tonemapping_state();

    bool convert(test_image& dst, const test_image& src, const transform_pipe_params& params)
    {
        return transform_pipe(*state, dst.desc(), src.desc(), params, &tonemapping);
    }

    bool in_place(test_image& image, const transform_pipe_params& params)
    {
        return transform_pipe(*state, image.desc(), params, &tonemapping);
    }
};

std::vector<uint8_t> through_table(const std::vector<uint8_t>& bytes, const uint8_t (&table)[256])
{
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        out.push_back(table[b]);
    }
    return out;
}

std::vector<uint8_t> through_table16(const std::vector<uint8_t>& bytes, const uint16_t (&table)[65536])
{
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint16_t v = table[bytes[i] | bytes[i + 1] << 8];
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

// Gamma on mono images: into a copy of the caller's source, or in place.
TEST_F(fixture, GammaOnMonoImages)
{
    const auto luts = gamma_tables(2.2f);
    for (uint32_t f : {Y800, Y16}) {
        SCOPED_TRACE(img::fourcc_text(f));
        test_image src(f, 10, 6, {2, true, 0});
        src.fill_random(rng);
        src.desc().flags = caller_pixels;
        const std::vector<uint8_t> before = src.pixels();
        const std::vector<uint8_t> expected =
            f == Y800 ? through_table(before, luts->t8) : through_table16(before, luts->t16);

        test_image dst(f, 10, 6, {3, false, 0});
        ASSERT_TRUE(convert(dst, src, with_gamma(2.2f)));
        EXPECT_EQ(dst.pixels(), expected);
        EXPECT_EQ(src.pixels(), before);
        EXPECT_TRUE(dst.guards_intact());

        test_image image(f, 10, 6);
        std::copy(before.begin(), before.end(), image.row(0));
        ASSERT_TRUE(in_place(image, with_gamma(2.2f)));
        EXPECT_EQ(image.pixels(), expected);
    }
}

// The mono chain runs on a scratch copy of the caller's pixels, and on the source itself
// otherwise.
TEST_F(fixture, MonoStepsChangeTheSourceOnlyWhenItIsNotTheCallers)
{
    const auto luts = gamma_tables(0.5f);
    for (uint32_t flags : {caller_pixels, 0u}) {
        test_image src(Y800, 12, 4);
        src.fill_random(rng);
        src.desc().flags = flags;
        const std::vector<uint8_t> before = src.pixels();
        const std::vector<uint8_t> processed = through_table(before, luts->t8);
        test_image dst(BGR4, 12, 4);
        ASSERT_TRUE(convert(dst, src, with_gamma(0.5f)));
        EXPECT_EQ(src.pixels(), flags != 0 ? before : processed);
        std::vector<uint8_t> expected;
        for (uint8_t g : processed) {
            expected.insert(expected.end(), {g, g, g, 255});
        }
        EXPECT_EQ(dst.pixels(), expected);
    }
}

// The empia fix smooths greens inside the edge-directed demosaic; the colour matrix is applied
// there too. Without a colour or luma step the demosaic stays edge-directed.
TEST_F(fixture, EdgeDemosaicOptionsFromTheParameters)
{
    for (int variant = 0; variant < 2; ++variant) {
        test_image src(GRBG, 16, 8);
        src.fill_random(rng, 90, 110);
        src.desc().flags = caller_pixels;
        transform_pipe_params params = generic_tier();
        test::demosaic_options options;
        if (variant == 0) {
            params.empia_fix = true;
            options.green_smoothing = true;
        } else {
            params.apply_color_matrix = true;
            options.apply_matrix = true;
            std::copy(std::begin(params.color_matrix), std::end(params.color_matrix), options.matrix);
        }
        test_image dst(BGR3, 16, 8);
        ASSERT_TRUE(convert(dst, src, params));
        EXPECT_EQ(dst.pixels(), test::demosaic_model(src, options).bytes(3)) << variant;
    }
}

// Names of every scope the conversion opened on this thread.
std::vector<std::string> scope_names(const profiler::profiler_context* context)
{
    std::vector<std::string> names;
    for (const auto& tree : profiler::report(context)) {
        for (const profiler::report_entry& e : tree) {
            names.push_back(e.name);
        }
    }
    return names;
}

// Deep Bayer to colour: without a step between unpacking and the edge-directed demosaic the two
// run strip by strip (one walk over the frame), with the demosaic's options and with rows in
// either direction, and give the bytes of the two steps; white balance on the way to 8 bits
// keeps them apart.
TEST_F(fixture, DeepBayerToColourWalksTheFrameOnceWithoutAStepBetween)
{
    constexpr const char* fused = "img_pipe::functions::transform_image_then_edge_to_dst";
    struct variant
    {
        bool empia_fix;
        bool white_balance;
        bool src_bottom_up;
        bool dst_bottom_up;
    };
    // Rows stored in opposite directions walk the strips from the other end.
    for (const variant v : {variant{false, false, true, true}, variant{true, false, false, false},
                            variant{false, true, true, true}, variant{false, false, false, true},
                            variant{true, false, true, false}}) {
        SCOPED_TRACE(testing::Message() << v.empia_fix << v.white_balance << v.src_bottom_up << v.dst_bottom_up);
        test_image src(RGCp, 34, 70, {0, v.src_bottom_up, 0});
        src.fill_random(rng, 60, 68);
        test_image dst(BGR3, 34, 70, {2, v.dst_bottom_up, 0});
        transform_pipe_params params = generic_tier();
        params.empia_fix = v.empia_fix;
        params.wb_enable = v.white_balance;
        std::fill(std::begin(params.wb_gains), std::end(params.wb_gains), 1.0f);

        profiler::profiler_context* context = profiler::create_context();
        ASSERT_NE(context, nullptr);
        profiler::install_context(context);
        ASSERT_TRUE(convert(dst, src, params));
        profiler::install_context(nullptr);
        const std::vector<std::string> names = scope_names(context);
        profiler::destroy_context(context);
        EXPECT_EQ(std::count(names.begin(), names.end(), fused), v.white_balance ? 0 : 1);

        test_image mosaic(RGGB, 34, 70);
        const std::vector<uint8_t> samples = test::samples_8bit(src);
        for (int32_t y = 0; y < 70; ++y) {
            std::copy_n(samples.begin() + y * 34, 34, mosaic.row(y));
        }
        test::demosaic_options options;
        options.green_smoothing = v.empia_fix;
        EXPECT_EQ(dst.pixels(), test::demosaic_model(mosaic, options).bytes(3));
        EXPECT_TRUE(dst.guards_intact());
    }
}

// In place on 8-bit Bayer: without steps (the empia fix alone is none) the image stays; the
// r5x1 fix, which does nothing to Bayer images itself, takes the demosaicing path, where the
// empia fix smooths greens, and the result is mosaicked back.
TEST_F(fixture, BayerInPlace)
{
    test_image image(RGGB, 16, 8);
    image.fill_random(rng, 80, 120);
    const std::vector<uint8_t> before = image.pixels();
    transform_pipe_params params = generic_tier();
    params.empia_fix = true;
    ASSERT_TRUE(in_place(image, params));
    EXPECT_EQ(image.pixels(), before);

    params.r5x1_fix = true;
    test::demosaic_options smoothing;
    smoothing.green_smoothing = true;
    const std::vector<uint8_t> bgr = test::demosaic_model(image, smoothing).bytes(3);
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t* p = &bgr[static_cast<std::size_t>((y * 16 + x) * 3)];
            const test::cell_colour c = test::bayer_cell(RGGB, x, y);
            expected.push_back(c == test::cell_colour::blue ? p[0] : c == test::cell_colour::green ? p[1] : p[2]);
        }
    }
    ASSERT_TRUE(in_place(image, params));
    EXPECT_EQ(image.pixels(), expected);
}

// "YV12" destinations and sources are "I420" with the chroma planes exchanged.
TEST_F(fixture, Yv12IsI420WithTheChromaPlanesExchanged)
{
    for (uint32_t src_fourcc : {Y800, YUY2}) {
        SCOPED_TRACE(img::fourcc_text(src_fourcc));
        test_image src(src_fourcc, 8, 4);
        src.fill_random(rng);
        test_image i420(I420, 8, 4), yv12(YV12, 8, 4);
        ASSERT_TRUE(convert(i420, src, generic_tier()));
        ASSERT_TRUE(convert(yv12, src, generic_tier()));
        const std::vector<uint8_t>& a = i420.memory();
        const std::vector<uint8_t>& b = yv12.memory();
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + 32, b.begin()));
        EXPECT_TRUE(std::equal(a.begin() + 32, a.begin() + 40, b.begin() + 40));
        EXPECT_TRUE(std::equal(a.begin() + 40, a.end(), b.begin() + 32));
    }
}

// Packed YUV: the same format with no step is a byte copy; with gamma the luma goes through the
// table on the way through "YU8p" and the chroma comes back unchanged, also in place.
TEST_F(fixture, PackedYuvSteps)
{
    test_image src(YUY2, 8, 3);
    src.fill_random(rng);
    test_image copy(YUY2, 8, 3);
    ASSERT_TRUE(convert(copy, src, generic_tier()));
    EXPECT_EQ(copy.pixels(), src.pixels());

    const auto luts = gamma_tables(1.8f);
    std::vector<uint8_t> expected = src.pixels();
    for (std::size_t i = 0; i < expected.size(); i += 2) {
        expected[i] = luts->t8[expected[i]];
    }
    test_image dst(YUY2, 8, 3);
    ASSERT_TRUE(convert(dst, src, with_gamma(1.8f)));
    EXPECT_EQ(dst.pixels(), expected);
    ASSERT_TRUE(in_place(src, with_gamma(1.8f)));
    EXPECT_EQ(src.pixels(), expected);
}

// Packed mono in place: unpacked to 16 bits, processed, packed again.
TEST_F(fixture, PackedMonoInPlace)
{
    test_image image(Y10p, 8, 2);
    image.fill_random(rng);
    const auto luts = gamma_tables(2.0f);
    std::vector<uint16_t> expected;
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* g = image.row(y) + 5 * (x / 4);
            const uint64_t v = uint64_t(g[0]) | uint64_t(g[1]) << 8 | uint64_t(g[2]) << 16 | uint64_t(g[3]) << 24 |
                               uint64_t(g[4]) << 32;
            const uint32_t p = (v >> (10 * (x % 4))) & 0x3FF;
            expected.push_back(static_cast<uint16_t>(luts->t16[p << 6] >> 6));
        }
    }
    ASSERT_TRUE(in_place(image, with_gamma(2.0f)));
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* g = image.row(y) + 5 * (x / 4);
            const uint64_t v = uint64_t(g[0]) | uint64_t(g[1]) << 8 | uint64_t(g[2]) << 16 | uint64_t(g[3]) << 24 |
                               uint64_t(g[4]) << 32;
            EXPECT_EQ((v >> (10 * (x % 4))) & 0x3FF, expected[static_cast<std::size_t>(y * 8 + x)]) << x << "," << y;
        }
    }
}

// With every step that takes scratch memory (copies of the caller's pixels, the pixel fix,
// pre-smoothing, intermediate images), the reservation of each routine suffices.
TEST_F(fixture, ScratchSufficesForTheStepsTaken)
{
    struct scratch_case
    {
        uint32_t dst, src;
        void (*set)(transform_pipe_params&);
    };
    const scratch_case cases[] = {
        {BGR4, Y800, [](transform_pipe_params& p) { p.r5x1_fix = true; p.gamma = 2.0f; }},
        {BGR4, Y16, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {BGR4, Y12p, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {Y800, Y800, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {Y800, Y10, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {Y16, Y16, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {I420, Y16, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {BGR3, BA81, [](transform_pipe_params& p) { p.bayer_presmoothing = true; p.wb_enable = true; }},
        {BGR4, BA81, [](transform_pipe_params& p) { p.wb_enable = true; }},
        {BGR3, RGCp, [](transform_pipe_params& p) { p.bayer_presmoothing = true; p.wb_enable = true; }},
        {BGR4, BG16, [](transform_pipe_params& p) { p.wb_enable = true; }},
        {Y800, GBAP, [](transform_pipe_params&) {}},
        {RAW2, BA10, [](transform_pipe_params& p) { p.bayer_presmoothing = true; }},
        {RAW1, GBRG, [](transform_pipe_params& p) { p.bayer_presmoothing = true; }},
        {YUY2, YUY2, [](transform_pipe_params& p) { p.gamma = 0.7f; }},
    };
    for (const scratch_case& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.src) + " -> " + img::fourcc_text(c.dst));
        transform_pipe_params params = generic_tier();
        c.set(params);
        test_image src(c.src, 16, 8);
        src.fill_random(rng);
        src.desc().flags = caller_pixels;
        const std::vector<uint8_t> before = src.memory();
        test_image dst(c.dst, 16, 8);
        EXPECT_TRUE(convert(dst, src, params));
        EXPECT_EQ(src.memory(), before);
    }

    struct inplace_case
    {
        uint32_t fourcc;
        void (*set)(transform_pipe_params&);
    };
    const inplace_case inplace[] = {
        {Y800, [](transform_pipe_params& p) { p.r5x1_fix = true; p.gamma = 2.0f; }},
        {Y12P, [](transform_pipe_params& p) { p.r5x1_fix = true; }},
        {BA81, [](transform_pipe_params& p) { p.bayer_presmoothing = true; p.empia_fix = true; }},
        {BA81, [](transform_pipe_params& p) { p.smooth_2x2 = true; }},
        {Y411, [](transform_pipe_params& p) { p.gamma = 1.5f; }},
    };
    for (const inplace_case& c : inplace) {
        SCOPED_TRACE(img::fourcc_text(c.fourcc));
        transform_pipe_params params = generic_tier();
        c.set(params);
        test_image image(c.fourcc, 16, 8);
        image.fill_random(rng);
        EXPECT_TRUE(in_place(image, params));
    }
}

} // namespace
} // namespace img_pipe
