// The matrix demosaic of 8- and 16-bit Bayer images: every destination of both families equals
// the single-precision model at every pixel, for every Bayer phase, several settings, sizes from
// the smallest served up, bottom-up destinations and band rows; the I420 chroma averages and
// border copies; clamping; and the sizes the finder refuses.

#include "kernel_test_support.h"
#include "matrix_demosaic_model.h"

#include "kernels_c/matrix_demosaic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace kernel_test;
using img_pipe::transform_params;

bool is_16bit(uint32_t fourcc)
{
    return img::get_fourcc_info(fourcc).bits_per_pixel == 16;
}

// The model's view of a source descriptor, band rows included.
mhc_model::bayer_view view_of(const img::img_descriptor& src)
{
    const bool wide = is_16bit(src.fourcc);
    const img::img_plane plane = src.planes[0];
    return {[plane, wide](int x, int y) {
                const uint8_t* row = plane.data + static_cast<std::ptrdiff_t>(y) * plane.pitch;
                return wide ? static_cast<int>(get_u16(row + 2 * x)) : static_cast<int>(row[x]);
            },
            src.width,
            src.height,
            img::get_bayer_phase(src.fourcc),
            (src.flags & img::descriptor_flags::rows_above) != 0,
            (src.flags & img::descriptor_flags::rows_below) != 0};
}

bool yuv_output(uint32_t dst)
{
    return dst == img::make_fourcc("YU8p") || dst == img::make_fourcc("I420") || dst == img::make_fourcc("YUGp") || dst == img::make_fourcc("Y16 ");
}

// The destination bytes, plane by plane and rows top-down, as the model gives them.
std::vector<uint8_t> expected_bytes(uint32_t dst, const mhc_model::bayer_view& src, bool source16,
                                    const transform_params& params)
{
    const int w = src.width, h = src.height;
    const int max = source16 ? 65535 : 255;
    const mhc_model::weights wt = mhc_model::model_weights(params, yuv_output(dst), static_cast<float>(max));
    auto value = [&](int x, int y, int k) { return mhc_model::to_sample(mhc_model::pixel(wt, src, x, y)[k], max); };
    std::vector<uint8_t> planes[3];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (dst == img::make_fourcc("BGR3") || dst == img::make_fourcc("BGR4")) {
                const int shift = source16 ? 8 : 0;
                planes[0].insert(planes[0].end(), {static_cast<uint8_t>(value(x, y, 2) >> shift),
                                                   static_cast<uint8_t>(value(x, y, 1) >> shift),
                                                   static_cast<uint8_t>(value(x, y, 0) >> shift)});
                if (dst == img::make_fourcc("BGR4")) {
                    planes[0].push_back(255);
                }
            } else if (dst == img::make_fourcc("RGB6")) {
                for (int k : {2, 1, 0}) {
                    put_u16(planes[0], static_cast<uint16_t>(value(x, y, k)));
                }
                put_u16(planes[0], 65535);
            } else if (dst == img::make_fourcc("Y16 ")) {
                put_u16(planes[0], static_cast<uint16_t>(value(x, y, 0)));
            } else if (dst == img::make_fourcc("YUGp")) {
                for (int k = 0; k < 3; ++k) {
                    put_u16(planes[k], static_cast<uint16_t>(value(x, y, k)));
                }
            } else if (dst == img::make_fourcc("YU8p")) {
                for (int k = 0; k < 3; ++k) {
                    planes[k].push_back(static_cast<uint8_t>(value(x, y, k)));
                }
            } else if (dst == img::make_fourcc("I420")) {
                planes[0].push_back(static_cast<uint8_t>(value(x, y, 0)));
            }
        }
    }
    if (dst == img::make_fourcc("I420")) {
        // Chroma samples 0 and 1 repeat sample 2 and the last two the one before them, the left
        // copies first: at chroma width 4 every sample is sample 2.
        const int cw = w / 2;
        for (int j = 0; j < h / 2; ++j) {
            for (int k = 1; k <= 2; ++k) {
                for (int i = 0; i < cw; ++i) {
                    const int c = cw - 3 < 2 ? 2 : std::clamp(i, 2, cw - 3);
                    const int sum = value(2 * c, 2 * j, k) + value(2 * c + 1, 2 * j, k) + value(2 * c, 2 * j + 1, k) +
                                    value(2 * c + 1, 2 * j + 1, k);
                    planes[k].push_back(static_cast<uint8_t>((sum + 2) >> 2));
                }
            }
        }
    }
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : planes) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct setting
{
    const char* name;
    void (*set)(transform_params&);
};

