/*
 * Tests for the unpack kernels, which turn rows of 10- and 12-bit packed mono and Bayer samples
 * into 16-bit images or 8-bit images. In 16-bit output the sample sits in the top bits, and in
 * 8-bit output only its top 8 bits are kept. The `unpack` helper pushes one row through the
 * selector that matches the destination. The bit-layout test checks every pixel against
 * `model_pixel` over many widths. The selector and entry-table tests pin which kernel each format
 * pair gets, and the round-trip test packs with `convert`, then unpacks.
 */
#include "kernel_test_support.h"

#include "kernels_c/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

namespace {

using namespace kernel_test;
using namespace img_pipe;

// Runs a single row through the kernel for the pair. It uses the 16-bit selector when the
// destination is a 16-bit unpack destination and the 8-bit selector otherwise, then returns the
// destination's bytes.
std::vector<uint8_t> unpack(const char* src_code, const std::vector<uint8_t>& bytes, int32_t width,
                            const char* dst_code)
{
    const test_image src = make_source(img::make_fourcc(src_code), width, 1, bytes);
    test_image dst = make_destination(img::make_fourcc(dst_code), width, 1);
    const img::img_type dst_type = img::img_type_of(dst.desc);
    const selector_kernel k = is_unpack_16bit_destination(dst.desc.fourcc)
                                  ? select_unpack_to_16bit(dst_type, img::img_type_of(src.desc))
                                  : select_unpack_to_8bit(dst_type, img::img_type_of(src.desc));
    // A missing kernel fails the test but returns the destination as it was made, so the caller's
    // comparison still runs.
    EXPECT_NE(k, nullptr);
    if (k != nullptr) {
        k(dst.desc, src.desc);
    }
    // The kernel must write only inside the destination's rows.
    EXPECT_TRUE(guards_intact(dst));
    return content(dst.desc);
}

// Encodes each value with `put_u16`, the same encoding `get_u16` and the 16-bit destinations use,
// so expected 16-bit rows can be written as numbers.
std::vector<uint8_t> words(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        put_u16(bytes, v);
    }
    return bytes;
}

TEST(Unpack, GroupExamples)
{
    struct example
    {
        const char* src;
        std::vector<uint8_t> bytes;
        int32_t width;
        std::vector<uint8_t> want16;
        std::vector<uint8_t> want8;
    };
    // Both packed rows are shared by several formats, so the expectations show how each layout
    // places its bits. For "Y10P", pixel 0 is 0x12 << 2 plus the low two bits of 0xE4 (0), giving
    // 0x048, which lands in 16 bits as 0x1200. Pixel 1 takes the next two bits (1), so 0xD1 << 6 =
    // 0x3440.
    const std::vector<uint8_t> raw10 = {0x12, 0x34, 0x56, 0x78, 0xE4};
    // For 12-bit, "Y12P" makes pixel 0 from 0xAB plus the low nibble of 0xCD (0xABD). "Y12p" makes
    // it from 0xAB as the low byte plus that nibble on top (0xDAB). "Y1DP" takes the low nibbles
    // from the third byte (0xABF, 0xCDE).
    const std::vector<uint8_t> raw12 = {0xAB, 0xCD, 0xEF};
    const example examples[] = {
        {"Y10P", raw10, 4, words({0x1200, 0x3440, 0x5680, 0x78C0}), {0x12, 0x34, 0x56, 0x78}},
        {"Y10p", raw10, 4, words({0x0480, 0x6340, 0xE140, 0xE440}), {0x04, 0x63, 0xE1, 0xE4}},
        {"Y1DP", raw12, 2, words({0xABF0, 0xCDE0}), {0xAB, 0xCD}},
        {"Y12P", raw12, 2, words({0xABD0, 0xEFC0}), {0xAB, 0xEF}},
        {"Y12p", raw12, 2, words({0xDAB0, 0xEFC0}), {0xDA, 0xEF}},
        {"Y12 ", words({0x0ABC}), 1, words({0xABC0}), {0xAB}},
        // Bits above the sample are dropped, never saturated.
        {"Y10 ", words({0xFFFF}), 1, words({0xFFC0}), {0xFF}},
        {"Y12 ", words({0xFFFF}), 1, words({0xFFF0}), {0xFF}},
        // Bayer sources unpack the same way.
        {"GRAP", raw10, 4, words({0x1200, 0x3440, 0x5680, 0x78C0}), {0x12, 0x34, 0x56, 0x78}},
        {"RGCp", raw12, 2, words({0xDAB0, 0xEFC0}), {0xDA, 0xEF}},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.src);
        // Each packing is checked against both destination depths. The 8-bit result is always the
        // top byte of the 16-bit one, for example 0x3440 becomes 0x34.
        EXPECT_EQ(unpack(e.src, e.bytes, e.width, "Y16 "), e.want16);
        EXPECT_EQ(unpack(e.src, e.bytes, e.width, "Y800"), e.want8);
    }
}

