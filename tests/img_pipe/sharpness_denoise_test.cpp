// Sharpness and denoise: every plane of the four formats equals a per-pixel model of the filter
// at levels across the range, with the border rows and columns copied, band rows read where the
// flags allow, the chroma copied or box-filtered, and narrow images copied whole; plus the cases
// worked by hand (a flat area at denoise 20, a step edge) and the getter's refusals.

#include "kernel_test_support.h"

#include "kernels_c/sharpness_denoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using namespace kernel_test;
using img_pipe::transform_params;

// One plane as the model reads it.
struct plane_view
{
    // Row y starts pitch * y bytes after data.
    const uint8_t* data;
    int32_t pitch;
    int w, h;
    // True for 16-bit samples, read as two bytes with get_u16; w then counts samples, not bytes.
    bool wide;
    // above and below say whether the filter may read up to two rows beyond the plane's top or
    // bottom; view_of sets them from the rows_above and rows_below flags.
    bool above = false;
    bool below = false;

    // There is no bounds check: callers keep x inside the row, and y inside the plane or within
    // two rows of it when above or below is set.
    int at(int x, int y) const
    {
        const uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * pitch;
        return wide ? get_u16(row + 2 * x) : row[x];
    }
};

plane_view view_of(const img::img_descriptor& image, int plane, bool wide)
{
    // plane_line is halved for 16-bit planes to give the width in samples; plane_rows gives the
    // height.
    return {image.planes[plane].data,
            image.planes[plane].pitch,
            plane_line(image, plane) / (wide ? 2 : 1),
            plane_rows(image, plane),
            wide,
            (image.flags & img::descriptor_flags::rows_above) != 0,
            (image.flags & img::descriptor_flags::rows_below) != 0};
}

// Whether (x, y) is filtered: two border rows and columns are copied unless band rows exist
// beyond them; planes at most 4 wide are copied.
bool filtered(const plane_view& p, int x, int y)
{
    // Example: with h = 8 and no flags, rows 2 to 5 are filtered; rows_below adds rows 6 and 7,
    // whose windows then read rows 8 and 9.
    const bool row_ok = (y >= 2 || p.above) && (y < p.h - 2 || p.below);
    // Columns never have neighbours beyond the plane, so columns 0, 1, w-2 and w-1 are always
    // copied; with w = 5 only column 2 is filtered.
    return p.w > 4 && x >= 2 && x < p.w - 2 && row_ok;
}

