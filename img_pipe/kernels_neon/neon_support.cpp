#include "neon_support.h"

#include <img/fourcc.h>

#include <cmath>

namespace img_pipe::kernels_neon {

uint8_t q6_gain(float gain) noexcept
{
    const float q = gain * 64.0f;
    if (!(q > 0.0f)) {  // negative and NaN
        return 0;
    }
    return q >= 255.0f ? 255 : static_cast<uint8_t>(q);
}

cell_gains bayer_cell_gains(uint32_t fourcc, const float (&gains)[4]) noexcept
{
    // The record's gains: red, green of red rows, blue, green of blue rows.
    const uint8_t r = q6_gain(gains[0]);
    const uint8_t gr = q6_gain(gains[1]);
    const uint8_t b = q6_gain(gains[2]);
    const uint8_t gb = q6_gain(gains[3]);
    switch (img::get_bayer_phase(fourcc)) {
    case img::bayer_phase::bg:
        return {b, gb, gr, r};
    case img::bayer_phase::gr:
        return {gr, r, b, gb};
    case img::bayer_phase::rg:
        return {r, gr, gb, b};
    default:  // GB, and every code that is not Bayer
        return {gb, b, r, gr};
    }
}

} // namespace img_pipe::kernels_neon
