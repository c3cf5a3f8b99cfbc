// Every conversion of the generic tier at small sizes: its lookup finds it at its sizes only, it
// agrees with an independent model, reads only the source's bytes, writes every pixel of the
// destination and nothing past a row, does not depend on the direction of either image, and gives
// the same result in row bands.

#include "kernel_test_support.h"

#include "bayer_model.h"
#include "reference_models.h"

#include "format_tables.h"
#include "functions.h"
#include "kernels_c/unpack.h"
#include "transform_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace kernel_test;
using img_pipe::conversion_entry;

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

// Every 10- and 12-bit raw format, one sample per 16-bit word or packed.
std::vector<uint32_t> packed_sources()
{
    std::vector<uint32_t> all;
    for (const uint32_t f : img_pipe::supported_sources(0)) {
        if (img::get_packing_kind(f).kind != img::pack_none) {
            all.push_back(f);
        }
    }
    return all;
}

// Each entry is the one the lookup finds for its pair at its own sizes (no earlier entry shadows
// it), and none is found below its minimum or off its steps.
TEST(KernelTable, EveryEntryIsFoundAtItsSizesAndOnlyThere)
{
    const std::vector<const conversion_entry*> table = table_entries();
    ASSERT_FALSE(table.empty());
    for (const conversion_entry* entry : table) {
        const conversion_entry& e = *entry;
        SCOPED_TRACE(img::fourcc_text(e.src_fourcc) + " -> " + img::fourcc_text(e.dst_fourcc));
        ASSERT_NE(e.kernel, nullptr);
        ASSERT_GE(e.width_step, 1);
        ASSERT_GE(e.height_step, 1);
        const int32_t w = e.min_width;
        const int32_t h = e.min_height;
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w, h), &e);
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w + 2 * e.width_step, h + 2 * e.height_step), &e);
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w - 1, h), nullptr);
        EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w, h - 1), nullptr);
        if (e.width_step > 1) {
            EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w + 1, h), nullptr);
        }
        if (e.height_step > 1) {
            EXPECT_EQ(generic_entry(e.dst_fourcc, e.src_fourcc, w, h + 1), nullptr);
        }
    }
}