// Models one luma sample: an edge measure from the 3x3 window, the 5x5 sum, a denoise blend toward
// the mean where edges are weak, then a sharpening blend toward an unsharp mask where edges are
// strong. 8-bit planes use the integer strengths, 16-bit planes the float ones.
int model_luma(const plane_view& p, int x, int y, int denoise, int sharpness)
{
    const int c = p.at(x, y);
    if (!filtered(p, x, y)) {
        return c;
    }
    // gx is the right column minus the left column of the 3x3 window, and gy is the bottom row
    // minus the top row; a flat window gives 0 for both.
    const int gx = p.at(x + 1, y - 1) + p.at(x + 1, y) + p.at(x + 1, y + 1) - p.at(x - 1, y - 1) - p.at(x - 1, y) -
                   p.at(x - 1, y + 1);
    const int gy = p.at(x - 1, y + 1) + p.at(x, y + 1) + p.at(x + 1, y + 1) - p.at(x - 1, y - 1) - p.at(x, y - 1) -
                   p.at(x + 1, y - 1);
    const int max = p.wide ? 65535 : 255;
    // Example: on a 50/150 vertical step, gx is 3 x 150 - 3 x 50 = 300 at the edge, so 2 x 300
    // clamps to 255 on an 8-bit plane.
    const int e = std::min(2 * (std::abs(gx) + std::abs(gy)), max);
    int s = 0;
    // The 5x5 sum reaches two rows and columns out, which filtered() has already allowed.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            s += p.at(x + dx, y + dy);
        }
    }
    if (!p.wide) {
        const img_pipe::sharpness_denoise_strengths k = img_pipe::sharpness_denoise_params_int(denoise, sharpness);
        int v = c;
        if (k.denoise_slope != 0) {
            // t is the mean's weight out of 255; the flat-area test expects t = 191 at denoise 20
            // with e = 0.
            const int t = std::clamp(k.denoise_bias + (k.denoise_slope * (255 - e)) / 64, 0, 255);
            // (s + 12) / 25 is the mean rounded to nearest; the blend takes t/255 of it and
            // (255-t)/255 of the current value, truncated.
            v = ((s + 12) / 25 * t + (255 - t) * v) / 255;
        }
        // A zero centre weight skips sharpening; the neutral-level test expects sharpness 0, 15,
        // -1 and 100 with denoise 0 to copy exactly.
        if (k.sharpen_centre != 0) {
            // The unsharp mask is in fixed point with 12 fractional bits: the centre weight times
            // the value minus the sum weight times the 5x5 sum, shifted down and clamped to
            // 0..255.
            const int u = std::clamp((k.sharpen_centre * v - k.sharpen_sum * s) >> 12, 0, 255);
            // The edge measure itself is the blend weight, so e = 255 gives the unsharp value
            // alone and e = 0 leaves the value unchanged.
            v = (e * u + (255 - e) * v) / 255;
        }
        return std::clamp(v, 0, 255);
    }
    const img_pipe::sharpness_denoise_strengths_float k = img_pipe::sharpness_denoise_params_float(denoise, sharpness);
    // 16-bit planes scale the edge measure to 0..1, blend in float, and truncate toward zero only
    // at the end.
    const float edge = static_cast<float>(e) / 65535.0f;
    float d = static_cast<float>(c);
    if (k.denoise_slope != 0.0f) {
        // f is the float counterpart of t: the share of the 5x5 mean, clamped to 0..1.
        const float f = std::clamp((1.0f - edge) * k.denoise_slope + k.denoise_bias, 0.0f, 1.0f);
        d = static_cast<float>(s) / 25.0f * f + (1.0f - f) * d;
    }
    if (k.sharpen_centre != 0.0f) {
        const float sharpened = d * k.sharpen_centre - static_cast<float>(s) * k.sharpen_sum;
        // The sharpened value is clamped to the 16-bit range before the edge-weighted blend.
        d = std::clamp(sharpened, 0.0f, 65535.0f) * edge + (1.0f - edge) * d;
    }
    return std::clamp(static_cast<int>(std::trunc(d)), 0, 65535);
}

// Chroma and whole-image model: the 5x5 mean truncated by s / 25 (not rounded as in the luma path)
// where filtered() allows, and the sample itself elsewhere.
int model_box_mean(const plane_view& p, int x, int y)
{
    if (!filtered(p, x, y)) {
        return p.at(x, y);
    }
    int s = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            s += p.at(x + dx, y + dy);
        }
    }
    return s / 25;
}

// The destination bytes of the filter, plane by plane.
std::vector<uint8_t> expected(const img::img_descriptor& src, int denoise, int sharpness)
{
    // Only these two formats have 16-bit samples; Y800 and YU8p are 8-bit.
    const bool wide = src.fourcc == img::make_fourcc("Y16 ") || src.fourcc == img::make_fourcc("YUGp");
    std::vector<uint8_t> out;
    // Planes follow one another, each written row by row with no padding.
    for (int plane = 0; plane < plane_count(src.fourcc); ++plane) {
        const plane_view p = view_of(src, plane, wide);
        for (int y = 0; y < p.h; ++y) {
            for (int x = 0; x < p.w; ++x) {
                int v = p.at(x, y);
                if (plane == 0) {
                    v = model_luma(p, x, y, denoise, sharpness);
                } else if (denoise != 0) {
                    v = model_box_mean(p, x, y);
                }
                if (wide) {
                    put_u16(out, static_cast<uint16_t>(v));
                } else {
                    out.push_back(static_cast<uint8_t>(v));
                }
            }
        }
    }
    return out;
}

// Sources with flat patches, ramps and noise, so that both blends see small and large edges.
test_image textured_source(uint32_t fourcc, int32_t w, int32_t h, std::mt19937& rng)
{
    const bool wide = fourcc == img::make_fourcc("Y16 ") || fourcc == img::make_fourcc("YUGp");
    std::vector<uint8_t> bytes;
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> any(0, wide ? 65535 : 255);
    const int planes = plane_count(fourcc);
    for (int p = 0; p < planes; ++p) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Where (x/3 + y/4) is a multiple of 3, cells take any value in range; the rest
                // form a 60/190 step at mid-width with noise of up to 6, so windows range from
                // flat to strongly edged.
                int v = (x / 3 + y / 4) % 3 == 0 ? any(rng) : (x < w / 2 ? 60 : 190) + noise(rng);
                if (wide) {
                    // 8-bit levels are scaled by 257 into 16 bits (190 becomes 48830); values
                    // above 255, which only the random cells give, are kept as they are.
                    put_u16(bytes, static_cast<uint16_t>(std::clamp(v * (v > 255 ? 1 : 257), 0, 65535)));
                } else {
                    bytes.push_back(static_cast<uint8_t>(std::clamp(v, 0, 255)));
                }
            }
        }
    }
    return make_source(fourcc, w, h, bytes);
}