// A width that is not a whole number of groups: the row holds width x bits / 8 bytes (rounded
// down), the last pixels are taken from those bytes and the missing bits read as 0.
TEST(Unpack, PartialLastGroupReadsOnlyTheRowsBytes)
{
    // "Y10P" width 5: six bytes, the sixth holding bits 9..2 of pixel 4.
    const std::vector<uint8_t> mipi = {0x12, 0x34, 0x56, 0x78, 0xE4, 0x9A};
    // Pixel 4 has no byte holding its low two bits, so they read as 0: 0x9A << 2 = 0x268, shifted
    // up by 6 gives 0x9A00.
    EXPECT_EQ(unpack("Y10P", mipi, 5, "Y800"), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A}));
    EXPECT_EQ(unpack("Y10P", mipi, 5, "Y16 "), words({0x1200, 0x3440, 0x5680, 0x78C0, 0x9A00}));
    // "Y1DP" width 3: four bytes, the fourth holding bits 11..4 of pixel 2.
    EXPECT_EQ(unpack("Y1DP", {0xAB, 0xCD, 0xEF, 0x77}, 3, "Y800"), (std::vector<uint8_t>{0xAB, 0xCD, 0x77}));
    // "Y12p" width 1: one byte, the low 8 bits of the pixel.
    EXPECT_EQ(unpack("Y12p", {0x5C}, 1, "Y16 "), words({0x05C0}));
    // Width 1 of a 10-bit packing holds a single byte.
    EXPECT_EQ(unpack("Y10p", {0xFF}, 1, "Y16 "), words({0x3FC0}));
}

