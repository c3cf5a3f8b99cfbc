/*
 * Converts image rows between 8- and 16-bit samples, from HSV to BGR4, and from 8- or 16-bit grey
 * to BGR3, BGR4 and RGB6. Each conversion is a row function wrapped by row_kernel into an entry
 * kernel and listed in a constexpr table of (destination, source) pairs that the getters return.
 * The grey-to-colour rows take the count first, so count_first_row reorders the arguments. Y800
 * rows go through versioned functions: the shuffle version builds 32-pixel blocks from byte
 * shuffles and finishes the tail pixel by pixel, and x86 builds also define a per-pixel version.
 */
#include "kernels_c/depth_color.h"

#include "byte_vectors.h"
#include "kernel_support.h"

#include <img/fourcc.h>

#include <bit>
#include <cstring>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using namespace kernels_c;

// Grey value v written as one colour pixel.
void put_bgr3(uint8_t* p, uint8_t v) noexcept
{
    p[0] = v;
    p[1] = v;
    p[2] = v;
}

// One 32-bit store of the bytes v, v, v, 255: a row of these becomes vector code, a row of four
// single-byte stores does not.
void put_bgr4(uint8_t* p, uint8_t v) noexcept
{
    // Multiplying by grey copies v into three bytes without carries because v is at most 255: v =
    // 0x40 gives 0x00404040 | 0xFF000000, stored as 40 40 40 FF on little-endian.
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr uint32_t grey = little ? 0x00010101u : 0x01010100u;
    constexpr uint32_t alpha = little ? 0xFF000000u : 0x000000FFu;
    const uint32_t pixel = v * grey | alpha;
    std::memcpy(p, &pixel, sizeof pixel);
}

// Eight bytes per pixel, which is why the RGB6 rows step dst by 8.
void put_rgb6(uint8_t* p, uint16_t v) noexcept
{
    store_u16(p, v);
    store_u16(p + 2, v);
    store_u16(p + 4, v);
    store_u16(p + 6, 65535);
}

// Writes byte by byte from the low bits, so the memory order is B, G, R, A whatever the host byte
// order.
void put_packed_bgr4(uint8_t* p, uint32_t bgra) noexcept
{
    p[0] = static_cast<uint8_t>(bgra);
    p[1] = static_cast<uint8_t>(bgra >> 8);
    p[2] = static_cast<uint8_t>(bgra >> 16);
    p[3] = static_cast<uint8_t>(bgra >> 24);
}

// 8-bit HSV component widened to 15 bits: 0 -> 0, 255 -> 32767.
uint32_t widen_to_15_bits(uint32_t c) noexcept
{
    // Example: 128 becomes 16384 + 64 = 16448, close to half of 32767.
    return c * 128 + (c >> 1);
}

// SrcBytes (3 for HSV3, 4 for HSV4) only sets the source stride; alpha is always forced to 255.
template <std::ptrdiff_t SrcBytes>
void row_hsv_to_bgr4(const uint8_t* src, uint8_t* dst, int32_t count) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        put_packed_bgr4(dst + 4 * x, hsv_to_bgr_pixel(src + SrcBytes * x) | 0xFF000000u);
    }
}

// Grey to BGR3 and BGR4 in blocks of 32 pixels. Output byte i of vector K of a block (bytes
// 32K to 32K + 31) is pixel (32K + i) / 3 (or / 4); each half of the shuffled vector must hold
// the 16 pixels its half of the output reads, so the source vectors are loaded accordingly.
constexpr int block_pixels = 32;

template <int PixelBytes, int K>
constexpr int grey_source(std::size_t i) noexcept
{
    // Example for BGR3, K = 1, i = 20: pixel (32 + 20) / 3 = 17 becomes index 16 + 1, byte 1 of
    // the upper half, which holds pixels 16-31.
    const int pixel = static_cast<int>(32 * K + i) / PixelBytes;
    return static_cast<int>(i / 16 * 16) + pixel % 16;
}

ZT5_SHUFFLE_VERSION void y800_bgr3_versions(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    std::ptrdiff_t x = 0;
    // Only whole blocks enter the vector loop; a count below 32 or at most 0 goes straight to the
    // tail loop, which writes nothing for a count at most 0.
    for (; x + block_pixels <= count; x += block_pixels) {
        const uint8_t* s = src + x;
        uint8_t* d = dst + 3 * x;
        // Halves: pixels 0-15 twice, then 0-15 and 16-31, then 16-31 twice.
        store_vector(d, shuffle_bytes<grey_source<3, 0>>(load_both_halves(s)));
        // Vector 1 reads pixels 10-21: 10-15 from the lower half, 16-21 from the upper half, so
        // one plain 32-byte load fits.
        store_vector(d + 32, shuffle_bytes<grey_source<3, 1>>(load_vector<u8x32>(s)));
        // Vector 2 reads pixels 21-31, all in the second 16 source bytes; pixel 21 is byte 5 of
        // either half.
        store_vector(d + 64, shuffle_bytes<grey_source<3, 2>>(load_both_halves(s + 16)));
    }
    for (; x < count; ++x) {
        put_bgr3(dst + 3 * x, src[x]);
    }
}

