/*
 * Turns 8- or 16-bit Bayer mosaics into interleaved colour, planar YUV, grey or I420 images with a
 * 5x5 linear interpolation, using weights prepared per site phase in a demosaic_weight_block.
 * Entry kernels build that block from the parameters and pick an image kernel by destination
 * FOURCC. For each row, walk gathers the five source rows and the destination row pointers into a
 * window and hands it to mhc_row, templated on an output struct. mhc_row computes six
 * neighbourhood terms per pixel, forms each channel as a weighted sum plus offset, clamps it and
 * stores it. I420 takes its own path: rows go in pairs, the even row's chroma pair sums wait in a
 * stack stash until the odd row averages them into the half-size chroma planes.
 */
#include "kernels_c/matrix_demosaic.h"

#include "kernel_support.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cstddef>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using kernels_c::store_u16;

// Widths and heights even; the interpolated columns 2 .. w-3 need a width of 8 for a pair.
constexpr int32_t min_width = 8;
constexpr int32_t min_height = 4;

// Builds one table entry; every entry here shares the 8 x 4 minimum and the same two fields of 2,
// so only the formats and the kernel differ.
constexpr conversion_entry mhc_entry(uint32_t dst, uint32_t src, entry_kernel kernel) noexcept
{
    return {dst, src, min_width, min_height, 2, 2, kernel};
}

// All 8-bit targets share one entry kernel that switches on the destination FOURCC, and each
// target is listed against all four Bayer layouts because the phase is read from the source FOURCC
// at run time.
constexpr conversion_entry bayer8_entries[] = {
    mhc_entry(YU8p, BA81, mhc_demosaic_bayer8), mhc_entry(YU8p, GBRG, mhc_demosaic_bayer8),
    mhc_entry(YU8p, RGGB, mhc_demosaic_bayer8), mhc_entry(YU8p, GRBG, mhc_demosaic_bayer8),
    mhc_entry(BGR4, BA81, mhc_demosaic_bayer8), mhc_entry(BGR4, GBRG, mhc_demosaic_bayer8),
    mhc_entry(BGR4, RGGB, mhc_demosaic_bayer8), mhc_entry(BGR4, GRBG, mhc_demosaic_bayer8),
    mhc_entry(BGR3, BA81, mhc_demosaic_bayer8), mhc_entry(BGR3, GBRG, mhc_demosaic_bayer8),
    mhc_entry(BGR3, RGGB, mhc_demosaic_bayer8), mhc_entry(BGR3, GRBG, mhc_demosaic_bayer8),
};

// I420 has its own entry kernel because it processes rows in pairs for the subsampled chroma.
constexpr conversion_entry bayer8_i420_entries[] = {
    mhc_entry(I420, BA81, mhc_demosaic_bayer8_to_i420), mhc_entry(I420, GBRG, mhc_demosaic_bayer8_to_i420),
    mhc_entry(I420, RGGB, mhc_demosaic_bayer8_to_i420), mhc_entry(I420, GRBG, mhc_demosaic_bayer8_to_i420),
};

// Like the 8-bit table, every 16-bit target is listed against all four layouts and shares one
// switching entry kernel.
constexpr conversion_entry bayer16_entries[] = {
    mhc_entry(YUGp, BG16, mhc_demosaic_bayer16), mhc_entry(YUGp, GB16, mhc_demosaic_bayer16),
    mhc_entry(YUGp, RG16, mhc_demosaic_bayer16), mhc_entry(YUGp, BA16, mhc_demosaic_bayer16),
    mhc_entry(BGR4, BG16, mhc_demosaic_bayer16), mhc_entry(BGR4, GB16, mhc_demosaic_bayer16),
    mhc_entry(BGR4, RG16, mhc_demosaic_bayer16), mhc_entry(BGR4, BA16, mhc_demosaic_bayer16),
    mhc_entry(RGB6, BG16, mhc_demosaic_bayer16), mhc_entry(RGB6, GB16, mhc_demosaic_bayer16),
    mhc_entry(RGB6, RG16, mhc_demosaic_bayer16), mhc_entry(RGB6, BA16, mhc_demosaic_bayer16),
    mhc_entry(Y16, BG16, mhc_demosaic_bayer16),  mhc_entry(Y16, GB16, mhc_demosaic_bayer16),
    mhc_entry(Y16, RG16, mhc_demosaic_bayer16),  mhc_entry(Y16, BA16, mhc_demosaic_bayer16),
};

