#pragma once
// A scalar model of the edge-directed demosaic, written pixel by pixel from the site rules:
// each output pixel looks at the colour of its own Bayer cell and of its right neighbour, and
// rows beyond the image are either real (band flags) or the row on the other side of the edge.

#include "test_image.h"

#include <img/fourcc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace img_pipe::test {

enum class cell_colour
{
    red,
    green,
    blue,
};

// Colour of the cell at (x, y) of an 8-bit Bayer FOURCC.
inline cell_colour bayer_cell(uint32_t fourcc, int32_t x, int32_t y)
{
    using C = cell_colour;
    struct pattern
    {
        uint32_t fourcc;
        C cells[2][2];  // [row parity][column parity]
    };
    static constexpr pattern patterns[] = {
        {img::fourcc::BA81, {{C::blue, C::green}, {C::green, C::red}}},
        {img::fourcc::GBRG, {{C::green, C::blue}, {C::red, C::green}}},
        {img::fourcc::GRBG, {{C::green, C::red}, {C::blue, C::green}}},
        {img::fourcc::RGGB, {{C::red, C::green}, {C::green, C::blue}}},
    };
    for (const pattern& p : patterns) {
        if (p.fourcc == fourcc) {
            return p.cells[y & 1][x & 1];
        }
    }
    return C::green;
}

// The 8-bit Bayer FOURCC of a Bayer phase (0 BG, 1 GB, 2 GR, 3 RG).
inline uint32_t bayer8_format(int32_t phase)
{
    constexpr uint32_t formats[] = {img::fourcc::BA81, img::fourcc::GBRG, img::fourcc::GRBG, img::fourcc::RGGB};
    return phase >= 0 && phase < 4 ? formats[phase] : 0;
}

struct rgb
{
    int r = 0;
    int g = 0;
    int b = 0;

    friend bool operator==(const rgb&, const rgb&) = default;
};

struct demosaic_options
{
    bool green_smoothing = false;
    bool apply_matrix = false;
    float matrix[9] = {};
};

inline int model_q6(float v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v <= -1.0f) {
        return -64;
    }
    if (v >= 3.98f) {
        return 255;
    }
    return static_cast<int>(std::trunc(v * 64.0f));
}

// Negative sums give 0 either way, so a shift stands in for the truncating division.
inline int model_matrix_channel(int sum)
{
    return sum < 0 ? 0 : std::min(sum >> 6, 255);
}

class demosaic_model
{
public:
    // `src` is an 8-bit Bayer image; rows -1 and height are read only where the band flags say.
    demosaic_model(const test_image& src, const demosaic_options& options) : src_(src), options_(options) {}

    int sample(int32_t x, int32_t y) const
    {
        const int32_t h = src_.height();
        const uint32_t flags = src_.desc().flags;
        if (y < 0) {
            y = (flags & img::descriptor_flags::rows_above) != 0 ? -1 : 1;
        } else if (y >= h) {
            y = (flags & img::descriptor_flags::rows_below) != 0 ? h : h - 2;
        }
        return src_.row(y)[x];
    }

    rgb pixel(int32_t x, int32_t y) const
    {
        // The outermost columns repeat their inner neighbour.
        const int32_t cx = std::clamp(x, 1, src_.width() - 2);
        auto s = [&](int dx, int dy) { return sample(cx + dx, y + dy); };
        const uint32_t fourcc = src_.desc().fourcc;
        const cell_colour own = bayer_cell(fourcc, cx, y);
        rgb out;
        if (own == cell_colour::green) {
            out.g = s(0, 0);
            if (options_.green_smoothing) {
                const int ul = s(-1, -1), ur = s(1, -1), dl = s(-1, 1), dr = s(1, 1);
                if (std::abs(ul - ur) <= 6 && std::abs(ul - dl) <= 6) {
                    out.g = (4 * s(0, 0) + ul + ur + dl + dr) / 8;
                }
            }
            const int horizontal = (s(-1, 0) + s(1, 0)) / 2;
            const int vertical = (s(0, -1) + s(0, 1)) / 2;
            if (bayer_cell(fourcc, cx + 1, y) == cell_colour::red) {
                out.r = horizontal;
                out.b = vertical;
            } else {
                out.b = horizontal;
                out.r = vertical;
            }
        } else {
            const int diagonal = (s(-1, -1) + s(1, -1) + s(-1, 1) + s(1, 1)) / 4;
            const int dh = std::abs(s(-1, 0) - s(1, 0));
            const int dv = std::abs(s(0, -1) - s(0, 1));
            if (dh < dv) {
                out.g = (s(-1, 0) + s(1, 0)) / 2;
            } else if (dv < dh) {
                out.g = (s(0, -1) + s(0, 1)) / 2;
            } else {
                out.g = (s(-1, 0) + s(1, 0) + s(0, -1) + s(0, 1)) / 4;
            }
            out.r = own == cell_colour::red ? s(0, 0) : diagonal;
            out.b = own == cell_colour::blue ? s(0, 0) : diagonal;
        }
        if (options_.apply_matrix) {
            int m[9];
            for (int i = 0; i < 9; ++i) {
                m[i] = model_q6(options_.matrix[i]);
            }
            out = {model_matrix_channel(m[0] * out.r + m[1] * out.g + m[2] * out.b),
                   model_matrix_channel(m[3] * out.r + m[4] * out.g + m[5] * out.b),
                   model_matrix_channel(m[6] * out.r + m[7] * out.g + m[8] * out.b)};
        }
        return out;
    }

    // The whole output, rows top-down, in "BGR3" (3 bytes) or "BGR4" (4 bytes) layout.
    std::vector<uint8_t> bytes(int bytes_per_pixel) const
    {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < src_.height(); ++y) {
            for (int32_t x = 0; x < src_.width(); ++x) {
                const rgb p = pixel(x, y);
                out.push_back(static_cast<uint8_t>(p.b));
                out.push_back(static_cast<uint8_t>(p.g));
                out.push_back(static_cast<uint8_t>(p.r));
                if (bytes_per_pixel == 4) {
                    out.push_back(255);
                }
            }
        }
        return out;
    }

private:
    const test_image& src_;
    demosaic_options options_;
};

} // namespace img_pipe::test
