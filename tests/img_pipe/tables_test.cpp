/*
 * Checks the format tables and the CPU-level function tables against each other and against fixed
 * expectations. Each conversion row lists source and destination FOURCC arrays, ended by a zero
 * entry or by their size, together with a factory and capability bytes. The tests require every
 * listed pair to resolve to its own row through the index, capability and lookup functions, and
 * every unlisted pair of listed formats to resolve to nothing. In-place rows are checked the same
 * way with single formats. Further tests pin the supported-format listings, the capability sets of
 * each routine family, the generic table's counts, the mask-to-level mapping, the level names and
 * the size rules of the entry matcher.
 */
#include "cpu_tables.h"
#include "format_tables.h"

#include <img/fourcc.h>
#include <img/names.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace img_pipe {
namespace {

// Turns four-character codes into FOURCC values in the order given, so an expected list can be
// written as text and compared element by element, order included.
std::vector<uint32_t> fccs(std::initializer_list<const char*> codes)
{
    std::vector<uint32_t> out;
    for (const char* c : codes) {
        out.push_back(img::make_fourcc(c));
    }
    return out;
}

// Copies a fixed-size FOURCC array up to, but not including, its first zero; an array without a
// zero is copied whole, and one starting with zero gives an empty list.
template <std::size_t N>
std::vector<uint32_t> listed(const uint32_t (&list)[N])
{
    std::vector<uint32_t> out;
    for (const uint32_t f : list) {
        if (f == 0) {
            break;
        }
        out.push_back(f);
    }
    return out;
}

// Every pair a row lists is found at that row: no earlier row shadows it, so the first match in
// table order is the row that serves it, with that row's routine and capability bytes. Every row
// has its routine. Pairs of listed formats that no row lists find nothing.
TEST(FormatTables, EveryListedPairIsFoundAtItsOwnRow)
{
    // The sets collect every listed source, destination and pair, so the cross product checked
    // after the loop covers only formats the tables mention.
    const auto rows = conversion_rows();
    std::set<uint32_t> sources;
    std::set<uint32_t> destinations;
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const conversion_row& r = rows[i];
        // A row with an empty source or destination list could never match; row numbers in the
        // messages count from 1.
        ASSERT_FALSE(listed(r.src_fourccs).empty()) << "row " << i + 1;
        ASSERT_FALSE(listed(r.dst_fourccs).empty()) << "row " << i + 1;
        ASSERT_NE(r.factory, nullptr) << "row " << i + 1;
        for (const uint32_t src : listed(r.src_fourccs)) {
            for (const uint32_t dst : listed(r.dst_fourccs)) {
                SCOPED_TRACE(img::fourcc_text(src) + " -> " + img::fourcc_text(dst));
                // The lookups take the destination first; an index equal to i proves that no
                // earlier row lists the same pair.
                EXPECT_EQ(conversion_row_index(dst, src), i);
                EXPECT_EQ(pair_capabilities(dst, src), r.capabilities);
                const img::img_type d = img::make_img_type(dst, 64, 64);
                const img::img_type s = img::make_img_type(src, 64, 64);
                const transform_lookup found = find_conversion_row(d, s);
                ASSERT_TRUE(found.found);
                EXPECT_NE(found.record.binary_routine, nullptr);
                // Conversion rows yield a binary routine and never an in-place one.
                EXPECT_EQ(found.record.inplace_routine, nullptr);
                // Calling the row's factory directly must give the same routine as the lookup.
                EXPECT_EQ(found.record.binary_routine, r.factory(d, s).binary_routine);
                EXPECT_EQ(found.record.capabilities, r.capabilities);
                pairs.insert({dst, src});
            }
            sources.insert(src);
        }
        for (const uint32_t dst : listed(r.dst_fourccs)) {
            destinations.insert(dst);
        }
    }
    for (const uint32_t src : sources) {
        for (const uint32_t dst : destinations) {
            // Pairs that no row lists, though both formats appear somewhere in the tables, must
            // give neither an index nor a row.
            if (!pairs.contains({dst, src})) {
                EXPECT_FALSE(conversion_row_index(dst, src)) << img::fourcc_text(src) << " -> " << img::fourcc_text(dst);
                EXPECT_FALSE(find_conversion_row(img::make_img_type(dst, 64, 64), img::make_img_type(src, 64, 64)).found);
            }
        }
    }
    // Pins the row count, so adding or removing a row means updating this number.
    EXPECT_EQ(rows.size(), 91u);
}

