#pragma once
#include <cstdio>
#include <filesystem>

namespace platform {

struct open_result
{
    std::FILE* file = nullptr;  // null on failure
    int error = 0;              // error number in the target runtime's meaning, 0 on success
};

// Opens a file by its native path. Error numbers are translated to what the target's C
// runtime reports for the same cause: an empty path is EINVAL, a directory (opened in any
// mode) is EACCES and a path through a non-directory is ENOENT. The target also denies other
// writers while the file is open; this system has no such sharing mode.
open_result open_file(const std::filesystem::path& path, const char* mode) noexcept;

} // namespace platform
