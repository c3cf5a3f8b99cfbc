#pragma once
// The log hook of the GenICam layers: a level gate and a replaceable sink. Messages are formatted
// only when the gate lets their level pass.

#include <fmt/format.h>

#include <source_location>
#include <string>
#include <type_traits>

namespace GenICam::impl {

using log_sink_func = void (*)(const std::source_location& where, int level, const std::string& message);
using log_gate_func = bool (*)(int level);

// Levels the GenICam layers log at.
inline constexpr int log_level_error = 1; // malformed descriptions, refused operations
inline constexpr int log_level_info = 2;  // failed value checks, unresolved category features

bool log_enabled(int level) noexcept;
void log_write(int level, const std::string& message, const std::source_location& where);

// level := level, sink := sink (default when null), gate := none.
void set_log_sink(log_sink_func sink, int level) noexcept;
// sink := sink (default when null), gate := gate; the level is kept.
void set_log_callbacks(log_sink_func sink, log_gate_func gate) noexcept;
// level := level, gate := none; the sink is kept.
void set_log_level(int level) noexcept;

// Writes the message and two line feeds after it to standard output.
void default_log_sink(const std::source_location& where, int level, const std::string& message);

// A format string together with the location of the statement that logs it.
template <class... Args>
struct located_format
{
    template <class S>
        requires std::is_convertible_v<const S&, std::string_view>
    consteval located_format(const S& text, std::source_location loc = std::source_location::current())
        : format(text), where(loc)
    {
    }
    fmt::format_string<Args...> format;
    std::source_location where;
};

// Logs "format" with its arguments when the gate passes `level`.
template <class... Args>
void log(int level, located_format<std::remove_cvref_t<Args>...> format, Args&&... args)
{
    if (!log_enabled(level)) {
        return;
    }
    log_write(level, fmt::vformat(fmt::string_view(format.format), fmt::make_format_args(args...)), format.where);
}

} // namespace GenICam::impl
