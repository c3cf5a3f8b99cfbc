// Every pair of formats the video writer can ask for: the source formats a camera frame can have
// and the four stored formats. Each pair either converts, through the whole pipe on the generic
// tier, into exactly what the composition of the reference models gives, or is refused.

#include "bayer_model.h"
#include "reference_models.h"
#include "test_image.h"

#include "format_tables.h"
#include "transform_state.h"

#include <img/fourcc.h>
#include <img/pfnc.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

// Every FOURCC with a PFNC code: what a camera frame can arrive as (the Bayer-as-mono setting
// only maps Bayer codes onto mono codes of this list).
constexpr uint32_t writer_sources[] = {
    Y800, Y10,  Y10p, Y12,  Y12p, Y16,  BA81, BG10, BGAp, BG12, BGCp, BG16, GBRG, GB10, GBAp, GB12, GBCp, GB16, GRBG,
    BA10, GRAp, BA12, GRCp, BA16, RGGB, RG10, RGAp, RG12, RGCp, RG16, BGR4, RGB6, BGR3, Y12P, BGCP, GBCP, GRCP, RGCP,
    YUY2, Y411, Y412, UYVY, SGB6, I420, YV12, RAW1, RAW2, RAW4, RAWf, ADI1, ADI2, ADC1, ADC2, P180, P1Cp, P116, P1CP,
    P280, P2Cp, P216, P2CP, PPM1, PPM2, PPB1, PPB2, Y10P, Y1DP, BGAP, GBAP, GRAP, RGAP, BGDP, GBDP, GRDP, RGDP,
};

// "RGB8" and "Y800" store "Y800", "RGB24" "BGR3", "RGB32" "BGR4"; "YUY2" sources keep "YUY2".
constexpr uint32_t writer_destinations[] = {Y800, BGR3, BGR4, YUY2};

enum class source_kind
{
    grey,   // mono of any depth
    bayer,  // 8-bit, 16-bit, 10- and 12-bit Bayer
    yuv,
    bgr,
    rgb6,
    other,
};

source_kind kind_of(uint32_t f)
{
    if (f == Y800 || f == Y16 || (img::get_packing_kind(f).kind != img::pack_none && img::get_packing_kind(f).mono)) {
        return source_kind::grey;
    }
    if (img::get_packing_kind(f).kind != img::pack_none || f == BA81 || f == GBRG || f == GRBG || f == RGGB ||
        f == BG16 || f == GB16 || f == BA16 || f == RG16) {
        return source_kind::bayer;
    }
    if (f == YUY2 || f == Y411 || f == Y412 || f == I420 || f == YV12) {
        return source_kind::yuv;
    }
    if (f == BGR3 || f == BGR4) {
        return source_kind::bgr;
    }
    return f == RGB6 ? source_kind::rgb6 : source_kind::other;
}

// The pairs the conversion table serves among the writer's, written from its rows.
bool converts(uint32_t dst, uint32_t src)
{
    const source_kind k = kind_of(src);
    switch (dst) {
    case Y800:
        return k == source_kind::grey || k == source_kind::bayer || k == source_kind::bgr || k == source_kind::rgb6 ||
               src == YUY2 || src == Y411 || src == Y412;
    case BGR3:
        return (k == source_kind::grey && src == Y800) || k == source_kind::bayer || k == source_kind::yuv ||
               k == source_kind::rgb6 || src == BGR3;
    case BGR4:
        return k == source_kind::grey || k == source_kind::bayer || k == source_kind::yuv || k == source_kind::rgb6 ||
               src == BGR4;
    case YUY2:
        return src == YUY2;
    default:
        return false;
    }
}

// Polarisation sources have a "BGR4" routine, which makes images of half their size (tested with
// the polarisation routines): at the equal sizes of these pairs it reports failure.
bool polarisation_pair(uint32_t dst, uint32_t src)
{
    return dst == BGR4 && (src == P180 || src == P280);
}