// --- Pixel values ---------------------------------------------------------------------------

using sample8 = kernels_c::samples_u8;
using sample16 = kernels_c::samples_u16;

// The six neighbourhood terms of column x; integer sums are exact in single precision.
template <class Sample>
struct terms
{
    // t[0] centre; t[1] and t[2] horizontal pairs at distance 1 and 2; t[3] and t[5] vertical
    // pairs at distance 1 and 2; t[4] the four diagonals.
    float t[demosaic_term_count];

    // r[2] is the row being produced, r[1] and r[3] lie one row away, r[0] and r[4] two rows away;
    // columns x-2 .. x+2 are read, which stays in range because callers interpolate only columns 2
    // .. width-3.
    terms(const mhc_row_window& w, int32_t x) noexcept
    {
        const uint8_t* const* r = w.src;
        t[0] = static_cast<float>(Sample::at(r[2], x));
        t[1] = static_cast<float>(Sample::at(r[2], x - 1) + Sample::at(r[2], x + 1));
        t[2] = static_cast<float>(Sample::at(r[2], x - 2) + Sample::at(r[2], x + 2));
        t[3] = static_cast<float>(Sample::at(r[1], x) + Sample::at(r[3], x));
        // Four 16-bit samples sum to at most 262140, far below 2^24, so the integer sum converts
        // to float exactly.
        t[4] = static_cast<float>(Sample::at(r[1], x - 1) + Sample::at(r[1], x + 1) + Sample::at(r[3], x - 1) +
                                  Sample::at(r[3], x + 1));
        t[5] = static_cast<float>(Sample::at(r[0], x) + Sample::at(r[4], x));
    }
};

template <class Sample>
float channel_value(const demosaic_site_weights& site, int k, const terms<Sample>& n) noexcept
{
    // weights[k] and offsets[k] belong to output channel k at this site. The additions run in a
    // fixed order that starts with the horizontal pair, and reordering them can change the float
    // rounding and with it a stored value.
    const float(&w)[demosaic_term_count] = site.weights[k];
    const float(&t)[demosaic_term_count] = n.t;
    float v = w[1] * t[1];
    v = v + w[0] * t[0];
    v = v + w[2] * t[2];
    v = v + w[3] * t[3];
    v = v + w[4] * t[4];
    v = v + w[5] * t[5];
    return v + site.offsets[k];
}

// Clamped, then truncated; NaN fails every comparison and stores 0.
template <int Max>
int32_t to_sample(float v) noexcept
{
    // Written as !(v > 0) so NaN takes this branch too; zero and negatives give 0. With Max 255:
    // -3.2 gives 0, 254.7 truncates to 254, 300 clamps to 255.
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= static_cast<float>(Max) ? Max : static_cast<int32_t>(v);
}

// Clamp to the 8-bit and 16-bit sample ranges.
constexpr auto to_u8 = to_sample<255>;
constexpr auto to_u16 = to_sample<65535>;

// --- Outputs --------------------------------------------------------------------------------

// Each output stores the pixel at x from its site record and repeats whole pixels at the
// borders.
struct out_bgr3
{
    using sample = sample8;
    static void put(const mhc_row_window& w, int32_t x, const demosaic_site_weights& s, const terms<sample8>& t) noexcept
    {
        // Three bytes per pixel, holding channel 2, then channel 1, then channel 0.
        uint8_t* d = w.dst[0] + 3 * static_cast<std::ptrdiff_t>(x);
        d[0] = static_cast<uint8_t>(to_u8(channel_value(s, 2, t)));
        d[1] = static_cast<uint8_t>(to_u8(channel_value(s, 1, t)));
        d[2] = static_cast<uint8_t>(to_u8(channel_value(s, 0, t)));
    }
    static void copy(const mhc_row_window& w, int32_t from, int32_t to) noexcept
    {
        std::copy_n(w.dst[0] + 3 * static_cast<std::ptrdiff_t>(from), 3, w.dst[0] + 3 * static_cast<std::ptrdiff_t>(to));
    }
};

