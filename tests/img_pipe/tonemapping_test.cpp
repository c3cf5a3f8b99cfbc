// Tonemapping: the smoother, the statistics and range passes, the automatic factors and the
// tables against double-precision models (float results within a step of another maths
// library), the kernels' neighbourhood rules on small Bayer images and per pixel against a
// model, and factors that must not give NaN to an integer conversion.

#include "kernel_test_support.h"

#include "kernels_c/tonemapping.h"
#include "tonemapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// A quiet NaN serves as a bad sample and as bad factors; it compares false with everything, which
// the models below take into account.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

// A fresh smoother takes its first value as is; until it holds 21 values it moves a fifth of the
// way towards each new value, and after that a fifth of the way towards the median of the last 21.
TEST(MedianSmoother, FollowsEachValueFor21ThenTheMedian)
{
    median_smoother s;
    EXPECT_EQ(feed_median_smoother(s, 100.0f), 100.0f);  // the first value is taken as is
    // Twenty zeros: a fifth of the way towards each.
    double model = 100.0;
    // After 20 zeros the value is 100 x 0.8^20, about 1.15, and the history holds 21 values.
    for (int i = 0; i < 20; ++i) {
        model += (0.0 - model) / 5.0;
        EXPECT_NEAR(feed_median_smoother(s, 0.0f), model, 1e-4) << i;
    }
    EXPECT_EQ(s.count, 21u);
    // From now on the median of the last 21: 100 has left the history, a run of 1000s moves
    // it only once they are the majority.
    for (int i = 0; i < 10; ++i) {
        model += (0.0 - model) / 5.0;
        EXPECT_NEAR(feed_median_smoother(s, 1000.0f), model, 1e-4) << i;
    }
    // The eleventh 1000 makes them the majority: the median becomes 1000 and the value goes to
    // about 0.12 + (1000 - 0.12) / 5 = 200.1.
    model += (1000.0 - model) / 5.0;
    EXPECT_NEAR(feed_median_smoother(s, 1000.0f), model, 1e-3);
    // The history stays at 21 entries once full.
    EXPECT_EQ(s.count, 21u);

    // NaN and infinities leave it as it is; a first NaN keeps the initial value.
    const float before = s.value;
    EXPECT_EQ(feed_median_smoother(s, nan_value), before);
    EXPECT_EQ(feed_median_smoother(s, std::numeric_limits<float>::infinity()), before);
    // A fresh smoother whose value is set directly keeps that value on NaN, and the NaN is not
    // counted.
    median_smoother fresh;
    fresh.value = 0.5f;
    EXPECT_EQ(feed_median_smoother(fresh, nan_value), 0.5f);
    EXPECT_EQ(fresh.count, 0u);
}

// A tightly packed image whose pixel (x, y) is value(x, y).
template <class Value>
test_image filled_image(const char* format, int32_t w, int32_t h, Value value)
{
    const uint32_t f = img::make_fourcc(format);
    std::vector<uint8_t> bytes(img::calc_buffer_size(f, w, h));
    const int bytes_per_pixel = img::get_fourcc_info(f).bits_per_pixel / 8;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const auto v = value(x, y);
            std::memcpy(&bytes[static_cast<std::size_t>((y * w + x) * bytes_per_pixel)], &v, sizeof v);
        }
    }
    return make_source(f, w, h, bytes);
}

// The statistics written out in double precision for a sample function of values in 0..1:
// x = 2, 10, ... < w - 2; y = 2, 10, ... < h - 1.
struct model_stats
{
    double min = 0, max = 0, mean = 0, geometric_mean = 0;
    int count = 0;
};

template <class Sample>
model_stats stats_model(int32_t w, int32_t h, Sample sample)
{
    model_stats m;
    double sum = 0, log_sum = 0;
    // For the 37 x 27 image below the grid has columns 2, 10, 18, 26, 34 and rows 2, 10, 18: 15
    // samples.
    for (int32_t y = 2; y < h - 1; y += 8) {
        for (int32_t x = 2; x < w - 2; x += 8) {
            const double s = sample(x, y);
            // Minimum and maximum start from the first sample, not from the zero initial values.
            m.min = m.count == 0 ? s : std::min(m.min, s);
            m.max = m.count == 0 ? s : std::max(m.max, s);
            sum += s;
            // The geometric mean uses the sample cut down to a 16-bit step, plus 0.000023 so that
            // a zero sample still has a finite logarithm; the log table tested at the end uses the
            // same offset.
            log_sum += std::log(std::trunc(s * 65535.0) / 65535.0 + 0.000023);
            ++m.count;
        }
    }
    m.mean = sum / m.count;
    m.geometric_mean = std::exp(log_sum / m.count);
    return m;
}

// Minimum, maximum and mean must match to 1e-5 absolute; the geometric mean, built from logarithms
// in float, gets a relative 1e-3.
void expect_stats(const tonemapping_image_statistics& got, const model_stats& want)
{
    ASSERT_TRUE(got.valid);
    EXPECT_NEAR(got.min, want.min, 1e-5);
    EXPECT_NEAR(got.max, want.max, 1e-5);
    EXPECT_NEAR(got.mean, want.mean, 1e-5);
    EXPECT_NEAR(got.geometric_mean, want.geometric_mean, 1e-3 * want.geometric_mean);
}

