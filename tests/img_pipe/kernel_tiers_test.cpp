// The kernel tiers against each other: every kernel of the NEON tier next to the generic tier's
// kernel for the same pair or operation, at every width from the kernel's minimum to two vectors
// and a step past it, at one large width, with tight, padded and bottom-up rows, guard bytes
// after every destination row and different bytes in the source's padding (a kernel that reads
// past a row would see them). Where the tiers' rules differ the difference stays inside the
// bound measured for that pair; elsewhere the bytes are equal.
//
// A new kernel of either tier is covered by one line: entries are taken from the tables
// themselves; selectors, finders and operations are listed below.

#include "kernel_test_support.h"

#include "cpu_tables.h"
#include "kernels_c/edge_demosaic.h"
#include "lut_context.h"
#include "tonemapping.h"
#include "transform_state.h"

#include <img/fourcc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace img::fourcc;
using kernel_test::plane_count;
using kernel_test::plane_line;
using kernel_test::plane_rows;
using img_pipe::cpu_level_function_table;
using img_pipe::transform_params;

// --- Images ----------------------------------------------------------------------------------

// Every plane with `padding` bytes after each row, those bytes holding `pad`; rows top-down or
// bottom-up.
struct padded_image
{
    img::img_descriptor desc{};
    std::vector<uint8_t> memory;
    int32_t padding = 0;
    uint8_t pad = 0;

    padded_image(uint32_t fourcc, int32_t w, int32_t h, int32_t padding_bytes, bool bottom_up, uint8_t pad_byte)
        : padding(padding_bytes), pad(pad_byte)
    {
        desc = {fourcc, w, h, 0, 0, {}};
        std::size_t offsets[4] = {};
        std::size_t size = 0;
        for (int p = 0; p < plane_count(fourcc); ++p) {
            offsets[p] = size;
            size += static_cast<std::size_t>(plane_rows(desc, p)) * static_cast<std::size_t>(plane_line(desc, p) + padding);
        }
        memory.assign(std::max<std::size_t>(size, 1), pad);
        for (int p = 0; p < plane_count(fourcc); ++p) {
            const int32_t pitch = plane_line(desc, p) + padding;
            const int32_t rows = plane_rows(desc, p);
            uint8_t* first = memory.data() + offsets[p] + (bottom_up ? static_cast<std::size_t>(rows - 1) * pitch : 0);
            desc.planes[p] = {first, bottom_up ? -pitch : pitch, static_cast<uint32_t>(rows * pitch)};
        }
        desc.data_size = static_cast<uint32_t>(size);
    }

    uint8_t* row(int p, int32_t y) { return desc.planes[p].data + static_cast<std::ptrdiff_t>(y) * desc.planes[p].pitch; }

    // The same pixel bytes as `bytes` (rows of every plane, top-down).
    void set_content(const std::vector<uint8_t>& bytes)
    {
        std::size_t i = 0;
        for (int p = 0; p < plane_count(desc.fourcc); ++p) {
            const int32_t line = plane_line(desc, p);
            for (int32_t y = 0; y < plane_rows(desc, p); ++y) {
                std::memcpy(row(p, y), bytes.data() + i, static_cast<std::size_t>(line));
                i += static_cast<std::size_t>(line);
            }
        }
    }

    bool padding_intact()
    {
        for (int p = 0; p < plane_count(desc.fourcc); ++p) {
            const int32_t line = plane_line(desc, p);
            for (int32_t y = 0; y < plane_rows(desc, p); ++y) {
                const uint8_t* guard = row(p, y) + line;
                if (std::any_of(guard, guard + padding, [this](uint8_t b) { return b != pad; })) {
                    return false;
                }
            }
        }
        return true;
    }
};

bool is_float_format(uint32_t fourcc)
{
    return fourcc == BAf0 || fourcc == GBf0 || fourcc == BGf0 || fourcc == RGf0 || fourcc == MONf || fourcc == RAWf;
}

// Formats whose samples are 16-bit little-endian words.
bool has_16bit_samples(uint32_t fourcc)
{
    return fourcc == Y16 || fourcc == YUGp || fourcc == RGB6 || fourcc == RAW2 || fourcc == BG16 || fourcc == GB16 ||
           fourcc == BA16 || fourcc == RG16;
}

std::vector<uint8_t> random_content(uint32_t fourcc, int32_t w, int32_t h, std::mt19937& rng)
{
    if (is_float_format(fourcc)) {
        // Mostly 0 to 1, some beyond it and below 0.
        std::uniform_real_distribution<float> value(-0.1f, 1.2f);
        std::vector<uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * sizeof(float));
        for (std::size_t i = 0; i < bytes.size(); i += sizeof(float)) {
            const float v = value(rng);
            std::memcpy(bytes.data() + i, &v, sizeof v);
        }
        return bytes;
    }
    const img::img_descriptor shape{fourcc, w, h, 0, 0, {}};
    std::size_t n = 0;
    for (int p = 0; p < plane_count(fourcc); ++p) {
        n += static_cast<std::size_t>(plane_rows(shape, p)) * static_cast<std::size_t>(plane_line(shape, p));
    }
    std::vector<uint8_t> bytes(n);
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(byte(rng));
    }
    return bytes;
}

// A smooth surface with a little noise and a few steps, so that a filter meets flat areas,
// gentle slopes and edges (uniform random bytes are edges everywhere).
std::vector<uint8_t> smooth_content(uint32_t fourcc, int32_t w, int32_t h, std::mt19937& rng)
{
    const bool wide = has_16bit_samples(fourcc);
    std::uniform_int_distribution<int> noise(-3, 3);
    std::vector<uint8_t> bytes;
    const img::img_descriptor shape{fourcc, w, h, 0, 0, {}};
    for (int p = 0; p < plane_count(fourcc); ++p) {
        for (int32_t y = 0; y < plane_rows(shape, p); ++y) {
            for (int32_t x = 0; x < plane_line(shape, p) / (wide ? 2 : 1); ++x) {
                const double v = 120.0 + 50.0 * std::sin(x / 6.0 + p) + 30.0 * std::cos(y / 4.0) +
                                 ((x / 11 + y / 5) % 3 == 0 ? 40.0 : 0.0) + noise(rng);
                const int s = std::clamp(static_cast<int>(v * (wide ? 257.0 : 1.0)), 0, wide ? 65535 : 255);
                bytes.push_back(static_cast<uint8_t>(s));
                if (wide) {
                    bytes.push_back(static_cast<uint8_t>(s >> 8));
                }
            }
        }
    }
    return bytes;
}

using content_fn = std::vector<uint8_t> (*)(uint32_t fourcc, int32_t w, int32_t h, std::mt19937& rng);

// --- Bounds ----------------------------------------------------------------------------------

// NEON minus generic, byte by byte, for each byte position of a pixel (8-bit outputs).
struct bound
{
    int channels = 1;
    std::array<int, 4> lo{};
    std::array<int, 4> hi{};
    float float_difference = 0.0f;  // float outputs: the largest |NEON - generic|
};

