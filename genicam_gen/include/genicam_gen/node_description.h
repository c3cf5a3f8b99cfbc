#pragma once
// A typed, in-memory model of GenICam node descriptions: one plain record per node kind, filled
// by a program before any XML exists. Member names are the GenICam element (or attribute) names,
// and the member order of each record is the order in which the writer emits the elements.
//
// Texts hold UTF-8 bytes exactly as they go into the XML. An empty text means "absent" for the
// optional texts and for every single node reference (a member whose name starts with p).

#include <genicam/enums.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace genicam_gen {

// The enumerations of element values number their values as the node map's parsers do.
using yes_no = GenICam::YesNo_t;
using name_space = GenICam::NameSpace_t;
using merge_priority = GenICam::MergePriority_t;
using visibility = GenICam::Visibility_t;
using access_mode = GenICam::Access_t;
using caching_mode = GenICam::CachingMode_t;
using sign = GenICam::Sign_t;
using endianess = GenICam::Endianess_t;
using int_representation = GenICam::IntRepresentation_t;
using float_representation = GenICam::FloatRepresentation_t;
using display_notation = GenICam::DisplayNotation_t;
using slope = GenICam::Slope_t;
using standard_name_space = GenICam::StandardNameSpace_t;

enum class value_state : uint32_t { absent = 0, reference = 1, literal = 2 };

// A field that may be given as a literal element (<Value>) or as a reference to another node
// (<pValue>). In the reference state the literal is zero (or empty).
template <class T>
struct value_or_ref
{
    T value{};
    std::string ref;
    value_state state = value_state::absent;

    static value_or_ref of_value(T v) { return {std::move(v), {}, value_state::literal}; }
    static value_or_ref of_ref(std::string node) { return {T{}, std::move(node), value_state::reference}; }

    void set_value(T v) { *this = of_value(std::move(v)); }
    void set_ref(std::string node) { *this = of_ref(std::move(node)); }

    bool is_literal() const noexcept { return state == value_state::literal; }
    bool is_ref() const noexcept { return state == value_state::reference; }

    bool operator==(const value_or_ref&) const = default;
};

using name_list = std::vector<std::string>;

struct node_desc_base
{
    node_desc_base() = default;
    explicit node_desc_base(std::string name) : Name(std::move(name)) {}

    std::string Name;
    std::optional<name_space> NameSpace;
    std::optional<merge_priority> MergePriority;
    std::optional<yes_no> ExposeStatic;
    // Children of one "Extension" element: element name, text.
    std::vector<std::pair<std::string, std::string>> Extension;
    std::string ToolTip;
    std::string Description;
    std::string DisplayName;
    std::optional<visibility> Visibility;
    std::string DocuURL;
    std::optional<yes_no> IsDeprecated;
    std::optional<uint64_t> EventID;
    std::string pIsImplemented;
    std::string pIsAvailable;
    std::string pIsLocked;
    std::string pBlockPolling;
    std::optional<access_mode> ImposedAccessMode;
    name_list pError;
    std::string pAlias;
    std::string pCastAlias;

    bool operator==(const node_desc_base&) const = default;
};

struct pindex_desc
{
    std::string Node;
    std::optional<int64_t> Offset;
    std::string pOffset;

    bool operator==(const pindex_desc&) const = default;
};

// The part shared by IntReg, FloatReg, StringReg, MaskedIntReg and Register.
struct register_desc_base : node_desc_base
{
    using node_desc_base::node_desc_base;

    std::optional<yes_no> Streamable;
    // The builder appends the allocated address; only the first entry is bound.
    std::vector<int64_t> Address;
    name_list pAddress;
    std::vector<pindex_desc> pIndex;
    value_or_ref<uint64_t> Length;
    access_mode AccessMode = access_mode::RW;
    // Empty: the builder fills in its port, the writer writes "Device".
    std::string pPort;
    std::optional<caching_mode> Cachable;
    std::optional<uint64_t> PollingTime;
    name_list pInvalidator;

    bool operator==(const register_desc_base&) const = default;
};

struct port_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    value_or_ref<uint64_t> ChunkID;
    std::optional<yes_no> CacheChunkData;

    bool operator==(const port_desc&) const = default;
};

struct int_reg_desc : register_desc_base
{
    using register_desc_base::register_desc_base;

    std::optional<sign> Sign;
    endianess Endianess = endianess::LittleEndian;
    std::string Unit;
    std::optional<int_representation> Representation;
    name_list pSelected;

    bool operator==(const int_reg_desc&) const = default;
};

struct float_reg_desc : register_desc_base
{
    using register_desc_base::register_desc_base;

    endianess Endianess = endianess::LittleEndian;
    std::string Unit;
    std::optional<float_representation> Representation;
    std::optional<display_notation> DisplayNotation;
    std::optional<int64_t> DisplayPrecision;

