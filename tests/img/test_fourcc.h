#pragma once
// FOURCC codes spelled as text in tests, independent of the library's constants.

#include <cstdint>
#include <string_view>

namespace img::test {

inline uint32_t fcc(std::string_view s)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && i < s.size(); ++i) {
        v |= static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    }
    return v;
}

} // namespace img::test