// Bounds measured over every input where the rules take three bytes (YUV to colour, colour to
// grey), else on the random images of this test.
constexpr bound exact{};
// The generic tier weights u by 21 in G and adds 31 instead of 32 before its division, which
// rounds toward zero.
constexpr bound yuv_to_bgr3{3, {0, -2, 0, 0}, {1, 3, 1, 0}};
constexpr bound yuv_to_bgr4{4, {0, -2, 0, 0}, {1, 3, 1, 0}};
// Integer weights adding up to 127 against the rounded single-precision luma.
constexpr bound bgr_to_grey{1, {-2}, {0}};
constexpr bound rgb6_to_y16{1, {-4}, {0}};
constexpr bound rgb6_to_grey{1, {-1}, {0}};
// Each product shifted on its own (toward minus infinity) against the sum divided.
constexpr bound chroma_mix{1, {-2}, {0}};
// The 2 x 2 chroma mean rounds down against half up; luma is equal.
constexpr bound mhc_i420{3, {0, -1, -1}, {0, 0, 0}};
// The fused first product changes the last bit of a sum that lies next to an integer.
constexpr bound mhc16_yugp{3, {-1, -1, -1}, {1, 1, 1}};
constexpr bound mhc16_rgb6{4, {-1, -1, -1, 0}, {1, 1, 1, 0}};
constexpr bound mhc16_bgr4{4, {-1, -1, -1, 0}, {1, 1, 1, 0}};
constexpr bound mhc16_y16{1, {-1}, {1}};
// Blends shifted by 8 and the mean as a product by 1310 / 2^15 against divisions by 255 and 25;
// the sharpening gain (up to 6.6) amplifies the denoised value's difference. Bounds over every
// centre, edge strength and 5x5 sum: luma [-16, 1], chroma mean [-1, 0]; 16-bit products by
// single-precision constants against divisions: [-1, 1], chroma equal.
constexpr bound sharpness_y8{1, {-16}, {1}};
constexpr bound sharpness_yu8p{3, {-16, -1, -1}, {1, 0, 0}};
constexpr bound sharpness_y16{1, {-1}, {1}};
constexpr bound sharpness_yugp{3, {-1, 0, 0}, {1, 0, 0}};
// The table index rounded from m x 2730 / 2^13 (16 bits) or m x 21844.998 (float) against the
// mean's index, for the factors of the cases below (steeper curves differ more).
constexpr bound tonemapping_16{1, {-2}, {4}};
constexpr bound tonemapping_float{1, {}, {}, 0.00005f};
// One colour of the YUV rule per pixel.
constexpr bound yuv_to_bayer{1, {-2}, {3}};
// 14-bit fixed point against single precision, measured on a grid and 4 x 10^8 random pixels
// (the 8-bit outputs take the high byte of both).
constexpr bound yuv16_to_rgb6{4, {-2, 0, -2, 0}, {1, 2, 2, 0}};
constexpr bound yuv16_to_bgr3{3, {-1, 0, -1}, {1, 1, 1}};
constexpr bound yuv16_to_bgr4{4, {-1, 0, -1, 0}, {1, 1, 1, 0}};

// --- The cases -------------------------------------------------------------------------------

using run_fn = std::function<void(const img::img_descriptor& dst, const img::img_descriptor& src)>;

// One pair at one size: the NEON kernel and the generic one (or a reference built on it), or
// nothing where a tier has no kernel at that size.
struct tier_pair
{
    run_fn neon;
    run_fn generic;
};

using finder = std::function<tier_pair(int32_t w, int32_t h)>;

struct tier_case
{
    std::string name;
    uint32_t dst;
    uint32_t src;
    finder find;
    bound tolerance = exact;
    int32_t min_width = 1;
    int32_t min_height = 1;
    int32_t width_step = 1;
    int32_t height_step = 1;
    bool neighbourhood = false;  // reads the rows around its own: also checked in row bands
    int32_t vector = 32;         // the kernel's widest step in pixels: widths run to two past the minimum
    content_fn content = random_content;
};

cpu_level_function_table neon_table()
{
    return img_pipe::get_neon_a64_function_table();
}

cpu_level_function_table generic_table()
{
    return img_pipe::get_arm_c_function_table();
}

run_fn as_run(img_pipe::conversion_kernel k, const transform_params& params = {})
{
    if (k.entry != nullptr) {
        return [e = k.entry, params](const img::img_descriptor& d, const img::img_descriptor& s) { e(d, s, params); };
    }
    if (k.selected != nullptr) {
        return [f = k.selected](const img::img_descriptor& d, const img::img_descriptor& s) { f(d, s); };
    }
    return {};
}

run_fn as_run(img_pipe::entry_kernel k, const transform_params& params)
{
    return as_run(img_pipe::conversion_kernel{k, nullptr}, params);
}

// A kernel that may refuse its images must take those of every case.
run_fn as_run(img_pipe::checked_kernel k, const transform_params& params)
{
    if (k == nullptr) {
        return {};
    }
    return [k, params](const img::img_descriptor& d, const img::img_descriptor& s) { EXPECT_TRUE(k(d, s, params)); };
}

// Conversions found through the entry spans and selectors of each tier.
finder conversion_finder(uint32_t dst, uint32_t src)
{
    return [dst, src](int32_t w, int32_t h) {
        const img::img_type d = img::make_img_type(dst, w, h);
        const img::img_type s = img::make_img_type(src, w, h);
        const std::array neon{neon_table()};
        const std::array generic{generic_table()};
        return tier_pair{as_run(img_pipe::find_transform_image_kernel(neon, d, s)),
                         as_run(img_pipe::find_transform_image_kernel(generic, d, s))};
    };
}

// The finders and getters of one pair slot (demosaic, sharpness and denoise, float to 8 bits),
// called with a parameter record.
finder pair_slot_finder(img_pipe::pair_finder cpu_level_function_table::*slot, uint32_t dst, uint32_t src,
                        transform_params params)
{
    return [slot, dst, src, params](int32_t w, int32_t h) {
        const img::img_type d = img::make_img_type(dst, w, h);
        const img::img_type s = img::make_img_type(src, w, h);
        const auto n = neon_table().*slot;
        const auto g = generic_table().*slot;
        return tier_pair{n != nullptr ? as_run(n(d, s), params) : run_fn{},
                         g != nullptr ? as_run(g(d, s), params) : run_fn{}};
    };
}

// The white-balance cell gains as the Part's Q6 rule gives them, applied to an 8-bit Bayer
// result of the generic tier.
uint8_t q6(float g)
{
    const float q = g * 64.0f;
    return !(q > 0.0f) ? 0 : q >= 255.0f ? 255 : static_cast<uint8_t>(q);
}

void apply_cell_gains(const img::img_descriptor& image, uint32_t src_fourcc, const float (&gains)[4])
{
    // Gains R, G of red rows, B, G of blue rows, placed by the source's phase (GB for mono).
    const uint8_t r = q6(gains[0]), gr = q6(gains[1]), b = q6(gains[2]), gb = q6(gains[3]);
    std::array<uint8_t, 4> cells{gb, b, r, gr};
    switch (img::get_bayer_phase(src_fourcc)) {
    case img::bayer_phase::bg: cells = {b, gb, gr, r}; break;
    case img::bayer_phase::gr: cells = {gr, r, b, gb}; break;
    case img::bayer_phase::rg: cells = {r, gr, gb, b}; break;
    default: break;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.planes[0].data + static_cast<std::ptrdiff_t>(y) * image.planes[0].pitch;
        for (int32_t x = 0; x < image.width; ++x) {
            row[x] = static_cast<uint8_t>(std::min(255, row[x] * cells[2 * (y & 1) + (x & 1)] >> 6));
        }
    }
}

// The parameter selectors: white balance on the way to 8 bits, against the generic tier's
// plain conversion followed by the gains.
finder white_balanced_finder(uint32_t dst, uint32_t src, std::array<float, 4> gains)
{
    return [dst, src, gains](int32_t w, int32_t h) {
        const img::img_type d = img::make_img_type(dst, w, h);
        const img::img_type s = img::make_img_type(src, w, h);
        transform_params params{};
        params.wb = true;
        std::copy(gains.begin(), gains.end(), params.wb_gains);
        const std::array neon{neon_table()};
        const std::array generic{generic_table()};
        const run_fn plain = as_run(img_pipe::find_transform_image_kernel(generic, d, s));
        run_fn reference;
        if (plain) {
            reference = [plain, src, params](const img::img_descriptor& dd, const img::img_descriptor& ss) {
                plain(dd, ss);
                apply_cell_gains(dd, src, params.wb_gains);
            };
        }
        return tier_pair{as_run(img_pipe::find_transform_image_params_kernel(neon, d, s), params), reference};
    };
}

