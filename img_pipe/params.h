#pragma once
// Processing settings of a conversion call and the parameter record handed to kernels.

#include <cstdint>

namespace img_pipe {

struct lut_context;
struct pwl_u8_luts;

struct tonemapping_params
{
    bool enable = false;
    bool auto_factors = true;
    float intensity = 1.0f;
    float light_adaptation = 0.0f;
    float global_level = 0.0f;
    float contrast_exponent = 0.0f;
    float out_scale = 0.0f;
    float out_offset = 0.0f;
};

// Where routines report the tonemapping factors they computed: the caller's tonemapping block
// with the computed factors, and `valid` once a frame computed them.
struct tonemapping_state : tonemapping_params
{
    bool valid = false;
};

// A state with every field zero, as a conversion with default parameters starts from.
tonemapping_state zeroed_tonemapping_state() noexcept;

// intensity, light_adaptation, global_level and contrast_exponent select the tone curve; the
// result t of the curve becomes t x out_scale + out_offset.
struct tonemapping_factors
{
    float intensity = 0.0f;
    float light_adaptation = 0.0f;
    float global_level = 0.0f;
    float contrast_exponent = 0.0f;
    float out_scale = 0.0f;
    float out_offset = 0.0f;
};

struct transform_pipe_params
{
    uint32_t cpu_level_mask = 0;  // 0: all levels (15)
    uint32_t thread_count = 0;    // 0: the transform state's configured count
    bool copy_if_no_transform = true;
    bool use_matrix_demosaic = false;
    bool apply_color_matrix = false;
    float color_matrix[9] = {1.40625f, -0.203125f, -0.203125f,
                             -0.203125f, 1.40625f, -0.203125f,
                             -0.203125f, -0.203125f, 1.40625f};
    bool wb_enable = false;
    float wb_gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green on red rows, blue, green on blue rows
    float saturation = 1.0f;
    float hue = 0.0f;
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t sharpness = 0;
    int32_t denoise = 0;
    float gamma = 1.0f;
    tonemapping_params tonemapping;
    bool smooth_2x2 = false;
    bool empia_fix = false;
    bool r5x1_fix = false;
    int32_t polarization_mode = 0;
    float pwl_gain_db = 0.0f;
    bool bayer_presmoothing = false;
};

// The pipeline's constant default parameters: no processing step, copy when nothing converts.
const transform_pipe_params& default_transform_pipe_params() noexcept;

// The white-balance record of one call: gains clamped to 0..4 when enabled, else all 1.
struct wb_settings
{
    bool enable = false;
    float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

wb_settings make_wb_settings(bool enable, const float (&gains)[4]) noexcept;
wb_settings make_wb_settings(const transform_pipe_params& params) noexcept;

// Predicates the routines choose their steps by.
bool has_color_steps(const transform_pipe_params& p) noexcept;
bool has_luma_steps(const transform_pipe_params& p) noexcept;
bool has_sharpness_or_denoise(const transform_pipe_params& p) noexcept;
bool has_brightness_contrast_or_gamma(const transform_pipe_params& p) noexcept;
bool has_any_mono_step(const transform_pipe_params& p) noexcept;
bool has_any_color_or_luma_step(const transform_pipe_params& p) noexcept;
bool has_brightness_or_contrast(const transform_pipe_params& p) noexcept;
bool has_saturation_or_hue(const transform_pipe_params& p) noexcept;

// Manual tonemapping factors; false when this frame is not tonemapped.
bool make_manual_tonemapping_factors(const tonemapping_params& t, tonemapping_factors& out) noexcept;

} // namespace img_pipe

namespace img_filter::transform {

// The record a kernel receives. The head (white balance) may be read by every kernel; after it,
// each operation reads only its own fields, which its builder fills. A value-initialised record
// is the neutral one: white balance off, gains 1, saturation 1, everything else zero.
struct transform_params
{
    // Head.
    bool wb = false;
    float wb_gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Demosaic.
    bool green_smoothing = false;
    bool apply_matrix = false;
    float matrix[9] = {};
    // PWL.
    float pwl_gain_db = 0.0f;
    const img_pipe::pwl_u8_luts* pwl_luts = nullptr;
    // Colour adjustment (also read by the matrix demosaic): brightness and contrast are the
    // pipe's values divided by 256.
    float saturation = 1.0f;
    float hue = 0.0f;
    float brightness = 0.0f;
    float contrast = 0.0f;
    int32_t visualization_mode = 0;
    // Sharpness and denoise.
    int32_t sharpness = 0;
    int32_t denoise = 0;
    // Tonemapping; the pixel fix uses the scratch fields too.
    const img_pipe::tonemapping_factors* factors = nullptr;
    img_pipe::lut_context* lut_context = nullptr;
    void* scratch = nullptr;
    uint64_t scratch_bytes = 0;
};

} // namespace img_filter::transform
