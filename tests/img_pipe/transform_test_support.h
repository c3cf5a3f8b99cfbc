#pragma once
// Settings and handles the pipeline tests share.

#include "cpu_tables.h"
#include "params.h"

#include <img_pipe/work_pool.h>

namespace img_pipe::test {

// The generic kernels alone, on the calling thread.
inline transform_pipe_params generic_tier()
{
    transform_pipe_params p;
    p.cpu_level_mask = cpu_level::arm_c;
    p.thread_count = 1;
    return p;
}

struct pool_deleter
{
    void operator()(parallel::worker_thread_pool* pool) const noexcept { release_worker_thread_pool(pool); }
};

}  // namespace img_pipe::test
