#pragma once
// Reading and writing any numeric node (Integer, Float, Boolean, Enumeration) generically, with
// fixed conversion rules, and the guard that bounds how deep and how much nested evaluation a
// single read or write may cause.

#include "math_parser/math_parser.h"

#include <genicam/nodes.h>

#include <cstdint>
#include <expected>
#include <system_error>
#include <vector>

namespace GenICam::impl {

// Node-to-node evaluation of a malformed description (cycles of value links, conditions or
// access modes, or diamonds that multiply work) must end: every nested read or write holds one
// guard, and a guard past the depth or work limit fails with "invalid document".
class evaluation_guard
{
public:
    static constexpr int max_depth = 64;
    static constexpr uint32_t max_steps = 1U << 16; // per outermost evaluation

    evaluation_guard() noexcept;
    ~evaluation_guard();
    evaluation_guard(const evaluation_guard&) = delete;
    evaluation_guard& operator=(const evaluation_guard&) = delete;

    explicit operator bool() const noexcept { return ok_; }

private:
    bool ok_;
};

// T is double, int64_t, bool or math_parser::tValue. A double becomes an integer by rounding
// halves away from zero, saturating, NaN giving 0.
template <class T>
std::expected<T, std::error_code> get_eval_val(INode& node, unsigned flags);
// Minimum, maximum and increment of Integer and Float nodes.
template <class T>
std::expected<T, std::error_code> get_eval_min(INode& node, unsigned flags);
template <class T>
std::expected<T, std::error_code> get_eval_max(INode& node, unsigned flags);
template <class T>
std::expected<T, std::error_code> get_eval_inc(INode& node, unsigned flags);

bool has_valid_value_set(INode& node);
// The value node's valid value set, cut to the own node's minimum and maximum.
std::expected<std::vector<double>, std::error_code> get_eval_valid_value_set(IFloat& own, INode& value_node,
                                                                            unsigned flags);
std::expected<std::vector<int64_t>, std::error_code> get_eval_valid_value_set(IInteger& own, INode& value_node,
                                                                             unsigned flags);

IFloat* node_cast_IFloat(INode* node) noexcept;
IInteger* node_cast_IInteger(INode* node) noexcept;

// A double written into an Integer is truncated; a double inside a tValue is rounded.
std::error_code set_eval_val(INode& node, double value, unsigned flags);
std::error_code set_eval_val(INode& node, int64_t value, unsigned flags);
std::error_code set_eval_val(INode& node, math_parser::tValue value, unsigned flags);

} // namespace GenICam::impl
