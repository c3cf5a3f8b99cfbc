/*
 * Helpers for the node tests that turn XML text into a document and find nodes by name, with or
 * without a required kind. They also collect node names, error codes and fired change callbacks
 * into plain values that gtest assertions can compare. A failed lookup records a gtest failure and
 * then throws, so a test stops at the first missing node instead of dereferencing null.
 */
#pragma once
// Loading small descriptions for the node tests, and looking their nodes up by name and kind.

#include "log_recorder.h"

#include "impl/node_base.h"

#include <genicam/document.h>
#include <genicam/error.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zt5::test {

inline std::unique_ptr<GenICam::IGenICamDoc> load_xml(std::string_view xml, uint16_t options = 0)
{
    // The string view is reinterpreted as a byte span, so the loader sees exactly the characters
    // of xml; the options word is passed on unchanged.
    return GenICam::create_genicam_doc(std::as_bytes(std::span(xml.data(), xml.size())), options);
}

// `body` inside a RegisterDescription root.
inline std::unique_ptr<GenICam::IGenICamDoc> load_body(std::string_view body, uint16_t options = 0)
{
    return load_xml("<RegisterDescription>" + std::string(body) + "</RegisterDescription>", options);
}

// There is no general definition, so typed can only be used with the interfaces specialized below,
// each tied to its node kind.
template <class I>
constexpr GenICam::node_type kind_of();
template <>
constexpr GenICam::node_type kind_of<GenICam::IBoolean>() { return GenICam::node_type::Boolean; }
template <>
constexpr GenICam::node_type kind_of<GenICam::ICategory>() { return GenICam::node_type::Category; }
template <>
constexpr GenICam::node_type kind_of<GenICam::IPort>() { return GenICam::node_type::Port; }
template <>
constexpr GenICam::node_type kind_of<GenICam::IInteger>() { return GenICam::node_type::Integer; }
template <>
constexpr GenICam::node_type kind_of<GenICam::IEnumeration>() { return GenICam::node_type::Enumeration; }
template <>
constexpr GenICam::node_type kind_of<GenICam::IFloat>() { return GenICam::node_type::Float; }
template <>
constexpr GenICam::node_type kind_of<GenICam::IString>() { return GenICam::node_type::String; }
template <>
constexpr GenICam::node_type kind_of<GenICam::ICommand>() { return GenICam::node_type::Command; }
template <>
constexpr GenICam::node_type kind_of<GenICam::IRegister>() { return GenICam::node_type::Register; }

// The node of that name, which must exist.
inline GenICam::INode& node(GenICam::IGenICamDoc& doc, std::string_view name)
{
    GenICam::INode* n = doc.find_node(name);
    if (n == nullptr) {
        ADD_FAILURE() << "no node " << name;
        throw std::runtime_error("missing node");
    }
    return *n;
}

template <class I>
I& typed(GenICam::IGenICamDoc& doc, std::string_view name)
{
    // Asking for the kind filters the lookup, so the static_cast below only ever sees a node of
    // the kind that matches I.
    GenICam::INode* n = doc.find_node(name, kind_of<I>());
    if (n == nullptr) {
        ADD_FAILURE() << "no node " << name << " of the asked kind";
        throw std::runtime_error("missing node");
    }
    return static_cast<I&>(*n);
}

// True when the loader made `node` an object of class T.
template <class T>
bool is_class(GenICam::INode& node)
{
    // The dynamic_cast on the base data yields null unless that object is a T or derives from it.
    return dynamic_cast<T*>(&node.get_node_base_data()) != nullptr;
}

inline std::vector<std::string> names(std::span<GenICam::INode* const> nodes)
{
    std::vector<std::string> out;
    for (const auto* n : nodes) {
        out.emplace_back(n->get_name());
    }
    return out;
}

inline std::vector<std::string> names(const std::vector<GenICam::INode*>& nodes)
{
    // Forwards to the span overload so that both containers give their names in the same order.
    return names(std::span<GenICam::INode* const>(nodes));
}

inline std::error_code code(GenICam::error e)
{
    return GenICam::make_error_code(e);
}

// The error of a result, or success.
template <class T>
std::error_code error_of(const std::expected<T, std::error_code>& result)
{
    return result ? std::error_code{} : result.error();
}

// Records the names of the nodes whose change callbacks fire, in order.
class callback_recorder
{
public:
    void watch(GenICam::IGenICamDoc& doc)
    {
        // Installs the same recorder on every node the document walks, so fired lists changes
        // across the whole document in the order the callbacks run.
        doc.for_each_node([this](GenICam::INode& n) { watch(n); });
    }
    void watch(GenICam::INode& n)
    {
        n.set_callback([this](GenICam::INode& changed) { fired.emplace_back(changed.get_name()); });
    }

    std::vector<std::string> fired;
};

} // namespace zt5::test
