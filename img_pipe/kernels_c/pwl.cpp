/*
 * Unpacks 12-bit piecewise-linear companded codes from the three PWL row layouts and converts them
 * to float Bayer or 8-bit Bayer. It also converts float Bayer or grey to 8 bits with a decibel
 * gain. Every row conversion goes through for_each_code, which yields (column, code) pairs, so the
 * unpacking for each format sits in one place. The float paths index a 4096-entry table that
 * get_pwl_float_lut builds once from pwl_decompand, and the 8-bit path indexes per-colour tables
 * taken from the parameters. Gains and tables are picked per 2x2 Bayer cell from the source's
 * phase, then passed to each row as an even-column and an odd-column value chosen by row parity.
 */
#include "kernels_c/pwl.h"

#include "lut_context.h"
#include "kernel_support.h"
#include "packing_layouts.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

// "PWL1" is MIPI RAW12: P0 = 16 b0 + (b2 mod 16), P1 = 16 b1 + (b2 div 16).
using pwl1_layout = layout_12_mipi;

// Both codes of the pair holding pixel i, from the bytes the row holds (`line` bytes); missing
// bytes read as 0.
void pwl1_pair(const uint8_t* row, std::ptrdiff_t line, std::ptrdiff_t i, uint16_t (&codes)[2]) noexcept
{
    // Byte offset of the three-byte group that holds pixels 2k and 2k+1; for example, pixel 5
    // starts at byte 6.
    const std::ptrdiff_t start = i / 2 * 3;
    // Fast path: the whole group lies inside the row, so it is decoded in place.
    if (start + 3 <= line) {
        pwl1_layout::decode(row + start, codes);
        return;
    }
    // Partial last group: the bytes that exist are copied into a zeroed buffer, so decode never
    // reads past `line`, and std::max keeps the range empty when start is already past the row.
    // With width 5, line is 7, so pixel 4's group starts at byte 6 and only byte 6 is copied; the
    // nibble byte reads as 0.
    uint8_t group[3] = {};
    std::copy(row + start, row + std::max(start, line), group);
    pwl1_layout::decode(group, codes);
}

// Bytes of a PWL1 row, rounded down for odd widths: width 5 gives 15 / 2 = 7, one byte short of a
// full last group, which is why pwl1_pair pads.
std::ptrdiff_t pwl1_line_bytes(int32_t width) noexcept
{
    return std::ptrdiff_t{width} * 3 / 2;
}

// Reads the little-endian 16-bit word of pixel i and shifts it by 4 for the high-aligned layout.
// The result is capped at 4095 so it can always index the 4096-entry float table; for example, a
// PWL2 word of 5000 gives 4095.
uint32_t word_code(const uint8_t* row, std::ptrdiff_t i, int shift) noexcept
{
    return std::min<uint32_t>(load_u16(row + 2 * i) >> shift, pwl_max_code);
}

// Calls `put(x, code)` for every pixel of a row of format F.
template <uint32_t F, class Put>
void for_each_code(const uint8_t* src, int32_t width, Put put) noexcept
{
    // PWL1 decodes one group per two pixels; with an odd width, the second code of the final pair
    // is dropped.
    if constexpr (F == PWL1) {
        const std::ptrdiff_t line = pwl1_line_bytes(width);
        uint16_t codes[2];
        for (std::ptrdiff_t x = 0; x < width; x += 2) {
            pwl1_pair(src, line, x, codes);
            put(x, codes[0]);
            if (x + 1 < width) {
                put(x + 1, codes[1]);
            }
        }
    } else {
        // PWL3 keeps the code in the top 12 bits; every other F is read like PWL2, with no shift.
        const int shift = F == PWL3 ? 4 : 0;
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            put(x, word_code(src, x, shift));
        }
    }
}

template <uint32_t F>
void row_to_float(const uint8_t* src, uint8_t* dst, int32_t width, const float* table) noexcept
{
    // Each pixel becomes one 4-byte float at byte 4x of the destination row.
    for_each_code<F>(src, width, [&](std::ptrdiff_t x, uint32_t code) { store_f32(dst + 4 * x, table[code]); });
}

