#pragma once
// Generic tier: polarisation kernels. A polarisation sensor covers its cells with filters in 2x2
// quads, 90 degrees top left, 45 top right, 135 bottom left and 0 bottom right; the colour
// formats put each quad behind one colour filter, the quads forming a BG mosaic, and are read
// exactly like the mono ones. Each quad gives one output pixel (half the source's width and
// height): angle, degree and intensity ("ADI"), or its four samples in the order 0, 45, 90,
// 135 degrees.
//
// With S1 = I0 - I90, S2 = I45 - I135 and sum = I0 + I90:
//   angle8   = round(atan2(S2, S1) x 128 / pi + 128), 255 from 255 up
//   angle16  = round(atan2(S2, S1) x 32768 / pi + 32768), 65535 from 65535 up
//   magnitude8 = round(sqrt(S1^2 + S2^2) x 0.7071067811865475)
//   degree8  = min(255, magnitude8 x 255 / sum), 0 when sum is 0
//   degree16 = min(65535, round(65535 / sqrt(2) x sqrt(S1^2 + S2^2) / sum)), 0 when sum is 0
//   intensity = (I0 + I90 + 1) >> 1
// Rounding is half away from zero; 16-bit samples are little-endian.
//
// Kernels take (destination, source), read plane 0 of each and return false without writing
// when the images fail their size check (odd or empty source sizes, rows or memory too small
// for the output). Rows are found through each image's signed pitch; only the planar outputs,
// whose planes follow one another downwards, need a top-down destination.

#include "cpu_tables.h"

#include <img/image.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace img_pipe {

uint8_t pol_angle8(int32_t s1, int32_t s2) noexcept;
uint16_t pol_angle16(int32_t s1, int32_t s2) noexcept;
uint8_t pol_magnitude8(int32_t s1, int32_t s2) noexcept;
uint8_t pol_degree8(uint32_t magnitude8, uint32_t sum) noexcept;
uint16_t pol_degree16(int32_t s1, int32_t s2, uint32_t sum) noexcept;

// The two tables of the 8-bit ADI kernels, shared by the whole process and built once, on first
// use, whichever threads get there together.
struct pol_lookup_tables
{
    // Entry of (S1, S2), each -255..255: angle8 in the low byte, magnitude8 in the high byte.
    static constexpr std::size_t centre = 256 * 512 + 256;
    std::array<uint16_t, 512 * 512> angle_magnitude;
    // Entry [sum x 256 + magnitude8]: degree8, for sums 0..511.
    std::array<uint8_t, 512 * 256> degree;

    uint16_t angle_magnitude_of(int32_t s1, int32_t s2) const noexcept
    {
        return angle_magnitude[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(centre) + s1 * 512 + s2)];
    }
};
const pol_lookup_tables& get_pol_lookup_tables() noexcept;

// Quads of "P180"/"P280" into "ADI1" pixels, through the tables or computed directly.
bool pol_adi8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool pol_adi8_direct(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
// The same into the four planes of an "ADp1" image (angle, degree, intensity, zeros).
bool pol_adi8_planar(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool pol_adi8_planar_direct(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
// Quads of "P116"/"P216" into "ADI2" pixels or the planes of an "ADp2" image.
bool pol_adi16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool pol_adi16_planar(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
// The four samples of each quad in the order I0, I45, I90, I135.
bool pol_four_samples8(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool pol_four_samples16(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// Visualisations. Mode 2: quads into "ADI1"-shaped pixels angle8, degree8, 255, 0, read as hue,
// saturation and value (computed directly, or through the tables).
bool pol_visualize_angle_degree(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
bool pol_visualize_angle_degree_table(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
// Mode 3: one byte per quad, its smallest sample.
bool pol_visualize_darkest(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;
// Mode 4: one byte per "ADI1" pixel, the unpolarised intensity I - D x I / 255.
bool pol_visualize_unpolarized(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// "ADC1" ("ADC2") pixels from an angle image ("Y800"/"Y16 "-shaped) and two colour images
// ("BGR4"/"RGB6") of the same size: angle, red, green, blue of the degree image, red, green,
// blue of the intensity image, 0.
bool pol_accu_adc8(const img::img_descriptor& dst, const img::img_descriptor& angle, const img::img_descriptor& degree,
                   const img::img_descriptor& intensity) noexcept;
bool pol_accu_adc16(const img::img_descriptor& dst, const img::img_descriptor& angle, const img::img_descriptor& degree,
                    const img::img_descriptor& intensity) noexcept;

// Whether the kernel that writes the destination's format from the source's would pass its size
// check on these images (for the angle image as the source of "ADC1"/"ADC2"); false for pairs
// no kernel here writes.
bool pol_kernel_fits(const img::img_descriptor& dst, const img::img_descriptor& src) noexcept;

// The tier's table hooks; their kernels return false when they refuse the images. The
// conversion selector serves the quad kernels for a destination of half the source's width and
// height (truncating) from a source of at least 2 x 2; the visualisation finder takes "P180",
// "P280", "ADI1" and "ADC1" sources and runs the mode of the parameters (2 and 3 on quads, 4 on
// "ADI1"; any other mode, or a source of the other shape, is refused); the accumulation getter
// takes "ADC1" and "ADC2" destinations.
selector_kernel select_polarization_half_size(const img::img_type& dst, const img::img_type& src) noexcept;
checked_kernel find_pol_visualization_kernel(img::img_type dst, img::img_type src) noexcept;
pol_accu_kernel get_pol_accu_adi_rgb_kernel(img::img_type image) noexcept;

} // namespace img_pipe
