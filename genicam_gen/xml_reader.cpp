/*
 * Reads GenICam-style node descriptions back from pugixml elements into the record types that
 * xml_writer.cpp writes out. parse_node_description looks up the element's tag in kind_names,
 * whose index is the node_description alternative index, and calls that index's entry in
 * kind_readers. Each entry runs parse_node_record: it builds the record from the Name attribute,
 * fills the common part with read_common, then runs the kind's read_fields overload, which may
 * refuse the element. The lookup helpers search groups through find_in_groups. Every public entry
 * point is noexcept, and a thrown exception becomes nullopt or false.
 */
#include <genicam_gen/xml_reader.h>

#include "group_walk.h"

// The node map's own XML value parsers: descriptions read back the way it reads them.
#include "impl/xml_parse_helper.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <array>
#include <string>
#include <variant>

namespace genicam_gen {
namespace {

using namespace GenICam::impl;

// Position i names variant alternative i, and both kind_of_element_name and kind_readers rely on
// that. For example, "Port" is index 0 and is read by parse_as_kind<0>, and "Float" is index 10
// and goes to kind_readers[10]. Reordering this list without reordering node_description would
// send elements to the wrong record type.
constexpr std::array<std::string_view, std::variant_size_v<node_description>> kind_names{
    "Port",    "IntReg",  "FloatReg",    "StringReg", "MaskedIntReg", "Register",     "Boolean",
    "String",  "Command", "Integer",     "Float",     "Enumeration",  "Category",     "IntConverter",
    "Converter", "IntSwissKnife", "SwissKnife"};

// pugixml's as_double is strtod, which reads "0.5" as 0 under a locale with a decimal comma.
// The same conversion in the C locale: leading blanks skipped, 0 for a text that is no number.
double text_as_double(const pugi::xml_node& child) noexcept
{
    // Created once, on the first call, as a function-local static, and reused for every later
    // conversion. newlocale signals failure with a null locale_t, which the next check tests for.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    const char* text = child.text().get();
    if (c_locale == locale_t{}) {
        // If the C locale could not be created, this falls back to the node map's own parser, and
        // a text it rejects becomes 0.
        return parse_double(text).value_or(0.0);
    }
    // When no number can be converted, strtod_l returns 0. A trailing unparsed rest is ignored
    // because no end pointer is requested.
    return ::strtod_l(text, nullptr, c_locale);
}

// The reading rules. Each takes the element whose children hold the field.

// The child's text; empty when the child is missing.
void read_text(const pugi::xml_node& element, const char* child, std::string& field)
{
    // A missing child is an empty pugixml handle whose text reads as "", so the field is cleared
    // rather than kept.
    field = child_text(element, child);
}

// Unchanged when the child is missing or empty.
void read_text_if_present(const pugi::xml_node& element, const char* child, std::string& field)
{
    // Empty text counts as missing, so a default the record already holds, for example from its
    // constructor, survives.
    if (const auto text = child_text(element, child); !text.empty()) {
        field = text;
    }
}

// One entry per child of that name, in document order.
void read_list(const pugi::xml_node& element, const char* child, name_list& list)
{
    // Appends to whatever the list already holds. A child with no text still adds an empty entry,
    // so the count of entries matches the count of children.
    for (const auto& item : element.children(child)) {
        list.emplace_back(element_text(item));
    }
}

// Absent when the child is missing or its text does not parse.
template <class T, class Parse>
void read_optional(const pugi::xml_node& element, const char* child, std::optional<T>& field, Parse parse)
{
    // Assigns unconditionally, unlike read_required, so a value already in the field is replaced
    // by the parse result even when that result is empty.
    field = parse(child_text(element, child));
}

// Unchanged when the child is missing or its text does not parse.
template <class T, class Parse>
void read_required(const pugi::xml_node& element, const char* child, T& field, Parse parse)
{
    // Only a successful parse touches the field, so a record default such as an access mode stays
    // in place.
    if (const auto value = parse(child_text(element, child))) {
        field = *value;
    }
}

// <X> gives the literal (converted from the child), else <pX> the referenced node's name; neither
// leaves the field unchanged.
template <class T, class Convert>
void read_value(const pugi::xml_node& element, std::string_view name, value_or_ref<T>& field, Convert convert)
{
    // Copied into a std::string because pugixml looks children up by null-terminated name.
    const std::string literal_name(name);
    // When both forms exist, the literal wins and the reference child is never looked at.
    if (const auto literal = element.child(literal_name.c_str())) {
        field.set_value(convert(literal));
        return;
    }
    // For example, "Min" becomes "pMin" and "Length" becomes "pLength".
    const std::string ref_name = "p" + literal_name;
    if (const auto ref = element.child(ref_name.c_str())) {
        field.set_ref(std::string(element_text(ref)));
    }
}

// Literal conversions of value_or_ref fields (0 for a text that does not parse).
int64_t llong_literal(const pugi::xml_node& child)
{
    // The converter for integer literals in value_or_ref fields and EnumEntry values.
    return child.text().as_llong();
}

double double_literal(const pugi::xml_node& child)
{
    return text_as_double(child);
}

bool bool_literal(const pugi::xml_node& child)
{
    // Read as an integer, and any nonzero value counts as true. This matches the "1" and "0" the
    // writer emits for bool literals.
    return child.text().as_llong() != 0;
}

std::string string_literal(const pugi::xml_node& child)
{
    return std::string(element_text(child));
}

// The parser is a template argument, so each parse_* helper becomes a plain converter usable by
// read_value. A text that does not parse becomes T{}, that is 0.
template <class T, std::optional<T> (*Parse)(std::string_view) noexcept>
T parsed_literal(const pugi::xml_node& child)
{
    return Parse(element_text(child)).value_or(T{});
}

// Attributes are parsed even when absent, in which case the parser receives an empty text.
// Children are looked up by name, so their order in the XML does not matter here.
void read_common(const pugi::xml_node& element, node_desc_base& r)
{
    r.NameSpace = parse_NameSpace(attribute_text(element, "NameSpace"));
    r.MergePriority = parse_MergePriority(attribute_text(element, "MergePriority"));
    r.ExposeStatic = parse_YesNo_t(attribute_text(element, "ExposeStatic"));
    // Child elements only: stray text or a comment would come back as an element without a name.
    for (const auto& item : element.child("Extension").children()) {
        if (item.type() == pugi::node_element) {
            // Each Extension entry pairs the child's tag with its text, in document order.
            r.Extension.emplace_back(item.name(), element_text(item));
        }
    }
    read_text(element, "ToolTip", r.ToolTip);
    read_text(element, "Description", r.Description);
    read_text(element, "DisplayName", r.DisplayName);
    read_optional(element, "Visibility", r.Visibility, parse_Visibility);
    read_text(element, "DocuURL", r.DocuURL);
    read_optional(element, "IsDeprecated", r.IsDeprecated, parse_YesNo_t);
    // EventID is read as hex, because the writer emits it with hex_text and no "0x" prefix.
    read_optional(element, "EventID", r.EventID, parse_hex_uint64);
    read_text_if_present(element, "pIsImplemented", r.pIsImplemented);
    read_text_if_present(element, "pIsAvailable", r.pIsAvailable);
    read_text_if_present(element, "pIsLocked", r.pIsLocked);
    read_text_if_present(element, "pBlockPolling", r.pBlockPolling);
    read_optional(element, "ImposedAccessMode", r.ImposedAccessMode, parse_Access_t);
    read_list(element, "pError", r.pError);
    read_text_if_present(element, "pAlias", r.pAlias);
    read_text_if_present(element, "pCastAlias", r.pCastAlias);
}

// Fills the register part that IntReg, MaskedIntReg, FloatReg, StringReg and Register share.
void read_register_block(const pugi::xml_node& element, register_desc_base& r)
{
    read_optional(element, "Streamable", r.Streamable, parse_YesNo_t);
    // An Address whose text does not parse is dropped without trace. The others keep their
    // document order.
    for (const auto& address : element.children("Address")) {
        if (const auto value = parse_int64(element_text(address))) {
            r.Address.push_back(*value);
        }
    }
    read_list(element, "pAddress", r.pAddress);
    for (const auto& index : element.children("pIndex")) {
        // Offset is optional and stays absent when the attribute is missing or does not parse.
        // pOffset becomes empty when its attribute is missing.
        r.pIndex.push_back({std::string(element_text(index)), parse_int64(attribute_text(index, "Offset")),
                            std::string(attribute_text(index, "pOffset"))});
    }
    // A literal Length that does not parse becomes 0. A pLength child stores the referenced node's
    // name instead.
    read_value(element, "Length", r.Length, parsed_literal<uint64_t, parse_uint64>);
    // AccessMode keeps the record's default when it is missing or unparsable, rather than becoming
    // absent.
    read_required(element, "AccessMode", r.AccessMode, parse_Access_t);
    // A missing pPort leaves the field as it was. The writer turns an empty pPort back into
    // "Device".
    read_text_if_present(element, "pPort", r.pPort);
    read_optional(element, "Cachable", r.Cachable, parse_CachingMode_t);
    read_optional(element, "PollingTime", r.PollingTime, parse_uint64);
    read_list(element, "pInvalidator", r.pInvalidator);
}

// pInvalidator and Streamable, which most value kinds read first.
template <class Record>
void read_invalidators_and_streamable(const pugi::xml_node& element, Record& r)
{
    read_list(element, "pInvalidator", r.pInvalidator);
    read_optional(element, "Streamable", r.Streamable, parse_YesNo_t);
}

template <class Record>
void read_integer_register_tail(const pugi::xml_node& element, Record& r)
{
    // Sign and Representation are optional, while Endianess keeps its default when missing. The
    // same tail serves IntReg and MaskedIntReg.
    read_optional(element, "Sign", r.Sign, parse_Sign_t);
    read_required(element, "Endianess", r.Endianess, parse_Endianess_t);
    read_text(element, "Unit", r.Unit);
    read_optional(element, "Representation", r.Representation, parse_IntRepresentation_t);
    read_list(element, "pSelected", r.pSelected);
}

// The unnamed second parameter is only a type tag. read_formula_variables passes C{}, so integer
// formulas parse their constants as int64 and floating ones as double.
std::optional<int64_t> parse_constant(std::string_view text, int64_t) noexcept
{
    return parse_int64(text);
}

std::optional<double> parse_constant(std::string_view text, double) noexcept
{
    return parse_double(text);
}

template <class C>
void read_formula_variables(const pugi::xml_node& element, formula_desc_base<C>& r)
{
    // Each variable pairs the Name attribute, the formula's symbol, with the element text, the
    // node it refers to.
    for (const auto& variable : element.children("pVariable")) {
        r.pVariable.push_back({std::string(attribute_text(variable, "Name")), std::string(element_text(variable))});
    }
    for (const auto& constant : element.children("Constant")) {
        // A Constant whose text does not parse for the formula's type is skipped, so the remaining
        // constants keep their order.
        if (const auto value = parse_constant(element_text(constant), C{})) {
            r.Constant.push_back({std::string(attribute_text(constant, "Name")), *value});
        }
    }
    for (const auto& expression : element.children("Expression")) {
        r.Expression.push_back(
            {std::string(attribute_text(expression, "Name")), std::string(element_text(expression))});
    }
}

// Shared head of converters and swiss knives: invalidators, Streamable, then the formula's
// variables, constants and expressions.
template <class Record>
void read_formula_head(const pugi::xml_node& element, Record& r)
{
    read_invalidators_and_streamable(element, r);
    read_formula_variables(element, r);
}

// Children with empty text do not count. For example, an empty <pIndex/> does not make Integer or
// Float refuse the element.
bool has_child_with_text(const pugi::xml_node& element, const char* child) noexcept
{
    return std::ranges::any_of(element.children(child),
                               [](const pugi::xml_node& c) { return !element_text(c).empty(); });
}

// The kind-specific fields after the common part; false when the kind refuses the element.

bool read_fields(const pugi::xml_node& element, port_desc& r)
{
    // Port reads no Streamable. Its ChunkID literal is hex without a prefix, matching the writer's
    // hex_text.
    read_list(element, "pInvalidator", r.pInvalidator);
    read_value(element, "ChunkID", r.ChunkID, parsed_literal<uint64_t, parse_hex_uint64>);
    read_optional(element, "CacheChunkData", r.CacheChunkData, parse_YesNo_t);
    return true;
}

bool read_fields(const pugi::xml_node& element, int_reg_desc& r)
{
    read_register_block(element, r);
    read_integer_register_tail(element, r);
    return true;
}

// MaskedIntReg reads the register block, then its bit selection, then the integer tail.
bool read_fields(const pugi::xml_node& element, masked_int_reg_desc& r)
{
    read_register_block(element, r);
    // A single Bit takes priority, and LSB and MSB are only consulted when no Bit parses.
    if (const auto bit = parse_uint64(child_text(element, "Bit"))) {
        r.Bits = *bit;
    } else {
        // For example, LSB 3 then MSB 7 first store 3 and then replace it with lsb_msb{3, 7}. With
        // LSB alone, Bits stays the single bit 3.
        if (const auto lsb = parse_uint64(child_text(element, "LSB"))) {
            r.Bits = *lsb;
        }
        if (const auto msb = parse_uint64(child_text(element, "MSB"))) {
            // std::get reads the LSB stored just before. If Bits holds no uint64_t, it throws, and
            // parse_node_record turns that into nullopt.
            r.Bits = lsb_msb{std::get<uint64_t>(r.Bits), *msb};
        }
    }
    read_integer_register_tail(element, r);
    return true;
}

// Unit to DisplayPrecision of FloatReg and Float.
template <class Record>
void read_float_tail(const pugi::xml_node& element, Record& r)
{
    // Unit is read unconditionally, so a missing Unit leaves it empty. The other three fields
    // become absent when missing.
    read_text(element, "Unit", r.Unit);
    read_optional(element, "Representation", r.Representation, parse_FloatRepresentation_t);
    read_optional(element, "DisplayNotation", r.DisplayNotation, parse_DisplayNotation_t);
    read_optional(element, "DisplayPrecision", r.DisplayPrecision, parse_int64);
}

bool read_fields(const pugi::xml_node& element, float_reg_desc& r)
{
    read_register_block(element, r);
    read_required(element, "Endianess", r.Endianess, parse_Endianess_t);
    read_float_tail(element, r);
    return true;
}

bool read_fields(const pugi::xml_node& element, string_reg_desc& r)
{
    read_register_block(element, r);
    return true;
}

bool read_fields(const pugi::xml_node& element, register_desc& r)
{
    read_register_block(element, r);
    return true;
}

bool read_fields(const pugi::xml_node& element, boolean_desc& r)
{
    read_invalidators_and_streamable(element, r);
    // The Boolean literal goes through bool_literal, so any nonzero text means true.
    read_value(element, "Value", r.Value, bool_literal);
    read_optional(element, "OnValue", r.OnValue, parse_int64);
    read_optional(element, "OffValue", r.OffValue, parse_int64);
    read_list(element, "pSelected", r.pSelected);
    return true;
}

bool read_fields(const pugi::xml_node& element, string_desc& r)
{
    read_invalidators_and_streamable(element, r);
    read_value(element, "Value", r.Value, string_literal);
    return true;
}

bool read_fields(const pugi::xml_node& element, command_desc& r)
{
    read_list(element, "pInvalidator", r.pInvalidator);
    // Value and CommandValue are each either an integer literal or, through pValue or
    // pCommandValue, a node name.
    read_value(element, "Value", r.Value, llong_literal);
    read_value(element, "CommandValue", r.CommandValue, llong_literal);
    read_optional(element, "PollingTime", r.PollingTime, parse_uint64);
    return true;
}

// <Value>, else <pValue> with the pValueCopy elements right before and right after it.
void read_integer_value(const pugi::xml_node& element, integer_desc& r)
{
    // A literal Value excludes pValue and every pValueCopy, which are then not read at all.
    if (const auto literal = element.child("Value")) {
        // A Value that does not parse is stored as the literal 0.
        r.Value.set_value(parse_int64(element_text(literal)).value_or(0));
        return;
    }
    const auto ref = element.child("pValue");
    if (!ref) {
        return;
    }
    const auto is_copy = [](const pugi::xml_node& n) { return std::string_view(n.name()) == "pValueCopy"; };
    // Walks backwards from pValue and stops at the first sibling that is not a pValueCopy. For
    // example, copies A, B, then pValue V, then copy C give pValueCopy {A, B}, the reference V and
    // pValueCopyTrailing {C}.
    for (auto copy = ref.previous_sibling(); copy && is_copy(copy); copy = copy.previous_sibling()) {
        r.pValueCopy.emplace_back(element_text(copy));
    }
    // The backward walk collects the copies last-first, and reversing restores document order.
    std::ranges::reverse(r.pValueCopy);
    r.Value.set_ref(std::string(element_text(ref)));
    // Only copies directly after pValue are collected. Any other element in between ends the walk.
    for (auto copy = ref.next_sibling(); copy && is_copy(copy); copy = copy.next_sibling()) {
        r.pValueCopyTrailing.emplace_back(element_text(copy));
    }
}

bool read_fields(const pugi::xml_node& element, integer_desc& r)
{
    // An Integer with an indexed pIndex is refused, so parse_node_record returns nullopt for it.
    if (has_child_with_text(element, "pIndex")) {
        return false;
    }
    read_invalidators_and_streamable(element, r);
    read_integer_value(element, r);
    read_value(element, "Min", r.Min, llong_literal);
    read_value(element, "Max", r.Max, llong_literal);
    read_value(element, "Inc", r.Inc, llong_literal);
    read_text(element, "Unit", r.Unit);
    read_optional(element, "Representation", r.Representation, parse_IntRepresentation_t);
    // Replaced wholesale with whatever parse_int64_list makes of the text, including when the
    // child is missing.
    r.ValidValueSet = parse_int64_list(child_text(element, "ValidValueSet"));
    read_list(element, "pSelected", r.pSelected);
    return true;
}

bool read_fields(const pugi::xml_node& element, float_desc& r)
{
    // A Float carrying pValueCopy or pIndex children with text is refused, so parse_node_record
    // returns nullopt for it.
    if (has_child_with_text(element, "pValueCopy") || has_child_with_text(element, "pIndex")) {
        return false;
    }
    read_invalidators_and_streamable(element, r);
    read_value(element, "Value", r.Value, double_literal);
    read_value(element, "Min", r.Min, double_literal);
    read_value(element, "Max", r.Max, double_literal);
    read_value(element, "Inc", r.Inc, double_literal);
    read_float_tail(element, r);
    return true;
}

bool read_fields(const pugi::xml_node& element, enumeration_desc& r)
{
    read_invalidators_and_streamable(element, r);
    for (const auto& item : element.children("EnumEntry")) {
        // Each entry takes its name from its own Name attribute and then gets the full common
        // part, the same as a node.
        auto& entry = r.EnumEntry.emplace_back(std::string(attribute_text(item, "Name")));
        read_common(item, entry);
        read_list(item, "pInvalidator", entry.pInvalidator);
        if (const auto value = item.child("Value")) {
            // A missing Value or NumericValue leaves the entry's default in place. A present one
            // that does not parse becomes 0.
            entry.Value = llong_literal(value);
        }
        if (const auto numeric = item.child("NumericValue")) {
            entry.NumericValue = double_literal(numeric);
        }
        read_text(item, "Symbolic", entry.Symbolic);
        read_optional(item, "IsSelfClearing", entry.IsSelfClearing, parse_YesNo_t);
    }
    // The enumeration's own Value is read after the entries, but child lookup by name makes this
    // order irrelevant.
    read_value(element, "Value", r.Value, llong_literal);
    read_list(element, "pSelected", r.pSelected);
    read_optional(element, "PollingTime", r.PollingTime, parse_uint64);
    return true;
}

bool read_fields(const pugi::xml_node& element, category_desc& r)
{
    read_list(element, "pInvalidator", r.pInvalidator);
    // pFeature keeps document order, which is the order the category lists its features in.
    read_list(element, "pFeature", r.pFeature);
    return true;
}

// Display notation, precision and IsLinear are not read back, although the writer writes them.
template <class Record>
void read_converter_head(const pugi::xml_node& element, Record& r)
{
    read_formula_head(element, r);
    read_text(element, "FormulaTo", r.FormulaTo);
    read_text(element, "FormulaFrom", r.FormulaFrom);
    read_text_if_present(element, "pValue", r.pValue);
    read_text(element, "Unit", r.Unit);
}

bool read_fields(const pugi::xml_node& element, int_converter_desc& r)
{
    // The converter representation is parsed as an integer representation here, and as a floating
    // one in the converter_desc overload.
    read_converter_head(element, r);
    read_optional(element, "Representation", r.Representation, parse_IntRepresentation_t);
    read_optional(element, "Slope", r.Slope, parse_Slope_t);
    return true;
}

bool read_fields(const pugi::xml_node& element, converter_desc& r)
{
    read_converter_head(element, r);
    read_optional(element, "Representation", r.Representation, parse_FloatRepresentation_t);
    read_optional(element, "Slope", r.Slope, parse_Slope_t);
    return true;
}

template <class Record>
void read_swiss_knife_head(const pugi::xml_node& element, Record& r)
{
    read_formula_head(element, r);
    // Formula is read unconditionally, so a missing child leaves it empty.
    read_text(element, "Formula", r.Formula);
    read_text(element, "Unit", r.Unit);
}

bool read_fields(const pugi::xml_node& element, int_swiss_knife_desc& r)
{
    read_swiss_knife_head(element, r);
    read_optional(element, "Representation", r.Representation, parse_IntRepresentation_t);
    return true;
}

bool read_fields(const pugi::xml_node& element, swiss_knife_desc& r)
{
    read_swiss_knife_head(element, r);
    read_optional(element, "Representation", r.Representation, parse_FloatRepresentation_t);
    return true;
}

} // namespace

std::optional<size_t> kind_of_element_name(std::string_view element_name) noexcept
{
    // A linear, case-sensitive search of kind_names. The returned index is also the variant
    // alternative index.
    const auto it = std::ranges::find(kind_names, element_name);
    if (it == kind_names.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(it - kind_names.begin());
}

std::string_view element_name_of_kind(size_t kind) noexcept
{
    // An index past the end of the table gives an empty view instead of failing.
    return kind < kind_names.size() ? kind_names[kind] : std::string_view{};
}

std::string_view attribute_text(const pugi::xml_node& element, const char* attribute) noexcept
{
    // pugixml yields "" for a missing attribute, so callers cannot tell absent from empty.
    return element.attribute(attribute).value();
}

std::string_view element_text(const pugi::xml_node& element) noexcept
{
    return element.text().get();
}

std::string_view child_text(const pugi::xml_node& element, const char* child) noexcept
{
    return element_text(element.child(child));
}

pugi::xml_node find_node_element(const pugi::xml_node& node, std::string_view name) noexcept
{
    // Matches any kind of element by its Name attribute, starting from search_root(node) rather
    // than from node itself.
    return find_in_groups(search_root(node),
                          [name](const pugi::xml_node& e) { return attribute_text(e, "Name") == name; });
}

pugi::xml_node find_typed_node_element(const pugi::xml_node& node, std::string_view element_name,
                                       std::string_view name) noexcept
{
    // Starts at node, not at its search root, and needs both the tag and the Name attribute to
    // match.
    return find_in_groups(node, [&](const pugi::xml_node& e) {
        return std::string_view(e.name()) == element_name && attribute_text(e, "Name") == name;
    });
}

pugi::xml_node find_category_listing(const pugi::xml_node& node, std::string_view feature) noexcept
{
    // Finds the first Category with any pFeature child whose text equals feature exactly.
    return find_in_groups(node, [feature](const pugi::xml_node& e) {
        return std::string_view(e.name()) == "Category" &&
               std::ranges::any_of(e.children("pFeature"),
                                   [feature](const pugi::xml_node& f) { return element_text(f) == feature; });
    });
}

std::optional<size_t> find_node_kind(const pugi::xml_node& node, std::string_view name) noexcept
{
    // Gives nullopt both when no element has that name and when the found element's tag is not a
    // known kind.
    const auto element = find_node_element(node, name);
    if (!element) {
        return std::nullopt;
    }
    return kind_of_element_name(element.name());
}

bool read_common_node_elements(const pugi::xml_node& element, node_desc_base& record) noexcept
{
    // Any exception, such as bad_alloc, becomes false, and the record may then already be partly
    // filled.
    try {
        read_common(element, record);
        return true;
    } catch (...) {
        return false;
    }
}

bool read_register_elements(const pugi::xml_node& element, register_desc_base& record) noexcept
{
    try {
        read_register_block(element, record);
        return true;
    } catch (...) {
        return false;
    }
}

template <node_record Record>
std::optional<Record> parse_node_record(const pugi::xml_node& element) noexcept
{
    // Reading only copies texts: memory is the one thing that can run out.
    try {
        // The record is built from the Name attribute, and the common part is always read before
        // the kind's fields.
        Record record(std::string(attribute_text(element, "Name")));
        read_common(element, record);
        // A kind that refuses the element discards the record that was already filled.
        if (!read_fields(element, record)) {
            return std::nullopt;
        }
        return record;
    } catch (...) {
        return std::nullopt;
    }
}

// Explicit instantiations, one per kind, so code elsewhere can call parse_node_record without
// seeing the template body.
template std::optional<port_desc> parse_node_record<port_desc>(const pugi::xml_node&) noexcept;
template std::optional<int_reg_desc> parse_node_record<int_reg_desc>(const pugi::xml_node&) noexcept;
template std::optional<float_reg_desc> parse_node_record<float_reg_desc>(const pugi::xml_node&) noexcept;
template std::optional<string_reg_desc> parse_node_record<string_reg_desc>(const pugi::xml_node&) noexcept;
template std::optional<masked_int_reg_desc> parse_node_record<masked_int_reg_desc>(const pugi::xml_node&) noexcept;
template std::optional<register_desc> parse_node_record<register_desc>(const pugi::xml_node&) noexcept;
template std::optional<boolean_desc> parse_node_record<boolean_desc>(const pugi::xml_node&) noexcept;
template std::optional<string_desc> parse_node_record<string_desc>(const pugi::xml_node&) noexcept;
template std::optional<command_desc> parse_node_record<command_desc>(const pugi::xml_node&) noexcept;
template std::optional<integer_desc> parse_node_record<integer_desc>(const pugi::xml_node&) noexcept;
template std::optional<float_desc> parse_node_record<float_desc>(const pugi::xml_node&) noexcept;
template std::optional<enumeration_desc> parse_node_record<enumeration_desc>(const pugi::xml_node&) noexcept;
template std::optional<category_desc> parse_node_record<category_desc>(const pugi::xml_node&) noexcept;
template std::optional<int_converter_desc> parse_node_record<int_converter_desc>(const pugi::xml_node&) noexcept;
template std::optional<converter_desc> parse_node_record<converter_desc>(const pugi::xml_node&) noexcept;
template std::optional<int_swiss_knife_desc> parse_node_record<int_swiss_knife_desc>(const pugi::xml_node&) noexcept;
template std::optional<swiss_knife_desc> parse_node_record<swiss_knife_desc>(const pugi::xml_node&) noexcept;

namespace {

template <size_t Kind>
std::optional<node_description> parse_as_kind(const pugi::xml_node& element) noexcept
{
    // The Kind index picks the record type through variant_alternative_t. The record is then
    // placed at exactly that index with in_place_index.
    auto record = parse_node_record<std::variant_alternative_t<Kind, node_description>>(element);
    if (!record) {
        return std::nullopt;
    }
    return node_description(std::in_place_index<Kind>, std::move(*record));
}

template <size_t... Kind>
constexpr auto make_kind_readers(std::index_sequence<Kind...>)
{
    // One function pointer per alternative, in index order, so kind_readers[i] parses alternative
    // i.
    return std::array{&parse_as_kind<Kind>...};
}

constexpr auto kind_readers = make_kind_readers(std::make_index_sequence<std::variant_size_v<node_description>>{});

} // namespace

std::optional<node_description> parse_node_description(const pugi::xml_node& element) noexcept
{
    // For example, an element named "Float" gives index 10, which kind_readers[10] parses. An
    // unknown tag gives nullopt.
    const auto kind = kind_of_element_name(element.name());
    if (!kind) {
        return std::nullopt;
    }
    return kind_readers[*kind](element);
}

std::optional<node_description> parse_node_by_name(const pugi::xml_node& node, std::string_view name) noexcept
{
    // Searches by name only, so the element's tag decides which kind is parsed.
    const auto element = find_node_element(node, name);
    if (!element) {
        return std::nullopt;
    }
    return parse_node_description(element);
}

std::optional<category_desc> load_category_template(const pugi::xml_node& node, std::string_view name) noexcept
{
    auto record = parse_node_by_name(node, name);
    // A node with this name that is not a Category is treated as not found.
    if (!record || !std::holds_alternative<category_desc>(*record)) {
        return std::nullopt;
    }
    return std::move(std::get<category_desc>(*record));
}

} // namespace genicam_gen
