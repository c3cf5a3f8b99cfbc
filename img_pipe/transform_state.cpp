/*
 * Caches one routine per state, keyed by the destination and source format and size, and finds a
 * new one in the format-pair tables only when a call's types differ from the cached key. A routine
 * is installed only when its scratch can be reserved, so running it never has to grow memory.
 * Every pipe call then applies the CPU-level mask and thread count, runs the routine and resets
 * the scratch, whether or not it succeeded. The can_transform calls install the same row a later
 * pipe call would find, so that call hits the cache. The lookup-table context is created once and
 * kept across calls.
 */
#include "transform_state.h"

#include "format_tables.h"
#include "image_helpers.h"
#include "profiler.h"

#include <img/fourcc.h>

#include <algorithm>
#include <new>
#include <thread>

namespace img_pipe {
namespace {

bool same_image(const img::img_type& a, const img::img_type& b) noexcept
{
    // Only format, width and height decide a cache hit; no other img_type field is compared.
    return a.fourcc == b.fourcc && a.width == b.width && a.height == b.height;
}

void clear_cache(transform_state& state) noexcept
{
    state.record = {};
    state.key_dst = {};
    state.key_src = {};
    state.scratch.release();
}

// Installs a found routine; without its scratch the state keeps no routine, so the next call
// searches again.
bool install(transform_state& state, const transform_lookup& found, const img::img_type& dst,
             const img::img_type& src) noexcept
{
    // A failed lookup or reservation also drops the routine cached before and releases its
    // scratch, so no stale routine survives a miss.
    if (!found.found || !state.scratch.reserve(static_cast<std::size_t>(found.record.scratch_bytes))) {
        clear_cache(state);
        return false;
    }
    state.record = found.record;
    state.key_dst = img::img_type_of(dst);
    state.key_src = img::img_type_of(src);
    return true;
}

bool apply_settings(transform_state& state, uint32_t mask, uint32_t threads) noexcept
{
    // Set on every call, even when the tables are kept: a thread count of 0 means the pool's
    // configured count, so 0 with 8 configured runs 8.
    state.pool.active_threads = threads != 0 ? threads : state.pool.configured_threads;
    // A mask of 0 stands for the default mask, and the tables are rebuilt only when this effective
    // mask differs from the one they were built for.
    const uint32_t effective = mask != 0 ? mask : default_cpu_level_mask;
    if (effective == state.cpu_level_mask && state.tables) {
        return true;
    }
    try {
        state.tables = std::make_unique<std::vector<cpu_level_function_table>>(build_cpu_level_tables(effective));
    } catch (const std::bad_alloc&) {
        // Leaving no tables and mask 0 makes the next call try the build again, and this call
        // skips the routine.
        state.tables.reset();
        state.cpu_level_mask = 0;
        return false;
    }
    state.cpu_level_mask = effective;
    return true;
}

bool convert(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
             const transform_pipe_params& params, tonemapping_state* tonemapping, uint32_t mask, uint32_t threads,
             bool copy_without_routine)
{
    profiler::scope scope("img_pipe::transform_pipe");
    const img::img_type dst_type = img::img_type_of(dst);
    const img::img_type src_type = img::img_type_of(src);
    // A cached in-place record has no binary routine, so it never counts as a hit here, even for
    // the same types.
    const bool hit = state.record.binary_routine != nullptr && same_image(dst_type, state.key_dst) &&
                     same_image(src_type, state.key_src);
    if (!hit) {
        // The result is not needed: on failure the record is cleared, and the null-routine test
        // below takes the fallback path.
        install(state, find_conversion_row(dst_type, src_type), dst_type, src_type);
    }
    bool converted = false;
    if (state.record.binary_routine != nullptr && apply_settings(state, mask, threads)) {
        converted = state.record.binary_routine(state, dst, src, params, tonemapping);
    } else if (copy_without_routine && params.copy_if_no_transform) {
        // Identical formats with a known pixel size copy as images; anything else copies raw
        // bytes.
        if (dst.fourcc == src.fourcc && img::get_fourcc_info(src.fourcc).bits_per_pixel > 0) {
            copy_image(dst, src);
        } else {
            copy_raw_bytes(dst, src);
        }
    }
    // Done on every path, so pieces taken in this call are free for the next one while the
    // reservation stays.
    state.scratch.reset();
    return converted;
}

} // namespace

transform_state::~transform_state()
{
    // Drops the reference taken in create_transform_state for a caller-supplied pool.
    release_worker_thread_pool(pool.pool);
}

img::img_descriptor transform_state::scratch_image(const img::img_type& type) noexcept
{
    const img::img_type t = img::img_type_of(type);
    // A type with no buffer size yields a descriptor with null memory without taking scratch.
    void* memory = t.buffer_size != 0 ? scratch.take_pointer(t.buffer_size) : nullptr;
    return img::make_img_descriptor(t, memory);
}

img::img_descriptor transform_state::scratch_image(uint32_t fourcc, int32_t width, int32_t height) noexcept
{
    return scratch_image(img::make_img_type(fourcc, width, height));
}

void* transform_state::scratch_bytes(uint32_t fourcc, int32_t width, int32_t height) noexcept
{
    // A size of 0 from calc_buffer_size returns null without taking scratch.
    const uint32_t bytes = img::calc_buffer_size(fourcc, width, height);
    return bytes != 0 ? scratch.take_pointer(bytes) : nullptr;
}

void* transform_state::scratch_bytes(std::size_t bytes) noexcept
{
    return scratch.take_pointer(bytes);
}

scratch_piece transform_state::scratch_piece_of(std::size_t bytes) noexcept
{
    return scratch.take(bytes);
}

void transform_state::parallel_run(parallel::func_caller& caller, img::img_descriptor& dst, img::img_descriptor& src)
{
    parallel::parallel_for_lines(pool, caller, dst, src);
}

std::span<const cpu_level_function_table> transform_state::kernel_tables() const noexcept
{
    // Empty before the first successful apply_settings and after a failed build.
    if (!tables) {
        return {};
    }
    return *tables;
}

lut_context* transform_state::get_lut_context() noexcept
{
    if (!lut) {
        lut.reset(create_lut_context());
    }
    return lut.get();
}

const gamma_luts* transform_state::get_lut_context(float gamma) noexcept
{
    lut_context* context = get_lut_context();
    if (context == nullptr) {
        return nullptr;
    }
    // Exact float comparison: the tables are rebuilt only when the gamma value differs from the
    // last one built.
    if (context->gamma_key != gamma) {
        profiler::scope scope("img_pipe::transform_state::get_lut_context");
        build_gamma_luts(context->gamma, gamma);
        context->gamma_key = gamma;
    }
    return &context->gamma;
}

const pwl_u8_luts* transform_state::get_pwl_luts(float gain_db, const wb_settings& wb) noexcept
{
    lut_context* context = get_lut_context();
    if (context == nullptr) {
        return nullptr;
    }
    build_pwl_u8_luts(context->pwl, gain_db, wb);
    return &context->pwl;
}

void transform_state_destroyer::operator()(transform_state* state) const noexcept
{
    destroy_transform_state(state);
}

transform_state* create_transform_state(const transform_state_settings& settings) noexcept
{
    auto* state = new (std::nothrow) transform_state;
    if (state == nullptr) {
        return nullptr;
    }
    // A pool given in the settings, even a null one, replaces the default pool; only a non-null
    // one gets a reference here.
    if (settings.pool.has_value()) {
        state->pool.pool = *settings.pool;
        if (state->pool.pool != nullptr) {
            state->pool.pool->add_ref();
        }
    } else {
        state->pool.pool = parallel::get_default_pool();
    }
    // hardware_concurrency may report 0, so the default is at least 1 thread.
    state->pool.configured_threads =
        settings.thread_count.value_or(std::max<std::size_t>(1, std::thread::hardware_concurrency()));
    // Stays 1 until the first apply_settings sets the count for a call.
    state->pool.active_threads = 1;
    if (settings.create_lut_context) {
        // A failure here is not reported; the context is attempted again on first use.
        state->get_lut_context();
    }
    return state;
}

void destroy_transform_state(transform_state* state) noexcept
{
    delete state;
}

bool can_transform(transform_state& state, const img::img_type& dst, const img::img_type& src)
{
    // Statistics are reset only when a context already exists; none is created for this.
    if (state.lut) {
        reset_tonemapping_statistics(*state.lut);
    }
    return install(state, find_conversion_row(dst, src), dst, src);
}

bool can_transform_sizes(transform_state& state, const img::img_type& dst, const img::img_type& src,
                         const transform_pipe_config& config)
{
    if (!can_transform(state, dst, src)) {
        return false;
    }
    // apply_settings has to run first because the check asks the state's kernel tables, which are
    // built there.
    const size_check_fn check = state.record.size_check;
    if (!apply_settings(state, config.cpu_level_mask, config.thread_count) ||
        (check != nullptr && !check(state, img::img_type_of(dst), img::img_type_of(src)))) {
        // A rejected routine is dropped, so a later pipe call with these types searches again
        // instead of running it.
        clear_cache(state);
        return false;
    }
    return true;
}

bool can_transform_inplace(transform_state& state, const img::img_type& image)
{
    if (state.lut) {
        reset_tonemapping_statistics(*state.lut);
    }
    // The in-place row is keyed with the image as both destination and source.
    return install(state, find_inplace_row(image), image, image);
}

bool transform_pipe(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
                    const transform_pipe_config& config)
{
    // The tonemapping state lives only for this call, with the default parameters and no copy
    // fallback.
    tonemapping_state tonemapping = zeroed_tonemapping_state();
    return convert(state, dst, src, default_transform_pipe_params(), &tonemapping, config.cpu_level_mask,
                   config.thread_count, false);
}

bool transform_pipe(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
                    const transform_pipe_params& params, tonemapping_state* tonemapping)
{
    return convert(state, dst, src, params, tonemapping, params.cpu_level_mask, params.thread_count, true);
}

bool transform_pipe(transform_state& state, img::img_descriptor& image, const transform_pipe_params& params,
                    tonemapping_state* tonemapping)
{
    profiler::scope scope("img_pipe::transform_pipe");
    const img::img_type type = img::img_type_of(image);
    // Only the destination key is compared, since an in-place install stores the same type in both
    // keys.
    const bool hit = state.record.inplace_routine != nullptr && same_image(type, state.key_dst);
    if (!hit) {
        install(state, find_inplace_row(type), type, type);
    }
    bool done = false;
    if (state.record.inplace_routine != nullptr &&
        apply_settings(state, params.cpu_level_mask, params.thread_count)) {
        done = state.record.inplace_routine(state, image, params, tonemapping);
    }
    // Reset on every path, as in the conversion calls.
    state.scratch.reset();
    return done;
}

} // namespace img_pipe