// In-place operations of one getter slot, run on a copy of the source as the destination.
finder operation_finder(img_pipe::image_getter cpu_level_function_table::*slot, uint32_t fourcc, transform_params params)
{
    return [slot, fourcc, params](int32_t w, int32_t h) {
        const img::img_type t = img::make_img_type(fourcc, w, h);
        const auto wrap = [&params](img_pipe::image_getter getter, const img::img_type& type) -> run_fn {
            const img_pipe::image_kernel k = getter != nullptr ? getter(type) : nullptr;
            if (k == nullptr) {
                return {};
            }
            return [k, params](const img::img_descriptor& d, const img::img_descriptor& s) {
                for (int p = 0; p < plane_count(s.fourcc); ++p) {
                    for (int32_t y = 0; y < plane_rows(s, p); ++y) {
                        std::memcpy(d.planes[p].data + static_cast<std::ptrdiff_t>(y) * d.planes[p].pitch,
                                    s.planes[p].data + static_cast<std::ptrdiff_t>(y) * s.planes[p].pitch,
                                    static_cast<std::size_t>(plane_line(s, p)));
                    }
                }
                k(d, params);
            };
        };
        return tier_pair{wrap(neon_table().*slot, t), wrap(generic_table().*slot, t)};
    };
}

std::vector<tier_case> tier_cases()
{
    std::vector<tier_case> cases;
    // Every entry of the NEON table, at the entry's own sizes.
    for (img_pipe::entry_span_function span : neon_table().transform_image_entry_spans) {
        for (const img_pipe::conversion_entry& e : span()) {
            if (e.kernel == nullptr) {
                continue;
            }
            const bool yuv_source = e.src_fourcc == YUY2 || e.src_fourcc == UYVY || e.src_fourcc == I420 ||
                                    e.src_fourcc == Y411 || e.src_fourcc == Y412 || e.src_fourcc == YU8p;
            bound tolerance = exact;
            if (yuv_source && (e.dst_fourcc == BGR3 || e.dst_fourcc == BGR4)) {
                tolerance = e.dst_fourcc == BGR3 ? yuv_to_bgr3 : yuv_to_bgr4;
            }
            if (e.src_fourcc == YU8p && (e.dst_fourcc == BA81 || e.dst_fourcc == GBRG || e.dst_fourcc == RGGB ||
                                         e.dst_fourcc == GRBG)) {
                tolerance = yuv_to_bayer;
            }
            if (e.src_fourcc == YUGp) {
                tolerance = e.dst_fourcc == RGB6 ? yuv16_to_rgb6 : e.dst_fourcc == BGR3 ? yuv16_to_bgr3 : yuv16_to_bgr4;
            }
            if (e.dst_fourcc == Y800 && (e.src_fourcc == BGR3 || e.src_fourcc == BGR4)) {
                tolerance = bgr_to_grey;
            }
            if (e.src_fourcc == RGB6 && (e.dst_fourcc == Y800 || e.dst_fourcc == Y16)) {
                tolerance = e.dst_fourcc == Y16 ? rgb6_to_y16 : rgb6_to_grey;
            }
            cases.push_back({img::fourcc_text(e.src_fourcc) + " -> " + img::fourcc_text(e.dst_fourcc), e.dst_fourcc, e.src_fourcc,
                             conversion_finder(e.dst_fourcc, e.src_fourcc), tolerance, e.min_width, e.min_height,
                             e.width_step, e.height_step});
        }
    }
    // The unpack selectors, every packing into both depths; with white balance into the 8-bit
    // Bayer of the same order (PFNC 10p and 12p through the tier's white-balance operation).
    const uint32_t packed[] = {Y10, BG10, Y10P, GBAP, Y10p, GRAp, Y12, RG12, Y1DP, BGDP, Y12P, GBCP, Y12p, RGCp};
    for (uint32_t src : packed) {
        for (uint32_t dst : {Y16, BA16, Y800, RAW1}) {
            cases.push_back({"unpack " + img::fourcc_text(src) + " -> " + img::fourcc_text(dst), dst, src, conversion_finder(dst, src)});
        }
        const img::packing_kind packing = img::get_packing_kind(src);
        if (packing.mono && (packing.kind == img::pack_10_pfnc || packing.kind == img::pack_12_pfnc)) {
            continue;  // no white balance of grey: the pipeline unpacks, then balances nothing
        }
        constexpr uint32_t bayer8_of_phase[4] = {BA81, GBRG, GRBG, RGGB};
        const uint32_t bayer8 = packing.mono ? Y800 : bayer8_of_phase[packing.phase & 3];
        cases.push_back({"white-balanced unpack " + img::fourcc_text(src) + " -> " + img::fourcc_text(bayer8), bayer8, src,
                         white_balanced_finder(bayer8, src, {1.5f, 0.75f, 5.0f, 1.0f})});
    }
    for (uint32_t src : {BG16, GB16, BA16, RG16, Y16, RAW2}) {
        const uint32_t dst = src == Y16 ? Y800 : src == RAW2 ? RAW1 : src == BG16 ? BA81 : src == GB16 ? GBRG
                                                                      : src == BA16 ? GRBG : RGGB;
        cases.push_back({"white-balanced " + img::fourcc_text(src) + " -> " + img::fourcc_text(dst), dst, src,
                         white_balanced_finder(dst, src, {2.0f, 1.0f, 0.5f, 3.99f}), exact, 32});
    }
    // Float to 8 bits: the generic tier rounds where the NEON tier truncates.
    for (auto [dst, src] : {std::pair{GRBG, BAf0}, {GBRG, GBf0}, {BA81, BGf0}, {RGGB, RGf0}, {Y800, MONf}, {RAW1, RAWf}}) {
        for (float gain : {0.0f, 6.0f}) {
            transform_params p{};
            p.pwl_gain_db = gain;
            cases.push_back({"float " + img::fourcc_text(src) + " -> " + img::fourcc_text(dst) + " " + std::to_string(gain) + " dB", dst,
                             src, pair_slot_finder(&cpu_level_function_table::transform_pwl_fccfloat_to_fcc8, dst, src, p),
                             {1, {-1}, {0}}, 16});
        }
    }
    // The edge demosaic: plain, with green smoothing, with the default and an extreme matrix.
    transform_params smoothing{};
    smoothing.green_smoothing = true;
    transform_params matrix{};
    matrix.apply_matrix = true;
    const float default_matrix[9] = {1.40625f, -0.203125f, -0.203125f, -0.203125f, 1.40625f,
                                     -0.203125f, -0.203125f, -0.203125f, 1.40625f};
    std::copy(std::begin(default_matrix), std::end(default_matrix), matrix.matrix);
    transform_params extreme = matrix;
    const float extreme_matrix[9] = {3.9f, 3.9f, 3.9f, -1.0f, 3.5f, -0.5f, 0.5f, -0.99f, 4.0f};
    std::copy(std::begin(extreme_matrix), std::end(extreme_matrix), extreme.matrix);
    struct edge_variant
    {
        const char* name;
        transform_params params;
        bound b3, b4;
    };
    // Means round up against down (at most one apart, also for the mean of four and the smoothed
    // green); the matrix rounds to nearest against toward zero and amplifies those differences.
    const edge_variant variants[] = {
        {"plain", {}, {3, {0, 0, 0}, {1, 1, 1}}, {4, {0, 0, 0, 0}, {1, 1, 1, 0}}},
        {"smoothing", smoothing, {3, {0, 0, 0}, {1, 1, 1}}, {4, {0, 0, 0, 0}, {1, 1, 1, 0}}},
        {"matrix", matrix, {3, {0, 0, 0}, {2, 2, 2}}, {4, {0, 0, 0, 0}, {2, 2, 2, 0}}},
        {"extreme matrix", extreme, {3, {-1, -1, 0}, {5, 4, 9}}, {4, {-1, -1, 0, 0}, {5, 4, 9, 0}}},
    };
    for (const edge_variant& v : variants) {
        for (uint32_t src : {BA81, GBRG, RGGB, GRBG}) {
            for (uint32_t dst : {BGR3, BGR4}) {
                cases.push_back({std::string("edge demosaic ") + v.name + " " + img::fourcc_text(src) + " -> " + img::fourcc_text(dst),
                                 dst, src,
                                 pair_slot_finder(&cpu_level_function_table::transform_by_edge_to_dst, dst, src,
                                                  v.params),
                                 dst == BGR3 ? v.b3 : v.b4, 32, 2, 2, 2, true});
            }
        }
    }
    // The matrix demosaic, plain and with white balance, a colour matrix and the colour
    // adjustments folded into its weights. 8-bit sums take the generic tier's order and give its
    // bytes; "I420" chroma means round down; the 16-bit sums fuse their first product.
    transform_params adjusted = matrix;
    adjusted.wb = true;
    const float gains[4] = {1.3f, 0.9f, 1.7f, 1.1f};
    std::copy(std::begin(gains), std::end(gains), adjusted.wb_gains);
    adjusted.saturation = 1.4f;
    adjusted.hue = 0.15f;
    adjusted.brightness = 0.05f;
    adjusted.contrast = 0.2f;
    struct mhc_target
    {
        uint32_t dst;
        std::array<uint32_t, 4> sources;
        int32_t min_width;
        bound tolerance;
    };
    constexpr std::array<uint32_t, 4> bayer8{BA81, GBRG, RGGB, GRBG};
    constexpr std::array<uint32_t, 4> bayer16{BG16, GB16, RG16, BA16};
    const mhc_target mhc_targets[] = {
        {YU8p, bayer8, 32, exact},
        {BGR4, bayer8, 32, exact},
        {BGR3, bayer8, 32, exact},
        {I420, bayer8, 36, mhc_i420},
        {YUGp, bayer16, 32, mhc16_yugp},
        {RGB6, bayer16, 32, mhc16_rgb6},
        {BGR4, bayer16, 32, mhc16_bgr4},
        {Y16, bayer16, 32, mhc16_y16},
    };
    // Every source meets all four cell phases (the next row flips bit 1, the next column bit 0);
    // sources differ only in the phase at lane 0, so two of them (one per column order) and one
    // adjusted serve each destination.
    int adjusted_source = 0;
    for (const mhc_target& t : mhc_targets) {
        for (const auto& [name, params, src] : {std::tuple{"plain", transform_params{}, t.sources[0]},
                                                std::tuple{"plain", transform_params{}, t.sources[1]},
                                                std::tuple{"adjusted", adjusted, t.sources[2 + adjusted_source++ % 2]}}) {
            cases.push_back({std::string("matrix demosaic ") + name + " " + img::fourcc_text(src) + " -> " + img::fourcc_text(t.dst),
                             t.dst, src,
                             pair_slot_finder(&cpu_level_function_table::transform_by_matrix_to_dst, t.dst, src, params),
                             t.tolerance, t.min_width, 4, 2, 2, true, 16});
        }
    }
    // Sharpness and denoise: each step alone, both, and a negative denoise level (no luma step,
    // smoothed chroma), on smooth content (flat areas, slopes and steps) and on noise.
    struct filter_setting
    {
        int32_t sharpness;
        int32_t denoise;
        bool noise;
    };
    // The planar formats run the grey formats' luma path; the grey ones take one setting.
    const filter_setting planar_settings[] = {{0, 20, false}, {7, 0, false}, {14, 25, false}, {0, -3, false},
                                              {10, 15, true}};
    const filter_setting grey_settings[] = {{10, 15, false}};
    for (uint32_t f : {Y800, YU8p, Y16, YUGp}) {
        const bool planar = f == YU8p || f == YUGp;
        for (const filter_setting& fs : planar ? std::span<const filter_setting>(planar_settings)
                                               : std::span<const filter_setting>(grey_settings)) {
            transform_params p{};
            p.sharpness = fs.sharpness;
            p.denoise = fs.denoise;
            tier_case c{"sharpness " + std::to_string(fs.sharpness) + " denoise " + std::to_string(fs.denoise) +
                            (fs.noise ? " noise " : " smooth ") + img::fourcc_text(f),
                        f, f, pair_slot_finder(&cpu_level_function_table::transform_sharpness_denoise, f, f, p),
                        f == Y800 ? sharpness_y8 : f == YU8p ? sharpness_yu8p : f == Y16 ? sharpness_y16 : sharpness_yugp,
                        16, 1, 1, 1, true, 16};
            if (!fs.noise) {
                c.content = smooth_content;
            }
            cases.push_back(c);
        }
    }
    // Tonemapping of 16-bit and float Bayer (float samples also outside 0 to 1).
    const auto context = std::shared_ptr<img_pipe::lut_context>(img_pipe::create_lut_context(),
                                                                img_pipe::destroy_lut_context);
    const auto scratch = std::make_shared<std::vector<uint8_t>>(8 * 2048);
    const auto factors = std::make_shared<img_pipe::tonemapping_factors>(
        img_pipe::tonemapping_factors{0.5f, 0.4f, 0.25f, 0.9f, 1.1f, -0.02f});
    for (uint32_t f : {BA16, GB16, BG16, RG16, BAf0, GBf0, BGf0, RGf0}) {
        transform_params p{};
        p.factors = factors.get();
        p.lut_context = context.get();
        p.scratch = scratch->data();
        p.scratch_bytes = scratch->size();
        const bool is_float = is_float_format(f);
        tier_case c{"tonemapping " + img::fourcc_text(f), f, f,
                    operation_finder(&cpu_level_function_table::apply_tonemapping, f, p),
                    is_float ? tonemapping_float : tonemapping_16, 16, 2};
        // The finder keeps the table context and the scratch alive.
        c.find = [inner = c.find, context, scratch, factors](int32_t w, int32_t h) { return inner(w, h); };
        cases.push_back(c);
    }
    // White balance of 8- and 16-bit Bayer, with gains that saturate, round to 0 and stay neutral.
    for (uint32_t f : {BA81, GBRG, GRBG, RGGB, BA16, GB16, BG16, RG16}) {
        for (const std::array<float, 4>& g : {std::array{4.0f, 0.75f, 1.5f, 0.01f}, std::array{1.0f, 2.5f, 1.01f, 0.5f}}) {
            transform_params p{};
            p.wb = true;
            std::copy(g.begin(), g.end(), p.wb_gains);
            cases.push_back({"white balance " + img::fourcc_text(f) + " " + std::to_string(g[0]), f, f,
                             operation_finder(&cpu_level_function_table::apply_whitebalance, f, p), exact, 16});
        }
    }
    // In-place operations.
    struct operation
    {
        const char* name;
        img_pipe::image_getter cpu_level_function_table::*slot;
        uint32_t fourcc;
        float a, b;
        bound tolerance;
    };
    const operation operations[] = {
        {"saturation", &cpu_level_function_table::apply_saturation_hue_params, YU8p, 2.0f, 0.25f, chroma_mix},
        {"saturation", &cpu_level_function_table::apply_saturation_hue_params, YU8p, 0.3f, -0.7f, chroma_mix},
        {"saturation", &cpu_level_function_table::apply_saturation_hue_params, YUGp, 1.7f, 0.6f, chroma_mix},
        {"brightness", &cpu_level_function_table::apply_brightness_contrast_params, Y800, 0.3f, 0.5f, exact},
        {"brightness", &cpu_level_function_table::apply_brightness_contrast_params, YU8p, 0.1f, -0.2f, exact},
        {"brightness", &cpu_level_function_table::apply_brightness_contrast_params, Y16, 0.2f, 0.9f, exact},
        {"brightness", &cpu_level_function_table::apply_brightness_contrast_params, YUGp, -0.5f, 1.5f, exact},
    };
    for (const operation& op : operations) {
        transform_params p{};
        if (op.slot == &cpu_level_function_table::apply_saturation_hue_params) {
            p.saturation = op.a;
            p.hue = op.b;
        } else {
            p.brightness = op.a;
            p.contrast = op.b;
        }
        cases.push_back({std::string(op.name) + " " + img::fourcc_text(op.fourcc) + " " + std::to_string(op.a) + " " +
                             std::to_string(op.b),
                         op.fourcc, op.fourcc, operation_finder(op.slot, op.fourcc, p), op.tolerance, 16});
    }
    return cases;
}

