/*
 * Builds GenICam-style register-description XML from node records and serializes it to text.
 * build_xml_document adds the declaration and a RegisterDescription root through
 * write_document_header, then one element per record through write_node_description. That function
 * uses std::visit to pick a per-kind overload. Each overload first renames and clears its element
 * through write_common_node_elements, then appends the kind's children in a fixed order that
 * xml_reader.cpp reads back. Appends and sets go through require, so pugixml running out of memory
 * throws bad_alloc rather than leaving elements out. Enum values become text through word tables
 * indexed by the underlying value. Further helpers build a document URL from a size and hash and
 * write text files.
 */
#include <genicam_gen/xml_writer.h>

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <new>
#include <type_traits>

namespace genicam_gen {
namespace {

// Written by write_document_header as the root's xmlns, xmlns:xsi and xsi:schemaLocation
// attributes.
constexpr const char* genapi_namespace = "http://www.genicam.org/GenApi/Version_1_1";
constexpr const char* schema_instance_namespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* schema_location =
    "http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd";

// pugixml reports memory exhaustion by empty handles and false results; a description with
// silently missing elements must never come out of here.
void require(bool ok)
{
    if (!ok) {
        throw std::bad_alloc();
    }
}

pugi::xml_node add_element(pugi::xml_node parent, const char* name)
{
    // pugixml returns an empty handle when the child cannot be allocated, which require turns into
    // bad_alloc.
    auto element = parent.append_child(name);
    require(!element.empty());
    return element;
}

pugi::xml_node add_text(pugi::xml_node parent, const char* name, std::string_view text)
{
    auto element = add_element(parent, name);
    // Set with an explicit length, so the view need not be null-terminated.
    require(element.text().set(text.data(), text.size()));
    return element;
}

void add_attribute(pugi::xml_node element, const char* name, std::string_view value)
{
    auto attribute = element.append_attribute(name);
    // && short-circuits, so set_value is never called on an empty attribute handle.
    require(!attribute.empty() && attribute.set_value(value.data(), value.size()));
}

void add_optional_text(pugi::xml_node parent, const char* name, const std::string& text)
{
    // An empty string means absent, matching read_text on the reader side, which yields "" for a
    // missing child.
    if (!text.empty()) {
        add_text(parent, name, text);
    }
}

void add_list(pugi::xml_node parent, const char* name, const name_list& names)
{
    for (const auto& n : names) {
        add_text(parent, name, n);
    }
}

template <class E>
void add_enum(pugi::xml_node parent, const char* name, const std::optional<E>& value)
{
    // Nothing is written for nullopt. Otherwise to_text supplies the word from the enum's table.
    if (value) {
        add_text(parent, name, to_text(*value));
    }
}

// Number formats. fmt and to_chars never consult the C locale.
std::string signed_text(int64_t v)
{
    return fmt::format("{}", v);
}

std::string unsigned_text(uint64_t v)
{
    return fmt::format("{}", v);
}

std::string hex_text(uint64_t v)
{
    // Uppercase without a prefix, for example 255 becomes "FF". EventID and ChunkID use this form,
    // which the reader parses as hex.
    return fmt::format("{:X}", v);
}

std::string prefixed_hex_text(uint64_t v)
{
    // For example, 255 becomes "0xFF".
    return fmt::format("0x{:X}", v);
}

// Negative addresses and offsets stay readable as such.
std::string address_text(int64_t v)
{
    // For example, -16 becomes "-16" and 16 becomes "0x10".
    return v < 0 ? signed_text(v) : prefixed_hex_text(static_cast<uint64_t>(v));
}

std::string double_text(double v, std::chars_format format, int precision)
{
    // The longest text: "%f" of -DBL_MAX, 309 digits, a point and 6 decimals.
    std::array<char, 400> buffer;
    // A to_chars failure, such as a buffer that is too short, yields an empty string rather than a
    // partial number.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, format, precision);
    return ec == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

// printf "%.17g"
std::string general_text(double v)
{
    // Seventeen significant digits are enough to recover any double exactly. For example, 0.1
    // becomes "0.10000000000000001".
    return double_text(v, std::chars_format::general, 17);
}

// printf "%f"
std::string fixed_text(double v)
{
    // Six decimals, for example 0.5 becomes "0.500000". Digits beyond the sixth decimal are
    // rounded away.
    return double_text(v, std::chars_format::fixed, 6);
}

// The literal_text overloads are chosen by the value_or_ref's T in the two-argument add_value.
std::string literal_text(int64_t v)
{
    return signed_text(v);
}

std::string literal_text(double v)
{
    return general_text(v);
}

std::string literal_text(bool v)
{
    // Written as "1" or "0", which bool_literal reads back as nonzero or zero.
    return v ? "1" : "0";
}

const std::string& literal_text(const std::string& v)
{
    return v;
}

template <class T, class Format>
void add_optional_number(pugi::xml_node parent, const char* name, const std::optional<T>& value, Format format)
{
    if (value) {
        add_text(parent, name, format(*value));
    }
}

// <Name>literal</Name> or <pName>node</pName>; nothing when absent.
template <class T, class Format>
void add_value(pugi::xml_node parent, std::string_view name, const value_or_ref<T>& field, Format format)
{
    // A literal is checked first. A field that is neither literal nor reference writes nothing.
    if (field.is_literal()) {
        add_text(parent, std::string(name).c_str(), format(field.value));
    } else if (field.is_ref()) {
        // The reference form prefixes "p", for example "Value" becomes "pValue", which mirrors
        // read_value.
        add_text(parent, fmt::format("p{}", name).c_str(), field.ref);
    }
}

template <class T>
void add_value(pugi::xml_node parent, std::string_view name, const value_or_ref<T>& field)
{
    add_value(parent, name, field, [](const T& v) { return literal_text(v); });
}

void add_named_text(pugi::xml_node parent, const char* name, const std::string& attribute, std::string_view text)
{
    // Writes the element text first and then adds the Name attribute to that same element.
    add_attribute(add_text(parent, name, text), "Name", attribute);
}

// Integer constants in signed decimal, floating ones as printf "%f".
std::string constant_text(int64_t v)
{
    // The constant_text overloads are chosen by the formula's constant type C.
    return signed_text(v);
}

std::string constant_text(double v)
{
    return fixed_text(v);
}

// The two elements most kinds start with after the common part.
template <class Record>
void add_invalidators_and_streamable(pugi::xml_node element, const Record& record)
{
    // Port and Command skip this helper because they write no Streamable.
    add_list(element, "pInvalidator", record.pInvalidator);
    add_enum(element, "Streamable", record.Streamable);
}

// Common part, pInvalidator, Streamable and the formula's variables, constants and expressions.
template <class C>
void write_formula_head(pugi::xml_node element, std::string_view element_name, const formula_desc_base<C>& record)
{
    // The formula head writes the common part itself, so the converter and swiss-knife overloads
    // do not call write_common_node_elements again.
    write_common_node_elements(element, element_name, record);
    add_invalidators_and_streamable(element, record);
    for (const auto& v : record.pVariable) {
        add_named_text(element, "pVariable", v.Name, v.Node);
    }
    for (const auto& c : record.Constant) {
        add_named_text(element, "Constant", c.Name, constant_text(c.Value));
    }
    for (const auto& e : record.Expression) {
        add_named_text(element, "Expression", e.Name, e.Text);
    }
}

// The formulas are written even when empty.
template <class C>
void write_converter_head(pugi::xml_node element, std::string_view element_name, const converter_desc_base<C>& record)
{
    write_formula_head(element, element_name, record);
    add_text(element, "FormulaTo", record.FormulaTo);
    add_text(element, "FormulaFrom", record.FormulaFrom);
    // pValue and Unit are left out when empty, which the reader turns back into empty strings.
    add_optional_text(element, "pValue", record.pValue);
    add_optional_text(element, "Unit", record.Unit);
}

template <class C>
void write_swiss_knife_head(pugi::xml_node element, std::string_view element_name,
                            const swiss_knife_desc_base<C>& record)
{
    write_formula_head(element, element_name, record);
    // Formula is always written, even when empty, while Unit is optional.
    add_text(element, "Formula", record.Formula);
    add_optional_text(element, "Unit", record.Unit);
}

// What IntReg and MaskedIntReg write after the register block (and the bits).
template <class Record>
void write_integer_register_tail(pugi::xml_node element, const Record& record)
{
    add_enum(element, "Sign", record.Sign);
    // Endianess is always written, with no optional form, matching the reader's read_required.
    add_text(element, "Endianess", to_text(record.Endianess));
    add_optional_text(element, "Unit", record.Unit);
    add_enum(element, "Representation", record.Representation);
    add_list(element, "pSelected", record.pSelected);
}

// Element texts by value.
constexpr std::array<std::string_view, 2> yes_no_words{"Yes", "No"};
constexpr std::array<std::string_view, 2> name_space_words{"Custom", "Standard"};
constexpr std::array<std::string_view, 3> merge_priority_words{"-1", "0", "+1"};
constexpr std::array<std::string_view, 4> visibility_words{"Beginner", "Expert", "Guru", "Invisible"};
constexpr std::array<std::string_view, 3> access_mode_words{"RW", "RO", "WO"};
constexpr std::array<std::string_view, 3> caching_mode_words{"WriteThrough", "WriteAround", "NoCache"};
constexpr std::array<std::string_view, 2> sign_words{"Signed", "Unsigned"};
constexpr std::array<std::string_view, 2> endianess_words{"LittleEndian", "BigEndian"};
constexpr std::array<std::string_view, 7> int_representation_words{
    "Linear", "Logarithmic", "Boolean", "PureNumber", "HexNumber", "IPV4Address", "MACAddress"};
constexpr std::array<std::string_view, 3> float_representation_words{"Linear", "Logarithmic", "PureNumber"};
constexpr std::array<std::string_view, 3> display_notation_words{"Automatic", "Fixed", "Scientific"};
constexpr std::array<std::string_view, 4> slope_words{"Increasing", "Decreasing", "Varying", "Automatic"};
constexpr std::array<std::string_view, 7> standard_name_space_words{
    "None", "IIDC", "GEV", "CL", "U3V", "CXP", "CLHS"};

template <class E, size_t N>
constexpr std::string_view text_of(const std::array<std::string_view, N>& words, E value) noexcept
{
    // Enumerators map to words by their underlying value, so each table's order must follow its
    // enum's declaration order. A value past the table gives an empty text.
    const auto index = static_cast<std::underlying_type_t<E>>(value);
    return index < N ? words[index] : std::string_view{};
}

} // namespace

// Each to_text is a lookup in the matching word table. For example, access mode index 1 gives
// "RO".
std::string_view to_text(yes_no value) noexcept { return text_of(yes_no_words, value); }
std::string_view to_text(name_space value) noexcept { return text_of(name_space_words, value); }
std::string_view to_text(merge_priority value) noexcept { return text_of(merge_priority_words, value); }
std::string_view to_text(visibility value) noexcept { return text_of(visibility_words, value); }
std::string_view to_text(access_mode value) noexcept { return text_of(access_mode_words, value); }
std::string_view to_text(caching_mode value) noexcept { return text_of(caching_mode_words, value); }
std::string_view to_text(sign value) noexcept { return text_of(sign_words, value); }
std::string_view to_text(endianess value) noexcept { return text_of(endianess_words, value); }
std::string_view to_text(int_representation value) noexcept { return text_of(int_representation_words, value); }
std::string_view to_text(float_representation value) noexcept { return text_of(float_representation_words, value); }
std::string_view to_text(display_notation value) noexcept { return text_of(display_notation_words, value); }
std::string_view to_text(slope value) noexcept { return text_of(slope_words, value); }
std::string_view to_text(standard_name_space value) noexcept { return text_of(standard_name_space_words, value); }

// Turns arbitrary text into an element-name-like token. Every byte outside A-Z, a-z, 0-9 and '_'
// becomes '_', and a 'z' is put in front when the first byte is not a letter. For example, "3D
// Cam" becomes "z3D_Cam". Each byte of a multi-byte character becomes its own '_'.
std::string make_xml_identifier(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::string id;
    // The one extra byte leaves room for the possible 'z' prefix.
    id.reserve(text.size() + 1);
    if (!is_letter(text.front())) {
        id.push_back('z');
    }
    for (char c : text) {
        id.push_back(is_letter(c) || (c >= '0' && c <= '9') || c == '_' ? c : '_');
    }
    return id;
}

void write_document_header(pugi::xml_node element, const document_info& header)
{
    // Clears the element first, so calling this on an element that is already filled rewrites it
    // instead of adding to it.
    element.remove_attributes();
    element.remove_children();
    require(element.set_name("RegisterDescription"));
    // ModelName and VendorName pass through make_xml_identifier, while ToolTip is written as given
    // and only when non-empty.
    add_attribute(element, "ModelName", make_xml_identifier(header.ModelName));
    add_attribute(element, "VendorName", make_xml_identifier(header.VendorName));
    if (!header.ToolTip.empty()) {
        add_attribute(element, "ToolTip", header.ToolTip);
    }
    add_attribute(element, "StandardNameSpace", to_text(header.StandardNameSpace));
    // The schema version is fixed at 1.1.0, the same version make_document_url puts into its
    // query.
    add_attribute(element, "SchemaMajorVersion", "1");
    add_attribute(element, "SchemaMinorVersion", "1");
    add_attribute(element, "SchemaSubMinorVersion", "0");
    add_attribute(element, "MajorVersion", unsigned_text(header.MajorVersion));
    add_attribute(element, "MinorVersion", unsigned_text(header.MinorVersion));
    add_attribute(element, "SubMinorVersion", unsigned_text(header.SubMinorVersion));
    // The GUIDs are written as raw characters from their containers, without any formatting.
    add_attribute(element, "ProductGuid", {header.ProductGuid.data(), header.ProductGuid.size()});
    add_attribute(element, "VersionGuid", {header.VersionGuid.data(), header.VersionGuid.size()});
    add_attribute(element, "xmlns", genapi_namespace);
    add_attribute(element, "xmlns:xsi", schema_instance_namespace);
    add_attribute(element, "xsi:schemaLocation", schema_location);
}

void write_common_node_elements(pugi::xml_node element, std::string_view element_name, const node_desc_base& record)
{
    // Attributes and children are removed first, so the element keeps only what this record
    // describes. The name attribute is always written, even when empty.
    element.remove_attributes();
    element.remove_children();
    require(element.set_name(std::string(element_name).c_str()));
    add_attribute(element, "Name", record.Name);
    if (record.NameSpace) {
        add_attribute(element, "NameSpace", to_text(*record.NameSpace));
    }
    if (record.MergePriority) {
        add_attribute(element, "MergePriority", to_text(*record.MergePriority));
    }
    if (record.ExposeStatic) {
        add_attribute(element, "ExposeStatic", to_text(*record.ExposeStatic));
    }
    if (!record.Extension.empty()) {
        // Each extension entry becomes a child named by its stored name and holding its text.
        auto extension = add_element(element, "Extension");
        for (const auto& [name, text] : record.Extension) {
            add_text(extension, name.c_str(), text);
        }
    }
    add_optional_text(element, "ToolTip", record.ToolTip);
    add_optional_text(element, "Description", record.Description);
    add_optional_text(element, "DisplayName", record.DisplayName);
    add_enum(element, "Visibility", record.Visibility);
    add_optional_text(element, "DocuURL", record.DocuURL);
    add_enum(element, "IsDeprecated", record.IsDeprecated);
    // EventID is written in hex without "0x", which the reader's parse_hex_uint64 reads back.
    add_optional_number(element, "EventID", record.EventID, hex_text);
    add_optional_text(element, "pIsImplemented", record.pIsImplemented);
    add_optional_text(element, "pIsAvailable", record.pIsAvailable);
    add_optional_text(element, "pIsLocked", record.pIsLocked);
    add_optional_text(element, "pBlockPolling", record.pBlockPolling);
    add_enum(element, "ImposedAccessMode", record.ImposedAccessMode);
    add_list(element, "pError", record.pError);
    add_optional_text(element, "pAlias", record.pAlias);
    add_optional_text(element, "pCastAlias", record.pCastAlias);
}

void write_register_elements(pugi::xml_node element, const register_desc_base& record)
{
    add_enum(element, "Streamable", record.Streamable);
    // Addresses are written in list order, negative ones in decimal and the rest in "0x" hex.
    for (int64_t address : record.Address) {
        add_text(element, "Address", address_text(address));
    }
    add_list(element, "pAddress", record.pAddress);
    for (const auto& index : record.pIndex) {
        // Offset is written only when set, and pOffset only when non-empty.
        auto index_element = add_text(element, "pIndex", index.Node);
        if (index.Offset) {
            add_attribute(index_element, "Offset", address_text(*index.Offset));
        }
        if (!index.pOffset.empty()) {
            add_attribute(index_element, "pOffset", index.pOffset);
        }
    }
    // With no Address, pAddress or pIndex, a literal Address of "0x0" is written.
    if (record.Address.empty() && record.pAddress.empty() && record.pIndex.empty()) {
        add_text(element, "Address", prefixed_hex_text(0));
    }
    // Always written: a Length never set is the literal 0.
    if (record.Length.is_ref()) {
        add_text(element, "pLength", record.Length.ref);
    } else {
        add_text(element, "Length", unsigned_text(record.Length.value));
    }
    add_text(element, "AccessMode", to_text(record.AccessMode));
    // An empty pPort is written as "Device".
    add_text(element, "pPort", record.pPort.empty() ? std::string_view("Device") : std::string_view(record.pPort));
    add_enum(element, "Cachable", record.Cachable);
    add_optional_number(element, "PollingTime", record.PollingTime, unsigned_text);
    add_list(element, "pInvalidator", record.pInvalidator);
}

void write_node_description(pugi::xml_node element, const port_desc& record)
{
    write_common_node_elements(element, "Port", record);
    add_list(element, "pInvalidator", record.pInvalidator);
    // Port writes its invalidators itself and has no Streamable.
    add_value(element, "ChunkID", record.ChunkID, hex_text);
    add_enum(element, "CacheChunkData", record.CacheChunkData);
}

void write_node_description(pugi::xml_node element, const int_reg_desc& record)
{
    write_common_node_elements(element, "IntReg", record);
    write_register_elements(element, record);
    write_integer_register_tail(element, record);
}

void write_node_description(pugi::xml_node element, const masked_int_reg_desc& record)
{
    write_common_node_elements(element, "MaskedIntReg", record);
    write_register_elements(element, record);
    // A single bit is written as Bit, and a range as LSB and MSB, all in "0x" hex.
    if (const auto* bit = std::get_if<uint64_t>(&record.Bits)) {
        add_text(element, "Bit", prefixed_hex_text(*bit));
    } else {
        const auto& range = std::get<lsb_msb>(record.Bits);
        add_text(element, "LSB", prefixed_hex_text(range.LSB));
        add_text(element, "MSB", prefixed_hex_text(range.MSB));
    }
    write_integer_register_tail(element, record);
}

void write_node_description(pugi::xml_node element, const float_reg_desc& record)
{
    write_common_node_elements(element, "FloatReg", record);
    write_register_elements(element, record);
    // FloatReg writes Endianess after the register block and then its own float tail, without the
    // integer Sign and pSelected.
    add_text(element, "Endianess", to_text(record.Endianess));
    add_optional_text(element, "Unit", record.Unit);
    add_enum(element, "Representation", record.Representation);
    add_enum(element, "DisplayNotation", record.DisplayNotation);
    add_optional_number(element, "DisplayPrecision", record.DisplayPrecision, signed_text);
}

void write_node_description(pugi::xml_node element, const string_reg_desc& record)
{
    write_common_node_elements(element, "StringReg", record);
    write_register_elements(element, record);
}

void write_node_description(pugi::xml_node element, const register_desc& record)
{
    write_common_node_elements(element, "Register", record);
    write_register_elements(element, record);
}

void write_node_description(pugi::xml_node element, const boolean_desc& record)
{
    write_common_node_elements(element, "Boolean", record);
    add_invalidators_and_streamable(element, record);
    // The Boolean literal is written as "1" or "0" through literal_text(bool).
    add_value(element, "Value", record.Value);
    add_optional_number(element, "OnValue", record.OnValue, signed_text);
    add_optional_number(element, "OffValue", record.OffValue, signed_text);
    add_list(element, "pSelected", record.pSelected);
}

void write_node_description(pugi::xml_node element, const string_desc& record)
{
    write_common_node_elements(element, "String", record);
    add_invalidators_and_streamable(element, record);
    add_value(element, "Value", record.Value);
}

void write_node_description(pugi::xml_node element, const command_desc& record)
{
    write_common_node_elements(element, "Command", record);
    add_list(element, "pInvalidator", record.pInvalidator);
    add_value(element, "Value", record.Value);
    add_value(element, "CommandValue", record.CommandValue);
    // Command writes no Streamable, and its values use the integer literal_text.
    add_optional_number(element, "PollingTime", record.PollingTime, unsigned_text);
}

void write_node_description(pugi::xml_node element, const integer_desc& record)
{
    write_common_node_elements(element, "Integer", record);
    add_invalidators_and_streamable(element, record);
    // The copies are split around Value so that pValueCopy lands before it and pValueCopyTrailing
    // after it. These are the two positions read_integer_value collects from.
    add_list(element, "pValueCopy", record.pValueCopy);
    add_value(element, "Value", record.Value);
    add_list(element, "pValueCopy", record.pValueCopyTrailing);
    add_value(element, "Min", record.Min);
    add_value(element, "Max", record.Max);
    add_value(element, "Inc", record.Inc);
    add_optional_text(element, "Unit", record.Unit);
    add_enum(element, "Representation", record.Representation);
    if (!record.ValidValueSet.empty()) {
        // The values are joined with ';', for example {1, 2, 5} becomes "1;2;5". Nothing is
        // written for an empty set.
        add_text(element, "ValidValueSet", fmt::format("{}", fmt::join(record.ValidValueSet, ";")));
    }
    add_list(element, "pSelected", record.pSelected);
}

void write_node_description(pugi::xml_node element, const float_desc& record)
{
    write_common_node_elements(element, "Float", record);
    add_invalidators_and_streamable(element, record);
    add_value(element, "Value", record.Value);
    add_value(element, "Min", record.Min);
    add_value(element, "Max", record.Max);
    add_value(element, "Inc", record.Inc);
    add_optional_text(element, "Unit", record.Unit);
    add_enum(element, "Representation", record.Representation);
    add_enum(element, "DisplayNotation", record.DisplayNotation);
    add_optional_number(element, "DisplayPrecision", record.DisplayPrecision, signed_text);
}

void write_node_description(pugi::xml_node element, const enumeration_desc& record)
{
    write_common_node_elements(element, "Enumeration", record);
    add_invalidators_and_streamable(element, record);
    for (const auto& entry : record.EnumEntry) {
        // add_element creates the child, and write_common_node_elements then clears it, renames it
        // EnumEntry and writes the entry's Name attribute and common part.
        auto entry_element = add_element(element, "EnumEntry");
        write_common_node_elements(entry_element, "EnumEntry", entry);
        add_list(entry_element, "pInvalidator", entry.pInvalidator);
        // An entry's Value is always written, even when it is 0. NumericValue uses six decimals.
        add_text(entry_element, "Value", signed_text(entry.Value));
        add_optional_number(entry_element, "NumericValue", entry.NumericValue, fixed_text);
        add_optional_text(entry_element, "Symbolic", entry.Symbolic);
        add_enum(entry_element, "IsSelfClearing", entry.IsSelfClearing);
    }
    // The enumeration's own Value follows all its entries.
    add_value(element, "Value", record.Value);
    add_list(element, "pSelected", record.pSelected);
    add_optional_number(element, "PollingTime", record.PollingTime, unsigned_text);
}

void write_node_description(pugi::xml_node element, const category_desc& record)
{
    write_common_node_elements(element, "Category", record);
    add_list(element, "pInvalidator", record.pInvalidator);
    add_list(element, "pFeature", record.pFeature);
}

void write_node_description(pugi::xml_node element, const int_converter_desc& record)
{
    write_converter_head(element, "IntConverter", record);
    add_enum(element, "Representation", record.Representation);
    add_enum(element, "Slope", record.Slope);
}

void write_node_description(pugi::xml_node element, const converter_desc& record)
{
    write_converter_head(element, "Converter", record);
    add_enum(element, "Representation", record.Representation);
    add_enum(element, "DisplayNotation", record.DisplayNotation);
    add_optional_number(element, "DisplayPrecision", record.DisplayPrecision, signed_text);
    add_enum(element, "Slope", record.Slope);
    // Converter alone writes IsLinear, which the reader does not read back.
    add_enum(element, "IsLinear", record.IsLinear);
}

void write_node_description(pugi::xml_node element, const int_swiss_knife_desc& record)
{
    write_swiss_knife_head(element, "IntSwissKnife", record);
    add_enum(element, "Representation", record.Representation);
}

void write_node_description(pugi::xml_node element, const swiss_knife_desc& record)
{
    write_swiss_knife_head(element, "SwissKnife", record);
    add_enum(element, "Representation", record.Representation);
    add_enum(element, "DisplayNotation", record.DisplayNotation);
    add_optional_number(element, "DisplayPrecision", record.DisplayPrecision, signed_text);
}

void write_node_description(pugi::xml_node element, const node_description& record)
{
    // std::visit picks the overload for the record's alternative type.
    std::visit([&](const auto& r) { write_node_description(element, r); }, record);
}

namespace {

// Appends each chunk pugixml prints to a string owned by the caller. The string is held by
// reference, so it must outlive the writer.
class xml_string_writer final : public pugi::xml_writer
{
public:
    explicit xml_string_writer(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

} // namespace

std::string serialize_to_string(const pugi::xml_document& document)
{
    std::string text;
    xml_string_writer writer(text);
    // Indents with tabs and writes UTF-8. No byte-order mark is written because format_write_bom
    // is not among the flags.
    document.print(writer, "\t", pugi::format_indent, pugi::encoding_utf8, 0);
    return text;
}

std::string build_xml_document(const node_list& nodes, const document_info& header)
{
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    // A declaration node named "xml" with a version attribute prints as the XML declaration.
    require(!declaration.empty() && declaration.set_name("xml"));
    add_attribute(declaration, "version", "1.0");
    // The root is appended unnamed and gets its name and attributes from write_document_header.
    auto root = document.append_child(pugi::node_element);
    require(!root.empty());
    write_document_header(root, header);
    // One child element per record, in list order.
    for (const auto& record : nodes) {
        auto element = root.append_child(pugi::node_element);
        require(!element.empty());
        write_node_description(element, record);
    }
    return serialize_to_string(document);
}

uint64_t fnv1a_64(std::string_view bytes) noexcept
{
    // For each byte, the hash is first xored with the byte and then multiplied. Empty input
    // returns the initial value unchanged.
    uint64_t hash = 0xcbf29ce484222325;
    for (char c : bytes) {
        // The byte is cast to unsigned char so that a negative char does not sign-extend into the
        // upper bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3;
    }
    return hash;
}

std::string make_document_url(std::string_view name, uint64_t address, uint64_t size, uint64_t hash)
{
    // Values are written in uppercase hex without a prefix. For example, name "Cam", hash 0xAB,
    // address 0x1000 and size 512 give "local:Cam_AB.xml;1000;200?SchemaVersion=1.1.0".
    return fmt::format("local:{}_{:X}.xml;{:X};{:X}?SchemaVersion=1.1.0", name, hash, address, size);
}

std::string make_document_url(std::string_view name, uint64_t address, std::string_view xml)
{
    // Size and hash come from the exact XML text, so any change to that text changes the URL.
    return make_document_url(name, address, xml.size(), fnv1a_64(xml));
}

void write_text_file(const std::string& path, const char* text, size_t length)
{
    // Binary mode writes the bytes without newline translation. If the file cannot be opened,
    // nothing is written and no error is reported.
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text, 1, length, file);
        std::fclose(file);
    }
}

} // namespace genicam_gen
