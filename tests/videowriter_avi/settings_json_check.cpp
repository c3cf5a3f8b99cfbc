/*
 * Checks one settings text against the loading rules. The text goes into a fresh writer and must
 * give code 0, 21 or 34. Where the text parses as JSON, a second fresh writer given the parsed
 * value must answer with the same code and message. The first writer's settings are then saved and
 * loaded back into it, and that must succeed. Any exception from these calls is caught and
 * returned as the broken rule's text, so an empty string means every rule held.
 */
#include "settings_json_check.h"

#include <videowriter_avi/AviWriter.h>
#include <videowriter_avi/AviWriterSettings.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace zt5::test {
namespace {

// The only codes a load may return for any text; any other code breaks the first rule.
bool loads_as_it_may(const impl::InternalError& result)
{
    return result.code() == 0 || result.code() == 21 || result.code() == 34;
}

} // namespace

std::string check_settings_text(std::span<const std::byte> text, bool locked)
{
    try {
        auto settings = std::make_shared<vidwrite::AviWriterSettings>();
        auto writer = std::make_shared<vidwrite::AviWriter>(settings);
        settings->set_params_locked(locked);

        // When `locked` is set, the settings are locked before this load, so a locked writer must
        // keep the same rules.
        const impl::InternalError from_text = writer->deserialize_bytes(text, "settings");
        if (!loads_as_it_may(from_text)) {
            return fmt::format("loading the text gave code {}: {}", from_text.code(), from_text.message());
        }
        const auto* first = reinterpret_cast<const char*>(text.data());
        // Parsed with exceptions off (the last argument false): text that is not JSON gives a
        // discarded value instead of throwing.
        const nlohmann::json value = nlohmann::json::parse(first, first + text.size(), nullptr, false);
        if (!value.is_discarded()) {
            // The first load may have changed the settings: a second writer starts where it did.
            auto fresh_settings = std::make_shared<vidwrite::AviWriterSettings>();
            auto fresh = std::make_shared<vidwrite::AviWriter>(fresh_settings);
            fresh_settings->set_params_locked(locked);
            const impl::InternalError from_value = fresh->deserialize_json(value, "settings");
            if (from_value.code() != from_text.code() || from_value.message() != from_text.message()) {
                return fmt::format("the text gave code {} ({}), its value code {} ({})", from_text.code(),
                                   from_text.message(), from_value.code(), from_value.message());
            }
        } else if (from_text.code() != 21) {
            // Text the JSON parser rejects must give code 21 from the text load; 0 or 34 here
            // breaks the rule.
            return fmt::format("text that does not parse gave code {}", from_text.code());
        }

        // Saves what the first writer holds after the load, whichever of the allowed codes that
        // load gave.
        const auto saved = writer->serialize_bytes();
        if (!saved) {
            return fmt::format("saving failed with code {}: {}", saved.error().code(), saved.error().message());
        }
        // Loads the saved bytes back into the same writer; only success passes here, not code 21
        // or 34.
        const impl::InternalError reloaded = writer->deserialize_bytes((*saved)->value, "saved settings");
        if (!reloaded.is_success()) {
            return fmt::format("the saved settings did not load back: code {}: {}", reloaded.code(),
                               reloaded.message());
        }
        return {};
    } catch (const std::exception& e) {
        return fmt::format("an exception left the calls: {}", e.what());
    }
}

} // namespace zt5::test
