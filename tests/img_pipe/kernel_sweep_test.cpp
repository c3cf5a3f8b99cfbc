// Every conversion of the generic tier at small sizes: its entry is where the table says, it
// reads only the source's bytes, writes every pixel of the destination and nothing past a row,
// does not depend on the direction of either image, and gives the same result in row bands.

#include "kernel_test_support.h"

#include "functions.h"
#include "kernels_c/unpack.h"
#include "transform_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using img_pipe::conversion_entry;

// The entries of the generic table's 32 spans, span by span, each in its order.
struct listed_entry
{
    const char* src;
    const char* dst;
    int32_t min_width = 1;
    int32_t min_height = 1;
    int32_t width_step = 1;
    int32_t height_step = 1;
};

std::vector<listed_entry> listed_entries()
{
    struct span_rows
    {
        std::vector<const char*> pairs;  // source, destination, source, destination ...
        int32_t min_w = 1, min_h = 1, step_w = 1, step_h = 1;
    };
    const std::vector<span_rows> spans = {
        {{"RGB6", "BGR3", "RGB6", "BGR4"}},
        {{"RGB6", "BG16", "RGB6", "GB16", "RGB6", "BA16", "RGB6", "RG16"}},
        {{"RGB6", "BG10", "RGB6", "GB10", "RGB6", "BA10", "RGB6", "RG10"}},
        {{"RGB6", "BG12", "RGB6", "GB12", "RGB6", "BA12", "RGB6", "RG12"}},
        {{"RGB6", "GRAp", "RGB6", "RGAp", "RGB6", "GBAp", "RGB6", "BGAp", "RGB6", "GRAP", "RGB6", "RGAP", "RGB6",
          "GBAP", "RGB6", "BGAP"},
         4,
         1,
         4,
         1},
        {{"RGB6", "GRCP", "RGB6", "RGCP", "RGB6", "GBCP", "RGB6", "BGCP", "RGB6", "GRDP", "RGB6", "RGDP",
          "RGB6", "GBDP", "RGB6", "BGDP", "RGB6", "GRCp", "RGB6", "RGCp", "RGB6", "GBCp", "RGB6", "BGCp"},
         2,
         1,
         2,
         1},
        {{"BGR3", "BA81", "BGR3", "GBRG", "BGR3", "RGGB", "BGR3", "GRBG", "BGR4", "BA81", "BGR4", "GBRG", "BGR4",
          "RGGB", "BGR4", "GRBG"}},
        {{"Y16 ", "Y12p", "Y16 ", "Y1DP", "Y16 ", "Y12P"}, 2, 1, 2, 1},
        {{"Y16 ", "Y10p", "Y16 ", "Y10P"}, 4, 1, 4, 1},
        {{"YU8p", "BA81", "YU8p", "GBRG", "YU8p", "RGGB", "YU8p", "GRBG"}},
        {{"YU8p", "I420"}, 2, 2, 2, 2},
        {{"YU8p", "BGR4", "YU8p", "BGR3"}},
        {{"YU8p", "Y800"}},
        {{"YUY2", "YU8p", "YU8p", "YUY2"}, 2, 1, 2, 1},
        {{"YUY2", "I420"}, 2, 2, 2, 2},
        {{"YUY2", "BGR4", "UYVY", "BGR4", "YUY2", "BGR3", "UYVY", "BGR3"}, 2, 1, 2, 1},
        {{"YUY2", "Y800", "UYVY", "Y800"}, 2, 1, 2, 1},
        {{"I420", "BGR4", "I420", "BGR3"}, 2, 2, 2, 2},
        {{"Y800", "I420", "I420", "Y800"}, 2, 2, 1, 2},
        {{"Y412", "I420", "Y411", "I420"}, 4, 2, 4, 2},
        {{"Y411", "BGR4", "Y412", "BGR4", "Y411", "BGR3", "Y412", "BGR3"}, 4, 1, 4, 1},
        {{"Y411", "Y800", "Y412", "Y800"}, 4, 1, 4, 1},
        {{"Y412", "YU8p", "YU8p", "Y412", "Y411", "YU8p", "YU8p", "Y411"}, 4, 1, 4, 1},
        {{"YUGp", "RGB6", "YUGp", "BGR4", "YUGp", "BGR3"}},
        {{"Y800", "BGR3", "Y800", "BGR4", "Y800", "RGB6"}},
        {{"Y16 ", "BGR3", "Y16 ", "BGR4", "Y16 ", "RGB6"}},
        {{"HSV4", "BGR4", "HSV3", "BGR4"}},
        {{"PWL2", "RGf0", "PWL1", "RGf0", "PWL3", "RGf0"}},
        {{"BA81", "BG16", "GBRG", "GB16", "RGGB", "RG16", "GRBG", "BA16", "Y800", "Y16 ", "RAW1", "RAW2"}},
        {{"BG16", "BA81", "GB16", "GBRG", "RG16", "RGGB", "BA16", "GRBG", "Y16 ", "Y800", "RAW2", "RAW1"}},
        {{"BGR3", "Y800", "BGR4", "Y800", "RGB6", "Y800"}},
        {{"RGB6", "Y16 "}},
    };
    std::vector<listed_entry> all;
    for (const span_rows& s : spans) {
        for (std::size_t i = 0; i + 1 < s.pairs.size(); i += 2) {
            all.push_back({s.pairs[i], s.pairs[i + 1], s.min_w, s.min_h, s.step_w, s.step_h});
        }
    }
    return all;
}

