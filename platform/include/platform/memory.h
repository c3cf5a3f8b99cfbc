#pragma once
#include <cstddef>

namespace platform {

// Page-granular memory straight from the operating system, zero-filled; null when refused.
void* page_alloc(std::size_t bytes) noexcept;
// Returns memory from page_alloc; `bytes` must be the size it was allocated with.
void page_free(void* p, std::size_t bytes) noexcept;

} // namespace platform
