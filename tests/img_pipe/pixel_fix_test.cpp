// The r5x1 pixel fix: a model written from the measurement and gain rules gives every pixel of
// images built to land in chosen brightness bins; the bin rule at 4096 and 4097 blocks; gains of
// 1 where every position is alike or nothing is counted; gain 0 for a position of mean 0; the
// sizes that are left alone; and working memory the fix cannot use.

#include "kernel_test_support.h"

#include "kernels_c/pixel_fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace kernel_test;

struct frame
{
    uint32_t fourcc;
    int w, h;
    std::vector<int> px;  // row-major samples

    int& at(int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; }
    int at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

bool is_wide(uint32_t fourcc)
{
    return fourcc == img::make_fourcc("Y16 ");
}

test_image to_image(const frame& f)
{
    std::vector<uint8_t> bytes;
    for (int v : f.px) {
        if (is_wide(f.fourcc)) {
            put_u16(bytes, static_cast<uint16_t>(v));
        } else {
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    return make_source(f.fourcc, f.w, f.h, bytes);
}

std::vector<int> samples_of(const img::img_descriptor& image)
{
    const std::vector<uint8_t> bytes = content(image);
    std::vector<int> out;
    if (is_wide(image.fourcc)) {
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            out.push_back(get_u16(&bytes[i]));
        }
    } else {
        out.assign(bytes.begin(), bytes.end());
    }
    return out;
}

// Position of a pixel in the 2-wide, 4-high pattern.
int position(int x, int y)
{
    return 2 * (y % 4) + x % 2;
}

struct model_result
{
    std::vector<int> px;
    float gains[256][8];
};

// The fix from its rules: tile levels from each 4x8 tile's first 2x4 block; bins of 32 levels
// below 240; bins 1..6 need more than 4096 blocks, bins 0 and 7 hold the frame's means; gains
// are the largest mean over each mean, interpolated over the bins and then over the levels;
// pixels are multiplied and truncated.
model_result model_fix(const frame& f)
{
    model_result r{f.px, {}};
    const int shift = is_wide(f.fourcc) ? 11 : 3;
    const int max = is_wide(f.fourcc) ? 65535 : 255;
    uint64_t sums[8][8] = {};
    uint64_t counts[8] = {};
    std::vector<int> tile_level;
    const int tiles_x = (f.w + 3) / 4;
    for (int ty = 0; ty < f.h; ty += 8) {
        for (int tx = 0; tx < f.w; tx += 4) {
            int sum = 0;
            for (int y = ty; y < ty + 4; ++y) {
                for (int x = tx; x < tx + 2; ++x) {
                    sum += f.at(x, y);
                }
            }
            const int level = sum >> shift;
            tile_level.push_back(level);
            if (level < 240) {
                for (int y = ty; y < ty + 4; ++y) {
                    for (int x = tx; x < tx + 2; ++x) {
                        sums[level / 32][position(x, y)] += static_cast<uint64_t>(f.at(x, y));
                    }
                }
                ++counts[level / 32];
            }
        }
    }
    uint64_t means[8][8] = {};
    bool valid[8] = {};
    uint64_t all_count = 0;
    for (uint64_t c : counts) {
        all_count += c;
    }
    for (int k = 0; k < 8; ++k) {
        uint64_t all = 0;
        for (int b = 0; b < 8; ++b) {
            all += sums[b][k];
        }
        means[0][k] = means[7][k] = all_count == 0 ? 255 : all / all_count;
    }
    valid[0] = valid[7] = true;
    for (int b = 1; b <= 6; ++b) {
        valid[b] = counts[b] > 4096;
        for (int k = 0; k < 8 && valid[b]; ++k) {
            means[b][k] = sums[b][k] / counts[b];
        }
    }
    float gain[8][8] = {};
    for (int b = 0; b < 8; ++b) {
        if (valid[b]) {
            const uint64_t ref = *std::max_element(std::begin(means[b]), std::end(means[b]));
            for (int k = 0; k < 8; ++k) {
                gain[b][k] = means[b][k] == 0 ? 0.0f : static_cast<float>(ref) / static_cast<float>(means[b][k]);
            }
        }
    }
    for (int i = 1; i <= 6; ++i) {
        if (valid[i]) {
            continue;
        }
        int below = 0;
        for (int n = i - 1; n >= 1; --n) {
            if (valid[n]) {
                below = n;
                break;
            }
        }
        int above = 7;
        for (int u = i + 1; u <= 7; ++u) {
            if (valid[u]) {
                above = u;
                break;
            }
        }
        const int pn = below == 0 ? -1 : below;
        const int pu = above == 7 ? 8 : above;
        for (int k = 0; k < 8; ++k) {
            gain[i][k] = gain[above][k] * static_cast<float>(i - pn) / static_cast<float>(pu - pn) +
                         gain[below][k] * static_cast<float>(pu - i) / static_cast<float>(pu - pn);
        }
    }
    for (int j = 0; j < 256; ++j) {
        const float fj = static_cast<float>(j) * 0.03125f;
        const int lo = static_cast<int>(fj);
        const int hi = std::min(lo + 1, 7);
        const float t = fj - static_cast<float>(lo);
        for (int k = 0; k < 8; ++k) {
            r.gains[j][k] = gain[hi][k] * t + gain[lo][k] * (1.0f - t);
        }
    }
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            const int level = tile_level[static_cast<std::size_t>((y / 8) * tiles_x + x / 4)];
            const float v = static_cast<float>(f.at(x, y)) * r.gains[level][position(x, y)];
            r.px[static_cast<std::size_t>(y * f.w + x)] =
                static_cast<int>(std::trunc(std::clamp(v, 0.0f, static_cast<float>(max))));
        }
    }
    return r;
}

