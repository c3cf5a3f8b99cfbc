/*
 * Runs the kernels behind functions.h. Each operation looks for its kernel across the state's
 * CPU-level tables in order. It either asks a getter keyed by the image types (ask_tables) or
 * takes a slot's fixed kernel (first_slot_value), then fills a transform_params record and calls
 * the kernel. Pair conversions go through run_pair, which runs the whole pair on this thread or
 * hands row bands to the state's pool and gathers any band's refusal into one atomic flag. The
 * fused conversion and demosaic cuts each band into strips: each strip is converted into that
 * band's own rows of a work image and demosaiced at once. The finds_* functions ask the same
 * lookups on types alone.
 */
#include "functions.h"

#include "cpu_tables.h"
#include "image_helpers.h"
#include "profiler.h"
#include "transform_state.h"

#include <img/fourcc.h>
#include <img/names.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace img_pipe::functions {
namespace {

using img::img_descriptor;
using img::img_type_of;

// The first non-null answer of a slot, asked table by table in lookup order.
template <class Slot, class... Args>
auto ask_tables(const transform_state& state, Slot slot, const Args&... args)
{
    using kernel = decltype((std::declval<cpu_level_function_table>().*slot)(args...));
    // Tables are asked in the order kernel_tables() yields them. A table whose slot is null, or
    // whose getter returns null for these arguments, passes the question on to the next table.
    for (const cpu_level_function_table& t : state.kernel_tables()) {
        if (auto getter = t.*slot) {
            if (kernel k = getter(args...)) {
                return k;
            }
        }
    }
    // No table answered, so the result is a value-initialized kernel, which is null; callers
    // compare it with nullptr.
    return kernel{};
}

// This is for slots that hold a kernel directly rather than a getter: the first table with a
// non-null slot wins, whatever the image's format.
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

// Runs a (destination, source[, parameters]) kernel on the whole pair or in bands: false when
// there is no kernel or the kernel refused the images in any band. A kernel that returns nothing
// has nothing to refuse.
template <class Kernel, class... Params>
bool run_pair(transform_state& state, Kernel kernel, const img_descriptor& dst, const img_descriptor& src,
              const Params&... params)
{
    // A missing kernel is reported as false before any band starts.
    if (kernel == nullptr) {
        return false;
    }
    auto run = [kernel, &params...](const img_descriptor& d, const img_descriptor& s) {
        // A kernel that returns void counts as accepting, so `run` yields a bool for both kinds of
        // kernel.
        if constexpr (std::is_void_v<std::invoke_result_t<Kernel, const img_descriptor&, const img_descriptor&,
                                                          const Params&...>>) {
            kernel(d, s, params...);
            return true;
        } else {
            return kernel(d, s, params...);
        }
    };
    // Without a pool, the kernel sees the whole pair once and its answer is returned directly.
    if (!state.is_parallel()) {
        return run(dst, src);
    }
    // Bands may run on several threads, so refusals are gathered in an atomic flag. A band that
    // refuses only sets the flag; it does not stop the other bands.
    std::atomic<bool> refused{false};
    // parallel_run takes non-const descriptors, so the const arguments are copied first.
    img_descriptor d = dst;
    img_descriptor s = src;
    parallel::func_instance band{[&run, &refused](img_descriptor& bd, img_descriptor& bs) {
        if (!run(bd, bs)) {
            refused = true;
        }
    }};
    state.parallel_run(band, d, s);
    return !refused;
}

// The demosaics write every plane of their destination from every plane of their source: the
// kernels of both tiers refuse images without them, which their finders cannot see.
template <class Slot>
bool run_demosaic(transform_state& state, Slot slot, const img_descriptor& dst, const img_descriptor& src,
                  const transform_params& params)
{
    // The plane check is made here because the finds_* functions only see types: a type pair that
    // finds a kernel can still fail here for lack of a plane.
    if (!has_planes(dst) || !has_planes(src)) {
        return false;
    }
    return run_pair(state, ask_tables(state, slot, img_type_of(dst), img_type_of(src)), dst, src, params);
}

// Rows [first, first + rows) of an image of one plane, as an image of its own.
img_descriptor rows_of(const img_descriptor& image, int32_t first, int32_t rows) noexcept
{
    // The pitch is set again after construction, so the part walks its rows with the parent's
    // stride (padded or negative), whatever make_img_descriptor chose.
    img_descriptor part = img::make_img_descriptor(img::make_img_type(image.fourcc, image.width, rows),
                                                   parallel::row_pointer(image, first));
    part.planes[0].pitch = image.planes[0].pitch;
    return part;
}

// Rows per strip of the fused conversion and demosaic: a strip and its two neighbour rows stay
// in the cache between the two steps.
constexpr int32_t strip_rows = 32;

// One band of transform_image_then_edge_to_dst. The band's strips are converted into rows of
// `work` that only this band uses: as many as a strip and its neighbours need, from the band's
// own first row, which fits because a strip is at most the band's height less two rows.
struct convert_then_demosaic
{
    // Converts source rows into work rows. `entry` (given default parameters, result not looked
    // at) is used when present; otherwise `selected`, whose false refuses.
    conversion_kernel convert;
    // Demosaics from the work format into the destination; its result is not looked at.
    entry_kernel demosaic;
    const transform_params* params;
    // The full source, whose first row anchors band_row.
    const img_descriptor* whole_src;
    // The full work image; each band uses only the rows starting at its own band_row.
    const img_descriptor* work;
    // Shared with the caller and with every other band.
    std::atomic<bool>* refused;

