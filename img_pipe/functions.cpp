#include "functions.h"

#include "cpu_tables.h"
#include "profiler.h"
#include "transform_state.h"

#include <img/names.h>

#include <string>

namespace img_pipe::functions {
namespace {

using img::img_descriptor;
using img::img_type_of;

// The first non-null answer of a slot, asked table by table in lookup order.
template <class Slot, class... Args>
auto ask_tables(const transform_state& state, Slot slot, const Args&... args)
{
    using kernel = decltype((std::declval<cpu_level_function_table>().*slot)(args...));
    for (const cpu_level_function_table& t : state.kernel_tables()) {
        if (auto getter = t.*slot) {
            if (kernel k = getter(args...)) {
                return k;
            }
        }
    }
    return kernel{};
}

template <class Slot>
auto first_slot_value(const transform_state& state, Slot slot)
{
    for (const cpu_level_function_table& t : state.kernel_tables()) {
        if (auto k = t.*slot) {
            return k;
        }
    }
    return decltype(std::declval<cpu_level_function_table>().*slot){};
}

// Runs a (destination, source, parameters) kernel on the whole pair or in bands.
bool run_pair(transform_state& state, entry_kernel kernel, const img_descriptor& dst, const img_descriptor& src,
              const transform_params& params)
{
    if (kernel == nullptr) {
        return false;
    }
    if (!state.is_parallel()) {
        kernel(dst, src, params);
        return true;
    }
    img_descriptor d = dst;
    img_descriptor s = src;
    parallel::func_instance band{[kernel, &params](img_descriptor& bd, img_descriptor& bs) { kernel(bd, bs, params); }};
    state.parallel_run(band, d, s);
    return true;
}

bool run_pair(transform_state& state, selector_kernel kernel, const img_descriptor& dst, const img_descriptor& src)
{
    if (kernel == nullptr) {
        return false;
    }
    if (!state.is_parallel()) {
        kernel(dst, src);
        return true;
    }
    img_descriptor d = dst;
    img_descriptor s = src;
    parallel::func_instance band{[kernel](img_descriptor& bd, img_descriptor& bs) { kernel(bd, bs); }};
    state.parallel_run(band, d, s);
    return true;
}

// The composed scope names are built only on threads that measure.
std::string transform_image_scope(const char* prefix, const img_descriptor& dst, const img_descriptor& src)
{
    if (!profiler::has_context()) {
        return {};
    }
    return prefix + img::img_type_to_string_with_size(img_type_of(src)) + " -> " +
           img::img_type_to_string_with_size(img_type_of(dst));
}

} // namespace

void apply_2x2_smooth_y8(transform_state& state, img_descriptor& image)
{
    profiler::scope scope("img_pipe::functions::apply_2x2_smooth_y8");
    if (auto kernel = first_slot_value(state, &cpu_level_function_table::apply_2x2_smooth_y8)) {
        kernel(image, transform_params{}, image);
    }
}

void apply_r5x1_pixelfix(transform_state& state, img_descriptor& image, void* scratch, uint64_t scratch_bytes)
{
    profiler::scope scope("img_pipe::functions::apply_r5x1_pixelfix");
    if (auto kernel = first_slot_value(state, &cpu_level_function_table::apply_r5x1_pixelfix)) {
        transform_params params{};
        params.scratch = scratch;
        params.scratch_bytes = scratch_bytes;
        kernel(image, params, image);
    }
}

void apply_brightness_contrast_params(transform_state& state, img_descriptor& image, float brightness, float contrast)
{
    profiler::scope scope("img_pipe::functions::apply_brightness_contrast_params");
    if (auto kernel = ask_tables(state, &cpu_level_function_table::apply_brightness_contrast_params, img_type_of(image))) {
        transform_params params{};
        params.brightness = brightness;
        params.contrast = contrast;
        kernel(image, params);
    }
}

void apply_saturation_hue_params(transform_state& state, img_descriptor& image, float saturation, float hue)
{
    profiler::scope scope("img_pipe::functions::apply_saturation_hue_params");
    if (auto kernel = ask_tables(state, &cpu_level_function_table::apply_saturation_hue_params, img_type_of(image))) {
        transform_params params{};
        params.saturation = saturation;
        params.hue = hue;
        kernel(image, params);
    }
}

void apply_whitebalance(transform_state& state, img_descriptor& image, const wb_settings& wb)
{
    profiler::scope scope("img_pipe::functions::apply_whitebalance");
    if (auto kernel = ask_tables(state, &cpu_level_function_table::apply_whitebalance, img_type_of(image))) {
        transform_params params{};
        params.wb = wb.enable;
        std::copy(std::begin(wb.gains), std::end(wb.gains), params.wb_gains);
        kernel(image, params);
    }
}

void apply_tonemapping(transform_state& state, img_descriptor& image, const tonemapping_factors* factors, void* scratch,
                       uint64_t scratch_bytes)
{
    profiler::scope scope("img_pipe::functions::apply_tonemapping");
    if (auto kernel = ask_tables(state, &cpu_level_function_table::apply_tonemapping, img_type_of(image))) {
        transform_params params{};
        params.factors = factors;
        params.lut_context = state.get_lut_context();
        params.scratch = scratch;
        params.scratch_bytes = scratch_bytes;
        kernel(image, params);
    }
}

void apply_lut(transform_state& /*state*/, img_descriptor& image, const gamma_luts* luts)
{
    profiler::scope scope("img_pipe::functions::apply_lut");
    if (luts != nullptr) {
        apply_lut_to_image(image, *luts);
    }
}

bool transform_by_matrix_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                const transform_params& params)
{
    profiler::scope scope("img_pipe::functions::transform_by_matrix_to_dst");
    return run_pair(state,
                    ask_tables(state, &cpu_level_function_table::transform_by_matrix_to_dst, img_type_of(dst),
                               img_type_of(src)),
                    dst, src, params);
}

