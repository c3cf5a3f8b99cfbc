// Sampling for the automatic algorithms: the grid, the cell order of each Bayer phase, the byte
// readers of the packed formats, lists that fill up, white-balance gains and brightness, each
// against a model written from the grid and the colour layouts.

#include "kernel_test_support.h"

#include "auto_alg.h"
#include "kernels_c/pwl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using auto_alg::rgb_sample;

// A grid point, in pixels, of the image's top-left cell corner.
struct point
{
    int32_t x, y;
    // The defaulted equality lets EXPECT_EQ compare points directly.
    friend bool operator==(const point&, const point&) = default;
};

// Grid points of the Bayer samplers, row by row.
std::vector<point> cell_points(int32_t w, int32_t h)
{
    std::vector<point> points;
    // Images 3 or fewer pixels in either direction get no points, matching the sampler's refusal
    // to sample them.
    if (w <= 3 || h <= 3) {
        return points;
    }
    // The step is about a 41st of the width and a 31st of the height, never below 1. Points start
    // one step in and stop before the last column and row, so the 2 x 2 cell at (x+1, y+1) stays
    // inside. For 100 x 100, sx = 2 and sy = 3, giving x = 2..98 (49 values) and y = 3..96 (32
    // values).
    const int32_t sx = std::max(1, w / 41), sy = std::max(1, h / 31);
    for (int32_t y = sy; y < h - 1; y += sy) {
        for (int32_t x = sx; x < w - 1; x += sx) {
            points.push_back({x, y});
        }
    }
    return points;
}

// Pixel bytes that tell the position: the sample shows which pixels it read.
uint8_t position_byte(int32_t x, int32_t y)
{
    // Moving right adds 7 and moving down adds 13 (mod 256). The four pixels of a cell get offsets
    // 0, 7, 13 and 20, so the values are distinct, and a sample reveals which pixel filled which
    // channel.
    return static_cast<uint8_t>(x * 7 + y * 13);
}

// One byte per pixel, so the result is only meaningful for the 8-bit formats.
test_image position_image(const char* format, int32_t w, int32_t h)
{
    // The size w * h is computed in int32 before the cast, which is enough for the test sizes
    // used.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(w * h));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            bytes[static_cast<std::size_t>(y * w + x)] = position_byte(x, y);
        }
    }
    return make_source(img::make_fourcc(format), w, h, bytes);
}

// The cell at (x, y) in sample order: which colour each of its four pixels has follows from the
// colour of the image's top-left pixel, shifted by the cell's position.
template <class Value>
rgb_sample model_cell(const char* format, int32_t x, int32_t y, Value value)
{
    // Colours of the 2 x 2 pattern at the origin: 0 red, 1 green on red rows, 2 blue, 3 green on
    // blue rows.
    struct pattern
    {
        const char* format;
        // Indexed [row parity][column parity]. Each entry is a colour code from the comment above.
        int colour[2][2];
    };
    // The four 8-bit Bayer FOURCCs, one for each phase.
    static const pattern patterns[] = {
        {"BA81", {{2, 3}, {1, 0}}}, {"GBRG", {{3, 2}, {0, 1}}}, {"GRBG", {{1, 0}, {2, 3}}}, {"RGGB", {{0, 1}, {3, 2}}},
    };
    // The format must be one of the four listed, because p is used below without a check.
    const pattern* p = nullptr;
    for (const pattern& candidate : patterns) {
        if (std::string(candidate.format) == format) {
            p = &candidate;
        }
    }
    // Filled by colour code, so the result is always (red, green on red rows, blue, green on blue
    // rows), whatever the phase.
    uint8_t by_colour[4] = {};
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            // The parity of the absolute position picks the slot. For example, RGGB at (3, 1):
            // colour[1][1] is blue, and position_byte(3, 1) = 34 goes to the blue slot.
            by_colour[p->colour[(y + dy) % 2][(x + dx) % 2]] = value(x + dx, y + dy);
        }
    }
    return {by_colour[0], by_colour[1], by_colour[2], by_colour[3]};
}

