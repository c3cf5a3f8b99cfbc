#pragma once
// The routine a format pair is converted by, as the format-pair tables install it in a
// transform state.

#include "params.h"

#include <img/image.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace img_pipe {

struct transform_state;

// Which parameter groups a routine honours: one byte per group, 1 when honoured.
using capability_bytes = std::array<uint8_t, 10>;

// The index of each group's byte.
namespace capability {
inline constexpr std::size_t colour_matrix = 0;
inline constexpr std::size_t white_balance = 1;
inline constexpr std::size_t saturation_hue = 2;
inline constexpr std::size_t brightness_contrast = 3;
inline constexpr std::size_t sharpness_denoise = 4;
inline constexpr std::size_t gamma = 5;
inline constexpr std::size_t tonemapping = 6;
inline constexpr std::size_t colour_polarisation = 7;  // visualisation of colour polarisation
inline constexpr std::size_t mono_polarisation = 8;    // visualisation of mono polarisation
inline constexpr std::size_t pwl_gain = 9;
} // namespace capability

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