    void operator()(img_descriptor& dst, img_descriptor& src) const
    {
        const int32_t height = src.height;
        // The strip is even, at most 32 rows and at most two rows short of the band. A 70-row band
        // gets 32-row strips; a 5-row band gets (3 & ~1) = 2.
        const int32_t strip = std::min(strip_rows, (height - 2) & ~1);
        const std::ptrdiff_t pitch = src.planes[0].pitch;
        // The band's first row in the whole image: pointer distance over pitch. For a bottom-up
        // image both the distance and the pitch are negative, so the row number stays positive.
        const auto band_row = static_cast<int32_t>((src.planes[0].data - whole_src->planes[0].data) / pitch);
        // Set on bands that have image rows beyond their edges, so the strips at a band's edge
        // still read neighbour rows from the adjacent source rows.
        const bool rows_above = (src.flags & img::descriptor_flags::rows_above) != 0;
        const bool rows_below = (src.flags & img::descriptor_flags::rows_below) != 0;
        // Strips stand alone: into a bottom-up destination they go from the last, so that the
        // longer rows are walked upwards through memory as the demosaic walks them.
        const int32_t strips = (height + strip - 1) / strip;
        const std::ptrdiff_t dst_pitch = dst.planes[0].pitch;
        const bool longer_dst = std::abs(dst_pitch) >= std::abs(pitch);
        // Example: destination pitch -7680 with source pitch 2048. The signs differ and the longer
        // pitch is negative, so strips run from the last. Pitches of equal sign always run from
        // the first.
        const bool from_last = (dst_pitch < 0) != (pitch < 0) && ((longer_dst ? dst_pitch : pitch) < 0);
        for (int32_t k = 0; k < strips; ++k) {
            // Start row of the strip within the band. With 70 rows and 32-row strips the starts
            // are 0, 32 and 64, and the last strip has 6 rows.
            const int32_t first = (from_last ? strips - 1 - k : k) * strip;
            const int32_t rows = std::min(strip, height - first);
            // A neighbour row exists either inside the band, or beyond its edge when the band's
            // flag says so.
            const bool above = first > 0 || rows_above;
            const bool below = first + rows < height || rows_below;
            // Buffer row 0 holds the row above the strip, rows 1 to `rows` the strip.
            const img_descriptor buffer = rows_of(*work, band_row, rows + 2);
            // The source rows to convert are the strip plus its existing neighbours; the upper
            // neighbour lands in buffer row 0 and the lower in row rows + 1. For the first strip
            // of a 70-row band with nothing above: from 0, count 33, into buffer rows 1 to 33.
            const int32_t from = above ? first - 1 : first;
            const int32_t count = rows + (above ? 1 : 0) + (below ? 1 : 0);
            const img_descriptor converted = rows_of(buffer, above ? 0 : 1, count);
            const img_descriptor source = rows_of(src, from, count);
            // A conversion refusal abandons this band's remaining strips; strips already
            // demosaiced stay written.
            if (convert.entry != nullptr) {
                convert.entry(converted, source, transform_params{});
            } else if (!convert.selected(converted, source)) {
                *refused = true;
                return;
            }
            img_descriptor mosaic = rows_of(buffer, 1, rows);
            // The flags tell the demosaic which neighbour rows it may read above and below the
            // strip, through the buffer's pitch.
            mosaic.flags = (above ? img::descriptor_flags::rows_above : 0u) |
                           (below ? img::descriptor_flags::rows_below : 0u);
            demosaic(rows_of(dst, first, rows), mosaic, *params);
        }
    }
};

// Whether the bands of the pair, each copied with copy_image, give what copy_image gives on the
// whole pair: every plane has its pitches, and a one-plane copy is not cut short by a size field.
bool copies_in_bands(const img_descriptor& dst, const img_descriptor& src) noexcept
{
    if (dst.fourcc != src.fourcc || dst.width != src.width || dst.height != src.height) {
        return false;
    }
    // Only up to four planes are looked at. A zero pitch on any of them sends the whole copy to
    // copy_image unsplit.
    const uint32_t planes = std::min<uint32_t>(img::get_plane_count(src.fourcc), 4);
    for (uint32_t p = 0; p < planes; ++p) {
        if (dst.planes[p].pitch == 0 || src.planes[p].pitch == 0) {
            return false;
        }
    }
    // Multi-plane copies go plane by plane without consulting size fields, so bands give the same
    // bytes.
    if (planes > 1) {
        return true;
    }
    // A one-plane block copy is capped by any size field that is set. It splits unchanged only
    // when each size is unset or covers line bytes times height, e.g. 640 × 480 = 307200.
    const int64_t bytes = int64_t{line_bytes(src.fourcc, src.width)} * src.height;
    auto holds_all = [bytes](uint32_t size) { return size == 0 || static_cast<int32_t>(size) >= bytes; };
    return holds_all(dst.data_size) && holds_all(src.data_size);
}

// The composed scope names are built only on threads that measure.
std::string transform_image_scope(const char* prefix, const img_descriptor& dst, const img_descriptor& src)
{
    // Outside a measuring thread no name is formatted, so calls do not pay for string building.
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
    // The slot holds the kernel itself, chosen without regard to format. It gets the image as both
    // destination and source, so it works in place.
    if (auto kernel = first_slot_value(state, &cpu_level_function_table::apply_2x2_smooth_y8)) {
        kernel(image, transform_params{}, image);
    }
}

void apply_r5x1_pixelfix(transform_state& state, img_descriptor& image, void* scratch, uint64_t scratch_bytes)
{
    profiler::scope scope("img_pipe::functions::apply_r5x1_pixelfix");
    // The same in-place call; the caller's scratch buffer and its size travel in the parameters.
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
    // The kernel is chosen by the image's type; when no table answers, the image is left as it is.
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
        // All gains are copied into the parameter record, whether or not `enable` is set.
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
        // The state's LUT context goes to the kernel along with the factors.
        params.lut_context = state.get_lut_context();
        params.scratch = scratch;
        params.scratch_bytes = scratch_bytes;
        kernel(image, params);
    }
}