std::vector<rgb_sample> sampled(const test_image& image, std::size_t capacity)
{
    // The capacity fixes the size of the list the sampler writes into.
    std::vector<rgb_sample> storage(capacity);
    // A fresh list starts at count 0 over the whole storage.
    auto_alg::auto_sample_list list{0, storage};
    // The returned count must equal the list's own count.
    EXPECT_EQ(auto_alg::sample_image(image.desc, list), list.count);
    // The vector is trimmed to the samples actually written, so its size can be compared with the
    // number of grid points.
    storage.resize(static_cast<std::size_t>(list.count));
    return storage;
}

TEST(AutoSampling, GridOfA100By100ImageAndTheCellOrderOfEachPhase)
{
    const std::vector<point> points = cell_points(100, 100);
    // These are the first and last points of the worked 100 x 100 grid: (sx, sy) and (98, 96).
    EXPECT_EQ(points.front(), (point{2, 3}));
    EXPECT_EQ(points.back(), (point{98, 96}));
    ASSERT_EQ(points.size(), 49u * 32u);
    // The library's grid uses the same steps as cell_points.
    EXPECT_EQ(auto_alg::make_sample_grid(100, 100).step_x, 2);
    EXPECT_EQ(auto_alg::make_sample_grid(100, 100).step_y, 3);
    for (const char* format : {"BA81", "GBRG", "GRBG", "RGGB"}) {
        SCOPED_TRACE(format);
        // The capacity exactly equals the number of points, so the list fills only when sampling
        // ends.
        const std::vector<rgb_sample> got = sampled(position_image(format, 100, 100), points.size());
        ASSERT_EQ(got.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Sample i must be the cell at point i, which proves the sampler walks rows top to
            // bottom and each row left to right, and reads each cell's colours by its phase.
            ASSERT_EQ(got[i], model_cell(format, points[i].x, points[i].y, position_byte)) << i;
        }
    }
}

TEST(AutoSampling, FullListsStopSampling)
{
    // 160 x 120 has 52 x 39 grid points, more than the pipeline's list of 1500 holds.
    const std::vector<point> points = cell_points(160, 120);
    // For 160 x 120, sx = sy = 3, so x runs 3..156 (52 values) and y runs 3..117 (39 values),
    // giving 2028 points.
    ASSERT_EQ(points.size(), 52u * 39u);
    const test_image image = position_image("RGGB", 160, 120);
    // The extra 1501st entry holds a marker value. The list sees only the first 1500 entries, so
    // any write past its end would change the marker.
    std::vector<rgb_sample> storage(1501, rgb_sample{1, 2, 3, 4});
    auto_alg::auto_sample_list list{0, std::span(storage).first(1500)};
    // A full list stops the sampler at its capacity.
    EXPECT_EQ(auto_alg::sample_image(image.desc, list), 1500);
    EXPECT_EQ(storage[1500], (rgb_sample{1, 2, 3, 4}));  // nothing past the list
    // The last stored sample is the 1500th grid point in row order, so the sampler neither skips
    // points nor wraps around when the list runs out.
    EXPECT_EQ(storage[1499], model_cell("RGGB", points[1499].x, points[1499].y, position_byte));
    // A list with no room yields no samples.
    auto_alg::auto_sample_list empty{0, {}};
    EXPECT_EQ(auto_alg::sample_image(image.desc, empty), 0);
}

TEST(AutoSampling, NoGridForSmallImages)
{
    // A fixed seed keeps the random pixels the same on every run.
    std::mt19937 rng(40);
    // A width of 3 falls below the grid's minimum.
    const test_image image = make_source(img::make_fourcc("RGGB"), 3, 100, rng);
    std::vector<rgb_sample> storage(10);
    auto_alg::auto_sample_list list{0, storage};
    // The gains are computed from samples gathered into the given list.
    const img_pipe::wb_settings gains = auto_alg::whitebalance_gains(image.desc, list);
    EXPECT_EQ(list.count, 0);
    // With no samples, white balance is disabled and the gains stay at 1.
    EXPECT_FALSE(gains.enable);
    EXPECT_EQ(gains.gains[0], 1.0f);
    const test_image grey = make_source(img::make_fourcc("Y800"), 3, 100, rng);
    // Brightness marks "not measured" with -1 in both fields.
    EXPECT_EQ(auto_alg::measure_brightness(grey.desc).mean, -1.0f);
    EXPECT_EQ(auto_alg::measure_brightness(grey.desc).saturated, -1.0f);
    // A height of 3 already empties the grid, even with a width of 4.
    EXPECT_TRUE(auto_alg::make_sample_grid(4, 3).empty());
}

