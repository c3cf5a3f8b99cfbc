// Lookup tables and sample readers: the gamma and PWL-code tables against double-precision
// models (float tables may differ by one step from another maths library; integer results are
// exact), the table lookup on images, and the raw sample readers against the bit layouts.

#include "kernel_test_support.h"

#include "kernels_c/pwl.h"
#include "kernels_c/sample_readers.h"
#include "lut_context.h"
#include "transform_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// Maps v to 0..max by truncating toward zero. Because the test is !(v > 0), NaN and non-positive
// values give 0. For example, 254.9 gives 254, and 300 with max 255 gives 255.
int trunc_clamp(double v, int max)
{
    if (!(v > 0)) {
        return 0;
    }
    return v >= max ? max : static_cast<int>(v);
}

// Each gamma is checked against the double model: t8 against pow(i/255, g) x 255, and t16 against
// pow(i/65536, g) x 65280. A difference of one step is allowed because the float maths can round
// differently.
TEST(GammaTables, AgainstTheModelWithinOneStep)
{
    auto luts = std::make_unique<gamma_luts>();
    for (float g : {0.45f, 0.8f, 2.2f, 3.0f}) {
        SCOPED_TRACE(g);
        build_gamma_luts(*luts, g);
        for (int i = 0; i < 256; ++i) {
            ASSERT_LE(std::abs(luts->t8[i] - trunc_clamp(std::pow(i / 255.0, double{g}) * 255.0, 255)), 1) << i;
        }
        for (int i = 0; i < 65536; ++i) {
            // The 16-bit model divides by 65536, not 65535, and scales to 65280, so the top index
            // stays just below 65280. At gamma 1, index 32768 gives 32640.
            const int want = trunc_clamp(std::pow(i / 65536.0, double{g}) * 65280.0, 65535);
            ASSERT_LE(std::abs(luts->t16[i] - want), 1) << i;
        }
    }
}

TEST(GammaTables, GammaOneAndZero)
{
    auto luts = std::make_unique<gamma_luts>();
    build_gamma_luts(*luts, 1.0f);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(luts->t8[i], i);
    }
    for (int i = 0; i < 65536; ++i) {
        // The product needs 64 bits: 65535 x 65280 = 4278124800, which exceeds the int range.
        // Divided by 65536, it truncates to 65279.
        ASSERT_EQ(luts->t16[i], int64_t{i} * 65280 / 65536) << i;
    }
    EXPECT_EQ(luts->t16[65535], 65279);

    build_gamma_luts(*luts, 0.0f);  // pow(0, 0) is 1
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(luts->t8[i], 255);
    }
    // With gamma 0 every entry, index 0 included, is the 16-bit top value 65280 rather than 65535.
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(luts->t16[i], 65280);
    }
}

// trunc(gain x v(code) x 10^(dB / 20) x 255 + 0.5) within 0..255, in double precision.
int model_pwl_entry(uint32_t code, double gain, double db)
{
    // The decompanded code is read as a fraction of 2^24. The dB value becomes a linear factor,
    // about 1.995 at 6 dB. The + 0.5 rounds before the truncation.
    return trunc_clamp(gain * (pwl_decompand(code) / 16777216.0) * std::pow(10.0, db / 20.0) * 255.0 + 0.5, 255);
}

TEST(PwlTables, AgainstTheModel)
{
    struct table_case
    {
        float db;
        wb_settings wb;
        float effective[4];
    };
    // The effective gains show which gains reach the tables. They are 1 when white balance is off,
    // whatever the requested gains. The clamp to 0..4 turns 5 into 4 and -1 into 0. At 120 dB the
    // factor is 10^6, which saturates almost every code.
    const table_case cases[] = {
        {0.0f, {false, {3.0f, 3.0f, 3.0f, 3.0f}}, {1, 1, 1, 1}},
        {6.0f, {true, {1.5f, 1.0f, 2.0f, 0.5f}}, {1.5f, 1, 2, 0.5f}},
        {0.0f, {true, {5.0f, 1.0f, -1.0f, 1.0f}}, {4, 1, 0, 1}},  // gains clamped to 0..4
        {120.0f, {false, {}}, {1, 1, 1, 1}},
    };
    auto luts = std::make_unique<pwl_u8_luts>();
    for (const table_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.db << " dB, red gain " << c.wb.gains[0]);
        build_pwl_u8_luts(*luts, c.db, c.wb);
        EXPECT_EQ(luts->enabled, c.wb.enable);
        EXPECT_EQ(luts->gain_db, c.db);
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(luts->gains[t], c.effective[t]);
            for (uint32_t code = 0; code < 4096; ++code) {
                // Checked two ways: within one step of the double model, and exactly equal to the
                // single-entry function given the float dB factor.
                ASSERT_LE(std::abs(luts->tables[t][code] - model_pwl_entry(code, c.effective[t], c.db)), 1)
                    << t << " " << code;
                ASSERT_EQ(luts->tables[t][code], pwl_code_to_u8(code, std::pow(10.0f, c.db / 20.0f), c.effective[t]));
            }
        }
    }
}

