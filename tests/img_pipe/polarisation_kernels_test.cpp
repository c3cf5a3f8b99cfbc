// The polarisation kernels: angle, degree and intensity of known quads at both depths, the order
// of the four samples, the size check, the lookup tables against the direct computation for
// every 8-bit combination, the visualisations and the colour ADI assembly.

#include "test_image.h"

#include "kernels_c/polarization.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

// One quad as the sensor lays it out: 90 degrees top left, 45 top right, 135 bottom left, 0
// bottom right.
struct quad_cells
{
    int i90, i45, i135, i0;
};

// Formats of 16-bit samples.
bool wide(const test_image& image)
{
    // Every listed format stores two bytes per sample; put and get use this to choose between byte
    // access and little-endian word access.
    const uint32_t f = image.desc().fourcc;
    for (const uint32_t w : {P116, P216, Y16, ADI2, ADp2, PPM2, PPB2, ADC2, RGB6}) {
        if (f == w) {
            return true;
        }
    }
    return false;
}

void put(test_image& image, int32_t x, int32_t y, int value)
{
    // For the wide formats x counts 16-bit samples, so sample x starts at byte 2x, low byte first;
    // narrow formats keep only the low 8 bits of value.
    uint8_t* row = image.row(y);
    if (wide(image)) {
        row[2 * x] = static_cast<uint8_t>(value);
        row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
    } else {
        row[x] = static_cast<uint8_t>(value);
    }
}

// Sample k of pixel x of row y: bytes, or 16-bit words of the wide formats.
int get(const test_image& image, int32_t x, int32_t y, int32_t samples_per_pixel, int32_t k)
{
    const uint8_t* row = image.row(y);
    const int32_t i = x * samples_per_pixel + k;
    // The index i counts samples, not bytes: pixel x with 4 samples per pixel and k = 2 is sample
    // 4x + 2, at byte 8x + 4 in a wide format.
    return wide(image) ? row[2 * i] | row[2 * i + 1] << 8 : row[i];
}

// The quads side by side in one row pair.
test_image quad_row(uint32_t fourcc, const std::vector<quad_cells>& quads)
{
    // Quad n takes columns 2n and 2n+1: the second quad puts i90 at (2, 0), i45 at (3, 0), i135 at
    // (2, 1) and i0 at (3, 1).
    test_image image(fourcc, 2 * static_cast<int32_t>(quads.size()), 2);
    for (std::size_t n = 0; n < quads.size(); ++n) {
        const int32_t x = 2 * static_cast<int32_t>(n);
        put(image, x, 0, quads[n].i90);
        put(image, x + 1, 0, quads[n].i45);
        put(image, x, 1, quads[n].i135);
        put(image, x + 1, 1, quads[n].i0);
    }
    return image;
}

struct adi_case
{
    const char* what;
    quad_cells quad;
    int angle, degree, intensity;
};

using quad_kernel = bool (*)(const img::img_descriptor&, const img::img_descriptor&) noexcept;

struct kernel_output
{
    quad_kernel kernel;
    uint32_t fourcc;
};

// Each kernel writes the same values, one pixel per quad or one sample per plane.
void expect_adi(const std::vector<adi_case>& cases, uint32_t source, const std::vector<kernel_output>& kernels)
{
    // The quads keep the order of the cases, so output pixel x is checked against cases[x].
    std::vector<quad_cells> quads;
    for (const adi_case& c : cases) {
        quads.push_back(c.quad);
    }
    const test_image src = quad_row(source, quads);
    const auto n = static_cast<int32_t>(cases.size());
    for (const auto& [kernel, out] : kernels) {
        // The destination is n wide and 1 high because every 2x2 quad yields one output pixel.
        test_image dst(out, n, 1);
        ASSERT_TRUE(kernel(dst.desc(), src.desc()));
        // A planar destination stores sample v of pixel x as the single sample at row v, column x;
        // a packed one stores four samples per pixel in row 0.
        const bool planar = img::get_plane_count(out) > 1;
        for (int32_t x = 0; x < n; ++x) {
            const adi_case& c = cases[static_cast<std::size_t>(x)];
            SCOPED_TRACE(std::string(c.what) + " through " + img::fourcc_text(out));
            auto value = [&](int32_t v) {
                if (!planar) {
                    return get(dst, x, 0, 4, v);
                }
                // Planes of one row each, one after another.
                return get(dst, x, v, 1, 0);
            };
            EXPECT_EQ(value(0), c.angle);
            EXPECT_EQ(value(1), c.degree);
            EXPECT_EQ(value(2), c.intensity);
            EXPECT_EQ(value(3), 0);
        }
    }
}