TEST(TonemappingStatistics, SamplesOfEveryLayout)
{
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> word(0, 65535);
    std::uniform_real_distribution<float> real(0.0f, 1.0f);
    // For Bayer formats the grid column 34 reads up to column 36, the last one, so the sampler is
    // tested right at the edge.
    constexpr int32_t w = 37, h = 27;
    std::vector<std::vector<int>> v8(h, std::vector<int>(w)), v16 = v8;
    std::vector<std::vector<float>> vf(h, std::vector<float>(w));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            v8[y][x] = byte(rng);
            v16[y][x] = word(rng);
            vf[y][x] = real(rng);
        }
    }
    // A mono sample is the mean of a pixel and its right neighbour, scaled to 0..1 by the format's
    // maximum.
    auto grey = [](const auto& v, double scale) {
        return [&v, scale](int32_t x, int32_t y) { return (v[y][x] + v[y][x + 1]) / 2.0 / scale; };
    };
    expect_stats(calc_tonemapping_statistics(
                     filled_image("Y800", w, h, [&](int32_t x, int32_t y) { return uint8_t(v8[y][x]); }).desc),
                 stats_model(w, h, grey(v8, 255.0)));
    expect_stats(calc_tonemapping_statistics(
                     filled_image("Y16 ", w, h, [&](int32_t x, int32_t y) { return uint16_t(v16[y][x]); }).desc),
                 stats_model(w, h, grey(v16, 65535.0)));

    // Bayer: the mean of t(x) and t(x + 1), t(c) the mean of both pixels at c of row y and the
    // one below c (green first) or c + 1.
    struct bayer_case
    {
        const char* format;
        int below;
    };
    // below selects the column read on the next row: 1 for BA81, RG16 and BGf0, 0 for GBRG, BA16
    // and GBf0, so both rules are covered at 8 bits, 16 bits and float.
    for (const bayer_case& c : {bayer_case{"BA81", 1}, bayer_case{"GBRG", 0}, bayer_case{"BA16", 0},
                                bayer_case{"RG16", 1}, bayer_case{"GBf0", 0}, bayer_case{"BGf0", 1}}) {
        SCOPED_TRACE(c.format);
        const int bits = img::get_fourcc_info(img::make_fourcc(c.format)).bits_per_pixel;
        auto value = [&](int32_t x, int32_t y) -> double {
            // Float Bayer formats hold 0..1 values and are used unscaled.
            return bits == 8 ? v8[y][x] / 255.0 : bits == 16 ? v16[y][x] / 65535.0 : vf[y][x];
        };
        auto t = [&](int32_t col, int32_t y) {
            return (value(col, y) + value(col + 1, y) + value(col + c.below, y + 1)) / 3.0;
        };
        // The statistic at (x, y) thus averages two overlapping triples, reading columns x to x +
        // 2 of row y.
        const model_stats want = stats_model(w, h, [&](int32_t x, int32_t y) { return (t(x, y) + t(x + 1, y)) / 2; });
        test_image image = bits == 8    ? filled_image(c.format, w, h, [&](int32_t x, int32_t y) { return uint8_t(v8[y][x]); })
                           : bits == 16 ? filled_image(c.format, w, h, [&](int32_t x, int32_t y) { return uint16_t(v16[y][x]); })
                                        : filled_image(c.format, w, h, [&](int32_t x, int32_t y) { return vf[y][x]; });
        expect_stats(calc_tonemapping_statistics(image.desc), want);
    }

    // 12 bits in 16: mono takes two values of the row, Bayer the four of the cell.
    auto top = [&](int32_t x, int32_t y) { return (v16[y][x] & 0xFFF) * 16 / 65535.0; };
    expect_stats(calc_tonemapping_statistics(
                     filled_image("Y12 ", w, h, [&](int32_t x, int32_t y) { return uint16_t(v16[y][x] & 0xFFF); }).desc),
                 stats_model(w, h, [&](int32_t x, int32_t y) { return (top(x, y) + top(x + 1, y)) / 2; }));
    expect_stats(calc_tonemapping_statistics(
                     filled_image("BG12", w, h, [&](int32_t x, int32_t y) { return uint16_t(v16[y][x] & 0xFFF); }).desc),
                 stats_model(w, h, [&](int32_t x, int32_t y) {
                     return (top(x, y) + top(x + 1, y) + top(x, y + 1) + top(x + 1, y + 1)) / 4;
                 }));
}

TEST(TonemappingStatistics, NoneForFewRowsOrOtherFormats)
{
    std::mt19937 rng(22);
    // Three rows leave no grid row (y = 2 is not below h - 1 = 2) while four give one; width 4
    // leaves no grid column, since 2 is not below w - 2 = 2.
    EXPECT_FALSE(calc_tonemapping_statistics(make_source(img::make_fourcc("Y800"), 40, 3, rng).desc).valid);
    EXPECT_TRUE(calc_tonemapping_statistics(make_source(img::make_fourcc("Y800"), 40, 4, rng).desc).valid);
    EXPECT_FALSE(calc_tonemapping_statistics(make_source(img::make_fourcc("Y800"), 4, 40, rng).desc).valid);  // no column
    // BGR3 gives no statistics; the predicate accepts RGf0 and Y16 but not BG12 or YUY2.
    EXPECT_FALSE(calc_tonemapping_statistics(make_source(img::make_fourcc("BGR3"), 40, 40, rng).desc).valid);
    EXPECT_TRUE(is_tonemapping_statistics_format(img::make_fourcc("RGf0")));
    EXPECT_TRUE(is_tonemapping_statistics_format(img::make_fourcc("Y16 ")));
    EXPECT_FALSE(is_tonemapping_statistics_format(img::make_fourcc("BG12")));
    EXPECT_FALSE(is_tonemapping_statistics_format(img::make_fourcc("YUY2")));
}

