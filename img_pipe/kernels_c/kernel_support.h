#pragma once
// Row addressing, sample access and entry-table helpers shared by the generic conversion
// kernels. Every kernel is a row function plus one of the loops below; rows are found through
// the signed pitch of each image, so bottom-up images need no special case.

#include "cpu_tables.h"
#include "parallel.h"

#include <img/fourcc.h>
#include <img/image.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Row functions of the integer kernels are compiled for AVX2 beside the x86-64 baseline; the
// program takes the one its processor runs when it is loaded. Both give the same bytes: only the
// vector width differs. No AVX-512 version: after some of GCC 12's AVX-512 paths the upper
// register state stays dirty (no vzeroupper on the way out), and the host's own SSE code then runs
// about three times slower. The sanitizer builds keep one version (they do not vectorise anyway).
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZT5_X86_VERSIONS 1
#define ZT5_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define ZT5_X86_VERSIONS 0
#define ZT5_VECTOR_CLONES
#endif

// Rows whose pixel interleave the autovectoriser builds poorly are written with byte shuffles of
// generic vectors (byte_vectors.h). The x86-64 baseline has no byte shuffle (GCC would move each
// byte on its own), so there such a row keeps a plain loop beside its AVX2 shuffle version:
// `ZT5_SHUFFLE_VERSION` marks the shuffle version, `ZT5_PLAIN_VERSION` the plain one, which
// exists only where ZT5_X86_VERSIONS is 1. Elsewhere (Arm, the sanitizer builds) the shuffle
// version is the only one.
#if ZT5_X86_VERSIONS
#define ZT5_SHUFFLE_VERSION [[gnu::target("avx2")]]
#define ZT5_PLAIN_VERSION [[gnu::target("default")]]
#else
#define ZT5_SHUFFLE_VERSION
#endif

