#pragma once
// The per-user state of the image pipeline and the calls that convert images through it.

#include <img_pipe/transform.h>

#include "cpu_tables.h"
#include "lut_context.h"
#include "parallel.h"
#include "params.h"
#include "scratch.h"
#include "transform_record.h"

#include <img/image.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace img_pipe {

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

bool can_transform_inplace(transform_state& state, const img::img_type& image);

// Converts with the caller's parameters; with no routine and `copy_if_no_transform` it copies
// the source, and still returns false.
bool transform_pipe(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
                    const transform_pipe_params& params, tonemapping_state* tonemapping);
bool transform_pipe(transform_state& state, img::img_descriptor& image, const transform_pipe_params& params,
                    tonemapping_state* tonemapping);

} // namespace img_pipe
