/*
 * Checks the defaults and helpers of the node record model. It covers which fields a fresh record
 * leaves absent and how value_or_ref switches between a literal and a reference. It also covers
 * how enum entries get their values, how category features stay unique, and how GUID texts and the
 * document header are formed.
 */
#include <genicam_gen/node_description.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace genicam_gen {
namespace {

// A field counts as absent only if its state says so and it also holds no leftover value or
// reference.
template <class T>
bool is_absent(const value_or_ref<T>& field)
{
    return field.state == value_state::absent && field.value == T{} && field.ref.empty();
}

TEST(NodeModel, FreshRecordsHoldOnlyTheirDefaults)
{
    const command_desc command("Start");
    EXPECT_EQ(command.Name, "Start");
    // A command starts with literal fields, Value 0 and CommandValue 1, whereas the records below
    // start absent.
    EXPECT_TRUE(command.Value.is_literal());
    EXPECT_EQ(command.Value.value, 0);
    EXPECT_TRUE(command.CommandValue.is_literal());
    EXPECT_EQ(command.CommandValue.value, 1);

    const integer_desc integer;
    EXPECT_TRUE(is_absent(integer.Value) && is_absent(integer.Min) && is_absent(integer.Max) && is_absent(integer.Inc));
    const float_desc real;
    EXPECT_TRUE(is_absent(real.Value) && is_absent(real.Min) && is_absent(real.Max) && is_absent(real.Inc));
    EXPECT_TRUE(is_absent(boolean_desc().Value));
    EXPECT_TRUE(is_absent(string_desc().Value));
    EXPECT_TRUE(is_absent(enumeration_desc().Value));
    EXPECT_TRUE(is_absent(port_desc().ChunkID));

    const masked_int_reg_desc reg("Bits");
    EXPECT_TRUE(is_absent(reg.Length));
    EXPECT_EQ(reg.AccessMode, access_mode::RW);
    EXPECT_EQ(reg.Endianess, endianess::LittleEndian);
    EXPECT_TRUE(reg.pPort.empty() && reg.Address.empty() && !reg.Visibility && !reg.Sign);
    // Bits defaults to the variant's first alternative, holding 0.
    ASSERT_EQ(reg.Bits.index(), 0u);
    EXPECT_EQ(std::get<0>(reg.Bits), 0u);
}

TEST(NodeModel, ValueOrRefKeepsOneState)
{
    auto field = value_or_ref<int64_t>::of_value(7);
    // Switching to a reference resets the literal to 0, and switching back clears the name, so
    // only the active side keeps content.
    field.set_ref("Other");
    EXPECT_TRUE(field.is_ref());
    EXPECT_EQ(field.value, 0);
    EXPECT_EQ(field.ref, "Other");
    field.set_value(-3);
    EXPECT_TRUE(field.is_literal());
    EXPECT_EQ(field.value, -3);
    EXPECT_TRUE(field.ref.empty());
}

TEST(NodeModel, EnumEntriesAreNumberedByPosition)
{
    enumeration_desc e("Mode");
    add_enum_entry(e, "A", "a", 10);
    add_enum_entry(e, "B", "b", -4);
    add_enum_entry(e, "C", "c", 10);
    // Without an explicit value, an entry takes its position. D is the fourth entry, so its value
    // is 3, regardless of the 10, -4 and 10 given before it; explicit values may repeat.
    const auto* d = add_enum_entry(e, "D", "Dee");
    ASSERT_EQ(e.EnumEntry.size(), 4u);
    EXPECT_EQ(d, &e.EnumEntry.back());
    EXPECT_EQ(d->Name, "D");
    EXPECT_EQ(d->DisplayName, "Dee");
    EXPECT_EQ(d->Value, 3);
    // E is fifth, so its value is 4, and an empty display name is accepted.
    EXPECT_EQ(add_enum_entry(e, "E", "")->Value, 4);
}

TEST(NodeModel, EnumEntryConstructions)
{
    const auto entry = make_enum_entry("Auto", "Automatic", 5);
    EXPECT_EQ(entry.Name, "Auto");
    EXPECT_EQ(entry.DisplayName, "Automatic");
    EXPECT_EQ(entry.Value, 5);
    EXPECT_TRUE(entry.ToolTip.empty() && entry.Symbolic.empty() && !entry.NumericValue);

    std::optional<enum_entry_desc> slot = make_enum_entry("Old", "Old", 9);
    // Rebuilds the optional in place from the name alone and returns a reference into it. The old
    // display name and the value 9 are gone.
    auto& fresh = make_enum_entry_from_name(slot, "New");
    EXPECT_EQ(&fresh, &*slot);
    EXPECT_EQ(slot->Name, "New");
    EXPECT_EQ(slot->Value, 0);
    EXPECT_TRUE(slot->DisplayName.empty());
}

TEST(NodeModel, PixelFormatEntries)
{
    constexpr uint32_t mono8 = 0x01080001;
    const auto entry = make_pfnc_enum_entry(mono8);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Name, "Mono8");
    EXPECT_EQ(entry->DisplayName, "Mono8");
    EXPECT_FALSE(entry->Description.empty());
    // The tool tip is a copy of the description.
    EXPECT_EQ(entry->ToolTip, entry->Description);
    EXPECT_EQ(entry->Value, mono8);