struct out_bgr4
{
    using sample = sample8;
    static void put(const mhc_row_window& w, int32_t x, const demosaic_site_weights& s, const terms<sample8>& t) noexcept
    {
        // Four bytes per pixel: channels 2, 1, 0 and a constant 255 in the fourth byte.
        uint8_t* d = w.dst[0] + 4 * static_cast<std::ptrdiff_t>(x);
        d[0] = static_cast<uint8_t>(to_u8(channel_value(s, 2, t)));
        d[1] = static_cast<uint8_t>(to_u8(channel_value(s, 1, t)));
        d[2] = static_cast<uint8_t>(to_u8(channel_value(s, 0, t)));
        d[3] = 255;
    }
    static void copy(const mhc_row_window& w, int32_t from, int32_t to) noexcept
    {
        std::copy_n(w.dst[0] + 4 * static_cast<std::ptrdiff_t>(from), 4, w.dst[0] + 4 * static_cast<std::ptrdiff_t>(to));
    }
};

struct out_yu8p
{
    using sample = sample8;
    static void put(const mhc_row_window& w, int32_t x, const demosaic_site_weights& s, const terms<sample8>& t) noexcept
    {
        for (int k = 0; k < 3; ++k) {
            // Channel k goes to plane k, one byte per pixel.
            w.dst[k][x] = static_cast<uint8_t>(to_u8(channel_value(s, k, t)));
        }
    }
    static void copy(const mhc_row_window& w, int32_t from, int32_t to) noexcept
    {
        for (int k = 0; k < 3; ++k) {
            copy_row_pixel(w.dst[k], from, to);
        }
    }
};

struct out16_bgr4
{
    using sample = sample16;
    static void put(const mhc_row_window& w, int32_t x, const demosaic_site_weights& s, const terms<sample16>& t) noexcept
    {
        uint8_t* d = w.dst[0] + 4 * static_cast<std::ptrdiff_t>(x);
        // The value is clamped to 16 bits and then only its high byte is kept: 65535 gives 255,
        // 300 gives 1.
        d[0] = static_cast<uint8_t>(to_u16(channel_value(s, 2, t)) >> 8);
        d[1] = static_cast<uint8_t>(to_u16(channel_value(s, 1, t)) >> 8);
        d[2] = static_cast<uint8_t>(to_u16(channel_value(s, 0, t)) >> 8);
        d[3] = 255;
    }
    // Same 4-byte layout as out_bgr4, so the same border copy serves.
    static void copy(const mhc_row_window& w, int32_t from, int32_t to) noexcept { out_bgr4::copy(w, from, to); }
};

struct out16_rgb6
{
    using sample = sample16;
    static void put(const mhc_row_window& w, int32_t x, const demosaic_site_weights& s, const terms<sample16>& t) noexcept
    {
        // Eight bytes per pixel: four 16-bit samples written with store_u16, holding channels 2,
        // 1, 0 and then 65535.
        uint8_t* d = w.dst[0] + 8 * static_cast<std::ptrdiff_t>(x);
        store_u16(d, static_cast<uint32_t>(to_u16(channel_value(s, 2, t))));
        store_u16(d + 2, static_cast<uint32_t>(to_u16(channel_value(s, 1, t))));
        store_u16(d + 4, static_cast<uint32_t>(to_u16(channel_value(s, 0, t))));
        store_u16(d + 6, 65535);
    }
    static void copy(const mhc_row_window& w, int32_t from, int32_t to) noexcept
    {
        std::copy_n(w.dst[0] + 8 * static_cast<std::ptrdiff_t>(from), 8, w.dst[0] + 8 * static_cast<std::ptrdiff_t>(to));
    }
};

// Luma only: the chroma channels are not computed.
struct out16_y16
{
    using sample = sample16;
    static void put(const mhc_row_window& w, int32_t x, const demosaic_site_weights& s, const terms<sample16>& t) noexcept
    {
        // Only channel 0 is evaluated, stored as one 16-bit sample per pixel.
        store_u16(w.dst[0] + 2 * static_cast<std::ptrdiff_t>(x), static_cast<uint32_t>(to_u16(channel_value(s, 0, t))));
    }
    static void copy(const mhc_row_window& w, int32_t from, int32_t to) noexcept
    {
        std::copy_n(w.dst[0] + 2 * static_cast<std::ptrdiff_t>(from), 2, w.dst[0] + 2 * static_cast<std::ptrdiff_t>(to));
    }
};