template <uint32_t F>
void row_to_float_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* table, float gain_even,
                       float gain_odd) noexcept
{
    for_each_code<F>(src, width, [&](std::ptrdiff_t x, uint32_t code) {
        // Even columns take gain_even and odd columns take gain_odd; the product is capped at 1.0
        // from above only.
        store_f32(dst + 4 * x, clamp_to_one(table[code] * ((x & 1) != 0 ? gain_odd : gain_even)));
    });
}

template <uint32_t F>
void row_to_bayer8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* table_even,
                   const uint8_t* table_odd) noexcept
{
    // Column parity picks the table, so each row needs only the two tables of its Bayer row.
    for_each_code<F>(src, width,
                     [&](std::ptrdiff_t x, uint32_t code) { dst[x] = ((x & 1) != 0 ? table_odd : table_even)[code]; });
}

template <uint32_t F>
void to_float(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    // The shared table is fetched once per image, not once per row.
    const float* table = get_pwl_float_lut();
    for_each_row(dst, src, [table](const uint8_t* s, uint8_t* d, int32_t w) { row_to_float<F>(s, d, w, table); });
}

template <uint32_t F>
bool to_float_wb(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& params) noexcept
{
    // Without white balance the plain conversion runs, and the call still reports success.
    if (!params.wb) {
        to_float<F>(dst, src);
        return true;
    }
    // g holds gains in cell order: g[0] and g[1] serve even rows, g[2] and g[3] serve odd rows,
    // hence the 2 * odd_row indexing. A source whose phase falls outside 0..3 gets gains of 0, so
    // its whole output becomes 0.
    const std::array<float, 4> g = wb_gains_by_phase(img::get_bayer_phase(src.fourcc), params.wb_gains);
    const float* table = get_pwl_float_lut();
    for_each_row_with_parity(dst, src, [&](int odd_row, const uint8_t* s, uint8_t* d, int32_t w) {
        row_to_float_gain<F>(s, d, w, table, g[2 * odd_row], g[2 * odd_row + 1]);
    });
    return true;
}

template <uint32_t F>
bool to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params& params) noexcept
{
    // Without tables the call fails before anything is written.
    if (params.pwl_luts == nullptr) {
        return false;
    }
    const std::array<const uint8_t*, 4> t = pwl_luts_by_phase(img::get_bayer_phase(src.fourcc), *params.pwl_luts);
    // A phase outside 0..3 yields four null pointers, and testing the first one catches that case.
    if (t[0] == nullptr) {
        return false;
    }
    for_each_row_with_parity(dst, src, [&](int odd_row, const uint8_t* s, uint8_t* d, int32_t w) {
        row_to_bayer8<F>(s, d, w, t[2 * odd_row], t[2 * odd_row + 1]);
    });
    return true;
}

bool is_pwl(uint32_t fourcc) noexcept
{
    return fourcc == PWL1 || fourcc == PWL2 || fourcc == PWL3;
}

bool same_size(const img::img_type& a, const img::img_type& b) noexcept
{
    return a.width == b.width && a.height == b.height;
}

constexpr std::array pwl_to_float_entries{
    entry(RGf0, PWL2, convert_pwl2_to_rgf0),
    entry(RGf0, PWL1, convert_pwl1_to_rgf0),
    entry(RGf0, PWL3, convert_pwl3_to_rgf0),
};

struct float_pair
{
    uint32_t src;
    uint32_t dst;
};

constexpr float_pair float_to_8bit_pairs[] = {
    {BAf0, GRBG}, {GBf0, GBRG}, {BGf0, BA81}, {RGf0, RGGB}, {MONf, Y800}, {RAWf, RAW1},
};

} // namespace