const setting settings[] = {
    {"identity", [](transform_params&) {}},
    {"white balance and matrix", [](transform_params& p) {
         p.apply_matrix = true;
         const float m[9] = {1.40625f, -0.203125f, -0.203125f, -0.25f, 1.5f, -0.25f, 0.0f, -0.5f, 1.5f};
         std::copy(std::begin(m), std::end(m), p.matrix);
         p.wb_gains[0] = 1.6f; p.wb_gains[3] = 0.8f; p.wb_gains[2] = 2.1f;
     }},
    // Strong enough that many values clamp at both ends.
    {"colour steps", [](transform_params& p) {
         p.saturation = 2.5f; p.hue = 0.4f; p.brightness = 0.1f; p.contrast = 1.5f;
     }},
};

const char* const bayer8_sources[] = {"BA81", "GBRG", "GRBG", "RGGB"};
const char* const bayer16_sources[] = {"BG16", "GB16", "BA16", "RG16"};

// Runs the generic table's kernel for the pair and compares with the model; the destination is
// stored bottom-up when asked.
void expect_model(uint32_t dst_fourcc, const test_image& src, const transform_params& params, bool bottom_up)
{
    const img::img_type dst_type = img::make_img_type(dst_fourcc, src.desc.width, src.desc.height);
    const img_pipe::entry_kernel kernel =
        img_pipe::find_matrix_demosaic_kernel(dst_type, img::img_type_of(src.desc));
    ASSERT_NE(kernel, nullptr);
    test_image dst = make_destination(dst_fourcc, src.desc.width, src.desc.height);
    const img::img_descriptor target = bottom_up ? dst.flipped() : dst.desc;
    kernel(target, src.desc, params);
    EXPECT_EQ(content(target), expected_bytes(dst_fourcc, view_of(src.desc), is_16bit(src.desc.fourcc), params));
    EXPECT_TRUE(guards_intact(dst));
}

TEST(MatrixDemosaic, EveryDestinationEqualsTheModel)
{
    struct family
    {
        const char* const* sources;
        std::vector<const char*> destinations;
    };
    const family families[] = {
        {bayer8_sources, {"BGR3", "BGR4", "YU8p", "I420"}},
        {bayer16_sources, {"BGR4", "RGB6", "Y16 ", "YUGp"}},
    };
    const std::pair<int32_t, int32_t> sizes[] = {{8, 4}, {10, 6}, {16, 8}, {22, 10}};
    std::mt19937 rng(18);
    int run = 0;
    for (const family& f : families) {
        for (int s = 0; s < 4; ++s) {
            for (const char* dst : f.destinations) {
                for (const setting& st : settings) {
                    for (const auto& [w, h] : sizes) {
                        SCOPED_TRACE(std::string(f.sources[s]) + " -> " + dst + ", " + st.name + ", " +
                                     std::to_string(w) + "x" + std::to_string(h));
                        transform_params params{};
                        st.set(params);
                        const test_image src = make_source(img::make_fourcc(f.sources[s]), w, h, rng);
                        expect_model(img::make_fourcc(dst), src, params, ++run % 3 == 0);
                    }
                }
            }
        }
    }
}

// Rows wider than the chroma stash holds at once give the same chroma as narrow ones.
TEST(MatrixDemosaic, WideI420RowsEqualTheModel)
{
    std::mt19937 rng(4);
    for (int32_t w : {1024, 1028, 2070}) {
        SCOPED_TRACE(w);
        transform_params params{};
        params.saturation = 1.3f;
        expect_model(img::make_fourcc("I420"), make_source(img::make_fourcc("GRBG"), w, 4, rng), params, w == 1028);
    }
}