// The top 8 bits of each packing and depth, read from the bit layouts; colour pixels give
// (R, G, B, G) at their grid points.
TEST(AutoSampling, FormatsOfTheIntegerSampler)
{
    // A separate seed per test keeps the images independent of the test order.
    std::mt19937 rng(41);
    // Sizes 45 x 34 give steps of 1 in both directions, so every interior cell is sampled.
    constexpr int32_t w = 45, h = 34;
    // The list mixes unpacked 10-, 12- and 16-bit formats, several packed kinds and plain 8-bit.
    for (const char* format : {"BG10", "GRAp", "RGAP", "GB12", "BGCp", "RGCP", "GRDP", "RG16", "BA81"}) {
        SCOPED_TRACE(format);
        const uint32_t f = img::make_fourcc(format);
        const test_image image = make_source(f, w, h, rng);
        const img::packing_kind kind = img::get_packing_kind(f);
        const int bits = img::get_fourcc_info(f).bits_per_pixel;
        const std::ptrdiff_t line = img::get_line_bytes(f, w);
        // The model reads the top 8 bits of one pixel straight from the stored bytes.
        auto top8 = [&](int32_t x, int32_t y) -> uint8_t {
            const uint8_t* row = image.desc.planes[0].data + y * line;
            if (kind.kind != img::pack_none) {
                // A packed pixel is decoded by the model's own bit-layout reader and shifted down
                // to 8 bits. For example, a 12-bit sample shifts by 4.
                return static_cast<uint8_t>(model_pixel(kind.kind, row, line, x) >> (sample_bits(kind.kind) - 8));
            }
            // Unpacked 16-bit storage keeps the top 8 bits in the second byte of each pixel. Other
            // unpacked depths read one byte per pixel.
            return bits == 16 ? row[2 * x + 1] : row[x];
        };
        // Phases 0 to 3 map to the 8-bit FOURCC with the same pattern, so model_cell's table
        // serves every depth.
        const char* order = img::get_bayer_phase(f) == 0 ? "BA81" : img::get_bayer_phase(f) == 1 ? "GBRG"
                            : img::get_bayer_phase(f) == 2                                     ? "GRBG"
                                                                                               : "RGGB";
        const std::vector<point> points = cell_points(w, h);
        const std::vector<rgb_sample> got = sampled(image, points.size());
        ASSERT_EQ(got.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            ASSERT_EQ(got[i], model_cell(order, points[i].x, points[i].y, top8)) << i;
        }
    }

    // For the colour format, the grid is replaced by a plain scan, checked against the bytes.
    const test_image bgr = make_source(img::make_fourcc("BGR3"), 10, 8, rng);
    const std::vector<rgb_sample> got = sampled(bgr, 100);
    std::vector<rgb_sample> want;
    for (int32_t y = 1; y < 8; ++y) {  // colour pixels: every grid row below the height
        for (int32_t x = 1; x < 9; ++x) {
            // Each row is 10 pixels of 3 bytes, so the stride is 30. The bytes are ordered B, G,
            // R.
            const uint8_t* p = bgr.desc.planes[0].data + y * 30 + 3 * x;
            // The sample is (R, G, B, G), with the single green repeated in both green slots.
            want.push_back({p[2], p[1], p[0], p[1]});
        }
    }
    EXPECT_EQ(got, want);
    // Neither plain nor packed mono formats produce white-balance samples.
    EXPECT_TRUE(sampled(make_source(img::make_fourcc("Y800"), 10, 8, rng), 100).empty());
    EXPECT_TRUE(sampled(make_source(img::make_fourcc("Y12p"), 10, 8, rng), 100).empty());  // mono packing
}

