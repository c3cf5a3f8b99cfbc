/*
 * Checks the load rules against one text. Each map comes from the factory. The text goes in as
 * bytes, its parsed value goes into a second new map, and whatever the first map then saves is
 * loaded back into that first map. check_one returns the first rule it finds broken as a message,
 * or an empty string. check_load_rules runs it for an unlocked map and then a locked one, names
 * the kind of map in any message, and turns an escaping std::exception into a broken rule.
 */
#include "load_rules.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace zt5::test {
namespace {

std::string check_one(std::span<const std::byte> text, const map_factory& make, bool locked)
{
    const auto map = make(locked);
    const impl::InternalError from_text = map->deserialize_bytes(text, "settings");
    // Codes 21 and 34 are the only refusals allowed; any other nonzero code ends the check before
    // the parsed value is compared.
    if (from_text.code() != 0 && from_text.code() != 21 && from_text.code() != 34) {
        return fmt::format("loading the text gave code {}: {}", from_text.code(), from_text.message());
    }
    const auto* first = reinterpret_cast<const char*>(text.data());
    // With allow_exceptions false, text that does not parse gives a discarded value instead of
    // throwing.
    const nlohmann::json value = nlohmann::json::parse(first, first + text.size(), nullptr, false);
    // The library ends its input at a zero byte; a text that holds one is no JSON text.
    const bool holds_zero_byte = std::find(text.begin(), text.end(), std::byte{0}) != text.end();
    if (value.is_discarded() || holds_zero_byte) {
        if (from_text.code() != 21) {
            return fmt::format("text that does not parse gave code {}", from_text.code());
        }
    } else {
        // The first load may have changed the map: a second one starts where the first did.
        const impl::InternalError from_value = make(locked)->deserialize_json(value, "settings");
        if (from_value.code() != from_text.code() || from_value.message() != from_text.message()) {
            return fmt::format("the text gave code {} ({}), its value code {} ({})", from_text.code(),
                               from_text.message(), from_value.code(), from_value.message());
        }
    }

    const auto saved = map->serialize_bytes();
    if (!saved) {
        return fmt::format("saving failed with code {}: {}", saved.error().code(), saved.error().message());
    }
    // The reload goes into the same map that took the text, so it starts from the state the first
    // load left behind.
    const impl::InternalError reloaded = map->deserialize_bytes((*saved)->value, "saved settings");
    if (!reloaded.is_success()) {
        return fmt::format("the saved settings did not load back: code {}: {}", reloaded.code(), reloaded.message());
    }
    return {};
}

} // namespace

std::string check_load_rules(std::span<const std::byte> text, const map_factory& make)
{
    // The unlocked map runs first, so when both kinds break a rule, the unlocked failure is the
    // one reported.
    for (const bool locked : {false, true}) {
        try {
            if (std::string broken = check_one(text, make, locked); !broken.empty()) {
                return fmt::format("{} (map {})", broken, locked ? "locked" : "unlocked");
            }
        } catch (const std::exception& e) {
            return fmt::format("an exception left the calls: {} (map {})", e.what(), locked ? "locked" : "unlocked");
        }
    }
    return {};
}

} // namespace zt5::test