uint32_t pwl_decompand(uint32_t code) noexcept
{
    // Clamps the code to 4095, removes the offset of 240 and floors at 0, so every code up to 240
    // maps to 0.
    const int32_t x = std::max(static_cast<int32_t>(std::min(code, pwl_max_code)) - 240, 0);
    std::size_t segment = 0;
    // Linear scan for the last segment whose knee is at or below x; the knees rise, so the scan
    // stops on the segment that contains x.
    while (segment + 1 < pwl_knees.size() && pwl_knees[segment + 1].knee <= x) {
        ++segment;
    }
    const pwl_knee& k = pwl_knees[segment];
    // The last segment (x >= 3854, that is codes 4094 and 4095) saturates at the 24-bit maximum.
    if (k.divisor == 0) {
        return 0xFFFFFF;
    }
    // The shift is done in 64 bits because (x - knee) << 24 overflows 32 bits once x - knee
    // exceeds 127. Example: code 1000 gives x = 760 in segment 1 (knee 384, base 384); rise = 376
    // x 2^24 / 5592405 = 1128, so the result is 1512. In segment 0 the divisor is 2^24, so the
    // value equals x.
    const int64_t rise = (int64_t{x - k.knee} << 24) / k.divisor;
    return static_cast<uint32_t>(k.base + static_cast<int32_t>(rise));
}

float pwl_code_to_float(uint32_t code) noexcept
{
    // Scales to the range 0 to 1 - 2^-24; every integer below 2^24 is exact in a float.
    return static_cast<float>(pwl_decompand(code)) * 0x1p-24f;
}

pwl_float_table build_pwl_float_lut() noexcept
{
    pwl_float_table table{};
    // One entry per code 0..4095.
    for (uint32_t c = 0; c < table.size(); ++c) {
        table[c] = pwl_code_to_float(c);
    }
    return table;
}

const float* get_pwl_float_lut() noexcept
{
    // Function-local static: the table is built on the first call and kept for the life of the
    // program, so the returned pointer stays valid.
    static const pwl_float_table table = build_pwl_float_lut();
    return table.data();
}

uint32_t read_pwl1_code(const uint8_t* row, int32_t i) noexcept
{
    const uint32_t pair = read_pwl1_code_pair(row, i);
    // Odd pixels take the upper half of the pair, even pixels the lower half.
    return (i & 1) != 0 ? pair >> 16 : pair & 0xFFFF;
}

uint32_t read_pwl1_code_pair(const uint8_t* row, int32_t i) noexcept
{
    uint16_t codes[2];
    // No bounds check: the full group at byte i / 2 x 3 must be readable.
    pwl1_layout::decode(row + std::ptrdiff_t{i} / 2 * 3, codes);
    return codes[0] | uint32_t{codes[1]} << 16;
}

uint32_t read_pwl2_code(const uint8_t* row, int32_t i) noexcept
{
    return word_code(row, i, 0);
}

uint32_t read_pwl3_code(const uint8_t* row, int32_t i) noexcept
{
    return word_code(row, i, 4);
}

float read_pwl1_sample_float(const uint8_t* row, int32_t i) noexcept
{
    return get_pwl_float_lut()[read_pwl1_code(row, i)];
}

float read_pwl2_sample_float(const uint8_t* row, int32_t i) noexcept
{
    return get_pwl_float_lut()[read_pwl2_code(row, i)];
}

float read_pwl3_sample_float(const uint8_t* row, int32_t i) noexcept
{
    return get_pwl_float_lut()[read_pwl3_code(row, i)];
}

uint32_t read_pwl_code(uint32_t fourcc, const uint8_t* row, int32_t width, int32_t i) noexcept
{
    // Indices outside 0..width-1 give 0 instead of reading memory.
    if (i < 0 || i >= width) {
        return 0;
    }
    switch (fourcc) {
    case PWL1: {
        uint16_t codes[2];
        // The bounded PWL1 path keeps the last pixel of an odd-width row from reading past the
        // row's bytes; PWL2 and PWL3 read only pixel i's own word.
        pwl1_pair(row, pwl1_line_bytes(width), i, codes);
        return codes[i & 1];
    }
    case PWL2:
        return read_pwl2_code(row, i);
    case PWL3:
        return read_pwl3_code(row, i);
    default:
        return 0;
    }
}