// At 8 x 4 without band rows: every row reads replacement rows, only pixels 2..5 are
// interpolated and the border pixels repeat them; in "I420" all four chroma samples of a row are
// its sample 2.
TEST(MatrixDemosaic, SmallestImageRepeatsItsInterpolatedPixels)
{
    std::mt19937 rng(8);
    const test_image src = make_source(img::make_fourcc("RGGB"), 8, 4, rng);
    const transform_params params{};
    test_image bgr = make_destination(img::make_fourcc("BGR3"), 8, 4);
    img_pipe::mhc_demosaic_bayer8(bgr.desc, src.desc, params);
    test_image i420 = make_destination(img::make_fourcc("I420"), 8, 4);
    img_pipe::mhc_demosaic_bayer8_to_i420(i420.desc, src.desc, params);
    for (int32_t y = 0; y < 4; ++y) {
        const uint8_t* row = bgr.desc.planes[0].data + y * bgr.desc.planes[0].pitch;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(row[0 * 3 + c], row[2 * 3 + c]);
            EXPECT_EQ(row[1 * 3 + c], row[2 * 3 + c]);
            EXPECT_EQ(row[6 * 3 + c], row[5 * 3 + c]);
            EXPECT_EQ(row[7 * 3 + c], row[5 * 3 + c]);
        }
    }
    for (int p = 1; p <= 2; ++p) {
        for (int32_t j = 0; j < 2; ++j) {
            const uint8_t* row = i420.desc.planes[p].data + j * i420.desc.planes[p].pitch;
            EXPECT_EQ(std::vector<uint8_t>(row, row + 4), std::vector<uint8_t>(4, row[2]));
        }
    }
}

// A band reads the rows beyond it that its flags say exist, and replaces the others: each of the
// three kinds of band equals the model of that band.
TEST(MatrixDemosaic, BandRowsAreReadOnlyWhereTheFlagsSayTheyExist)
{
    std::mt19937 rng(12);
    const test_image whole = make_source(img::make_fourcc("GBRG"), 12, 16, rng);
    const test_image whole16 = make_source(img::make_fourcc("RG16"), 12, 16, rng);
    struct band_case
    {
        int32_t first, rows;
        uint32_t flags;
    };
    const band_case bands[] = {
        {0, 8, img::descriptor_flags::rows_below},
        {4, 8, img::descriptor_flags::rows_above | img::descriptor_flags::rows_below},
        {8, 8, img::descriptor_flags::rows_above},
        {4, 4, 0},
    };
    transform_params params{};
    params.hue = -0.2f;
    for (const band_case& b : bands) {
        for (const test_image* image : {&whole, &whole16}) {
            for (const char* dst : {"BGR4", "YU8p", "I420", "YUGp"}) {
                const img::img_type pair_dst = img::make_img_type(img::make_fourcc(dst), 12, b.rows);
                img::img_descriptor band = image->desc;
                band.height = b.rows;
                band.flags = b.flags;
                band.planes[0].data += static_cast<std::ptrdiff_t>(b.first) * band.planes[0].pitch;
                const img_pipe::entry_kernel kernel =
                    img_pipe::find_matrix_demosaic_kernel(pair_dst, img::img_type_of(band));
                if (kernel == nullptr) {
                    continue;  // "YUGp" from 8-bit Bayer, "YU8p" and "I420" from 16-bit
                }
                SCOPED_TRACE(img::fourcc_text(band.fourcc) + " -> " + dst + " rows " + std::to_string(b.first) + "+" +
                             std::to_string(b.rows));
                test_image out = make_destination(img::make_fourcc(dst), 12, b.rows);
                kernel(out.desc, band, params);
                EXPECT_EQ(content(out.desc), expected_bytes(img::make_fourcc(dst), view_of(band), is_16bit(band.fourcc), params));
                EXPECT_TRUE(guards_intact(out));
            }
        }
    }
}