TEST(PwlTables, WithoutWhiteBalanceAt0dB)
{
    auto luts = std::make_unique<pwl_u8_luts>();
    build_pwl_u8_luts(*luts, 0.0f, wb_settings{});
    // Without white balance all four gains are 1, so tables 1..3 must equal table 0.
    for (int t = 1; t < 4; ++t) {
        EXPECT_TRUE(std::equal(std::begin(luts->tables[t]), std::end(luts->tables[t]), luts->tables[0]));
    }
    EXPECT_EQ(luts->tables[0][0], 0);  // trunc(0.5)
    // The curve holds: the first code that reaches 255 is 4092, not the knee at 3854.
    EXPECT_LT(luts->tables[0][3854], 255);
    EXPECT_EQ(luts->tables[0][4091], 254);
    EXPECT_EQ(luts->tables[0][4092], 255);
    EXPECT_EQ(luts->tables[0][4095], 255);
}

TEST(PwlTables, RebuiltOnlyWhenTheRequestChanges)
{
    auto luts = std::make_unique<pwl_u8_luts>();
    const wb_settings wb{true, {5.0f, 1.0f, -1.0f, 1.0f}};
    build_pwl_u8_luts(*luts, 3.0f, wb);
    const uint8_t built = luts->tables[1][3000];
    // Poking one entry shows whether a later call rebuilt the tables or reused them.
    luts->tables[1][3000] = static_cast<uint8_t>(built + 1);  // a rebuild would restore it
    build_pwl_u8_luts(*luts, 3.0f, wb);
    EXPECT_EQ(luts->tables[1][3000], built + 1);
    // These gains clamp to the same effective values, 4 and 0, so the request counts as unchanged
    // and the poked entry survives.
    build_pwl_u8_luts(*luts, 3.0f, wb_settings{true, {4.0f, 1.0f, 0.0f, 1.0f}});  // the same once clamped
    EXPECT_EQ(luts->tables[1][3000], built + 1);
    // Only the dB changes here, yet the tables must be rebuilt and the poked value overwritten.
    build_pwl_u8_luts(*luts, 3.5f, wb);
    EXPECT_NE(luts->tables[1][3000], built + 1);

    // A new context matches no request, so its first use builds the tables.
    transform_state_ptr state(create_transform_state({}));
    // The state owns the returned tables; the test only reads through the pointer.
    const pwl_u8_luts* from_state = state->get_pwl_luts(0.0f, wb_settings{});
    ASSERT_NE(from_state, nullptr);
    EXPECT_EQ(from_state->tables[2][4095], 255);
}

TEST(PwlTables, SingleEntries)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 x 255 + 0.5 = 128.0, so half-way values round up.
    EXPECT_EQ(float_to_u8_scaled(0.5f, 1.0f), 128);
    // The product 0.1 x 10 reaches 1, and with the + 0.5 it saturates to 255.
    EXPECT_EQ(float_to_u8_scaled(0.1f, 10.0f), 255);
    EXPECT_EQ(float_to_u8_scaled(2.0f, 1.0f), 255);
    EXPECT_EQ(float_to_u8_scaled(-1.0f, 1.0f), 0);
    EXPECT_EQ(float_to_u8_scaled(nan, 1.0f), 0);
    EXPECT_EQ(pwl_code_to_u8(4095, 1.0f, nan), 0);
    // An infinite dB factor saturates, while a NaN gain gives 0.
    EXPECT_EQ(pwl_code_to_u8(4095, std::numeric_limits<float>::infinity(), 1.0f), 255);
    EXPECT_EQ(pwl_code_to_u8(624, 1.0f, 1.0f), 0);  // 384 / 2^24 x 255 + 0.5 < 1
    // A power of two with an integer exponent must come out exact.
    EXPECT_EQ(pow_f(2.0f, 10.0f), 1024.0f);
}

