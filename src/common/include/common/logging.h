#pragma once
// The module's loggers, rebuilt from the host's logging settings on every call of the
// plug-in entry. "internal" carries error creation and is spdlog's default logger; "core"
// carries the property map's load failures.

#include <zt5/log_config.h>

#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
namespace sinks { class sink; }
} // namespace spdlog

namespace zt5::impl {

using sink_list = std::vector<std::shared_ptr<spdlog::sinks::sink>>;

inline constexpr const char* log_pattern = "[zt5 %9n][%^%7l%$][%28s:%-4#] %v";

// Stores the settings and replaces sinks and both loggers. Never throws: a sink that cannot
// be made (a log file that cannot be opened) is left out.
void init_logging(ZT5_PLUGIN_LOG_CONFIG config) noexcept;

// Shared owners: a logger obtained here outlives a later set-up that replaces it.
std::shared_ptr<spdlog::logger> internal_logger() noexcept;
std::shared_ptr<spdlog::logger> core_logger() noexcept;

// A logger over the given sinks with the module's pattern and flush rule.
std::shared_ptr<spdlog::logger> make_logger(const char* name, const sink_list& sinks);
// The sinks the stored settings ask for, in the order stdout, stderr, debugger, file.
sink_list make_sinks();
// A "gentl_cons" logger at the stored internal level; returned, not stored.
std::shared_ptr<spdlog::logger> make_gentl_cons_logger();

// Writes one line on `logger` at `level` (spdlog numbering) when the level passes, with the
// file and line of `where`. Never throws; keeps spdlog's headers out of the callers.
void log_line(const std::shared_ptr<spdlog::logger>& logger, int32_t level, std::string_view text,
              const std::source_location& where = std::source_location::current()) noexcept;

// Releases loggers and sinks; the getters give null until the next set-up.
void shutdown_logging() noexcept;

// Copies of the module's logging state.
ZT5_PLUGIN_LOG_CONFIG stored_log_config();
sink_list current_sinks();

} // namespace zt5::impl