// sigma(i) in double precision.
double model_sigma(const tonemapping_factors& f, int i)
{
    // sigma(i) = (e^-intensity x ((1 - a) x max(i, 1) / 65535 + a x level))^exponent with a the
    // light adaptation, so index 0 uses the level of index 1; for intensity 1, a = 0 and exponent
    // 0.5, index 65535 gives sqrt(0.368) = 0.607.
    const double base = std::exp(-double{f.intensity}) *
                        ((1.0 - f.light_adaptation) * std::max(i, 1) / 65535.0 + double{f.light_adaptation} * f.global_level);
    // A negative base is clamped to 0 before the power, so a fractional exponent never meets a
    // negative number.
    return std::pow(std::max(base, 0.0), double{f.contrast_exponent});
}

double model_tone(double v, double sigma)
{
    // The tone curve v / (sigma + v); zero, negative and NaN samples all map to 0.
    return v > 0 ? v / (sigma + v) : 0.0;
}

int model_clamp(double v, int max)
{
    // Mirrors a saturating float-to-integer conversion: NaN and values at or below 0 give 0,
    // values at or above max give max, and the rest truncate toward zero.
    return !(v > 0) ? 0 : v >= max ? max : static_cast<int>(v);
}

TEST(TonemappingTables, AgainstTheModel)
{
    // Three factor sets, one with a negative intensity and offset, are checked against the double
    // models: the adaptation table every 97th entry, then the u8, u16, 2D u8 and float output
    // tables.
    const tonemapping_factors cases[] = {
        {1.0f, 0.0f, 0.4f, 0.5f, 1.0f, 0.0f},
        {-2.0f, 0.6f, 0.3f, 0.8f, 1.3f, -0.1f},
        {0.5f, 1.0f, 0.7f, 1.6f, 0.9f, 0.05f},
    };
    // The store holds tables of 65536 entries, so it lives on the heap.
    auto store = std::make_unique<tonemap_lut_store>();
    for (const tonemapping_factors& f : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << f.intensity);
        update_tonemap_lut_key(*store, f);
        for (int i = 0; i < 65536; i += 97) {
            // A relative tolerance, plus a tiny absolute term so that a sigma of 0 still compares.
            ASSERT_NEAR(store->adaptation[i], model_sigma(f, i), 1e-5 * model_sigma(f, i) + 1e-30) << i;
        }
        auto sigma = [&](int i) { return double{store->adaptation[i]}; };
        const uint8_t* u8 = get_tonemap_lut_u8(*store, f);
        for (int i = 0; i < 256; ++i) {
            // i / (sigma x 255 + i) equals (i / 255) / (sigma + i / 255), the tone of an 8-bit
            // value with sigma read at index 256 x i; the result is scaled by 256 rather than 255,
            // as the next test shows, and one step of difference is allowed.
            const double t = i == 0 ? 0.0 : i / (sigma(256 * i) * 255 + i);
            ASSERT_LE(std::abs(u8[i] - model_clamp(t * f.out_scale * 256 + f.out_offset * 256.0, 255)), 1) << i;
        }
        const uint16_t* u16 = get_tonemap_lut_u16(*store, f);
        for (int i = 0; i < 65536; i += 7) {
            // The u16 table reads sigma at the value itself and scales tone and offset by 65535.
            const double t = i == 0 ? 0.0 : i / (sigma(i) * 65535 + i);
            ASSERT_LE(std::abs(u16[i] - model_clamp((t * f.out_scale + f.out_offset) * 65535.0, 65535)), 1) << i;
        }
        const uint8_t* u2d = get_tonemap_lut_2d_u8(*store, f);
        for (int i = 0; i < 256; ++i) {
            for (int j = 0; j < 256; j += 5) {
                // Row i of the 2D table is the pixel value, and column j the neighbourhood level
                // whose sigma, at index 256 x j, is used.
                const double want = (model_tone(i / 255.0, sigma(256 * j)) * f.out_scale + f.out_offset) * 255.0;
                ASSERT_LE(std::abs(u2d[i * 256 + j] - model_clamp(want, 255)), 1) << i << "," << j;
            }
        }
        const float* fl = get_tonemap_lut_float(*store, f);
        for (int i = 0; i < 65536; i += 13) {
            // The float table holds each sigma times 65535, compared exactly.
            ASSERT_EQ(fl[i], store->adaptation[i] * 65535.0f);
        }
        // The float table was fetched last, so its flag, at index 3, is the one set.
        EXPECT_EQ(store->built[3], 1);
        EXPECT_EQ(store->built[0] + store->built[1] + store->built[2], 0);  // one table at a time
    }
}