// --- The comparison --------------------------------------------------------------------------

// The range of NEON minus generic seen for each byte position of a pixel (16-bit outputs as
// samples), or for each plane of a planar output.
struct deviations
{
    std::array<int, 4> lo{};
    std::array<int, 4> hi{};

    float float_difference = 0.0f;

    void add(const std::vector<uint8_t>& neon, const std::vector<uint8_t>& generic, int channels,
             const img::img_descriptor& shape)
    {
        const uint32_t dst = shape.fourcc;
        if (is_float_format(dst)) {
            for (std::size_t i = 0; i + sizeof(float) <= std::min(neon.size(), generic.size()); i += sizeof(float)) {
                float n, g;
                std::memcpy(&n, neon.data() + i, sizeof n);
                std::memcpy(&g, generic.data() + i, sizeof g);
                const float d = std::isnan(n) || std::isnan(g) ? (std::isnan(n) && std::isnan(g) ? 0.0f : INFINITY)
                                                                : std::fabs(n - g);
                float_difference = std::max(float_difference, d);
            }
            return;
        }
        const bool wide = has_16bit_samples(dst);
        const std::size_t step = wide ? 2 : 1;
        const std::size_t line = static_cast<std::size_t>(plane_line(shape, 0));
        std::vector<std::size_t> plane_ends;
        for (int p = 0; p < plane_count(dst); ++p) {
            const std::size_t end = plane_ends.empty() ? 0 : plane_ends.back();
            plane_ends.push_back(end + static_cast<std::size_t>(plane_rows(shape, p)) *
                                           static_cast<std::size_t>(plane_line(shape, p)));
        }
        for (std::size_t i = 0; i + step <= std::min(neon.size(), generic.size()); i += step) {
            const int n = wide ? neon[i] | neon[i + 1] << 8 : neon[i];
            const int g = wide ? generic[i] | generic[i + 1] << 8 : generic[i];
            int c = 0;
            if (channels > 1 && plane_ends.size() > 1) {
                while (i >= plane_ends[static_cast<std::size_t>(c)]) {
                    ++c;
                }
            } else if (channels > 1) {
                c = static_cast<int>(i % line / step % static_cast<std::size_t>(channels));
            }
            lo[c] = std::min(lo[c], n - g);
            hi[c] = std::max(hi[c], n - g);
        }
    }

