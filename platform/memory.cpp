/*
 * Gets and returns anonymous private page mappings, which the kernel zero-fills.
 */
#include "platform/memory.h"

#include <sys/mman.h>

namespace platform {

void* page_alloc(std::size_t bytes) noexcept
{
    // mmap refuses a zero length, so a request for zero bytes gets null at once.
    if (bytes == 0) {
        return nullptr;
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void page_free(void* p, std::size_t bytes) noexcept
{
    if (p != nullptr && bytes != 0) {
        ::munmap(p, bytes);
    }
}

} // namespace platform
