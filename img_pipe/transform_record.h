#pragma once
// The routine a format pair is converted by, as the format-pair tables install it in a
// transform state.

#include "params.h"

#include <img/image.h>

#include <array>
#include <cstdint>

namespace img_pipe {

struct transform_state;

// Which parameter groups a routine honours: 0 colour matrix, 1 white balance, 2 saturation and
// hue, 3 brightness and contrast, 4 sharpness and denoise, 5 gamma, 6 tonemapping, 7 colour
// polarisation visualisation, 8 mono polarisation visualisation, 9 PWL gain.
using capability_bytes = std::array<uint8_t, 10>;

// Routines return false when they cannot produce their output (a step found no kernel for the
// actual formats and sizes, or scratch ran out); the pipeline then reports failure.
using binary_routine_fn = bool (*)(transform_state& state, img::img_descriptor& dst, const img::img_descriptor& src,
                                   const transform_pipe_params& params, tonemapping_state* tonemapping);
using inplace_routine_fn = bool (*)(transform_state& state, img::img_descriptor& image,
                                    const transform_pipe_params& params, tonemapping_state* tonemapping);
// Whether every kernel a conversion routine runs with the pipeline's default parameters takes
// these types, asked of the state's kernel tables. A routine declares it beside its factory when
// some sizes fail (a kernel's minimum size or step), so callers can refuse them up front.
using size_check_fn = bool (*)(const transform_state& state, const img::img_type& dst, const img::img_type& src);

struct transform_record
{
    binary_routine_fn binary_routine = nullptr;  // null for in-place rows
    inplace_routine_fn inplace_routine = nullptr;  // null for conversion rows
    capability_bytes capabilities = {};
    uint64_t scratch_bytes = 0;  // for the pair's sizes, each piece rounded as scratch hands it out
    size_check_fn size_check = nullptr;  // null: the routine converts every size
};

struct transform_lookup
{
    transform_record record;
    bool found = false;
};

} // namespace img_pipe