TEST(FormatTables, EveryInPlaceFormatIsFoundAtItsOwnRow)
{
    const auto rows = inplace_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each format of in-place row i must resolve to i, with that row's capability bytes and an
        // in-place routine only, looked up with an 8 x 8 image type.
        for (const uint32_t f : listed(rows[i].fourccs)) {
            SCOPED_TRACE(img::fourcc_text(f));
            EXPECT_EQ(inplace_row_index(f), i);
            EXPECT_EQ(inplace_capabilities(f), rows[i].capabilities);
            ASSERT_NE(rows[i].factory, nullptr);
            const transform_lookup found = find_inplace_row(img::make_img_type(f, 8, 8));
            ASSERT_TRUE(found.found);
            EXPECT_NE(found.record.inplace_routine, nullptr);
            EXPECT_EQ(found.record.binary_routine, nullptr);
            EXPECT_EQ(found.record.inplace_routine, rows[i].factory(img::make_img_type(f, 8, 8)).inplace_routine);
        }
    }
    // Thirteen rows; FOURCC 0, the value that ends the lists, and Y10 resolve to no row.
    EXPECT_EQ(rows.size(), 13u);
    EXPECT_FALSE(inplace_row_index(0));
    EXPECT_FALSE(find_inplace_row(img::make_img_type(0, 8, 8)).found);
    EXPECT_FALSE(inplace_row_index(img::fourcc::Y10));  // unpacked 10-bit mono has no in-place routine
}

TEST(FormatTables, SupportedDestinations)
{
    // With 0 the call lists every destination, 29 of them, the first ten in this order; with a
    // source it lists that source's destinations in the order shown, and an unknown code gives an
    // empty list.
    const std::vector<uint32_t> all = supported_destinations(0);
    EXPECT_EQ(all.size(), 29u);
    EXPECT_EQ(std::vector<uint32_t>(all.begin(), all.begin() + 10),
              fccs({"BGR4", "RGB6", "Y800", "Y16 ", "I420", "YV12", "BGR3", "BA16", "GRBG", "RAW1"}));
    EXPECT_EQ(supported_destinations(img::make_fourcc("Y800")), fccs({"Y800", "BGR3", "BGR4", "I420", "YV12"}));
    EXPECT_EQ(supported_destinations(img::make_fourcc("YUY2")), fccs({"YUY2", "BGR3", "BGR4", "I420", "YV12", "Y800"}));
    // The hidden rows are left out.
    EXPECT_EQ(supported_destinations(img::make_fourcc("BGR4")), fccs({"Y800"}));
    EXPECT_EQ(supported_destinations(img::make_fourcc("XXXX")), std::vector<uint32_t>{});
}

TEST(FormatTables, SupportedSourcesAndInPlaceFormats)
{
    // RGf0 is reached only from the three PWL formats, and Y16 lists itself as its first source.
    EXPECT_EQ(supported_sources(img::make_fourcc("RGf0")), fccs({"PWL1", "PWL2", "PWL3"}));
    EXPECT_EQ(supported_sources(img::make_fourcc("Y16 ")).front(), img::make_fourcc("Y16 "));
    // With 0 every source is listed, and each only once.
    const std::vector<uint32_t> sources = supported_sources(0);
    EXPECT_EQ(std::set<uint32_t>(sources.begin(), sources.end()).size(), sources.size());
    const std::vector<uint32_t> inplace = inplace_formats();
    // 44 in-place formats in all, BA81 first and Y411 last.
    EXPECT_EQ(inplace.size(), 4u + 32u + 2u + 2u + 3u + 3u);
    EXPECT_EQ(inplace.front(), img::make_fourcc("BA81"));
    EXPECT_EQ(inplace.back(), img::make_fourcc("Y411"));
}

