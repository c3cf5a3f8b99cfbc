/*
 * Turns transform pipe parameters into working settings: a shared default parameter set, a
 * tonemapping state with zeroed parameters, white balance settings with bounded gains, and manual
 * tonemapping factors. A group of predicates reports which processing steps a parameter set
 * enables, each comparing fields against their neutral values (saturation and gamma 1, hue 0,
 * integer steps 0). All functions are noexcept and keep no state apart from the defaults object.
 */
#include "params.h"

namespace img_pipe {
namespace {

// NaN falls to the lower bound instead of passing through.
float clamp_value(float v, float lo, float hi) noexcept
{
    // Examples: (5, 0, 4) gives 4, (-1, 0, 4) gives 0, and (2, 0, 4) gives 2.
    return !(v > lo) ? lo : (v > hi ? hi : v);
}

} // namespace

const transform_pipe_params& default_transform_pipe_params() noexcept
{
    // Built once on the first call; the returned reference stays valid for the rest of the
    // program.
    static const transform_pipe_params defaults;
    return defaults;
}

tonemapping_state zeroed_tonemapping_state() noexcept
{
    tonemapping_state state;
    // Only the tonemapping_params base part is overwritten; any other members of tonemapping_state
    // keep their default values.
    static_cast<tonemapping_params&>(state) = {false, false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return state;
}

wb_settings make_wb_settings(bool enable, const float (&gains)[4]) noexcept
{
    wb_settings wb;
    wb.enable = enable;
    if (enable) {
        for (int i = 0; i < 4; ++i) {
            // Gains are held to [0, 4], so 5.2 becomes 4.0 and NaN becomes 0. When disabled, the
            // gains keep the wb_settings defaults.
            wb.gains[i] = clamp_value(gains[i], 0.0f, 4.0f);
        }
    }
    return wb;
}

wb_settings make_wb_settings(const transform_pipe_params& params) noexcept
{
    return make_wb_settings(params.wb_enable, params.wb_gains);
}

bool has_color_steps(const transform_pipe_params& p) noexcept
{
    return p.saturation != 1.0f || p.hue != 0.0f || p.brightness != 0 || p.contrast != 0;
}

bool has_luma_steps(const transform_pipe_params& p) noexcept
{
    return p.sharpness != 0 || p.denoise != 0 || p.gamma != 1.0f;
}

bool has_sharpness_or_denoise(const transform_pipe_params& p) noexcept
{
    return p.sharpness != 0 || p.denoise != 0;
}

bool has_brightness_contrast_or_gamma(const transform_pipe_params& p) noexcept
{
    return p.brightness != 0 || p.gamma != 1.0f || p.contrast != 0;
}

bool has_any_mono_step(const transform_pipe_params& p) noexcept
{
    // Saturation, hue, sharpness and denoise play no part here.
    return p.smooth_2x2 || p.empia_fix || p.r5x1_fix || p.tonemapping.enable || has_brightness_contrast_or_gamma(p);
}

bool has_any_color_or_luma_step(const transform_pipe_params& p) noexcept
{
    return p.brightness != 0 || p.contrast != 0 || p.saturation != 1.0f || p.hue != 0.0f || p.apply_color_matrix ||
           p.gamma != 1.0f || p.sharpness != 0 || p.denoise != 0;
}

bool has_brightness_or_contrast(const transform_pipe_params& p) noexcept
{
    return p.brightness != 0 || p.contrast != 0;
}

bool has_saturation_or_hue(const transform_pipe_params& p) noexcept
{
    return p.saturation != 1.0f || p.hue != 0.0f;
}

bool make_manual_tonemapping_factors(const tonemapping_params& t, tonemapping_factors& out) noexcept
{
    out.intensity = t.intensity;
    out.light_adaptation = t.light_adaptation;
    out.global_level = clamp_value(t.global_level, 0.0f, 1.0f);
    out.contrast_exponent = clamp_value(t.contrast_exponent, 0.0f, 1000.0f);
    out.out_scale = clamp_value(t.out_scale, 0.0f, 1000.0f);
    // Intensity, light adaptation and offset are copied without clamping.
    out.out_offset = t.out_offset;
    const bool scale_zero = out.out_scale == 0.0f;
    const bool exponent_zero = out.contrast_exponent == 0.0f;
    // If both are zero, preset values are used and the result is true. If only one is zero, the
    // result is false: scale 0 with exponent 2 gives false.
    if (scale_zero && exponent_zero) {
        out.global_level = 0.4f;
        out.contrast_exponent = 0.5f;
        out.out_scale = 1.0f;
        return true;
    }
    return !scale_zero && !exponent_zero;
}

} // namespace img_pipe