    bool inside(const bound& b) const
    {
        if (float_difference > b.float_difference) {
            return false;
        }
        for (int c = 0; c < 4; ++c) {
            if (lo[c] < b.lo[c] || hi[c] > b.hi[c]) {
                return false;
            }
        }
        return true;
    }

    std::string text(int channels) const
    {
        std::string t;
        for (int c = 0; c < channels; ++c) {
            t += " [" + std::to_string(lo[c]) + ", " + std::to_string(hi[c]) + "]";
        }
        if (float_difference > 0.0f) {
            char f[32];
            std::snprintf(f, sizeof f, " float %g", static_cast<double>(float_difference));
            t += f;
        }
        return t;
    }
};

// Runs the case at one size in every layout; false when either tier has no kernel there.
bool check_size(const tier_case& c, int32_t w, int32_t h, std::mt19937& rng, deviations& seen)
{
    const tier_pair k = c.find(w, h);
    if (!k.neon || !k.generic) {
        return false;
    }
    SCOPED_TRACE(c.name + " at " + std::to_string(w) + "x" + std::to_string(h));
    const std::vector<uint8_t> pixels = c.content(c.src, w, h, rng);

    padded_image src_tight(c.src, w, h, 0, false, 0);
    src_tight.set_content(pixels);
    padded_image reference(c.dst, w, h, 8, false, 0x5A);
    k.generic(reference.desc, src_tight.desc);
    const std::vector<uint8_t> expected = kernel_test::content(reference.desc);

    // Tight rows; padded rows whose padding holds one byte or another; bottom-up rows.
    struct layout
    {
        int32_t padding;
        bool bottom_up;
        uint8_t pad;
    };
    const layout layouts[] = {{0, false, 0}, {13, false, 0x00}, {13, false, 0xFF}, {7, true, 0x81}};
    std::optional<std::vector<uint8_t>> first;
    for (const layout& l : layouts) {
        padded_image src(c.src, w, h, l.padding, l.bottom_up, l.pad);
        src.set_content(pixels);
        padded_image out(c.dst, w, h, 8, l.bottom_up, 0xA5);
        k.neon(out.desc, src.desc);
        const std::vector<uint8_t> got = kernel_test::content(out.desc);
        EXPECT_TRUE(out.padding_intact()) << "written past a row, padding " << l.padding;
        EXPECT_EQ(got.size(), expected.size());
        seen.add(got, expected, c.tolerance.channels, out.desc);
        // Nothing outside the rows may change the result.
        if (!first) {
            first = got;
        } else {
            EXPECT_EQ(got, *first) << "the result depends on the layout, padding " << l.padding << " of "
                                   << int{l.pad};
        }
    }
    if (c.neighbourhood && h >= 8) {
        // Two bands, the first of 4 rows: each reads the rows across the seam as its flags say.
        padded_image src(c.src, w, h, 5, false, 0x3C);
        src.set_content(pixels);
        padded_image out(c.dst, w, h, 8, false, 0xA5);
        // Every plane starts at the band's first row (of that plane: subsampled planes divide it).
        const auto band = [](const img::img_descriptor& d, int32_t first_row, int32_t rows, uint32_t flags) {
            img::img_descriptor b = d;
            for (int p = 0; p < plane_count(d.fourcc); ++p) {
                const int32_t plane_row = first_row / (d.height / plane_rows(d, p));
                b.planes[p].data += static_cast<std::ptrdiff_t>(plane_row) * d.planes[p].pitch;
            }
            b.height = rows;
            b.flags = flags;
            return b;
        };
        k.neon(band(out.desc, 0, 4, img::descriptor_flags::rows_below), band(src.desc, 0, 4, img::descriptor_flags::rows_below));
        k.neon(band(out.desc, 4, h - 4, img::descriptor_flags::rows_above),
               band(src.desc, 4, h - 4, img::descriptor_flags::rows_above));
        EXPECT_EQ(kernel_test::content(out.desc), *first) << "bands differ from the whole image";
    }
    return true;
}

