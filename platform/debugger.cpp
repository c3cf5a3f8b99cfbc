/*
 * Decides whether a tracer is attached by reading the TracerPid field of the process's status file
 * under /proc.
 */
#include "platform/debugger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

bool debugger_attached() noexcept
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    // An unreadable status file counts as no debugger.
    if (f == nullptr) {
        return false;
    }
    bool attached = false;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        static constexpr char key[] = "TracerPid:";
        if (std::strncmp(line, key, sizeof key - 1) == 0) {
            // A nonzero tracer id means some process traces this one.
            attached = std::strtol(line + sizeof key - 1, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

} // namespace platform