struct out16_yugp
{
    using sample = sample16;
    static void put(const mhc_row_window& w, int32_t x, const demosaic_site_weights& s, const terms<sample16>& t) noexcept
    {
        for (int k = 0; k < 3; ++k) {
            // Channel k goes to plane k as a 16-bit sample, two bytes per pixel.
            store_u16(w.dst[k] + 2 * static_cast<std::ptrdiff_t>(x), static_cast<uint32_t>(to_u16(channel_value(s, k, t))));
        }
    }
    static void copy(const mhc_row_window& w, int32_t from, int32_t to) noexcept
    {
        for (int k = 0; k < 3; ++k) {
            std::copy_n(w.dst[k] + 2 * static_cast<std::ptrdiff_t>(from), 2, w.dst[k] + 2 * static_cast<std::ptrdiff_t>(to));
        }
    }
};

// --- Rows -----------------------------------------------------------------------------------

template <class Out>
void copy_border_pixels(const mhc_row_window& w, int32_t width) noexcept
{
    // The 5-wide neighbourhood needs two columns on each side, so the two edge pixels on the left
    // repeat pixel 2 and those on the right repeat width-3. With width 8, pixels 0 and 1 get pixel
    // 2, and pixels 6 and 7 get pixel 5. This must run after the interior has been written.
    Out::copy(w, 2, 0);
    Out::copy(w, 2, 1);
    Out::copy(w, width - 3, width - 2);
    Out::copy(w, width - 3, width - 1);
}

// Pairs of the row's two site phases, so no pixel branches on its phase.
template <class Out>
void mhc_row(int32_t phase, int32_t width, const mhc_row_window& window, const demosaic_weight_block& block) noexcept
{
    using out_sample = typename Out::sample;
    // Local copies: a store into the row could alias the block or the window for the compiler.
    const demosaic_site_weights even = block.sites[phase & 3];
    // Bit 0 of the phase is the column parity, so flipping it gives the site record of the odd
    // columns; & 3 keeps the index within the four records.
    const demosaic_site_weights odd = block.sites[(phase ^ 1) & 3];
    const mhc_row_window w = window;
    // x takes the even values 2 .. width-4 and each step writes x and x+1, which covers 2 ..
    // width-3. With width 8 the steps are x = 2 and x = 4, writing pixels 2 to 5.
    for (int32_t x = 2; x <= width - 4; x += 2) {
        Out::put(w, x, even, terms<out_sample>(w, x));
        Out::put(w, x + 1, odd, terms<out_sample>(w, x + 1));
    }
    copy_border_pixels<Out>(w, width);
}

// "I420" rows, over the pixel pairs at x = first, first + 2, ... below `end`; `u` and `v` hold
// the pair sums of the even row, the pair at `first` at index 0.
struct chroma_pair
{
    // Each sum is at most 510, so it fits the uint16_t stash.
    int32_t y0, y1, u, v;  // u and v: the sums of the pair's two clamped values
};

// Evaluates the pixels at x and x+1. Channel 0 of each is stored as its luma, while channels 1 and
// 2 are each clamped and then summed over the pair.
inline chroma_pair pair_values(const demosaic_site_weights& even, const demosaic_site_weights& odd,
                               const mhc_row_window& w, int32_t x) noexcept
{
    const terms<sample8> a(w, x);
    const terms<sample8> b(w, x + 1);
    return {to_u8(channel_value(even, 0, a)), to_u8(channel_value(odd, 0, b)),
            to_u8(channel_value(even, 1, a)) + to_u8(channel_value(odd, 1, b)),
            to_u8(channel_value(even, 2, a)) + to_u8(channel_value(odd, 2, b))};
}

// Writes the even row's luma and stores the pair chroma sums at u[i] and v[i], with i counting
// pairs from `first`; the odd row must read them with the same `first`.
void i420_even_pairs(int32_t phase, const mhc_row_window& window, int32_t first, int32_t end,
                     const demosaic_weight_block& block, uint16_t* u, uint16_t* v) noexcept
{
    const demosaic_site_weights even = block.sites[phase & 3];
    const demosaic_site_weights odd = block.sites[(phase ^ 1) & 3];
    const mhc_row_window w = window;
    for (int32_t x = first, i = 0; x < end; x += 2, ++i) {
        const chroma_pair p = pair_values(even, odd, w, x);
        w.dst[0][x] = static_cast<uint8_t>(p.y0);
        w.dst[0][x + 1] = static_cast<uint8_t>(p.y1);
        u[i] = static_cast<uint16_t>(p.u);
        v[i] = static_cast<uint16_t>(p.v);
    }
}