TEST(AutoSampling, FloatSamplesOfFloatBayerAndPwl)
{
    constexpr int32_t w = 9, h = 7;
    // Four bytes per pixel, holding a native float.
    std::vector<uint8_t> floats(static_cast<std::size_t>(w * h * 4));
    std::vector<uint8_t> pwl;
    for (int32_t i = 0; i < w * h; ++i) {
        // Multiples of 1/64 are exact in float, so the sums below can be compared with EXPECT_EQ.
        const float v = static_cast<float>(i) / 64.0f;
        std::memcpy(&floats[static_cast<std::size_t>(4 * i)], &v, 4);
        // 16-bit PWL codes that rise by 40 from 600, so every pixel is distinct.
        put_u16(pwl, static_cast<uint16_t>(600 + 40 * i));
    }
    const std::vector<point> points = cell_points(w, h);
    for (const char* format : {"GBf0", "PWL2"}) {
        SCOPED_TRACE(format);
        const bool is_pwl = std::string(format) == "PWL2";
        const test_image image = make_source(img::make_fourcc(format), w, h, is_pwl ? pwl : floats);
        // Rebuilds the float the sampler should see at (x, y): the PWL code decoded by the
        // library's own curve, or the stored float.
        auto value = [&](int32_t x, int32_t y) {
            const int32_t i = y * w + x;
            return is_pwl ? img_pipe::pwl_code_to_float(static_cast<uint32_t>(600 + 40 * i)) : static_cast<float>(i) / 64.0f;
        };
        std::vector<auto_alg::float_sample> storage(points.size());
        // The float list is the one in use. is_float starts as false and must be set by the call.
        auto_alg::impl::auto_sample_result result{false, {}, {0, storage}};
        // The call returns true when the format can be sampled.
        ASSERT_TRUE(auto_alg::impl::auto_sample_by_img(image.desc, result));
        EXPECT_TRUE(result.is_float);
        // The float path uses the same grid as the integer samplers.
        ASSERT_EQ(result.floats.count, static_cast<int32_t>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto [x, y] = points[i];
            // Colours by pixel parity: "GBf0" G B / R G, "PWL2" (RGGB) R G / G B; 0 red, 1 green,
            // 2 blue.
            const int colours[2][2][2] = {{{1, 2}, {0, 1}}, {{0, 1}, {1, 2}}};
            // Each cell has one red and one blue pixel, so r and b are single pixel values. Only
            // green averages its two pixels.
            float r = 0, b = 0, greens = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const float v = value(x + dx, y + dy);
                    const int c = colours[is_pwl][(y + dy) % 2][(x + dx) % 2];
                    (c == 0 ? r : c == 2 ? b : greens) += v;
                }
            }
            const float g = greens / 2.0f;
            EXPECT_EQ(result.floats.samples[i].r, r) << i;
            EXPECT_EQ(result.floats.samples[i].b, b) << i;
            EXPECT_EQ(result.floats.samples[i].g, g) << i;
        }
    }
    // Integer formats take the integer list.
    std::vector<rgb_sample> ints(100);
    // is_float starts as true here, so reading false afterwards proves the call sets the flag from
    // the format.
    auto_alg::impl::auto_sample_result result{true, {0, ints}, {}};
    std::mt19937 rng(42);
    EXPECT_TRUE(auto_alg::impl::auto_sample_by_img(make_source(img::make_fourcc("RGGB"), 10, 8, rng).desc, result));
    EXPECT_FALSE(result.is_float);
    // At least one integer sample was taken.
    EXPECT_GT(result.ints.count, 0);
}