TEST(SharpnessDenoise, EveryPlaneEqualsTheModel)
{
    // The pairs include negative and large levels; the model uses whatever strengths the params
    // functions return for them.
    const std::pair<int, int> levels[] = {{0, 0}, {20, 0}, {0, 5}, {25, 14}, {7, 3}, {1, 9}, {-3, 15}, {30, 12}};
    // At 5x5 only the centre pixel is filtered; at 6x3 no row has two rows on both sides, so every
    // pixel is copied.
    const std::pair<int32_t, int32_t> sizes[] = {{5, 5}, {9, 7}, {16, 8}, {6, 3}};
    std::mt19937 rng(147);
    int run = 0;
    for (const char* f : {"Y800", "Y16 ", "YU8p", "YUGp"}) {
        for (const auto& [denoise, sharpness] : levels) {
            for (const auto& [w, h] : sizes) {
                SCOPED_TRACE(std::string(f) + " denoise " + std::to_string(denoise) + " sharpness " +
                             std::to_string(sharpness) + " " + std::to_string(w) + "x" + std::to_string(h));
                const test_image src = textured_source(img::make_fourcc(f), w, h, rng);
                const img_pipe::entry_kernel kernel = img_pipe::get_sharpness_denoise_kernel(
                    img::img_type_of(src.desc), img::img_type_of(src.desc));
                ASSERT_NE(kernel, nullptr);
                test_image dst = make_destination(img::make_fourcc(f), w, h);
                // Every third run writes through the flipped view of the destination, and checks
                // the result through that same view.
                const img::img_descriptor target = ++run % 3 == 0 ? dst.flipped() : dst.desc;
                transform_params params{};
                params.denoise = denoise;
                params.sharpness = sharpness;
                kernel(target, src.desc, params);
                EXPECT_EQ(content(target), expected(src.desc, denoise, sharpness));
                EXPECT_TRUE(guards_intact(dst));
            }
        }
    }
}

// Levels that switch both steps off copy every plane exactly, the chroma too (denoise 0).
TEST(SharpnessDenoise, NeutralLevelsCopyExactly)
{
    std::mt19937 rng(5);
    for (const char* f : {"Y800", "Y16 ", "YU8p", "YUGp"}) {
        for (int sharpness : {0, 15, -1, 100}) {
            SCOPED_TRACE(std::string(f) + " " + std::to_string(sharpness));
            const test_image src = make_source(img::make_fourcc(f), 12, 9, rng);
            test_image dst = make_destination(img::make_fourcc(f), 12, 9);
            transform_params params{};
            params.sharpness = sharpness;
            img_pipe::get_sharpness_denoise_kernel(img::img_type_of(src.desc), img::img_type_of(src.desc))(
                dst.desc, src.desc, params);
            // Every plane must equal the source byte for byte.
            EXPECT_EQ(content(dst.desc), content(src.desc));
        }
    }
}

// A flat neighbourhood (edge measure 0) at denoise 20: t = 191, so the pixel becomes
// (m x 191 + 64 x c) / 255 with m the rounded 5x5 mean; sharpening alone leaves it.
TEST(SharpnessDenoise, FlatAreaAtDenoise20)
{
    // Grey 100 with one pixel of 200 two columns left of the pixel looked at: it is inside the
    // 5x5 window but outside the 3x3 one.
    std::vector<uint8_t> bytes(9 * 9, 100);
    bytes[4 * 9 + 2] = 200;
    const test_image src = make_source(img::make_fourcc("Y800"), 9, 9, bytes);
    test_image dst = make_destination(img::make_fourcc("Y800"), 9, 9);
    transform_params params{};
    params.denoise = 20;
    img_pipe::sharpness_denoise_8(dst.desc, src.desc, params);
    // The 3x3 around (4, 4) is all 100, so e = 0; the mean rounds as (2400 + 200 + 12) / 25 = 104.
    const int m = (24 * 100 + 200 + 12) / 25;
    // (104 x 191 + 64 x 100) / 255 = 26264 / 255, which truncates to 102.
    EXPECT_EQ(dst.desc.planes[0].data[4 * dst.desc.planes[0].pitch + 4], (m * 191 + 64 * 100) / 255);

    params.denoise = 0;
    params.sharpness = 14;
    img_pipe::sharpness_denoise_8(dst.desc, src.desc, params);
    // At e = 0 the unsharp value has zero weight, so the pixel stays 100 whatever the mask gives.
    EXPECT_EQ(dst.desc.planes[0].data[4 * dst.desc.planes[0].pitch + 4], 100);
}