// The u8 table maps a fully stretched value to 256 before the clamp: with sigma 0 every
// non-zero entry is the output scale x 256.
TEST(TonemappingTables, U8ReachesTheTopAtAStretchOf255Over256)
{
    auto store = std::make_unique<tonemap_lut_store>();
    for (float scale : {255.0f / 256.0f, 254.0f / 256.0f}) {
        const tonemapping_factors f{0, 0, 0, 1.0f, scale, 0};
        update_tonemap_lut_key(*store, f);
        // The zeros stay in place through the getter below, which rebuilds only the output table
        // because the key has not changed.
        std::fill(std::begin(store->adaptation), std::end(store->adaptation), 0.0f);
        const uint8_t* u8 = get_tonemap_lut_u8(*store, f);
        EXPECT_EQ(u8[0], 0);
        // With sigma 0 every tone above 0 is 1, so u8[i] for i > 0 is out_scale x 256: 255 for
        // 255/256 and 254 for 254/256.
        EXPECT_EQ(u8[1], scale * 256.0f);
        EXPECT_EQ(u8[255], scale * 256.0f);
    }
}

// The adaptation table follows the key (the first four factors) only; the output table also
// follows the output scale and offset.
TEST(TonemappingTables, RebuiltOnlyWhenTheirInputsChange)
{
    auto store = std::make_unique<tonemap_lut_store>();
    tonemapping_factors f{1.0f, 0.2f, 0.4f, 0.5f, 1.0f, 0.0f};
    get_tonemap_lut_u8(*store, f);
    store->adaptation[100] = -5.0f;  // a rebuild would overwrite the marks
    store->output.u8[100] = 7;
    // Same factors: neither table is rebuilt.
    get_tonemap_lut_u8(*store, f);
    EXPECT_EQ(store->adaptation[100], -5.0f);
    EXPECT_EQ(store->output.u8[100], 7);

    // A new output scale rebuilds the output table but keeps the adaptation table.
    f.out_scale = 0.5f;
    get_tonemap_lut_u8(*store, f);
    EXPECT_EQ(store->adaptation[100], -5.0f);
    EXPECT_NE(store->output.u8[100], 7);

    store->output.u8[100] = 7;
    // A new output offset rebuilds the output table as well.
    f.out_offset = 0.1f;
    get_tonemap_lut_u8(*store, f);
    EXPECT_NE(store->output.u8[100], 7);

    // global_level is part of the key, so the adaptation table is rebuilt.
    f.global_level = 0.5f;
    get_tonemap_lut_u8(*store, f);
    EXPECT_NE(store->adaptation[100], -5.0f);

    // Another table replaces the one built.
    get_tonemap_lut_u16(*store, f);
    // The u16 fetch clears the u8 flag at index 0 and sets its own at index 1.
    EXPECT_EQ(store->built[0], 0);
    EXPECT_EQ(store->built[1], 1);
}

// Manual factors are not clamped: light adaptation above 1 makes the base negative, 1 with a
// global level of 0 makes sigma 0, an intensity of -100 makes it overflow. The tables stay
// finite and every entry is a defined value.
TEST(TonemappingTables, ExtremeManualFactorsStayFinite)
{
    // With light adaptation 1.5 and level 0.2 the base (0.3 - 0.5 x i / 65535) x e^-1 turns
    // negative above i = 39321; intensity -100 gives e^100, beyond float range, which exponent
    // 1000 raises further; the last case has a NaN intensity and offset.
    const tonemapping_factors cases[] = {
        {1.0f, 1.5f, 0.2f, 0.5f, 1.0f, 0.0f},  {1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f},
        {-100.0f, 0.0f, 0.4f, 1000.0f, 1.0f, 0.0f}, {nan_value, 0.3f, 0.4f, 0.5f, 1.0f, nan_value},
    };
    auto store = std::make_unique<tonemap_lut_store>();
    for (const tonemapping_factors& f : cases) {
        SCOPED_TRACE(testing::Message() << f.intensity << " " << f.light_adaptation << " " << f.global_level);
        update_tonemap_lut_key(*store, f);
        // Every sigma must be finite and non-negative, whatever the factors.
        for (float sigma : store->adaptation) {
            ASSERT_TRUE(std::isfinite(sigma) && sigma >= 0.0f) << sigma;
        }
        const float* fl = get_tonemap_lut_float(*store, f);
        for (int i = 0; i < 65536; ++i) {
            ASSERT_TRUE(std::isfinite(fl[i])) << i;
        }
        const uint8_t* u8 = get_tonemap_lut_u8(*store, f);
        EXPECT_EQ(u8[0], 0);
        const uint8_t* u2d = get_tonemap_lut_2d_u8(*store, f);
        // At pixel 0 the tone is 0, so the first 2D entry is the offset alone times 255, or 0 when
        // the offset is NaN.
        EXPECT_EQ(u2d[0], std::isnan(f.out_offset) ? 0 : model_clamp(f.out_offset * 255.0, 255));
    }
    // sigma 0 with a light adaptation of 1 and level 0: every grey value above 0 becomes the top.
    const tonemapping_factors zero_sigma{1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f};
    // With a tone of 1 for every value above 0, each such entry is (1 x 1 + 0) x 65535 = 65535,
    // and 0 stays 0.
    const uint16_t* u16 = get_tonemap_lut_u16(*store, zero_sigma);
    EXPECT_EQ(u16[0], 0);
    EXPECT_EQ(u16[1], 65535);
    EXPECT_EQ(u16[65535], 65535);
}

