#include "platform/file.h"

#include <cerrno>

namespace platform {

open_result open_file(const std::filesystem::path& path, const char* mode) noexcept
{
    if (path.empty()) {
        return {nullptr, EINVAL};
    }
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f != nullptr) {
        return {f, 0};
    }
    int err = errno;
    switch (err) {
    case EISDIR: err = EACCES; break;
    case ENOTDIR: err = ENOENT; break;
    default: break;
    }
    return {nullptr, err};
}

} // namespace platform