    // The module's own codes have bit 31 set; they widen without sign extension.
    constexpr uint32_t polarized_mono8 = 0x8108000A;
    const auto own = make_pfnc_enum_entry(polarized_mono8);
    ASSERT_TRUE(own);
    // The value stays positive in int64_t rather than turning negative as a sign-extended int32
    // would.
    EXPECT_EQ(own->Value, int64_t{0x8108000A});
    EXPECT_EQ(own->Name, "PolarizedMono8");

    constexpr uint32_t unknown = 0x8FFFFFFF;
    EXPECT_FALSE(make_pfnc_enum_entry(unknown));

    enumeration_desc formats("PixelFormat");
    // An unknown code adds nothing and returns nullptr.
    EXPECT_EQ(add_pfnc_enum_entry(formats, unknown), nullptr);
    EXPECT_TRUE(formats.EnumEntry.empty());
    ASSERT_NE(add_pfnc_enum_entry(formats, mono8), nullptr);
    EXPECT_EQ(formats.EnumEntry.size(), 1u);
}

TEST(NodeModel, CategoryFeaturesAreUniqueByteStrings)
{
    category_desc root("Root");
    add_feature(root, "Gain");
    // Duplicates are judged byte for byte, and repeats keep their first position. gain differs in
    // case, and the six bytes of Gain followed by a NUL and x differ from Gain, so both are added.
    add_features(root, {"Exposure", "Gain", "gain", "Exposure", std::string_view("Gain\0x", 6)});
    add_features(root, std::vector<std::string>{"Width", "Gain"});
    const name_list expected{"Gain", "Exposure", "gain", std::string("Gain\0x", 6), "Width"};
    EXPECT_EQ(root.pFeature, expected);
}

TEST(NodeModel, GuidTexts)
{
    const char* full = "01234567-89AB-CDEF-0123-456789ABCDEF";
    const auto guid = make_guid_text(full);
    EXPECT_TRUE(std::equal(guid.begin(), guid.end(), full));
    // Only the first 36 characters are taken, so a trailing suffix makes no difference.
    EXPECT_EQ(make_guid_text("01234567-89AB-CDEF-0123-456789ABCDEF-trailing"), guid);

    const guid_text zero{};
    // Input shorter than 36 characters, including empty and null input, gives the
    // value-initialized guid_text.
    EXPECT_EQ(make_guid_text("01234567-89AB-CDEF-0123-456789ABCDE"), zero); // 35 characters
    EXPECT_EQ(make_guid_text(""), zero);
    EXPECT_EQ(make_guid_text(nullptr), zero);
}

TEST(NodeModel, HeaderDefaults)
{
    const document_info info;
    EXPECT_EQ(info.ModelName, "M");
    EXPECT_EQ(info.VendorName, "V");
    // for_tests gives other names. The loop shows that it shares the tool tip, name space, version
    // numbers and both GUIDs with the default header.
    const auto test = document_info::for_tests();
    EXPECT_EQ(test.ModelName, "TestModel");
    EXPECT_EQ(test.VendorName, "TestVendor");
    for (const auto* h : {&info, &test}) {
        EXPECT_TRUE(h->ToolTip.empty());
        EXPECT_EQ(h->StandardNameSpace, standard_name_space::None);
        EXPECT_EQ(h->MajorVersion, 1u);
        EXPECT_EQ(h->MinorVersion, 0u);
        EXPECT_EQ(h->SubMinorVersion, 0u);
        EXPECT_EQ(h->ProductGuid, info.ProductGuid);
        EXPECT_EQ(h->VersionGuid, info.VersionGuid);
        EXPECT_NE(h->ProductGuid, h->VersionGuid);
        for (const auto& guid : {h->ProductGuid, h->VersionGuid}) {
            for (size_t i = 0; i < guid.size(); ++i) {
                // A GUID text has the form 8-4-4-4-12: hyphens at positions 8, 13, 18 and 23, and
                // hexadecimal digits everywhere else.
                const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
                EXPECT_EQ(guid[i] == '-', hyphen) << i;
                // isxdigit gets the char as unsigned char, because passing a negative value to it
                // is undefined.
                EXPECT_TRUE(hyphen || std::isxdigit(static_cast<unsigned char>(guid[i]))) << i;
            }
        }
    }
}

} // namespace
} // namespace genicam_gen
