#pragma once
// A single-precision model of the matrix demosaic, written from the filter definitions rather
// than from the kernels' tables: the interpolation filters are named by the geometry of the
// cell they read, the colour adjustments are built row by row, and each pixel is computed on its
// own from the image, its position and the edge rule for missing rows and columns.

#include "params.h"

#include <img/fourcc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace mhc_model {

using img_filter::transform::transform_params;

// Numerators over 16 of the terms centre, horizontal pair, horizontal pair at 2, vertical pair,
// diagonals, vertical pair at 2.
using filter = std::array<int, 6>;

inline constexpr filter own_colour{16, 0, 0, 0, 0, 0};
// Green at a red or blue cell: its four green neighbours, corrected by the centre's gradient.
inline constexpr filter green_at_red_or_blue{8, 4, -2, 4, 0, -2};
// Green at a green cell, smoothed with its diagonal greens and the greens two cells away.
inline constexpr filter green_smoothed{12, 0, -1, 0, 2, -1};
// A colour whose cells lie left and right of a green cell.
inline constexpr filter colour_along_row{10, 8, -2, 0, -2, 1};
// A colour whose cells lie above and below a green cell.
inline constexpr filter colour_along_column{10, 0, 1, 8, -2, -2};
// Red at a blue cell or blue at a red cell: the four diagonal cells.
inline constexpr filter colour_on_diagonals{12, 0, -3, 0, 4, -3};

// Filters for red, green, blue at a site (0 blue cell, 1 green in a blue row, 2 green in a red
// row, 3 red cell). In a blue row the red cells of a green site are in the rows above and below.
inline std::array<filter, 3> site_filters(int site)
{
    switch (site) {
    case 0:
        return {colour_on_diagonals, green_at_red_or_blue, own_colour};
    case 1:
        return {colour_along_column, green_smoothed, colour_along_row};
    case 2:
        return {colour_along_row, green_smoothed, colour_along_column};
    default:
        return {own_colour, green_at_red_or_blue, colour_on_diagonals};
    }
}

struct colour_transform
{
    float t[3][3];
    float offset[3];
};

// Output rows from input red, green, blue: brightness and contrast as gain and offset,
// saturation and hue as a rotation of the chroma rows, YUV or back to RGB, times the white
// balance gains (and the colour matrix).
inline colour_transform model_transform(const transform_params& p, bool yuv)
{
    const float contrast = std::clamp(p.contrast, -2.0f, 2.0f);
    const float brightness = std::clamp(p.brightness, -1.0f, 1.0f);
    const float gain = contrast > 0.0f ? 1.0f + contrast : 1.0f + contrast / 2.0f;
    const float offset = contrast > 0.0f ? brightness - contrast / 2.0f : brightness - contrast / 4.0f;
    const float angle = p.hue * 3.1415927f;
    const float c = p.saturation * std::cos(angle);
    const float s = p.saturation * std::sin(angle);
    const float centre = 0.5f - (c + s) * 0.5f;
    const float q = (s + c) * 0.5f + centre;

    const float luma[3] = {0.299f * gain, 0.587f * gain, 0.114f * gain};
    const float u[3] = {0.512f * s - 0.173f * c, -0.339f * c - 0.427f * s, 0.512f * c - 0.084f * s};
    const float v[3] = {0.512f * c - 0.173f * s, -0.427f * c - 0.339f * s, 0.512f * s - 0.084f * c};
    float rows[3][3];
    colour_transform out{};
    for (int j = 0; j < 3; ++j) {
        if (yuv) {
            rows[0][j] = luma[j];
            rows[1][j] = u[j];
            rows[2][j] = v[j];
        } else {
            rows[0][j] = luma[j] + 1.370705f * v[j];
            rows[1][j] = luma[j] - 0.698001f * v[j] - 0.328125f * u[j];
            rows[2][j] = luma[j] + 1.732446f * u[j];
        }
    }
    if (yuv) {
        out.offset[0] = offset;
        out.offset[1] = q;
        out.offset[2] = q;
    } else {
        out.offset[0] = offset + 1.370705f * (q - 0.5f);
        out.offset[1] = offset - 0.698001f * q + 0.3490005f - 0.328125f * q + 0.1640625f;
        out.offset[2] = offset + 1.732446f * (q - 0.5f);
    }

    // White balance scales the rows of the colour matrix: red, blue-row green, blue.
    const float gains[3] = {p.wb_gains[0], p.wb_gains[3], p.wb_gains[2]};
    float w[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            w[i][j] = p.apply_matrix ? gains[i] * p.matrix[3 * i + j] : (i == j ? gains[i] : 0.0f);
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.t[i][j] = rows[i][0] * w[0][j] + rows[i][1] * w[1][j] + rows[i][2] * w[2][j];
        }
    }
    return out;
}