void put_colour(std::vector<uint8_t>& out, uint32_t dst, int b, int g, int r, int a = 255)
{
    if (dst == Y800) {
        out.push_back(static_cast<uint8_t>(test::luma_8bit(r, g, b)));
        return;
    }
    out.insert(out.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
    if (dst == BGR4) {
        out.push_back(static_cast<uint8_t>(a));
    }
}

// The destination bytes, rows top-down, as the composition of the reference models gives them.
std::vector<uint8_t> reference(const test_image& src, uint32_t dst)
{
    const uint32_t f = src.desc().fourcc;
    const int32_t w = src.width(), h = src.height();
    std::vector<uint8_t> out;
    switch (kind_of(f)) {
    case source_kind::grey:
        for (uint8_t g : test::samples_8bit(src)) {
            out.insert(out.end(), dst == Y800 ? 1 : dst == BGR3 ? 3 : 4, g);
            if (dst == BGR4) {
                out.back() = 255;
            }
        }
        break;
    case source_kind::bayer: {
        test_image mosaic(test::bayer8_format(img::get_bayer_phase(f)), w, h);
        const std::vector<uint8_t> samples = test::samples_8bit(src);
        for (int32_t y = 0; y < h; ++y) {
            std::copy_n(samples.begin() + y * w, w, mosaic.row(y));
        }
        const std::vector<uint8_t> bgr = test::demosaic_model(mosaic, {}).bytes(3);
        for (std::size_t i = 0; i < bgr.size(); i += 3) {
            put_colour(out, dst, bgr[i], bgr[i + 1], bgr[i + 2]);
        }
        break;
    }
    case source_kind::yuv:
        if (dst == YUY2) {
            return src.pixels();
        }
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                int yuv[3], bgr[3];
                test::yuv_of(src, x, y, yuv);
                test::yuv_to_bgr(yuv[0], yuv[1], yuv[2], bgr);
                if (dst == Y800) {
                    out.push_back(static_cast<uint8_t>(yuv[0]));
                } else {
                    put_colour(out, dst, bgr[0], bgr[1], bgr[2]);
                }
            }
        }
        break;
    case source_kind::bgr:
        if (dst == f) {
            return src.pixels();
        }
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = src.row(y) + (f == BGR4 ? 4 : 3) * x;
                put_colour(out, dst, p[0], p[1], p[2]);
            }
        }
        break;
    case source_kind::rgb6:
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = src.row(y) + 8 * x;
                const int b = test::little_endian_16(p), g = test::little_endian_16(p + 2),
                          r = test::little_endian_16(p + 4), a = test::little_endian_16(p + 6);
                if (dst == Y800) {
                    out.push_back(static_cast<uint8_t>(test::luma_16bit_to_8bit(r, g, b)));
                } else {
                    put_colour(out, dst, b >> 8, g >> 8, r >> 8, a >> 8);  // alpha keeps its high byte
                }
            }
        }
        break;
    case source_kind::other:
        break;
    }
    return out;
}

TEST(WriterPairs, SourceListIsTheFormatsWithAPixelFormatCode)
{
    for (uint32_t f : writer_sources) {
        EXPECT_NE(img::fourcc_to_pfnc(f), 0u) << img::fourcc_text(f);
    }
    EXPECT_EQ(std::size(writer_sources), 75u);
}

// Every pair through create_transform_state, can_transform and the four-argument transform_pipe
// on the generic tier at one size, with the caller's source pixels flagged as such.
void expect_pairs_like_the_reference(int32_t w, int32_t h, uint32_t thread_count, std::mt19937& rng)
{
    int row_direction = 0;
    for (uint32_t src : writer_sources) {
        for (uint32_t dst : writer_destinations) {
            if (polarisation_pair(dst, src)) {
                continue;
            }
            SCOPED_TRACE(img::fourcc_text(src) + " -> " + img::fourcc_text(dst));
            transform_state_ptr state(create_transform_state({}));
            ASSERT_NE(state, nullptr);
            const bool expected = converts(dst, src);
            ASSERT_EQ(can_transform(*state, img::make_img_type(dst, w, h), img::make_img_type(src, w, h)), expected);

            test_image in(src, w, h);
            in.fill_random(rng);
            in.desc().flags |= img::descriptor_flags::caller_pixels;
            const std::vector<uint8_t> source_before = in.memory();
            // The stored rows of the RGB formats run bottom-up in the file.
            test_image out(dst, w, h, {3, dst != YUY2 && ++row_direction % 2 == 0, 0});
            const std::vector<uint8_t> destination_before = out.memory();

            const bool converted =
                transform_pipe(*state, out.desc(), in.desc(), transform_pipe_config{1, thread_count});
            EXPECT_EQ(converted, expected);
            EXPECT_EQ(in.memory(), source_before);
            if (!expected) {
                EXPECT_EQ(out.memory(), destination_before);
                continue;
            }
            EXPECT_EQ(out.pixels(), reference(in, dst));
            EXPECT_TRUE(out.guards_intact());
        }
    }
}