ZT5_SHUFFLE_VERSION void y800_bgr4_versions(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    constexpr u8x32 alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                             0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::ptrdiff_t x = 0;
    for (; x + block_pixels <= count; x += block_pixels) {
        const uint8_t* s = src + x;
        uint8_t* d = dst + 4 * x;
        const u8x32 low = load_both_halves(s);
        const u8x32 high = load_both_halves(s + 16);
        // Each output vector holds 8 pixels, so vectors 0 and 1 need pixels 0-15 and vectors 2 and
        // 3 need 16-31. The OR replaces the grey copy in byte 3 of each pixel with 255.
        store_vector(d, shuffle_bytes<grey_source<4, 0>>(low) | alpha);
        store_vector(d + 32, shuffle_bytes<grey_source<4, 1>>(low) | alpha);
        store_vector(d + 64, shuffle_bytes<grey_source<4, 2>>(high) | alpha);
        store_vector(d + 96, shuffle_bytes<grey_source<4, 3>>(high) | alpha);
    }
    for (; x < count; ++x) {
        put_bgr4(dst + 4 * x, src[x]);
    }
}

#if ZT5_X86_VERSIONS
// Gives the same bytes as the shuffle version's tail loop.
ZT5_PLAIN_VERSION void y800_bgr3_versions(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        put_bgr3(dst + 3 * x, src[x]);
    }
}

ZT5_PLAIN_VERSION void y800_bgr4_versions(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        put_bgr4(dst + 4 * x, src[x]);
    }
}
#endif

// Grey-to-colour rows take the count first.
template <void (*Row)(int32_t, const uint8_t*, uint8_t*) noexcept>
void count_first_row(const uint8_t* src, uint8_t* dst, int32_t width) noexcept
{
    Row(width, src, dst);
}

constexpr entry_kernel convert_16_to_8_high_byte = row_kernel<row_16_to_8_high_byte>;
constexpr entry_kernel convert_8_to_16_shift = row_kernel<row_8_to_16_shift>;
constexpr entry_kernel convert_hsv3_to_bgr4 = row_kernel<row_hsv_to_bgr4<3>>;
constexpr entry_kernel convert_hsv4_to_bgr4 = row_kernel<row_hsv_to_bgr4<4>>;
constexpr entry_kernel convert_y16_to_bgr3 = row_kernel<count_first_row<row_y16_to_bgr3>>;
constexpr entry_kernel convert_y16_to_bgr4 = row_kernel<count_first_row<row_y16_to_bgr4>>;
constexpr entry_kernel convert_y16_to_rgb6 = row_kernel<count_first_row<row_y16_to_rgb6>>;
constexpr entry_kernel convert_y800_to_bgr3 = row_kernel<count_first_row<row_y800_to_bgr3>>;
constexpr entry_kernel convert_y800_to_bgr4 = row_kernel<count_first_row<row_y800_to_bgr4>>;
constexpr entry_kernel convert_y800_to_rgb6 = row_kernel<count_first_row<row_y800_to_rgb6>>;

// In each table the destination comes first; the 8-to-16 table lists the same pairs reversed.
constexpr conversion_entry depth_16_to_8[] = {
    entry(BA81, BG16, convert_16_to_8_high_byte), entry(GBRG, GB16, convert_16_to_8_high_byte),
    entry(RGGB, RG16, convert_16_to_8_high_byte), entry(GRBG, BA16, convert_16_to_8_high_byte),
    entry(Y800, Y16, convert_16_to_8_high_byte),  entry(RAW1, RAW2, convert_16_to_8_high_byte),
};

constexpr conversion_entry depth_8_to_16[] = {
    entry(BG16, BA81, convert_8_to_16_shift), entry(GB16, GBRG, convert_8_to_16_shift),
    entry(RG16, RGGB, convert_8_to_16_shift), entry(BA16, GRBG, convert_8_to_16_shift),
    entry(Y16, Y800, convert_8_to_16_shift),  entry(RAW2, RAW1, convert_8_to_16_shift),
};

constexpr conversion_entry hsv_to_bgr4[] = {
    entry(BGR4, HSV4, convert_hsv4_to_bgr4),
    entry(BGR4, HSV3, convert_hsv3_to_bgr4),
};

