/*
 * Checks the parameter helpers of the transform pipeline. Each test starts from default or
 * value-initialised records, changes one or two fields, and compares the result against fixed
 * expected values. The results checked are those of the step predicates, the white-balance record
 * builder and the manual tonemapping factor builder.
 */
#include "params.h"

#include <gtest/gtest.h>

#include <cmath>

namespace img_pipe {
namespace {

TEST(Params, DefaultsApplyNoStep)
{
    const transform_pipe_params& p = default_transform_pipe_params();
    EXPECT_EQ(p.cpu_level_mask, 0u);
    EXPECT_EQ(p.thread_count, 0u);
    EXPECT_TRUE(p.copy_if_no_transform);
    EXPECT_EQ(p.color_matrix[0], 1.40625f);
    EXPECT_EQ(p.color_matrix[1], -0.203125f);
    EXPECT_EQ(p.color_matrix[8], 1.40625f);
    EXPECT_FALSE(p.tonemapping.enable);
    EXPECT_TRUE(p.tonemapping.auto_factors);
    EXPECT_EQ(p.tonemapping.intensity, 1.0f);
    // With the defaults all eight step predicates must report no work, so a default pipeline runs
    // no step at all.
    for (bool step : {has_color_steps(p), has_luma_steps(p), has_sharpness_or_denoise(p),
                      has_brightness_contrast_or_gamma(p), has_any_mono_step(p), has_any_color_or_luma_step(p),
                      has_brightness_or_contrast(p), has_saturation_or_hue(p)}) {
        EXPECT_FALSE(step);
    }
    const img_filter::transform::transform_params k{};
    EXPECT_FALSE(k.wb);
    EXPECT_EQ(k.wb_gains[3], 1.0f);
    EXPECT_EQ(k.saturation, 1.0f);
    EXPECT_EQ(k.hue, 0.0f);
}

TEST(Params, ZeroedTonemappingState)
{
    const tonemapping_state t = zeroed_tonemapping_state();
    EXPECT_FALSE(t.enable || t.auto_factors || t.valid);
    EXPECT_EQ(t.intensity, 0.0f);
    EXPECT_EQ(t.out_offset, 0.0f);
}

TEST(Params, Predicates)
{
    transform_pipe_params p;
    p.gamma = 0.5f;
    EXPECT_TRUE(has_luma_steps(p));
    EXPECT_TRUE(has_any_mono_step(p));
    EXPECT_FALSE(has_color_steps(p));
    // Assigning {} restores the member defaults, so each following check sees only the one field
    // it sets and nothing left over from the case before.
    p = {};
    p.apply_color_matrix = true;
    EXPECT_TRUE(has_any_color_or_luma_step(p));
    EXPECT_FALSE(has_any_mono_step(p));
    p = {};
    p.r5x1_fix = true;
    EXPECT_TRUE(has_any_mono_step(p));
    p = {};
    p.hue = 0.1f;
    EXPECT_TRUE(has_saturation_or_hue(p));
    EXPECT_TRUE(has_color_steps(p));
}

TEST(Params, WhiteBalanceRecord)
{
    transform_pipe_params p;
    p.wb_gains[0] = 5.0f;
    p.wb_gains[1] = -1.0f;
    p.wb_gains[2] = NAN;
    // While wb_enable is false the record carries gains of exactly 1, whatever values were stored
    // in wb_gains.
    const wb_settings off = make_wb_settings(p);
    EXPECT_FALSE(off.enable);
    for (float g : off.gains) {
        EXPECT_EQ(g, 1.0f);
    }
    p.wb_enable = true;
    const wb_settings on = make_wb_settings(p);
    EXPECT_TRUE(on.enable);
    // Once enabled, the gains come out bounded: 5 becomes 4, -1 and NaN both become 0, and the
    // untouched fourth gain stays 1.
    EXPECT_EQ(on.gains[0], 4.0f);
    EXPECT_EQ(on.gains[1], 0.0f);
    EXPECT_EQ(on.gains[2], 0.0f);
    EXPECT_EQ(on.gains[3], 1.0f);
}

TEST(Params, ManualTonemappingFactors)
{
    tonemapping_params t;
    t.enable = true;
    t.auto_factors = false;
    t.intensity = 0.0f;
    tonemapping_factors f;
    ASSERT_TRUE(make_manual_tonemapping_factors(t, f));
    EXPECT_EQ(f.global_level, 0.4f);
    EXPECT_EQ(f.contrast_exponent, 0.5f);
    EXPECT_EQ(f.out_scale, 1.0f);
    EXPECT_EQ(f.out_offset, 0.0f);
    t.out_scale = 2.0f;
    // With only out_scale changed to 2, the builder is expected to return false.
    EXPECT_FALSE(make_manual_tonemapping_factors(t, f));
    t.contrast_exponent = 5000.0f;
    t.global_level = -3.0f;
    // An exponent of 5000 and a level of -3 are accepted: the exponent is capped at 1000, the
    // level raised to 0, and the out_scale of 2 is carried through.
    ASSERT_TRUE(make_manual_tonemapping_factors(t, f));
    EXPECT_EQ(f.contrast_exponent, 1000.0f);
    EXPECT_EQ(f.global_level, 0.0f);
    EXPECT_EQ(f.out_scale, 2.0f);
}

} // namespace
} // namespace img_pipe