// Adds its own pair sums to the stashed even-row sums, which gives the four values of the 2x2
// block, and stores their rounded mean at chroma column x / 2.
void i420_odd_pairs(int32_t phase, const mhc_row_window& window, int32_t first, int32_t end,
                    const demosaic_weight_block& block, const uint16_t* u, const uint16_t* v) noexcept
{
    const demosaic_site_weights even = block.sites[phase & 3];
    const demosaic_site_weights odd = block.sites[(phase ^ 1) & 3];
    const mhc_row_window w = window;
    for (int32_t x = first, i = 0; x < end; x += 2, ++i) {
        const chroma_pair p = pair_values(even, odd, w, x);
        w.dst[0][x] = static_cast<uint8_t>(p.y0);
        w.dst[0][x + 1] = static_cast<uint8_t>(p.y1);
        // Example: even sum 201 and odd sum 205 give (201 + 205 + 2) >> 2 = 102; the + 2 rounds
        // half up.
        w.dst[1][x / 2] = static_cast<uint8_t>((p.u + u[i] + 2) >> 2);
        w.dst[2][x / 2] = static_cast<uint8_t>((p.v + v[i] + 2) >> 2);
    }
}

// Samples 0 and 1 repeat sample 2, the last two repeat the one before them. The left copies come
// first: at chroma width 4 the two sides overlap, the right side copies sample 1, which by then
// holds sample 2, so the whole row holds sample 2.
void copy_border_samples(uint8_t* row, int32_t width) noexcept
{
    copy_row_pixel(row, 2, 0);
    copy_row_pixel(row, 2, 1);
    copy_row_pixel(row, width - 3, width - 2);
    copy_row_pixel(row, width - 3, width - 1);
}

// --- Image walk -----------------------------------------------------------------------------

bool serves(const img::img_descriptor& dst, const img::img_descriptor& src, int planes) noexcept
{
    // Sizes or pointers that are refused leave dst untouched. That covers unequal sizes, widths
    // under 8 or odd, heights under 2 or odd, and a null source plane 0. Only the first `planes`
    // destination planes are checked for null.
    if (dst.width != src.width || dst.height != src.height || src.width < min_width || src.height < 2 ||
        src.width % 2 != 0 || src.height % 2 != 0 || src.planes[0].data == nullptr) {
        return false;
    }
    for (int p = 0; p < planes; ++p) {
        if (dst.planes[p].data == nullptr) {
            return false;
        }
    }
    return true;
}

// Source row of distance d from row y of a band of `height` rows.
int32_t window_row(int32_t y, int32_t d, int32_t height, bool above, bool below) noexcept
{
    // A row outside the band is replaced only when the band flags say no memory exists on that
    // side. Example at y = 0 with no rows above: d = -1 gives row 1 and d = -2 gives row 0. At y =
    // 1, d = -2 gives -1 and falls back to row 1, the centre.
    const int32_t r = y + d;
    if ((r < 0 && !above) || (r >= height && !below)) {
        return d == -1 || d == 1 ? y - d : y;
    }
    return r;
}

void source_rows(const img::img_descriptor& src, int32_t y, const uint8_t* (&rows)[5]) noexcept
{
    // These flags let the window read real neighbours beyond the band's first and last rows.
    const bool above = (src.flags & img::descriptor_flags::rows_above) != 0;
    const bool below = (src.flags & img::descriptor_flags::rows_below) != 0;
    for (int32_t d = -2; d <= 2; ++d) {
        rows[d + 2] = kernels_c::row_pointer(src, window_row(y, d, src.height, above, below));
    }
}

// Even rows start with the source's Bayer phase, odd rows with the phase one row down.
int32_t row_phase(const img::img_descriptor& src, int32_t y) noexcept
{
    // Bit 1 of the phase is the row parity and odd rows flip it: phase 1 on an even row becomes 3
    // on the odd row.
    return img::get_bayer_phase(src.fourcc) ^ (y & 1 ? 2 : 0);
}

template <class Out>
void walk(const img::img_descriptor& dst, const img::img_descriptor& src, const demosaic_weight_block& block,
          int planes) noexcept
{
    if (!serves(dst, src, planes)) {
        return;
    }
    // Every row stands alone: the rows go in the order that walks memory upwards.
    kernels_c::visit_rows_upwards(dst, src, src.height, [&](int32_t y) {
        // Each row gets a fresh window holding its five source rows and its row in each of the
        // `planes` destination planes.
        mhc_row_window w;
        source_rows(src, y, w.src);
        for (int p = 0; p < planes; ++p) {
            w.dst[p] = kernels_c::row_pointer(dst, y, p);
        }
        mhc_row<Out>(row_phase(src, y), src.width, w, block);
    });
}

