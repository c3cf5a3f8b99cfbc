// The generic ("ARM C") tier's function table. Every conversion entry, selector and operation
// slot of the tier stands here; a kernel that is not written yet is null and finds nothing.
// A kernel family fills in its kernels by replacing the nulls of its own lines.

#include <img_pipe/cpu_tables.h>
#include <img_pipe/kernels_c/edge_demosaic.h>

#include <img/fourcc.h>

#include <array>

namespace img_pipe {
namespace {

using namespace img::fourcc;

// An entry whose kernel is still to come.
constexpr conversion_entry pending(uint32_t dst, uint32_t src, int32_t min_w = 1, int32_t min_h = 1,
                                   int32_t step_w = 1, int32_t step_h = 1)
{
    return {dst, src, min_w, min_h, step_w, step_h, nullptr};
}

// Colour down-conversion and Bayer mosaicking.
constexpr std::array rgb6_to_bgr{pending(BGR3, RGB6), pending(BGR4, RGB6)};
constexpr std::array rgb6_to_bayer16{pending(BG16, RGB6), pending(GB16, RGB6), pending(BA16, RGB6),
                                     pending(RG16, RGB6)};
constexpr std::array rgb6_to_bayer10{pending(BG10, RGB6), pending(GB10, RGB6), pending(BA10, RGB6),
                                     pending(RG10, RGB6)};
constexpr std::array rgb6_to_bayer12{pending(BG12, RGB6), pending(GB12, RGB6), pending(BA12, RGB6),
                                     pending(RG12, RGB6)};
constexpr std::array rgb6_to_bayer10_packed{
    pending(GRAp, RGB6, 4, 1, 4, 1), pending(RGAp, RGB6, 4, 1, 4, 1), pending(GBAp, RGB6, 4, 1, 4, 1),
    pending(BGAp, RGB6, 4, 1, 4, 1), pending(GRAP, RGB6, 4, 1, 4, 1), pending(RGAP, RGB6, 4, 1, 4, 1),
    pending(GBAP, RGB6, 4, 1, 4, 1), pending(BGAP, RGB6, 4, 1, 4, 1)};
constexpr std::array rgb6_to_bayer12_packed{
    pending(GRCP, RGB6, 2, 1, 2, 1), pending(RGCP, RGB6, 2, 1, 2, 1), pending(GBCP, RGB6, 2, 1, 2, 1),
    pending(BGCP, RGB6, 2, 1, 2, 1), pending(GRDP, RGB6, 2, 1, 2, 1), pending(RGDP, RGB6, 2, 1, 2, 1),
    pending(GBDP, RGB6, 2, 1, 2, 1), pending(BGDP, RGB6, 2, 1, 2, 1), pending(GRCp, RGB6, 2, 1, 2, 1),
    pending(RGCp, RGB6, 2, 1, 2, 1), pending(GBCp, RGB6, 2, 1, 2, 1), pending(BGCp, RGB6, 2, 1, 2, 1)};
constexpr std::array bgr_to_bayer8{pending(BA81, BGR3), pending(GBRG, BGR3), pending(RGGB, BGR3), pending(GRBG, BGR3),
                                   pending(BA81, BGR4), pending(GBRG, BGR4), pending(RGGB, BGR4), pending(GRBG, BGR4)};
// Packing of 16-bit images.
constexpr std::array y16_to_packed12{pending(Y12p, Y16, 2, 1, 2, 1), pending(Y1DP, Y16, 2, 1, 2, 1),
                                     pending(Y12P, Y16, 2, 1, 2, 1)};
constexpr std::array y16_to_packed10{pending(Y10p, Y16, 4, 1, 4, 1), pending(Y10P, Y16, 4, 1, 4, 1)};
// Planar YUV.
constexpr std::array yu8p_to_bayer8{pending(BA81, YU8p), pending(GBRG, YU8p), pending(RGGB, YU8p),
                                    pending(GRBG, YU8p)};
constexpr std::array yu8p_to_i420{pending(I420, YU8p, 2, 2, 2, 2)};
constexpr std::array yu8p_to_bgr{pending(BGR4, YU8p), pending(BGR3, YU8p)};
constexpr std::array yu8p_to_y800{pending(Y800, YU8p)};
// Packed YUV.
constexpr std::array yuy2_yu8p{pending(YU8p, YUY2, 2, 1, 2, 1), pending(YUY2, YU8p, 2, 1, 2, 1)};
constexpr std::array yuy2_to_i420{pending(I420, YUY2, 2, 2, 2, 2)};
constexpr std::array yuv422_to_bgr{pending(BGR4, YUY2, 2, 1, 2, 1), pending(BGR4, UYVY, 2, 1, 2, 1),
                                   pending(BGR3, YUY2, 2, 1, 2, 1), pending(BGR3, UYVY, 2, 1, 2, 1)};
constexpr std::array yuv422_to_y800{pending(Y800, YUY2, 2, 1, 2, 1), pending(Y800, UYVY, 2, 1, 2, 1)};
constexpr std::array i420_to_bgr{pending(BGR4, I420, 2, 2, 2, 2), pending(BGR3, I420, 2, 2, 2, 2)};
constexpr std::array y800_i420{pending(I420, Y800, 2, 2, 1, 2), pending(Y800, I420, 2, 2, 1, 2)};
constexpr std::array yuv411_to_i420{pending(I420, Y412, 4, 2, 4, 2), pending(I420, Y411, 4, 2, 4, 2)};
constexpr std::array yuv411_to_bgr{pending(BGR4, Y411, 4, 1, 4, 1), pending(BGR4, Y412, 4, 1, 4, 1),
                                   pending(BGR3, Y411, 4, 1, 4, 1), pending(BGR3, Y412, 4, 1, 4, 1)};
constexpr std::array yuv411_to_y800{pending(Y800, Y411, 4, 1, 4, 1), pending(Y800, Y412, 4, 1, 4, 1)};
constexpr std::array yuv411_yu8p{pending(YU8p, Y412, 4, 1, 4, 1), pending(Y412, YU8p, 4, 1, 4, 1),
                                 pending(YU8p, Y411, 4, 1, 4, 1), pending(Y411, YU8p, 4, 1, 4, 1)};
constexpr std::array yugp_to_bgr{pending(RGB6, YUGp), pending(BGR4, YUGp), pending(BGR3, YUGp)};
// Mono to colour, HSV.
constexpr std::array y800_to_bgr{pending(BGR3, Y800), pending(BGR4, Y800), pending(RGB6, Y800)};
constexpr std::array y16_to_bgr{pending(BGR3, Y16), pending(BGR4, Y16), pending(RGB6, Y16)};
constexpr std::array hsv_to_bgr{pending(BGR4, HSV4), pending(BGR4, HSV3)};
// PWL decompanding.
constexpr std::array pwl_to_float{pending(RGf0, PWL2), pending(RGf0, PWL1), pending(RGf0, PWL3)};
// Bit depth.
constexpr std::array widen_8_to_16{pending(BG16, BA81), pending(GB16, GBRG), pending(RG16, RGGB),
                                   pending(BA16, GRBG), pending(Y16, Y800),   pending(RAW2, RAW1)};
constexpr std::array narrow_16_to_8{pending(BA81, BG16), pending(GBRG, GB16), pending(RGGB, RG16),
                                    pending(GRBG, BA16), pending(Y800, Y16),   pending(RAW1, RAW2)};
// Mono conversions.
constexpr std::array bgr_to_y800{pending(Y800, BGR3), pending(Y800, BGR4), pending(Y800, RGB6)};
constexpr std::array rgb6_to_y16{pending(Y16, RGB6)};

template <const auto& entries>
entry_span span_of()
{
    return {entries.data(), entries.size()};
}

constexpr std::array<entry_span_function, 32> entry_spans{
    span_of<rgb6_to_bgr>,     span_of<rgb6_to_bayer16>, span_of<rgb6_to_bayer10>, span_of<rgb6_to_bayer12>,
    span_of<rgb6_to_bayer10_packed>, span_of<rgb6_to_bayer12_packed>, span_of<bgr_to_bayer8>,
    span_of<y16_to_packed12>, span_of<y16_to_packed10>, span_of<yu8p_to_bayer8>, span_of<yu8p_to_i420>,
    span_of<yu8p_to_bgr>,     span_of<yu8p_to_y800>,    span_of<yuy2_yu8p>,       span_of<yuy2_to_i420>,
    span_of<yuv422_to_bgr>,   span_of<yuv422_to_y800>,  span_of<i420_to_bgr>,     span_of<y800_i420>,
    span_of<yuv411_to_i420>,  span_of<yuv411_to_bgr>,   span_of<yuv411_to_y800>,  span_of<yuv411_yu8p>,
    span_of<yugp_to_bgr>,     span_of<y800_to_bgr>,     span_of<y16_to_bgr>,      span_of<hsv_to_bgr>,
    span_of<pwl_to_float>,    span_of<widen_8_to_16>,   span_of<narrow_16_to_8>,  span_of<bgr_to_y800>,
    span_of<rgb6_to_y16>,
};

// In this order: raw unpacking to 16-bit outputs, raw unpacking to 8-bit outputs, polarisation
// half-size planes.
constexpr std::array<conversion_selector, 3> selectors{nullptr, nullptr, nullptr};
// The PWL family: float Bayer with white balance, then 8-bit Bayer through lookup tables.
constexpr std::array<param_selector, 2> param_selectors{nullptr, nullptr};

} // namespace

cpu_level_function_table get_arm_c_function_table()
{
    static const cpu_level_function_table table{
        .level = cpu_level::arm_c,
        .transform_by_matrix_to_dst = nullptr,          // matrix demosaic of 8- and 16-bit Bayer
        .transform_by_edge_to_dst = find_edge_demosaic_kernel,  // edge-directed Bayer8 demosaic
        .transform_sharpness_denoise = nullptr,         // 8- and 16-bit sharpness and denoise
        .apply_tonemapping = nullptr,                   // tonemapping
        .apply_whitebalance = nullptr,                  // white balance
        .apply_brightness_contrast_params = nullptr,    // brightness and contrast
        .apply_saturation_hue_params = nullptr,         // saturation and hue
        .apply_r5x1_pixelfix = nullptr,                 // r5x1 pixel fix
        .apply_2x2_smooth_y8 = nullptr,                 // 2x2 smoothing of Y800
        .transform_pol_fmt_to_visualization = nullptr,  // polarisation visualisation
        .transform_pol_accu_adi_rgb = nullptr,          // polarisation accumulation to ADI and RGB
        .transform_pwl_fccfloat_to_fcc8 = nullptr,      // PWL float to 8-bit
        .transform_image_selectors = selectors,
        .transform_image_param_selectors = param_selectors,
        .transform_image_entry_spans = entry_spans,
    };
    return table;
}

} // namespace img_pipe
