/*
 * Turns a node's XML element pairs, such as a literal "Min" against a linked "pMin", into either a
 * node pointer or a constant. It looks each name up through document_services::find_node and adds
 * the owner as a dependent of every node it links. resolve_link_or_value_from_contents makes the
 * one decision about which of the two elements wins, and the helpers after it build on that
 * result: resolve_node_or_const, limit_links and the indexed tables. value_node_limit later reads
 * a linked value node's own min, max or increment. Failures are logged and come back as nullopt,
 * null or false instead of a default.
 */
#include "impl/node_or_value.h"

#include "impl/log.h"
#include "impl/node_base.h"

#include "impl/xml_parse_helper.h"

#include <type_traits>
#include <utility>

namespace GenICam::impl {

std::optional<link_or_value> resolve_link_or_value_from_contents(document_services& services,
                                                                 const pugi::xml_node& element,
                                                                 std::string_view value_text,
                                                                 std::string_view link_text)
{
    // A link takes precedence, so when both elements are filled the literal is only reported and
    // then ignored.
    if (!link_text.empty()) {
        if (!value_text.empty()) {
            log(log_level_error, "{}. XML element contains link and constant value nodes.",
                describe_xml_node(element));
        }
        if (INode* node = services.find_node(link_text)) {
            return link_or_value{node, {}};
        }
        log(log_level_error, "{}. Failed to resolve link to '{}'.", describe_xml_node(element), link_text);
        return std::nullopt;
    }
    // When neither element is present, the function returns nullopt without logging, so optional
    // pairs that are absent stay quiet.
    if (value_text.empty()) {
        return std::nullopt;
    }
    // A null node in the result is how callers tell that `value` holds the parsed literal.
    if (const auto value = math_parser::parse_value(value_text)) {
        return link_or_value{nullptr, *value};
    }
    log(log_level_error, "{}. Failed to parse '{}' as tValue.", describe_xml_node(element), value_text);
    return std::nullopt;
}

std::optional<link_or_value> resolve_link_or_value(document_services& services, const pugi::xml_node& element,
                                                   const char* value_element, const char* link_element)
{
    // Each name reads the text of the first child element with that name.
    return resolve_link_or_value_from_contents(services, element, get_element_text(element, value_element),
                                               get_element_text(element, link_element));
}

INode* find_element_target(document_services& services, const pugi::xml_node& element, const char* name)
{
    const std::string_view text = get_element_text(element, name);
    // Empty text returns null without a lookup, so an absent element is not treated as a failed
    // link.
    return text.empty() ? nullptr : services.find_node(text);
}

INode* resolve_xml_node_element_target(document_services& services, const pugi::xml_node& element,
                                       const char* name)
{
    const std::string_view text = get_element_text(element, name);
    if (text.empty()) {
        return nullptr;
    }
    INode* node = services.find_node(text);
    if (node == nullptr) {
        log(log_level_error, "{}. Xml-node '{}', failed to find link target '{}'.", describe_xml_node(element),
            std::string_view{name}, text);
        return nullptr;
    }
    // Only value-like node kinds pass this check; for example, a String or Command target is
    // logged and rejected.
    switch (node->get_node_type()) {
    case node_type::Integer:
    case node_type::Float:
    case node_type::Enumeration:
    case node_type::Boolean:
        return node;
    default:
        log(log_level_error, "{}. Xml-node '{}', INode '{}' is not Boolean compatible.", describe_xml_node(element),
            std::string_view{name}, text);
        return nullptr;
    }
}

IInteger* resolve_pIndex(document_services& services, const pugi::xml_node& element)
{
    // An absent element looks up the empty name, as the services do for nameless nodes.
    if (auto* node = node_cast_IInteger(services.find_node(get_element_text(element, "pIndex")))) {
        return node;
    }
    log(log_level_error, "{}. Invalid or no IInteger base 'pIndex' element.", describe_xml_node(element));
    return nullptr;
}

template <class T>
bool resolve_node_or_const(node_or_const_value<T>& link, document_services& services, const pugi::xml_node& element,
                           const char* value_element, const char* link_element, INode& owner)
{
    const auto result = resolve_link_or_value(services, element, value_element, link_element);
    // On failure `link` is left untouched, so a caller's earlier setting or its unresolved state
    // remains.
    if (!result) {
        return false;
    }
    if (result->node != nullptr) {
        link.set(result->node);
        add_dependent(*result->node, owner);
    } else if constexpr (std::is_same_v<T, double>) {
        link.set(result->value.as_double());
    } else {
        link.set(result->value.as_int64());
    }
    return true;
}

// The template is defined here rather than in the header, so only these two instantiations can be
// linked from other files.
template bool resolve_node_or_const<int64_t>(node_or_const_value<int64_t>&, document_services&,
                                             const pugi::xml_node&, const char*, const char*, INode&);
template bool resolve_node_or_const<double>(node_or_const_value<double>&, document_services&, const pugi::xml_node&,
                                            const char*, const char*, INode&);

template <class T>
void limit_links<T>::resolve(document_services& services, const pugi::xml_node& element, INode& owner)
{
    // Rows follow the limit_kind order min, max, inc (0, 1, 2), because operator[] indexes links_
    // by that enum value.
    static constexpr const char* pairs[3][2] = {{"Min", "pMin"}, {"Max", "pMax"}, {"Inc", "pInc"}};
    for (size_t i = 0; i < 3; ++i) {
        // The result is ignored: a missing limit leaves its slot unresolved, and its owner falls
        // back when it reads.
        resolve_node_or_const(links_[i], services, element, pairs[i][0], pairs[i][1], owner);
    }
}

template class limit_links<int64_t>;
template class limit_links<double>;

template <class T>
std::expected<T, std::error_code> value_node_limit(INode* node, limit_kind which, unsigned flags)
{
    // A null node arrives when a link did not resolve, and reports invalid_document rather than a
    // limit.
    if (node == nullptr) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    switch (which) {
    case limit_kind::min:
        return get_eval_min<T>(*node, flags);
    case limit_kind::max:
        return get_eval_max<T>(*node, flags);
    default:
        return get_eval_inc<T>(*node, flags);
    }
}

template std::expected<int64_t, std::error_code> value_node_limit<int64_t>(INode*, limit_kind, unsigned);
template std::expected<double, std::error_code> value_node_limit<double>(INode*, limit_kind, unsigned);

namespace {

// A literal of an indexed table, as a double or an integer.
bool read_literal(std::string_view text, bool as_float, value_eval_indexed::entry& out)
{
    // On a failed parse the literal is still set to zero, so `out` never keeps stale data.
    if (as_float) {
        const auto v = parse_double(text);
        out.double_literal = v.value_or(0.0);
        return v.has_value();
    }
    const auto v = parse_int64(text);
    out.int_literal = v.value_or(0);
    return v.has_value();
}

} // namespace

bool value_eval_indexed::resolve_references(document_services& services, const pugi::xml_node& element,
                                            INode& owner, bool as_float)
{
    // Clearing first lets a repeated call rebuild the table instead of adding to it.
    entries_.clear();
    default_ = entry{};
    // A linked default takes precedence over a literal default. If neither is usable, the function
    // returns false with the entry list empty.
    if (INode* node = find_element_target(services, element, "pValueDefault")) {
        default_.node = node;
    } else if (!read_literal(get_element_text(element, "ValueDefault"), as_float, default_)) {
        log(log_level_error, "{}. Invalid or no 'pValueDefault'/'ValueDefault' element.", describe_xml_node(element));
        return false;
    }

    entries_.reserve(count_child_elements(element, "pValueIndexed") + count_child_elements(element, "ValueIndexed"));
    // Linked entries are stored before literal ones, so when a pValueIndexed and a ValueIndexed
    // share an Index, find returns the linked one.
    for (auto child = element.child("pValueIndexed"); child; child = child.next_sibling("pValueIndexed")) {
        const auto index = parse_int64(get_attribute_text(child, "Index"));
        if (!index) {
            log(log_level_error, "{}. Failed to parse 'Index' attribute of 'pValueIndexed' element.",
                describe_xml_node(element));
            // A bad entry is skipped while the rest are kept, and the function still returns true.
            continue;
        }
        INode* node = services.find_node(get_node_text(child));
        if (node == nullptr) {
            log(log_level_error, "{}. Failed to parse resolve contents of 'pValueIndexed' element.",
                describe_xml_node(element));
            continue;
        }
        add_dependent(*node, owner);
        entries_.push_back(entry{*index, node, 0, 0.0});
    }
    for (auto child = element.child("ValueIndexed"); child; child = child.next_sibling("ValueIndexed")) {
        const auto index = parse_int64(get_attribute_text(child, "Index"));
        if (!index) {
            log(log_level_error, "{}. Failed to parse 'Index' attribute of 'ValueIndexed' element.",
                describe_xml_node(element));
            continue;
        }
        entry e{*index, nullptr, 0, 0.0};
        if (!read_literal(get_node_text(child), as_float, e)) {
            log(log_level_error, "{}. Failed to parse resolve contents of 'ValueIndexed' element.",
                describe_xml_node(element));
            continue;
        }
        entries_.push_back(e);
    }
    return true;
}

const value_eval_indexed::entry& value_eval_indexed::find(int64_t index) const noexcept
{
    // The search is linear and the first match wins; for example, with entries at 2, 5, 2, an
    // index of 2 returns the first one and 7 returns default_.
    for (const auto& e : entries_) {
        if (e.index == index) {
            return e;
        }
    }
    return default_;
}

value_eval_indexed::entry& value_eval_indexed::find(int64_t index) noexcept
{
    // This reuses the const search; because *this is non-const here, the entry it returns may be
    // changed.
    return const_cast<entry&>(std::as_const(*this).find(index));
}

} // namespace GenICam::impl