TEST(PolarisationKernels, AngleDegreeAndIntensityOfKnownQuads)
{
    // Reading S1 as I0 - I90, S2 as I45 - I135 and the sum as I0 + I90: the quad {100, 180, 20,
    // 200} gives S1 200 - 100 = 100, S2 180 - 20 = 160, sum 300 and intensity 150, and uniform
    // quads give angle 128 with degree 0.
    const std::vector<adi_case> eight = {
        {"uniform quad", {100, 100, 100, 100}, 128, 0, 100},
        {"0 degrees lit", {0, 0, 0, 255}, 128, 180, 128},
        {"90 degrees lit: atan2(0, -255) = pi caps at 255", {255, 0, 0, 0}, 255, 180, 128},
        {"45 degrees lit: sum 0 gives degree 0", {0, 255, 0, 0}, 192, 0, 0},
        {"135 degrees lit", {0, 0, 255, 0}, 64, 0, 0},
        {"S1 100, S2 160, sum 300", {100, 180, 20, 200}, 169, 113, 150},
        {"S1 -40, S2 -90, sum 160", {100, 10, 100, 60}, 47, 111, 80},
    };
    // Packed and planar kernels, with and without tables, must all give the same values for each
    // quad.
    expect_adi(eight, P180,
               {{pol_adi8, ADI1}, {pol_adi8_direct, ADI1}, {pol_adi8_planar, ADp1}, {pol_adi8_planar_direct, ADp1}});

    // Same reading at 16 bits: {0, 50000, 0, 60000} gives S1 60000, S2 50000 and sum 60000, so the
    // intensity is 30000.
    const std::vector<adi_case> sixteen = {
        {"uniform quad", {40000, 40000, 40000, 40000}, 32768, 0, 40000},
        {"0 degrees lit", {0, 0, 0, 65535}, 32768, 46340, 32768},
        {"90 degrees lit: x = 65536 caps", {65535, 0, 0, 0}, 65535, 46340, 32768},
        {"45 degrees lit", {0, 65535, 0, 0}, 49152, 0, 0},
        // S1^2 + S2^2 passes 2^32: in 32 bits the degree would come out near half.
        {"S1 60000, S2 50000", {0, 50000, 0, 60000}, 40014, 60321, 30000},
        {"S1 = S2 = 65535: capped at full scale", {0, 65535, 0, 65535}, 40960, 65535, 32768},
    };
    // Only a packed and a planar kernel are checked at 16 bits.
    expect_adi(sixteen, P116, {{pol_adi16, ADI2}, {pol_adi16_planar, ADp2}});
}

TEST(PolarisationKernels, FourSamplesInTheOrder0_45_90_135)
{
    const struct
    {
        uint32_t src, dst;
        bool (*kernel)(const img::img_descriptor&, const img::img_descriptor&) noexcept;
        int scale;
    } cases[] = {{P180, PPM1, pol_four_samples8, 1}, {P216, PPB2, pol_four_samples16, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.dst));
        const int s = c.scale;
        // A scale of 1000 pushes the first quad's values past 255, so the high byte of each 16-bit
        // word is checked too; the second quad stays unscaled.
        const test_image src = quad_row(c.src, {{1 * s, 2 * s, 3 * s, 4 * s}, {5, 6, 7, 8}});
        test_image dst(c.dst, 2, 1);
        ASSERT_TRUE(c.kernel(dst.desc(), src.desc()));
        // The quad {1, 2, 3, 4} holds I90, I45, I135 and I0, so the output order 0, 45, 90, 135
        // reads 4, 2, 1, 3.
        const std::vector<int> expected = {4 * s, 2 * s, 1 * s, 3 * s, 8, 6, 5, 7};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(get(dst, i / 4, 0, 4, i % 4), expected[static_cast<std::size_t>(i)]) << "sample " << i;
        }
    }
}

