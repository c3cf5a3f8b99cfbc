/*
 * Computes tonemapping factors and tables for a frame. image_reader turns each supported format
 * into 0..1 values; a sparse statistics pass gives min, max, mean and geometric mean.
 * calc_tonemapping_factors derives a contrast exponent from these and builds the store's
 * adaptation table with it. It then measures the tone range through that table and smooths the
 * exponent and both range ends over frames, which yields out_scale and out_offset. The four
 * output-table getters share build_output, which rebuilds a table only when the key, the scale or
 * the offset has changed.
 */
#include "tonemapping.h"

#include "kernels_c/sample_readers.h"

#include <img/fourcc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace img_pipe {
namespace {

using namespace img::fourcc;

// Larger values act as an infinite sigma (the tone value is 0) and keep every table finite,
// also after the float table's factor 65535.
constexpr float max_sigma = 1e30f;

// v within lo..hi; NaN gives lo.
float clamp_float(float v, float lo, float hi) noexcept
{
    // Written as !(v > lo) so that NaN, which fails every comparison, ends up at lo.
    return !(v > lo) ? lo : (v > hi ? hi : v);
}

// Truncated toward zero within 0..max; NaN gives 0.
template <class T>
T to_table_value(float v, float max) noexcept
{
    // Clamping first keeps the float-to-integer conversion within range, where it is defined.
    return static_cast<T>(clamp_float(v, 0.0f, max));
}

// The adaptation table's index of a level in 0..1 (NaN and values outside are clamped).
int32_t level_index(float level) noexcept
{
    // Example: a level of 0.5 gives 32767.5, which truncates to index 32767.
    return static_cast<int32_t>(clamp_float(level * 65535.0f, 0.0f, 65535.0f));
}

// v / (sigma + v), with 0 / 0 taken as 0.
float tone(float v, float sigma) noexcept
{
    // Taking zero and negative v as 0 avoids 0 / 0 when sigma is also 0.
    return v > 0.0f ? v / (sigma + v) : 0.0f;
}

// How the passes read an image: every value scaled to 0..1.
enum class layout
{
    none,
    grey8,
    grey16,
    bayer8,
    bayer16,
    bayer_float,
    packed_mono,
    packed_bayer,
};

struct image_reader
{
    const img::img_descriptor& image;
    layout kind = layout::none;
    int32_t packing = img::pack_none;
    int32_t below = 0;  // the three-pixel mean takes the pixel below column c + below

    const uint8_t* row(int32_t y) const noexcept
    {
        return image.planes[0].data + static_cast<std::ptrdiff_t>(y) * image.planes[0].pitch;
    }

    // Float samples outside 0..1 (and NaN) are clamped, so that they index the tables.
    float value(int32_t x, int32_t y) const noexcept
    {
        const uint8_t* r = row(y);
        switch (kind) {
        case layout::grey8:
        case layout::bayer8:
            return u8_sample(r[x]);
        case layout::grey16:
        case layout::bayer16:
            // Two bytes per sample, low byte first.
            return static_cast<float>(r[2 * x] | r[2 * x + 1] << 8) / 65535.0f;
        case layout::bayer_float: {
            float v;
            // memcpy reads the float regardless of the row's alignment.
            std::memcpy(&v, r + 4 * static_cast<std::ptrdiff_t>(x), sizeof v);
            return clamp_float(v, 0.0f, 1.0f);
        }
        case layout::packed_mono:
        case layout::packed_bayer:
            // The packed reader's result is divided by 65535, as the 16-bit formats are.
            return static_cast<float>(read_packed_sample(packing, r, image.width, x)) / 65535.0f;
        case layout::none:
            break;
        }
        return 0.0f;
    }

    // Mean of both pixels at column c of row y and the one below c or c + 1.
    float three_pixel_mean(int32_t c, int32_t y) const noexcept
    {
        // Reads column c + 1 and row y + 1, so callers keep x at least one column and y at least
        // one row from the right and bottom edges.
        return (value(c, y) + value(c + 1, y) + value(c + below, y + 1)) / 3.0f;
    }

