// The NEON ("ARMv8 NEON A64") tier's function table. It is built for 64-bit Arm only; elsewhere
// the table keeps its level and offers nothing, so lookups fall through to the generic tier.
// A kernel that is not written yet is null in its entry and finds nothing.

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

// An entry whose kernel is still to come.
constexpr conversion_entry pending(uint32_t dst, uint32_t src, int32_t min_w, int32_t min_h, int32_t step_w,
                                   int32_t step_h) noexcept
{
    return {dst, src, min_w, min_h, step_w, step_h, nullptr};
}

constexpr std::array yu8p_to_bayer8{pending(BA81, YU8p, 16, 1, 2, 1), pending(GBRG, YU8p, 16, 1, 2, 1),
                                    pending(RGGB, YU8p, 16, 1, 2, 1), pending(GRBG, YU8p, 16, 1, 2, 1)};
constexpr std::array yu8p_to_i420{pending(I420, YU8p, 16, 2, 2, 2)};
constexpr std::array yu8p_to_bgr{pending(BGR4, YU8p, 8, 1, 1, 1), pending(BGR3, YU8p, 8, 1, 1, 1)};
constexpr std::array yugp_to_colour{pending(RGB6, YUGp, 8, 1, 1, 1), pending(BGR4, YUGp, 8, 1, 1, 1),
                                    pending(BGR3, YUGp, 8, 1, 1, 1)};

// Matrix demosaic: 16-bit Bayer (M1), 8-bit Bayer (M2), 8-bit Bayer to "I420" (M3).
template <uint32_t Dst>
constexpr std::array<conversion_entry, 4> bayer16_to(int32_t min_w) noexcept
{
    return {pending(Dst, BG16, min_w, 4, 2, 2), pending(Dst, GB16, min_w, 4, 2, 2), pending(Dst, RG16, min_w, 4, 2, 2),
            pending(Dst, BA16, min_w, 4, 2, 2)};
}

template <uint32_t Dst>
constexpr std::array<conversion_entry, 4> bayer8_to(int32_t min_w) noexcept
{
    return {pending(Dst, BA81, min_w, 4, 2, 2), pending(Dst, GBRG, min_w, 4, 2, 2), pending(Dst, RGGB, min_w, 4, 2, 2),
            pending(Dst, GRBG, min_w, 4, 2, 2)};
}

template <class... Parts>
constexpr auto joined(const Parts&... parts) noexcept
{
    std::array<conversion_entry, (std::tuple_size_v<Parts> + ...)> all{};
    std::size_t i = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + i), i += parts.size()), ...);
    return all;
}

constexpr auto matrix_bayer16 = joined(bayer16_to<YUGp>(32), bayer16_to<RGB6>(32), bayer16_to<BGR4>(32),
                                       bayer16_to<Y16>(32));
constexpr auto matrix_bayer8 = joined(bayer8_to<YU8p>(32), bayer8_to<BGR4>(32), bayer8_to<BGR3>(32));
constexpr auto matrix_bayer8_to_i420 = bayer8_to<I420>(36);

entry_kernel find_matrix_demosaic_neon(img::img_type dst, img::img_type src) noexcept
{
    for (entry_span span : {span_of<matrix_bayer16>(), span_of<matrix_bayer8>(), span_of<matrix_bayer8_to_i420>()}) {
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
    span_of<yu8p_to_bayer8>,          // C3
    span_of<yu8p_to_i420>,            // C4
    span_of<yu8p_to_bgr>,             // C5
    yuy2_yu8p_entries_neon,           // C6
    yuy2_to_i420_entries_neon,        // C7
    yuv422_to_y800_entries_neon,      // C8
    yuv422_to_bgr_entries_neon,       // C9
    i420_to_bgr_entries_neon,         // C10
    y411_y412_yu8p_entries_neon,      // C11
    y411_y412_to_i420_entries_neon,   // C12
    y411_y412_to_y800_entries_neon,   // C13
    y411_y412_to_bgr_entries_neon,    // C14
    span_of<yugp_to_colour>,          // C15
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
        .transform_sharpness_denoise = nullptr,  // 8- and 16-bit sharpness and denoise
        .apply_tonemapping = nullptr,            // tonemapping of 16-bit and float Bayer
        .apply_whitebalance = nullptr,           // white balance of 8- and 16-bit Bayer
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
