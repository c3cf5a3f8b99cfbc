#pragma once
// Human-readable texts for formats and image types.

#include "img/image.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace img {

// The display name; "NULL" for 0, empty for an unlisted code.
std::string_view fourcc_to_name(uint32_t fourcc) noexcept;
// The four characters of the code, lowest byte first, whatever they are.
std::string fourcc_text(uint32_t fourcc);
// The four characters of the code, lowest byte first ("BGR3", "BGR4", "RGB6" and 0 have names).
std::string fourcc_to_short_name(uint32_t fourcc);
// "[<display name or short name>] (<width>/<height>)".
std::string img_type_to_string(const img_type& type);
// The text above, then " [<size>]" with the argument's own size field.
std::string img_type_to_string_with_size(const img_type& type);
std::string img_type_to_string_with_size(const img_descriptor& image);
std::string dim_to_string(int32_t width, int32_t height);

} // namespace img
