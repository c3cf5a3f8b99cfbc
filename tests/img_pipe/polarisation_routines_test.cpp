// Polarisation sources through the whole pipe on the generic tier: every destination of the ten
// table rows against models built from the quads (the component values, the matrix demosaic's
// model for the colour images, a floating-point HSV model), the messages of the modes without a
// picture, and the sizes: destinations of half the source's size only, colour images large enough
// for the demosaic, and the size query agreeing with the conversion.

#include "matrix_demosaic_model.h"
#include "test_image.h"

#include "format_tables.h"
#include "kernels_c/polarization.h"
#include "transform_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

bool is_8bit(uint32_t f)
{
    return f == P180 || f == P280;
}

bool is_packed(uint32_t f)
{
    return f == P1CP || f == P2CP || f == P1Cp || f == P2Cp;
}

int le16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

// Sample (x, y) of a polarisation source: 8-bit as is, 16-bit words, 12-bit packings widened to
// the top of 16 bits.
int sample(const test_image& src, int32_t x, int32_t y)
{
    const uint32_t f = src.desc().fourcc;
    const uint8_t* row = src.row(y);
    if (is_8bit(f)) {
        return row[x];
    }
    if (!is_packed(f)) {
        return le16(row + 2 * x);
    }
    const uint8_t* g = row + 3 * (x / 2);
    int v = 0;
    if (f == P1Cp || f == P2Cp) {  // 24-bit little-endian group, first pixel in the low bits
        v = ((g[0] | g[1] << 8 | g[2] << 16) >> (12 * (x % 2))) & 0xFFF;
    } else {  // high byte, both low nibbles, high byte
        v = x % 2 == 0 ? g[0] << 4 | (g[1] & 15) : g[2] << 4 | g[1] >> 4;
    }
    return v << 4;
}

struct quad
{
    int i0, i45, i90, i135;
};

quad quad_at(const test_image& src, int32_t qx, int32_t qy)
{
    return {sample(src, 2 * qx + 1, 2 * qy + 1), sample(src, 2 * qx + 1, 2 * qy), sample(src, 2 * qx, 2 * qy),
            sample(src, 2 * qx, 2 * qy + 1)};
}

// Angle, degree, intensity of a quad from the component functions.
std::array<int, 3> adi_of(const quad& q, bool eight)
{
    const int s1 = q.i0 - q.i90, s2 = q.i45 - q.i135;
    const auto sum = static_cast<uint32_t>(q.i0 + q.i90);
    if (eight) {
        return {pol_angle8(s1, s2), pol_degree8(pol_magnitude8(s1, s2), sum), static_cast<int>((sum + 1) >> 1)};
    }
    return {pol_angle16(s1, s2), pol_degree16(s1, s2, sum), static_cast<int>((sum + 1) >> 1)};
}

// One value per quad.
struct plane
{
    int32_t width = 0, height = 0;
    std::vector<int> values;
    int at(int32_t x, int32_t y) const { return values[static_cast<std::size_t>(y * width + x)]; }
};

template <class F>
plane per_quad(const test_image& src, F value)
{
    plane p{src.width() / 2, src.height() / 2, {}};
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            p.values.push_back(value(quad_at(src, x, y)));
        }
    }
    return p;
}

plane adi_plane(const test_image& src, int component)
{
    const bool eight = is_8bit(src.desc().fourcc);
    return per_quad(src, [&](const quad& q) { return adi_of(q, eight)[static_cast<std::size_t>(component)]; });
}

// The matrix demosaic's model of a BG mosaic with neutral parameters: red, green, blue per pixel.
std::vector<std::array<int, 3>> demosaic(const plane& mosaic, int max)
{
    const mhc_model::bayer_view view{[&](int x, int y) { return mosaic.at(x, y); }, mosaic.width, mosaic.height, 0,
                                     false, false};
    const mhc_model::weights wt = mhc_model::model_weights(transform_params{}, false, static_cast<float>(max));
    std::vector<std::array<int, 3>> out;
    for (int32_t y = 0; y < mosaic.height; ++y) {
        for (int32_t x = 0; x < mosaic.width; ++x) {
            const std::array<float, 3> p = mhc_model::pixel(wt, view, x, y);
            out.push_back({mhc_model::to_sample(p[0], max), mhc_model::to_sample(p[1], max),
                           mhc_model::to_sample(p[2], max)});
        }
    }
    return out;
}

// "BGR4" bytes of grey values or of red, green, blue triples.
std::vector<uint8_t> bgr4_of_grey(const plane& grey)
{
    std::vector<uint8_t> out;
    for (const int v : grey.values) {
        out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 255});
    }
    return out;
}