TEST(AutoWhiteBalance, GainsFromTheMeans)
{
    // A uniformly grey mono image: four equal means, every gain exactly 1.
    std::vector<rgb_sample> storage(1500);
    // One list of 1500 is reused by every call in this test.
    auto_alg::auto_sample_list list{0, storage};
    const test_image grey = make_source(img::make_fourcc("Y800"), 64, 48, std::vector<uint8_t>(64 * 48, 90));
    // The mono variant treats the grey pixels as if they formed Bayer cells, so four equal means
    // give no correction.
    img_pipe::wb_settings gains = auto_alg::mono_whitebalance_gains(grey.desc, list);
    EXPECT_TRUE(gains.enable);
    EXPECT_EQ(std::vector<float>(gains.gains, gains.gains + 4), std::vector<float>(4, 1.0f));

    // Cells of 40 (red), 80, 20 (blue), 160: each gain brings its colour to 160.
    std::vector<uint8_t> cells(64 * 48);
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // Even rows hold red 40 and green 80. Odd rows hold green 160 and blue 20, which is
            // the RGGB layout.
            const uint8_t pattern[2][2] = {{40, 80}, {160, 20}};
            cells[static_cast<std::size_t>(y * 64 + x)] = pattern[y % 2][x % 2];
        }
    }
    gains = auto_alg::whitebalance_gains(make_source(img::make_fourcc("RGGB"), 64, 48, cells).desc, list);
    EXPECT_TRUE(gains.enable);
    // Each gain is the largest mean divided by that colour's mean: 160/40 = 4, 160/80 = 2, 160/20
    // = 8 and 160/160 = 1, in the order red, green on red rows, blue, green on blue rows.
    EXPECT_FLOAT_EQ(gains.gains[0], 4.0f);
    EXPECT_FLOAT_EQ(gains.gains[1], 2.0f);
    EXPECT_FLOAT_EQ(gains.gains[2], 8.0f);
    EXPECT_FLOAT_EQ(gains.gains[3], 1.0f);
    // The same pixels as "Y16 "'s high bytes.
    std::vector<uint8_t> words;
    for (uint8_t c : cells) {
        // The pixel goes in the high byte, with a constant low byte. Identical gains then show
        // that the 16-bit path reads only the top 8 bits.
        put_u16(words, static_cast<uint16_t>(c << 8 | 0x7F));
    }
    const img_pipe::wb_settings from16 = auto_alg::mono_whitebalance_gains(make_source(img::make_fourcc("Y16 "), 64, 48, words).desc, list);
    EXPECT_EQ(std::vector<float>(from16.gains, from16.gains + 4), std::vector<float>(gains.gains, gains.gains + 4));

    // One black position: no gains.
    for (int32_t y = 1; y < 48; y += 2) {
        for (int32_t x = 1; x < 64; x += 2) {
            // Odd rows and odd columns are the blue positions, so every blue pixel becomes 0.
            cells[static_cast<std::size_t>(y * 64 + x)] = 0;
        }
    }
    gains = auto_alg::whitebalance_gains(make_source(img::make_fourcc("RGGB"), 64, 48, cells).desc, list);
    // A zero mean disables white balance instead of producing an infinite gain, and the blue gain
    // stays at 1.
    EXPECT_FALSE(gains.enable);
    EXPECT_EQ(gains.gains[2], 1.0f);
    // The mono variant reaches the same result for this image.
    EXPECT_FALSE(auto_alg::mono_whitebalance_gains(make_source(img::make_fourcc("RGGB"), 64, 48, cells).desc, list).enable);
}