// The stash is a bounded buffer on the stack: wide rows are taken in column chunks, the even
// row's chunk just before the odd row's, and the borders once both rows are complete.
constexpr int32_t stash_pairs = 512;

} // namespace

entry_span get_mhc_bayer8_entries() noexcept
{
    // The array converts to a span over all of its entries.
    return bayer8_entries;
}

entry_span get_mhc_bayer8_i420_entries() noexcept
{
    return bayer8_i420_entries;
}

entry_span get_mhc_bayer16_entries() noexcept
{
    return bayer16_entries;
}

entry_kernel find_matrix_demosaic_kernel(img::img_type dst, img::img_type src) noexcept
{
    // Searches the 16-bit table first, then the 8-bit table, then the I420 table, and returns the
    // kernel of the first entry that matches both types. nullptr means no matrix demosaic entry
    // serves the pair.
    for (entry_span_function span : {get_mhc_bayer16_entries, get_mhc_bayer8_entries, get_mhc_bayer8_i420_entries}) {
        const entry_span entries = span();
        if (const conversion_entry* e = find_conversion_entry(entries.data(), entries.size(), dst, src)) {
            return e->kernel;
        }
    }
    return nullptr;
}

void mhc_demosaic_bayer8(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform_params& params) noexcept
{
    // 255 here, like 65535 for 16-bit sources, is the sample maximum handed to the block builder;
    // a destination missing from the switch is left untouched.
    const demosaic_weight_block block = make_demosaic_weight_block(params, dst.fourcc, 255.0f);
    switch (dst.fourcc) {
    case BGR3:
        mhc_bayer8_to_bgr3(dst, src, block);
        break;
    case BGR4:
        mhc_bayer8_to_bgr4(dst, src, block);
        break;
    case YU8p:
        mhc_bayer8_to_yu8p(dst, src, block);
        break;
    default:
        break;
    }
}

void mhc_demosaic_bayer8_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src,
                                 const transform_params& params) noexcept
{
    mhc_bayer8_to_i420(dst, src, make_demosaic_weight_block(params, dst.fourcc, 255.0f));
}

void mhc_demosaic_bayer16(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) noexcept
{
    const demosaic_weight_block block = make_demosaic_weight_block(params, dst.fourcc, 65535.0f);
    switch (dst.fourcc) {
    case Y16:
        mhc_bayer16_to_y16(dst, src, block);
        break;
    case BGR4:
        mhc_bayer16_to_bgr4(dst, src, block);
        break;
    case RGB6:
        mhc_bayer16_to_rgb6(dst, src, block);
        break;
    case YUGp:
        mhc_bayer16_to_yugp(dst, src, block);
        break;
    default:
        break;
    }
}

