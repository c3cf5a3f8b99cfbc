/*
 * Builds node description records. It makes fixed-size GUID texts and default document headers,
 * EnumEntry records (plain, or from a PFNC pixel format) and Category feature lists without
 * duplicates.
 */
#include <genicam_gen/node_description.h>

#include <img/pfnc.h>

#include <algorithm>
#include <cstring>

namespace genicam_gen {

guid_text make_guid_text(const char* text) noexcept
{
    guid_text guid{};
    // Copies only when the text has at least guid.size() characters. A null or shorter text leaves
    // the GUID all zeros, and a longer text is cut to its first guid.size() characters.
    if (text != nullptr && ::strnlen(text, guid.size()) == guid.size()) {
        std::memcpy(guid.data(), text, guid.size());
    }
    return guid;
}

document_info::document_info()
    : ModelName("M"), VendorName("V"), ProductGuid(make_guid_text("6A1F3C52-9E07-4B8D-A2C4-51D07E9B3F16")),
      VersionGuid(make_guid_text("D48B2E90-3C71-4F5A-8B6E-0F2A95C7E13D"))
{
}

document_info document_info::for_tests()
{
    document_info info;
    info.ModelName = "TestModel";
    info.VendorName = "TestVendor";
    return info;
}

enum_entry_desc make_enum_entry(std::string name, std::string display_name, int64_t value)
{
    enum_entry_desc entry(std::move(name));
    entry.DisplayName = std::move(display_name);
    entry.Value = value;
    return entry;
}

enum_entry_desc make_enum_entry_from_name(std::string name)
{
    return enum_entry_desc(std::move(name));
}

enum_entry_desc& make_enum_entry_from_name(std::optional<enum_entry_desc>& slot, std::string name)
{
    return slot.emplace(std::move(name));
}

enum_entry_desc* add_enum_entry(enumeration_desc& enumeration, std::string name, std::string display_name)
{
    // Without an explicit value the entry's value is its position: an enumeration already holding
    // two entries gives the new one value 2.
    const auto value = static_cast<int64_t>(enumeration.EnumEntry.size());
    return add_enum_entry(enumeration, std::move(name), std::move(display_name), value);
}

enum_entry_desc* add_enum_entry(enumeration_desc& enumeration, std::string name, std::string display_name,
                                int64_t value)
{
    return &enumeration.EnumEntry.emplace_back(make_enum_entry(std::move(name), std::move(display_name), value));
}

std::optional<enum_entry_desc> make_pfnc_enum_entry(uint32_t pixel_format)
{
    const char* name = img::pfnc_to_name(pixel_format);
    // A format that the pfnc tables cannot name or describe yields no entry.
    if (name == nullptr) {
        return std::nullopt;
    }
    const char* description = img::pfnc_to_description(pixel_format);
    if (description == nullptr) {
        return std::nullopt;
    }
    // The format name is both Name and DisplayName, the format code itself is the entry value, and
    // Description and ToolTip share the description text.
    auto entry = make_enum_entry(name, name, static_cast<int64_t>(pixel_format));
    entry.Description = description;
    entry.ToolTip = description;
    return entry;
}

enum_entry_desc* add_pfnc_enum_entry(enumeration_desc& enumeration, uint32_t pixel_format)
{
    auto entry = make_pfnc_enum_entry(pixel_format);
    if (!entry) {
        // Nothing is appended for an unknown format.
        return nullptr;
    }
    return &enumeration.EnumEntry.emplace_back(std::move(*entry));
}

void add_feature(category_desc& category, std::string_view name)
{
    // A name already listed is skipped, so the list keeps first-insertion order: adding "A", "B",
    // "A" gives {"A","B"}.
    if (std::ranges::find(category.pFeature, name) == category.pFeature.end()) {
        category.pFeature.emplace_back(name);
    }
}

void add_features(category_desc& category, std::initializer_list<std::string_view> names)
{
    for (auto name : names) {
        add_feature(category, name);
    }
}

void add_features(category_desc& category, const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        add_feature(category, name);
    }
}

} // namespace genicam_gen
