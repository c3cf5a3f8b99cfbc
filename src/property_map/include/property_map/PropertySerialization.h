#pragma once
// Saving the values of a GenICam document as JSON and loading them back.
//
// The saved form is an object keyed by node names. A feature that depends on selectors is saved
// once per selector value, nested under its selectors: a selector is an object with "(Value)"
// (its own value, unless it is read-only) and one member per value it could be set to. Saving
// switches selectors for a while and puts them back; loading applies members in passes until
// all are written or a pass writes nothing.

#include "common/error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace GenICam {
class IGenICamDoc;
} // namespace GenICam

namespace zt5::impl {

using json = nlohmann::json;

// Bounds that keep a save finite on any description, and a load on any text.
namespace persistence_limits {
// Values of one Integer selector that are enumerated; the rest are not saved.
inline constexpr uint64_t selector_values = 65536;
// Selector values set during one save, summed over every selector and nesting level.
inline constexpr uint64_t selections_per_save = uint64_t{1} << 20;
// Selectors a feature may be nested under; a feature under more is not saved.
inline constexpr size_t selector_depth = 32;
// Bytes of one Register feature; a longer register is not saved.
inline constexpr int64_t register_bytes = int64_t{1} << 20;
// Levels of arrays and objects in a text or value to be loaded.
inline constexpr size_t json_depth = 256;
} // namespace persistence_limits

// The saved values of every saveable feature of the "Root" category. Saving leaves out what it
// cannot read or select; it fails (code 21) only when a name or text is not valid UTF-8.
expected<json> serialize_properties(GenICam::IGenICamDoc& doc);

// The saved form as text: indent 2, UTF-8 unescaped, no final line break.
expected<std::string> serialize_properties_text(GenICam::IGenICamDoc& doc);

// Parses `data` as JSON (code 21 when it is not) and loads it.
InternalError deserialize_properties(GenICam::IGenICamDoc& doc, const std::span<const std::byte>& data,
                                     std::string_view what);

// Applies the values; what cannot be written is named in one code-34 error ("what" names the
// source). A value nested deeper than the limit is refused with code 21 before anything is
// written.
InternalError deserialize_properties(GenICam::IGenICamDoc& doc, const json& value, std::string_view what);

} // namespace zt5::impl