entry_span get_pwl_to_float_entries() noexcept
{
    return {pwl_to_float_entries.data(), pwl_to_float_entries.size()};
}

void convert_pwl1_to_rgf0(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params&) noexcept
{
    to_float<PWL1>(dst, src);
}

void convert_pwl2_to_rgf0(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params&) noexcept
{
    to_float<PWL2>(dst, src);
}

void convert_pwl3_to_rgf0(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params&) noexcept
{
    to_float<PWL3>(dst, src);
}

void row_pwl1_to_rgf0(const uint8_t* src, uint8_t* dst, int32_t width, const float* table) noexcept
{
    row_to_float<PWL1>(src, dst, width, table);
}

void row_pwl2_to_rgf0(const uint8_t* src, uint8_t* dst, int32_t width, const float* table) noexcept
{
    row_to_float<PWL2>(src, dst, width, table);
}

void row_pwl3_to_rgf0(const uint8_t* src, uint8_t* dst, int32_t width, const float* table) noexcept
{
    row_to_float<PWL3>(src, dst, width, table);
}

checked_kernel select_pwl_to_rgf0_wb(const img::img_type& dst, const img::img_type& src) noexcept
{
    // Returns null when sizes differ or the pair is not PWL to RGf0; once that check passes, a
    // source that is neither PWL1 nor PWL2 must be PWL3.
    if (!same_size(dst, src) || !can_convert_pwl_to_rgf0(dst.fourcc, src.fourcc)) {
        return nullptr;
    }
    return src.fourcc == PWL1 ? convert_pwl1_to_rgf0_wb
           : src.fourcc == PWL2 ? convert_pwl2_to_rgf0_wb
                                : convert_pwl3_to_rgf0_wb;
}

bool convert_pwl1_to_rgf0_wb(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform_params& params) noexcept
{
    return to_float_wb<PWL1>(dst, src, params);
}

bool convert_pwl2_to_rgf0_wb(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform_params& params) noexcept
{
    return to_float_wb<PWL2>(dst, src, params);
}

bool convert_pwl3_to_rgf0_wb(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform_params& params) noexcept
{
    return to_float_wb<PWL3>(dst, src, params);
}

void row_pwl1_to_rgf0_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* table, float gain_even,
                           float gain_odd) noexcept
{
    row_to_float_gain<PWL1>(src, dst, width, table, gain_even, gain_odd);
}

void row_pwl2_to_rgf0_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* table, float gain_even,
                           float gain_odd) noexcept
{
    row_to_float_gain<PWL2>(src, dst, width, table, gain_even, gain_odd);
}

void row_pwl3_to_rgf0_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* table, float gain_even,
                           float gain_odd) noexcept
{
    row_to_float_gain<PWL3>(src, dst, width, table, gain_even, gain_odd);
}

checked_kernel select_pwl_to_bayer8(const img::img_type& dst, const img::img_type& src) noexcept
{
    // Same shape as the float selector, but with an RGGB destination.
    if (!same_size(dst, src) || !can_convert_pwl_to_bayer8(dst.fourcc, src.fourcc)) {
        return nullptr;
    }
    return src.fourcc == PWL1 ? convert_pwl1_to_bayer8
           : src.fourcc == PWL2 ? convert_pwl2_to_bayer8
                                : convert_pwl3_to_bayer8;
}

bool convert_pwl1_to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform_params& params) noexcept
{
    return to_bayer8<PWL1>(dst, src, params);
}

bool convert_pwl2_to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform_params& params) noexcept
{
    return to_bayer8<PWL2>(dst, src, params);
}

bool convert_pwl3_to_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform_params& params) noexcept
{
    return to_bayer8<PWL3>(dst, src, params);
}

void row_pwl1_to_bayer8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* table_even,
                        const uint8_t* table_odd) noexcept
{
    row_to_bayer8<PWL1>(src, dst, width, table_even, table_odd);
}

