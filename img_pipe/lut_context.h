#pragma once
// The lookup-table context of a transform state: tonemapping statistics and tables, the sample
// area of the automatic algorithms, the gamma tables and the PWL-code tables. One block, created
// on first use.

#include "auto_alg.h"
#include "params.h"

#include <img/image.h>

#include <cstddef>
#include <cstdint>

namespace img_pipe {

struct median_smoother
{
    float value = 0.0f;
    float history[21] = {};
    uint32_t count = 0;
};

struct tonemapping_statistics
{
    median_smoother contrast_exponent;
    median_smoother range_min;
    median_smoother range_max;
    bool initialized = false;
};

// The one output table of the tonemapping store that is built.
union tonemap_output
{
    uint8_t u8[256];
    uint16_t u16[65536];
    uint8_t u8_2d[256 * 256];  // [pixel][local level]
    float f32[65536];
};

struct tonemap_lut_store
{
    // intensity, light adaptation, global level and contrast exponent the adaptation table was
    // built for; the initial key matches no request.
    float key[4] = {-1000.0f, -1.0f, -1.0f, -1.0f};
    float adaptation[65536] = {};  // sigma of local level i / 65535
    tonemap_output output = {};
    uint8_t built[4] = {};  // which output table `output` holds: u8, u16, 2D u8, float
    // The output scale and offset the output table was built with.
    float built_scale = 0.0f;
    float built_offset = 0.0f;
};

// The sample list of the automatic algorithms (the empia fix of mono images).
struct auto_alg_sample_area
{
    int32_t count = 0;
    auto_alg::rgb_sample samples[1500] = {};
};

struct gamma_luts
{
    uint8_t t8[256] = {};
    uint16_t t16[65536] = {};
};

struct pwl_u8_luts
{
    // The key the tables were built for; the initial one matches no request.
    bool enabled = true;
    float gains[4] = {-1.0f, 1.0f, 1.0f, 1.0f};
    float gain_db = 0.0f;
    uint8_t tables[4][4096] = {};  // red, green on red rows, blue, green on blue rows
};

struct lut_context
{
    tonemapping_statistics statistics;
    tonemap_lut_store tonemap;
    auto_alg_sample_area samples;
    float gamma_key = -1.0f;  // matches no request
    gamma_luts gamma;
    pwl_u8_luts pwl;
};

// A new context in its initial state; null when its memory cannot be obtained.
lut_context* create_lut_context() noexcept;
void destroy_lut_context(lut_context* context) noexcept;

// A newly checked conversion starts its statistics afresh.
void reset_tonemapping_statistics(lut_context& context) noexcept;

// 8-bit: trunc(pow(i / 255, g) x 255); 16-bit: trunc(pow(i / 65536, g) x 65280); single precision.
void build_gamma_luts(gamma_luts& luts, float gamma) noexcept;

// Fills the four tables that turn a 12-bit PWL code into an 8-bit Bayer sample with the gain
// (dB) and white balance folded in: table t at code i = trunc(gain_t x v(i) x 10^(dB / 20) x
// 255 + 0.5) within 0..255, where v is the decompanded value as a fraction of full scale. Gains
// are clamped to 0..4 when white balance is on, else 1. Nothing is rebuilt when the block's key
// equals the request.
void build_pwl_u8_luts(pwl_u8_luts& luts, float gain_db, const wb_settings& wb) noexcept;
// One entry of those tables: trunc(v(code) x gain x factor x 255 + 0.5) within 0..255.
uint8_t pwl_code_to_u8(uint32_t code, float factor, float gain) noexcept;
// trunc(value x factor x 255 + 0.5) within 0..255; NaN gives 0.
uint8_t float_to_u8_scaled(float value, float factor) noexcept;
float pow_f(float x, float y) noexcept;

// Every sample of plane 0 of a "Y800"/"YU8p" (8-bit table) or "Y16 "/"YUGp" (16-bit table) image
// is replaced by its table value; other formats are left alone.
void apply_lut_to_image(const img::img_descriptor& image, const gamma_luts& luts) noexcept;

} // namespace img_pipe
