#pragma once
// Image conversion through the pipeline: a per-user transform state and the call that converts
// one image into another format through it.

#include <img_pipe/work_pool.h>

#include <img/image.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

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

// One user's conversion state. Used by one thread at a time; made and freed only through
// create_transform_state / destroy_transform_state.
struct transform_state;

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
// Whether the four-argument transform_pipe with `config` converts images of these types: the pair
// has a routine and every kernel the routine runs takes these sizes. Installs the routine as
// can_transform does and builds the kernel tables for the config; false leaves no routine cached.
bool can_transform_sizes(transform_state& state, const img::img_type& dst, const img::img_type& src,
                         const transform_pipe_config& config);

// Converts with the pipeline's default parameters; false (destination untouched) when no
// routine fits the pair or the routine could not produce the destination.
bool transform_pipe(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
                    const transform_pipe_config& config);

} // namespace img_pipe