    bool operator==(const float_reg_desc&) const = default;
};

struct string_reg_desc : register_desc_base
{
    using register_desc_base::register_desc_base;

    bool operator==(const string_reg_desc&) const = default;
};

struct lsb_msb
{
    uint64_t LSB = 0;
    uint64_t MSB = 0;

    bool operator==(const lsb_msb&) const = default;
};

// A single "Bit" (alternative 0) or an "LSB"/"MSB" pair.
using bit_range = std::variant<uint64_t, lsb_msb>;

struct masked_int_reg_desc : register_desc_base
{
    using register_desc_base::register_desc_base;

    bit_range Bits;
    std::optional<sign> Sign;
    endianess Endianess = endianess::LittleEndian;
    std::string Unit;
    std::optional<int_representation> Representation;
    name_list pSelected;

    bool operator==(const masked_int_reg_desc&) const = default;
};

struct register_desc : register_desc_base
{
    using register_desc_base::register_desc_base;

    bool operator==(const register_desc&) const = default;
};

struct boolean_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    std::optional<yes_no> Streamable;
    value_or_ref<bool> Value;
    std::optional<int64_t> OnValue;
    std::optional<int64_t> OffValue;
    name_list pSelected;

    bool operator==(const boolean_desc&) const = default;
};

struct string_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    std::optional<yes_no> Streamable;
    value_or_ref<std::string> Value;

    bool operator==(const string_desc&) const = default;
};

struct command_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    value_or_ref<int64_t> Value = value_or_ref<int64_t>::of_value(0);
    value_or_ref<int64_t> CommandValue = value_or_ref<int64_t>::of_value(1);
    std::optional<uint64_t> PollingTime;

    bool operator==(const command_desc&) const = default;
};

struct integer_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    std::optional<yes_no> Streamable;
    name_list pValueCopy; // written before Value
    value_or_ref<int64_t> Value;
    name_list pValueCopyTrailing; // written after Value
    value_or_ref<int64_t> Min;
    value_or_ref<int64_t> Max;
    value_or_ref<int64_t> Inc;
    std::string Unit;
    std::optional<int_representation> Representation;
    std::vector<int64_t> ValidValueSet;
    name_list pSelected;

    bool operator==(const integer_desc&) const = default;
};

struct float_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    std::optional<yes_no> Streamable;
    value_or_ref<double> Value;
    value_or_ref<double> Min;
    value_or_ref<double> Max;
    value_or_ref<double> Inc;
    std::string Unit;
    std::optional<float_representation> Representation;
    std::optional<display_notation> DisplayNotation;
    std::optional<int64_t> DisplayPrecision;

    bool operator==(const float_desc&) const = default;
};

// An entry of an Enumeration; not a node kind of its own.
struct enum_entry_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    int64_t Value = 0;
    std::optional<double> NumericValue;
    std::string Symbolic;
    std::optional<yes_no> IsSelfClearing;

    bool operator==(const enum_entry_desc&) const = default;
};

struct enumeration_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    std::optional<yes_no> Streamable;
    std::vector<enum_entry_desc> EnumEntry;
    value_or_ref<int64_t> Value;
    name_list pSelected;
    std::optional<uint64_t> PollingTime;

    bool operator==(const enumeration_desc&) const = default;
};

struct category_desc : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    name_list pFeature; // display order

    bool operator==(const category_desc&) const = default;
};

struct formula_variable
{
    std::string Name;
    std::string Node;

    bool operator==(const formula_variable&) const = default;
};

template <class T = int64_t>
struct formula_constant
{
    std::string Name;
    T Value{};

    bool operator==(const formula_constant&) const = default;
};

struct formula_expression
{
    std::string Name;
    std::string Text;

    bool operator==(const formula_expression&) const = default;
};

// The part the converters and SwissKnives share; C is the type of their constants.
template <class C>
struct formula_desc_base : node_desc_base
{
    using node_desc_base::node_desc_base;

    name_list pInvalidator;
    std::optional<yes_no> Streamable;
    std::vector<formula_variable> pVariable;
    std::vector<formula_constant<C>> Constant;
    std::vector<formula_expression> Expression;

    bool operator==(const formula_desc_base&) const = default;
};

template <class C>
struct converter_desc_base : formula_desc_base<C>
{
    using formula_desc_base<C>::formula_desc_base;

    std::string FormulaTo;
    std::string FormulaFrom;
    std::string pValue;
    std::string Unit;

    bool operator==(const converter_desc_base&) const = default;
};

template <class C>
struct swiss_knife_desc_base : formula_desc_base<C>
{
    using formula_desc_base<C>::formula_desc_base;

    std::string Formula;
    std::string Unit;

    bool operator==(const swiss_knife_desc_base&) const = default;
};