// The selectors unpack every raw source to both depths like the bit-position model; the
// operation slots offer their kernels.
TEST(KernelTable, SelectorsUnpackLikeTheModelAndSlotsAreFilled)
{
    const img_pipe::cpu_level_function_table t = img_pipe::get_arm_c_function_table();
    auto select = [&](const img::img_type& d, const img::img_type& s) -> img_pipe::selector_kernel {
        for (img_pipe::conversion_selector selector : t.transform_image_selectors) {
            if (const auto k = selector(d, s)) {
                return k;
            }
        }
        return nullptr;
    };
    std::mt19937 rng(7);
    constexpr int32_t w = 13;  // a partial last group of every packing
    constexpr int32_t h = 2;
    for (const uint32_t src_code : packed_sources()) {
        const int32_t kind = img::get_packing_kind(src_code).kind;
        const test_image src = make_source(src_code, w, h, rng);
        for (const uint32_t dst_code : {img::fourcc::Y16, img::fourcc::RAW1}) {
            SCOPED_TRACE(img::fourcc_text(src_code) + " -> " + img::fourcc_text(dst_code));
            const auto kernel = select(img::make_img_type(dst_code, w, h), img::make_img_type(src_code, w, h));
            ASSERT_NE(kernel, nullptr);
            test_image dst = make_destination(dst_code, w, h);
            kernel(dst.desc, src.desc);
            EXPECT_TRUE(guards_intact(dst));
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* s = src.desc.planes[0].data + y * src.desc.planes[0].pitch;
                const uint8_t* d = dst.desc.planes[0].data + y * dst.desc.planes[0].pitch;
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t v = model_pixel(kind, s, plane_line(src.desc, 0), x) << (16 - sample_bits(kind));
                    ASSERT_EQ(dst_code == img::fourcc::Y16 ? get_u16(d + 2 * x) : d[x], dst_code == img::fourcc::Y16 ? v : v >> 8)
                        << x << "," << y;
                }
            }
        }
    }
    ASSERT_NE(t.apply_brightness_contrast_params, nullptr);
    ASSERT_NE(t.apply_saturation_hue_params, nullptr);
    EXPECT_NE(t.apply_brightness_contrast_params(img::make_img_type(img::fourcc::Y800, 1, 1)), nullptr);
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
    for (const uint32_t src : packed_sources()) {
        for (const uint32_t dst : {img::fourcc::Y16, img::fourcc::RAW1}) {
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

// Converts a random w x h source into a top-down destination, and checks that every pixel byte
// is written, that nothing is written past a row, and that a bottom-up destination and a
// bottom-up source give the same image.
void check_stays_inside_and_ignores_direction(const conversion& c, int32_t w, int32_t h, std::mt19937& rng)
{
    SCOPED_TRACE(testing::Message() << img::fourcc_text(c.src) << " -> " << img::fourcc_text(c.dst) << " " << w << "x"
                                    << h);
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

TEST(KernelSweep, SmallSizesStayInsideTheirImagesAndIgnoreDirection)
{
    std::mt19937 rng(5);
    for (const conversion& c : all_conversions()) {
        for (int32_t h = 1; h <= 5; ++h) {
            for (int32_t w = 1; w <= 9; ++w) {
                if (c.accepts(w, h)) {
                    check_stays_inside_and_ignores_direction(c, w, h, rng);
                }
            }
        }
    }
}

// Rows long enough that a walk against the other image's row order asks for its rows ahead in
// two halves (3,200 pixels), destination rows of 4 KiB and more copied out without asking ahead,
// and rows of 4-byte pixels past the 16 KiB row buffer (4,200).
TEST(KernelSweep, LongRowsStayInsideTheirImagesAndIgnoreDirection)
{
    std::mt19937 rng(6);
    for (const conversion& c : all_conversions()) {
        for (const int32_t w : {3200, 4200}) {
            for (int32_t h = 3; h <= 4; ++h) {
                if (c.accepts(w, h)) {
                    check_stays_inside_and_ignores_direction(c, w, h, rng);
                    break;
                }
            }
        }
    }
}

// Independent per-pixel models of the generic entries: a pixel is its samples (one for grey,
// Bayer and raw; B, G, R and alpha for colour; Y, U and V for YUV), read through the format's
// layout. Formats without a model here (HSV, PWL, 16-bit YUV, 16-bit luma) have their own tests.
using pixel_samples = std::vector<int>;

enum class kind
{
    single,   // grey, Bayer or raw samples
    colour,   // "BGR3", "BGR4", "RGB6"
    yuv,      // 8-bit YUV, packed or planar
    unmodelled,
};

bool is_yuv(uint32_t f)
{
    using namespace img::fourcc;
    return f == YUY2 || f == UYVY || f == Y411 || f == Y412 || f == I420 || f == YV12 || f == YU8p;
}

bool is_bayer(uint32_t f)
{
    using namespace img::fourcc;
    const img::packing_kind p = img::get_packing_kind(f);
    return f == BA81 || f == GBRG || f == GRBG || f == RGGB || f == BG16 || f == GB16 || f == BA16 || f == RG16 ||
           (p.kind != img::pack_none && !p.mono);
}

kind kind_of(uint32_t f)
{
    using namespace img::fourcc;
    if (f == BGR3 || f == BGR4 || f == RGB6) {
        return kind::colour;
    }
    if (is_yuv(f)) {
        return kind::yuv;
    }
    if (f == Y800 || f == Y16 || f == RAW1 || f == RAW2 || is_bayer(f) || img::get_packing_kind(f).kind != img::pack_none) {
        return kind::single;
    }
    return kind::unmodelled;
}

// Significant bits of a sample (8 or 16 for colour, 8 for YUV).
int bits_of(uint32_t f)
{
    const int32_t packing = img::get_packing_kind(f).kind;
    if (packing != img::pack_none) {
        return sample_bits(packing);
    }
    using namespace img::fourcc;
    return f == Y16 || f == RAW2 || f == RGB6 || f == BG16 || f == GB16 || f == BA16 || f == RG16 ? 16 : 8;
}

// Pixels in a YUV group and the byte of each of its lumas, then of U and V.
struct yuv_layout
{
    int pixels;
    int bytes;
    std::array<int, 6> at;
};

yuv_layout layout_of(uint32_t f)
{
    using namespace img::fourcc;
    if (f == YUY2) {
        return {2, 4, {0, 2, 1, 3}};
    }
    if (f == UYVY) {
        return {2, 4, {1, 3, 0, 2}};
    }
    if (f == Y411) {
        return {4, 6, {1, 2, 4, 5, 0, 3}};
    }
    return {4, 6, {0, 1, 3, 4, 2, 5}};  // "Y412"
}

// Whether the pixel of a 4:2:0 image of that size has chroma: an odd last row or column has none.
bool has_chroma(const img::img_descriptor& d, int32_t x, int32_t y)
{
    return x < d.width / 2 * 2 && y < d.height / 2 * 2;
}

pixel_samples read_pixel(const img::img_descriptor& d, int32_t x, int32_t y)
{
    const uint32_t f = d.fourcc;
    const uint8_t* row = row_of(d, y);
    using namespace img::fourcc;
    switch (kind_of(f)) {
    case kind::single: {
        const int32_t packing = img::get_packing_kind(f).kind;
        if (packing != img::pack_none) {
            return {static_cast<int>(model_pixel(packing, row, plane_line(d, 0), x))};
        }
        return {bits_of(f) == 16 ? get_u16(row + 2 * x) : row[x]};
    }
    case kind::colour:
        if (f == RGB6) {
            return {get_u16(row + 8 * x), get_u16(row + 8 * x + 2), get_u16(row + 8 * x + 4), get_u16(row + 8 * x + 6)};
        }
        if (f == BGR4) {
            return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
        }
        return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case kind::yuv: {
        if (f == YU8p) {
            return {row_of(d, y, 0)[x], row_of(d, y, 1)[x], row_of(d, y, 2)[x]};
        }
        if (f == I420 || f == YV12) {
            if (!has_chroma(d, x, y)) {
                return {row[x]};
            }
            const int u = f == I420 ? 1 : 2;
            return {row[x], row_of(d, y / 2, u)[x / 2], row_of(d, y / 2, 3 - u)[x / 2]};
        }
        const yuv_layout l = layout_of(f);
        const uint8_t* g = row + l.bytes * (x / l.pixels);
        return {g[l.at[static_cast<std::size_t>(x % l.pixels)]], g[l.at[static_cast<std::size_t>(l.pixels)]],
                g[l.at[static_cast<std::size_t>(l.pixels) + 1]]};
    }
    case kind::unmodelled:
        break;
    }
    return {};
}

int channel_of_cell(uint32_t bayer, int32_t x, int32_t y, const pixel_samples& bgr)
{
    using img_pipe::test::cell_colour;
    const cell_colour c = img_pipe::test::bayer_cell(img_pipe::test::bayer8_format(img::get_bayer_phase(bayer)), x, y);
    return c == cell_colour::blue ? bgr[0] : c == cell_colour::green ? bgr[1] : bgr[2];
}

int rescale(int v, int from_bits, int to_bits)
{
    return to_bits >= from_bits ? v << (to_bits - from_bits) : v >> (from_bits - to_bits);
}

// The destination pixel the model gives; empty when the pair has no model here.
std::optional<pixel_samples> model(uint32_t dst, const img::img_descriptor& src, int32_t x, int32_t y)
{
    using namespace img::fourcc;
    const uint32_t s = src.fourcc;
    const pixel_samples p = read_pixel(src, x, y);
    const int sb = bits_of(s);
    const int db = bits_of(dst);
    const kind from = kind_of(s);
    const kind to = kind_of(dst);
    if (from == kind::single && to == kind::single) {
        return pixel_samples{rescale(p[0], sb, db)};
    }
    if (from == kind::single && to == kind::colour) {
        const int v = rescale(p[0], sb, db);
        pixel_samples out(3, v);
        if (dst != BGR3) {
            out.push_back((1 << db) - 1);
        }
        return out;
    }
    if (from == kind::single && dst == I420) {
        return has_chroma(src, x, y) ? pixel_samples{rescale(p[0], sb, 8), 128, 128}
                                     : pixel_samples{rescale(p[0], sb, 8)};
    }
    if (from == kind::colour && to == kind::colour && s == RGB6) {
        pixel_samples out{p[0] >> 8, p[1] >> 8, p[2] >> 8};
        if (dst == BGR4) {
            out.push_back(p[3] >> 8);
        }
        return out;
    }
    if (from == kind::colour && to == kind::single) {
        if (is_bayer(dst)) {
            return pixel_samples{rescale(channel_of_cell(dst, x, y, p), sb, db)};
        }
        if (dst == Y800) {
            return pixel_samples{sb == 16 ? img_pipe::test::luma_16bit_to_8bit(p[2], p[1], p[0])
                                  : img_pipe::test::luma_8bit(p[2], p[1], p[0])};
        }
        return std::nullopt;
    }
    if (from == kind::yuv && (to == kind::colour || to == kind::single)) {
        if (dst == Y800) {
            return pixel_samples{p[0]};
        }
        int bgr[3];
        img_pipe::test::yuv_to_bgr(p[0], p[1], p[2], bgr);
        const pixel_samples colour{bgr[0], bgr[1], bgr[2]};
        if (is_bayer(dst)) {
            return pixel_samples{channel_of_cell(dst, x, y, colour)};
        }
        if (dst == BGR3) {
            return colour;
        }
        if (dst == BGR4) {
            return pixel_samples{bgr[0], bgr[1], bgr[2], 255};
        }
        return std::nullopt;
    }
    if (from == kind::yuv && to == kind::yuv) {
        if (dst == YU8p) {
            return p;
        }
        if (dst == I420 && !has_chroma(src, x, y)) {
            return pixel_samples{p[0]};
        }
        if (dst == I420) {
            // Chroma: the mean of the 2 x 2 block, rounded down; a packed source's pixels of a
            // group already share theirs.
            const int32_t x0 = x / 2 * 2;
            const int32_t y0 = y / 2 * 2;
            int u = 0;
            int v = 0;
            const int32_t columns = s == YU8p ? 2 : 1;
            for (int32_t dy = 0; dy < 2; ++dy) {
                for (int32_t dx = 0; dx < columns; ++dx) {
                    const pixel_samples q = read_pixel(src, s == YU8p ? x0 + dx : x, y0 + dy);
                    u += q[1];
                    v += q[2];
                }
            }
            return pixel_samples{p[0], u / (2 * columns), v / (2 * columns)};
        }
        if (s == YU8p) {
            // Packed from 4:4:4: the chroma of the group, averaged and rounded down.
            const int n = layout_of(dst).pixels;
            const int32_t first = x / n * n;
            int u = 0;
            int v = 0;
            for (int k = 0; k < n; ++k) {
                const pixel_samples q = read_pixel(src, first + k, y);
                u += q[1];
                v += q[2];
            }
            return pixel_samples{p[0], u / n, v / n};
        }
    }
    return std::nullopt;
}

// Every entry of the generic table against the models, at every size it takes up to 10 x 6.
TEST(KernelSweep, EveryEntryAgreesWithItsModel)
{
    std::mt19937 rng(8);
    std::size_t modelled = 0;
    for (const conversion_entry* entry : table_entries()) {
        const conversion_entry& e = *entry;
        bool has_model = false;
        for (int32_t h = e.min_height; h <= 6; h += e.height_step) {
            for (int32_t w = e.min_width; w <= 10; w += e.width_step) {
                SCOPED_TRACE(testing::Message() << img::fourcc_text(e.src_fourcc) << " -> "
                                                << img::fourcc_text(e.dst_fourcc) << " " << w << "x" << h);
                const test_image src = make_source(e.src_fourcc, w, h, rng);
                test_image dst = make_destination(e.dst_fourcc, w, h);
                if (!model(e.dst_fourcc, src.desc, 0, 0)) {
                    break;
                }
                has_model = true;
                e.kernel(dst.desc, src.desc, img_pipe::transform_params{});
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        const std::optional<pixel_samples> want = model(e.dst_fourcc, src.desc, x, y);
                        ASSERT_TRUE(want);
                        ASSERT_EQ(read_pixel(dst.desc, x, y), *want) << x << "," << y;
                    }
                }
            }
        }
        modelled += has_model ? 1 : 0;
    }
    // The other 9 (16-bit YUV, HSV, PWL, 16-bit luma) are checked against their own models; an
    // entry that drops out of these models shows here.
    EXPECT_EQ(modelled, 101u);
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