// Every packing kind against the bit-position model, on random rows of many widths (every width up
// to a few groups, and wide rows with remainders of every length), through both selectors and the
// named row operations.
TEST(Unpack, BitLayoutsMatchTheModel)
{
    struct kind_case
    {
        const char* src;
        // Named row operations to compare with the selector's kernels. A null pointer means the
        // kind has no named row function to check.
        void (*row16)(const uint8_t*, uint8_t*, int32_t) noexcept;
        void (*row8)(const uint8_t*, uint8_t*, int32_t) noexcept;
    };
    const kind_case kinds[] = {
        {"BG10", nullptr, nullptr},
        {"Y10P", nullptr, nullptr},
        {"RGAp", row_unpack_10_pfnc_to_16, row_unpack_10_pfnc_to_8},
        {"BA12", nullptr, nullptr},
        {"GBDP", row_unpack_12_mipi_to_16, row_unpack_12_mipi_to_8},
        {"Y12P", row_unpack_12_gige_to_16, row_unpack_12_gige_to_8},
        {"BGCp", row_unpack_12_pfnc_to_16, row_unpack_12_pfnc_to_8},
    };
    // A fixed seed keeps the random rows the same on each run.
    std::mt19937 rng(155);
    for (const kind_case& c : kinds) {
        const uint32_t code = img::make_fourcc(c.src);
        const int32_t kind = img::get_packing_kind(code).kind;
        // The sample depth drives the expected shifts below. For example, 10 bits gives a shift up
        // of 6 for 16-bit output and a shift down of 2 for 8-bit output.
        const int bits = sample_bits(kind);
        std::vector<int32_t> widths;
        // Widths 1 to 33 cover every remainder of the 2- and 4-pixel groups several times over.
        // Widths 120 to 200 reach wide rows with every remainder.
        for (int32_t width = 1; width <= 33; ++width) {
            widths.push_back(width);
        }
        for (int32_t width = 120; width <= 200; ++width) {
            widths.push_back(width);
        }
        for (const int32_t width : widths) {
            SCOPED_TRACE(testing::Message() << c.src << " width " << width);
            // Three rows make each kernel step by the plane pitch rather than only process one
            // row.
            const int32_t height = 3;
            const test_image src = make_source(code, width, height, rng);
            test_image out16 = make_destination(img::make_fourcc("BG16"), width, height);
            test_image out8 = make_destination(img::make_fourcc("BA81"), width, height);
            select_unpack_to_16bit(img::img_type_of(out16.desc), img::img_type_of(src.desc))(out16.desc, src.desc);
            select_unpack_to_8bit(img::img_type_of(out8.desc), img::img_type_of(src.desc))(out8.desc, src.desc);
            EXPECT_TRUE(guards_intact(out16));
            EXPECT_TRUE(guards_intact(out8));
            // The source row length in bytes, which the model receives with each row start.
            const std::ptrdiff_t line = plane_line(src.desc, 0);
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* s = src.desc.planes[0].data + y * src.desc.planes[0].pitch;
                const uint8_t* d16 = out16.desc.planes[0].data + y * out16.desc.planes[0].pitch;
                const uint8_t* d8 = out8.desc.planes[0].data + y * out8.desc.planes[0].pitch;
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t p = model_pixel(kind, s, line, x);
                    // The 16-bit output must be the model sample moved to the top bits, with zeros
                    // below.
                    ASSERT_EQ(get_u16(d16 + 2 * x), p << (16 - bits)) << "pixel " << x;
                    // The 8-bit output keeps the top 8 bits of the sample. For example, 12-bit
                    // 0xABC gives 0xAB.
                    ASSERT_EQ(d8[x], p >> (bits - 8)) << "pixel " << x;
                }
                // The named row functions must give byte for byte what the selected image kernel
                // wrote into that row.
                if (c.row16 != nullptr) {
                    std::vector<uint8_t> r16(2 * static_cast<std::size_t>(width));
                    std::vector<uint8_t> r8(static_cast<std::size_t>(width));
                    c.row16(s, r16.data(), width);
                    c.row8(s, r8.data(), width);
                    EXPECT_TRUE(std::equal(r16.begin(), r16.end(), d16));
                    EXPECT_TRUE(std::equal(r8.begin(), r8.end(), d8));
                }
            }
        }
    }
}

