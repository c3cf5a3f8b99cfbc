#include "platform/file.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

open_result open_file(const std::filesystem::path& path, const char* mode) noexcept
{
    if (path.empty()) {
        return {nullptr, EINVAL};
    }
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f != nullptr) {
        // This system opens a directory for reading; the target refuses it as it does for writing.
        struct stat info{};
        if (::fstat(::fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fclose(f);
            return {nullptr, EACCES};
        }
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
