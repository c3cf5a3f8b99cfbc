#pragma once
// What loading any text into a writer's settings must keep: the call returns success, code 21 or
// code 34 and throws nothing, the text and its parsed value load alike, and what the writer then
// saves loads back with success. Shared by the fuzzing harness and the table of hostile texts.

#include <cstddef>
#include <span>
#include <string>

namespace zt5::test {

// Loads `text` into a new writer's settings, first with the settings locked when `locked`. The
// empty text when every rule held, else the rule that broke.
std::string check_settings_text(std::span<const std::byte> text, bool locked);

} // namespace zt5::test