// A store whose 2D table is table[p * 256 + m] = m for the given factors.
std::unique_ptr<tonemap_lut_store> identity_like_store(const tonemapping_factors& f)
{
    // Building the 2D table for f first sets the key and the built flag, so a kernel using the
    // same factors keeps the table; overwriting entry p x 256 + m with m then makes each output
    // equal the neighbourhood index the kernel looked up, whatever the pixel.
    auto store = std::make_unique<tonemap_lut_store>();
    get_tonemap_lut_2d_u8(*store, f);
    for (int i = 0; i < 65536; ++i) {
        store->output.u8_2d[i] = static_cast<uint8_t>(i % 256);
    }
    return store;
}

TEST(TonemappingKernels, TwoByTwoBayerNeighbourhoods)
{
    // Through the identity-like table each output of the 2 x 2 image {10, 20, 30, 40} is the
    // truncated mean of three samples: the pixel, its neighbour in the row and one sample of the
    // other row.
    const tonemapping_factors f{1.0f, 0.0f, 0.4f, 0.5f, 1.0f, 0.0f};
    struct small_case
    {
        const char* format;
        std::vector<uint8_t> want;
    };
    // BA81 at pixel (0, 0): 10 + 20 + 40 (odd column of row 1) = 70, and 70 / 3 = 23; row 1 reads
    // row 0 at the even column, 30 + 40 + 10 = 80, giving 26. GBRG swaps the rules: 10 + 20 + 30 =
    // 60 gives 20, and 30 + 40 + 20 = 90 gives 30.
    const small_case cases[] = {
        {"BA81", {23, 23, 26, 26}},  // row 0 odd-column rule, row 1 even against the copy of row 0
        {"RGGB", {23, 23, 26, 26}},
        {"GBRG", {20, 20, 30, 30}},  // row 0 even-column rule
        {"GRBG", {20, 20, 30, 30}},
    };
    for (const small_case& c : cases) {
        SCOPED_TRACE(c.format);
        auto store = identity_like_store(f);
        test_image image = make_source(img::make_fourcc(c.format), 2, 2, {10, 20, 30, 40});
        // Four bytes is the 2 x width scratch for a width of 2.
        uint8_t scratch[4];
        tonemap_bayer8(image.desc, f, *store, scratch, 4);
        EXPECT_EQ(content(image.desc), c.want);
    }

    // The scratch must hold tonemapping_scratch_bytes (2 x width for 8 bits).
    auto store = identity_like_store(f);
    uint8_t scratch[8];
    test_image image = make_source(img::make_fourcc("BA81"), 4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
    const std::vector<uint8_t> before = content(image.desc);
    // Width 4 needs 8 scratch bytes; with 7 the kernel leaves the image untouched, with 8 it runs.
    tonemap_bayer8(image.desc, f, *store, scratch, 7);
    EXPECT_EQ(content(image.desc), before);
    tonemap_bayer8(image.desc, f, *store, scratch, 8);
    EXPECT_NE(content(image.desc), before);
}

TEST(TonemappingKernels, GetterBySizeAndFormat)
{
    auto type = [](const char* f, int32_t w, int32_t h) { return img::make_img_type(img::make_fourcc(f), w, h); };
    // Mono kernels are served even at 1 x 1; Bayer kernels need at least two columns and two rows,
    // since 1 x 4 and 4 x 1 are refused, and are served at 2 x 2 for all twelve 8-bit, 16-bit and
    // float Bayer formats.
    EXPECT_NE(get_tonemapping_kernel(type("Y800", 1, 1)), nullptr);
    EXPECT_NE(get_tonemapping_kernel(type("Y16 ", 1, 1)), nullptr);
    EXPECT_EQ(get_tonemapping_kernel(type("RGGB", 1, 4)), nullptr);
    EXPECT_EQ(get_tonemapping_kernel(type("BG16", 4, 1)), nullptr);
    for (const char* f : {"BA81", "GBRG", "GRBG", "RGGB", "BA16", "GB16", "BG16", "RG16", "BAf0", "GBf0", "BGf0", "RGf0"}) {
        EXPECT_NE(get_tonemapping_kernel(type(f, 2, 2)), nullptr) << f;
    }
    // Colour, 12-bit Bayer, packed YUV and RAW1 formats get no kernel.
    for (const char* f : {"BGR4", "BG12", "YUY2", "RAW1"}) {
        EXPECT_EQ(get_tonemapping_kernel(type(f, 8, 8)), nullptr) << f;
    }
    // The generic table's tonemapping entry is this getter itself.
    EXPECT_EQ(get_arm_c_function_table().apply_tonemapping, get_tonemapping_kernel);
}

TEST(TonemappingKernels, GreyThroughTheTables)
{
    // A negative offset pushes the tone of 0 below zero, so the low end of the table is clamped.
    const tonemapping_factors f{0.5f, 0.3f, 0.4f, 0.7f, 1.2f, -0.05f};
    auto store = std::make_unique<tonemap_lut_store>();
    std::mt19937 rng(23);
    test_image y800 = make_source(img::make_fourcc("Y800"), 5, 3, rng);
    const std::vector<uint8_t> before8 = content(y800.desc);
    tonemap_y800(y800.desc, f, *store);
    // The table is copied after the call, since the call is what builds it for f.
    const std::vector<uint8_t> table8(store->output.u8, store->output.u8 + 256);
    for (std::size_t i = 0; i < before8.size(); ++i) {
        ASSERT_EQ(content(y800.desc)[i], table8[before8[i]]);
    }
    std::vector<uint8_t> bytes;
    // Samples 0, 1, 30000 and 65535 cover both ends and a middle value.
    for (uint16_t v : {0, 1, 30000, 65535}) {
        put_u16(bytes, v);
    }
    test_image y16 = make_source(img::make_fourcc("Y16 "), 2, 2, bytes);
    tonemap_y16(y16.desc, f, *store);
    const uint16_t* table16 = store->output.u16;
    // Bytes 6 and 4 are samples 3 and 2 of the tightly packed 2 x 2 image.
    EXPECT_EQ(get_u16(&content(y16.desc)[6]), table16[65535]);
    EXPECT_EQ(get_u16(&content(y16.desc)[4]), table16[30000]);
}

// Per pixel: the pixel, its right neighbour (the last pixel: its left one) and one sample of
// the row below (the last row: row height - 2 as it was), at the odd column of the pixel's
// pair under the odd-column rule, at the even column at or after it under the other; all
// values before the pass.
template <class T>
std::vector<std::vector<double>> neighbourhood_means(const std::vector<std::vector<T>>& v, bool odd_first,
                                                     std::vector<std::vector<double>>* pixels)
{
    // The returned grid holds the sum of the three samples, which callers divide by 3; *pixels
    // receives each pixel's own value.
    const int32_t h = static_cast<int32_t>(v.size());
    const int32_t w = static_cast<int32_t>(v[0].size());
    std::vector<std::vector<double>> sums(h, std::vector<double>(w));
    *pixels = std::vector<std::vector<double>>(h, std::vector<double>(w));
    for (int32_t y = 0; y < h; ++y) {
        // odd_first chooses which rows use the odd-column rule: the even rows when true, the odd
        // rows otherwise.
        const bool odd_rule = (y % 2 == 0) == odd_first;
        const auto& other = y < h - 1 ? v[y + 1] : v[h - 2];
        for (int32_t x = 0; x < w; ++x) {
            // The odd column of the pixel's pair, or the even column at or after the pixel.
            int32_t q = odd_rule ? x - x % 2 + 1 : x + x % 2;
            const int32_t neighbour = x < w - 1 ? x + 1 : x - 1;
            // On the last column the formula could point past the row, so the odd rule reads w - 1
            // and the even rule w - 2; at width 6 under the even rule x = 5 would reach column 6
            // and reads column 4 instead.
            if (x == w - 1) {
                q = odd_rule ? w - 1 : w - 2;
            }
            sums[y][x] = double{v[y][x]} + double{v[y][neighbour]} + double{other[q]};
            (*pixels)[y][x] = double{v[y][x]};
        }
    }
    return sums;
}

// Reads one stored sample as a double: a byte at 8 bits, a 16-bit value through get_u16, or a
// float for any other depth.
double stored(const uint8_t* p, int bits)
{
    if (bits == 8) {
        return p[0];
    }
    if (bits == 16) {
        return get_u16(p);
    }
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

TEST(TonemappingKernels, BayerPixelsAgainstTheModel)
{
    const tonemapping_factors f{0.7f, 0.4f, 0.35f, 0.6f, 1.1f, -0.02f};
    std::mt19937 rng(24);
    struct kernel_case
    {
        const char* format;
        bool odd_first;
    };
    const kernel_case cases[] = {{"BA81", true}, {"GRBG", false}, {"BG16", true}, {"GB16", false},
                                 {"RGf0", true}, {"BAf0", false}};
    for (const kernel_case& c : cases) {
        // Each case runs at 5 x 3, 6 x 4 and 2 x 7, covering odd and even widths and the
        // two-column minimum.
        for (const auto& [w, h] : {std::pair{5, 3}, std::pair{6, 4}, std::pair{2, 7}}) {
            SCOPED_TRACE(testing::Message() << c.format << " " << w << "x" << h);
            const uint32_t fourcc = img::make_fourcc(c.format);
            const int bits = img::get_fourcc_info(fourcc).bits_per_pixel;
            auto store = std::make_unique<tonemap_lut_store>();
            // Scratch is sized by tonemapping_scratch_bytes for the row width, the amount the
            // kernels require.
            std::vector<uint8_t> scratch(static_cast<std::size_t>(tonemapping_scratch_bytes(img::make_img_type(fourcc, w, 1))));
            test_image image = make_source(fourcc, w, h, rng);
            // Random bytes read as floats can fall far outside 0..1, so float images are refilled
            // with values in range before the model reads them.
            if (bits == 32) {  // floats in 0..1
                std::uniform_real_distribution<float> real(0.0f, 1.0f);
                for (std::size_t i = 0; i + 4 <= image.size; i += 4) {
                    const float v = real(rng);
                    std::memcpy(image.memory.get() + i, &v, 4);
                }
            }
            std::vector<std::vector<double>> values(h, std::vector<double>(w));
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    // All model inputs are read before the pass, since the kernels work in place.
                    values[y][x] = stored(image.memory.get() + (y * w + x) * (bits / 8), bits);
                }
            }
            std::vector<std::vector<double>> pixels;
            const auto sums = neighbourhood_means(values, c.odd_first, &pixels);
            std::vector<uint8_t> table2d;
            if (bits == 8) {
                // The 2D table is built for f and copied before the pass; the 8-bit kernel uses
                // the same factors.
                const uint8_t* t = get_tonemap_lut_2d_u8(*store, f);
                table2d.assign(t, t + 65536);
            }
            switch (bits) {
            case 8: tonemap_bayer8(image.desc, f, *store, scratch.data(), scratch.size()); break;
            case 16: tonemap_bayer16(image.desc, f, *store, scratch.data(), scratch.size()); break;
            default: tonemap_bayer_float(image.desc, f, *store, scratch.data(), scratch.size()); break;
            }
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = image.memory.get() + (y * w + x) * (bits / 8);
                    if (bits == 8) {
                        // An 8-bit output is the 2D entry at pixel x 256 + the truncated mean of
                        // the three samples.
                        ASSERT_EQ(p[0], table2d[static_cast<int>(pixels[y][x]) * 256 + static_cast<int>(sums[y][x]) / 3])
                            << x << "," << y;
                    } else if (bits == 16) {
                        const double v = pixels[y][x] / 65535.0;
                        // At 16 bits the mean of the three, as an index into the adaptation table,
                        // selects sigma; the tone is scaled and offset into 0..65535 and compared
                        // within one step.
                        const double sigma = store->adaptation[static_cast<int>(sums[y][x] / 65535.0 / 3.0 * 65535.0)];
                        const double want = model_tone(v, sigma) * f.out_scale * 65535.0 + f.out_offset * 65535.0;
                        ASSERT_LE(std::abs(get_u16(p) - model_clamp(want, 65535)), 1) << x << "," << y;
                    } else {
                        float got;
                        std::memcpy(&got, p, 4);
                        // For floats sigma comes from the double model at the mean times 65535,
                        // and the result is clamped to 0..1 and compared to 1e-4.
                        const double sigma = model_sigma(f, static_cast<int>(sums[y][x] / 3.0 * 65535.0));
                        const double want = std::clamp(model_tone(pixels[y][x], sigma) * f.out_scale + f.out_offset, 0.0, 1.0);
                        ASSERT_NEAR(got, want, 1e-4) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Floats outside 0..1 and NaN index the ends of the table and give defined values.
TEST(TonemappingKernels, FloatSamplesOutsideTheRange)
{
    const tonemapping_factors f{1.0f, 0.0f, 0.4f, 0.5f, 1.0f, 0.0f};
    auto store = std::make_unique<tonemap_lut_store>();
    // Samples below 0, above 1, NaN, huge, and two in range.
    const float values[] = {-3.0f, 7.0f, nan_value, 1e30f, 0.0f, 0.5f};
    std::vector<uint8_t> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    test_image image = make_source(img::make_fourcc("RGf0"), 3, 2, bytes);
    // 24 bytes is 8 per column for width 3, the same rate as the 80 bytes for width 10 at the end.
    std::vector<uint8_t> scratch(24);
    tonemap_bayer_float(image.desc, f, *store, scratch.data(), scratch.size());
    for (int i = 0; i < 6; ++i) {
        float v;
        std::memcpy(&v, image.memory.get() + 4 * i, 4);
        // Whatever its input, every output must lie within 0..1; a NaN fails both comparisons.
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i << ": " << v;
    }
}

// Automatic factors of a first frame: the statistics, a smoothed exponent, the adaptation table
// of the mean level and the range of tone values, in double precision.
TEST(TonemappingFactors, FirstFrameAgainstTheModel)
{
    std::mt19937 rng(25);
    std::uniform_int_distribution<int> dark(5, 90);
    constexpr int32_t w = 64, h = 48;
    std::vector<uint8_t> bytes(w * h);
    for (int32_t i = 0; i < w * h; ++i) {
        // Every seventh byte is 250 among dark values of 5 to 90, giving a wide range with a low
        // mean.
        bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? 250 : dark(rng));
    }
    const test_image image = make_source(img::make_fourcc("Y800"), w, h, bytes);
    // unique_ptr takes destroy_lut_context as its deleter, so the context from create_lut_context
    // is freed on every exit from the test.
    auto context = std::unique_ptr<lut_context, void (*)(lut_context*)>(create_lut_context(), destroy_lut_context);
    // 0.5 and 0.25 are the intensity and light adaptation passed in; every other factor is derived
    // from the image.
    const tonemapping_factors got = calc_tonemapping_factors(image.desc, *context, 0.5f, 0.25f);

    const model_stats s = stats_model(w, h, [&](int32_t x, int32_t y) {
        return (bytes[y * w + x] + bytes[y * w + x + 1]) / 2.0 / 255.0;
    });
    // d and e are the logarithms of the maximum and minimum; fr places the geometric mean between
    // them, first taken as is and, when that gives a negative value, through its logarithm.
    const double d = std::log(s.max), e = std::log(s.min);
    double fr = (d - s.geometric_mean) / (d - e);
    if (fr < 0) {
        fr = (d - std::log(s.geometric_mean)) / (d - e);
    }
    // The exponent runs along 0.7 x fr^1.4 + 0.3, from 0.3 at fr = 0 to 1.0 at fr = 1, and is 0.3
    // for a negative fr.
    const double exponent = fr < 0 ? 0.3 : 0.7 * std::pow(fr, 1.4) + 0.3;
    // The key uses the mean as global level and the exponent above; output scale and offset play
    // no part in sigma.
    const tonemapping_factors key{0.5f, 0.25f, static_cast<float>(s.mean), static_cast<float>(exponent), 0, 0};
    double lo = 1e6, hi = -1e6;
    // The range grid starts at 0 and steps by 8 up to row h - 2 and column w - 3, reading single
    // pixels: rows 0 to 40 and columns 0 to 56 here.
    for (int32_t y = 0; y <= h - 2; y += 8) {
        for (int32_t x = 0; x <= w - 3; x += 8) {
            const double v = bytes[y * w + x] / 255.0;
            const double t = model_tone(v, model_sigma(key, static_cast<int>(v * 65535.0)));
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    EXPECT_EQ(got.intensity, 0.5f);
    EXPECT_EQ(got.light_adaptation, 0.25f);
    EXPECT_NEAR(got.global_level, s.mean, 1e-5);
    EXPECT_NEAR(got.contrast_exponent, exponent, 1e-4);
    // Scale and offset map the lowest tone to 0 and the highest to 1: lo / (hi - lo) - lo / (hi -
    // lo) = 0 and hi / (hi - lo) - lo / (hi - lo) = 1.
    EXPECT_NEAR(got.out_scale, 1.0 / (hi - lo), 1e-3 / (hi - lo));
    EXPECT_NEAR(got.out_offset, -lo / (hi - lo), 1e-3);
    EXPECT_TRUE(context->statistics.initialized);
    // The context keeps the statistics and the adaptation key, whose index 3 holds the contrast
    // exponent.
    EXPECT_EQ(context->tonemap.key[3], got.contrast_exponent);

    // Clamped inputs; a uniform image and one of three rows give no factors.
    EXPECT_EQ(calc_tonemapping_factors(image.desc, *context, 20.0f, 3.0f).intensity, 8.0f);
    EXPECT_EQ(calc_tonemapping_factors(image.desc, *context, -20.0f, -3.0f).light_adaptation, 0.0f);
    const test_image uniform = make_source(img::make_fourcc("Y800"), w, h, std::vector<uint8_t>(w * h, 77));
    // A uniform image has its lowest and highest tone equal, and the output scale comes back 0.
    EXPECT_EQ(calc_tonemapping_factors(uniform.desc, *context, 0.5f, 0.25f).out_scale, 0.0f);
    const test_image three_rows = make_source(img::make_fourcc("Y800"), w, 3, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3 * w));
    // Three rows give no statistics, so no exponent either.
    EXPECT_EQ(calc_tonemapping_factors(three_rows.desc, *context, 0.5f, 0.25f).contrast_exponent, 0.0f);
}

TEST(TonemappingRange, TonesOnTheGridAndContinued)
{
    auto store = std::make_unique<tonemap_lut_store>();
    std::fill(std::begin(store->adaptation), std::end(store->adaptation), 1.0f);  // tone = v / (1 + v)
    std::vector<uint8_t> bytes(20 * 18, 0);
    // Row 8, column 16 lies on the range grid of the 20 x 18 image (rows 0, 8, 16, columns 0, 8,
    // 16), with tone 1 / (1 + 1) = 0.5.
    bytes[8 * 20 + 16] = 255;  // on the grid: tone 0.5
    bytes[9 * 20 + 16] = 255;  // off the grid
    const test_image image = make_source(img::make_fourcc("Y800"), 20, 18, bytes);
    const tone_range r = calc_tone_range(image.desc, *store);
    EXPECT_EQ(r.lowest, 0.0f);
    EXPECT_EQ(r.highest, 0.5f);
    // Starting at row 16 with a range carried in, only row 16's zeros are sampled: the lowest
    // becomes min(0.2, 0) = 0 and the highest stays max(0.3, 0) = 0.3.
    const tone_range from_row_16 = calc_tone_range(image.desc, *store, 16, tone_range{0.2f, 0.3f});
    EXPECT_EQ(from_row_16.lowest, 0.0f);
    EXPECT_EQ(from_row_16.highest, 0.3f);
    // A 2 x 5 image has no grid column, since 0 is not at most w - 3 = -1, and the empty range
    // shows as lowest above highest.
    const tone_range none = calc_tone_range(make_source(img::make_fourcc("Y800"), 2, 5, std::vector<uint8_t>(10)).desc, *store);
    EXPECT_GT(none.lowest, none.highest);
}

TEST(TonemappingTables, LogTableAndHelpers)
{
    const float* table = get_tonemap_log_table();
    // The log table is built once and returned through the same pointer on each call.
    EXPECT_EQ(table, get_tonemap_log_table());
    for (int i = 0; i < 65536; i += 101) {
        // Entries are log(i / 65535 + 0.000023), with the same offset as the statistics model.
        ASSERT_NEAR(table[i], std::log(i / 65535.0 + 0.000023), 1e-5) << i;
    }
    // u8_sample maps 255 to 1, and mean_of_three_u8 averages three such samples.
    EXPECT_EQ(u8_sample(255), 1.0f);
    EXPECT_NEAR(mean_of_three_u8(255, 0, 0), 1.0 / 3.0, 1e-7);
    // Mono formats need no scratch; BA81 needs 2 bytes and RGf0 8 bytes per column, and PWL1 at
    // width 5 needs 14.
    EXPECT_EQ(tonemapping_scratch_bytes(img::make_img_type(img::make_fourcc("Y16 "), 10, 2)), 0u);
    EXPECT_EQ(tonemapping_scratch_bytes(img::make_img_type(img::make_fourcc("BA81"), 10, 2)), 20u);
    EXPECT_EQ(tonemapping_scratch_bytes(img::make_img_type(img::make_fourcc("RGf0"), 10, 2)), 80u);
    EXPECT_EQ(tonemapping_scratch_bytes(img::make_img_type(img::make_fourcc("PWL1"), 5, 2)), 14u);
}

} // namespace
