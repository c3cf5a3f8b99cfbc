// The NEON ("ARMv8 NEON A64") tier's function table. It is built for 64-bit Arm only; elsewhere
// the table keeps its level and offers nothing, so lookups fall through to the generic tier.

#include "cpu_tables.h"

#if defined(__aarch64__)
#include "kernels_neon.h"
#include "neon_support.h"

#include <img/fourcc.h>

#include <array>
#endif

namespace img_pipe {

#if defined(__aarch64__)
namespace {

using namespace img::fourcc;
using namespace kernels_neon;

entry_kernel find_matrix_demosaic_neon(img::img_type dst, img::img_type src) noexcept
{
    // 16-bit Bayer (M1), 8-bit Bayer (M2), 8-bit Bayer to "I420" (M3).
    for (entry_span span : {mhc_bayer16_entries_neon(), mhc_bayer8_entries_neon(), mhc_bayer8_i420_entries_neon()}) {
        if (const conversion_entry* e = find_conversion_entry(span.data(), span.size(), dst, src)) {
            return e->kernel;
        }
    }
    return nullptr;
}

// Searched in this order.
constexpr std::array<entry_span_function, 21> entry_spans{
    y800_to_color_entries_neon,       // C1
    y16_to_color_entries_neon,        // C2
    yu8p_to_bayer8_entries_neon,      // C3
    yu8p_to_i420_entries_neon,        // C4
    yu8p_to_bgr_entries_neon,         // C5
    yuy2_yu8p_entries_neon,           // C6
    yuy2_to_i420_entries_neon,        // C7
    yuv422_to_y800_entries_neon,      // C8
    yuv422_to_bgr_entries_neon,       // C9
    i420_to_bgr_entries_neon,         // C10
    y411_y412_yu8p_entries_neon,      // C11
    y411_y412_to_i420_entries_neon,   // C12
    y411_y412_to_y800_entries_neon,   // C13
    y411_y412_to_bgr_entries_neon,    // C14
    yugp_to_bgr_entries_neon,         // C15
    depth_16_to_8_entries_neon,       // C16
    depth_8_to_16_entries_neon,       // C17
    rgb6_to_bgr_entries_neon,         // C18
    color_to_y800_entries_neon,       // C19
    rgb6_to_y16_entries_neon,         // C20
    rgb6_to_bayer16_entries_neon,     // C21
};

constexpr std::array<conversion_selector, 2> selectors{select_unpack_to_16_neon, select_unpack_to_8_neon};
constexpr std::array<param_selector, 2> param_selectors{select_16_to_8_wb_neon, select_unpack_to_8_wb_neon};

} // namespace

cpu_level_function_table get_neon_a64_function_table()
{
    static const cpu_level_function_table table{
        .level = cpu_level::armv8_neon_a64,
        .transform_by_matrix_to_dst = find_matrix_demosaic_neon,
        .transform_by_edge_to_dst = find_edge_demosaic_neon,
        .transform_sharpness_denoise = get_sharpness_denoise_neon,
        .apply_tonemapping = get_tonemapping_neon,
        .apply_whitebalance = get_whitebalance_neon,
        .apply_brightness_contrast_params = get_brightness_contrast_neon,
        .apply_saturation_hue_params = get_saturation_hue_neon,
        .apply_r5x1_pixelfix = nullptr,
        .apply_2x2_smooth_y8 = smooth_2x2_y8_neon,
        .transform_pol_fmt_to_visualization = nullptr,
        .transform_pol_accu_adi_rgb = nullptr,
        .transform_pwl_fccfloat_to_fcc8 = get_pwl_float_to_8_neon,
        .transform_image_selectors = selectors,
        .transform_image_param_selectors = param_selectors,
        .transform_image_entry_spans = entry_spans,
    };
    return table;
}

#else

cpu_level_function_table get_neon_a64_function_table()
{
    cpu_level_function_table table;
    table.level = cpu_level::armv8_neon_a64;
    return table;
}

#endif

} // namespace img_pipe