TEST(AutoBrightness, MeanAndSaturatedShare)
{
    constexpr int32_t w = 90, h = 70;
    std::mt19937 rng(43);
    // The formats cover 8-bit, 16-bit, packed 10-bit and unpacked 12-bit mono.
    for (const char* format : {"Y800", "Y16 ", "Y10p", "Y12 "}) {
        SCOPED_TRACE(format);
        const uint32_t f = img::make_fourcc(format);
        const test_image image = make_source(f, w, h, rng);
        const img::packing_kind kind = img::get_packing_kind(f);
        const std::ptrdiff_t line = img::get_line_bytes(f, w);
        double sum = 0;
        int saturated = 0, n = 0;
        // The steps are 70/31 = 2 and 90/41 = 2, starting one step in. Unlike the Bayer grid, the
        // scan runs to the last row and column.
        for (int32_t y = 70 / 31; y < h; y += 70 / 31) {
            for (int32_t x = 90 / 41; x < w; x += 90 / 41) {
                const uint8_t* row = image.desc.planes[0].data + y * line;
                // The value is the top 8 bits again: decoded and shifted for packed formats, the
                // high byte for "Y16 ", one byte otherwise.
                const int v = kind.kind != img::pack_none
                                  ? static_cast<int>(model_pixel(kind.kind, row, line, x) >> (sample_bits(kind.kind) - 8))
                              : f == img::make_fourcc("Y16 ") ? row[2 * x + 1]
                                                 : row[x];
                sum += v;
                // A pixel counts as saturated when its top 8 bits reach 240.
                saturated += v >= 240;
                ++n;
            }
        }
        const auto_alg::brightness b = auto_alg::measure_brightness(image.desc);
        // The mean is normalised to 0..1 by dividing by 255.
        EXPECT_NEAR(b.mean, sum / 255.0 / n, 1e-5);
        EXPECT_NEAR(b.saturated, static_cast<double>(saturated) / n, 1e-6);
    }
    // Float mono is not measured, and reports a fixed mean of 0.5 with no saturation.
    const auto_alg::brightness other_mono = auto_alg::measure_brightness(make_source(img::make_fourcc("MONf"), w, h, rng).desc);
    EXPECT_EQ(other_mono.mean, 0.5f);
    EXPECT_EQ(other_mono.saturated, 0.0f);
    // Bayer input gives the "not measured" value -1.
    EXPECT_EQ(auto_alg::measure_brightness(make_source(img::make_fourcc("RGGB"), w, h, rng).desc).mean, -1.0f);
}

TEST(AutoSampling, SmallHelpers)
{
    EXPECT_TRUE(auto_alg::can_sample_whitebalance(img::make_fourcc("BA81")));
    // PWL and packed Bayer formats are both accepted for white balance.
    EXPECT_TRUE(auto_alg::can_sample_whitebalance(img::make_fourcc("PWL1")));
    EXPECT_TRUE(auto_alg::can_sample_whitebalance(img::make_fourcc("BGCp")));
    EXPECT_FALSE(auto_alg::can_sample_whitebalance(img::make_fourcc("Y10p")));
    EXPECT_FALSE(auto_alg::can_sample_whitebalance(img::make_fourcc("Y800")));
    // The "without plain bayer" check rejects 8-bit Bayer but accepts BGRA.
    EXPECT_FALSE(auto_alg::can_sample_whitebalance_without_plain_bayer(img::make_fourcc("BA81")));
    EXPECT_TRUE(auto_alg::can_sample_whitebalance_without_plain_bayer(img::make_fourcc("BGR4")));
    EXPECT_TRUE(auto_alg::is_pwl(img::make_fourcc("PWL3")));
    EXPECT_TRUE(auto_alg::is_mono(img::make_fourcc("Y16 ")));
    // Moving down a row swaps phases 0 with 2 and 1 with 3. Moving right a column swaps 0 with 1
    // and 2 with 3.
    const int32_t rows[] = {2, 3, 0, 1}, columns[] = {1, 0, 3, 2};
    for (int32_t phase = 0; phase < 4; ++phase) {
        EXPECT_EQ(auto_alg::next_row_phase(phase), rows[phase]);
        EXPECT_EQ(auto_alg::next_column_phase(phase), columns[phase]);
    }
    // Both values fit an amplitude factor of 10^(dB/20): 20 dB gives 10, and -6.0206 dB gives 0.5.
    EXPECT_FLOAT_EQ(auto_alg::db_to_factor(20.0f), 10.0f);
    EXPECT_FLOAT_EQ(auto_alg::db_to_factor(-6.0206f), 0.5f);
    const test_image image = position_image("GRBG", 8, 6);
    // The image is 8 pixels wide at one byte each, so row 2 starts 16 bytes in.
    EXPECT_EQ(auto_alg::row_address(image.desc, 2), image.desc.planes[0].data + 16);
    uint8_t out[4];
    // The output-array overload and the value-returning overload must read the same cell in the
    // same order.
    auto_alg::read_cell(image.desc, 3, 1, out);
    const rgb_sample s = auto_alg::read_cell(image.desc, 3, 1);
    // For GRBG at (3, 1), the cell follows model_cell's layout.
    EXPECT_EQ(s, model_cell("GRBG", 3, 1, position_byte));
    EXPECT_EQ((rgb_sample{out[0], out[1], out[2], out[3]}), s);
}

} // namespace