namespace img_pipe::kernels_c {

// Row `y` of plane `plane`: data + y x pitch.
using parallel::row_pointer;

// 16-bit samples are little-endian whatever the host's order.
inline uint16_t load_u16(const uint8_t* p) noexcept
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline void store_u16(uint8_t* p, uint32_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Single-precision samples of float images, stored in the host's order at any byte offset.
inline float load_f32(const uint8_t* p) noexcept
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_f32(uint8_t* p, float v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// Which of four values ordered red, green on red rows, blue, green on blue rows belongs to the
// cell at [row parity][column parity] of a Bayer image, by the image's phase (0 BG, 1 GB, 2 GR,
// 3 RG).
inline constexpr uint8_t bayer_cell_order[4][2][2] = {
    {{2, 3}, {1, 0}},
    {{3, 2}, {0, 1}},
    {{1, 0}, {2, 3}},
    {{0, 1}, {3, 2}},
};

// Samples of one depth: 8-bit bytes or 16-bit little-endian words, addressed by column.
struct samples_u8
{
    static constexpr std::size_t bytes = 1;
    static constexpr int32_t max = 255;
    static int32_t at(const uint8_t* row, int32_t x) noexcept { return row[x]; }
    static void put(uint8_t* row, int32_t x, int32_t v) noexcept { row[x] = static_cast<uint8_t>(v); }
};

struct samples_u16
{
    static constexpr std::size_t bytes = 2;
    static constexpr int32_t max = 65535;
    static int32_t at(const uint8_t* row, int32_t x) noexcept { return load_u16(row + 2 * static_cast<std::ptrdiff_t>(x)); }
    static void put(uint8_t* row, int32_t x, int32_t v) noexcept
    {
        store_u16(row + 2 * static_cast<std::ptrdiff_t>(x), static_cast<uint32_t>(v));
    }
};

inline uint8_t clamp_u8(int32_t v) noexcept
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline uint16_t clamp_u16(int32_t v) noexcept
{
    return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

// Truncation toward zero that is defined for every float: NaN gives 0 and values beyond the
// 32-bit range saturate.
inline int32_t truncate_to_int(float v) noexcept
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// The pixels a conversion may touch: the matcher gives both images one size; taking the smaller
// keeps a kernel inside both images even when it is called directly with two sizes.
struct extent
{
    int32_t width = 0;
    int32_t height = 0;

    bool empty() const noexcept { return width <= 0 || height <= 0; }
};

inline extent common_extent(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    return {std::min(dst.width, src.width), std::min(dst.height, src.height)};
}

// Whether a destination and a source (plane 0) are stored in opposite row orders, and whether a
// walk of such a pair goes up through the destination: the image with the longer rows leads,
// the destination on a tie.
struct row_orders
{
    bool opposed = false;
    bool dst_leads = false;
};

inline row_orders row_orders_of(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept
{
    const std::ptrdiff_t dst_pitch = dst.planes[0].pitch;
    const std::ptrdiff_t src_pitch = src.planes[0].pitch;
    return {(dst_pitch < 0) != (src_pitch < 0), std::abs(dst_pitch) >= std::abs(src_pitch)};
}

// Calls visit(y) for the rows 0 to height - 1 of a destination and a source (plane 0), in the
// order that walks memory upwards. When one image is stored bottom-up and the other top-down, as
// a conversion into a bottom-up frame does, one of the two has its rows walked downwards through
// memory, each row from its start: a sawtooth that the hardware prefetchers do not follow (on
// cold buffers it ran at about half the speed of an ascending or a descending stream). The loop
// then goes up through the image with the longer rows and asks for the other's rows a few rows
// ahead. Images stored the same way are walked from row 0, as before.
// A caller that reads or writes the other image's rows in a stream of its own passes
// `ask_ahead` false.
template <class Visit>
void visit_rows_upwards(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t height,
                        Visit visit, bool ask_ahead = true) noexcept
{
    const row_orders orders = row_orders_of(dst, src);
    if (!orders.opposed) {
        for (int32_t y = 0; y < height; ++y) {
            visit(y);
        }
        return;
    }
    const bool dst_leads = orders.dst_leads;
    const std::ptrdiff_t dst_pitch = dst.planes[0].pitch;
    const std::ptrdiff_t src_pitch = src.planes[0].pitch;
    const std::ptrdiff_t other_bytes = std::abs(dst_leads ? src_pitch : dst_pitch);
    // A long row's look-ahead is asked for in two halves, one before the row's work and one
    // after it, at least two rows ahead so that the second half still comes a row's work early:
    // sixty lines asked for at once held up the row's own loads and stores (a core tracks far
    // fewer misses at a time), and YUV 4:2:2 into a bottom-up RGB24 frame 1920 wide ran 1.45
    // times slower than into a top-down one (1.2 times with the halves).
    constexpr std::ptrdiff_t split_lines = 48;
    const bool split = other_bytes >= split_lines * 64;
    const std::ptrdiff_t first_half = split ? other_bytes / 128 * 64 : other_bytes;
    // About 8 KiB ahead: far enough to hide the memory's latency, near enough to stay cached.
    const std::ptrdiff_t rows_in_8k = 8192 / std::max<std::ptrdiff_t>(other_bytes, 1);
    const auto ahead = static_cast<int32_t>(std::clamp<std::ptrdiff_t>(rows_in_8k, split ? 2 : 1, 8));
    const bool rows_down = (dst_leads ? dst_pitch : src_pitch) < 0;
    const int32_t step = rows_down ? -1 : 1;
    // Asks for bytes `from` to `to` of the other image's row `next`, when there is one.
    auto ask_for = [&](int32_t next, std::ptrdiff_t from, std::ptrdiff_t to) {
        if (!ask_ahead || next < 0 || next >= height) {
            return;
        }
        if (dst_leads) {
            const uint8_t* p = row_pointer(src, next);
            for (std::ptrdiff_t o = from; o < to; o += 64) {
                __builtin_prefetch(p + o, 0, 3);
            }
        } else {
            const uint8_t* p = row_pointer(dst, next);
            for (std::ptrdiff_t o = from; o < to; o += 64) {
                __builtin_prefetch(p + o, 1, 3);
            }
        }
    };
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = rows_down ? height - 1 - i : i;
        const int32_t next = y + ahead * step;
        ask_for(next, 0, first_half);
        visit(y);
        if (split) {
            ask_for(next, first_half, other_bytes);
        }
    }
}

// Rows up to this size are passed through a buffer when staged (below).
constexpr std::ptrdiff_t staged_row_limit = 16384;

// The bytes of the row that visit_rows_upwards walks downwards through memory (the image with
// the shorter rows), where that row is of one plane and fits the buffer; 0 where rows are read
// and written in place. A destination row must be whole bytes: the copy out writes every byte.
inline std::ptrdiff_t staged_row_bytes(const img::img_descriptor& dst, const img::img_descriptor& src,
                                       int32_t width) noexcept
{
    const row_orders orders = row_orders_of(dst, src);
    if (!orders.opposed) {
        return 0;
    }
    const bool dst_leads = orders.dst_leads;
    const img::fourcc_info info = img::get_fourcc_info(dst_leads ? src.fourcc : dst.fourcc);
    if (info.plane_count != 1 || info.bits_per_pixel <= 0 || (!dst_leads && info.bits_per_pixel % 8 != 0)) {
        return 0;
    }
    const std::ptrdiff_t bytes = std::ptrdiff_t{width} * info.bits_per_pixel / 8;  // the image's row
    return bytes <= staged_row_limit ? bytes : 0;
}

// Copies `bytes` bytes from their end to their start.
inline void copy_downwards(uint8_t* dst, const uint8_t* src, std::size_t bytes) noexcept
{
    std::size_t left = bytes;
    for (; left >= 64; left -= 64) {
        std::memcpy(dst + left - 64, src + left - 64, 64);
    }
    std::memcpy(dst, src, left);
}

// Calls write(y, source row, destination row) for every row in the order of visit_rows_upwards,
// through a row buffer for the image walked downwards where its rows fit one.
// - A source row is copied into the buffer from its end to its start: the source's rows then
//   form one descending stream, which the hardware prefetchers follow as well as an ascending
//   one, where rows walked downwards but each from its start are a sawtooth they do not follow.
//   On cold buffers this ran up to 1.25 times faster on one thread than asking for the rows
//   ahead (equal on 1920-wide YUV 4:2:2 rows) and no slower on eight; on cached rows 1920 wide
//   the extra copy costs up to a tenth.
// - A destination row is written into the buffer and copied out whole: the row function's
//   stores, mixed with its loads, each fetch a line the prefetchers do not bring, while the copy
//   writes whole lines in one burst. Copied out from its end to its start it was slower.
template <class Write>
void write_rows_upwards(const img::img_descriptor& dst, const img::img_descriptor& src, extent e,
                        Write write) noexcept
{
    const std::ptrdiff_t staged = staged_row_bytes(dst, src, e.width);
    if (staged == 0) {
        visit_rows_upwards(dst, src, e.height,
                           [&](int32_t y) { write(y, row_pointer(src, y), row_pointer(dst, y)); });
        return;
    }
    const auto bytes = static_cast<std::size_t>(staged);
    alignas(64) uint8_t buffer[staged_row_limit];
    if (!row_orders_of(dst, src).dst_leads) {
        // Rows of 4 KiB and more ran 1.1 to 1.5 times faster on x86-64 (one thread, cold) when
        // not asked for ahead: the C library copies them there with string moves, which can
        // write whole lines without reading them, and a line asked for ahead is read. Shorter
        // rows are copied with vector stores, which read each line, and asking ahead pays there.
        visit_rows_upwards(
            dst, src, e.height,
            [&](int32_t y) {
                write(y, row_pointer(src, y), buffer);
                std::memcpy(row_pointer(dst, y), buffer, bytes);
            },
            bytes < 4096);
        return;
    }
    visit_rows_upwards(
        dst, src, e.height,
        [&](int32_t y) {
            copy_downwards(buffer, row_pointer(src, y), bytes);
            write(y, buffer, row_pointer(dst, y));
        },
        false);
}

// Runs `row(source row, destination row, width)` on plane 0 of every row.
template <class Row>
void for_each_row(const img::img_descriptor& dst, const img::img_descriptor& src, Row row) noexcept
{
    const extent e = common_extent(dst, src);
    if (e.empty()) {
        return;
    }
    write_rows_upwards(dst, src, e, [&](int32_t, const uint8_t* s, uint8_t* d) { row(s, d, e.width); });
}

// The rows of the three planes of a planar image (null rows for planes a format lacks).
struct plane_rows
{
    uint8_t* p0;
    uint8_t* p1;
    uint8_t* p2;
};

inline plane_rows rows_of_planes(const img::img_descriptor& image, int32_t y) noexcept
{
    return {row_pointer(image, y, 0), row_pointer(image, y, 1), row_pointer(image, y, 2)};
}

// Runs `row(source plane rows, destination plane rows, width)` on every row.
template <class Row>
void for_each_planar_row(const img::img_descriptor& dst, const img::img_descriptor& src, Row row) noexcept
{
    const extent e = common_extent(dst, src);
    if (e.empty()) {
        return;
    }
    for (int32_t y = 0; y < e.height; ++y) {
        row(rows_of_planes(src, y), rows_of_planes(dst, y), e.width);
    }
}

// Runs `row(row parity, source row, destination row, width)` on plane 0 of every row; the first
// row of the images is an even row (Bayer mosaics restart their pattern there).
template <class Row>
void for_each_row_with_parity(const img::img_descriptor& dst, const img::img_descriptor& src, Row row) noexcept
{
    const extent e = common_extent(dst, src);
    if (e.empty()) {
        return;
    }
    write_rows_upwards(dst, src, e, [&](int32_t y, const uint8_t* s, uint8_t* d) { row(y & 1, s, d, e.width); });
}

using row_function = void (*)(const uint8_t* src, uint8_t* dst, int32_t width) noexcept;

// The entry kernel that runs `Row` on every row; conversion entries never read the parameters.
template <row_function Row>
void row_kernel(const img::img_descriptor& dst, const img::img_descriptor& src, const transform_params&) noexcept
{
    for_each_row(dst, src, Row);
}

// A conversion entry; the minimum and the step default to any size.
constexpr conversion_entry entry(uint32_t dst, uint32_t src, entry_kernel kernel, int32_t min_width = 1,
                                 int32_t min_height = 1, int32_t width_step = 1, int32_t height_step = 1) noexcept
{
    return {dst, src, min_width, min_height, width_step, height_step, kernel};
}

} // namespace img_pipe::kernels_c