// What the capability bytes say each routine family honours.
TEST(FormatTables, Capabilities)
{
    // Builds capability bytes with 1 at each given group index and 0 everywhere else, the form
    // that pair_capabilities and inplace_capabilities return.
    auto with = [](std::initializer_list<std::size_t> groups) {
        capability_bytes c{};
        for (const std::size_t g : groups) {
            c[g] = 1;
        }
        return c;
    };
    namespace cap = capability;
    // Mono routines honour four groups; Bayer routines add colour matrix, white balance and
    // saturation/hue, and PWL sources add PWL gain on top of the Bayer set.
    const capability_bytes mono = with({cap::brightness_contrast, cap::sharpness_denoise, cap::gamma, cap::tonemapping});
    const capability_bytes bayer = with({cap::colour_matrix, cap::white_balance, cap::saturation_hue,
                                         cap::brightness_contrast, cap::sharpness_denoise, cap::gamma, cap::tonemapping});
    capability_bytes pwl = bayer;
    pwl[cap::pwl_gain] = 1;
    using img::make_fourcc;
    // Polarisation sources honour only their own group, and RAW1 from BA81 only white balance.
    EXPECT_EQ(pair_capabilities(make_fourcc("BGR4"), make_fourcc("P280")), with({cap::colour_polarisation}));
    EXPECT_EQ(pair_capabilities(make_fourcc("BGR4"), make_fourcc("P180")), with({cap::mono_polarisation}));
    EXPECT_EQ(pair_capabilities(make_fourcc("RAW1"), make_fourcc("BA81")), with({cap::white_balance}));
    EXPECT_EQ(pair_capabilities(make_fourcc("BGR4"), make_fourcc("PWL1")), pwl);
    EXPECT_EQ(pair_capabilities(make_fourcc("BGR3"), make_fourcc("GBRG")), bayer);
    EXPECT_EQ(pair_capabilities(make_fourcc("YUY2"), make_fourcc("YUY2")),
              with({cap::saturation_hue, cap::brightness_contrast, cap::sharpness_denoise}));
    EXPECT_EQ(pair_capabilities(make_fourcc("BGR4"), make_fourcc("Y12P")), mono);
    // An all-zero set means the pair has a row that honours nothing; BGR3 from Y16 has no row at
    // all, so no value comes back.
    EXPECT_EQ(pair_capabilities(make_fourcc("BGR3"), make_fourcc("RGB6")), capability_bytes{});
    EXPECT_FALSE(pair_capabilities(make_fourcc("BGR3"), make_fourcc("Y16 ")));
    // UYVY has no in-place row, while Y412 in place honours the mono set plus saturation/hue.
    EXPECT_EQ(inplace_capabilities(make_fourcc("UYVY")), std::nullopt);
    EXPECT_EQ(inplace_capabilities(make_fourcc("Y412")),
              with({cap::saturation_hue, cap::brightness_contrast, cap::sharpness_denoise, cap::gamma, cap::tonemapping}));
    EXPECT_TRUE(is_known_fourcc(make_fourcc("Y800")));
    EXPECT_FALSE(is_known_fourcc(make_fourcc("MJPG")));
    EXPECT_EQ(fourcc_bits_per_pixel(make_fourcc("Y10P")), 10);
}

// The generic table's lists; what its entries do is checked entry by entry with the kernels.
TEST(CpuTables, GenericTable)
{
    // The generic C table is level 1, with three selectors, two parameter selectors and 32 span
    // functions whose spans hold 110 entries together.
    const cpu_level_function_table t = get_arm_c_function_table();
    EXPECT_EQ(t.level, 1u);
    EXPECT_EQ(t.transform_image_selectors.size(), 3u);
    EXPECT_EQ(t.transform_image_param_selectors.size(), 2u);
    ASSERT_EQ(t.transform_image_entry_spans.size(), 32u);
    std::size_t entries = 0;
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    for (entry_span_function f : t.transform_image_entry_spans) {
        for (const conversion_entry& e : f()) {
            ++entries;
            pairs.insert({e.dst_fourcc, e.src_fourcc});
        }
    }
    EXPECT_EQ(entries, 110u);
    // A set of (destination, source) pairs as large as the entry count shows that no pair appears
    // in two entries.
    EXPECT_EQ(pairs.size(), entries);  // one entry per pair
}