bool neon_tier_present()
{
    const cpu_level_function_table t = neon_table();
    return !t.transform_image_entry_spans.empty() || t.transform_by_edge_to_dst != nullptr;
}

TEST(KernelTiers, NeonKernelsMatchTheGenericTierAtEveryWidth)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    std::mt19937 rng(24);
    for (const tier_case& c : tier_cases()) {
        SCOPED_TRACE(c.name);
        int32_t checked = 0;
        deviations seen;
        const bool failed_before = testing::Test::HasFailure();
        const int32_t last_width = c.min_width + 2 * c.vector + c.width_step;
        for (int32_t w = std::max(1, c.min_width - 1); w <= last_width; ++w) {
            for (int32_t h : {c.min_height, c.min_height + c.height_step, c.neighbourhood ? 10 : 3}) {
                checked += check_size(c, w, h, rng, seen) ? 1 : 0;
            }
            if (testing::Test::HasFailure() && !failed_before) {
                break;  // one size that fails tells enough
            }
        }
        const int32_t large = c.width_step % 2 == 0 && c.width_step > 1 ? 1922 : 641;
        checked += check_size(c, large - large % c.width_step, 2 * c.height_step, rng, seen) ? 1 : 0;
        EXPECT_GT(checked, 0) << "no size at which both tiers have a kernel";
        EXPECT_TRUE(seen.inside(c.tolerance)) << "NEON minus generic by channel:" << seen.text(c.tolerance.channels);
        if (std::getenv("ZT5_PRINT_DEVIATIONS") != nullptr) {
            std::printf("%-60s%s\n", c.name.c_str(), seen.text(c.tolerance.channels).c_str());
        }
    }
}

// What the video writer's automatic choice converts, as (stored, camera) formats: mono and Bayer
// kept as grey, Bayer demosaiced, and the formats stored as they come.
struct writer_pair
{
    uint32_t dst;
    uint32_t src;
    bound tolerance;
};

std::vector<writer_pair> writer_auto_pairs()
{
    std::vector<writer_pair> pairs;
    for (uint32_t mono : {Y800, Y10p, Y12P, Y12p, Y16}) {
        pairs.push_back({Y800, mono, exact});
    }
    for (uint32_t bayer : {BA81, GBRG, GRBG, RGGB, BGAp, GBAp, GRAp, RGAp, BGCP, GBCP, GRCP, RGCP, BGCp, GBCp, GRCp,
                           RGCp, BG16, GB16, BA16, RG16}) {
        pairs.push_back({BGR3, bayer, {3, {0, 0, 0}, {1, 1, 1}}});
    }
    for (uint32_t same : {YUY2, BGR3, BGR4}) {
        pairs.push_back({same, same, exact});
    }
    return pairs;
}

// Through the whole pipe with the NEON table alone (level mask 8): no step may need the generic
// tier, and the frame equals the generic tier's within the kernels' bounds.
TEST(KernelTiers, TheWritersAutomaticConversionsRunOnNeonAlone)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    std::mt19937 rng(7);
    for (const writer_pair& p : writer_auto_pairs()) {
        SCOPED_TRACE(img::fourcc_text(p.src) + " -> " + img::fourcc_text(p.dst));
        constexpr int32_t w = 68, h = 16;
        padded_image src(p.src, w, h, 3, false, 0);
        src.set_content(random_content(p.src, w, h, rng));
        src.desc.flags |= img::descriptor_flags::caller_pixels;
        std::vector<uint8_t> out[2];
        const uint32_t masks[2] = {img_pipe::cpu_level::armv8_neon_a64, img_pipe::cpu_level::arm_c};
        for (int i = 0; i < 2; ++i) {
            img_pipe::transform_state_ptr state(img_pipe::create_transform_state({}));
            ASSERT_NE(state, nullptr);
            padded_image dst(p.dst, w, h, 5, true, 0xA5);
            ASSERT_TRUE(img_pipe::transform_pipe(*state, dst.desc, src.desc, img_pipe::transform_pipe_config{masks[i], 0}))
                << "level mask " << masks[i];
            EXPECT_TRUE(dst.padding_intact());
            out[i] = kernel_test::content(dst.desc);
        }
        deviations seen;
        ASSERT_EQ(out[0].size(), out[1].size());
        seen.add(out[0], out[1], p.tolerance.channels, img::img_descriptor{p.dst, w, h, 0, 0, {}});
        EXPECT_TRUE(seen.inside(p.tolerance)) << "NEON minus generic by channel:" << seen.text(p.tolerance.channels);
    }
}

// Lookups of the NEON table at the edges of its sizes.
TEST(KernelTiers, NeonLookupsAtTheEdgesOfTheirSizes)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    const cpu_level_function_table t = neon_table();
    const auto type = [](uint32_t f, int32_t w, int32_t h) { return img::make_img_type(f, w, h); };
    EXPECT_EQ(t.transform_by_edge_to_dst(type(BGR3, 30, 2), type(BA81, 30, 2)), nullptr);
    EXPECT_NE(t.transform_by_edge_to_dst(type(BGR3, 34, 2), type(BA81, 34, 2)), nullptr);
    EXPECT_EQ(t.transform_by_edge_to_dst(type(BGR3, 32, 3), type(BA81, 32, 3)), nullptr);
    EXPECT_EQ(t.transform_by_matrix_to_dst(type(BGR4, 64, 2), type(RGGB, 64, 2)), nullptr);
    EXPECT_NE(t.transform_by_matrix_to_dst(type(BGR4, 64, 4), type(RGGB, 64, 4)), nullptr);
    EXPECT_EQ(t.transform_by_matrix_to_dst(type(I420, 34, 4), type(GRBG, 34, 4)), nullptr);
    EXPECT_NE(t.transform_by_matrix_to_dst(type(I420, 36, 4), type(GRBG, 36, 4)), nullptr);
    const std::array neon{t};
    // "Y16 " to "Y800" of width 20: an entry, but not the white-balancing selector (from 32).
    EXPECT_TRUE(img_pipe::find_transform_image_kernel(neon, type(Y800, 20, 2), type(Y16, 20, 2)));
    EXPECT_EQ(img_pipe::find_transform_image_params_kernel(neon, type(Y800, 20, 2), type(Y16, 20, 2)), nullptr);
    EXPECT_NE(img_pipe::find_transform_image_params_kernel(neon, type(Y800, 32, 2), type(Y16, 32, 2)), nullptr);
    EXPECT_FALSE(img_pipe::find_transform_image_kernel(neon, type(Y800, 64, 2), type(YU8p, 64, 2)));
    // Operations refuse images narrower than 16 pixels and formats without the planes they change.
    EXPECT_EQ(t.apply_saturation_hue_params(type(YU8p, 15, 2)), nullptr);
    EXPECT_NE(t.apply_saturation_hue_params(type(YU8p, 16, 2)), nullptr);
    EXPECT_EQ(t.apply_saturation_hue_params(type(Y800, 64, 2)), nullptr);
    EXPECT_EQ(t.apply_brightness_contrast_params(type(Y16, 15, 2)), nullptr);
    EXPECT_EQ(t.transform_pwl_fccfloat_to_fcc8(type(BA81, 64, 2), type(RGf0, 64, 2)), nullptr);
}

