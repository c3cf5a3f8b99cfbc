#include "bayer_model.h"
#include "test_image.h"

#include "cpu_tables.h"
#include "kernels_c/edge_demosaic.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::demosaic_model;
using test::demosaic_options;
using test::image_layout;
using test::test_image;

constexpr uint32_t bayer8_formats[] = {BA81, GBRG, GRBG, RGGB};

entry_kernel kernel_for(uint32_t dst_fourcc)
{
    return dst_fourcc == BGR4 ? edge_demosaic_bayer8_to_bgr4 : edge_demosaic_bayer8_to_bgr3;
}

int bytes_per_pixel(uint32_t dst_fourcc)
{
    return dst_fourcc == BGR4 ? 4 : 3;
}

transform_params params_of(const demosaic_options& o)
{
    transform_params p{};
    p.green_smoothing = o.green_smoothing;
    p.apply_matrix = o.apply_matrix;
    std::copy(std::begin(o.matrix), std::end(o.matrix), p.matrix);
    return p;
}

// Runs the entry kernel and checks the output against the model and the destination's guards.
void expect_model_output(const test_image& src, uint32_t dst_fourcc, const demosaic_options& options,
                         image_layout dst_layout = {})
{
    test_image dst(dst_fourcc, src.width(), src.height(), dst_layout);
    kernel_for(dst_fourcc)(dst.desc(), src.desc(), params_of(options));
    EXPECT_EQ(dst.pixels(), demosaic_model(src, options).bytes(bytes_per_pixel(dst_fourcc)));
    EXPECT_TRUE(dst.guards_intact());
}

TEST(EdgeDemosaicEntries, TableAndFinder)
{
    const entry_span entries = get_edge_demosaic_entries();
    ASSERT_EQ(entries.size(), 8u);
    const uint32_t order[] = {BA81, GBRG, RGGB, GRBG};
    for (std::size_t i = 0; i < 8; ++i) {
        const conversion_entry& e = entries[i];
        EXPECT_EQ(e.dst_fourcc, i < 4 ? BGR4 : BGR3);
        EXPECT_EQ(e.src_fourcc, order[i % 4]);
        EXPECT_EQ(e.min_width, 4);
        EXPECT_EQ(e.min_height, 2);
        EXPECT_EQ(e.width_step, 2);
        EXPECT_EQ(e.height_step, 2);
        EXPECT_EQ(e.kernel, i < 4 ? edge_demosaic_bayer8_to_bgr4 : edge_demosaic_bayer8_to_bgr3);
    }
    EXPECT_EQ(get_arm_c_function_table().transform_by_edge_to_dst, find_edge_demosaic_kernel);

    struct size_case
    {
        uint32_t dst;
        uint32_t src;
        int32_t w, h, src_w, src_h;
        entry_kernel expected;
    };
    const size_case cases[] = {
        {BGR3, BA81, 4, 2, 4, 2, edge_demosaic_bayer8_to_bgr3},
        {BGR4, RGGB, 6, 4, 6, 4, edge_demosaic_bayer8_to_bgr4},
        {BGR3, GRBG, 640, 480, 640, 480, edge_demosaic_bayer8_to_bgr3},
        {BGR3, BA81, 5, 4, 5, 4, nullptr},   // odd width
        {BGR3, BA81, 6, 3, 6, 3, nullptr},   // odd height
        {BGR3, BA81, 2, 4, 2, 4, nullptr},   // below the minimum width
        {BGR3, BA81, 6, 1, 6, 1, nullptr},   // below the minimum height
        {BGR3, BA81, 8, 8, 8, 6, nullptr},   // sizes differ
        {BGR3, BG16, 8, 8, 8, 8, nullptr},   // not 8-bit Bayer
        {Y800, BA81, 8, 8, 8, 8, nullptr},   // not a colour output
        {RGB6, GBRG, 8, 8, 8, 8, nullptr},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(find_edge_demosaic_kernel(img::make_img_type(c.dst, c.w, c.h),
                                            img::make_img_type(c.src, c.src_w, c.src_h)),
                  c.expected);
    }
}

