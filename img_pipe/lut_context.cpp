/*
 * Builds the lookup tables of a lut_context and applies them: gamma tables for 8- and 16-bit
 * samples, and four PWL-code tables with gain and white balance folded in. Every float reaches a
 * table through saturate, which clamps. The PWL tables keep the settings they were built for and
 * are not rebuilt when a request repeats them.
 */
#include "lut_context.h"

#include "kernels_c/pwl.h"

#include <img/fourcc.h>

#include <algorithm>

#include <cmath>
#include <new>

namespace img_pipe {
namespace {

// NaN and values outside the range never reach the integer conversion.
template <class T>
T saturate(float v, float max) noexcept
{
    // The negated test also catches NaN; 12.9 gives 12, and 300 with max 255 gives 255.
    if (!(v > 0.0f)) {
        return 0;
    }
    return static_cast<T>(v >= max ? max : std::trunc(v));
}

} // namespace

lut_context* create_lut_context() noexcept
{
    return new (std::nothrow) lut_context();
}

void destroy_lut_context(lut_context* context) noexcept
{
    delete context;
}

void reset_tonemapping_statistics(lut_context& context) noexcept
{
    context.statistics.initialized = false;
}

void build_gamma_luts(gamma_luts& luts, float gamma) noexcept
{
    for (int i = 0; i < 256; ++i) {
        // With gamma 2, i = 128 gives (128 / 255)^2 x 255, about 64.25, so 64.
        luts.t8[i] = saturate<uint8_t>(std::pow(static_cast<float>(i) / 255.0f, gamma) * 255.0f, 255.0f);
    }
    for (int i = 0; i < 65536; ++i) {
        // Inputs are divided by 65536, so for gamma above 0 no entry exceeds 65280.
        luts.t16[i] = saturate<uint16_t>(std::pow(static_cast<float>(i) * 0x1p-16f, gamma) * 65280.0f, 65535.0f);
    }
}

float pow_f(float x, float y) noexcept
{
    return std::pow(x, y);
}

uint8_t float_to_u8_scaled(float value, float factor) noexcept
{
    return saturate<uint8_t>(value * factor * 255.0f + 0.5f, 255.0f);
}

uint8_t pwl_code_to_u8(uint32_t code, float factor, float gain) noexcept
{
    return saturate<uint8_t>(pwl_code_to_float(code) * gain * factor * 255.0f + 0.5f, 255.0f);
}

void build_pwl_u8_luts(pwl_u8_luts& luts, float gain_db, const wb_settings& wb) noexcept
{
    const wb_settings effective = make_wb_settings(wb.enable, wb.gains);
    // The key is compared with the effective settings, so requests that yield the same gains reuse
    // the tables.
    if (luts.enabled == effective.enable && std::equal(std::begin(luts.gains), std::end(luts.gains), effective.gains) &&
        luts.gain_db == gain_db) {
        return;
    }
    // 6 dB gives a factor of about 2.0; 0 dB gives 1.
    const float factor = pow_f(10.0f, gain_db / 20.0f);
    for (int t = 0; t < 4; ++t) {
        for (uint32_t code = 0; code <= pwl_max_code; ++code) {
            luts.tables[t][code] = pwl_code_to_u8(code, factor, effective.gains[t]);
        }
    }
    luts.enabled = effective.enable;
    std::copy(std::begin(effective.gains), std::end(effective.gains), luts.gains);
    luts.gain_db = gain_db;
}

void apply_lut_to_image(const img::img_descriptor& image, const gamma_luts& luts) noexcept
{
    const img::img_plane& plane = image.planes[0];
    if (plane.data == nullptr || image.width <= 0 || image.height <= 0) {
        return;
    }
    const bool eight = image.fourcc == img::fourcc::Y800 || image.fourcc == img::fourcc::YU8p;
    const bool sixteen = image.fourcc == img::fourcc::Y16 || image.fourcc == img::fourcc::YUGp;
    if (!eight && !sixteen) {
        return;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = plane.data + static_cast<std::ptrdiff_t>(y) * plane.pitch;
        if (eight) {
            for (int32_t x = 0; x < image.width; ++x) {
                row[x] = luts.t8[row[x]];
            }
        } else {
            // Byte by byte: rows of any pitch, so a sample need not be 2-byte aligned.
            for (int32_t x = 0; x < image.width; ++x) {
                uint8_t* sample = row + 2 * static_cast<std::ptrdiff_t>(x);
                // Little-endian: bytes 0x34, 0x12 index entry 0x1234, written back low byte first.
                const uint16_t v = luts.t16[sample[0] | sample[1] << 8];
                sample[0] = static_cast<uint8_t>(v);
                sample[1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
}

} // namespace img_pipe
