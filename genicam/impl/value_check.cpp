/*
 * Checks Integer and Float values against the limits the node reports for the given flags, and for
 * a write it runs the node's access check first. Each value check returns 0 or the number of a
 * GenICam error. Only check_write turns that number into an error code and logs the rejected
 * value.
 */
#include "impl/value_check.h"

#include "impl/log.h"
#include "impl/node_base.h"

#include <genicam/error.h>

#include <algorithm>
#include <cmath>

namespace GenICam::impl {
namespace {

constexpr auto code(error e) noexcept
{
    return static_cast<uint32_t>(e);
}

// |v| without overflow: INT64_MIN has the magnitude 2^63.
constexpr uint64_t magnitude(int64_t v) noexcept
{
    // Example: -5 gives 5, and INT64_MIN wraps to 2^63, which still fits in uint64_t.
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

constexpr double float_tolerance = 1e-5;

template <class Node, class T, class Check>
std::error_code check_write(Node& node, const node_base_data& base, T value, unsigned flags, Check check)
{
    if (auto ec = base.check_access(true, flags)) {
        return ec;
    }
    // An access failure returns before the value is looked at.
    const uint32_t failure = check(node, value, flags);
    if (failure == 0) {
        return {};
    }
    log(log_level_info, "{}. Failed range check for parameter value={}. Err: {}.", base.node_identity(), value,
        error_text(failure));
    return make_error_code(failure);
}

} // namespace

uint32_t check_int_value(IInteger& node, int64_t value, unsigned flags)
{
    // The flag skips every value check, including the valid value set.
    if ((flags & skip_value_checks) != 0) {
        return 0;
    }
    // A value found in the set must still pass the minimum, maximum and increment checks below.
    if (const auto set = node.get_valid_value_set(flags)) {
        if (std::find(set->begin(), set->end(), value) == set->end()) {
            return code(error::not_in_valid_value_set);
        }
    }
    if (const auto min = node.get_min(flags); min && value < *min) {
        return code(error::value_out_of_range);
    }
    if (const auto max = node.get_max(flags); max && value > *max) {
        return code(error::value_out_of_range);
    }
    const auto inc = node.get_inc(flags);
    if (!inc) {
        return 0;
    }
    // Remainders of magnitudes: no INT64_MIN % -1.
    const uint64_t step = magnitude(*inc);
    // Example: an increment of -3 with value 7 gives 7 % 3 = 1 and is rejected, while -6 passes.
    // The step is counted from 0, not from the minimum, and an increment of 0 accepts any value.
    if (step != 0 && magnitude(value) % step != 0) {
        return code(error::not_dividable_by_increment);
    }
    return 0;
}

uint32_t check_float_range(IFloat& node, double value, unsigned flags)
{
    if ((flags & skip_value_checks) != 0) {
        return 0;
    }
    // NaN compares false with any limit; a stored NaN would also save as a value that cannot load.
    if (std::isnan(value)) {
        return code(error::value_out_of_range);
    }
    // Example: a minimum of 1.0 accepts 0.999995 (off by 5e-6) but rejects 0.99998 (off by 2e-5).
    if (const auto min = node.get_min(flags); min && value < *min &&
                                                !is_within_tolerance(value, *min, float_tolerance)) {
        return code(error::value_out_of_range);
    }
    if (const auto max = node.get_max(flags); max && value > *max &&
                                                !is_within_tolerance(value, *max, float_tolerance)) {
        return code(error::value_out_of_range);
    }
    return 0;
}

bool is_within_tolerance(double a, double b, double tolerance) noexcept
{
    // Any NaN makes the difference NaN, so the comparison is false.
    return std::fabs(a - b) < tolerance;
}

std::error_code check_int_write(IInteger& node, const node_base_data& base, int64_t value, unsigned flags)
{
    return check_write(node, base, value, flags, check_int_value);
}

std::error_code check_float_write(IFloat& node, const node_base_data& base, double value, unsigned flags)
{
    return check_write(node, base, value, flags, check_float_range);
}

} // namespace GenICam::impl