TEST(EdgeDemosaic, Q6Coefficients)
{
    const std::pair<float, int16_t> cases[] = {
        {-1.0f, -64}, {-5.0f, -64}, {-0.99f, -63}, {3.98f, 255}, {100.0f, 255}, {3.97f, 254},
        {1.0f, 64},   {0.999f, 63}, {-0.5f, -32},  {1.40625f, 90}, {-0.203125f, -13}, {0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), -64},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(to_q6_coefficient(value), expected) << value;
    }
    const float m[9] = {1.0f, 2.0f, -1.0f, 0.5f, 0.25f, -0.25f, 4.0f, 3.97f, 0.0f};
    const q6_matrix q = to_q6_color_matrix(m);
    EXPECT_EQ(q, (q6_matrix{64, 128, -64, 32, 16, -16, 255, 254, 0}));
}

TEST(EdgeDemosaic, SiteRules)
{
    // Directed green: the smaller gradient picks its pair; a tie takes all four.
    struct directed_case
    {
        uint8_t left, right, up, down, expected;
    };
    const directed_case directed[] = {
        {10, 20, 100, 0, 15},    // horizontal gradient smaller
        {10, 200, 40, 50, 45},   // vertical gradient smaller
        {10, 20, 30, 40, 25},    // tie: (10 + 20 + 30 + 40) >> 2
        {0, 255, 255, 0, 127},   // tie at full range
        {7, 8, 8, 8, 8},         // vertical 0 < horizontal 1
    };
    for (const directed_case& c : directed) {
        const uint8_t cur[] = {c.left, 0, c.right};
        const uint8_t up = c.up, dn = c.down;
        EXPECT_EQ(directed_green(&up, cur + 1, &dn), c.expected);
    }

    // Smoothing: differences of 6 smooth, 7 between up-left and up-right or up-left and
    // down-left do not; the down-right neighbour is never tested.
    struct smooth_case
    {
        uint8_t ul, ur, dl, dr, centre, expected;
    };
    const smooth_case smooth[] = {
        {100, 106, 106, 106, 100, (400 + 100 + 106 + 106 + 106) >> 3},
        {100, 107, 100, 100, 90, 90},
        {100, 100, 107, 100, 90, 90},
        {100, 100, 100, 255, 100, (400 + 300 + 255) >> 3},
        {106, 100, 100, 100, 97, (388 + 406) >> 3},
    };
    for (const smooth_case& c : smooth) {
        const uint8_t up[] = {c.ul, 0, c.ur};
        const uint8_t dn[] = {c.dl, 0, c.dr};
        const uint8_t cur = c.centre;
        EXPECT_EQ(smoothed_green(up + 1, &cur, dn + 1), c.expected);
    }

    // Matrix sums: a negative one ends at 0, 16320 and more at 255, the division truncates.
    edge_demosaic_params p;
    p.matrix_q6 = {-64, 0, 0, 255, 0, 0, 1, 0, 0};
    EXPECT_EQ(apply_q6_matrix(p, pack_rgb(200, 0, 0)), pack_rgb(0, 255, 3));
}

TEST(EdgeDemosaic, FourByTwo)
{
    // "BA81": B G B G / G R G R. Both rows take the other row as their neighbour above and
    // below; columns 0-1 carry the pixel of column 1, columns 2-3 that of column 2.
    test_image src(BA81, 4, 2);
    const uint8_t rows[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    for (int y = 0; y < 2; ++y) {
        std::copy(rows[y], rows[y] + 4, src.row(y));
    }
    test_image dst(BGR3, 4, 2);
    edge_demosaic_bayer8_to_bgr3(dst.desc(), src.desc(), transform_params{});
    // Row 0, column 1 (green): R (60 + 60) >> 1, B (10 + 30) >> 1. Column 2 (blue): R the
    // diagonal mean 70, G vertical (dv 0 < dh 20) 70.
    // Row 1, column 1 (red): B diagonal 20, G vertical 20. Column 2 (green): R (60 + 80) >> 1.
    const std::vector<uint8_t> expected = {
        20, 20, 60, 20, 20, 60, 30, 70, 70, 30, 70, 70,
        20, 20, 60, 20, 20, 60, 30, 70, 70, 30, 70, 70,
    };
    EXPECT_EQ(dst.pixels(), expected);
}

TEST(EdgeDemosaic, SixByFour)
{
    // "RGGB" with one interior pixel pair per row; values worked out by hand from the rules.
    test_image src(RGGB, 6, 4);
    const uint8_t rows[4][6] = {
        {100, 50, 120, 60, 140, 70},
        {40, 10, 44, 20, 48, 30},
        {200, 52, 180, 58, 160, 66},
        {42, 12, 46, 22, 50, 32},
    };
    for (int y = 0; y < 4; ++y) {
        std::copy(rows[y], rows[y] + 6, src.row(y));
    }
    using test::rgb;
    const rgb expected[4][6] = {
        {{110, 50, 10}, {110, 50, 10}, {120, 44, 15}, {130, 60, 20}, {140, 48, 25}, {140, 48, 25}},
        {{150, 51, 10}, {150, 51, 10}, {150, 44, 15}, {150, 59, 20}, {150, 48, 25}, {150, 48, 25}},
        {{190, 52, 11}, {190, 52, 11}, {180, 45, 16}, {170, 58, 21}, {160, 49, 26}, {160, 49, 26}},
        {{190, 52, 12}, {190, 52, 12}, {180, 46, 17}, {170, 58, 22}, {160, 50, 27}, {160, 50, 27}},
    };
    test_image dst(BGR4, 6, 4);
    edge_demosaic_bayer8_to_bgr4(dst.desc(), src.desc(), transform_params{});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = dst.row(y) + 4 * x;
            EXPECT_EQ((rgb{p[2], p[1], p[0]}), expected[y][x]) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
    }
}