// What the size check refuses: nothing is written.
TEST(PolarisationKernels, SizeCheckRefusesWithoutWriting)
{
    struct size_case
    {
        const char* what;
        int32_t src_w, src_h, dst_w, dst_h;
        std::function<void(img::img_descriptor& dst, img::img_descriptor& src)> change;
    };
    // Each case either gives sizes the kernel cannot use or alters a descriptor field after the
    // image is built. For example, a 4-wide ADI1 row needs 16 bytes, so a pitch of 15 is short,
    // and two such rows need 32 bytes, more than a data_size of 31.
    const size_case cases[] = {
        {"odd source width", 5, 4, 2, 2, nullptr},
        {"odd source height", 4, 5, 2, 2, nullptr},
        {"empty source", 0, 0, 1, 1, nullptr},
        {"destination rows shorter than the output", 8, 4, 4, 2, [](auto& dst, auto&) { dst.planes[0].pitch = 15; }},
        {"destination memory too small", 8, 4, 4, 2, [](auto& dst, auto&) {
             dst.planes[0].size = 0;
             dst.data_size = 31;
         }},
        {"source rows shorter than the width", 8, 4, 4, 2, [](auto&, auto& src) { src.planes[0].pitch = 7; }},
        {"no destination memory", 8, 4, 4, 2, [](auto& dst, auto&) { dst.planes[0].data = nullptr; }},
    };
    std::mt19937 rng(1);
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_image src(P180, c.src_w, c.src_h);
        src.fill_random(rng);
        test_image dst(ADI1, c.dst_w, c.dst_h, {4, false, 1});
        img::img_descriptor d = dst.desc(), s = src.desc();
        if (c.change) {
            c.change(d, s);
        }
        // A copy of the whole destination memory taken before the call proves that a refused call
        // writes no byte.
        const std::vector<uint8_t> before = dst.memory();
        EXPECT_FALSE(pol_adi8(d, s));
        // The kernel's refusal and pol_kernel_fits must agree on every case.
        EXPECT_FALSE(pol_kernel_fits(d, s));
        EXPECT_EQ(dst.memory(), before);
    }
    // The Part's 5 x 4 source: the selector offers the kernel for 2 x 2 by the halved sizes; the
    // kernel's own check then refuses.
    EXPECT_NE(select_polarization_half_size(img::make_img_type(ADI1, 2, 2), img::make_img_type(P180, 5, 4)), nullptr);

    // Planes follow one another downwards: a bottom-up planar destination is refused, a
    // bottom-up single-plane one is written row by row.
    const test_image src = quad_row(P180, {{1, 2, 3, 4}});
    test_image planar(ADp1, 1, 1);
    // A planar destination flipped to bottom-up is refused.
    EXPECT_FALSE(pol_adi8_planar(img::flip_vertically(planar.desc()), src.desc()));
    test_image four(P180, 2, 4);
    for (int32_t y = 0; y < 4; ++y) {
        put(four, 0, y, 10 * y);
        put(four, 1, y, 10 * y);
    }
    test_image flipped(PPM1, 1, 2, {0, true, 0});
    ASSERT_TRUE(pol_four_samples8(flipped.desc(), four.desc()));
    // Sample 0 is I0, the bottom-right cell of each quad, which sits in source rows 1 and 3 and
    // holds 10 and 30. Output row 0 gets 10 and row 1 gets 30 even though the destination was
    // built with the second option set.
    EXPECT_EQ(get(flipped, 0, 0, 4, 0), 10);
    EXPECT_EQ(get(flipped, 0, 1, 4, 0), 30);
}

