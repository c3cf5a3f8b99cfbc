#pragma once
// The per-user state of the image pipeline and the calls that convert images through it.

#include "img_pipe/cpu_tables.h"
#include "img_pipe/lut_context.h"
#include "img_pipe/parallel.h"
#include "img_pipe/params.h"
#include "img_pipe/scratch.h"
#include "img_pipe/transform_record.h"

#include <img/image.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace img_pipe {

struct transform_state_settings
{
    std::optional<std::size_t> thread_count;  // bands to aim for; absent: hardware threads
    // Absent: the default pool at creation; present but null: no pool, everything runs on the
    // calling thread.
    std::optional<parallel::worker_thread_pool*> pool;
    bool create_lut_context = false;
};

// The last argument of the four-argument transform_pipe.
struct transform_pipe_config
{
    uint32_t cpu_level_mask = 0;  // 0: all levels
    uint32_t thread_count = 0;    // 0: the state's configured count
};

struct lut_context_deleter
{
    void operator()(lut_context* context) const noexcept { destroy_lut_context(context); }
};

// One user's conversion state: the routine cached for the current format pair, a worker pool
// reference, scratch memory, the lookup-table context and the kernel tables. Used by one thread
// at a time; made and freed only through create_transform_state / destroy_transform_state.
struct transform_state
{
    uint32_t cpu_level_mask = 0;  // the tables were built for it; 0 before the first conversion
    img::img_type key_dst;
    img::img_type key_src;
    transform_record record;
    parallel::pool_handle pool;
    scratch_buffer scratch;
    std::unique_ptr<lut_context, lut_context_deleter> lut;
    std::unique_ptr<std::vector<cpu_level_function_table>> tables;

    transform_state() = default;
    transform_state(const transform_state&) = delete;
    transform_state& operator=(const transform_state&) = delete;
    ~transform_state();

    // Images and bytes taken from the scratch buffer for the current call; a descriptor with a
    // null plane 0 or a null pointer when the buffer is exhausted.
    img::img_descriptor scratch_image(const img::img_type& type) noexcept;
    img::img_descriptor scratch_image(uint32_t fourcc, int32_t width, int32_t height) noexcept;
    void* scratch_bytes(uint32_t fourcc, int32_t width, int32_t height) noexcept;
    void* scratch_bytes(std::size_t bytes) noexcept;
    scratch_piece scratch_piece_of(std::size_t bytes) noexcept;

    bool is_parallel() const noexcept { return pool.is_parallel(); }
    void parallel_run(parallel::func_caller& caller, img::img_descriptor& dst, img::img_descriptor& src);

    std::span<const cpu_level_function_table> kernel_tables() const noexcept;

    // Created on first use; null when its memory cannot be obtained.
    lut_context* get_lut_context() noexcept;
    // The gamma tables for `gamma`, rebuilt only when the gamma changes; null without a context.
    const gamma_luts* get_lut_context(float gamma) noexcept;
    // The PWL-code tables for a gain (dB) and white balance, rebuilt only when either changes;
    // null without a context.
    const pwl_u8_luts* get_pwl_luts(float gain_db, const wb_settings& wb) noexcept;
};

struct transform_state_destroyer
{
    void operator()(transform_state* state) const noexcept;
};
using transform_state_ptr = std::unique_ptr<transform_state, transform_state_destroyer>;

// Null when the state's memory cannot be obtained.
transform_state* create_transform_state(const transform_state_settings& settings) noexcept;
// Null is allowed.
void destroy_transform_state(transform_state* state) noexcept;

// Looks the pair up and caches its routine (always, also for the pair already cached).
bool can_transform(transform_state& state, const img::img_type& dst, const img::img_type& src);
bool can_transform_inplace(transform_state& state, const img::img_type& image);
// Whether the four-argument transform_pipe with `config` converts images of these types: the pair
// has a routine and every kernel the routine runs takes these sizes. Installs the routine as
// can_transform does and builds the kernel tables for the config; false leaves no routine cached.
bool can_transform_sizes(transform_state& state, const img::img_type& dst, const img::img_type& src,
                         const transform_pipe_config& config);

// Converts with the pipeline's default parameters; false (destination untouched) when no
// routine fits the pair or the routine could not produce the destination.
bool transform_pipe(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
                    const transform_pipe_config& config);
// Converts with the caller's parameters; with no routine and `copy_if_no_transform` it copies
// the source, and still returns false.
bool transform_pipe(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
                    const transform_pipe_params& params, tonemapping_state* tonemapping);
bool transform_pipe(transform_state& state, img::img_descriptor& image, const transform_pipe_params& params,
                    tonemapping_state* tonemapping);

} // namespace img_pipe
