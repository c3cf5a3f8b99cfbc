// Loads arbitrary text into a writer's settings, unlocked and locked, and checks what
// check_settings_text checks; a broken rule stops the fuzzer.

#include "settings_json_check.h"

#include "impl/log.h"

#include <common/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void discard(const std::source_location&, int, const std::string&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Messages are formatted (their arguments come from the input), then dropped.
    GenICam::impl::set_log_sink(&discard, GenICam::impl::log_level_info);
    zt5::impl::shutdown_logging();

    const auto text = std::as_bytes(std::span(data, size));
    for (const bool locked : {false, true}) {
        if (const std::string broken = zt5::test::check_settings_text(text, locked); !broken.empty()) {
            std::fprintf(stderr, "%s (settings %s)\n", broken.c_str(), locked ? "locked" : "unlocked");
            std::abort();
        }
    }
    return 0;
}