std::vector<uint8_t> bgr4_of_rgb(const std::vector<std::array<int, 3>>& rgb)
{
    std::vector<uint8_t> out;
    for (const auto& p : rgb) {
        out.insert(out.end(), {static_cast<uint8_t>(p[2]), static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[0]), 255});
    }
    return out;
}

// Hue over the full circle in 0..255, in floating point.
std::array<int, 3> hsv_model(int h, int s, int v)
{
    const double sector_position = h / 255.0 * 6.0;
    const double whole = std::floor(sector_position);
    const double f = sector_position - whole;
    const int sector = static_cast<int>(whole) % 6;
    const double value = v, sat = s / 255.0;
    const double p = value * (1.0 - sat), q = value * (1.0 - sat * f), t = value * (1.0 - sat * (1.0 - f));
    const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q}};
    return {static_cast<int>(rgb[sector][0]), static_cast<int>(rgb[sector][1]), static_cast<int>(rgb[sector][2])};
}

// Destination bytes as the models give them, and the largest difference per byte they allow.
struct expectation
{
    std::vector<uint8_t> bytes;
    int tolerance = 0;
};

expectation visualisation_model(const test_image& src, int mode)
{
    const bool colour = src.desc().fourcc == P280;
    const plane angle = adi_plane(src, 0), degree = adi_plane(src, 1), intensity = adi_plane(src, 2);
    auto grey_or_colour = [&](const plane& p) {
        return expectation{colour ? bgr4_of_rgb(demosaic(p, 255)) : bgr4_of_grey(p), 0};
    };
    // The integer HSV rule widens to 15 bits and truncates: within 2 of the exact colour.
    auto hsv = [&](const plane& value) {
        std::vector<std::array<int, 3>> rgb;
        for (std::size_t i = 0; i < angle.values.size(); ++i) {
            rgb.push_back(hsv_model(angle.values[i], degree.values[i], value.values[i]));
        }
        return expectation{bgr4_of_rgb(rgb), 2};
    };
    switch (mode < 0 ? 0 : mode) {
    case 0:
        return grey_or_colour(intensity);
    case 1:
        return grey_or_colour(degree);
    case 2:
        return hsv(plane{angle.width, angle.height, std::vector<int>(angle.values.size(), 255)});
    case 3:
        return grey_or_colour(per_quad(src, [](const quad& q) { return std::min({q.i0, q.i45, q.i90, q.i135}); }));
    case 4: {
        plane unpolarized = intensity;
        for (std::size_t i = 0; i < unpolarized.values.size(); ++i) {
            unpolarized.values[i] -= degree.values[i] * intensity.values[i] / 255;
        }
        return grey_or_colour(unpolarized);
    }
    default:
        return hsv(intensity);
    }
}

void put_samples(std::vector<uint8_t>& out, std::initializer_list<int> values, bool eight)
{
    for (const int v : values) {
        out.push_back(static_cast<uint8_t>(v));
        if (!eight) {
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
}

// The ADI, four-sample, colour ADI and raw destinations.
std::vector<uint8_t> output_model(const test_image& src, uint32_t dst)
{
    const uint32_t f = src.desc().fourcc;
    const bool eight = is_8bit(f);
    std::vector<uint8_t> out;
    if (dst == RAW1 || (dst == RAW2 && !is_packed(f))) {
        return src.pixels();
    }
    if (dst == RAW2) {
        for (int32_t y = 0; y < src.height(); ++y) {
            for (int32_t x = 0; x < src.width(); ++x) {
                put_samples(out, {sample(src, x, y)}, false);
            }
        }
        return out;
    }
    if (dst == ADC1 || dst == ADC2) {
        const int max = eight ? 255 : 65535;
        const plane angle = adi_plane(src, 0);
        const auto degree = demosaic(adi_plane(src, 1), max), intensity = demosaic(adi_plane(src, 2), max);
        for (std::size_t i = 0; i < angle.values.size(); ++i) {
            const auto& d = degree[i];
            const auto& n = intensity[i];
            put_samples(out, {angle.values[i], d[0], d[1], d[2], n[0], n[1], n[2], 0}, eight);
        }
        return out;
    }
    const bool four = dst == PPM1 || dst == PPM2 || dst == PPB1 || dst == PPB2;
    for (int32_t y = 0; y < src.height() / 2; ++y) {
        for (int32_t x = 0; x < src.width() / 2; ++x) {
            const quad q = quad_at(src, x, y);
            const std::array<int, 3> a = adi_of(q, eight);
            if (four) {
                put_samples(out, {q.i0, q.i45, q.i90, q.i135}, eight);
            } else {
                put_samples(out, {a[0], a[1], a[2], 0}, eight);
            }
        }
    }
    return out;
}

// A random source of a polarisation format; packed rows of whole pixel pairs.
test_image random_source(uint32_t fourcc, int32_t w, int32_t h, std::mt19937& rng)
{
    test_image src(fourcc, w, h);
    src.fill_random(rng);
    src.desc().flags |= img::descriptor_flags::caller_pixels;
    return src;
}

bool convert(img::img_descriptor& dst, const img::img_descriptor& src, int32_t mode)
{
    transform_state_ptr state(create_transform_state({}));
    transform_pipe_params params = default_transform_pipe_params();
    params.cpu_level_mask = cpu_level::arm_c;
    params.copy_if_no_transform = false;
    params.polarization_mode = mode;
    tonemapping_state tonemapping = zeroed_tonemapping_state();
    return state != nullptr && transform_pipe(*state, dst, src, params, &tonemapping);
}

int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int largest = a.size() == b.size() ? 0 : 256;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        largest = std::max(largest, std::abs(a[i] - b[i]));
    }
    return largest;
}