TEST(PolarisationKernels, SelectorServesHalfSizeDestinations)
{
    const struct
    {
        uint32_t dst;
        int32_t dst_w, dst_h;
        uint32_t src;
        int32_t src_w, src_h;
        bool offered;
    } cases[] = {
        {ADI1, 2, 2, P180, 4, 4, true},   {ADp1, 2, 2, P180, 4, 4, true},  {ADp1, 2, 2, P280, 4, 4, true},
        {PPM1, 2, 2, P180, 4, 4, true},   {PPB1, 2, 2, P280, 4, 4, true},  {ADI2, 2, 2, P116, 4, 4, true},
        {ADp2, 2, 2, P116, 4, 4, true},   {ADp2, 2, 2, P216, 4, 4, true},  {PPM2, 2, 2, P116, 4, 4, true},
        {PPB2, 2, 2, P216, 4, 4, true},   {ADI1, 2, 2, P280, 4, 4, false}, {PPM1, 2, 2, P280, 4, 4, false},
        {ADI2, 2, 2, P216, 4, 4, false},  {ADC1, 2, 2, P280, 4, 4, false}, {ADI1, 4, 4, P180, 4, 4, false},
        {ADI1, 2, 1, P180, 4, 4, false},  {ADI1, 1, 1, P180, 3, 3, true},  {ADI1, 0, 0, P180, 1, 1, false},
        {ADI1, 1, 0, P180, 2, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.src) + " " + std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " -> " +
                     img::fourcc_text(c.dst) + " " + std::to_string(c.dst_w) + "x" + std::to_string(c.dst_h));
        // A kernel is offered only for supported format pairs whose destination is half the source
        // in both directions, rounded down. A 3x3 source therefore serves 1x1, while a 4x4
        // destination of a 4x4 source is refused, as are the empty results 0x0 and 1x0.
        EXPECT_EQ(select_polarization_half_size(img::make_img_type(c.dst, c.dst_w, c.dst_h),
                                                img::make_img_type(c.src, c.src_w, c.src_h)) != nullptr,
                  c.offered);
    }
}