    float cell_mean(int32_t x, int32_t y) const noexcept
    {
        return (value(x, y) + value(x + 1, y) + value(x, y + 1) + value(x + 1, y + 1)) / 4.0f;
    }

    // The statistics pass's sample at (x, y).
    float statistics_sample(int32_t x, int32_t y) const noexcept
    {
        switch (kind) {
        case layout::bayer8:
        case layout::bayer16:
        case layout::bayer_float:
            // Averages the means at c and c + 1, reading columns x..x + 2 and row y + 1. The
            // statistics grid stops below width - 2 and height - 1, so these reads stay inside the
            // image.
            return (three_pixel_mean(x, y) + three_pixel_mean(x + 1, y)) / 2.0f;
        case layout::packed_bayer:
            return cell_mean(x, y);
        default:
            // Grey and packed mono formats average two horizontal neighbours.
            return (value(x, y) + value(x + 1, y)) / 2.0f;
        }
    }

    // The local level of the range pass's sample at (x, y).
    float local_level(int32_t x, int32_t y) const noexcept
    {
        switch (kind) {
        case layout::bayer8:
        case layout::bayer16:
            return three_pixel_mean(x, y);
        case layout::bayer_float:
        case layout::packed_bayer:
            return cell_mean(x, y);
        default:
            return value(x, y);
        }
    }
};

// Named formats are matched first; anything else is classified by its packing kind, and formats
// with no packing are not read.
layout layout_of(uint32_t f) noexcept
{
    if (f == Y800) {
        return layout::grey8;
    }
    if (f == Y16) {
        return layout::grey16;
    }
    if (f == BA81 || f == GBRG || f == GRBG || f == RGGB) {
        return layout::bayer8;
    }
    if (f == BG16 || f == GB16 || f == BA16 || f == RG16) {
        return layout::bayer16;
    }
    if (f == BGf0 || f == GBf0 || f == BAf0 || f == RGf0) {
        return layout::bayer_float;
    }
    const img::packing_kind packing = img::get_packing_kind(f);
    if (packing.kind == img::pack_none) {
        return layout::none;
    }
    return packing.mono ? layout::packed_mono : layout::packed_bayer;
}

image_reader reader_of(const img::img_descriptor& image) noexcept
{
    image_reader r{image};
    // An image without data keeps layout none, and every pass then returns early.
    if (image.planes[0].data == nullptr) {
        return r;
    }
    r.kind = layout_of(image.fourcc);
    r.packing = img::get_packing_kind(image.fourcc).kind;
    // Green-first orders take the pixel below c, the others the one below c + 1.
    const int32_t phase = img::get_bayer_phase(image.fourcc);
    r.below = phase == img::bayer_phase::gb || phase == img::bayer_phase::gr ? 0 : 1;
    return r;
}

// The table is filled in the constructor, so the static in get_tonemap_log_table builds it once.
struct log_table
{
    std::array<float, 65536> values;

    log_table() noexcept { build_tonemap_log_table(values.data()); }
};

template <class Entry, std::size_t N, class Compute>
const Entry* build_output(tonemap_lut_store& store, const tonemapping_factors& factors, int table, Entry (&out)[N],
                          Compute compute) noexcept
{
    // Runs first because a key change rebuilds the adaptation table and clears every built flag.
    update_tonemap_lut_key(store, factors);
    // Only one scale and offset pair is recorded for all tables. Clearing every flag after a
    // rebuild makes the other tables rebuild with the new pair instead of passing as current with
    // an old one.
    if (store.built[table] == 0 || store.built_scale != factors.out_scale || store.built_offset != factors.out_offset) {
        for (std::size_t i = 0; i < N; ++i) {
            out[i] = compute(i);
        }
        std::fill(std::begin(store.built), std::end(store.built), uint8_t{0});
        store.built[table] = 1;
        store.built_scale = factors.out_scale;
        store.built_offset = factors.out_offset;
    }
    return out;
}

} // namespace