// The writer's way in: the pair checked once, then the four-argument call with default parameters.
TEST(PolarisationRoutines, MonoQuadsAt640x480GiveGreyIntensity)
{
    std::mt19937 rng(640);
    const test_image src = random_source(P180, 640, 480, rng);
    test_image dst(BGR4, 320, 240, {8, true, 0});
    transform_state_ptr state(create_transform_state({}));
    ASSERT_TRUE(can_transform(*state, img::img_type_of(dst.desc()), img::img_type_of(src.desc())));
    ASSERT_TRUE(transform_pipe(*state, dst.desc(), src.desc(), transform_pipe_config{1, 0}));
    const plane intensity = per_quad(src, [](const quad& q) { return (q.i0 + q.i90 + 1) >> 1; });
    EXPECT_EQ(dst.pixels(), bgr4_of_grey(intensity));
    EXPECT_TRUE(dst.guards_intact());

    // A negative mode counts as mode 0.
    test_image negative(BGR4, 320, 240);
    ASSERT_TRUE(convert(negative.desc(), src.desc(), -3));
    EXPECT_EQ(negative.pixels(), dst.pixels());
}

TEST(PolarisationRoutines, VisualisationModesAgainstTheModels)
{
    std::mt19937 rng(2);
    for (const uint32_t source : {P180, P280}) {
        // Spread samples and a dark corner where the sums are 0.
        test_image src = random_source(source, 40, 24, rng);
        for (int32_t y = 0; y < 4; ++y) {
            std::fill_n(src.row(y), 8, uint8_t{0});
        }
        for (const int mode : {-3, 0, 1, 2, 3, 4, 5}) {
            if (source == P280 && mode == 5) {
                continue;  // a message
            }
            SCOPED_TRACE(img::fourcc_text(source) + " mode " + std::to_string(mode));
            test_image dst(BGR4, 20, 12, {4, mode % 2 == 0, 1});
            ASSERT_TRUE(convert(dst.desc(), src.desc(), mode));
            const expectation e = visualisation_model(src, mode);
            EXPECT_LE(largest_difference(dst.pixels(), e.bytes), e.tolerance);
            EXPECT_TRUE(dst.guards_intact());
        }
    }
}

TEST(PolarisationRoutines, QuadFormatsRawCopiesAndColourAdi)
{
    const struct
    {
        uint32_t src, dst;
    } pairs[] = {
        {P180, ADI1}, {P180, PPM1}, {P180, RAW1}, {P280, RAW1}, {P280, PPB1}, {P280, ADC1}, {P116, ADI2},
        {P116, PPM2}, {P116, RAW2}, {P1CP, ADI2}, {P1CP, PPM2}, {P1CP, RAW2}, {P1Cp, ADI2}, {P1Cp, RAW2},
        {P216, RAW2}, {P216, PPB2}, {P216, ADC2}, {P2CP, ADC2}, {P2CP, RAW2}, {P2Cp, PPB2}, {P2Cp, ADC2},
    };
    std::mt19937 rng(3);
    int layout = 0;
    for (const auto& p : pairs) {
        SCOPED_TRACE(img::fourcc_text(p.src) + " -> " + img::fourcc_text(p.dst));
        const bool raw = p.dst == RAW1 || p.dst == RAW2;
        const test_image src = random_source(p.src, 32, 16, rng);
        const std::vector<uint8_t> source_before = src.memory();
        test_image dst(p.dst, raw ? 32 : 16, raw ? 16 : 8, {++layout % 3, layout % 2 == 0, 1});
        ASSERT_TRUE(convert(dst.desc(), src.desc(), 0));
        EXPECT_EQ(dst.pixels(), output_model(src, p.dst));
        EXPECT_TRUE(dst.guards_intact());
        EXPECT_EQ(src.memory(), source_before);
    }
}