TEST(CpuTables, LevelsForMasks)
{
    // Mask 15 and the default mask give levels 8 and 1, highest first; bits 2 and 4 add no level
    // here, a mask of 0 gives none, and mask 9 builds two tables.
    EXPECT_EQ(cpu_levels_for_mask(15), (std::vector<uint32_t>{8, 1}));
    EXPECT_EQ(cpu_levels_for_mask(), (std::vector<uint32_t>{8, 1}));
    EXPECT_EQ(cpu_levels_for_mask(1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(cpu_levels_for_mask(8), (std::vector<uint32_t>{8}));
    EXPECT_EQ(cpu_levels_for_mask(0), (std::vector<uint32_t>{}));
    EXPECT_EQ(build_cpu_level_tables(9).size(), 2u);
    // The default mask is 15, and the NEON A64 table is level 8.
    EXPECT_EQ(get_default_cpu_level_mask(), 15u);
    EXPECT_EQ(get_neon_a64_function_table().level, 8u);
}

TEST(CpuTables, LevelNames)
{
    // The cases follow the highest of bits 8, 4, 2 and 1 in the mask: 9 and 15 name bit 8, 4 and 6
    // name bit 4, while 0 and 16, with none of these bits, are unspecified.
    EXPECT_STREQ(cpu_level_name(9), "ARMv8 NEON A64");
    EXPECT_STREQ(cpu_level_name(15), "ARMv8 NEON A64");
    EXPECT_STREQ(cpu_level_name(4), "ARMv8 NEON A32");
    EXPECT_STREQ(cpu_level_name(6), "ARMv8 NEON A32");
    EXPECT_STREQ(cpu_level_name(2), "ARMv7 NEON");
    EXPECT_STREQ(cpu_level_name(1), "ARM C");
    EXPECT_STREQ(cpu_level_name(0), "Unspecified");
    EXPECT_STREQ(cpu_level_name(16), "Unspecified");
}

// Two empty kernels with distinct addresses, so a match tells which entry was taken.
void kernel_a(const img::img_descriptor&, const img::img_descriptor&, const transform_params&) {}
void kernel_b(const img::img_descriptor&, const img::img_descriptor&, const transform_params&) {}

TEST(CpuTables, EntryMatcherSizeRules)
{
    // Each entry holds destination, source, four size numbers and a kernel; the cases show the
    // third and fourth acting as width and height steps: BGR4 from YUY2 refuses width 641, and
    // I420 from Y800 refuses heights 1 and 3 but takes width 641.
    const conversion_entry entries[] = {
        {img::make_fourcc("Y800"), img::make_fourcc("BGR3"), 1, 1, 1, 1, kernel_a},
        {img::make_fourcc("BGR4"), img::make_fourcc("YUY2"), 2, 1, 2, 1, kernel_a},
        {img::make_fourcc("I420"), img::make_fourcc("Y800"), 2, 2, 1, 2, kernel_a},
        {img::make_fourcc("BGR3"), img::make_fourcc("BGR4"), 1, 1, 1, 1, nullptr},  // no kernel: never matches
        {img::make_fourcc("BGR3"), img::make_fourcc("BGR4"), 1, 1, 1, 1, kernel_b},
        {img::make_fourcc("RAW1"), img::make_fourcc("RAW2"), 1, 1, 0, 1, kernel_a},  // a step of 0 is a table fault
    };
    const std::size_t n = std::size(entries);
    auto find = [&](const char* dst, int32_t dw, int32_t dh, const char* src, int32_t sw, int32_t sh) {
        return find_conversion_entry(entries, n, img::make_img_type(img::make_fourcc(dst), dw, dh), img::make_img_type(img::make_fourcc(src), sw, sh));
    };
    // Source and destination sizes must be equal: a source of 640 x 479 finds nothing.
    EXPECT_EQ(find("Y800", 640, 480, "BGR3", 640, 480), &entries[0]);
    EXPECT_EQ(find("Y800", 640, 480, "BGR3", 640, 479), nullptr);
    EXPECT_EQ(find("BGR4", 641, 1, "YUY2", 641, 1), nullptr);
    EXPECT_EQ(find("BGR4", 640, 1, "YUY2", 640, 1), &entries[1]);
    EXPECT_EQ(find("I420", 640, 480, "Y800", 640, 480), &entries[2]);
    EXPECT_EQ(find("I420", 641, 480, "Y800", 641, 480), &entries[2]);
    EXPECT_EQ(find("I420", 640, 1, "Y800", 640, 1), nullptr);
    EXPECT_EQ(find("I420", 640, 3, "Y800", 640, 3), nullptr);
    // Entry 3 lists the same pair without a kernel, so the search passes over it to entry 4.
    EXPECT_EQ(find("BGR3", 4, 4, "BGR4", 4, 4), &entries[4]);
    // RAW1 from RAW2 has a step of 0 and is never found.
    EXPECT_EQ(find("RAW1", 4, 4, "RAW2", 4, 4), nullptr);
    // A count of 0 searches nothing, even though entries are present.
    EXPECT_EQ(find_conversion_entry(entries, 0, img::make_img_type(img::make_fourcc("Y800"), 1, 1),
                                    img::make_img_type(img::make_fourcc("BGR3"), 1, 1)),
              nullptr);
}

} // namespace
} // namespace img_pipe
