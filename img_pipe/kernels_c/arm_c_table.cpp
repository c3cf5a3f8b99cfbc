// The generic ("ARM C") tier's function table: every operation slot, selector and entry span of
// the tier. Each kernel family offers its conversion entries through its own span function.

#include "cpu_tables.h"
#include "kernels_c/color_adjust.h"
#include "kernels_c/depth_color.h"
#include "kernels_c/edge_demosaic.h"
#include "kernels_c/matrix_demosaic.h"
#include "kernels_c/mosaic.h"
#include "kernels_c/pack_mono.h"
#include "kernels_c/pixel_fix.h"
#include "kernels_c/polarization.h"
#include "kernels_c/pwl.h"
#include "kernels_c/sharpness_denoise.h"
#include "kernels_c/smoothing.h"
#include "kernels_c/tonemapping.h"
#include "kernels_c/unpack.h"
#include "kernels_c/whitebalance.h"
#include "kernels_c/yuv.h"

#include <img/fourcc.h>

#include <array>

namespace img_pipe {
namespace {

using namespace img::fourcc;

constexpr std::array<entry_span_function, 32> entry_spans{
    get_rgb6_to_bgr_entries,
    get_rgb6_to_bayer16_entries,
    get_rgb6_to_bayer10_entries,
    get_rgb6_to_bayer12_entries,
    get_rgb6_to_packed_bayer10_entries,
    get_rgb6_to_packed_bayer12_entries,
    get_bgr_to_bayer8_entries,
    get_y16_to_packed12_entries,
    get_y16_to_packed10_entries,
    get_yu8p_to_bayer8_entries,
    get_yu8p_to_i420_entries,
    get_yu8p_to_bgr_entries,
    get_yu8p_to_y800_entries,
    get_yuy2_yu8p_entries,
    get_yuy2_to_i420_entries,
    get_yuv422_to_bgr_entries,
    get_yuv422_to_y800_entries,
    get_i420_to_bgr_entries,
    get_i420_y800_entries,
    get_yuv411_to_i420_entries,
    get_yuv411_to_bgr_entries,
    get_yuv411_to_y800_entries,
    get_yuv411_yu8p_entries,
    get_yugp_to_colour_entries,
    get_y800_to_color_entries,
    get_y16_to_color_entries,
    get_hsv_to_bgr4_entries,
    get_pwl_to_float_entries,
    get_depth_8_to_16_entries,
    get_depth_16_to_8_entries,
    get_color_to_y800_entries,
    get_rgb6_to_y16_entries,
};

// In this order: raw unpacking to 16-bit outputs, raw unpacking to 8-bit outputs, polarisation
// half-size planes.
constexpr std::array<conversion_selector, 3> selectors{select_unpack_to_16bit, select_unpack_to_8bit,
                                                       select_polarization_half_size};
// The PWL family: float Bayer with white balance, then 8-bit Bayer through lookup tables.
constexpr std::array<param_selector, 2> param_selectors{select_pwl_to_rgf0_wb, select_pwl_to_bayer8};

} // namespace

cpu_level_function_table get_arm_c_function_table()
{
    static const cpu_level_function_table table{
        .level = cpu_level::arm_c,
        .transform_by_matrix_to_dst = find_matrix_demosaic_kernel,  // matrix demosaic of 8- and 16-bit Bayer
        .transform_by_edge_to_dst = find_edge_demosaic_kernel,  // edge-directed Bayer8 demosaic
        .transform_sharpness_denoise = get_sharpness_denoise_kernel,  // 8- and 16-bit sharpness and denoise
        .apply_tonemapping = get_tonemapping_kernel,
        .apply_whitebalance = get_whitebalance_kernel,
        .apply_brightness_contrast_params = get_brightness_contrast_kernel,
        .apply_saturation_hue_params = get_saturation_hue_kernel,
        .apply_r5x1_pixelfix = apply_r5x1_pixelfix_slot,
        .apply_2x2_smooth_y8 = smooth_2x2_y8_slot,
        .transform_pol_fmt_to_visualization = find_pol_visualization_kernel,
        .transform_pol_accu_adi_rgb = get_pol_accu_adi_rgb_kernel,
        .transform_pwl_fccfloat_to_fcc8 = find_pwl_float_to_8bit_kernel,
        .transform_image_selectors = selectors,
        .transform_image_param_selectors = param_selectors,
        .transform_image_entry_spans = entry_spans,
    };
    return table;
}

} // namespace img_pipe
