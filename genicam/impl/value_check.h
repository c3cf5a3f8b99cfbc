#pragma once
// The checks an Integer or Float write runs against the node's own limits before anything is
// written. They return a GenICam error value (0 when the value may be written), change nothing
// and log nothing; a limit that cannot be read does not block the write.

#include <genicam/nodes.h>

#include <cstdint>

namespace GenICam::impl {

// Valid value set, minimum, maximum, then increment (measured from 0, by its magnitude).
uint32_t check_int_value(IInteger& node, int64_t value, unsigned flags);
// Minimum and maximum, each with an absolute tolerance of 1e-5.
uint32_t check_float_range(IFloat& node, double value, unsigned flags);
// |a - b| < tolerance; false when any of them is NaN.
bool is_within_tolerance(double a, double b, double tolerance) noexcept;

} // namespace GenICam::impl
