// White-balance kernels: the edge cases of each Bayer order and depth, and every pixel of odd
// sizes against a model of the cell colours.

#include "kernel_test_support.h"

#include "kernels_c/whitebalance.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// Builds parameters with white balance switched on or off and the four gains copied in order. The
// gain order is red, green on red rows, blue, green on blue rows.
transform_params wb(bool enable, std::array<float, 4> gains)
{
    transform_params p{};
    p.wb = enable;
    std::copy(gains.begin(), gains.end(), p.wb_gains);
    return p;
}

// Runs the format's white-balance kernel in place on the image and returns its bytes. A missing
// kernel fails the test and the bytes come back unchanged.
std::vector<uint8_t> balanced(const char* format, int32_t w, int32_t h, std::vector<uint8_t> bytes,
                              const transform_params& params)
{
    test_image image = make_source(img::make_fourcc(format), w, h, bytes);
    const image_kernel k = get_whitebalance_kernel(img::img_type_of(image.desc));
    EXPECT_NE(k, nullptr) << format;
    if (k != nullptr) {
        k(image.desc, params);
    }
    return content(image.desc);
}

TEST(WhiteBalance, EdgeCasesOf8BitOrders)
{
    struct wb_case
    {
        const char* name;
        const char* format;
        int32_t w, h;
        std::vector<uint8_t> in;
        transform_params params;
        std::vector<uint8_t> want;
    };
    // The first sample is high enough that a gain of 2 passes 255 and must be limited.
    const std::vector<uint8_t> block = {200, 100, 100, 100};
    // The integer kernels use the gain truncated to 64ths: 4.0 gives 256/64, so 64 × 256 / 64 =
    // 256 is limited to 255. 1.01 × 64 truncates to 64, a gain of exactly 1. In the 3 × 3 GRBG
    // case, green on red rows gets 10 × 192 / 64 = 30, red gets 20, blue gets 10 × 96 / 64 = 15,
    // and green on blue rows gets 5.
    const wb_case cases[] = {
        {"wb clear", "RGGB", 2, 2, block, wb(false, {2, 2, 2, 2}), block},
        {"gains 1", "BA81", 2, 2, block, wb(true, {1, 1, 1, 1}), block},
        {"red doubled on RGGB: top-left, limited", "RGGB", 2, 2, block, wb(true, {2, 1, 1, 1}), {255, 100, 100, 100}},
        {"red doubled on RGGB", "RGGB", 2, 2, {100, 100, 100, 100}, wb(true, {2, 1, 1, 1}), {200, 100, 100, 100}},
        {"red doubled on BA81: bottom-right", "BA81", 2, 2, {100, 100, 100, 100}, wb(true, {2, 1, 1, 1}),
         {100, 100, 100, 200}},
        {"blue on GBRG: top-right", "GBRG", 2, 2, {100, 100, 100, 100}, wb(true, {1, 1, 0.5f, 1}),
         {100, 50, 100, 100}},
        {"4.0 is 255/64", "GRBG", 2, 2, {64, 64, 64, 64}, wb(true, {4, 4, 4, 4}), {255, 255, 255, 255}},
        {"1.01 truncates to 64", "RGGB", 2, 2, block, wb(true, {1.01f, 1.01f, 1.01f, 1.01f}), block},
        {"negative and NaN give 0", "RGGB", 2, 2, block,
         wb(true, {-1.0f, std::numeric_limits<float>::quiet_NaN(), 1, 1}), {0, 0, 100, 100}},
        // 3 x 3 GRBG: row 2 is an even row (green on red rows, red), column 2 an even column.
        {"odd sizes", "GRBG", 3, 3, std::vector<uint8_t>(9, 10), wb(true, {2, 3, 1.5f, 0.5f}),
         {30, 20, 30, 15, 5, 15, 30, 20, 30}},
    };
    for (const wb_case& c : cases) {
        EXPECT_EQ(balanced(c.format, c.w, c.h, c.in, c.params), c.want) << c.name;
    }
}

TEST(WhiteBalance, SixteenBitAndFloat)
{
    std::vector<uint8_t> words;
    for (uint16_t v : {40000, 1000, 1000, 1000}) {
        put_u16(words, v);
    }
    const std::vector<uint8_t> got = balanced("RG16", 2, 2, words, wb(true, {2, 1, 1, 1}));
    // 40000 × 2 = 80000 is limited to 65535, while the green cell keeps its gain of 1.
    EXPECT_EQ(get_u16(&got[0]), 65535);
    EXPECT_EQ(get_u16(&got[2]), 1000);
    EXPECT_EQ(balanced("BG16", 2, 2, words, wb(false, {2, 2, 2, 2})), words);

    // Float: green on blue rows of RGGB is the odd row's even column; 0.8 x 1.5 is limited.
    const float in[4] = {0.5f, 0.5f, 0.8f, 0.5f};
    std::vector<uint8_t> floats(sizeof in);
    std::memcpy(floats.data(), in, sizeof in);
    // In RGGB, byte position 2 is the odd row's even column, which takes gain index 3. So 0.8 ×
    // 1.5 = 1.2 is limited to 1.0, while cell 0 keeps its gain of 1.
    std::vector<uint8_t> out = balanced("RGf0", 2, 2, floats, wb(true, {1, 1, 1, 1.5f}));
    float v[4];
    std::memcpy(v, out.data(), sizeof v);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[2], 1.0f);
    // The float kernel does not read `wb`: gains other than 1 apply.
    out = balanced("RGf0", 2, 2, floats, wb(false, {1, 1, 1, 1.5f}));
    std::memcpy(v, out.data(), sizeof v);
    EXPECT_EQ(v[2], 1.0f);
    // Unit gains must leave the float bytes exactly as they were.
    EXPECT_EQ(balanced("RGf0", 2, 2, floats, wb(true, {1, 1, 1, 1})), floats);
}