// Working memory as the routines give it: 32-byte aligned, of the size the pipeline reserves.
struct scratch
{
    explicit scratch(const img::img_type& type, std::size_t bytes = 0)
        : size(bytes != 0 ? bytes : static_cast<std::size_t>(img_pipe::r5x1_state_bytes(type))),
          memory(new(std::align_val_t{32}) uint8_t[size + 64])
    {
    }
    ~scratch() { ::operator delete[](memory, std::align_val_t{32}); }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    img_pipe::transform_params params(std::size_t offset = 0) const
    {
        img_pipe::transform_params p{};
        p.scratch = memory + offset;
        p.scratch_bytes = size;
        return p;
    }

    std::size_t size;
    uint8_t* memory;
};

// Runs the fix on a copy of the frame; returns the samples and the state's gain table.
std::pair<std::vector<int>, const img_pipe::r5x1_fix_state*> run_fix(const frame& f, scratch& memory)
{
    test_image image = bottom_up_copy(to_image(f));
    const img::img_descriptor view = image.flipped();
    img_pipe::apply_r5x1_pixelfix_slot(view, memory.params(), view);
    EXPECT_TRUE(guards_intact(image));
    return {samples_of(view), reinterpret_cast<const img_pipe::r5x1_fix_state*>(memory.memory)};
}

frame make_frame(const char* fourcc, int w, int h, int fill = 0)
{
    return {img::make_fourcc(fourcc), w, h, std::vector<int>(static_cast<std::size_t>(w * h), fill)};
}

TEST(PixelFix, EqualsTheModel)
{
    std::mt19937 rng(5);
    struct fix_case
    {
        const char* fourcc;
        int w, h;
        int lo, hi;
    };
    const fix_case cases[] = {
        {"Y800", 6, 8, 0, 255}, {"Y800", 64, 40, 20, 230}, {"Y800", 30, 12, 100, 140},
        {"Y16 ", 16, 16, 0, 65535}, {"Y16 ", 22, 20, 5000, 60000},
    };
    for (const fix_case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        frame f = make_frame(c.fourcc, c.w, c.h);
        std::uniform_int_distribution<int> value(c.lo, c.hi);
        for (int& v : f.px) {
            v = value(rng);
        }
        scratch memory(img::make_img_type(f.fourcc, f.w, f.h));
        EXPECT_EQ(run_fix(f, memory).first, model_fix(f).px);
    }
}

// Odd columns 10 % darker than even ones: the darker positions get gains of about 1.11, the
// brighter 1; products are truncated.
TEST(PixelFix, DarkerOddColumnsAreBroughtUp)
{
    frame f = make_frame("Y800", 64, 32);
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            // Odd columns alternate 85 and 95 by tile row, so their mean is 90.
            f.at(x, y) = x % 2 == 0 ? 100 : ((y / 8) % 2 == 0 ? 85 : 95);
        }
    }
    scratch memory(img::make_img_type(f.fourcc, f.w, f.h));
    const auto [out, state] = run_fix(f, memory);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(state->gain_table[95][k], k % 2 == 0 ? 1.0f : 100.0f / 90.0f, 1e-6f) << k;
    }
    EXPECT_EQ(out, model_fix(f).px);
    EXPECT_EQ(out[1], 94);              // 85 x 1.111 = 94.4
    EXPECT_EQ(out[8 * 64 + 1], 105);    // 95 x 1.111 = 105.6
    EXPECT_EQ(out[0], 100);
}