// A vertical step edge of height 100: at the edge the measure clamps at 255 and the pixel is the
// clamped unsharp mask.
TEST(SharpnessDenoise, StepEdgeTakesTheUnsharpMask)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            bytes.push_back(x < 5 ? 50 : 150);
        }
    }
    const test_image src = make_source(img::make_fourcc("Y800"), 10, 8, bytes);
    for (int sharpness : {1, 7, 14}) {
        SCOPED_TRACE(sharpness);
        test_image dst = make_destination(img::make_fourcc("Y800"), 10, 8);
        transform_params params{};
        params.sharpness = sharpness;
        img_pipe::sharpness_denoise_8(dst.desc, src.desc, params);
        const img_pipe::sharpness_level l = img_pipe::sharpness_level_table(sharpness);
        // The check takes c x m as the centre weight and c as the sum weight, with c being k
        // shifted up to 12 fractional bits.
        const int c = l.k << (12 - l.shift);
        for (int x : {4, 5}) {
            const int centre = x < 5 ? 50 : 150;
            // At x = 4 the 5x5 window covers columns 2 to 6 (three of 50, two of 150 per row, five
            // rows); at x = 5 it covers columns 3 to 7 (two of 50, three of 150).
            const int sum = x == 4 ? 5 * (3 * 50 + 2 * 150) : 5 * (2 * 50 + 3 * 150);
            // e is 255 at both columns and denoise is 0, so the result is the clamped unsharp
            // value alone.
            const int unsharp = std::clamp((c * l.m * centre - c * sum) >> 12, 0, 255);
            EXPECT_EQ(dst.desc.planes[0].data[3 * dst.desc.planes[0].pitch + x], unsharp) << x;
        }
        // Away from the edge nothing changes.
        EXPECT_EQ(dst.desc.planes[0].data[3 * dst.desc.planes[0].pitch + 2], 50);
    }
}

// A band with rows below but none above copies its first two rows and filters its last two from
// the rows below; a middle band filters every row; the other kinds likewise.
TEST(SharpnessDenoise, BandRowsAreReadOnlyWhereTheFlagsSayTheyExist)
{
    std::mt19937 rng(3);
    struct band_case
    {
        int32_t first, rows;
        uint32_t flags;
    };
    // Each band is a window of rows of one 14-row image; where a flag is set, the two rows beyond
    // the band exist in that image and may be read.
    const band_case bands[] = {
        {0, 6, img::descriptor_flags::rows_below},
        {4, 6, img::descriptor_flags::rows_above | img::descriptor_flags::rows_below},
        {8, 6, img::descriptor_flags::rows_above},
        {2, 3, img::descriptor_flags::rows_above | img::descriptor_flags::rows_below},
    };
    for (const char* f : {"Y800", "YUGp"}) {
        const test_image whole = textured_source(img::make_fourcc(f), 11, 14, rng);
        for (const band_case& b : bands) {
            SCOPED_TRACE(std::string(f) + " rows " + std::to_string(b.first) + "+" + std::to_string(b.rows));
            img::img_descriptor band = whole.desc;
            band.height = b.rows;
            band.flags = b.flags;
            for (int p = 0; p < plane_count(band.fourcc); ++p) {
                // Only the data pointers move, by first rows; the pitch stays, so reads past the
                // band land in the real neighbouring rows.
                band.planes[p].data += static_cast<std::ptrdiff_t>(b.first) * band.planes[p].pitch;
            }
            test_image dst = make_destination(img::make_fourcc(f), 11, b.rows);
            transform_params params{};
            params.denoise = 12;
            params.sharpness = 6;
            img_pipe::get_sharpness_denoise_kernel(img::img_type_of(band), img::img_type_of(band))(dst.desc, band,
                                                                                                  params);
            // The model gets the same band descriptor and flags, so it reads the same outside rows
            // as the kernel.
            EXPECT_EQ(content(dst.desc), expected(band, 12, 6));
            EXPECT_TRUE(guards_intact(dst));
        }
    }
}

