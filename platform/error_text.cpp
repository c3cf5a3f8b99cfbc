#include "platform/error_text.h"

#include <cstring>

namespace platform {

std::string errno_text(int error_number)
{
    char buffer[256] = {};
    // glibc's GNU variant may return a static string instead of filling the buffer.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return text != nullptr ? std::string{text} : std::string{};
}

} // namespace platform
