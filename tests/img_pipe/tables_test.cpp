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

std::vector<uint32_t> fccs(std::initializer_list<const char*> codes)
{
    std::vector<uint32_t> out;
    for (const char* c : codes) {
        out.push_back(img::make_fourcc(c));
    }
    return out;
}

TEST(FormatTables, RowLookups)
{
    struct row
    {
        const char* dst;
        const char* src;
        int want;  // 1-based row, 0: none
    };
    const row rows[] = {
        {"BGR4", "BA81", 11}, {"RAW1", "BA81", 41}, {"RAW1", "BA10", 37}, {"RAW2", "BA10", 49},
        {"BGR4", "BGR4", 60}, {"I420", "Y16 ", 4},  {"BGR3", "Y16 ", 0},  {"Y800", "Y12p", 8},
        {"RGB6", "BG16", 19}, {"BGR3", "BG12", 26}, {"YV12", "GBAp", 30}, {"Y16 ", "RGDP", 79},
        {"BGR4", "P280", 87}, {"PPB2", "P2Cp", 91}, {"BGR4", "PWL3", 59}, {"YUY2", "BGR4", 0},
        {"BGR3", "YV12", 56}, {"Y800", "Y411", 64},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.src << " -> " << r.dst);
        const auto index = conversion_row_index(img::make_fourcc(r.dst), img::make_fourcc(r.src));
        EXPECT_EQ(index ? static_cast<int>(*index) + 1 : 0, r.want);
    }
    EXPECT_EQ(conversion_rows().size(), 91u);
    EXPECT_EQ(inplace_rows().size(), 13u);
    EXPECT_FALSE(inplace_row_index(0));
    EXPECT_FALSE(inplace_row_index(img::make_fourcc("Y10 ")));
    EXPECT_EQ(inplace_row_index(img::make_fourcc("BA81")), 0u);
    EXPECT_EQ(inplace_row_index(img::make_fourcc("BG16")), 1u);
    EXPECT_EQ(inplace_row_index(img::make_fourcc("GRDP")), 8u);
    EXPECT_EQ(inplace_row_index(img::make_fourcc("Y1DP")), 11u);
    EXPECT_EQ(inplace_row_index(img::make_fourcc("Y411")), 12u);
}

TEST(FormatTables, RowsWithoutARoutineFindNothing)
{
    // Until a routine family sets its factory, its rows do not install anything.
    for (const conversion_row& r : conversion_rows()) {
        if (r.factory == nullptr) {
            const img::img_type src = img::make_img_type(r.src_fourccs[0], 64, 64);
            const img::img_type dst = img::make_img_type(r.dst_fourccs[0], 64, 64);
            const transform_lookup found = find_conversion_row(dst, src);
            EXPECT_FALSE(found.found && found.record.binary_routine == nullptr);
        }
    }
    EXPECT_FALSE(find_inplace_row(img::make_img_type(0, 8, 8)).found);
}

TEST(FormatTables, SupportedDestinations)
{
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
    EXPECT_EQ(supported_sources(img::make_fourcc("RGf0")), fccs({"PWL1", "PWL2", "PWL3"}));
    EXPECT_EQ(supported_sources(img::make_fourcc("Y16 ")).front(), img::make_fourcc("Y16 "));
    const std::vector<uint32_t> sources = supported_sources(0);
    EXPECT_EQ(std::set<uint32_t>(sources.begin(), sources.end()).size(), sources.size());
    const std::vector<uint32_t> inplace = inplace_formats();
    EXPECT_EQ(inplace.size(), 4u + 32u + 2u + 2u + 3u + 3u);
    EXPECT_EQ(inplace.front(), img::make_fourcc("BA81"));
    EXPECT_EQ(inplace.back(), img::make_fourcc("Y411"));
}