// Random images of every phase, both outputs, with and without smoothing and matrix, at
// several sizes and with every combination of band flags; full-range samples and samples close
// together (so that smoothing triggers). The wider rows hold whole vectors of the row loops and
// remainders of every length.
TEST(EdgeDemosaic, MatchesTheModel)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coefficient(-1.2f, 4.2f);
    std::vector<std::pair<int32_t, int32_t>> sizes = {{4, 2},  {6, 4},  {8, 2},   {10, 6},  {34, 18},
                                                      {4, 12}, {70, 4}, {130, 6}, {258, 2}, {96, 2}};
    // Row pairs whose inner pixel pairs fill two or three of the widest vectors (32 pairs) and leave
    // remainders of every length.
    for (int32_t w = 134; w <= 196; w += 2) {
        sizes.emplace_back(w, 2);
    }
    for (uint32_t src_fourcc : bayer8_formats) {
        for (uint32_t dst_fourcc : {BGR3, BGR4}) {
            for (int variant = 0; variant < 4; ++variant) {
                for (const auto& [w, h] : sizes) {
                    for (uint32_t flags = 0; flags < 4; ++flags) {
                        demosaic_options options;
                        options.green_smoothing = (variant & 1) != 0;
                        options.apply_matrix = (variant & 2) != 0;
                        for (float& m : options.matrix) {
                            m = coefficient(rng);
                        }
                        test_image src(src_fourcc, w, h, {0, false, 1});
                        const bool flat = (w + flags) % 2 == 0;
                        src.fill_random(rng, flat ? 96 : 0, flat ? 108 : 255);
                        src.desc().flags = flags;
                        SCOPED_TRACE(testing::Message() << img::fourcc_text(src_fourcc) << " " << w << "x" << h
                                                        << " variant " << variant << " flags " << flags);
                        expect_model_output(src, dst_fourcc, options);
                    }
                }
            }
        }
    }
}

TEST(EdgeDemosaic, IdentityMatrixChangesNothingAndBgr4AlphaIs255)
{
    std::mt19937 rng(7);
    test_image src(GBRG, 16, 8);
    src.fill_random(rng);
    demosaic_options identity;
    identity.apply_matrix = true;
    identity.matrix[0] = identity.matrix[4] = identity.matrix[8] = 1.0f;
    for (uint32_t dst_fourcc : {BGR3, BGR4}) {
        test_image plain(dst_fourcc, 16, 8), with_matrix(dst_fourcc, 16, 8);
        kernel_for(dst_fourcc)(plain.desc(), src.desc(), transform_params{});
        kernel_for(dst_fourcc)(with_matrix.desc(), src.desc(), params_of(identity));
        EXPECT_EQ(plain.pixels(), with_matrix.pixels());
    }

    // Sums below 0 give 0 and sums of 16320 (255 x 64) or more give 255; alpha stays 255.
    test_image white(RGGB, 4, 2);
    std::fill_n(white.row(0), 4, uint8_t{255});
    std::fill_n(white.row(1), 4, uint8_t{255});
    demosaic_options extreme;
    extreme.apply_matrix = true;
    const float m[9] = {-1.0f, 0, 0, 3.98f, 0, 0, 1.0f, -0.5f, 0};
    std::copy(std::begin(m), std::end(m), extreme.matrix);
    test_image dst(BGR4, 4, 2);
    edge_demosaic_bayer8_to_bgr4(dst.desc(), white.desc(), params_of(extreme));
    for (int x = 0; x < 4; ++x) {
        const uint8_t* p = dst.row(1) + 4 * x;
        EXPECT_EQ(p[2], 0);              // R: -64 x 255
        EXPECT_EQ(p[1], 255);            // G: 255 x 255
        EXPECT_EQ(p[0], (64 - 32) * 255 / 64);  // B
        EXPECT_EQ(p[3], 255);
    }
}