struct weights
{
    float w[4][3][6];  // [site][channel][term]
    float offset[3];   // [channel], in output units
};

inline weights model_weights(const transform_params& p, bool yuv, float scale)
{
    const colour_transform t = model_transform(p, yuv);
    weights out{};
    for (int site = 0; site < 4; ++site) {
        const std::array<filter, 3> f = site_filters(site);
        for (int term = 0; term < 6; ++term) {
            const float r = static_cast<float>(f[0][term]);
            const float g = static_cast<float>(f[1][term]);
            const float b = static_cast<float>(f[2][term]);
            out.w[site][0][term] = (t.t[0][0] * r + t.t[0][1] * g + t.t[0][2] * b) * 0.0625f;
            out.w[site][1][term] = (t.t[1][0] * r + t.t[1][1] * g + t.t[1][2] * b) * 0.0625f;
            // The third channel sums green first.
            out.w[site][2][term] = (t.t[2][1] * g + t.t[2][0] * r + t.t[2][2] * b) * 0.0625f;
        }
    }
    for (int k = 0; k < 3; ++k) {
        out.offset[k] = t.offset[k] * scale;
    }
    return out;
}

// A Bayer image as the model reads it: samples by position, and which rows exist beyond the
// `height` rows the kernel is given (band rows).
struct bayer_view
{
    std::function<int(int x, int y)> sample;
    int width = 0;
    int height = 0;
    int phase = 0;  // Bayer phase of the top-left cell: 0 BG, 1 GB, 2 GR, 3 RG
    bool rows_above = false;
    bool rows_below = false;
};

// The three channel values at (x, y) before conversion. Columns 0, 1 and w-2, w-1 are the
// pixels at 2 and w-3; a missing row at distance 1 is the one at distance 1 on the other side,
// a missing row at distance 2 the centre row.
inline std::array<float, 3> pixel(const weights& wt, const bayer_view& img, int x, int y)
{
    x = std::clamp(x, 2, img.width - 3);
    auto row = [&](int d) {
        const int r = y + d;
        if ((r < 0 && !img.rows_above) || (r >= img.height && !img.rows_below)) {
            return std::abs(d) == 1 ? y - d : y;
        }
        return r;
    };
    auto s = [&](int dx, int dy) { return img.sample(x + dx, row(dy)); };
    const float terms[6] = {
        static_cast<float>(s(0, 0)),
        static_cast<float>(s(-1, 0) + s(1, 0)),
        static_cast<float>(s(-2, 0) + s(2, 0)),
        static_cast<float>(s(0, -1) + s(0, 1)),
        static_cast<float>(s(-1, -1) + s(1, -1) + s(-1, 1) + s(1, 1)),
        static_cast<float>(s(0, -2) + s(0, 2)),
    };
    const int site = img.phase ^ (x & 1) ^ ((y & 1) << 1);
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
        const float* w = wt.w[site][k];
        // Horizontal pair first, then the centre, then the rest in term order.
        float v = w[1] * terms[1] + w[0] * terms[0];
        for (int i = 2; i < 6; ++i) {
            v = v + w[i] * terms[i];
        }
        out[static_cast<std::size_t>(k)] = v + wt.offset[k];
    }
    return out;
}

// Clamped to 0..max, then truncated; NaN gives 0.
inline int to_sample(float v, int max)
{
    if (std::isnan(v) || v <= 0.0f) {
        return 0;
    }
    return v >= static_cast<float>(max) ? max : static_cast<int>(std::trunc(v));
}

} // namespace mhc_model
