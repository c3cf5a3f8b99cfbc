// Loading a device description: parse the XML, create one node per supported element, then
// resolve the links between the nodes.

#include "genicam_doc.h"

#include "impl/genicam_boolean.h"
#include "impl/genicam_category.h"
#include "impl/genicam_command.h"
#include "impl/genicam_converter.h"
#include "impl/genicam_enumeration.h"
#include "impl/genicam_float.h"
#include "impl/genicam_float_reg.h"
#include "impl/genicam_int_reg.h"
#include "impl/genicam_integer.h"
#include "impl/genicam_masked_int_reg.h"
#include "impl/genicam_pIndex_type.h"
#include "impl/genicam_port.h"
#include "impl/genicam_register.h"
#include "impl/genicam_stringreg.h"
#include "impl/genicam_struct_entry.h"
#include "impl/log.h"

#include "impl/xml_parse_helper.h"

#include <array>
#include <exception>
#include <new>

namespace GenICam::impl {
namespace {

// pugixml nodes convert to false when empty, so this is true only if a child with that name
// exists.
bool has_child(const pugi::xml_node& element, const char* name)
{
    return static_cast<bool>(element.child(name));
}

// An Address counts as constant only when no pAddress, IntSwissKnife or pIndex child is present;
// any of these three sends the element to its register type's dynamic row.
bool has_const_address(const pugi::xml_node& e)
{
    return has_child(e, "Address") && !has_child(e, "pAddress") && !has_child(e, "IntSwissKnife") &&
           !has_child(e, "pIndex");
}

bool has_const_address_and_length(const pugi::xml_node& e)
{
    // In addition, a Length child is required and no pLength child may be present.
    return has_const_address(e) && has_child(e, "Length") && !has_child(e, "pLength");
}

using create_function = void (*)(genicam_doc&, const pugi::xml_node&);

// The table holds plain function pointers, so each node type gets its own instantiation of this
// function.
template <class T>
void create(genicam_doc& doc, const pugi::xml_node& element)
{
    doc.add_node_object<T>(element);
}

// One row per element kind and condition; the first row whose tag and condition match decides.
struct dispatch_row
{
    // This is compared exactly with the element's name.
    std::string_view tag;
    bool (*condition)(const pugi::xml_node&);
    create_function make;
    bool inline_swissknives; // the register's "IntSwissKnife" children become nodes after it
};

constexpr auto always = [](const pugi::xml_node&) { return true; };
// This row must come before has_value, which also matches an element that has a Value; only a
// Value with ImposedAccessMode RO selects the constant type.
constexpr auto value_imposed_ro = [](const pugi::xml_node& e) {
    return has_child(e, "Value") && get_element_ImposedAccessMode(e) == Access_t::RO;
};
constexpr auto has_value = [](const pugi::xml_node& e) { return has_child(e, "Value"); };
constexpr auto p_value = [](const pugi::xml_node& e) { return has_child(e, "pValue"); };
constexpr auto p_index = [](const pugi::xml_node& e) { return has_child(e, "pIndex"); };
// For Integer, the order of the rows decides mixed cases: pValue together with pValueCopy wins
// even over pIndex, and pIndex wins over a plain pValue.
constexpr auto p_value_copy = [](const pugi::xml_node& e) {
    return has_child(e, "pValue") && has_child(e, "pValueCopy");
};
constexpr auto p_value_no_copy = [](const pugi::xml_node& e) {
    return has_child(e, "pValue") && !has_child(e, "pValueCopy");
};
constexpr auto const_address_and_length = [](const pugi::xml_node& e) { return has_const_address_and_length(e); };
// Each predicate here is the exact complement of the one above it, so every FloatReg, IntReg and
// MaskedIntReg element matches one of its two rows.
constexpr auto dyn_address_or_length = [](const pugi::xml_node& e) { return !has_const_address_and_length(e); };
constexpr auto const_address = [](const pugi::xml_node& e) { return has_const_address(e); };
constexpr auto dyn_address = [](const pugi::xml_node& e) { return !has_const_address(e); };

// The count 31 matches the rows listed. An element whose tag is absent, or whose conditions all
// fail (for example an Integer with no Value, pValue or pIndex), gets no node. Among Float rows
// pIndex comes before pValue; Boolean tries pValue before Value, and Command and Enumeration try
// Value first.
constexpr std::array<dispatch_row, 31> dispatch_table{{
    {"IntConverter", always, &create<int_converter_type>, false},
    {"IntSwissKnife", always, &create<int_swissknife_type>, false},
    {"Converter", always, &create<float_converter_type>, false},
    {"SwissKnife", always, &create<float_swissknife_type>, false},
    {"Category", always, &create<category_type>, false},
    {"Integer", value_imposed_ro, &create<integer_constant_value_type>, false},
    {"Integer", has_value, &create<integer_floating_value_type>, false},
    {"Integer", p_value_copy, &create<integer_pValueCopy_type>, false},
    {"Integer", p_index, &create<integer_pIndex_type>, false},
    {"Integer", p_value_no_copy, &create<integer_pValue_type>, false},
    {"Float", value_imposed_ro, &create<float_constant_value_type>, false},
    {"Float", has_value, &create<float_floating_value_type>, false},
    {"Float", p_index, &create<float_pIndex_type>, false},
    {"Float", p_value, &create<float_pValue_type>, false},
    {"Boolean", p_value, &create<boolean_pValue_type>, false},
    {"Boolean", has_value, &create<boolean_Value_type>, false},
    {"Command", has_value, &create<command_Value_type>, false},
    {"Command", p_value, &create<command_pValue_type>, false},
    {"Enumeration", has_value, &create<enumeration_Value_type>, false},
    {"Enumeration", p_value, &create<enumeration_pValue_type>, false},
    {"String", always, &create<string_type>, false},
    {"FloatReg", const_address_and_length, &create<float_reg_type_const_address>, false},
    {"FloatReg", dyn_address_or_length, &create<float_reg_type_dyn>, true},
    {"IntReg", const_address_and_length, &create<int_reg_type_const_address>, false},
    {"IntReg", dyn_address_or_length, &create<int_reg_type_dyn>, true},
    {"Register", always, &create<register_type>, true},
    {"MaskedIntReg", const_address, &create<masked_int_reg_type_const_address>, true},
    {"MaskedIntReg", dyn_address, &create<masked_int_reg_type_dyn_address>, true},
    {"StringReg", always, &create<string_reg_type>, true},
    {"StructEntry", always, &create<struct_entry_type>, true},
    {"Port", always, &create<port_device_type>, false},
}};

// Row 2 makes the inline IntSwissKnife nodes of registers too.
constexpr const dispatch_row& swissknife_row = dispatch_table[1];

} // namespace

// Nodes are added in document order, and each is kept in the list and, by name, in the map.
template <class T>
void genicam_doc::add_node_object(const pugi::xml_node& element)
{
    // The list has room before the node exists, so a constructed node is always listed (and
    // destroyed with the document) even if something later throws.
    if (nodes_.size() == nodes_.capacity()) {
        // This relies on build_nodes having reserved a nonzero capacity first, since doubling a
        // capacity of 0 reserves nothing. If the reserve throws, no node has been built yet.
        nodes_.reserve(nodes_.capacity() * 2);
    }
    // The alignment is at least 8. The memory is never returned on its own: even if the
    // constructor throws, it stays in the arena until the document goes.
    void* memory = arena_.allocate(sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
    T* node = ::new (memory) T(*this, element);
    nodes_.push_back(node);
    // The key is a view of the attribute text held by xml_. try_emplace keeps the node registered
    // first, so a later node with the same name stays in nodes_ but cannot be reached through the
    // map.
    if (!name_map_.try_emplace(get_attribute_text(element, "Name"), node).second) {
        log(log_level_error,
            "Failed to insert element '{}' in lookup-map because an element with the same name is already "
            "registered.",
            describe_xml_node(element));
        // This enables the Port scan in find_node.
        duplicate_names_ = true;
    }
}

bool genicam_doc::parse(std::span<const std::byte> xml)
{
    const pugi::xml_parse_result result =
        xml_.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
        log(log_level_error, "The XML document does contain errors : {} @ offset={}.",
            std::string_view{result.description()}, result.offset);
        return false;
    }
    // Nodes hand out views of element texts, so a text split by comments or CDATA sections is
    // joined once, here, instead of on every read.
    if (!join_split_texts(xml_)) {
        // create_genicam_doc catches this and returns null.
        throw std::bad_alloc{};
    }
    build_nodes();
    return true;
}

void genicam_doc::build_nodes()
{
    constexpr size_t reserved = 128;
    // 128 is only a starting size; add_node_object doubles the capacity when it is reached.
    nodes_.reserve(reserved);
    name_map_.reserve(reserved);
    add_child_elements(xml_.first_child());
    // All nodes exist before any reference is resolved, so an element may name a node defined
    // later in the file.
    resolve_all();
}

void genicam_doc::add_child_elements(const pugi::xml_node& parent)
{
    // Groups and StructRegs are walked as if their children stood in their place, with an
    // explicit stack: a description may nest them arbitrarily deep.
    std::vector<pugi::xml_node> stack{parent.first_child()};
    while (!stack.empty()) {
        const pugi::xml_node node = stack.back();
        if (!node) {
            stack.pop_back();
            continue;
        }
        // The top is advanced before any descent, so once the group's children run out the walk
        // continues after the group.
        stack.back() = node.next_sibling();
        const std::string_view tag = node.name();
        if (tag == "Group" || tag == "StructReg") {
            stack.push_back(node.first_child());
        } else {
            create_node_for_element(node, tag);
        }
    }
}

// The first matching row builds the node. Inline IntSwissKnife children are created right after
// their register, so they follow it in nodes_. The result is false when no row matches, and
// add_child_elements does not use it.
bool genicam_doc::create_node_for_element(const pugi::xml_node& element, std::string_view tag)
{
    for (const dispatch_row& row : dispatch_table) {
        if (row.tag != tag || !row.condition(element)) {
            continue;
        }
        row.make(*this, element);
        if (row.inline_swissknives) {
            for (auto child = element.child("IntSwissKnife"); child; child = child.next_sibling("IntSwissKnife")) {
                swissknife_row.make(*this, child);
            }
        }
        return true;
    }
    return false;
}

void genicam_doc::resolve_all()
{
    // While this flag is set, first_link answers from links_. Reserving twice the node count
    // beforehand limits rehashing while the links are added.
    loading_ = true;
    links_.reserve(2 * nodes_.size());
    for (INode* node : nodes_) {
        node->get_node_base_data().resolve_references(*this, node->get_node_base_data().element());
        if (node->is_streamable()) {
            // Streamable nodes are collected in creation order.
            streamable_.push_back(node);
        }
    }
    loading_ = false;
    // Swapping with an empty set frees the buckets, which clear() would keep.
    decltype(links_){}.swap(links_);
    for (INode* node : nodes_) {
        // post_resolve only runs once every node has resolved its references.
        node->get_node_base_data().post_resolve();
    }
    for (auto& [id, registered] : event_map_) {
        for (IEval* node : registered) {
            // Notify lists are built last, for the nodes registered under any event id.
            node->build_notify_list();
        }
    }
}

} // namespace GenICam::impl

namespace GenICam {

std::unique_ptr<IGenICamDoc> create_genicam_doc(std::span<const std::byte> xml, uint16_t options)
{
    // This reports a parse failure or any std::exception as null; anything not derived from
    // std::exception still propagates.
    try {
        auto doc = std::make_unique<impl::genicam_doc>(options);
        if (!doc->parse(xml)) {
            return nullptr;
        }
        return doc;
    } catch (const std::exception&) {
        // Out of memory while loading: no document, and nothing thrown at the caller.
        return nullptr;
    }
}

} // namespace GenICam
