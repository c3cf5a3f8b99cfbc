#pragma once
// The correspondence between PFNC pixel-format codes (the host's vocabulary) and FOURCC codes,
// and the names and descriptions of PFNC codes. Codes with bit 31 set are the module's own.

#include <cstdint>
#include <string_view>

namespace img {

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
