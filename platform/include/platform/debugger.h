#pragma once

namespace platform {

// True while a debugger (any tracer) is attached to this process.
bool debugger_attached() noexcept;

} // namespace platform