// Images narrower than the filter are copied whole, rows of one pixel included, without reading
// or writing past a row.
TEST(SharpnessDenoise, NarrowImagesAreCopied)
{
    std::mt19937 rng(9);
    for (const char* f : {"Y800", "Y16 ", "YU8p", "YUGp"}) {
        // Widths up to 4 leave no column with two neighbours on each side, so nothing is filtered
        // even at denoise 20 and sharpness 10.
        for (int32_t w : {1, 2, 3, 4}) {
            for (int32_t h : {1, 2, 5}) {
                SCOPED_TRACE(std::string(f) + " " + std::to_string(w) + "x" + std::to_string(h));
                const test_image src = make_source(img::make_fourcc(f), w, h, rng);
                test_image dst = make_destination(img::make_fourcc(f), w, h);
                transform_params params{};
                params.denoise = 20;
                params.sharpness = 10;
                img_pipe::get_sharpness_denoise_kernel(img::img_type_of(src.desc), img::img_type_of(src.desc))(
                    dst.desc, src.desc, params);
                EXPECT_EQ(content(dst.desc), content(src.desc));
                EXPECT_TRUE(guards_intact(dst));
            }
        }
    }
}

TEST(SharpnessDenoise, GetterServesEqualImagesOfTheFourFormats)
{
    struct get_case
    {
        const char* dst;
        const char* src;
        int32_t dw, sw;
        img_pipe::entry_kernel kernel;
    };
    // Narrow widths of 3 and 1 are still served; refused cases are a depth mismatch, a width
    // mismatch, a colour format and RAW1, which only the box mean takes.
    const get_case cases[] = {
        {"Y800", "Y800", 8, 8, img_pipe::sharpness_denoise_8},  {"YU8p", "YU8p", 3, 3, img_pipe::sharpness_denoise_8},
        {"Y16 ", "Y16 ", 8, 8, img_pipe::sharpness_denoise_16}, {"YUGp", "YUGp", 1, 1, img_pipe::sharpness_denoise_16},
        {"Y800", "Y16 ", 8, 8, nullptr},                        {"Y800", "Y800", 8, 9, nullptr},
        {"BGR3", "BGR3", 8, 8, nullptr},                        {"RAW1", "RAW1", 8, 8, nullptr},
    };
    for (const get_case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        EXPECT_EQ(img_pipe::get_sharpness_denoise_kernel(img::make_img_type(img::make_fourcc(c.dst), c.dw, 6),
                                                         img::make_img_type(img::make_fourcc(c.src), c.sw, 6)),
                  c.kernel);
    }
    // A height mismatch is refused as well.
    EXPECT_EQ(img_pipe::get_sharpness_denoise_kernel(img::make_img_type(img::make_fourcc("Y800"), 8, 6),
                                                     img::make_img_type(img::make_fourcc("Y800"), 8, 7)),
              nullptr);
}

// The box mean also serves whole grey and raw images.
TEST(SharpnessDenoise, BoxMeanOfWholeImages)
{
    std::mt19937 rng(21);
    for (const char* f : {"Y800", "RAW1", "Y16 ", "RAW2"}) {
        SCOPED_TRACE(f);
        // The fourth character gives the depth: 'Y16 ' and 'RAW2' are 16-bit, while 'Y800' and
        // 'RAW1' are 8-bit.
        const bool wide = f[3] == ' ' || f[3] == '2';
        const test_image src = make_source(img::make_fourcc(f), 9, 7, rng);
        test_image dst = make_destination(img::make_fourcc(f), 9, 7);
        (wide ? img_pipe::chroma_box_mean_16 : img_pipe::chroma_box_mean_8)(dst.desc, src.desc);
        std::vector<uint8_t> want;
        const plane_view p = view_of(src.desc, 0, wide);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const int v = model_box_mean(p, x, y);
                if (wide) {
                    put_u16(want, static_cast<uint16_t>(v));
                } else {
                    want.push_back(static_cast<uint8_t>(v));
                }
            }
        }
        EXPECT_EQ(content(dst.desc), want);
    }
}

} // namespace