constexpr conversion_entry y16_to_color[] = {
    entry(BGR3, Y16, convert_y16_to_bgr3),
    entry(BGR4, Y16, convert_y16_to_bgr4),
    entry(RGB6, Y16, convert_y16_to_rgb6),
};

constexpr conversion_entry y800_to_color[] = {
    entry(BGR3, Y800, convert_y800_to_bgr3),
    entry(BGR4, Y800, convert_y800_to_bgr4),
    entry(RGB6, Y800, convert_y800_to_rgb6),
};

} // namespace

// The tables are constexpr arrays, so the returned spans stay valid for the whole program.
entry_span get_depth_16_to_8_entries() noexcept
{
    return depth_16_to_8;
}

entry_span get_depth_8_to_16_entries() noexcept
{
    return depth_8_to_16;
}

entry_span get_hsv_to_bgr4_entries() noexcept
{
    return hsv_to_bgr4;
}

entry_span get_y16_to_color_entries() noexcept
{
    return y16_to_color;
}

entry_span get_y800_to_color_entries() noexcept
{
    return y800_to_color;
}

ZT5_VECTOR_CLONES void row_16_to_8_high_byte(const uint8_t* src, uint8_t* dst, int32_t count) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        // Keeps byte 2x+1 of each two-byte sample. With the low byte stored first, 0x12AB (AB 12)
        // becomes 0x12.
        dst[x] = src[2 * x + 1];
    }
}

ZT5_VECTOR_CLONES void row_8_to_16_shift(const uint8_t* src, uint8_t* dst, int32_t count) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        // 0xAB becomes 0xAB00, so 255 widens to 65280, not 65535.
        store_u16(dst + 2 * x, static_cast<uint32_t>(src[x]) << 8);
    }
}

ZT5_VECTOR_CLONES void row_y16_to_bgr3(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        put_bgr3(dst + 3 * x, src[2 * x + 1]);
    }
}

ZT5_VECTOR_CLONES void row_y16_to_bgr4(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        put_bgr4(dst + 4 * x, src[2 * x + 1]);
    }
}

ZT5_VECTOR_CLONES void row_y16_to_rgb6(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        // Unlike the BGR rows, this row keeps all 16 bits of the sample.
        put_rgb6(dst + 8 * x, load_u16(src + 2 * x));
    }
}

void row_y800_to_bgr3(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    y800_bgr3_versions(count, src, dst);
}

void row_y800_to_bgr4(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    y800_bgr4_versions(count, src, dst);
}

ZT5_VECTOR_CLONES void row_y800_to_rgb6(int32_t count, const uint8_t* src, uint8_t* dst) noexcept
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        put_rgb6(dst + 8 * x, static_cast<uint16_t>(src[x] << 8));
    }
}

uint32_t hsv_to_bgr_pixel(const uint8_t* hsv) noexcept
{
    const uint32_t h15 = widen_to_15_bits(hsv[0]);
    const uint32_t s15 = widen_to_15_bits(hsv[1]);
    const uint32_t v15 = widen_to_15_bits(hsv[2]);
    const uint32_t v = hsv[2];

    // Example: 255 widens to 32767, and 32767 / 5461 = 6, so it takes the default case with the
    // sector 0 channel order.
    const uint32_t sector = h15 / 5461;  // 5461 = 32767 / 6; H = 255 alone reaches sector 6
    // f is the position inside the sector, scaled back to 15 bits: at most 5460 * 6 = 32760.
    const uint32_t f = (h15 % 5461) * 6;
    // Two 15-bit factors give a product of up to 30 bits, and shifting by 22 leaves 8 bits. Here p
    // = V(1 - S), q = V(1 - S f) and t = V(1 - S(1 - f)). Example with H = 0 and S = V = 255: p =
    // 0 and t = (32767 - 32766) * 32767 >> 22 = 0, so the result is pure red 255, 0, 0.
    const uint32_t p = ((32767 - s15) * v15) >> 22;
    const uint32_t q = ((32767 - ((f * s15) >> 15)) * v15) >> 22;
    const uint32_t t = ((32767 - (((32767 - f) * s15) >> 15)) * v15) >> 22;

    uint32_t r = v;
    uint32_t g = t;
    uint32_t b = p;  // sectors 0 and 6
    switch (sector) {
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: break;
    }
    return b | g << 8 | r << 16;
}

uint32_t hsv4_pixel_to_bgr4(const uint8_t* hsv4) noexcept
{
    // The fourth source byte is never read; alpha is always 255.
    return hsv_to_bgr_pixel(hsv4) | 0xFF000000u;
}

} // namespace img_pipe