TEST(Unpack, Selectors)
{
    struct selector_case
    {
        const char* dst;
        // The destination width can differ from the source width of 8, to check that the selectors
        // refuse pairs whose sizes differ.
        int32_t dst_width;
        const char* src;
        selector_kernel want16;
        selector_kernel want8;
    };
    const selector_case cases[] = {
        {"RG16", 8, "BG10", unpack_10_in_16_to_16, nullptr},  // colour orders are not compared
        {"BA81", 8, "Y10p", nullptr, unpack_10_pfnc_to_8},       // nor mono-ness
        {"Y16 ", 8, "GRAP", unpack_10_mipi_to_16, nullptr},
        {"RAW2", 8, "Y12 ", unpack_12_in_16_to_16, nullptr},
        {"GB16", 8, "RGDP", unpack_12_mipi_to_16, nullptr},
        {"BA16", 8, "BGCP", unpack_12_gige_to_16, nullptr},
        {"BG16", 8, "GBCp", unpack_12_pfnc_to_16, nullptr},
        {"RAW1", 8, "BG10", nullptr, unpack_10_in_16_to_8},
        {"GBRG", 8, "Y10P", nullptr, unpack_10_mipi_to_8},
        {"RGGB", 8, "Y12 ", nullptr, unpack_12_in_16_to_8},
        {"GRBG", 8, "Y1DP", nullptr, unpack_12_mipi_to_8},
        {"Y800", 8, "Y12P", nullptr, unpack_12_gige_to_8},
        {"Y800", 8, "Y12p", nullptr, unpack_12_pfnc_to_8},
        {"Y800", 7, "Y12p", nullptr, nullptr},  // another size
        {"Y16 ", 8, "BG16", nullptr, nullptr},  // packing kind none
        {"BGR3", 8, "Y10P", nullptr, nullptr},  // not an unpack destination
    };
    for (const selector_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
        // Both images get height 4, so only the format and the width decide the selection.
        const img::img_type dst = img::make_img_type(img::make_fourcc(c.dst), c.dst_width, 4);
        const img::img_type src = img::make_img_type(img::make_fourcc(c.src), 8, 4);
        // A null pointer in the table means that selector must refuse the pair. The table pairs
        // the 16-bit selector with 16-bit destinations only, and the 8-bit selector with 8-bit
        // destinations only.
        EXPECT_EQ(select_unpack_to_16bit(dst, src), c.want16);
        EXPECT_EQ(select_unpack_to_8bit(dst, src), c.want8);
    }
    // Each name is a destination of exactly one depth, never both.
    for (const char* d : {"BG16", "GB16", "BA16", "RG16", "Y16 ", "RAW2"}) {
        EXPECT_TRUE(is_unpack_16bit_destination(img::make_fourcc(d))) << d;
        EXPECT_FALSE(is_unpack_8bit_destination(img::make_fourcc(d))) << d;
    }
    for (const char* d : {"BA81", "GBRG", "GRBG", "RGGB", "Y800", "RAW1"}) {
        EXPECT_TRUE(is_unpack_8bit_destination(img::make_fourcc(d))) << d;
        EXPECT_FALSE(is_unpack_16bit_destination(img::make_fourcc(d))) << d;
    }
    EXPECT_FALSE(is_unpack_8bit_destination(img::make_fourcc("BGR4")));
    EXPECT_FALSE(is_unpack_16bit_destination(0));
}

TEST(Unpack, EightBitEntryTable)
{
    const entry_span entries = get_unpack_to_8bit_entries();
    // 35 entries: 7 source groups times 5 destinations, laid out group by group in the order of
    // the arrays below.
    ASSERT_EQ(entries.size(), 35u);
    const char* sources[7][5] = {
        {"BG12", "GB12", "RG12", "BA12", "Y12 "}, {"BGCP", "GBCP", "RGCP", "GRCP", "Y12P"},
        {"BGDP", "GBDP", "RGDP", "GRDP", "Y1DP"}, {"BGCp", "GBCp", "RGCp", "GRCp", "Y12p"},
        {"BG10", "GB10", "RG10", "BA10", "Y10 "}, {"BGAp", "GBAp", "RGAp", "GRAp", "Y10p"},
        {"BGAP", "GBAP", "RGAP", "GRAP", "Y10P"},
    };
    const char* destinations[5] = {"BA81", "GBRG", "RGGB", "GRBG", "Y800"};
    std::mt19937 rng(35);
    for (std::size_t g = 0; g < 7; ++g) {
        // The first four groups are 12-bit packings with a width granule of 2. The last three are
        // 10-bit packings with a granule of 4.
        const int32_t group = g < 4 ? 2 : 4;
        for (std::size_t i = 0; i < 5; ++i) {
            // Entry `g * 5 + i` pairs source `i` of group `g` with destination `i`, so each Bayer
            // order keeps its own destination order.
            const conversion_entry& e = entries[g * 5 + i];
            SCOPED_TRACE(sources[g][i]);
            EXPECT_EQ(e.src_fourcc, img::make_fourcc(sources[g][i]));
            EXPECT_EQ(e.dst_fourcc, img::make_fourcc(destinations[i]));
            EXPECT_EQ(e.min_width, group);
            EXPECT_EQ(e.width_step, group);
            EXPECT_EQ(e.min_height, 1);
            EXPECT_EQ(e.height_step, 1);
            // The entry's kernel gives what the 8-bit selector's kernel gives.
            const test_image src = make_source(e.src_fourcc, 8, 2, rng);
            test_image by_entry = make_destination(e.dst_fourcc, 8, 2);
            test_image by_selector = make_destination(e.dst_fourcc, 8, 2);
            ASSERT_NE(e.kernel, nullptr);
            // Default parameters are passed, because the result must equal the selector's kernel,
            // which takes none.
            e.kernel(by_entry.desc, src.desc, transform_params{});
            select_unpack_to_8bit(img::img_type_of(by_selector.desc), img::img_type_of(src.desc))(by_selector.desc,
                                                                                                  src.desc);
            EXPECT_EQ(content(by_entry.desc), content(by_selector.desc));
        }
    }
}