// The message box at scale 3 is 26 rows high and wider than the 320 columns: it starts at column
// 0, is cut at the right edge and is centred from row 107. Everything else keeps its pixels.
TEST(PolarisationRoutines, ModesWithoutAPictureDrawTheirMessage)
{
    const struct
    {
        uint32_t src;
        int32_t mode;
    } cases[] = {{P180, 7}, {P180, 100}, {P280, 6}, {P280, 5}};
    std::mt19937 rng(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.src) + " mode " + std::to_string(c.mode));
        const test_image src = random_source(c.src, 640, 480, rng);
        test_image dst(BGR4, 320, 240);
        dst.fill_random(rng);
        const std::vector<uint8_t> before = dst.pixels();
        ASSERT_TRUE(convert(dst.desc(), src.desc(), c.mode));
        int white = 0;
        for (int32_t y = 0; y < 240; ++y) {
            const bool in_box = y >= 107 && y < 133;
            for (int32_t x = 0; x < 320; ++x) {
                const uint8_t* p = dst.row(y) + 4 * x;
                const std::vector<uint8_t> pixel(p, p + 4);
                if (!in_box) {
                    ASSERT_TRUE(std::equal(p, p + 4, before.begin() + 4 * (320 * y + x))) << x << ", " << y;
                } else if (pixel == std::vector<uint8_t>{255, 255, 255, 255}) {
                    ++white;
                } else {
                    ASSERT_EQ(pixel, (std::vector<uint8_t>{0, 0, 255, 255})) << x << ", " << y;
                }
            }
        }
        EXPECT_GT(white, 0);
        // The first row and column of the box are its red margin.
        EXPECT_EQ(std::vector<uint8_t>(dst.row(107), dst.row(107) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    }
}

// Which texts: a message whose box is narrower than the image shows where it is centred.
TEST(PolarisationRoutines, MessagesAreTheModesOwn)
{
    std::mt19937 rng(5);
    auto box_columns = [&](uint32_t source, int32_t mode) {
        const test_image src = random_source(source, 1600, 64, rng);
        test_image dst(BGR4, 800, 32);
        std::vector<int32_t> columns;
        if (convert(dst.desc(), src.desc(), mode)) {
            for (int32_t x = 0; x < 800; ++x) {
                if (dst.row(3)[4 * x + 2] == 255) {
                    columns.push_back(x);
                }
            }
        }
        return columns;
    };
    // "Not yet implemented": 19 glyphs, 476 columns; "Not intended for Color cameras": 30, 751.
    const std::vector<int32_t> short_box = box_columns(P180, 6), long_box = box_columns(P280, 5);
    ASSERT_FALSE(short_box.empty());
    ASSERT_FALSE(long_box.empty());
    EXPECT_EQ(short_box.front(), (800 - 476) / 2);
    EXPECT_EQ(short_box.back(), (800 - 476) / 2 + 475);
    EXPECT_EQ(long_box.front(), (800 - 751) / 2);
    EXPECT_EQ(long_box.back(), (800 - 751) / 2 + 750);
}