void mhc_bayer8_to_bgr3(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept
{
    walk<out_bgr3>(dst, src, block, 1);
}

void mhc_bayer8_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept
{
    walk<out_bgr4>(dst, src, block, 1);
}

void mhc_bayer8_to_yu8p(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept
{
    // Three destination planes, so serves checks all three pointers.
    walk<out_yu8p>(dst, src, block, 3);
}

void mhc_bayer16_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const demosaic_weight_block& block) noexcept
{
    walk<out16_bgr4>(dst, src, block, 1);
}

void mhc_bayer16_to_rgb6(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const demosaic_weight_block& block) noexcept
{
    walk<out16_rgb6>(dst, src, block, 1);
}

void mhc_bayer16_to_y16(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept
{
    walk<out16_y16>(dst, src, block, 1);
}

void mhc_bayer16_to_yugp(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const demosaic_weight_block& block) noexcept
{
    walk<out16_yugp>(dst, src, block, 3);
}

void mhc_bayer8_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const demosaic_weight_block& block) noexcept
{
    // Three planes are required; the chroma planes are written only from the odd row of each pair.
    if (!serves(dst, src, 3)) {
        return;
    }
    const int32_t width = src.width;
    uint16_t stash_u[stash_pairs];
    uint16_t stash_v[stash_pairs];
    // Rows go in pairs from 0; serves has checked that the height is even, so y + 1 always exists.
    for (int32_t y = 0; y < src.height; y += 2) {
        mhc_row_window even;
        mhc_row_window odd;
        source_rows(src, y, even.src);
        source_rows(src, y + 1, odd.src);
        even.dst[0] = kernels_c::row_pointer(dst, y, 0);
        odd.dst[0] = kernels_c::row_pointer(dst, y + 1, 0);
        // The pair at rows y and y + 1 owns chroma row y / 2, and only the odd window writes it.
        odd.dst[1] = kernels_c::row_pointer(dst, y / 2, 1);
        odd.dst[2] = kernels_c::row_pointer(dst, y / 2, 2);
        const int32_t phase = row_phase(src, y);
        // Columns are cut into chunks of at most 512 pairs so the stack stash is enough. Width
        // 2052 gives the chunks 2 .. 1025 and 1026 .. 2049, 512 pairs each. Each even chunk must
        // run just before its odd chunk, because the next chunk overwrites the stash.
        for (int32_t first = 2; first <= width - 4; first += 2 * stash_pairs) {
            const int32_t end = std::min(first + 2 * stash_pairs, width - 2);
            i420_even_pairs(phase, even, first, end, block, stash_u, stash_v);
            // phase ^ 2 equals row_phase for row y + 1.
            i420_odd_pairs(phase ^ 2, odd, first, end, block, stash_u, stash_v);
        }
        // Borders come after all chunks because they copy interior samples from near both ends of
        // each row.
        copy_border_samples(even.dst[0], width);
        copy_border_samples(odd.dst[0], width);
        copy_border_samples(odd.dst[1], width / 2);
        copy_border_samples(odd.dst[2], width / 2);
    }
}

// Row kernels do no row replacement of their own; the caller supplies all five source rows and the
// destination rows in the window.
void mhc_row_bgr3(int32_t phase, int32_t width, const mhc_row_window& window, const demosaic_weight_block& block) noexcept
{
    mhc_row<out_bgr3>(phase, width, window, block);
}

void mhc_row_bgr4(int32_t phase, int32_t width, const mhc_row_window& window, const demosaic_weight_block& block) noexcept
{
    mhc_row<out_bgr4>(phase, width, window, block);
}

void mhc_row_yu8p(int32_t phase, int32_t width, const mhc_row_window& window, const demosaic_weight_block& block) noexcept
{
    mhc_row<out_yu8p>(phase, width, window, block);
}

void mhc_row_i420_even(int32_t phase, int32_t width, const mhc_row_window& window,
                       const demosaic_weight_block& block) noexcept
{
    // The stash + 1 offset places the pair at x = 2 at index 1, so pair x sits at x / 2, which is
    // the window's stash layout. One call covers columns 2 .. width-3, so each stash needs width /
    // 2 entries.
    i420_even_pairs(phase, window, 2, width - 2, block, window.stash[0] + 1, window.stash[1] + 1);
    copy_border_samples(window.dst[0], width);
}

void mhc_row_i420_odd(int32_t phase, int32_t width, const mhc_row_window& window,
                      const demosaic_weight_block& block) noexcept
{
    // Reads the sums that mhc_row_i420_even left for the row above, so both calls must get the
    // same stash pointers and that call must come first.
    i420_odd_pairs(phase, window, 2, width - 2, block, window.stash[0] + 1, window.stash[1] + 1);
    copy_border_samples(window.dst[0], width);
    // The chroma rows are width / 2 samples long and get the same border copies as the luma row.
    copy_border_samples(window.dst[1], width / 2);
    copy_border_samples(window.dst[2], width / 2);
}

void mhc_row16_bgr4(int32_t phase, int32_t width, const mhc_row_window& window,
                    const demosaic_weight_block& block) noexcept
{
    mhc_row<out16_bgr4>(phase, width, window, block);
}

void mhc_row16_rgb6(int32_t phase, int32_t width, const mhc_row_window& window,
                    const demosaic_weight_block& block) noexcept
{
    mhc_row<out16_rgb6>(phase, width, window, block);
}

void mhc_row16_y16(int32_t phase, int32_t width, const mhc_row_window& window,
                   const demosaic_weight_block& block) noexcept
{
    mhc_row<out16_y16>(phase, width, window, block);
}

void mhc_row16_yugp(int32_t phase, int32_t width, const mhc_row_window& window,
                    const demosaic_weight_block& block) noexcept
{
    mhc_row<out16_yugp>(phase, width, window, block);
}

} // namespace img_pipe