// Packing and unpacking again keeps the top bits of every sample: the mono packers from "Y16 "
// and the Bayer packers from "RGB6", against the 16-bit image of the same source.
TEST(Unpack, PackThenUnpackKeepsTheTopBits)
{
    struct trip
    {
        const char* source;
        const char* packed;
        const char* wide;  // 16-bit format of the same samples
    };
    const trip trips[] = {
        {"Y16 ", "Y10p", "Y16 "}, {"Y16 ", "Y10P", "Y16 "}, {"Y16 ", "Y12p", "Y16 "}, {"Y16 ", "Y1DP", "Y16 "},
        {"Y16 ", "Y12P", "Y16 "}, {"RGB6", "BGAp", "BG16"}, {"RGB6", "GRAP", "BA16"}, {"RGB6", "RGCp", "RG16"},
        {"RGB6", "GBDP", "GB16"}, {"RGB6", "BGCP", "BG16"},
    };
    std::mt19937 rng(158);
    constexpr int32_t width = 12;
    constexpr int32_t height = 3;
    for (const trip& t : trips) {
        SCOPED_TRACE(t.packed);
        const uint32_t code = img::make_fourcc(t.packed);
        const int bits = sample_bits(img::get_packing_kind(code).kind);
        const test_image source = make_source(img::make_fourcc(t.source), width, height, rng);
        test_image packed = make_destination(code, width, height);
        // Packs the random source into the packed format through the full conversion.
        convert(packed.desc, source.desc);
        EXPECT_TRUE(guards_intact(packed));
        test_image wide = make_destination(img::make_fourcc(t.wide), width, height);
        // This compares text through `string_view`, since comparing two `const char*` values would
        // compare pointers. When the source is already the wide format, its own bytes serve as the
        // reference.
        if (t.wide == std::string_view(t.source)) {
            wide = make_source(img::make_fourcc(t.wide), width, height, content(source.desc));
        } else {
            convert(wide.desc, source.desc);
        }

        // Unpacks from a fresh source image made from exactly the bytes the packer wrote.
        const test_image exact_packed = make_source(code, width, height, content(packed.desc));
        test_image back = make_destination(img::make_fourcc(t.wide), width, height);
        select_unpack_to_16bit(img::img_type_of(back.desc), img::img_type_of(exact_packed.desc))(back.desc,
                                                                                                 exact_packed.desc);
        std::vector<uint8_t> want = content(wide.desc);
        for (std::size_t i = 0; i < want.size(); i += 2) {
            // Clears the bits the packing cannot hold. For example, with 10 bits, 0xABCD >> 6 << 6
            // = 0xABC0, which the unpacker must give back exactly.
            const auto top = static_cast<uint16_t>(get_u16(&want[i]) >> (16 - bits) << (16 - bits));
            // The masked word is written back low byte first, matching how `get_u16` read it.
            want[i] = static_cast<uint8_t>(top);
            want[i + 1] = static_cast<uint8_t>(top >> 8);
        }
        EXPECT_EQ(content(back.desc), want);
    }
}

} // namespace