// The demosaics of both tiers write nothing into or from images that lack a plane.
TEST(KernelTiers, DemosaicsOfBothTiersLeaveImagesWithoutAPlaneAlone)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    using slot = img_pipe::pair_finder cpu_level_function_table::*;
    constexpr slot matrix = &cpu_level_function_table::transform_by_matrix_to_dst;
    constexpr slot edge = &cpu_level_function_table::transform_by_edge_to_dst;
    const struct
    {
        const char* name;
        slot finder;
        uint32_t dst, src;
        bool destination_lacks_it;  // else the source does
        int plane;
    } cases[] = {
        {"matrix into I420 without V", matrix, I420, GRBG, true, 2},
        {"matrix into YU8p without U", matrix, YU8p, BA81, true, 1},
        {"matrix from BG16 without its pixels", matrix, RGB6, BG16, false, 0},
        {"edge from BA81 without its pixels", edge, BGR4, BA81, false, 0},
    };
    for (const auto& c : cases) {
        for (const cpu_level_function_table& table : {neon_table(), generic_table()}) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << table.level);
            const img_pipe::entry_kernel kernel =
                (table.*c.finder)(img::make_img_type(c.dst, 64, 8), img::make_img_type(c.src, 64, 8));
            ASSERT_NE(kernel, nullptr);
            padded_image dst(c.dst, 64, 8, 0, false, 0x5A);
            const padded_image src(c.src, 64, 8, 0, false, 0x33);
            img::img_descriptor d = dst.desc;
            img::img_descriptor s = src.desc;
            (c.destination_lacks_it ? d : s).planes[c.plane].data = nullptr;
            const std::vector<uint8_t> before = dst.memory;
            kernel(d, s, transform_params{});
            EXPECT_EQ(dst.memory, before);
        }
    }
}

// The NEON colour rule on pixels worked by hand: (100, 50, 200) and (100, 128, 132).
TEST(KernelTiers, NeonYuvRuleOnKnownPixels)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    constexpr uint8_t pairs[2][4] = {{100, 50, 100, 200}, {100, 128, 100, 132}};
    std::vector<uint8_t> yuy2(32);
    for (std::size_t i = 0; i < yuy2.size(); ++i) {
        yuy2[i] = pairs[i / 16][i % 4];
    }
    padded_image src(YUY2, 16, 1, 0, false, 0);
    src.set_content(yuy2);
    padded_image out(BGR3, 16, 1, 0, false, 0);
    const std::array neon{neon_table()};
    const img::img_type d = img::make_img_type(BGR3, 16, 1);
    const img::img_type s = img::make_img_type(YUY2, 16, 1);
    as_run(img_pipe::find_transform_image_kernel(neon, d, s))(out.desc, src.desc);
    const std::vector<uint8_t> got = kernel_test::content(out.desc);
    constexpr uint8_t bgr[2][3] = {{0, 76, 199}, {100, 97, 106}};
    ASSERT_EQ(got.size(), 48u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], bgr[i / 24][i % 3]) << "byte " << i;
    }
}

// A uniform image: every sample of plane p holds values[p] (little-endian for 16-bit formats).
padded_image uniform_image(uint32_t fourcc, int32_t w, int32_t h, std::initializer_list<int> values)
{
    const bool wide = has_16bit_samples(fourcc);
    padded_image image(fourcc, w, h, 3, false, 0x5A);
    std::vector<uint8_t> bytes;
    int p = 0;
    for (int v : values) {
        const std::size_t samples = static_cast<std::size_t>(plane_rows(image.desc, p)) *
                                    static_cast<std::size_t>(plane_line(image.desc, p)) / (wide ? 2 : 1);
        for (std::size_t i = 0; i < samples; ++i) {
            bytes.push_back(static_cast<uint8_t>(v));
            if (wide) {
                bytes.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
        ++p;
    }
    image.set_content(bytes);
    return image;
}

// The planar YUV rules of the NEON tier on uniform pixels worked by hand: the first two pixels
// of rows 0 and 1, as bytes (16-bit values little-endian).
TEST(KernelTiers, NeonPlanarYuvRulesOnKnownPixels)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    struct known
    {
        uint32_t dst;
        uint32_t src;
        std::initializer_list<int> yuv;
        std::vector<int> row0;  // samples of pixels 0 and 1 (all channels)
        std::vector<int> row1;
    };
    const known cases[] = {
        {BGR3, YU8p, {100, 50, 200}, {0, 76, 199, 0, 76, 199}, {0, 76, 199, 0, 76, 199}},
        {BA81, YU8p, {100, 50, 200}, {0, 76}, {76, 199}},
        {RGGB, YU8p, {100, 50, 200}, {199, 76}, {76, 0}},
        {RGB6, YUGp, {30000, 20000, 50000}, {7401, 22089, 54176, 65535, 7401, 22089, 54176, 65535}, {}},
        {BGR3, YUGp, {30000, 20000, 50000}, {28, 86, 211, 28, 86, 211}, {}},
        {RGB6, YUGp, {32768, 32768, 32768}, {32768, 32768, 32768, 65535}, {}},
        {BGR4, YUGp, {32768, 32768, 32768}, {128, 128, 128, 255}, {}},
        {RGB6, YUGp, {65535, 32768, 32768}, {65535, 65535, 65535, 65535}, {}},
        {RGB6, YUGp, {40000, 10000, 60000}, {0, 28389, 65535, 65535}, {}},
    };
    const std::array neon{neon_table()};
    for (const known& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.src) + " -> " + img::fourcc_text(c.dst) + " of " + std::to_string(*c.yuv.begin()));
        constexpr int32_t w = 16, h = 2;
        padded_image src = uniform_image(c.src, w, h, c.yuv);
        padded_image out(c.dst, w, h, 4, false, 0xA5);
        const run_fn run = as_run(img_pipe::find_transform_image_kernel(neon, img::make_img_type(c.dst, w, h),
                                                                        img::make_img_type(c.src, w, h)));
        ASSERT_TRUE(run);
        run(out.desc, src.desc);
        const bool wide = has_16bit_samples(c.dst);
        for (int32_t y = 0; y < 2; ++y) {
            const std::vector<int>& expected = y == 0 ? c.row0 : c.row1;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const uint8_t* at = out.row(0, y) + (wide ? 2 * i : i);
                EXPECT_EQ(wide ? at[0] | at[1] << 8 : at[0], expected[i]) << "row " << y << " sample " << i;
            }
        }
    }
}

// Sharpness and denoise of the NEON tier on flat images: the denoise weight of a flat area is
// 191 of 256 and the blends divide by 256, not 255.
TEST(KernelTiers, NeonSharpnessDenoiseOnFlatImages)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    struct flat
    {
        int32_t sharpness, denoise;
        int value, expected;
    };
    for (const flat c : {flat{0, 20, 100, 99}, {0, 20, 255, 253}, {0, 20, 1, 0}, {0, 20, 0, 0}, {7, 20, 100, 98},
                         {7, 0, 100, 99}, {0, 0, 100, 100}}) {
        SCOPED_TRACE("sharpness " + std::to_string(c.sharpness) + " denoise " + std::to_string(c.denoise) + " of " +
                     std::to_string(c.value));
        padded_image src = uniform_image(Y800, 20, 6, {c.value});
        padded_image out(Y800, 20, 6, 4, false, 0xA5);
        transform_params p{};
        p.sharpness = c.sharpness;
        p.denoise = c.denoise;
        const img::img_type t = img::make_img_type(Y800, 20, 6);
        neon_table().transform_sharpness_denoise(t, t)(out.desc, src.desc, p);
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                const bool inner = x >= 2 && x < 18 && y >= 2 && y < 4;
                EXPECT_EQ(out.row(0, y)[x], inner ? c.expected : c.value) << x << ", " << y;
            }
        }
        EXPECT_TRUE(out.padding_intact());
    }
    const img::img_type narrow = img::make_img_type(Y800, 15, 6);
    EXPECT_EQ(neon_table().transform_sharpness_denoise(narrow, narrow), nullptr);
}