// A uniform grey with the identity setting: neutral chroma (127.5 and 32767.5 truncated) and
// luma within one step of the grey; colour outputs stay uniform to within the one step by which
// the sites' differently rounded weights can differ.
TEST(MatrixDemosaic, UniformGreyGivesNeutralChromaAndFlatLuma)
{
    for (int grey : {0, 1, 77, 128, 254, 255}) {
        SCOPED_TRACE(grey);
        for (const char* source : {"BA81", "GRBG"}) {
            const test_image src =
                make_source(img::make_fourcc(source), 10, 6, std::vector<uint8_t>(60, static_cast<uint8_t>(grey)));
            test_image yuv = make_destination(img::make_fourcc("YU8p"), 10, 6);
            img_pipe::mhc_demosaic_bayer8(yuv.desc, src.desc, transform_params{});
            test_image i420 = make_destination(img::make_fourcc("I420"), 10, 6);
            img_pipe::mhc_demosaic_bayer8_to_i420(i420.desc, src.desc, transform_params{});
            for (const test_image* image : {&yuv, &i420}) {
                const std::vector<uint8_t> bytes = content(image->desc);
                const std::size_t luma = 60;
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    if (i < luma) {
                        EXPECT_LE(std::abs(bytes[i] - grey), 1) << i;
                    } else {
                        EXPECT_EQ(bytes[i], 127) << i;
                    }
                }
            }
        }
    }
    // The V row weighs red, green and blue 0.512, -0.427 and -0.084: a grey of g adds 0.001 g to
    // V, which reaches a whole step of 16-bit chroma from g = 500.
    for (int grey : {0, 255, 400, 1000, 40000, 65535}) {
        SCOPED_TRACE(grey);
        std::vector<uint8_t> samples;
        for (int i = 0; i < 60; ++i) {
            put_u16(samples, static_cast<uint16_t>(grey));
        }
        const test_image src = make_source(img::make_fourcc("BA16"), 10, 6, samples);
        test_image yugp = make_destination(img::make_fourcc("YUGp"), 10, 6);
        img_pipe::mhc_demosaic_bayer16(yugp.desc, src.desc, transform_params{});
        const std::vector<uint8_t> bytes = content(yugp.desc);
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            const int v = get_u16(&bytes[i]);
            if (i < 120) {
                EXPECT_LE(std::abs(v - grey), 1) << i;
            } else if (i < 240 || grey <= 400) {
                EXPECT_EQ(v, 32767) << i;
            } else {
                EXPECT_NEAR(v, 32767.5 + 0.001 * grey, 1.0) << i;
            }
        }
        test_image rgb = make_destination(img::make_fourcc("RGB6"), 10, 6);
        img_pipe::mhc_demosaic_bayer16(rgb.desc, src.desc, transform_params{});
        const std::vector<uint8_t> pixels = content(rgb.desc);
        for (std::size_t i = 0; i < pixels.size(); i += 2) {
            EXPECT_LE(std::abs(get_u16(&pixels[i]) - get_u16(&pixels[i % 8])), 1) << i;
        }
    }
}

// Channel values clamp to the sample range before they are stored: a 16-bit value beyond 65535
// stores 255 in "BGR4", never the low bits of its shift; below 0 stores 0, and so does NaN.
TEST(MatrixDemosaic, ValuesClampBeforeTheyAreStored)
{
    struct clamp_case
    {
        const char* name;
        int grey;
        void (*set)(transform_params&);
        int expected_bgr;  // every colour byte
    };
    const clamp_case cases[] = {
        {"above 65535", 65000, [](transform_params& p) { p.brightness = 0.2f; }, 255},
        {"near full scale", 65400, [](transform_params&) {}, 255},
        {"below 256", 255, [](transform_params&) {}, 0},
        {"below 0", 30000, [](transform_params& p) { p.brightness = -0.9f; }, 0},
        {"NaN", 30000, [](transform_params& p) { p.saturation = std::numeric_limits<float>::quiet_NaN(); }, 0},
    };
    for (const clamp_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> samples;
        for (int i = 0; i < 32; ++i) {
            put_u16(samples, static_cast<uint16_t>(c.grey));
        }
        const test_image src = make_source(img::make_fourcc("BG16"), 8, 4, samples);
        transform_params params{};
        c.set(params);
        test_image bgr = make_destination(img::make_fourcc("BGR4"), 8, 4);
        img_pipe::mhc_demosaic_bayer16(bgr.desc, src.desc, params);
        const std::vector<uint8_t> bytes = content(bgr.desc);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], i % 4 == 3 ? 255 : c.expected_bgr) << i;
        }
    }
    // 8 bits: brightness beyond full scale and below zero; NaN chroma stores 0, luma is kept.
    const test_image src = make_source(img::make_fourcc("BA81"), 8, 4, std::vector<uint8_t>(32, 200));
    transform_params bright{};
    bright.brightness = 1.0f;
    test_image yuv = make_destination(img::make_fourcc("YU8p"), 8, 4);
    img_pipe::mhc_demosaic_bayer8(yuv.desc, src.desc, bright);
    EXPECT_EQ(content(yuv.desc), expected_bytes(img::make_fourcc("YU8p"), view_of(src.desc), false, bright));
    EXPECT_EQ(content(yuv.desc)[0], 255);
    transform_params nan{};
    nan.hue = std::numeric_limits<float>::quiet_NaN();
    img_pipe::mhc_demosaic_bayer8(yuv.desc, src.desc, nan);
    const std::vector<uint8_t> bytes = content(yuv.desc);
    EXPECT_EQ(bytes, expected_bytes(img::make_fourcc("YU8p"), view_of(src.desc), false, nan));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.end()), std::vector<uint8_t>(64, 0));
}

