// PWL decompanding: the curve against a model of its segments, the code layouts of the three
// formats, and the conversions to float and 8-bit Bayer against per-pixel models (odd sizes,
// bottom-up images, the white-balance gains of each cell).

#include "kernel_test_support.h"

#include "kernels_c/pwl.h"
#include "lut_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// The curve from its ten segments, in double precision: below the first knee (code 240) the
// value is 0; each segment rises by 2^24 / divisor per code from its base; from code 4094 on it
// is saturated.
uint32_t model_decompand(uint32_t code)
{
    // Each segment starts at first_code with value base and adds 2^24 / divisor per code above
    // that. For example, code 1028 in the segment at 624 gives 384 + floor(404 × 16777216 /
    // 5592405) = 384 + 1212 = 1596.
    struct segment
    {
        double first_code, base, divisor;
    };
    static const segment segments[] = {
        {240, 0, 16777216},     {624, 384, 5592405},      {1029, 1600, 1864135}, {1262, 3700, 211317},
        {1518, 24000, 105658},  {1826, 73000, 52829},     {2259, 212312, 5145},  {2655, 1500000, 2572},
        {3191, 5000000, 1286},
    };
    if (code >= 4094) {
        return 16777215;
    }
    const segment* s = &segments[0];
    // Keeps the last segment whose first code is not above the code. Codes under 240 keep the
    // first segment but return 0 below.
    for (const segment& candidate : segments) {
        if (code >= candidate.first_code) {
            s = &candidate;
        }
    }
    // Code 240, the knee itself, also maps to 0; 241 gives 1 from the first segment's slope of one
    // per code.
    if (code <= 240) {
        return 0;
    }
    // The floor is taken in double precision before the base is added, so every result is a whole
    // number.
    return static_cast<uint32_t>(s->base + std::floor((code - s->first_code) * 16777216.0 / s->divisor));
}

TEST(PwlCurve, EdgeValues)
{
    // Codes at each knee and on either side of it. All codes from 4094 up, 0xFFFF included,
    // saturate at 2^24 − 1.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},          {240, 0},        {241, 1},           {300, 60},          {624, 384},
        {1028, 1596},    {1029, 1600},    {1262, 3700},       {2654, 1500358},    {2655, 1500000},
        {4093, 16767534}, {4094, 16777215}, {4095, 16777215}, {0xFFFF, 16777215},
    };
    for (const auto& [code, value] : cases) {
        EXPECT_EQ(pwl_decompand(code), value) << code;
    }
    // The float form divides by 2^24, so the saturated code gives 16777215 / 16777216, just under
    // 1.
    EXPECT_EQ(pwl_code_to_float(4095), 16777215 * 0x1p-24f);
    EXPECT_EQ(pwl_code_to_float(624), 384 * 0x1p-24f);
}

TEST(PwlCurve, EveryCodeFollowsTheSegmentsAndTheTableHoldsThem)
{
    const float* table = get_pwl_float_lut();
    // Two calls return the same pointer, so one table is kept and shared between callers.
    ASSERT_EQ(table, get_pwl_float_lut());
    // A freshly built table must match the shared one entry for entry over all 4096 codes.
    const pwl_float_table built = build_pwl_float_lut();
    for (uint32_t code = 0; code < 4096; ++code) {
        ASSERT_EQ(pwl_decompand(code), model_decompand(code)) << code;
        ASSERT_EQ(table[code], static_cast<float>(model_decompand(code)) / 16777216.0f) << code;
        ASSERT_EQ(built[code], table[code]);
    }
}