// The generic table's entries in span order.
std::vector<const conversion_entry*> table_entries()
{
    std::vector<const conversion_entry*> all;
    for (img_pipe::entry_span_function span : img_pipe::get_arm_c_function_table().transform_image_entry_spans) {
        for (const conversion_entry& e : span()) {
            all.push_back(&e);
        }
    }
    return all;
}

TEST(KernelTable, EntriesStandAsListedAndAreFoundAtTheirSizes)
{
    const std::vector<listed_entry> listed = listed_entries();
    const std::vector<const conversion_entry*> table = table_entries();
    ASSERT_EQ(table.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const listed_entry& l = listed[i];
        const conversion_entry& e = *table[i];
        SCOPED_TRACE(testing::Message() << "#" << i << " " << l.src << " -> " << l.dst);
        EXPECT_EQ(e.src_fourcc, img::make_fourcc(l.src));
        EXPECT_EQ(e.dst_fourcc, img::make_fourcc(l.dst));
        EXPECT_EQ(e.min_width, l.min_width);
        EXPECT_EQ(e.min_height, l.min_height);
        EXPECT_EQ(e.width_step, l.width_step);
        EXPECT_EQ(e.height_step, l.height_step);
        EXPECT_NE(e.kernel, nullptr);
        // Found at the smallest size and at two steps more, by this very entry.
        const int32_t w = l.min_width;
        const int32_t h = l.min_height;
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w, h), &e);
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w + 2 * l.width_step, h + 2 * l.height_step), &e);
        // Not found below the minimum or off the step.
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w - 1, h), nullptr);
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w, h - 1), nullptr);
        if (l.width_step > 1) {
            EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w + 1, h), nullptr);
        }
        if (l.height_step > 1) {
            EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w, h + 1), nullptr);
        }
    }
}

TEST(KernelTable, OperationSlotsAndSelectors)
{
    const img_pipe::cpu_level_function_table t = img_pipe::get_arm_c_function_table();
    ASSERT_EQ(t.transform_image_selectors.size(), 3u);
    EXPECT_EQ(t.transform_image_selectors[0], img_pipe::select_unpack_to_16bit);
    EXPECT_EQ(t.transform_image_selectors[1], img_pipe::select_unpack_to_8bit);
    ASSERT_NE(t.apply_brightness_contrast_params, nullptr);
    ASSERT_NE(t.apply_saturation_hue_params, nullptr);
    EXPECT_NE(t.apply_brightness_contrast_params(img::make_img_type(img::make_fourcc("Y800"), 1, 1)), nullptr);
    EXPECT_NE(t.apply_saturation_hue_params(img::make_img_type(img::make_fourcc("YU8p"), 1, 1)), nullptr);
}

// One conversion to check: the kernel as the pipeline would call it.
struct conversion
{
    uint32_t src = 0;
    uint32_t dst = 0;
    std::function<void(const img::img_descriptor&, const img::img_descriptor&)> run;
    std::function<bool(int32_t, int32_t)> accepts;
};