bool transform_by_matrix_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& src)
{
    return transform_by_matrix_to_dst(state, dst, src, transform_params{});
}

bool transform_by_edge_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                              const transform_params& params)
{
    profiler::scope scope("img_pipe::functions::transform_by_edge_to_dst");
    return run_pair(state,
                    ask_tables(state, &cpu_level_function_table::transform_by_edge_to_dst, img_type_of(dst),
                               img_type_of(src)),
                    dst, src, params);
}

bool transform_sharpness_denoise(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                 int32_t sharpness, int32_t denoise)
{
    profiler::scope scope("img_pipe::functions::transform_sharpness_denoise");
    transform_params params{};
    params.sharpness = sharpness;
    params.denoise = denoise;
    return run_pair(state,
                    ask_tables(state, &cpu_level_function_table::transform_sharpness_denoise, img_type_of(dst),
                               img_type_of(src)),
                    dst, src, params);
}

bool transform_image(transform_state& state, const img_descriptor& dst, const img_descriptor& src)
{
    const std::string name = transform_image_scope("transform_image ", dst, src);
    profiler::scope scope(name);
    const conversion_kernel found = find_transform_image_kernel(state.kernel_tables(), img_type_of(dst), img_type_of(src));
    if (found.entry != nullptr) {
        return run_pair(state, found.entry, dst, src, transform_params{});
    }
    return run_pair(state, found.selected, dst, src);
}

bool transform_image(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                     const transform_params& params)
{
    const std::string name = transform_image_scope("transform_image+params ", dst, src);
    profiler::scope scope(name);
    return run_pair(state, find_transform_image_params_kernel(state.kernel_tables(), img_type_of(dst), img_type_of(src)),
                    dst, src, params);
}

bool finds_transform_by_matrix_to_dst(const transform_state& state, const img::img_type& dst,
                                      const img::img_type& src) noexcept
{
    return ask_tables(state, &cpu_level_function_table::transform_by_matrix_to_dst, img_type_of(dst),
                      img_type_of(src)) != nullptr;
}

bool finds_transform_by_edge_to_dst(const transform_state& state, const img::img_type& dst,
                                    const img::img_type& src) noexcept
{
    return ask_tables(state, &cpu_level_function_table::transform_by_edge_to_dst, img_type_of(dst),
                      img_type_of(src)) != nullptr;
}

bool finds_transform_image(const transform_state& state, const img::img_type& dst, const img::img_type& src) noexcept
{
    return static_cast<bool>(find_transform_image_kernel(state.kernel_tables(), img_type_of(dst), img_type_of(src)));
}

bool finds_transform_image_with_params(const transform_state& state, const img::img_type& dst,
                                       const img::img_type& src) noexcept
{
    return find_transform_image_params_kernel(state.kernel_tables(), img_type_of(dst), img_type_of(src)) != nullptr;
}

bool finds_transform_pol_accu_adi_rgb(const transform_state& state, const img::img_type& dst) noexcept
{
    return ask_tables(state, &cpu_level_function_table::transform_pol_accu_adi_rgb, img_type_of(dst)) != nullptr;
}

bool transform_pol_fmt_to_visualization(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                        int32_t visualization_mode)
{
    profiler::scope scope("img_pipe::functions::transform_pol_fmt_to_visualization");
    const entry_kernel kernel = ask_tables(state, &cpu_level_function_table::transform_pol_fmt_to_visualization,
                                           img_type_of(dst), img_type_of(src));
    if (kernel == nullptr) {
        return false;
    }
    transform_params params{};
    params.visualization_mode = visualization_mode;
    kernel(dst, src, params);
    return true;
}

bool transform_pol_accu_adi_rgb(transform_state& state, const img_descriptor& a, const img_descriptor& b,
                                const img_descriptor& c, const img_descriptor& d)
{
    profiler::scope scope("img_pipe::functions::transform_pol_accu_adi_rgb");
    const pol_accu_kernel kernel = ask_tables(state, &cpu_level_function_table::transform_pol_accu_adi_rgb, img_type_of(a));
    if (kernel == nullptr) {
        return false;
    }
    const img_descriptor ca = a, cb = b, cc = c, cd = d;
    kernel(ca, cb, cc, cd);
    return true;
}

bool transform_pwl_fccfloat_to_fcc8(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                    const float* gain_db)
{
    profiler::scope scope("img_pipe::functions::transform_pwl_fccfloat_to_fcc8");
    const entry_kernel kernel = ask_tables(state, &cpu_level_function_table::transform_pwl_fccfloat_to_fcc8,
                                           img_type_of(dst), img_type_of(src));
    if (kernel == nullptr) {
        return false;
    }
    transform_params params{};
    params.pwl_gain_db = gain_db != nullptr ? *gain_db : 0.0f;
    kernel(dst, src, params);
    return true;
}

} // namespace img_pipe::functions