// A flat colour mosaicked in any phase comes back exactly at every pixel, borders included.
TEST(EdgeDemosaic, FlatColourComesBackExactly)
{
    const test::rgb colours[] = {{0, 0, 0}, {255, 255, 255}, {200, 30, 90}, {1, 254, 128}};
    for (uint32_t src_fourcc : bayer8_formats) {
        for (const test::rgb& c : colours) {
            for (bool smoothing : {false, true}) {
                test_image src(src_fourcc, 12, 6);
                for (int y = 0; y < 6; ++y) {
                    for (int x = 0; x < 12; ++x) {
                        const test::cell_colour cell = test::bayer_cell(src_fourcc, x, y);
                        src.row(y)[x] = static_cast<uint8_t>(cell == test::cell_colour::red     ? c.r
                                                             : cell == test::cell_colour::green ? c.g
                                                                                                : c.b);
                    }
                }
                transform_params p{};
                p.green_smoothing = smoothing;
                test_image dst(BGR4, 12, 6);
                edge_demosaic_bayer8_to_bgr4(dst.desc(), src.desc(), p);
                for (int y = 0; y < 6; ++y) {
                    for (int x = 0; x < 12; ++x) {
                        const uint8_t* px = dst.row(y) + 4 * x;
                        ASSERT_EQ((test::rgb{px[2], px[1], px[0]}), c) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Bottom-up images, padded destination rows with guard bytes, and sources allocated exactly (the
// address sanitizer catches a read outside the rows and their band neighbours).
TEST(EdgeDemosaic, PitchesDirectionsAndGuards)
{
    std::mt19937 rng(99);
    for (bool src_bottom_up : {false, true}) {
        for (bool dst_bottom_up : {false, true}) {
            for (uint32_t dst_fourcc : {BGR3, BGR4}) {
                test_image src(GRBG, 14, 10, {3, src_bottom_up, 0});
                src.fill_random(rng);
                SCOPED_TRACE(testing::Message() << src_bottom_up << dst_bottom_up << dst_fourcc);
                expect_model_output(src, dst_fourcc, {}, {5, dst_bottom_up, 2});
            }
        }
    }

    // With band flags the rows outside the band are real rows of the image.
    test_image band(BA81, 8, 4, {0, true, 1});
    band.fill_random(rng);
    band.desc().flags = img::descriptor_flags::rows_above | img::descriptor_flags::rows_below;
    expect_model_output(band, BGR3, {});
}

TEST(EdgeDemosaic, SizesOutsideTheEntriesWriteNothing)
{
    for (const auto& [w, h] : {std::pair{5, 4}, {6, 3}, {2, 2}, {4, 1}, {0, 0}}) {
        test_image src(BA81, w, h);
        test_image dst(BGR3, w, h, {4, false, 1});
        const std::vector<uint8_t> before = dst.memory();
        edge_demosaic_bayer8_to_bgr3(dst.desc(), src.desc(), transform_params{});
        EXPECT_EQ(dst.memory(), before) << w << "x" << h;
    }
    // A row dispatcher with a phase outside 0..3 writes nothing.
    uint8_t rows[3][8] = {};
    uint8_t out[32] = {};
    edge_demosaic_row_bgr4(4, {rows[0], rows[1], rows[2], out}, 8, {});
    edge_demosaic_row_bgr3(-1, {rows[0], rows[1], rows[2], out}, 8, {});
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == 0; }));
}

} // namespace
} // namespace img_pipe