// White balance: Q6 gains truncated and capped at 255 (gain 4 acts as 255 / 64), results
// saturated; an odd width ends with a step over the last 16 pixels, each pixel balanced once.
TEST(KernelTiers, NeonWhiteBalanceOnKnownValues)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    struct known
    {
        uint32_t fourcc;
        int32_t width;
        bool enable;
        std::array<float, 4> gains;  // red, green of red rows, blue, green of blue rows
        int value;
        std::array<int, 4> cells;  // row 0 col 0, row 0 col 1, row 1 col 0, row 1 col 1
    };
    const known cases[] = {
        {BA81, 17, true, {4.0f, 1.0f, 2.0f, 1.5f}, 100, {200, 150, 100, 255}},
        {BA81, 16, true, {0.5f, 1.0f, 1.0f, 1.0f}, 1, {1, 1, 1, 0}},
        {RGGB, 33, true, {1.0f, 1.015f, 1.0f, 1.0f}, 200, {200, 200, 200, 200}},
        {RGGB, 33, false, {2.0f, 2.0f, 2.0f, 2.0f}, 200, {200, 200, 200, 200}},
        {BA16, 16, true, {4.0f, 1.0f, 0.5f, 3.0f}, 1000, {1000, 3984, 500, 3000}},
        {BG16, 19, true, {1.0f, 2.0f, 40.0f, 1.0f}, 60000, {65535, 60000, 65535, 60000}},
    };
    for (const known& c : cases) {
        SCOPED_TRACE(img::fourcc_text(c.fourcc) + " width " + std::to_string(c.width) + " value " + std::to_string(c.value));
        padded_image image = uniform_image(c.fourcc, c.width, 3, {c.value});
        transform_params p{};
        p.wb = c.enable;
        std::copy(c.gains.begin(), c.gains.end(), p.wb_gains);
        neon_table().apply_whitebalance(img::img_type_of(image.desc))(image.desc, p);
        const bool wide = has_16bit_samples(c.fourcc);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* at = image.row(0, y) + (wide ? 2 * x : x);
                EXPECT_EQ(wide ? at[0] | at[1] << 8 : at[0], c.cells[2 * (y & 1) + (x & 1)]) << x << ", " << y;
            }
        }
        EXPECT_TRUE(image.padding_intact());
    }
    EXPECT_EQ(neon_table().apply_whitebalance(img::make_img_type(BA81, 15, 2)), nullptr);
    EXPECT_EQ(neon_table().apply_whitebalance(img::make_img_type(BAf0, 64, 2)), nullptr);
}

// Tonemapping leaves the image alone without the scratch its copy of row height - 2 needs;
// float results stay inside 0 to 1 whatever the samples and the offset.
TEST(KernelTiers, NeonTonemappingScratchAndRange)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    const std::unique_ptr<img_pipe::lut_context, void (*)(img_pipe::lut_context*)> context(
        img_pipe::create_lut_context(), img_pipe::destroy_lut_context);
    ASSERT_NE(context, nullptr);
    const img_pipe::tonemapping_factors factors{0.5f, 0.4f, 0.25f, 0.9f, 1.5f, -0.2f};
    std::mt19937 rng(3);
    for (uint32_t f : {BG16, BAf0}) {
        SCOPED_TRACE(img::fourcc_text(f));
        constexpr int32_t w = 21, h = 3;
        padded_image image(f, w, h, 4, false, 0x66);
        image.set_content(random_content(f, w, h, rng));
        const std::vector<uint8_t> before = kernel_test::content(image.desc);
        const uint64_t needed = img_pipe::tonemapping_scratch_bytes(img::img_type_of(image.desc));
        std::vector<uint8_t> scratch(needed);
        transform_params p{};
        p.factors = &factors;
        p.lut_context = context.get();
        p.scratch = scratch.data();
        p.scratch_bytes = needed - 1;
        const img_pipe::image_kernel k = neon_table().apply_tonemapping(img::img_type_of(image.desc));
        ASSERT_NE(k, nullptr);
        k(image.desc, p);
        EXPECT_EQ(kernel_test::content(image.desc), before);
        p.scratch_bytes = needed;
        k(image.desc, p);
        EXPECT_NE(kernel_test::content(image.desc), before);
        EXPECT_TRUE(image.padding_intact());
        if (f == BAf0) {
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    float v;
                    std::memcpy(&v, image.row(0, y) + 4 * x, sizeof v);
                    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v << " at " << x << ", " << y;
                }
            }
        }
    }
    EXPECT_EQ(neon_table().apply_tonemapping(img::make_img_type(BG16, 15, 2)), nullptr);
    EXPECT_EQ(neon_table().apply_tonemapping(img::make_img_type(BG16, 16, 1)), nullptr);
}

// 2x2 smoothing: two rounding halvings for the first pixels of a row from width 32, the exact
// mean after them and everywhere below width 32. The block {0, 1; 0, 0} tells the forms apart.
TEST(KernelTiers, NeonSmoothingFormsByWidth)
{
    if (!neon_tier_present()) {
        GTEST_SKIP() << "this build has no NEON kernels";
    }
    struct width_case
    {
        int32_t width;
        int32_t halving;  // pixels 0 .. halving - 1 take the halving form
    };
    for (const width_case c : {width_case{31, 0}, {32, 8}, {48, 24}, {49, 40}, {64, 40}}) {
        SCOPED_TRACE(c.width);
        padded_image image(Y800, c.width, 2, 4, false, 0x77);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(2 * c.width), 0);
        for (int32_t x = 1; x < c.width; x += 2) {
            pixels[static_cast<std::size_t>(x)] = 1;
        }
        image.set_content(pixels);
        neon_table().apply_2x2_smooth_y8(image.desc, transform_params{}, image.desc);
        const std::vector<uint8_t> got = kernel_test::content(image.desc);
        for (int32_t x = 0; x + 1 < c.width; ++x) {
            EXPECT_EQ(got[static_cast<std::size_t>(x)], x < c.halving ? 1 : 0) << "pixel " << x;
        }
        EXPECT_EQ(got[static_cast<std::size_t>(c.width - 1)], pixels[static_cast<std::size_t>(c.width - 1)]);
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + c.width, got.end()),
                  std::vector<uint8_t>(pixels.begin() + c.width, pixels.end()));
        EXPECT_TRUE(image.padding_intact());
    }
}

// Copies of the table taken by threads at once, and later, are all the same record.
TEST(KernelTiers, TheNeonTableIsTheSameForEveryCaller)
{
    std::array<cpu_level_function_table, 4> copies{};
    std::vector<std::thread> threads;
    for (cpu_level_function_table& c : copies) {
        threads.emplace_back([&c] { c = neon_table(); });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int i = 0; i < 10; ++i) {
        copies[0] = neon_table();
    }
    for (const cpu_level_function_table& c : copies) {
        EXPECT_EQ(c.transform_image_entry_spans.data(), copies[0].transform_image_entry_spans.data());
        EXPECT_EQ(c.transform_image_entry_spans.size(), copies[0].transform_image_entry_spans.size());
        EXPECT_EQ(c.transform_image_selectors.size(), copies[0].transform_image_selectors.size());
        EXPECT_EQ(c.transform_image_param_selectors.size(), copies[0].transform_image_param_selectors.size());
    }
}

// On a machine without NEON the table keeps its level and offers nothing.
TEST(KernelTiers, TheNeonTableKeepsItsLevel)
{
    const cpu_level_function_table t = neon_table();
    EXPECT_EQ(t.level, img_pipe::cpu_level::armv8_neon_a64);
    if (!neon_tier_present()) {
        EXPECT_TRUE(t.transform_image_selectors.empty());
        EXPECT_TRUE(t.transform_image_param_selectors.empty());
        EXPECT_EQ(t.apply_2x2_smooth_y8, nullptr);
    }
}

} // namespace