// The finder serves even sizes from 8 x 4 of the listed pairs, 16-bit before 8-bit; entry
// kernels given another destination leave it untouched.
TEST(MatrixDemosaic, FinderAndSizeRefusals)
{
    struct find_case
    {
        const char* dst;
        const char* src;
        int32_t w, h;
        bool found;
    };
    const find_case cases[] = {
        {"BGR3", "BA81", 8, 4, true},   {"BGR4", "RGGB", 640, 480, true}, {"YU8p", "GBRG", 8, 4, true},
        {"I420", "GRBG", 8, 4, true},   {"BGR4", "BG16", 8, 4, true},     {"RGB6", "BA16", 8, 4, true},
        {"Y16 ", "GB16", 8, 4, true},   {"YUGp", "RG16", 8, 4, true},     {"BGR3", "BA81", 9, 4, false},
        {"BGR3", "BA81", 8, 5, false},  {"BGR3", "BA81", 6, 4, false},    {"I420", "BA81", 8, 2, false},
        {"YUGp", "BA81", 8, 4, false},  {"BGR3", "BG16", 8, 4, false},    {"Y800", "BA81", 8, 4, false},
        {"RGB6", "BA81", 8, 4, false},  {"BGR4", "BA10", 8, 4, false},    {"BGR4", "Y800", 8, 4, false},
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(img_pipe::find_matrix_demosaic_kernel(img::make_img_type(img::make_fourcc(c.dst), c.w, c.h),
                                                        img::make_img_type(img::make_fourcc(c.src), c.w, c.h)) != nullptr,
                  c.found);
    }
    EXPECT_EQ(img_pipe::find_matrix_demosaic_kernel(img::make_img_type(img::make_fourcc("BGR4"), 8, 4),
                                                    img::make_img_type(img::make_fourcc("BA81"), 8, 6)),
              nullptr);
    EXPECT_EQ(img_pipe::find_matrix_demosaic_kernel(img::make_img_type(img::make_fourcc("BGR4"), 8, 4),
                                                    img::make_img_type(img::make_fourcc("BG16"), 8, 4)),
              img_pipe::mhc_demosaic_bayer16);

    std::mt19937 rng(2);
    const test_image src = make_source(img::make_fourcc("BA81"), 8, 4, rng);
    test_image grey = make_destination(img::make_fourcc("Y800"), 8, 4, 0x33);
    img_pipe::mhc_demosaic_bayer8(grey.desc, src.desc, transform_params{});
    EXPECT_EQ(content(grey.desc), std::vector<uint8_t>(32, 0x33));
    const test_image src16 = make_source(img::make_fourcc("BG16"), 8, 4, rng);
    test_image bgr3 = make_destination(img::make_fourcc("BGR3"), 8, 4, 0x33);
    img_pipe::mhc_demosaic_bayer16(bgr3.desc, src16.desc, transform_params{});
    EXPECT_EQ(content(bgr3.desc), std::vector<uint8_t>(96, 0x33));
}

} // namespace