TEST(FormatTables, Capabilities)
{
    using caps = capability_bytes;
    EXPECT_EQ(pair_capabilities(img::make_fourcc("BGR4"), img::make_fourcc("P280")), (caps{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(pair_capabilities(img::make_fourcc("BGR4"), img::make_fourcc("P180")), (caps{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(pair_capabilities(img::make_fourcc("RAW1"), img::make_fourcc("BA81")), (caps{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pair_capabilities(img::make_fourcc("BGR4"), img::make_fourcc("PWL1")), (caps{1, 1, 1, 1, 1, 1, 1, 0, 0, 1}));
    EXPECT_EQ(pair_capabilities(img::make_fourcc("YUY2"), img::make_fourcc("YUY2")), (caps{0, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pair_capabilities(img::make_fourcc("BGR4"), img::make_fourcc("Y12P")), (caps{0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(pair_capabilities(img::make_fourcc("BGR3"), img::make_fourcc("RGB6")), caps{});
    EXPECT_FALSE(pair_capabilities(img::make_fourcc("BGR3"), img::make_fourcc("Y16 ")));
    EXPECT_EQ(inplace_capabilities(img::make_fourcc("UYVY")), std::nullopt);
    EXPECT_EQ(inplace_capabilities(img::make_fourcc("Y412")), (caps{0, 0, 1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(is_known_fourcc(img::make_fourcc("Y800")));
    EXPECT_FALSE(is_known_fourcc(img::make_fourcc("MJPG")));
    EXPECT_EQ(fourcc_bits_per_pixel(img::make_fourcc("Y10P")), 10);
}

// Counts of the generic table and the entries of its 32 spans.
TEST(CpuTables, GenericTable)
{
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
            EXPECT_GE(e.width_step, 1);
            EXPECT_GE(e.height_step, 1);
            pairs.insert({e.dst_fourcc, e.src_fourcc});
        }
    }
    EXPECT_EQ(entries, 110u);
    EXPECT_EQ(pairs.size(), 110u);
    // Spans hold their entries in the listed order.
    const entry_span span16 = t.transform_image_entry_spans[15]();
    ASSERT_EQ(span16.size(), 4u);
    EXPECT_EQ(span16[1].src_fourcc, img::make_fourcc("UYVY"));
    EXPECT_EQ(span16[1].dst_fourcc, img::make_fourcc("BGR4"));
    EXPECT_EQ(span16[0].width_step, 2);
    const entry_span span19 = t.transform_image_entry_spans[18]();
    EXPECT_EQ(span19[0].min_height, 2);
    EXPECT_EQ(span19[0].width_step, 1);
    EXPECT_EQ(span19[0].height_step, 2);
}

TEST(CpuTables, LevelsForMasks)
{
    EXPECT_EQ(cpu_levels_for_mask(15), (std::vector<uint32_t>{8, 1}));
    EXPECT_EQ(cpu_levels_for_mask(), (std::vector<uint32_t>{8, 1}));
    EXPECT_EQ(cpu_levels_for_mask(1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(cpu_levels_for_mask(8), (std::vector<uint32_t>{8}));
    EXPECT_EQ(cpu_levels_for_mask(0), (std::vector<uint32_t>{}));
    EXPECT_EQ(build_cpu_level_tables(9).size(), 2u);
    EXPECT_EQ(get_default_cpu_level_mask(), 15u);
    EXPECT_EQ(default_level_mask(), 15u);
    EXPECT_EQ(get_neon_a64_function_table().level, 8u);
}

TEST(CpuTables, LevelNames)
{
    EXPECT_STREQ(cpu_level_name(9), "ARMv8 NEON A64");
    EXPECT_STREQ(cpu_level_name(15), "ARMv8 NEON A64");
    EXPECT_STREQ(cpu_level_name(4), "ARMv8 NEON A32");
    EXPECT_STREQ(cpu_level_name(6), "ARMv8 NEON A32");
    EXPECT_STREQ(cpu_level_name(2), "ARMv7 NEON");
    EXPECT_STREQ(cpu_level_name(1), "ARM C");
    EXPECT_STREQ(cpu_level_name(0), "Unspecified");
    EXPECT_STREQ(cpu_level_name(16), "Unspecified");
}

void kernel_a(const img::img_descriptor&, const img::img_descriptor&, const transform_params&) {}
void kernel_b(const img::img_descriptor&, const img::img_descriptor&, const transform_params&) {}

TEST(CpuTables, EntryMatcherSizeRules)
{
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
    EXPECT_EQ(find("Y800", 640, 480, "BGR3", 640, 480), &entries[0]);
    EXPECT_EQ(find("Y800", 640, 480, "BGR3", 640, 479), nullptr);
    EXPECT_EQ(find("BGR4", 641, 1, "YUY2", 641, 1), nullptr);
    EXPECT_EQ(find("BGR4", 640, 1, "YUY2", 640, 1), &entries[1]);
    EXPECT_EQ(find("I420", 640, 480, "Y800", 640, 480), &entries[2]);
    EXPECT_EQ(find("I420", 641, 480, "Y800", 641, 480), &entries[2]);
    EXPECT_EQ(find("I420", 640, 1, "Y800", 640, 1), nullptr);
    EXPECT_EQ(find("I420", 640, 3, "Y800", 640, 3), nullptr);
    EXPECT_EQ(find("BGR3", 4, 4, "BGR4", 4, 4), &entries[4]);
    EXPECT_EQ(find("RAW1", 4, 4, "RAW2", 4, 4), nullptr);
    EXPECT_EQ(find_conversion_entry(entries, 0, img::make_img_type(img::make_fourcc("Y800"), 1, 1),
                                    img::make_img_type(img::make_fourcc("BGR3"), 1, 1)),
              nullptr);
}

} // namespace
} // namespace img_pipe
