/*
 * Builds one enumeration entry from its XML element. The integer Value is parsed once, at
 * construction, while NumericValue, IsSelfClearing and Symbolic are looked up in the element each
 * time they are asked for.
 */
#include "impl/genicam_enum_entry.h"

#include "impl/log.h"

#include "impl/xml_parse_helper.h"

namespace GenICam::impl {

enum_entry_type::enum_entry_type(document_services& services, const pugi::xml_node& element, uint32_t index)
    : node_base_impl_dependent_cache(services, element), index_(index)
{
    // If Value does not parse, the error is logged and value_ keeps its default of 0.
    if (const auto value = parse_int64(get_element_text(element, "Value"))) {
        value_ = *value;
    } else {
        log(log_level_error, "{}. Failed to parse 'Value' xml node.", node_identity());
    }
}

std::optional<double> enum_entry_type::get_numeric_value() const
{
    return parse_double(get_element_text(element(), "NumericValue"));
}

bool enum_entry_type::is_self_clearing() const
{
    return parse_YesNo_t(get_element_text(element(), "IsSelfClearing")) == YesNo_t::Yes;
}

std::string_view enum_entry_type::get_symbolic() const
{
    return get_element_text(element(), "Symbolic");
}

} // namespace GenICam::impl