void row_pwl2_to_bayer8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* table_even,
                        const uint8_t* table_odd) noexcept
{
    row_to_bayer8<PWL2>(src, dst, width, table_even, table_odd);
}

void row_pwl3_to_bayer8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* table_even,
                        const uint8_t* table_odd) noexcept
{
    row_to_bayer8<PWL3>(src, dst, width, table_even, table_odd);
}

entry_kernel find_pwl_float_to_8bit_kernel(img::img_type dst, img::img_type src) noexcept
{
    // Only equal-size pairs listed in float_to_8bit_pairs get the kernel.
    if (!same_size(dst, src) || !can_convert_float_to_8bit(dst.fourcc, src.fourcc)) {
        return nullptr;
    }
    return convert_float_to_8bit_gain;
}

void convert_float_to_8bit_gain(const img::img_descriptor& dst, const img::img_descriptor& src,
                                const transform_params& params) noexcept
{
    // Converts decibels to an amplitude factor: 0 dB gives 1, 6 dB about 2, 20 dB gives 10.
    const float gain = std::pow(10.0f, params.pwl_gain_db / 20.0f);
    for_each_row(dst, src, [&gain](const uint8_t* s, uint8_t* d, int32_t w) { row_float_to_8bit_gain(s, d, w, &gain); });
}

void row_float_to_8bit_gain(const uint8_t* src, uint8_t* dst, int32_t width, const float* gain) noexcept
{
    const float g = *gain;
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        // Scales to 0..255 and adds 0.5 so that truncation rounds: 0.5 at gain 1 gives 127.5 + 0.5
        // = 128. Results past 255 are limited by clamp_u8.
        float t = load_f32(src + 4 * x) * g;
        t = t * 255.0f;
        t = t + 0.5f;
        dst[x] = clamp_u8(truncate_to_int(t));
    }
}

bool can_convert_pwl_to_rgf0(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept
{
    return dst_fourcc == RGf0 && is_pwl(src_fourcc);
}

bool can_convert_pwl_to_bayer8(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept
{
    return dst_fourcc == RGGB && is_pwl(src_fourcc);
}

uint32_t pwl_float_destination(uint32_t fourcc) noexcept
{
    return is_pwl(fourcc) ? RGf0 : 0;
}

bool can_convert_float_to_8bit(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept
{
    // The eight != 0 test stops an unknown source, which maps to 0, from matching a destination
    // FOURCC of 0.
    const uint32_t eight = float_to_8bit_fourcc(src_fourcc);
    return eight != 0 && eight == dst_fourcc;
}

uint32_t float_to_8bit_fourcc(uint32_t fourcc) noexcept
{
    // Linear search over the six pairs; the first match wins.
    for (const float_pair& p : float_to_8bit_pairs) {
        if (p.src == fourcc) {
            return p.dst;
        }
    }
    return 0;
}

std::array<const uint8_t*, 4> pwl_luts_by_phase(int32_t phase, const pwl_u8_luts& luts) noexcept
{
    // Out-of-range phases give four null tables, which to_bayer8 turns into failure.
    if (phase < 0 || phase > 3) {
        return {};
    }
    const auto& order = bayer_cell_order[phase];
    // Result order: even row even column, even row odd column, odd row even column, odd row odd
    // column. This is the order the row kernels index by 2 * odd_row plus column parity.
    return {luts.tables[order[0][0]], luts.tables[order[0][1]], luts.tables[order[1][0]], luts.tables[order[1][1]]};
}

std::array<float, 4> wb_gains_by_phase(int32_t phase, const float (&gains)[4]) noexcept
{
    if (phase < 0 || phase > 3) {
        return {};
    }
    const auto& order = bayer_cell_order[phase];
    // Same cell order as pwl_luts_by_phase, applied to gains.
    return {gains[order[0][0]], gains[order[0][1]], gains[order[1][0]], gains[order[1][1]]};
}

float clamp_to_one(float x) noexcept
{
    // Caps only the top; values below 1, negatives included, pass through.
    return x > 1.0f ? 1.0f : x;
}

} // namespace img_pipe