// Bins 1..6 count only with more than 4096 blocks: a bin of 4096 takes the gains interpolated
// from the frame's means, one of 4097 its own.
TEST(PixelFix, BinOfMoreThan4096BlocksKeepsItsOwnGains)
{
    for (int blocks : {4096, 4097}) {
        SCOPED_TRACE(blocks);
        // 64 tiles a row, 129 tile rows: tiles in reading order are bright (level 250, not
        // counted) unless chosen for population A (level 96, the first of bin 3: even 102, odd
        // 90) or B (bin 6: flat 200).
        frame f = make_frame("Y800", 256, 1032);
        int tile = 0;
        for (int ty = 0; ty < f.h; ty += 8) {
            for (int tx = 0; tx < f.w; tx += 4, ++tile) {
                for (int y = ty; y < ty + 8; ++y) {
                    for (int x = tx; x < tx + 4; ++x) {
                        int v = 250;
                        if (tile < blocks) {
                            v = x % 2 == 0 ? 102 : 90;
                        } else if (tile < blocks + 3000) {
                            v = 200;
                        }
                        f.at(x, y) = v;
                    }
                }
            }
        }
        scratch memory(img::make_img_type(f.fourcc, f.w, f.h));
        const auto [out, state] = run_fix(f, memory);
        const model_result model = model_fix(f);
        EXPECT_EQ(out, model.px);
        // At level 96 the table holds bin 3's gains.
        const float odd_gain = state->gain_table[96][1];
        if (blocks == 4097) {
            EXPECT_EQ(odd_gain, 102.0f / 90.0f);
        } else {
            // The frame's means: even (4096 x 102 + 3000 x 200) / 7096 = 143, odd 136.
            EXPECT_NEAR(odd_gain, 143.0f / 136.0f, 1e-6f);
        }
    }
}

// Alike positions, or no block below level 240, give gains of exactly 1: nothing changes.
TEST(PixelFix, UniformOrUncountedFramesAreUnchanged)
{
    const frame frames[] = {
        make_frame("Y800", 40, 24, 77), make_frame("Y800", 40, 24, 250), make_frame("Y16 ", 24, 16, 30000),
        make_frame("Y16 ", 24, 16, 62000), make_frame("Y800", 8, 8, 0),
    };
    for (const frame& f : frames) {
        SCOPED_TRACE(img::fourcc_text(f.fourcc) + " " + std::to_string(f.px[0]));
        scratch memory(img::make_img_type(f.fourcc, f.w, f.h));
        const auto [out, state] = run_fix(f, memory);
        EXPECT_EQ(out, f.px);
        for (int j = 0; j < 256; ++j) {
            for (int k = 0; k < 8; ++k) {
                if (f.px[0] != 0) {
                    ASSERT_EQ(state->gain_table[j][k], 1.0f) << j << " " << k;
                }
            }
        }
    }
}

// A position whose mean is 0 gets gain 0: its pixels outside the measured blocks become 0.
TEST(PixelFix, PositionOfMeanZeroGetsGainZero)
{
    frame f = make_frame("Y800", 8, 8, 60);
    f.at(0, 0) = 0;  // position 0 of the tiles' measured blocks
    f.at(4, 0) = 0;
    scratch memory(img::make_img_type(f.fourcc, f.w, f.h));
    const auto [out, state] = run_fix(f, memory);
    EXPECT_EQ(state->gain_table[52][0], 0.0f);
    EXPECT_EQ(out[2], 0);          // position 0 of the second block of the first tile
    EXPECT_EQ(out[4 * 8 + 0], 0);  // position 0 of the block below
    EXPECT_EQ(out[1], 60);
    EXPECT_EQ(out, model_fix(f).px);
}

// Odd widths and heights that are not a multiple of 4 are left alone, and so is an image whose
// working memory is too small or not aligned for the state.
TEST(PixelFix, SizesAndMemoryItCannotUseLeaveTheImage)
{
    std::mt19937 rng(1);
    struct size_case
    {
        int w, h;
        bool processed;
    };
    for (const size_case& c : {size_case{6, 8, true}, size_case{7, 8, false}, size_case{6, 6, false},
                               size_case{6, 4, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        frame f = make_frame("Y800", c.w, c.h);
        std::uniform_int_distribution<int> value(0, 200);
        for (int& v : f.px) {
            v = value(rng);
        }
        scratch memory(img::make_img_type(f.fourcc, f.w, f.h));
        const std::vector<int> out = run_fix(f, memory).first;
        EXPECT_EQ(out, c.processed ? model_fix(f).px : f.px);
    }

    frame f = make_frame("Y800", 16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            f.at(x, y) = x % 2 == 0 ? 120 : 80;
        }
    }
    const img::img_type type = img::make_img_type(f.fourcc, f.w, f.h);
    const std::size_t needed = static_cast<std::size_t>(img_pipe::r5x1_state_bytes(type));
    EXPECT_EQ(needed, ((16u / 8 + 1) * (16u / 4 + 1) + 2196) * 4);
    scratch small(type, needed - 4);
    EXPECT_EQ(run_fix(f, small).first, f.px);
    scratch enough(type, needed + 64);
    test_image image = to_image(f);
    img_pipe::apply_r5x1_pixelfix(image.desc, enough.params(4));  // misaligned
    EXPECT_EQ(samples_of(image.desc), f.px);
    img_pipe::apply_r5x1_pixelfix(image.desc, enough.params(8));
    EXPECT_EQ(samples_of(image.desc), model_fix(f).px);
}

} // namespace