void build_tonemap_log_table(float* table) noexcept
{
    for (int i = 0; i < 65536; ++i) {
        // The small offset keeps i = 0 finite instead of ln 0.
        table[i] = std::log(static_cast<float>(i) / 65535.0f + 0.000023f);
    }
}

const float* get_tonemap_log_table() noexcept
{
    // A local static's initialisation runs once, even when threads race on the first call.
    static const log_table table;
    return table.values.data();
}

float feed_median_smoother(median_smoother& smoother, float x) noexcept
{
    // A non-finite value is neither stored nor applied; the current value is returned.
    if (!std::isfinite(x)) {
        return smoother.value;
    }
    constexpr uint32_t length = std::size(median_smoother{}.history);
    if (smoother.count == 0) {
        smoother.value = x;
        smoother.history[0] = x;
        smoother.count = 1;
        return x;
    }
    float taken = x;
    // Until the history is full, the new value itself is the target. After that the history shifts
    // left and drops the oldest value. The median is taken from a copy, because nth_element
    // reorders its range and the history must keep arrival order.
    if (smoother.count < length) {
        smoother.history[smoother.count++] = x;
    } else {
        std::copy(std::begin(smoother.history) + 1, std::end(smoother.history), std::begin(smoother.history));
        smoother.history[length - 1] = x;
        float sorted[length];
        std::copy(std::begin(smoother.history), std::end(smoother.history), sorted);
        std::nth_element(sorted, sorted + length / 2, sorted + length);
        taken = sorted[length / 2];
    }
    // Moves a fifth of the way, e.g. a value of 0.5 with a target of 1.0 becomes 0.6.
    smoother.value = smoother.value + (taken - smoother.value) / 5.0f;
    return smoother.value;
}

bool is_tonemapping_statistics_format(uint32_t fourcc) noexcept
{
    const layout kind = layout_of(fourcc);
    // Packed layouts are excluded here, although calc_tonemapping_statistics reads them.
    return kind != layout::none && kind != layout::packed_mono && kind != layout::packed_bayer;
}

tonemapping_image_statistics calc_tonemapping_statistics(const img::img_descriptor& image) noexcept
{
    const image_reader reader = reader_of(image);
    tonemapping_image_statistics stats;
    if (reader.kind == layout::none || image.height < 4) {
        return stats;
    }
    const float* logs = get_tonemap_log_table();
    double sum = 0.0;
    double log_sum = 0.0;
    int64_t count = 0;
    float lo = 0.0f;
    float hi = 0.0f;
    // The grid starts two pixels in and steps by 8 in both directions.
    for (int32_t y = 2; y < image.height - 1; y += 8) {
        for (int32_t x = 2; x < image.width - 2; x += 8) {
            const float s = reader.statistics_sample(x, y);
            // The first sample seeds both the minimum and the maximum.
            lo = count == 0 ? s : std::min(lo, s);
            hi = count == 0 ? s : std::max(hi, s);
            sum += s;
            // The logarithm comes from the table at the sample's level index; sums are in double
            // to limit rounding over many samples.
            log_sum += logs[level_index(s)];
            ++count;
        }
    }
    if (count == 0) {
        return stats;
    }
    stats.valid = true;
    stats.min = lo;
    stats.max = hi;
    stats.mean = static_cast<float>(sum / static_cast<double>(count));
    // The geometric mean is e raised to the mean logarithm.
    stats.geometric_mean = static_cast<float>(std::exp(log_sum / static_cast<double>(count)));
    return stats;
}

tone_range calc_tone_range(const img::img_descriptor& image, const tonemap_lut_store& store, int32_t first_row,
                           tone_range range) noexcept
{
    const image_reader reader = reader_of(image);
    if (reader.kind == layout::none || image.height < 2 || image.width < 3) {
        return range;
    }
    // A negative first row is treated as 0.
    for (int32_t y = std::max(first_row, 0); y <= image.height - 2; y += 8) {
        for (int32_t x = 0; x <= image.width - 3; x += 8) {
            // Each grid pixel's tone uses the sigma of its own local level.
            const float t = tone(reader.value(x, y), store.adaptation[level_index(reader.local_level(x, y))]);
            range.lowest = std::min(range.lowest, t);
            range.highest = std::max(range.highest, t);
        }
    }
    return range;
}

