#include "impl/log.h"

#include <atomic>
#include <cstdio>

namespace GenICam::impl {
namespace {

// Process-wide hook state. Atomics only so that a setter racing with a logging thread is not a
// data race; nothing here orders other memory.
std::atomic<log_sink_func> current_sink{&default_log_sink};
std::atomic<log_gate_func> current_gate{nullptr};
std::atomic<int> current_level{log_level_info};

} // namespace

bool log_enabled(int level) noexcept
{
    if (const auto gate = current_gate.load(std::memory_order_acquire)) {
        return gate(level);
    }
    return level <= current_level.load(std::memory_order_relaxed);
}

void log_write(int level, const std::string& message, const std::source_location& where)
{
    const std::source_location location = where;
    current_sink.load(std::memory_order_acquire)(location, level, message);
}

void set_log_sink(log_sink_func sink, int level) noexcept
{
    current_level.store(level, std::memory_order_relaxed);
    current_sink.store(sink != nullptr ? sink : &default_log_sink, std::memory_order_release);
    current_gate.store(nullptr, std::memory_order_release);
}

void set_log_callbacks(log_sink_func sink, log_gate_func gate) noexcept
{
    current_sink.store(sink != nullptr ? sink : &default_log_sink, std::memory_order_release);
    current_gate.store(gate, std::memory_order_release);
}

void set_log_level(int level) noexcept
{
    current_level.store(level, std::memory_order_relaxed);
    current_gate.store(nullptr, std::memory_order_release);
}

void default_log_sink(const std::source_location& /*where*/, int /*level*/, const std::string& message)
{
    // Two line outputs: the message, then an empty line feed of its own.
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fputs("\n\n", stdout);
}

} // namespace GenICam::impl