TEST(PwlCodes, ReadersOfTheThreeLayouts)
{
    // PWL1 packs two pixels in three bytes. Pixel 0 is 0xAB with the low nibble of 0xEF (0xABF),
    // and pixel 1 is 0xCD with its high nibble (0xCDE). The pair reader puts pixel 0 in the low 16
    // bits.
    const uint8_t pwl1[] = {0xAB, 0xCD, 0xEF};
    EXPECT_EQ(read_pwl1_code(pwl1, 0), 0xABFu);
    EXPECT_EQ(read_pwl1_code(pwl1, 1), 0xCDEu);
    EXPECT_EQ(read_pwl1_code_pair(pwl1, 1), 0xABFu | 0xCDEu << 16);
    // These bytes are the little-endian words 0xABC0, 0x0ABC and 0xF123. PWL3 keeps a word's top
    // 12 bits; PWL2 takes the word itself, clamped to 4095.
    const uint8_t words[] = {0xC0, 0xAB, 0xBC, 0x0A, 0x23, 0xF1};
    EXPECT_EQ(read_pwl3_code(words, 0), 0xABCu);
    EXPECT_EQ(read_pwl2_code(words, 1), 0xABCu);
    EXPECT_EQ(read_pwl2_code(words, 2), 4095u);  // a word above 4095 is taken as the top code
    EXPECT_EQ(read_pwl2_sample_float(words, 2), pwl_code_to_float(4095));
    EXPECT_EQ(read_pwl1_sample_float(pwl1, 1), pwl_code_to_float(0xCDE));
    EXPECT_EQ(read_pwl3_sample_float(words, 0), pwl_code_to_float(0xABC));
    // The last pixel of an odd-width "PWL1" row has no low-nibble byte in the row.
    EXPECT_EQ(read_pwl_code(img::make_fourcc("PWL1"), pwl1, 1, 0), 0xAB0u);
    EXPECT_EQ(read_pwl_code(img::make_fourcc("PWL1"), pwl1, 2, 1), 0xCDEu);
    // Pixel 2 of a two-pixel row lies past its three bytes, so every byte it needs reads as 0.
    EXPECT_EQ(read_pwl_code(img::make_fourcc("PWL1"), pwl1, 2, 2), 0u);
}

// The code of pixel x of a row, written from the byte layouts; bytes past the row read as 0.
uint32_t model_code(uint32_t fourcc, const uint8_t* row, int32_t width, int32_t x)
{
    if (fourcc == img::make_fourcc("PWL1")) {
        // A row holds width × 12 / 8 bytes, truncated. Width 5 gives 7 bytes, so pixel 4 (group at
        // 6) finds its nibble byte at index 8, past the row, and reads 0.
        const std::ptrdiff_t line = std::ptrdiff_t{width} * 12 / 8;
        const std::ptrdiff_t g = x / 2 * 3;
        auto byte = [&](std::ptrdiff_t i) -> uint32_t { return i < line ? row[i] : 0; };
        // Even pixels take the low nibble of the group's third byte, odd pixels its high nibble.
        return (x % 2 == 0) ? 16 * byte(g) + byte(g + 2) % 16 : 16 * byte(g + 1) + byte(g + 2) / 16;
    }
    // PWL2 and PWL3 store one 16-bit word per pixel, so pixel x starts at byte 2x.
    const uint32_t word = get_u16(row + 2 * x);
    return fourcc == img::make_fourcc("PWL3") ? word >> 4 : std::min<uint32_t>(word, 4095);
}

// RGGB: red, green on red rows, green on blue rows, blue, by [row parity][column parity], as
// indexes of values ordered red, green on red rows, blue, green on blue rows.
constexpr int rggb_cell[2][2] = {{0, 1}, {3, 2}};

// memcpy reads the 4-byte float at byte 4x of row y without assuming the row is aligned for float.
float stored_float(const img::img_descriptor& image, int32_t x, int32_t y)
{
    float v;
    std::memcpy(&v, row_of(image, y) + 4 * x, 4);
    return v;
}

struct pwl_size
{
    const char* format;
    int32_t width;
    int32_t height;
};

// Odd widths and heights, a 1x1 image and all three formats cover unpaired last pixels and rows
// that end mid Bayer cell.
constexpr pwl_size pwl_sizes[] = {
    {"PWL1", 1, 1}, {"PWL1", 5, 3}, {"PWL1", 8, 4}, {"PWL2", 3, 5}, {"PWL2", 6, 2}, {"PWL3", 7, 3}, {"PWL3", 4, 4},
};