TEST(WriterPairs, EveryPairConvertsLikeTheReferenceOrIsRefused)
{
    std::mt19937 rng(2024);
    expect_pairs_like_the_reference(16, 8, 0, rng);
}

// Rows that hold whole vectors of the row loops, in three row bands on the default pool.
TEST(WriterPairs, WideFramesInRowBandsConvertLikeTheReference)
{
    std::mt19937 rng(2025);
    expect_pairs_like_the_reference(68, 200, 3, rng);
}

// Sizes the kernels of a pair cannot serve: the pipe reports failure and writes nothing.
TEST(WriterPairs, SizesWithoutAKernelReportFailure)
{
    struct size_case
    {
        uint32_t dst, src;
        int32_t w, h;
    };
    const size_case cases[] = {
        {BGR3, BA81, 15, 8}, {BGR4, RGGB, 16, 7}, {Y800, GRBG, 15, 8}, {BGR3, GBRG, 2, 2},
        {BGR3, BG10, 15, 8}, {Y800, BG16, 16, 5}, {BGR4, RGCp, 16, 5}, {Y800, BGAP, 16, 3},
        {BGR4, YUY2, 15, 8}, {Y800, YUY2, 15, 4}, {BGR3, Y411, 18, 4}, {Y800, Y412, 6, 2},
        {BGR4, I420, 16, 7}, {BGR3, YV12, 15, 8},
    };
    std::mt19937 rng(3);
    for (const size_case& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.src) + " -> " + img::fourcc_text(c.dst) + " " + std::to_string(c.w) +
                     "x" + std::to_string(c.h));
        transform_state_ptr state(create_transform_state({}));
        ASSERT_TRUE(can_transform(*state, img::make_img_type(c.dst, c.w, c.h), img::make_img_type(c.src, c.w, c.h)));
        test_image in(c.src, c.w, c.h);
        in.fill_random(rng);
        test_image out(c.dst, c.w, c.h, {2, false, 1});
        const std::vector<uint8_t> before = out.memory();
        EXPECT_FALSE(transform_pipe(*state, out.desc(), in.desc(), transform_pipe_config{1, 0}));
        EXPECT_EQ(out.memory(), before);
        EXPECT_FALSE(can_transform_sizes(*state, img::make_img_type(c.dst, c.w, c.h),
                                         img::make_img_type(c.src, c.w, c.h), transform_pipe_config{1, 0}));
    }
}

// The size query answers for every pair a routine serves, at small sizes of every parity, what
// the conversion then does. A routine whose kernels refuse some sizes declares its size check
// beside its factory.
TEST(SizeQuery, AgreesWithTheConversionForEveryRow)
{
    constexpr int32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 18};
    constexpr int32_t heights[] = {1, 2, 3, 4, 5, 8};
    std::mt19937 rng(5);
    const auto rows = conversion_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const conversion_row& row = rows[i];
        if (row.factory == nullptr) {
            continue;
        }
        for (const uint32_t src : row.src_fourccs) {
            for (const uint32_t dst : row.dst_fourccs) {
                if (src == 0 || dst == 0 || conversion_row_index(dst, src) != i) {
                    continue;
                }
                transform_state_ptr state(create_transform_state({}));
                ASSERT_NE(state, nullptr);
                for (const int32_t w : widths) {
                    for (const int32_t h : heights) {
                        const bool answer = can_transform_sizes(*state, img::make_img_type(dst, w, h),
                                                                img::make_img_type(src, w, h), transform_pipe_config{1, 0});
                        test_image in(src, w, h);
                        in.fill_random(rng);
                        test_image out(dst, w, h);
                        const bool converted = transform_pipe(*state, out.desc(), in.desc(), transform_pipe_config{1, 0});
                        ASSERT_EQ(answer, converted)
                            << "row " << i + 1 << ": " << img::fourcc_text(src) << " -> " << img::fourcc_text(dst)
                            << " at " << w << "x" << h << (converted ? " converts" : " fails")
                            << " but the size query says otherwise; declare the routine's size check";
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace img_pipe
