#pragma once
// The correspondence between PFNC pixel-format codes (the host's vocabulary) and FOURCC codes,
// and the names and descriptions of PFNC codes. Codes with bit 31 set are the module's own.

#include <cstdint>
#include <string_view>

namespace img {

// The codes that have a FOURCC, by their PFNC names; the module's own codes (bit 31) by the names
// it gives them, and the two planar 4:2:0 codes, which have none, by their layout.
namespace pfnc {
inline constexpr uint32_t Mono8 = 0x01080001;
inline constexpr uint32_t Mono10 = 0x01100003;
inline constexpr uint32_t Mono10p = 0x010A0046;
inline constexpr uint32_t Mono12 = 0x01100005;
inline constexpr uint32_t Mono12p = 0x010C0047;
inline constexpr uint32_t Mono16 = 0x01100007;
inline constexpr uint32_t BayerBG8 = 0x0108000B;
inline constexpr uint32_t BayerBG10 = 0x0110000F;
inline constexpr uint32_t BayerBG10p = 0x010A0052;
inline constexpr uint32_t BayerBG12 = 0x01100013;
inline constexpr uint32_t BayerBG12p = 0x010C0053;
inline constexpr uint32_t BayerBG16 = 0x01100031;
inline constexpr uint32_t BayerGB8 = 0x0108000A;
inline constexpr uint32_t BayerGB10 = 0x0110000E;
inline constexpr uint32_t BayerGB10p = 0x010A0054;
inline constexpr uint32_t BayerGB12 = 0x01100012;
inline constexpr uint32_t BayerGB12p = 0x010C0055;
inline constexpr uint32_t BayerGB16 = 0x01100030;
inline constexpr uint32_t BayerGR8 = 0x01080008;
inline constexpr uint32_t BayerGR10 = 0x0110000C;
inline constexpr uint32_t BayerGR10p = 0x010A0056;
inline constexpr uint32_t BayerGR12 = 0x01100010;
inline constexpr uint32_t BayerGR12p = 0x010C0057;
inline constexpr uint32_t BayerGR16 = 0x0110002E;
inline constexpr uint32_t BayerRG8 = 0x01080009;
inline constexpr uint32_t BayerRG10 = 0x0110000D;
inline constexpr uint32_t BayerRG10p = 0x010A0058;
inline constexpr uint32_t BayerRG12 = 0x01100011;
inline constexpr uint32_t BayerRG12p = 0x010C0059;
inline constexpr uint32_t BayerRG16 = 0x0110002F;
inline constexpr uint32_t BGRa8 = 0x02200017;
inline constexpr uint32_t BGRa16 = 0x02400051;
inline constexpr uint32_t BGR8 = 0x02180015;
inline constexpr uint32_t Mono12Packed = 0x010C0006;
inline constexpr uint32_t BayerBG12Packed = 0x010C002D;
inline constexpr uint32_t BayerGB12Packed = 0x010C002C;
inline constexpr uint32_t BayerGR12Packed = 0x010C002A;
inline constexpr uint32_t BayerRG12Packed = 0x010C002B;
inline constexpr uint32_t YUV422_8 = 0x02100032;
inline constexpr uint32_t YCbCr422_8 = 0x0210003B;
inline constexpr uint32_t YCbCr411_8_CbYYCrYY = 0x020C003C;
inline constexpr uint32_t YCbCr411_8 = 0x020C005A;
inline constexpr uint32_t YCbCr422_8_CbYCrY = 0x02100043;
inline constexpr uint32_t YCbCr420_8_YY_CrCb_Semiplanar = 0x020C0114;
inline constexpr uint32_t Planar_I420 = 0x820C0120;
inline constexpr uint32_t Planar_YV12 = 0x820C0121;
inline constexpr uint32_t Data8 = 0x01080116;
inline constexpr uint32_t Data16 = 0x01100118;
inline constexpr uint32_t Data32 = 0x0120011A;
inline constexpr uint32_t Data32f = 0x0120011C;
inline constexpr uint32_t PolarizedADIMono8 = 0x82200100;
inline constexpr uint32_t PolarizedADIMono16 = 0x82400101;
inline constexpr uint32_t PolarizedADIRGB8 = 0x82400102;
inline constexpr uint32_t PolarizedADIRGB16 = 0x82800103;
inline constexpr uint32_t PolarizedMono8 = 0x8108000A;
inline constexpr uint32_t PolarizedMono12p = 0x810C000B;
inline constexpr uint32_t PolarizedMono16 = 0x8110000C;
inline constexpr uint32_t PolarizedMono12Packed = 0x810C0010;
inline constexpr uint32_t PolarizedBayerBG8 = 0x8108000D;
inline constexpr uint32_t PolarizedBayerBG12p = 0x810C000E;
inline constexpr uint32_t PolarizedBayerBG16 = 0x8110000F;
inline constexpr uint32_t PolarizedBayerBG12Packed = 0x810C0011;
inline constexpr uint32_t PolarizedQuadMono8 = 0x82200104;
inline constexpr uint32_t PolarizedQuadMono16 = 0x82400105;
inline constexpr uint32_t PolarizedQuadBG8 = 0x82200106;
inline constexpr uint32_t PolarizedQuadBG16 = 0x82400107;
inline constexpr uint32_t QxMono10g = 0x810A0110;
inline constexpr uint32_t QxMono12g = 0x810C0111;
inline constexpr uint32_t QxBayerBG10g = 0x810A0114;
inline constexpr uint32_t QxBayerGB10g = 0x810A0115;
inline constexpr uint32_t QxBayerGR10g = 0x810A0116;
inline constexpr uint32_t QxBayerRG10g = 0x810A0117;
inline constexpr uint32_t QxBayerBG12g = 0x810C0118;
inline constexpr uint32_t QxBayerGB12g = 0x810C0119;
inline constexpr uint32_t QxBayerGR12g = 0x810C011A;
inline constexpr uint32_t QxBayerRG12g = 0x810C011B;
} // namespace pfnc

// 0 when the FOURCC has no PFNC code. "YUY2" gives YUV422_8 (0x02100032).
uint32_t fourcc_to_pfnc(uint32_t fourcc) noexcept;
// 0 when the PFNC code has no FOURCC (0 included); YUV422_8 and YCbCr422_8 both give "YUY2".
uint32_t pfnc_to_fourcc(uint32_t pfnc) noexcept;

// Static texts, null for a code without name (a code has a name exactly when it has a description).
const char* pfnc_to_name(uint32_t pfnc) noexcept;
const char* pfnc_to_description(uint32_t pfnc) noexcept;
// The code of a name (case matters); 0 for a name not in the table.
uint32_t pfnc_from_name(std::string_view name) noexcept;

} // namespace img
