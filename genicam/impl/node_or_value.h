#pragma once
// Links of a node to other nodes: element pairs that give a literal or a node ("Min"/"pMin"),
// condition links, pIndex, and the indexed value tables.

#include "impl/document_services.h"
#include "impl/eval_helper.h"
#include "math_parser/math_parser.h"

#include <genicam/error.h>
#include <genicam/nodes.h>

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace GenICam::impl {

// A resolved element pair: a node, or (node null) a literal.
struct link_or_value
{
    INode* node = nullptr;
    math_parser::tValue value;
};

// The link text wins when both are given (logged); a failed lookup or literal gives no result.
std::optional<link_or_value> resolve_link_or_value_from_contents(document_services& services,
                                                                 const pugi::xml_node& element,
                                                                 std::string_view value_text,
                                                                 std::string_view link_text);
std::optional<link_or_value> resolve_link_or_value(document_services& services, const pugi::xml_node& element,
                                                   const char* value_element, const char* link_element);
// The node named by the first child called `name`; no kind test, no log.
INode* find_element_target(document_services& services, const pugi::xml_node& element, const char* name);
// The target of a condition link: an Integer, Float, Enumeration or Boolean node, or null.
INode* resolve_xml_node_element_target(document_services& services, const pugi::xml_node& element,
                                       const char* name);
// The Integer named by "pIndex", or null (logged).
IInteger* resolve_pIndex(document_services& services, const pugi::xml_node& element);

enum class limit_kind { min, max, inc };

// A limit, length or command value: a node, a constant, or not resolved.
template <class T>
class node_or_const_value
{
public:
    // `unusable`: the description names a node that does not exist or a literal that does not
    // parse; reads fail instead of falling back to a default.
    enum kind_t : uint8_t { unresolved = 0, node_link = 1, constant_value = 2, unusable = 3 };

    void set(INode* node) noexcept
    {
        node_ = node;
        kind_ = node_link;
    }
    void set(T constant) noexcept
    {
        constant_ = constant;
        kind_ = constant_value;
    }
    void set_unusable() noexcept { kind_ = unusable; }

    kind_t kind() const noexcept { return kind_; }
    bool resolved() const noexcept { return kind_ != unresolved; }
    INode* node() const noexcept { return kind_ == node_link ? node_ : nullptr; }
    T constant() const noexcept { return kind_ == constant_value ? constant_ : T{}; }

    // The constant, or the node read with the caller's flags; unresolved gives "not implemented"
    // (owners test resolved() first for their own fallback), unusable "invalid document".
    std::expected<T, std::error_code> read(unsigned flags) const
    {
        switch (kind_) {
        case node_link:
            return get_eval_val<T>(*node_, flags);
        case constant_value:
            return constant_;
        case unusable:
            return std::unexpected{make_error_code(error::invalid_document)};
        default:
            return std::unexpected{make_error_code(error::not_implemented)};
        }
    }

private:
    union
    {
        T constant_{};
        INode* node_;
    };
    kind_t kind_ = unresolved;
};

// Resolves an element pair such as "Min"/"pMin" into `link`; false (and `link` unresolved) when
// there is no result. A linked node gets `owner` as a dependent. A literal becomes T: a double is
// rounded halves away from zero (saturating) for an integer T, an integer becomes the nearest
// double for a double T.
template <class T>
bool resolve_node_or_const(node_or_const_value<T>& link, document_services& services, const pugi::xml_node& element,
                           const char* value_element, const char* link_element, INode& owner);

// The "Min"/"pMin", "Max"/"pMax" and "Inc"/"pInc" links of an Integer or Float node.
template <class T>
class limit_links
{
public:
    void resolve(document_services& services, const pugi::xml_node& element, INode& owner);
    const node_or_const_value<T>& operator[](limit_kind which) const noexcept
    {
        return links_[static_cast<size_t>(which)];
    }

private:
    node_or_const_value<T> links_[3];
};

// A value node's minimum, maximum or increment as T; no value node gives "invalid document".
template <class T>
std::expected<T, std::error_code> value_node_limit(INode* node, limit_kind which, unsigned flags);

// "pIndex" tables: pValueIndexed and ValueIndexed entries and a default.
class value_eval_indexed
{
public:
    struct entry
    {
        int64_t index = -1;
        INode* node = nullptr; // null for a literal
        int64_t int_literal = 0;
        double double_literal = 0.0;
    };

    // Reads the default and the entries; false (and no entries) when there is no usable default.
    bool resolve_references(document_services& services, const pugi::xml_node& element, INode& owner,
                            bool as_float);
    // The first entry with that index, else the default.
    const entry& find(int64_t index) const noexcept;
    entry& find(int64_t index) noexcept;
    // Every entry, then the default.
    template <class F>
    void for_each_entry(F f) const
    {
        for (const entry& e : entries_) {
            f(e);
        }
        f(default_);
    }

private:
    std::vector<entry> entries_;
    entry default_;
};

} // namespace GenICam::impl
