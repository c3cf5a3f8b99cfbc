#pragma once
// The checks an Integer or Float write runs against the node's own limits before anything is
// written. They return a GenICam error value (0 when the value may be written), change nothing
// and log nothing; a limit that cannot be read does not block the write.

#include <genicam/nodes.h>

#include <cstdint>
#include <system_error>

namespace GenICam::impl {

class node_base_data;

// Valid value set, minimum, maximum, then increment (measured from 0, by its magnitude).
uint32_t check_int_value(IInteger& node, int64_t value, unsigned flags);
// Minimum and maximum, each with an absolute tolerance of 1e-5.
uint32_t check_float_range(IFloat& node, double value, unsigned flags);
// |a - b| < tolerance; false when any of them is NaN.
bool is_within_tolerance(double a, double b, double tolerance) noexcept;

// What an Integer or Float write runs before it writes: the access check of `base`, then the value
// check of `node`; a failed value check is logged (at level 2) with the value.
std::error_code check_int_write(IInteger& node, const node_base_data& base, int64_t value, unsigned flags);
std::error_code check_float_write(IFloat& node, const node_base_data& base, double value, unsigned flags);

} // namespace GenICam::impl