struct int_converter_desc : converter_desc_base<int64_t>
{
    using converter_desc_base::converter_desc_base;

    std::optional<int_representation> Representation;
    std::optional<slope> Slope;

    bool operator==(const int_converter_desc&) const = default;
};

struct converter_desc : converter_desc_base<double>
{
    using converter_desc_base::converter_desc_base;

    std::optional<float_representation> Representation;
    std::optional<display_notation> DisplayNotation;
    std::optional<int64_t> DisplayPrecision;
    std::optional<slope> Slope;
    std::optional<yes_no> IsLinear;

    bool operator==(const converter_desc&) const = default;
};

struct int_swiss_knife_desc : swiss_knife_desc_base<int64_t>
{
    using swiss_knife_desc_base::swiss_knife_desc_base;

    std::optional<int_representation> Representation;

    bool operator==(const int_swiss_knife_desc&) const = default;
};

struct swiss_knife_desc : swiss_knife_desc_base<double>
{
    using swiss_knife_desc_base::swiss_knife_desc_base;

    std::optional<float_representation> Representation;
    std::optional<display_notation> DisplayNotation;
    std::optional<int64_t> DisplayPrecision;

    bool operator==(const swiss_knife_desc&) const = default;
};

// The index of the active alternative is the node kind.
using node_description =
    std::variant<port_desc, int_reg_desc, float_reg_desc, string_reg_desc, masked_int_reg_desc, register_desc,
                 boolean_desc, string_desc, command_desc, integer_desc, float_desc, enumeration_desc, category_desc,
                 int_converter_desc, converter_desc, int_swiss_knife_desc, swiss_knife_desc>;

namespace detail {
template <class T, class Variant>
struct is_alternative : std::false_type
{
};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)>
{
};

template <class T, class Variant>
struct index_of;
template <class T, class... Ts>
struct index_of<T, std::variant<Ts...>>
{
    static constexpr size_t value = [] {
        constexpr bool matches[] = {std::is_same_v<T, Ts>...};
        size_t i = 0;
        while (!matches[i]) {
            ++i;
        }
        return i;
    }();
};
} // namespace detail

// One of the seventeen record types.
template <class T>
concept node_record = detail::is_alternative<T, node_description>::value;

// The node kind of a record type: its index in node_description.
template <node_record T>
inline constexpr size_t kind_of = detail::index_of<T, node_description>::value;

// Records in document order; pointers to records stay valid while more are appended.
using node_list = std::list<node_description>;

// 36 characters in the 8-4-4-4-12 form, no terminator.
using guid_text = std::array<char, 36>;

// The first 36 characters of the text; a shorter (or null) text gives 36 zero bytes.
guid_text make_guid_text(const char* text) noexcept;

// The root element's attributes.
struct document_info
{
    // ModelName "M", VendorName "V", version 1.0.0 and two fixed GUIDs.
    document_info();
    // The same with ModelName "TestModel" and VendorName "TestVendor".
    static document_info for_tests();

    std::string ModelName;
    std::string VendorName;
    std::string ToolTip;
    standard_name_space StandardNameSpace = standard_name_space::None;
    uint64_t MajorVersion = 1;
    uint64_t MinorVersion = 0;
    uint64_t SubMinorVersion = 0;
    guid_text ProductGuid{};
    guid_text VersionGuid{};

    bool operator==(const document_info&) const = default;
};

// An entry with Name, DisplayName and Value set, all else default.
enum_entry_desc make_enum_entry(std::string name, std::string display_name, int64_t value);
enum_entry_desc make_enum_entry_from_name(std::string name);
// Constructs the entry in the slot, destroying any entry it held.
enum_entry_desc& make_enum_entry_from_name(std::optional<enum_entry_desc>& slot, std::string name);

// Each appends to the Enumeration's entries and returns the new entry (valid until the list
// grows). Without a value, the entry's Value is the number of entries before it.
enum_entry_desc* add_enum_entry(enumeration_desc& enumeration, std::string name, std::string display_name);
enum_entry_desc* add_enum_entry(enumeration_desc& enumeration, std::string name, std::string display_name,
                                int64_t value);
// An entry for a PFNC pixel format: Name and DisplayName are its PFNC name, ToolTip and
// Description its description, Value the code. Nothing for a code without name or description.
std::optional<enum_entry_desc> make_pfnc_enum_entry(uint32_t pixel_format);
// The entry of make_pfnc_enum_entry; null (nothing appended) for a code without name.
enum_entry_desc* add_pfnc_enum_entry(enumeration_desc& enumeration, uint32_t pixel_format);

// Appends the name unless the list already holds it (names compare byte for byte).
void add_feature(category_desc& category, std::string_view name);
void add_features(category_desc& category, std::initializer_list<std::string_view> names);
void add_features(category_desc& category, const std::vector<std::string>& names);

} // namespace genicam_gen