TEST(LutOnImages, EveryPlaneZeroSampleOnce)
{
    auto luts = std::make_unique<gamma_luts>();
    // Every t8 entry is its index plus 1 and every t16 entry its index plus 3. Any sample that
    // went through a table therefore differs from its input, except where the 8-bit value wraps
    // from 255 to 0.
    for (int i = 0; i < 256; ++i) {
        luts->t8[i] = static_cast<uint8_t>(i + 1);
    }
    for (int i = 0; i < 65536; ++i) {
        luts->t16[i] = static_cast<uint16_t>(i + 3);
    }
    std::mt19937 rng(9);
    struct image_case
    {
        const char* format;
        int32_t width;
        bool changes;
    };
    // The expected results change the luma samples of the Y and planar YUV formats and leave RGB6
    // and BA81 byte-for-byte untouched.
    const image_case cases[] = {{"Y800", 7, true}, {"Y16 ", 5, true}, {"Y16 ", 4, true},
                                {"YU8p", 3, true}, {"YUGp", 3, true}, {"RGB6", 3, false}, {"BA81", 4, false}};
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.format);
        const test_image src = make_source(img::make_fourcc(c.format), c.width, 3, rng);
        test_image image = make_destination(img::make_fourcc(c.format), c.width, 3);  // padded rows
        const img::img_descriptor view = image.desc;
        std::vector<uint8_t> before = content(src.desc);
        // Copy the source in, plane by plane.
        {
            // The source content is packed line after line, so this offset walks through it while
            // each destination row starts at its own pitch.
            std::size_t at = 0;
            for (int p = 0; p < plane_count(view.fourcc); ++p) {
                for (int32_t y = 0; y < plane_rows(view, p); ++y) {
                    const int32_t line = plane_line(view, p);
                    std::memcpy(view.planes[p].data + static_cast<std::ptrdiff_t>(y) * view.planes[p].pitch,
                                before.data() + at, static_cast<std::size_t>(line));
                    at += static_cast<std::size_t>(line);
                }
            }
        }
        apply_lut_to_image(view, *luts);
        // The destination has guard bytes around padded rows; writing past a line would disturb
        // them.
        EXPECT_TRUE(guards_intact(image));
        std::vector<uint8_t> want = before;
        if (c.changes) {
            // Formats whose bits per pixel are a multiple of 16 hold 2-byte samples. These are
            // read with get_u16 and written back low byte first.
            const bool sixteen = img::get_fourcc_info(view.fourcc).bits_per_pixel % 16 == 0;
            // Only the first plane's three rows are expected to change; later planes keep the
            // source bytes.
            const std::size_t luma = static_cast<std::size_t>(plane_line(view, 0)) * 3;
            for (std::size_t i = 0; i < luma; i += sixteen ? 2 : 1) {
                if (sixteen) {
                    const uint16_t v = luts->t16[get_u16(&want[i])];
                    want[i] = static_cast<uint8_t>(v);
                    want[i + 1] = static_cast<uint8_t>(v >> 8);
                } else {
                    want[i] = luts->t8[want[i]];
                }
            }
        }
        EXPECT_EQ(content(view), want);
    }
}

TEST(SampleReaders, LayoutsOfTheFourReaders)
{
    // MIPI RAW10, pixel 5: group 1 (bytes 5..9), pixel 1 of the group.
    const uint8_t raw10[10] = {0, 0, 0, 0, 0, 0x11, 0x9A, 0x33, 0x44, 0b00001100};
    // The high eight bits are 0x9A. The low two bits come from bits 2..3 of the fifth byte,
    // 0b00001100, giving 3. The 10-bit value is shifted left 6 to fill 16 bits.
    EXPECT_EQ(read_sample_10_mipi(raw10, 5), (4 * 0x9A + 3) << 6);
    const uint8_t raw12[6] = {1, 2, 3, 0xAB, 0xCD, 0xEF};
    // Pixels 2 and 3 share the group in bytes 3..5, so both indices return the same pair. The
    // first sample is 0xAB with low nibble F, in the low half; the second is 0xCD with high nibble
    // E, in the high half.
    EXPECT_EQ(read_sample_pair_12_mipi(raw12, 2), 0xABF0u | 0xCDE0u << 16);
    EXPECT_EQ(read_sample_pair_12_mipi(raw12, 3), 0xABF0u | 0xCDE0u << 16);
    const uint8_t words[4] = {0xFF, 0xFF, 0x34, 0x12};
    // The little-endian word 0xFFFF keeps its low 10 bits, 0x3FF.
    EXPECT_EQ(read_sample_10_in_16(words, 0), 0x3FF << 6);
    // Word 1 is 0x1234; its low 12 bits, 0x234, are shifted left 4.
    EXPECT_EQ(read_sample_12_in_16(words, 1), 0x234 << 4);
}

TEST(SampleReaders, EveryPackingAndWidthAgainstTheBitLayout)
{
    std::mt19937 rng(10);
    std::uniform_int_distribution<int> byte(0, 255);
    // Every packing kind from pack_10_in_16 up to, but not including, pack_none is covered, each
    // at widths 1..9.
    for (int32_t kind = img::pack_10_in_16; kind < img::pack_none; ++kind) {
        for (int32_t width = 1; width <= 9; ++width) {
            // The row length is width times the group's bytes over its pixels, using integer
            // division.
            const std::ptrdiff_t line = std::ptrdiff_t{width} * group_bytes(kind) / group_pixels(kind);
            // Exactly the row's bytes, so that a read past them shows under AddressSanitizer.
            std::vector<uint8_t> row(static_cast<std::size_t>(line));
            for (uint8_t& b : row) {
                b = static_cast<uint8_t>(byte(rng));
            }
            for (int32_t x = 0; x < width; ++x) {
                // The model's raw value is left-aligned to 16 bits, as the readers return it.
                const uint32_t want = model_pixel(kind, row.data(), line, x) << (16 - sample_bits(kind));
                ASSERT_EQ(read_packed_sample(kind, row.data(), width, x), want) << kind << " " << width << " " << x;
            }
            // An index at the row's width lies outside the row and must read as 0.
            EXPECT_EQ(read_packed_sample(kind, row.data(), width, width), 0);
        }
    }
    const uint8_t any[2] = {1, 2};
    // pack_none has no layout, so any read gives 0.
    EXPECT_EQ(read_packed_sample(img::pack_none, any, 1, 0), 0);
}

} // namespace