// Destinations of half the source's size only (the raw ones of its size); colour images need
// the demosaic's sizes (from 8 x 4, even). The size query says the same before any conversion.
TEST(PolarisationRoutines, SizesTheRoutinesTake)
{
    const struct
    {
        uint32_t src, dst;
        int32_t src_w, src_h, dst_w, dst_h;
        bool converts;
        int32_t mode = 0;
    } cases[] = {
        {P180, BGR4, 640, 480, 320, 240, true},
        {P180, BGR4, 640, 480, 640, 480, false},  // what an RGB32 recording would ask for
        {P280, BGR4, 640, 480, 640, 480, false},
        {P180, BGR4, 64, 48, 64, 48, false, 2},
        {P180, BGR4, 64, 48, 32, 48, false, 5},
        {P280, BGR4, 64, 48, 64, 48, false, 7},
        {P280, BGR4, 64, 48, 32, 24, true, 7},
        {P180, ADI1, 16, 8, 16, 8, false},
        {P180, ADI1, 16, 8, 8, 3, false},
        {P180, ADI1, 5, 4, 2, 2, false},  // odd width
        {P180, PPM1, 4, 5, 2, 2, false},
        {P180, BGR4, 2, 2, 1, 1, true},   // grey takes any size
        {P280, BGR4, 16, 8, 8, 4, true},  // the smallest the demosaic takes
        {P280, BGR4, 8, 8, 4, 4, false},
        {P280, BGR4, 20, 8, 10, 4, true},
        {P280, BGR4, 18, 8, 9, 4, false},
        {P280, ADC1, 12, 8, 6, 4, false},
        {P2Cp, ADC2, 8, 8, 4, 4, false},
        {P2Cp, ADC2, 16, 8, 8, 4, true},
        {P280, PPB1, 8, 4, 4, 2, true},
        {P280, RAW1, 7, 3, 7, 3, true},
        {P1CP, RAW2, 6, 3, 6, 3, true},
        {P1CP, RAW2, 6, 3, 3, 3, false},  // unpacking needs the source's size
    };
    std::mt19937 rng(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.src) + " " + std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " -> " +
                     img::fourcc_text(c.dst) + " " + std::to_string(c.dst_w) + "x" + std::to_string(c.dst_h) +
                     " mode " + std::to_string(c.mode));
        const test_image src = random_source(c.src, c.src_w, c.src_h, rng);
        test_image dst(c.dst, c.dst_w, c.dst_h, {2, false, 1});
        const std::vector<uint8_t> before = dst.memory();
        transform_state_ptr state(create_transform_state({}));
        EXPECT_EQ(can_transform_sizes(*state, img::img_type_of(dst.desc()), img::img_type_of(src.desc()),
                                      transform_pipe_config{1, 0}),
                  c.converts);
        EXPECT_EQ(convert(dst.desc(), src.desc(), c.mode), c.converts);
        if (!c.converts) {
            EXPECT_EQ(dst.memory(), before);
        }
    }
}

// A destination whose descriptor cannot hold the output: the kernel refuses it, and the pipe
// reports that instead of success.
TEST(PolarisationRoutines, DestinationsTooSmallForTheOutputReportFailure)
{
    std::mt19937 rng(7);
    for (const uint32_t dst_fourcc : {ADI1, PPM1}) {
        SCOPED_TRACE(img::fourcc_text(dst_fourcc));
        const test_image src = random_source(P180, 16, 8, rng);
        test_image dst(dst_fourcc, 8, 4, {4, false, 0});
        img::img_descriptor d = dst.desc();
        d.planes[0].size = 0;  // only the image's tight size is known: too small for padded rows
        const std::vector<uint8_t> before = dst.memory();
        EXPECT_FALSE(convert(d, src.desc(), 0));
        EXPECT_EQ(dst.memory(), before);
    }
}

// For every pair of the polarisation rows at sizes of every parity, the size query before the
// conversion says what the conversion does.
TEST(PolarisationRoutines, SizeQueryAgreesWithTheConversion)
{
    constexpr int32_t widths[] = {2, 3, 4, 6, 8, 10, 12, 16, 18, 20, 24};
    constexpr int32_t heights[] = {2, 3, 4, 6, 8, 10};
    std::mt19937 rng(8);
    for (const conversion_row& row : conversion_rows()) {
        for (const uint32_t src_fourcc : row.src_fourccs) {
            if (src_fourcc == 0 || !img::get_fourcc_info(src_fourcc).polarization) {
                continue;
            }
            for (const uint32_t dst_fourcc : row.dst_fourccs) {
                if (dst_fourcc == 0) {
                    continue;
                }
                const bool raw = dst_fourcc == RAW1 || dst_fourcc == RAW2;
                transform_state_ptr state(create_transform_state({}));
                for (const int32_t w : widths) {
                    for (const int32_t h : heights) {
                        const test_image src = random_source(src_fourcc, w, h, rng);
                        test_image dst(dst_fourcc, raw ? w : w / 2, raw ? h : h / 2);
                        const bool answer = can_transform_sizes(*state, img::img_type_of(dst.desc()),
                                                                img::img_type_of(src.desc()), transform_pipe_config{1, 0});
                        const bool converted =
                            transform_pipe(*state, dst.desc(), src.desc(), transform_pipe_config{1, 0});
                        ASSERT_EQ(answer, converted) << img::fourcc_text(src_fourcc) << " " << w << "x" << h
                                                     << " -> " << img::fourcc_text(dst_fourcc);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace img_pipe