tonemapping_factors calc_tonemapping_factors(const img::img_descriptor& image, lut_context& context, float intensity,
                                             float light_adaptation) noexcept
{
    intensity = clamp_float(intensity, -8.0f, 8.0f);
    light_adaptation = clamp_float(light_adaptation, 0.0f, 1.0f);
    tonemapping_statistics& smoothing = context.statistics;
    // On first use the smoothers start empty, with the exponent at 0.5 and the range maximum at 1.
    if (!smoothing.initialized) {
        smoothing.contrast_exponent.count = 0;
        smoothing.range_min.count = 0;
        smoothing.range_max.count = 0;
        smoothing.contrast_exponent.value = 0.5f;
        smoothing.range_max.value = 1.0f;
        smoothing.initialized = true;
    }
    const tonemapping_image_statistics stats = calc_tonemapping_statistics(image);
    float exponent = 0.0f;
    // Too little spread between min and max leaves the exponent 0.
    if (stats.valid && stats.max - stats.min >= 0.0001f) {
        const float d = std::log(stats.max);
        const float e = std::log(stats.min);
        float f = (d - stats.geometric_mean) / (d - e);
        if (f < 0.0f) {
            f = (d - std::log(stats.geometric_mean)) / (d - e);
        }
        // Maps f to 0.7 f^1.4 + 0.3, e.g. f = 1 gives 1.0 and f = 0 gives 0.3; a negative f gives
        // 0.3.
        exponent = f < 0.0f ? 0.3f : 0.7f * std::pow(f, 1.4f) + 0.3f;
    }
    // Invalid or flat statistics return all-zero factors without feeding any smoother.
    if (exponent == 0.0f) {
        return {};
    }
    const float m = feed_median_smoother(smoothing.contrast_exponent, exponent);
    // The adaptation table depends only on the first four values, so scale and offset are 0 in
    // this key.
    const tonemapping_factors key{intensity, light_adaptation, stats.mean, m, 0.0f, 0.0f};
    // Builds the table directly, so it matches this frame's key even when the key is unchanged.
    build_tonemap_adaptation(context.tonemap, key);
    const tone_range range = calc_tone_range(image, context.tonemap);
    const float hi = feed_median_smoother(smoothing.range_max, range.highest);
    const float lo = feed_median_smoother(smoothing.range_min, range.lowest);
    // The negated test also rejects NaN, not just an empty or inverted range.
    if (!(hi - lo > 0.0f)) {
        return {};
    }
    // The result maps lo to 0 and hi to 1, since t x s + o = (t - lo) / (hi - lo). Example: lo 0.2
    // and hi 0.7 give s = 2 and o = -0.4, so t = 0.45 becomes 0.5.
    return {intensity, light_adaptation, stats.mean, m, 1.0f / (hi - lo), -lo / (hi - lo)};
}