void apply_lut(transform_state& /*state*/, img_descriptor& image, const gamma_luts* luts)
{
    profiler::scope scope("img_pipe::functions::apply_lut");
    // A null table set leaves the image unchanged, and no kernel table is asked.
    if (luts != nullptr) {
        apply_lut_to_image(image, *luts);
    }
}

bool transform_by_matrix_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                const transform_params& params)
{
    profiler::scope scope("img_pipe::functions::transform_by_matrix_to_dst");
    return run_demosaic(state, &cpu_level_function_table::transform_by_matrix_to_dst, dst, src, params);
}

bool transform_by_matrix_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& src)
{
    // Runs the overload above with default parameters.
    return transform_by_matrix_to_dst(state, dst, src, transform_params{});
}

bool transform_by_edge_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                              const transform_params& params)
{
    profiler::scope scope("img_pipe::functions::transform_by_edge_to_dst");
    return run_demosaic(state, &cpu_level_function_table::transform_by_edge_to_dst, dst, src, params);
}

bool transform_image_then_edge_to_dst(transform_state& state, const img_descriptor& dst, const img_descriptor& work,
                                      const img_descriptor& src, const transform_params& params)
{
    profiler::scope scope("img_pipe::functions::transform_image_then_edge_to_dst");
    // The conversion from src into work and the demosaic from work into dst are looked up
    // separately, and both must exist.
    const conversion_kernel convert =
        find_transform_image_kernel(state.kernel_tables(), img_type_of(work), img_type_of(src));
    const entry_kernel demosaic = ask_tables(state, &cpu_level_function_table::transform_by_edge_to_dst,
                                             img_type_of(dst), img_type_of(work));
    const bool one_plane = img::get_plane_count(src.fourcc) == 1 && img::get_plane_count(dst.fourcc) == 1;
    // Every band needs room for a strip of two rows and its two neighbours: the pipeline's bands
    // have at least 64 rows, and an image that is not split is one band.
    const uint64_t threads = state.is_parallel() ? state.pool.active_threads : 1;
    const parallel::line_split split = parallel::split_line_range(static_cast<uint64_t>(src.height), threads);
    // Each check keeps convert_then_demosaic within its rows. A height or band under 4 rows would
    // give a strip of (3 - 2) & ~1 = 0 rows and divide by zero when counting strips. Matching
    // heights and widths let band_row index the work and destination images alike.
    if (!convert || demosaic == nullptr || !one_plane || !has_planes(dst) || !has_planes(work) || src.height < 4 ||
        work.height != src.height || work.width != src.width || dst.height != src.height ||
        (split.bands != 0 && split.rows_per_band < 4)) {
        return false;
    }
    img_descriptor d = dst;
    img_descriptor s = src;
    std::atomic<bool> refused{false};
    // The functor gets the original src for its band_row arithmetic; bands are cut from the copy
    // s, whose data pointers are the same.
    parallel::func_instance bands{convert_then_demosaic{convert, demosaic, &params, &src, &work, &refused}};
    state.parallel_run(bands, d, s);
    return !refused;
}