std::vector<conversion> all_conversions()
{
    std::vector<conversion> all;
    for (const conversion_entry* entry : table_entries()) {
        const conversion_entry& e = *entry;
        if (e.kernel == nullptr) {
            continue;
        }
        all.push_back({e.src_fourcc, e.dst_fourcc,
                       [k = e.kernel](const img::img_descriptor& d, const img::img_descriptor& s) {
                           k(d, s, img_pipe::transform_params{});
                       },
                       [e](int32_t w, int32_t h) {
                           const img::img_type d = img::make_img_type(e.dst_fourcc, w, h);
                           const img::img_type s = img::make_img_type(e.src_fourcc, w, h);
                           return img_pipe::find_conversion_entry(&e, 1, d, s) != nullptr;
                       }});
    }
    // The unpack selectors take every width; pair each packed source with both depths.
    const char* packed[] = {"Y10 ", "BG10", "GB10", "BA10", "RG10", "Y10P", "BGAP", "GBAP", "GRAP",
                            "RGAP", "Y10p", "BGAp", "GBAp", "GRAp", "RGAp", "Y12 ", "BG12", "GB12",
                            "BA12", "RG12", "Y1DP", "BGDP", "GBDP", "GRDP", "RGDP", "Y12P", "BGCP",
                            "GBCP", "GRCP", "RGCP", "Y12p", "BGCp", "GBCp", "GRCp", "RGCp"};
    for (const char* s : packed) {
        for (const char* d : {"Y16 ", "RAW1"}) {
            const uint32_t src = img::make_fourcc(s);
            const uint32_t dst = img::make_fourcc(d);
            all.push_back({src, dst,
                           [src, dst](const img::img_descriptor& di, const img::img_descriptor& si) {
                               const auto k =
                                   img_pipe::is_unpack_16bit_destination(dst)
                                       ? img_pipe::select_unpack_to_16bit(img::img_type_of(di), img::img_type_of(si))
                                       : img_pipe::select_unpack_to_8bit(img::img_type_of(di), img::img_type_of(si));
                               ASSERT_NE(k, nullptr) << img::fourcc_text(src);
                               k(di, si);
                           },
                           [](int32_t, int32_t) { return true; }});
        }
    }
    return all;
}

TEST(KernelSweep, SmallSizesStayInsideTheirImagesAndIgnoreDirection)
{
    std::mt19937 rng(5);
    for (const conversion& c : all_conversions()) {
        for (int32_t h = 1; h <= 5; ++h) {
            for (int32_t w = 1; w <= 9; ++w) {
                if (!c.accepts(w, h)) {
                    continue;
                }
                SCOPED_TRACE(testing::Message()
                             << img::fourcc_text(c.src) << " -> " << img::fourcc_text(c.dst) << " " << w << "x" << h);
                const test_image src = make_source(c.src, w, h, rng);
                test_image top_down = make_destination(c.dst, w, h, 0xA5);
                c.run(top_down.desc, src.desc);
                EXPECT_TRUE(guards_intact(top_down));
                const std::vector<uint8_t> want = content(top_down.desc);

                // Every pixel byte is written.
                test_image other_fill = make_destination(c.dst, w, h, 0x5A);
                c.run(other_fill.desc, src.desc);
                EXPECT_EQ(content(other_fill.desc), want);

                // A bottom-up destination holds the same image.
                test_image bottom_up = make_destination(c.dst, w, h);
                c.run(bottom_up.flipped(), src.desc);
                EXPECT_TRUE(guards_intact(bottom_up));
                EXPECT_EQ(content(bottom_up.flipped()), want);

                // So does a conversion from a bottom-up source.
                const test_image src_bottom_up = bottom_up_copy(src);
                test_image from_bottom_up = make_destination(c.dst, w, h);
                c.run(from_bottom_up.desc, src_bottom_up.flipped());
                EXPECT_EQ(content(from_bottom_up.desc), want);
            }
        }
    }
}

// Row bands of a tall image on a pool give the same bytes as one call on the whole image.
TEST(KernelSweep, RowBandsGiveTheWholeImage)
{
    img_pipe::parallel::worker_thread_pool* pool = img_pipe::parallel::create_work_pool({"sweep", 3, 0, 0, false});
    ASSERT_NE(pool, nullptr);
    img_pipe::transform_state_settings settings;
    settings.pool = pool;
    settings.thread_count = 3;
    img_pipe::transform_state_ptr state(img_pipe::create_transform_state(settings));
    ASSERT_NE(state, nullptr);
    state->tables = std::make_unique<std::vector<img_pipe::cpu_level_function_table>>(
        img_pipe::build_cpu_level_tables(img_pipe::cpu_level::arm_c));
    state->pool.active_threads = 3;  // as a conversion call sets it
    ASSERT_TRUE(state->is_parallel());

    std::mt19937 rng(6);
    constexpr int32_t w = 12;
    constexpr int32_t h = 150;  // bands of a multiple of 4 rows and a remainder
    for (const conversion& c : all_conversions()) {
        if (!c.accepts(w, h)) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << img::fourcc_text(c.src) << " -> " << img::fourcc_text(c.dst));
        const test_image src = make_source(c.src, w, h, rng);
        test_image whole = make_destination(c.dst, w, h);
        c.run(whole.desc, src.desc);
        test_image banded = make_destination(c.dst, w, h);
        EXPECT_TRUE(img_pipe::functions::transform_image(*state, banded.desc, src.desc));
        EXPECT_TRUE(guards_intact(banded));
        EXPECT_EQ(content(banded.desc), content(whole.desc));
    }
    state.reset();
    release_worker_thread_pool(pool);
}

} // namespace