TEST(PwlToFloat, PlainAndWhiteBalancedAgainstTheModel)
{
    struct gains_case
    {
        bool wb;
        float gains[4];
    };
    // Unit gains must reproduce the plain values. The last case amplifies red, attenuates green on
    // red rows and zeroes green on blue rows.
    const gains_case gain_cases[] = {
        {false, {2.0f, 2.0f, 2.0f, 2.0f}},  // without wb the gains are not read
        {true, {1.0f, 1.0f, 1.0f, 1.0f}},
        {true, {4.0f, 0.5f, 1.5f, 0.0f}},
    };
    std::mt19937 rng(3);
    for (const pwl_size& size : pwl_sizes) {
        const uint32_t f = img::make_fourcc(size.format);
        const test_image src = make_source(f, size.width, size.height, rng);
        const img::img_type dst_type = img::make_img_type(img::make_fourcc("RGf0"), size.width, size.height);
        for (const gains_case& g : gain_cases) {
            SCOPED_TRACE(testing::Message() << size.format << " " << size.width << "x" << size.height << " wb "
                                            << g.wb << " red gain " << g.gains[0]);
            transform_params params{};
            params.wb = g.wb;
            std::copy(std::begin(g.gains), std::end(g.gains), params.wb_gains);
            // The same wb-capable kernel serves every case; params.wb alone decides whether the
            // gains apply.
            const checked_kernel k = select_pwl_to_rgf0_wb(dst_type, img::img_type_of(src.desc));
            ASSERT_NE(k, nullptr);
            test_image dst = make_destination(img::make_fourcc("RGf0"), size.width, size.height);
            test_image bottom_up = make_destination(img::make_fourcc("RGf0"), size.width, size.height);
            EXPECT_TRUE(k(dst.desc, src.desc, params));
            // Converting into a bottom-up view of a second image must give the same rows in
            // top-down order.
            EXPECT_TRUE(k(bottom_up.flipped(), src.desc, params));
            // The guard bytes around the destination show that nothing was written past a row or
            // the image.
            EXPECT_TRUE(guards_intact(dst));
            EXPECT_EQ(content(bottom_up.flipped()), content(dst.desc));
            for (int32_t y = 0; y < size.height; ++y) {
                for (int32_t x = 0; x < size.width; ++x) {
                    const float linear = model_decompand(model_code(f, row_of(src.desc, y), size.width, x)) / 16777216.0f;
                    float want = linear;
                    if (g.wb) {
                        // The gain is chosen by the pixel's Bayer cell, and the product clamps at
                        // 1.0; for example, red gain 4 on linear 0.3 gives 1.0.
                        want = std::min(linear * g.gains[rggb_cell[y & 1][x & 1]], 1.0f);
                    }
                    ASSERT_EQ(stored_float(dst.desc, x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST(PwlToFloat, GainOfFourSaturatesFromAQuarter)
{
    std::vector<uint8_t> bytes;
    // With gain 4, values of 0.25 or more saturate. Codes 3068 and 3069 fall on either side of
    // that, as the last two checks confirm.
    const uint16_t codes[] = {0, 3068, 3069, 4095};  // 0, just under and over a quarter, full
    for (uint16_t c : codes) {
        put_u16(bytes, c);
    }
    const test_image src = make_source(img::make_fourcc("PWL2"), 4, 1, bytes);
    test_image dst = make_destination(img::make_fourcc("RGf0"), 4, 1);
    transform_params params{};
    params.wb = true;
    std::fill(std::begin(params.wb_gains), std::end(params.wb_gains), 4.0f);
    EXPECT_TRUE(convert_pwl2_to_rgf0_wb(dst.desc, src.desc, params));
    for (int32_t x = 0; x < 4; ++x) {
        const float v = pwl_code_to_float(codes[x]);
        EXPECT_EQ(stored_float(dst.desc, x, 0), v >= 0.25f ? 1.0f : v * 4.0f) << x;
    }
    EXPECT_LT(pwl_code_to_float(3068), 0.25f);
    EXPECT_GE(pwl_code_to_float(3069), 0.25f);
}

TEST(PwlToBayer8, CellTablesAgainstTheModel)
{
    // Table t maps a code to code × 7 + t × 61 modulo 256. No difference of t × 61 is a multiple
    // of 256, so the same code gives a different byte in each table, and a wrong cell shows.
    auto luts = std::make_unique<pwl_u8_luts>();
    for (int t = 0; t < 4; ++t) {
        for (int code = 0; code < 4096; ++code) {
            luts->tables[t][code] = static_cast<uint8_t>(code * 7 + t * 61);  // each table its own
        }
    }
    std::mt19937 rng(4);
    for (const pwl_size& size : pwl_sizes) {
        SCOPED_TRACE(testing::Message() << size.format << " " << size.width << "x" << size.height);
        const uint32_t f = img::make_fourcc(size.format);
        const test_image src = make_source(f, size.width, size.height, rng);
        const img::img_type dst_type = img::make_img_type(img::make_fourcc("RGGB"), size.width, size.height);
        const checked_kernel k = select_pwl_to_bayer8(dst_type, img::img_type_of(src.desc));
        ASSERT_NE(k, nullptr);
        transform_params params{};
        params.pwl_luts = luts.get();
        test_image dst = make_destination(img::make_fourcc("RGGB"), size.width, size.height);
        EXPECT_TRUE(k(dst.desc, src.desc, params));
        EXPECT_TRUE(guards_intact(dst));
        std::vector<uint8_t> want;
        for (int32_t y = 0; y < size.height; ++y) {
            for (int32_t x = 0; x < size.width; ++x) {
                const uint32_t code = model_code(f, row_of(src.desc, y), size.width, x);
                // The expected byte comes from the table of the pixel's cell, indexed by the raw
                // code with no decompanding.
                want.push_back(luts->tables[rggb_cell[y & 1][x & 1]][code]);
            }
        }
        EXPECT_EQ(content(dst.desc), want);

        // Without tables the kernel refuses and writes nothing.
        test_image untouched = make_destination(img::make_fourcc("RGGB"), size.width, size.height, 0x11);
        // Default params carry no table pointer, so the kernel returns false and the 0x11 fill
        // stays.
        EXPECT_FALSE(k(untouched.desc, src.desc, transform_params{}));
        EXPECT_EQ(content(untouched.desc), std::vector<uint8_t>(want.size(), 0x11));
    }
}

TEST(PwlSelectors, FormatsAndSizes)
{
    auto type = [](const char* f, int32_t w, int32_t h) { return img::make_img_type(img::make_fourcc(f), w, h); };
    // The selectors check both formats and require equal sizes; any mismatch yields nullptr.
    EXPECT_EQ(select_pwl_to_rgf0_wb(type("RGf0", 4, 4), type("PWL1", 4, 4)), convert_pwl1_to_rgf0_wb);
    EXPECT_EQ(select_pwl_to_rgf0_wb(type("RGf0", 4, 4), type("PWL2", 4, 4)), convert_pwl2_to_rgf0_wb);
    EXPECT_EQ(select_pwl_to_rgf0_wb(type("RGf0", 4, 4), type("PWL3", 4, 4)), convert_pwl3_to_rgf0_wb);
    EXPECT_EQ(select_pwl_to_rgf0_wb(type("RGf0", 4, 4), type("PWL1", 4, 2)), nullptr);
    EXPECT_EQ(select_pwl_to_rgf0_wb(type("RGGB", 4, 4), type("PWL1", 4, 4)), nullptr);
    EXPECT_EQ(select_pwl_to_rgf0_wb(type("RGf0", 4, 4), type("RG16", 4, 4)), nullptr);
    // The 8-bit path accepts only an RGGB destination, so BA81 is refused.
    EXPECT_EQ(select_pwl_to_bayer8(type("RGGB", 4, 4), type("PWL3", 4, 4)), convert_pwl3_to_bayer8);
    EXPECT_EQ(select_pwl_to_bayer8(type("BA81", 4, 4), type("PWL3", 4, 4)), nullptr);
    EXPECT_EQ(select_pwl_to_bayer8(type("RGGB", 3, 4), type("PWL3", 4, 4)), nullptr);

    // Each float Bayer or mono format is paired with the 8-bit format it converts to. With
    // matching sizes, every pair gets convert_float_to_8bit_gain.
    const std::pair<const char*, const char*> float_pairs[] = {
        {"BAf0", "GRBG"}, {"GBf0", "GBRG"}, {"BGf0", "BA81"}, {"RGf0", "RGGB"}, {"MONf", "Y800"}, {"RAWf", "RAW1"},
    };
    for (const auto& [src, dst] : float_pairs) {
        EXPECT_EQ(find_pwl_float_to_8bit_kernel(type(dst, 3, 2), type(src, 3, 2)), convert_float_to_8bit_gain) << src;
        EXPECT_EQ(float_to_8bit_fourcc(img::make_fourcc(src)), img::make_fourcc(dst));
    }
    EXPECT_EQ(find_pwl_float_to_8bit_kernel(type("BA81", 3, 2), type("RGf0", 3, 2)), nullptr);
    EXPECT_EQ(find_pwl_float_to_8bit_kernel(type("RGGB", 3, 2), type("RGf0", 3, 3)), nullptr);
    EXPECT_EQ(find_pwl_float_to_8bit_kernel(type("RGGB", 3, 2), type("RG16", 3, 2)), nullptr);
    // A PWL source maps to RGf0 as its float destination; a non-PWL format gives 0.
    EXPECT_EQ(pwl_float_destination(img::make_fourcc("PWL2")), img::make_fourcc("RGf0"));
    EXPECT_EQ(pwl_float_destination(img::make_fourcc("RGGB")), 0u);

    // The generic table offers the float entries, the two selectors in order and the finder.
    const cpu_level_function_table t = get_arm_c_function_table();
    ASSERT_EQ(t.transform_image_param_selectors.size(), 2u);
    EXPECT_EQ(t.transform_image_param_selectors[0], select_pwl_to_rgf0_wb);
    EXPECT_EQ(t.transform_image_param_selectors[1], select_pwl_to_bayer8);
    EXPECT_EQ(t.transform_pwl_fccfloat_to_fcc8, find_pwl_float_to_8bit_kernel);
    // The generic entries register the plain, non-wb PWL1 kernel for RGf0 from PWL1.
    EXPECT_EQ(generic_entry(img::make_fourcc("RGf0"), img::make_fourcc("PWL1"), 1, 1)->kernel, convert_pwl1_to_rgf0);
}

TEST(PwlCells, TablesAndGainsByPhase)
{
    const float gains[4] = {10, 11, 12, 13};  // red, green on red rows, blue, green on blue rows
    // Each row lists the gains in the four positions for one phase. Phase 0 runs blue, green on
    // blue rows, green on red rows, red.
    const std::array<float, 4> expected[4] = {{12, 13, 11, 10}, {13, 12, 10, 11}, {11, 10, 12, 13}, {10, 11, 13, 12}};
    auto luts = std::make_unique<pwl_u8_luts>();
    for (int32_t phase = 0; phase < 4; ++phase) {
        EXPECT_EQ(wb_gains_by_phase(phase, gains), expected[phase]) << phase;
        const std::array<const uint8_t*, 4> tables = pwl_luts_by_phase(phase, *luts);
        for (int i = 0; i < 4; ++i) {
            // Subtracting 10 turns each expected gain back into its cell index, so the tables must
            // be permuted exactly as the gains are.
            EXPECT_EQ(tables[i], luts->tables[static_cast<int>(expected[phase][i]) - 10]) << phase << " " << i;
        }
    }
    // Phases outside 0 to 3 give zero gains and null tables.
    EXPECT_EQ(wb_gains_by_phase(4, gains), (std::array<float, 4>{}));
    EXPECT_EQ(pwl_luts_by_phase(-1, *luts)[0], nullptr);
}

TEST(FloatTo8Bit, GainInDecibels)
{
    struct to8_case
    {
        float db;
        float value;
        int want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At 0 dB, value 0.5 gives 127.5, stored as 128. 20 dB multiplies by 10, so 0.05 also gives
    // 128 and 0.1 gives 255. Negative, over-range and NaN values give 0, 255 and 0.
    const to8_case cases[] = {
        {0, 0.5f, 128}, {0, 1.0f, 255}, {0, 0.0f, 0}, {0, -0.5f, 0}, {0, 2.0f, 255},
        {20, 0.05f, 128}, {20, 0.1f, 255}, {0, nan, 0},
    };
    for (const to8_case& c : cases) {
        // The value is copied in as the only float of a 1x1 MONf image.
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &c.value, 4);
        const test_image src = make_source(img::make_fourcc("MONf"), 1, 1, bytes);
        test_image dst = make_destination(img::make_fourcc("Y800"), 1, 1);
        transform_params params{};
        params.pwl_gain_db = c.db;
        convert_float_to_8bit_gain(dst.desc, src.desc, params);
        EXPECT_EQ(content(dst.desc)[0], c.want) << c.db << " dB, " << c.value;
    }
}

} // namespace