void update_tonemap_lut_key(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept
{
    const float key[4] = {factors.intensity, factors.light_adaptation, factors.global_level,
                          factors.contrast_exponent};
    // Keys are compared exactly; a NaN in the key never compares equal, so the table is rebuilt on
    // every call.
    if (!std::equal(std::begin(key), std::end(key), std::begin(store.key))) {
        build_tonemap_adaptation(store, factors);
    }
}

void build_tonemap_adaptation(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept
{
    // Example: an intensity of 0 gives k = 1, and each further unit of intensity divides the base
    // by e.
    const float k = std::exp(-factors.intensity);
    const float a = factors.light_adaptation;
    const float g = factors.global_level;
    const float m = factors.contrast_exponent;
    for (int i = 1; i < 65536; ++i) {
        // a blends the pixel's own level with the global level g: at a = 0 only the pixel counts,
        // at a = 1 only g does.
        const float base = k * ((1.0f - a) * (static_cast<float>(i) / 65535.0f) + a * g);
        // Clamping the base keeps pow away from negative and NaN inputs; clamping the result keeps
        // the table finite.
        const float sigma = std::pow(clamp_float(base, 0.0f, max_sigma), m);
        store.adaptation[i] = clamp_float(sigma, 0.0f, max_sigma);
    }
    // Level 0 takes the sigma of the smallest nonzero level instead of pow of a zero base.
    store.adaptation[0] = store.adaptation[1];
    store.key[0] = factors.intensity;
    store.key[1] = factors.light_adaptation;
    store.key[2] = factors.global_level;
    store.key[3] = factors.contrast_exponent;
    // A new key invalidates every output table.
    std::fill(std::begin(store.built), std::end(store.built), uint8_t{0});
}

const uint8_t* get_tonemap_lut_u8(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept
{
    const float s = factors.out_scale;
    const float o = factors.out_offset;
    return build_output(store, factors, 0, store.output.u8, [&](std::size_t i) {
        const float v = static_cast<float>(i);
        // Entry i reads sigma at index 256 i, at most 65280 for i = 255. The i == 0 case avoids 0
        // / 0 when sigma is 0.
        const float t = i == 0 ? 0.0f : v / (store.adaptation[256 * i] * 255.0f + v);
        // The value is scaled by 256 and clamped, so a stretched tone of 1 gives 256 and is stored
        // as 255.
        return to_table_value<uint8_t>(t * s * 256.0f + o * 256.0f, 255.0f);
    });
}

const uint16_t* get_tonemap_lut_u16(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept
{
    const float s = factors.out_scale;
    const float o = factors.out_offset;
    return build_output(store, factors, 1, store.output.u16, [&](std::size_t i) {
        const float v = static_cast<float>(i);
        // Each 16-bit value indexes the adaptation table directly.
        const float t = i == 0 ? 0.0f : v / (store.adaptation[i] * 65535.0f + v);
        return to_table_value<uint16_t>(t * s * 65535.0f + o * 65535.0f, 65535.0f);
    });
}

const uint8_t* get_tonemap_lut_2d_u8(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept
{
    const float s = factors.out_scale;
    const float o = factors.out_offset;
    return build_output(store, factors, 2, store.output.u8_2d, [&](std::size_t n) {
        // n / 256 selects the pixel value i and n % 256 the local level j of the 65536-entry
        // table.
        const float v = static_cast<float>(n / 256) / 255.0f;
        const float sigma = store.adaptation[256 * (n % 256)];
        return to_table_value<uint8_t>((tone(v, sigma) * s + o) * 255.0f, 255.0f);
    });
}

const float* get_tonemap_lut_float(tonemap_lut_store& store, const tonemapping_factors& factors) noexcept
{
    return build_output(store, factors, 3, store.output.f32,
                        [&](std::size_t i) { return store.adaptation[i] * 65535.0f; });
}

uint64_t tonemapping_scratch_bytes(const img::img_type& type) noexcept
{
    const int32_t bits = img::get_fourcc_info(type.fourcc).bits_per_pixel;
    // The grey formats need no scratch; a non-positive bit count or width also gives 0.
    if (type.fourcc == Y800 || type.fourcc == Y16 || bits <= 0 || type.width <= 0) {
        return 0;
    }
    // Twice one row's bytes, e.g. 12 bits and width 1000 give 1500 per row and 3000 in all.
    return 2 * (uint64_t(bits) * uint64_t(type.width) / 8);
}

float u8_sample(uint32_t v) noexcept
{
    return static_cast<float>(v) / 255.0f;
}

float mean_of_three_u8(uint32_t a, uint32_t b, uint32_t c) noexcept
{
    // Sums before dividing, e.g. 255, 255 and 0 give 170 / 255.
    return static_cast<float>(a + b + c) / 3.0f / 255.0f;
}

} // namespace img_pipe