bool transform_sharpness_denoise(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                 int32_t sharpness, int32_t denoise)
{
    profiler::scope scope("img_pipe::functions::transform_sharpness_denoise");
    transform_params params{};
    params.sharpness = sharpness;
    params.denoise = denoise;
    // Sharpness and denoise reach the kernel through its parameters, and the pair is banded like
    // any other.
    return run_pair(state,
                    ask_tables(state, &cpu_level_function_table::transform_sharpness_denoise, img_type_of(dst),
                               img_type_of(src)),
                    dst, src, params);
}

bool transform_image(transform_state& state, const img_descriptor& dst, const img_descriptor& src)
{
    // The scope name is built from formats and sizes only when the profiler measures.
    const std::string name = transform_image_scope("transform_image ", dst, src);
    profiler::scope scope(name);
    const conversion_kernel found = find_transform_image_kernel(state.kernel_tables(), img_type_of(dst), img_type_of(src));
    // A kernel that takes parameters is preferred and gets defaults; otherwise the selected kernel
    // runs, and its false refuses.
    if (found.entry != nullptr) {
        return run_pair(state, found.entry, dst, src, transform_params{});
    }
    return run_pair(state, found.selected, dst, src);
}

void copy_image(transform_state& state, const img_descriptor& dst, const img_descriptor& src)
{
    profiler::scope scope("img_pipe::functions::copy_image");
    // When bands would not copy the same bytes, the copy runs whole on this thread.
    if (!copies_in_bands(dst, src)) {
        img_pipe::copy_image(dst, src);
        return;
    }
    // copy_image returns nothing, so run_pair counts every band as done and its result is not
    // needed.
    run_pair(state, &img_pipe::copy_image, dst, src);
}

bool transform_image(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                     const transform_params& params)
{
    const std::string name = transform_image_scope("transform_image+params ", dst, src);
    profiler::scope scope(name);
    // A null result from the lookup makes run_pair return false.
    return run_pair(state, find_transform_image_params_kernel(state.kernel_tables(), img_type_of(dst), img_type_of(src)),
                    dst, src, params);
}

bool finds_transform_by_matrix_to_dst(const transform_state& state, const img::img_type& dst,
                                      const img::img_type& src) noexcept
{
    // These finders use the same lookups as the runners, but on types only, so they cannot see the
    // plane checks added by run_demosaic and transform_image_then_edge_to_dst.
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
    // A conversion_kernel counts as found when either of its two kernels is.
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
    // Runs once on the whole pair, not in bands; the kernel's answer is the result.
    const checked_kernel kernel = ask_tables(state, &cpu_level_function_table::transform_pol_fmt_to_visualization,
                                             img_type_of(dst), img_type_of(src));
    if (kernel == nullptr) {
        return false;
    }
    transform_params params{};
    params.visualization_mode = visualization_mode;
    return kernel(dst, src, params);
}

bool transform_pol_accu_adi_rgb(transform_state& state, const img_descriptor& a, const img_descriptor& b,
                                const img_descriptor& c, const img_descriptor& d)
{
    profiler::scope scope("img_pipe::functions::transform_pol_accu_adi_rgb");
    // The kernel is chosen by the first image's type alone; the other three images go to it
    // without checks here.
    const pol_accu_kernel kernel = ask_tables(state, &cpu_level_function_table::transform_pol_accu_adi_rgb, img_type_of(a));
    if (kernel == nullptr) {
        return false;
    }
    const img_descriptor ca = a, cb = b, cc = c, cd = d;
    return kernel(ca, cb, cc, cd);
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
    // A null gain pointer means 0 dB.
    params.pwl_gain_db = gain_db != nullptr ? *gain_db : 0.0f;
    // The kernel returns nothing, so once a kernel is found the call reports success.
    kernel(dst, src, params);
    return true;
}

} // namespace img_pipe::functions
