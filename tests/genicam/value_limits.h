#pragma once
// The extreme values the node and formula tests feed and expect, named once for all of them.

#include <cstdint>
#include <limits>

namespace zt5::test {

inline constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();
inline constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
inline constexpr double dbl_max = std::numeric_limits<double>::max();
inline constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace zt5::test
