#pragma once
// The CPU-level function tables through which the kernel tiers offer their kernels, and the rules
// by which the pipeline looks a kernel up. Tables are plain constant data; a slot or a kernel
// that is null offers nothing.

#include "params.h"

#include <img/image.h>

#include <cstdint>
#include <span>
#include <vector>

namespace img_pipe {

using img_filter::transform::transform_params;

// Conversion kernels: (destination, source, parameters), on a whole image or one row band.
using entry_kernel = void (*)(const img::img_descriptor& dst, const img::img_descriptor& src,
                              const transform_params& params);
// The three kinds of kernel below may refuse what they were found for (their sizes, a mode,
// tables the parameters lack): they then write nothing and return false, and so the call that
// ran them fails.
// Kernels of the parameter selectors and the visualisations: (destination, source, parameters).
using checked_kernel = bool (*)(const img::img_descriptor& dst, const img::img_descriptor& src,
                                const transform_params& params);
// Conversion kernels found by selectors: (destination, source).
using selector_kernel = bool (*)(const img::img_descriptor& dst, const img::img_descriptor& src);
using pol_accu_kernel = bool (*)(const img::img_descriptor& a, const img::img_descriptor& b,
                                 const img::img_descriptor& c, const img::img_descriptor& d);
// In-place image operations: (image, parameters).
using image_kernel = void (*)(const img::img_descriptor& image, const transform_params& params);
// Kernels held in a slot directly: (image, parameters, image).
using image_pair_kernel = void (*)(const img::img_descriptor& dst, const transform_params& params,
                                   const img::img_descriptor& src);

using pair_finder = entry_kernel (*)(img::img_type dst, img::img_type src);
using checked_finder = checked_kernel (*)(img::img_type dst, img::img_type src);
using image_getter = image_kernel (*)(img::img_type image);
using pol_accu_getter = pol_accu_kernel (*)(img::img_type image);
using conversion_selector = selector_kernel (*)(const img::img_type& dst, const img::img_type& src);
using param_selector = checked_kernel (*)(const img::img_type& dst, const img::img_type& src);

// One row of a tier's conversion table; the first matching row wins.
struct conversion_entry
{
    uint32_t dst_fourcc = 0;
    uint32_t src_fourcc = 0;
    int32_t min_width = 1;
    int32_t min_height = 1;
    int32_t width_step = 1;   // at least 1
    int32_t height_step = 1;  // at least 1
    entry_kernel kernel = nullptr;
};

using entry_span = std::span<const conversion_entry>;
using entry_span_function = entry_span (*)();

namespace cpu_level {
inline constexpr uint32_t arm_c = 1;
inline constexpr uint32_t armv7_neon = 2;
inline constexpr uint32_t armv8_neon_a32 = 4;
inline constexpr uint32_t armv8_neon_a64 = 8;
} // namespace cpu_level

inline constexpr uint32_t default_cpu_level_mask = 15;

struct cpu_level_function_table
{
    uint32_t level = 0;
    pair_finder transform_by_matrix_to_dst = nullptr;
    pair_finder transform_by_edge_to_dst = nullptr;
    pair_finder transform_sharpness_denoise = nullptr;
    image_getter apply_tonemapping = nullptr;
    image_getter apply_whitebalance = nullptr;
    image_getter apply_brightness_contrast_params = nullptr;
    image_getter apply_saturation_hue_params = nullptr;
    image_pair_kernel apply_r5x1_pixelfix = nullptr;
    image_pair_kernel apply_2x2_smooth_y8 = nullptr;
    checked_finder transform_pol_fmt_to_visualization = nullptr;
    pol_accu_getter transform_pol_accu_adi_rgb = nullptr;
    pair_finder transform_pwl_fccfloat_to_fcc8 = nullptr;
    std::span<const conversion_selector> transform_image_selectors;
    std::span<const param_selector> transform_image_param_selectors;
    std::span<const entry_span_function> transform_image_entry_spans;
};

// The generic ("ARM C") tier's table and the NEON ("ARMv8 NEON A64") tier's; copies of constant
// records whose lists are filled once per process.
cpu_level_function_table get_arm_c_function_table();
cpu_level_function_table get_neon_a64_function_table();

// The tables a mask allows, in lookup order (NEON before generic).
std::vector<cpu_level_function_table> build_cpu_level_tables(uint32_t mask);
std::vector<uint32_t> cpu_levels_for_mask(uint32_t mask);
std::vector<uint32_t> cpu_levels_for_mask();
uint32_t get_default_cpu_level_mask() noexcept;

// "ARMv8 NEON A64", "ARMv8 NEON A32", "ARMv7 NEON", "ARM C" or "Unspecified"; the highest bit wins.
const char* cpu_level_name(uint32_t mask) noexcept;

// The first entry whose FOURCCs equal the pair's and whose size rules the (equal) sizes meet.
const conversion_entry* find_conversion_entry(const conversion_entry* entries, std::size_t count,
                                              const img::img_type& dst, const img::img_type& src) noexcept;

// Lookups over a table list in order; null when no table offers a kernel.
struct conversion_kernel
{
    entry_kernel entry = nullptr;        // found in an entry span (called with parameters)
    selector_kernel selected = nullptr;  // found by a conversion selector

    explicit operator bool() const noexcept { return entry != nullptr || selected != nullptr; }
};

conversion_kernel find_transform_image_kernel(std::span<const cpu_level_function_table> tables,
                                              const img::img_type& dst, const img::img_type& src) noexcept;
checked_kernel find_transform_image_params_kernel(std::span<const cpu_level_function_table> tables,
                                                  const img::img_type& dst, const img::img_type& src) noexcept;

} // namespace img_pipe
