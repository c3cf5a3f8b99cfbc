/*
 * Turns a CPU-level mask into the ordered list of function tables it allows, names a level mask,
 * and searches such a list for conversion kernels. Every search walks the tables in list order and
 * returns the first kernel found, so an earlier table shadows a later one for the same format
 * pair.
 */
#include "cpu_tables.h"

#include <iterator>

namespace img_pipe {

std::vector<cpu_level_function_table> build_cpu_level_tables(uint32_t mask)
{
    // The NEON table comes first so that, when the mask allows both, its kernels are tried before
    // the generic ones.
    const cpu_level_function_table candidates[] = {get_neon_a64_function_table(), get_arm_c_function_table()};
    std::vector<cpu_level_function_table> tables;
    tables.reserve(std::size(candidates));
    for (const cpu_level_function_table& t : candidates) {
        // A table is kept only when each of its level bits is in the mask: the default mask 15
        // passes any level built from the four defined bits, while mask 1 keeps only a level of 1
        // or 0.
        if ((t.level & ~mask) == 0) {
            tables.push_back(t);
        }
    }
    tables.shrink_to_fit();
    return tables;
}

std::vector<uint32_t> cpu_levels_for_mask(uint32_t mask)
{
    std::vector<uint32_t> levels;
    for (const cpu_level_function_table& t : build_cpu_level_tables(mask)) {
        levels.push_back(t.level);
    }
    return levels;
}

std::vector<uint32_t> cpu_levels_for_mask()
{
    return cpu_levels_for_mask(default_cpu_level_mask);
}

uint32_t get_default_cpu_level_mask() noexcept
{
    return default_cpu_level_mask;
}

// The checks go from the highest bit down, so mask 3 gives "ARMv7 NEON", and mask 0 or a mask of
// bits above 8 only gives "Unspecified".
const char* cpu_level_name(uint32_t mask) noexcept
{
    if ((mask & cpu_level::armv8_neon_a64) != 0) {
        return "ARMv8 NEON A64";
    }
    if ((mask & cpu_level::armv8_neon_a32) != 0) {
        return "ARMv8 NEON A32";
    }
    if ((mask & cpu_level::armv7_neon) != 0) {
        return "ARMv7 NEON";
    }
    if ((mask & cpu_level::arm_c) != 0) {
        return "ARM C";
    }
    return "Unspecified";
}

const conversion_entry* find_conversion_entry(const conversion_entry* entries, std::size_t count,
                                              const img::img_type& dst, const img::img_type& src) noexcept
{
    // Entries carry one size rule for both images, so a pair whose sizes differ never matches;
    // after this check the destination's size stands for both.
    if (dst.width != src.width || dst.height != src.height || count == 0 || entries == nullptr) {
        return nullptr;
    }
    const int32_t w = dst.width;
    const int32_t h = dst.height;
    for (std::size_t i = 0; i < count; ++i) {
        const conversion_entry& e = entries[i];
        // A step below 1 is a fault in a table; such an entry never matches.
        if (e.src_fourcc == src.fourcc && e.dst_fourcc == dst.fourcc && w >= e.min_width && h >= e.min_height &&
            e.width_step > 0 && e.height_step > 0 && w % e.width_step == 0 && h % e.height_step == 0 &&
            e.kernel != nullptr) {
            return &e;
        }
    }
    return nullptr;
}

conversion_kernel find_transform_image_kernel(std::span<const cpu_level_function_table> tables,
                                              const img::img_type& dst, const img::img_type& src) noexcept
{
    for (const cpu_level_function_table& t : tables) {
        // Within one table the entry spans are searched before the selectors, so a table's fixed
        // entry beats its own selector for the same pair.
        for (entry_span_function span_of : t.transform_image_entry_spans) {
            if (span_of == nullptr) {
                continue;
            }
            const entry_span span = span_of();
            if (const conversion_entry* e = find_conversion_entry(span.data(), span.size(), dst, src)) {
                // Exactly one of the two kernel members is set, which tells the caller whether the
                // kernel takes parameters.
                return {e->kernel, nullptr};
            }
        }
        for (conversion_selector select : t.transform_image_selectors) {
            if (select == nullptr) {
                continue;
            }
            if (selector_kernel k = select(dst, src)) {
                return {nullptr, k};
            }
        }
    }
    return {};
}

checked_kernel find_transform_image_params_kernel(std::span<const cpu_level_function_table> tables,
                                                  const img::img_type& dst, const img::img_type& src) noexcept
{
    for (const cpu_level_function_table& t : tables) {
        for (param_selector select : t.transform_image_param_selectors) {
            if (select == nullptr) {
                continue;
            }
            if (checked_kernel k = select(dst, src)) {
                return k;
            }
        }
    }
    return nullptr;
}

} // namespace img_pipe
