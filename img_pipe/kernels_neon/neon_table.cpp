#include <img_pipe/cpu_tables.h>

namespace img_pipe {

// The NEON tier is built for 64-bit Arm only. Elsewhere (and until its kernels exist) the
// table keeps its level and offers nothing, so lookups fall through to the generic tier.
cpu_level_function_table get_neon_a64_function_table()
{
    cpu_level_function_table table;
    table.level = cpu_level::armv8_neon_a64;
    return table;
}

} // namespace img_pipe
