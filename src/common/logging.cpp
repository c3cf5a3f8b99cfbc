/*
 * Keeps one process-wide logging state behind a mutex: the stored settings, one sink list and the
 * "internal" and "core" loggers built over it. init_logging replaces all of it in one locked step
 * and makes "internal" spdlog's default logger, while the getters hand out shared copies under the
 * same lock. make_logger, make_sinks and make_gentl_cons_logger work from a copy of the stored
 * settings, so they follow the last init_logging call. shutdown_logging empties the state, and
 * loggers callers still hold keep working on their own sinks.
 */
#include "common/logging.h"

#include "common/error.h"

#include <platform/debugger.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <mutex>

namespace zt5::impl {
namespace {

// Writes to standard error only while a debugger is attached, as debugger output would.
class debugger_sink final : public spdlog::sinks::base_sink<std::mutex>
{
protected:
    // base_sink calls this with its mutex held; the attach check runs for each message, so
    // attaching a debugger later starts output without rebuilding the sinks.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        if (!platform::debugger_attached()) {
            return;
        }
        // The sink's formatter is the one the owning logger's set_pattern installed, so debugger
        // lines carry the module pattern.
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), stderr);
    }
    void flush_() override { std::fflush(stderr); }
};

// The mutex guards every other member; both loggers share the one sink list, so each sink receives
// lines from both.
struct logging_state
{
    std::mutex mutex;
    ZT5_PLUGIN_LOG_CONFIG config;
    sink_list sinks;
    std::shared_ptr<spdlog::logger> internal;
    std::shared_ptr<spdlog::logger> core;
};

// Never destroyed: loggers may be used by threads still running while the process exits.
logging_state& state()
{
    static auto* s = new logging_state;
    return *s;
}

// Takes the settings as an argument instead of reading the state, so init_logging can call it
// while holding the non-recursive mutex.
std::shared_ptr<spdlog::logger> make_logger_locked(const char* name, const sink_list& sinks,
                                                   const ZT5_PLUGIN_LOG_CONFIG& config)
{
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger->set_pattern(log_pattern, spdlog::pattern_time_type::local);
    if (!config.log_file.empty()) {
        // trace is the lowest level, so with a log file every message that passes the logger's
        // level is flushed at once and the file stays current.
        logger->flush_on(spdlog::level::trace);
    }
    return logger;
}

sink_list make_sinks_locked(const ZT5_PLUGIN_LOG_CONFIG& config)
{
    sink_list sinks;
    if (config.log_to_stdout) {
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
    }
    if (config.log_to_stderr) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic));
    }
    if (config.log_to_debugger) {
        sinks.push_back(std::make_shared<debugger_sink>());
    }
    if (!config.log_file.empty()) {
        try {
            // The second argument false opens the file for appending, not truncating.
            sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(config.log_file, false));
        } catch (const spdlog::spdlog_ex&) {
            // A log file that cannot be opened is left out; the other sinks still work.
        }
    }
    return sinks;
}

// Cast without a range check, in spdlog's numbering: for example 0 gives trace, 2 gives info and 6
// gives off.
spdlog::level::level_enum to_level(int32_t level)
{
    return static_cast<spdlog::level::level_enum>(level);
}

} // namespace

void init_logging(ZT5_PLUGIN_LOG_CONFIG config) noexcept
{
    auto& s = state();
    try {
        std::lock_guard lock(s.mutex);
        // The settings are stored first because the sinks and loggers below are built from
        // s.config.
        s.config = std::move(config);
        s.sinks = make_sinks_locked(s.config);

        auto internal = make_logger_locked("internal", s.sinks, s.config);
        internal->set_level(to_level(s.config.internal_level));
        auto core = make_logger_locked("core", s.sinks, s.config);
        core->set_level(to_level(s.config.core_level));

        // The loggers are swapped in only after both are built; a throw before this leaves the
        // previous loggers in place, while the settings and sinks are already replaced.
        s.internal = internal;
        s.core = std::move(core);
        // From here the free spdlog functions write through "internal".
        spdlog::set_default_logger(std::move(internal));
    } catch (...) {
        // The host gets its information record whatever happens here.
    }
}

std::shared_ptr<spdlog::logger> internal_logger() noexcept
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.internal;
}

std::shared_ptr<spdlog::logger> core_logger() noexcept
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.core;
}

std::shared_ptr<spdlog::logger> make_logger(const char* name, const sink_list& sinks)
{
    // stored_log_config takes the lock, and the logger is then built from that copy without
    // holding it.
    return make_logger_locked(name, sinks, stored_log_config());
}

sink_list make_sinks()
{
    return make_sinks_locked(stored_log_config());
}

std::shared_ptr<spdlog::logger> make_gentl_cons_logger()
{
    const auto config = stored_log_config();
    // Reuses the sinks the two stored loggers write to, so this logger shares their outputs; it is
    // not kept in the state.
    auto logger = make_logger_locked("gentl_cons", current_sinks(), config);
    logger->set_level(to_level(config.internal_level));
    return logger;
}

void log_line(const std::shared_ptr<spdlog::logger>& logger, int32_t level, std::string_view text,
              const std::source_location& where) noexcept
{
    try {
        const auto lvl = to_level(level);
        // A null logger, before the first set-up or after shutdown, makes this a no-op.
        if (!logger || !logger->should_log(lvl)) {
            return;
        }
        // spdlog keeps only the pointer of the function name; it must be NUL-terminated.
        const std::string function{short_function_name(where.function_name())};
        logger->log(spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), function.c_str()},
                    lvl, "{}", text);
    } catch (...) {
        // Logging never changes what the caller does.
    }
}

void shutdown_logging() noexcept
{
    auto& s = state();
    try {
        std::lock_guard lock(s.mutex);
        s.internal.reset();
        s.core.reset();
        s.sinks.clear();
        // The default logger is cleared before spdlog::shutdown drops its registry; loggers held
        // elsewhere through shared pointers stay usable.
        spdlog::set_default_logger(nullptr);
        spdlog::shutdown();
    } catch (...) {
    }
}

ZT5_PLUGIN_LOG_CONFIG stored_log_config()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.config;
}

sink_list current_sinks()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.sinks;
}

} // namespace zt5::impl