// Quads of every (I0, I90) pair for each S2: every 8-bit (S1, S2, sum) the sensor can give. The
// table kernel against the component functions, each (S1, S2) computed once.
TEST(PolarisationKernels, TablesEqualTheDirectComputationForEvery8BitQuad)
{
    // Reference angle and magnitude for every (S1, S2) in -255..255 are computed once, at index
    // (S1 + 255) * 511 + S2 + 255. For example, (0, 0) lands at 130560.
    std::vector<uint8_t> angle(511 * 511), magnitude(511 * 511);
    for (int s1 = -255; s1 <= 255; ++s1) {
        for (int s2 = -255; s2 <= 255; ++s2) {
            const std::size_t i = static_cast<std::size_t>((s1 + 255) * 511 + s2 + 255);
            angle[i] = pol_angle8(s1, s2);
            magnitude[i] = pol_magnitude8(s1, s2);
        }
    }
    // Quad (x, y) holds I0 = x and I90 = y; I45 and I135 are set for each S2 below.
    test_image src(P180, 512, 512);
    // Quad (x, y) holds I90 = y in its top-left cell and I0 = x in its bottom-right cell, so over
    // all quads S1 = x - y and the sum x + y cover every 8-bit pair.
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            src.row(2 * y)[2 * x] = static_cast<uint8_t>(y);
            src.row(2 * y + 1)[2 * x + 1] = static_cast<uint8_t>(x);
        }
    }
    test_image dst(ADI1, 256, 256);
    int mismatches = 0;
    // The loop over S2 stops after the first S2 value that shows a mismatch, which keeps a broken
    // kernel from producing 511 full passes of failures.
    for (int s2 = -255; s2 <= 255 && mismatches == 0; ++s2) {
        for (int32_t y = 0; y < 256; ++y) {
            uint8_t* top = src.row(2 * y);
            uint8_t* bottom = src.row(2 * y + 1);
            for (int32_t x = 0; x < 256; ++x) {
                // Only one of I45 and I135 is non-zero, so I45 - I135 equals s2 for both signs: s2
                // = -90 sets I45 to 0 and I135 to 90.
                top[2 * x + 1] = static_cast<uint8_t>(std::max(s2, 0));
                bottom[2 * x] = static_cast<uint8_t>(std::max(-s2, 0));
            }
        }
        ASSERT_TRUE(pol_adi8(dst.desc(), src.desc()));
        for (int32_t y = 0; y < 256; ++y) {
            const uint8_t* out = dst.row(y);
            for (int32_t x = 0; x < 256; ++x, out += 4) {
                const int sum = x + y;
                const std::size_t i = static_cast<std::size_t>((x - y + 255) * 511 + s2 + 255);
                // The degree comes from the reference magnitude and the sum, and the intensity
                // (sum + 1) >> 1 rounds halves up, so a sum of 255 gives 128.
                if ((out[0] != angle[i] || out[1] != pol_degree8(magnitude[i], static_cast<uint32_t>(sum)) ||
                     out[2] != (sum + 1) >> 1 || out[3] != 0) &&
                    ++mismatches <= 5) {
                    ADD_FAILURE() << "I0 " << x << ", I90 " << y << ", S2 " << s2;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PolarisationKernels, TableKernelsEqualTheirDirectTwins)
{
    const struct
    {
        const char* what;
        uint32_t src, dst;
        quad_kernel table, direct;
    } twins[] = {
        {"ADI", P180, ADI1, pol_adi8, pol_adi8_direct},
        {"planar ADI", P280, ADp1, pol_adi8_planar, pol_adi8_planar_direct},
        {"visualisation mode 2", P280, ADI1, pol_visualize_angle_degree_table, pol_visualize_angle_degree},
    };
    std::mt19937 rng(19);
    for (const auto& t : twins) {
        SCOPED_TRACE(t.what);
        // A 64x32 random source gives 32x16 outputs, and the table and direct variants must leave
        // the two destinations byte for byte identical.
        test_image src(t.src, 64, 32);
        src.fill_random(rng);
        test_image a(t.dst, 32, 16), b(t.dst, 32, 16);
        ASSERT_TRUE(t.table(a.desc(), src.desc()));
        ASSERT_TRUE(t.direct(b.desc(), src.desc()));
        EXPECT_EQ(a.memory(), b.memory());
    }
}

TEST(PolarisationKernels, Visualisations)
{
    // The first quad gives S1 60 - 100 = -40, S2 30 - 200 = -170 and sum 160. The second is
    // uniform, giving angle 128 and degree 0. The third has only I45 lit, giving angle 192 and,
    // with a sum of 0, degree 0.
    const test_image quads = quad_row(P180, {{100, 30, 200, 60}, {7, 7, 7, 7}, {0, 255, 0, 0}});
    struct visualised
    {
        bool ran;
        std::vector<uint8_t> pixels, before;
    };
    // The kernel is looked up from the two image types and run with the chosen mode; ran stays
    // false when no kernel is found, and before keeps the pixels for the no-write checks.
    auto visualise = [&](uint32_t dst_fourcc, int32_t w, const img::img_descriptor& src, int mode) {
        test_image dst(dst_fourcc, w, 1);
        const std::vector<uint8_t> before = dst.pixels();
        transform_params params{};
        params.visualization_mode = mode;
        const checked_kernel kernel = find_pol_visualization_kernel(img::img_type_of(dst.desc()), img::img_type_of(src));
        EXPECT_NE(kernel, nullptr);
        const bool ran = kernel != nullptr && kernel(dst.desc(), src, params);
        return visualised{ran, dst.pixels(), before};
    };

    // Mode 3: the darkest sample of each quad.
    const visualised darkest = visualise(Y800, 3, quads.desc(), 3);
    EXPECT_TRUE(darkest.ran);
    // The darkest samples are min(100, 30, 200, 60) = 30, then 7, then min(0, 255, 0, 0) = 0.
    EXPECT_EQ(darkest.pixels, (std::vector<uint8_t>{30, 7, 0}));
    // Mode 2: angle, degree, full value, 0.
    const visualised hsv = visualise(ADI1, 3, quads.desc(), 2);
    EXPECT_TRUE(hsv.ran);
    EXPECT_EQ(hsv.pixels, (std::vector<uint8_t>{pol_angle8(-40, -170), pol_degree8(pol_magnitude8(-40, -170), 160), 255,
                                                0, 128, 0, 255, 0, 192, 0, 255, 0}));
    // Mode 4 on "ADI1" pixels: I - D x I / 255.
    test_image adi(ADI1, 3, 1);
    const uint8_t pixels[12] = {9, 255, 200, 0, 9, 0, 200, 0, 9, 128, 200, 0};
    std::copy(std::begin(pixels), std::end(pixels), adi.row(0));
    const visualised unpolarized = visualise(Y800, 3, adi.desc(), 4);
    EXPECT_TRUE(unpolarized.ran);
    // The angle byte 9 is ignored. Degree 255 gives 200 - 255 x 200 / 255 = 0, degree 0 keeps 200,
    // and degree 128 gives 200 - 25600 / 255 = 200 - 100 = 100 in integer arithmetic.
    EXPECT_EQ(unpolarized.pixels, (std::vector<uint8_t>{0, 200, 100}));

    // Other modes, and modes on a source of the other shape, are refused and write nothing.
    const struct
    {
        const test_image* src;
        int mode;
    } ignored[] = {{&quads, 0}, {&quads, 1}, {&quads, 5}, {&quads, -1}, {&quads, 4}, {&adi, 2}, {&adi, 3}};
    for (const auto& c : ignored) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " on " + img::fourcc_text(c.src->desc().fourcc));
        const visualised v = visualise(ADI1, 3, c.src->desc(), c.mode);
        EXPECT_FALSE(v.ran);
        EXPECT_EQ(v.pixels, v.before);
    }
    // With an empty destination type the lookup still succeeds for these four sources but not for
    // a P116 source.
    for (const uint32_t f : {P180, P280, ADI1, ADC1}) {
        EXPECT_NE(find_pol_visualization_kernel({}, img::make_img_type(f, 4, 4)), nullptr) << img::fourcc_text(f);
    }
    EXPECT_EQ(find_pol_visualization_kernel({}, img::make_img_type(P116, 4, 4)), nullptr);
}

TEST(PolarisationKernels, ColourAdiAssemblesAngleThenRedGreenBlueOfBothImages)
{
    // 8 bits: angle 7; degree pixel B 1, G 2, R 3; intensity pixel B 4, G 5, R 6.
    test_image angle8(Y800, 1, 1), degree8(BGR4, 1, 1), intensity8(BGR4, 1, 1);
    angle8.row(0)[0] = 7;
    const uint8_t d8[4] = {1, 2, 3, 99}, i8[4] = {4, 5, 6, 99};
    std::copy_n(d8, 4, degree8.row(0));
    std::copy_n(i8, 4, intensity8.row(0));
    test_image adc1(ADC1, 1, 1);
    const pol_accu_kernel accu8 = get_pol_accu_adi_rgb_kernel(img::img_type_of(adc1.desc()));
    ASSERT_NE(accu8, nullptr);
    EXPECT_TRUE(accu8(adc1.desc(), angle8.desc(), degree8.desc(), intensity8.desc()));
    // The output holds the angle, then degree R, G, B taken from the BGR4 bytes 3, 2, 1, then
    // intensity R, G, B as 6, 5, 4, then 0. The fourth source byte, 99, is not copied.
    EXPECT_EQ(adc1.pixels(), (std::vector<uint8_t>{7, 3, 2, 1, 6, 5, 4, 0}));

    // 16 bits: "RGB6" words blue, green, red, alpha.
    test_image angle16(Y16, 1, 1), degree16(RGB6, 1, 1), intensity16(RGB6, 1, 1), adc2(ADC2, 1, 1);
    put(angle16, 0, 0, 0x7007);
    const int d16[4] = {0x1001, 0x2002, 0x3003, 0xFFFF}, i16[4] = {0x4004, 0x5005, 0x6006, 0xFFFF};
    for (int k = 0; k < 4; ++k) {
        put(degree16, k, 0, d16[k]);
        put(intensity16, k, 0, i16[k]);
    }
    const pol_accu_kernel accu16 = get_pol_accu_adi_rgb_kernel(img::img_type_of(adc2.desc()));
    ASSERT_NE(accu16, nullptr);
    EXPECT_TRUE(accu16(adc2.desc(), angle16.desc(), degree16.desc(), intensity16.desc()));
    // The 16-bit layout is the same in words; the alpha words of 0xFFFF are dropped and the last
    // word is 0.
    const int expected[8] = {0x7007, 0x3003, 0x2002, 0x1001, 0x6006, 0x5005, 0x4004, 0};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(get(adc2, 0, 0, 8, k), expected[k]) << "word " << k;
    }

    // Colour images smaller than the angle image, or a destination too short, are refused.
    test_image angle_wide(Y800, 2, 1), small_dst(ADC1, 1, 1);
    // The angle image is 2x1 while the colour images are 1x1, so the call is refused here and
    // again with the second destination.
    EXPECT_FALSE(pol_accu_adc8(adc1.desc(), angle_wide.desc(), degree8.desc(), intensity8.desc()));
    EXPECT_FALSE(pol_accu_adc8(small_dst.desc(), angle_wide.desc(), degree8.desc(), intensity8.desc()));
    // An ADI1 destination gets no assembly kernel.
    EXPECT_EQ(get_pol_accu_adi_rgb_kernel(img::make_img_type(ADI1, 1, 1)), nullptr);
}

} // namespace
} // namespace img_pipe
