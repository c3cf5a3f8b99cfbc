#pragma once
// What loading any text into a property map must keep: the call gives success, code 21 or code 34
// and throws nothing, the text and its parsed value load alike, and what the map then saves loads
// back with success. Shared by the fuzzing harness and the writer's table of hostile texts.

#include <zt5/property_map.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace zt5::test {

// A new map; with `locked` its features are locked as while a file is open.
using map_factory = std::function<std::shared_ptr<c_interface::IPropertyMap>(bool locked)>;

// Loads `text` into new maps, unlocked and locked. The empty text when every rule held, else the
// rule that broke.
std::string check_load_rules(std::span<const std::byte> text, const map_factory& make);

} // namespace zt5::test