// Colour of each cell by order, as indexes of the gains (red, green on red rows, blue, green on
// blue rows): the colours of the top-left 2 x 2 block, row by row.
struct order_case
{
    const char* format;
    int cells[2][2];
};

// Each 8-bit, 16-bit and float format shares its cell layout with the others of the same Bayer
// order.
constexpr order_case orders[] = {
    {"BA81", {{2, 3}, {1, 0}}}, {"BG16", {{2, 3}, {1, 0}}}, {"BGf0", {{2, 3}, {1, 0}}},
    {"RGGB", {{0, 1}, {3, 2}}}, {"RG16", {{0, 1}, {3, 2}}}, {"RGf0", {{0, 1}, {3, 2}}},
    {"GRBG", {{1, 0}, {2, 3}}}, {"BA16", {{1, 0}, {2, 3}}}, {"BAf0", {{1, 0}, {2, 3}}},
    {"GBRG", {{3, 2}, {0, 1}}}, {"GB16", {{3, 2}, {0, 1}}}, {"GBf0", {{3, 2}, {0, 1}}},
};

TEST(WhiteBalance, EveryPixelOfEveryOrder)
{
    const std::array<float, 4> gains = {1.75f, 0.6f, 3.3f, 1.0f};
    std::mt19937 rng(31);
    for (const order_case& o : orders) {
        // Sizes 5 × 3 and 1 × 1 leave partial 2 × 2 blocks at the right and bottom edges, while 4
        // × 4 holds only whole blocks.
        for (const auto& [w, h] : {std::pair{5, 3}, std::pair{4, 4}, std::pair{1, 1}}) {
            SCOPED_TRACE(testing::Message() << o.format << " " << w << "x" << h);
            const uint32_t f = img::make_fourcc(o.format);
            const int bytes = img::get_fourcc_info(f).bits_per_pixel / 8;
            test_image image = make_source(f, w, h, rng);
            // Float images get known finite samples i % 7 / 7 in place of random bytes.
            if (bytes == 4) {
                for (int32_t i = 0; i < w * h; ++i) {
                    const float v = static_cast<float>(i % 7) / 7.0f;
                    std::memcpy(image.memory.get() + 4 * i, &v, 4);
                }
            }
            const std::vector<uint8_t> before = content(image.desc);
            get_whitebalance_kernel(img::img_type_of(image.desc))(image.desc, wb(true, gains));
            const std::vector<uint8_t> after = content(image.desc);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    // The cell colour repeats every two rows and columns, so the pixel's parity
                    // selects the gain.
                    const float g = gains[o.cells[y % 2][x % 2]];
                    const std::size_t at = static_cast<std::size_t>((y * w + x) * bytes);
                    if (bytes == 1) {
                        // The model truncates the gain to 64ths before multiplying. For example,
                        // 0.6 × 64 = 38.4 truncates to 38, so a sample of 100 becomes 100 × 38 /
                        // 64 = 59.
                        ASSERT_EQ(after[at], std::min(before[at] * static_cast<int>(g * 64) / 64, 255)) << x << "," << y;
                    } else if (bytes == 2) {
                        ASSERT_EQ(get_u16(&after[at]), std::min(get_u16(&before[at]) * static_cast<int>(g * 64) / 64, 65535));
                    } else {
                        float b, a;
                        std::memcpy(&b, &before[at], 4);
                        std::memcpy(&a, &after[at], 4);
                        // Float samples take the gain unquantised and are limited to 1.0.
                        ASSERT_EQ(a, std::min(b * g, 1.0f)) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(WhiteBalance, GetterByFormat)
{
    for (const order_case& o : orders) {
        EXPECT_NE(get_whitebalance_kernel(img::make_img_type(img::make_fourcc(o.format), 1, 1)), nullptr) << o.format;
    }
    // These formats have no white-balance kernel, and the getter answers null for them.
    for (const char* f : {"Y800", "BG12", "BGR4", "RAW1", "PWL1"}) {
        EXPECT_EQ(get_whitebalance_kernel(img::make_img_type(img::make_fourcc(f), 8, 8)), nullptr) << f;
    }
    // The generic function table exposes the getter itself, not a single kernel.
    EXPECT_EQ(get_arm_c_function_table().apply_whitebalance, get_whitebalance_kernel);
    // A kernel handed another format leaves it alone.
    test_image grey = make_source(img::make_fourcc("Y800"), 2, 2, {100, 100, 100, 100});
    // The 8-bit Bayer kernel is called directly on a mono image, and the bytes must stay unchanged
    // even with gains of 2.
    whitebalance_bayer8(grey.desc, wb(true, {2, 2, 2, 2}));
    EXPECT_EQ(content(grey.desc), (std::vector<uint8_t>{100, 100, 100, 100}));
}

} // namespace
