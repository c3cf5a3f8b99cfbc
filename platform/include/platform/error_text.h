#pragma once
#include <string>

namespace platform {

// The C runtime's text for an error number (thread-safe).
std::string errno_text(int error_number);

} // namespace platform
