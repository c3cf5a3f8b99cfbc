#include "property_map/PropertySerialization.h"

#include "common/logging.h"

#include <genicam/document.h>
#include <genicam/nodes.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace zt5::impl {
namespace {

using GenICam::Access_t;
using GenICam::INode;
using GenICam::node_type;

constexpr const char* value_key = "(Value)";

template <class I>
I& as(INode& node)
{
    return static_cast<I&>(node);
}

std::string name_of(const INode& node)
{
    return std::string{node.get_name()};
}

// --- saving ---------------------------------------------------------------------------------

bool is_property_saveable(INode& node)
{
    if (!node.is_implemented() || !node.is_available()) {
        return false;
    }
    // Features locked while streaming are saved: they are settings like any other.
    if (node.is_locked()) {
        const INode* lock = node.get_lock_node();
        if (lock == nullptr || lock->get_name() != "TLParamsLocked") {
            return false;
        }
    }
    if (node.get_access_mode() == Access_t::RO) {
        return false;
    }
    const std::string_view name = node.get_name();
    return name != "TLParamsLocked" && name != "DeviceUserID" && name != "DataStreamTransformOptimizationLevel" &&
           name != "DataStreamTransformProfilerLog" && name != "DataStreamTransformProfilerOverlay" &&
           !name.starts_with("GevDeviceIPConfig");
}

// True when b is among a's selecting features.
bool is_selected_by(const INode* a, const INode* b)
{
    const auto selecting = a->get_selecting_features();
    return std::find(selecting.begin(), selecting.end(), b) != selecting.end();
}

// Each selector before the selectors that select it, so the outermost comes last. Selectors
// that do not select each other keep their order; a cycle (a faulty description) is cut where it
// is met. A comparison sort would need a strict weak order, which a description cannot promise.
std::vector<INode*> order_selectors(std::span<INode* const> selecting)
{
    std::vector<INode*> rest(selecting.begin(), selecting.end());
    std::vector<INode*> ordered;
    ordered.reserve(rest.size());
    while (!rest.empty()) {
        auto next = std::find_if(rest.begin(), rest.end(), [&](const INode* candidate) {
            return std::none_of(rest.begin(), rest.end(), [&](const INode* other) {
                return other != candidate && is_selected_by(other, candidate);
            });
        });
        if (next == rest.end()) {
            next = rest.begin();
        }
        ordered.push_back(*next);
        rest.erase(next);
    }
    return ordered;
}

// Children ordered by pointer: this only decides the order of reads and selector switches,
// the JSON objects order their members by key.
struct SelectorTree
{
    std::map<INode*, SelectorTree> children;
};

// Stores the node's value under `key` (its name when empty); false when nothing was stored.
bool store_node_value(INode& node, json& object, const std::string& key = {})
{
    const std::string member = key.empty() ? name_of(node) : key;
    switch (node.get_node_type()) {
    case node_type::Integer:
        if (const auto value = as<GenICam::IInteger>(node).get_val(0)) {
            object[member] = *value;
            return true;
        }
        return false;
    case node_type::Float:
        if (const auto value = as<GenICam::IFloat>(node).get_val(0)) {
            object[member] = *value;
            return true;
        }
        return false;
    case node_type::Boolean:
        if (const auto value = as<GenICam::IBoolean>(node).get_val(0)) {
            object[member] = *value;
            return true;
        }
        return false;
    case node_type::String:
        if (auto value = as<GenICam::IString>(node).get_val(0)) {
            object[member] = std::move(*value);
            return true;
        }
        return false;
    case node_type::Enumeration:
        if (const auto entry = as<GenICam::IEnumeration>(node).get_selected_entry(0); entry && *entry != nullptr) {
            object[member] = name_of(**entry);
            return true;
        }
        return false;
    case node_type::Register: {
        auto& reg = as<GenICam::IRegister>(node);
        const auto length = reg.get_length(0);
        if (!length || *length < 0 || *length > persistence_limits::register_bytes) {
            return false;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(*length));
        if (reg.get(bytes.data(), bytes.size(), 0)) {
            return false;
        }
        object[member] = bytes;
        return true;
    }
    default:
        return false;
    }
}

// Builds the saved object, switching selectors through their values. Every bound of
// persistence_limits that cuts something is logged once per save.
class saver
{
public:
    explicit saver(GenICam::IGenICamDoc& doc) : doc_(doc) {}

    json save()
    {
        std::vector<INode*> features = doc_.get_root_features();
        if (std::any_of(features.begin(), features.end(), [](const INode* n) { return n->is_streamable(); })) {
            std::erase_if(features, [](const INode* n) { return !n->is_streamable(); });
        }
        SelectorTree root;
        for (INode* feature : features) {
            if (is_property_saveable(*feature)) {
                insert(root, *feature);
            }
        }
        return convert_tree(root);
    }

private:
    void insert(SelectorTree& root, INode& feature)
    {
        std::vector<INode*> selectors = order_selectors(feature.get_selecting_features());
        std::erase_if(selectors, [](const INode* s) { return !s->is_implemented(); });
        if (selectors.size() > persistence_limits::selector_depth) {
            warn(fmt::format("'{}' is selected by {} selectors, more than the {} that are saved; it is left out",
                             feature.get_name(), selectors.size(), persistence_limits::selector_depth));
            return;
        }
        SelectorTree* level = &root;
        for (auto s = selectors.rbegin(); s != selectors.rend(); ++s) {
            level = &level->children[*s];
        }
        level->children.try_emplace(&feature);
    }

    json convert_tree(const SelectorTree& tree)
    {
        json object = json::object();
        for (const auto& [node, children] : tree.children) {
            if (children.children.empty()) {
                store_node_value(*node, object);
                continue;
            }
            json sub = json::object();
            if (node->get_access_mode() != Access_t::RO) {
                store_node_value(*node, sub, value_key);
            }
            for_each_selector_value(*node, [&](const std::string& text) { sub[text] = convert_tree(children); });
            if (!sub.empty()) {
                object[name_of(*node)] = std::move(sub);
            }
        }
        return object;
    }

    // The device held the value a selector is put back to, so the checks that may refuse
    // selecting it again (an entry that is not available) are skipped. A selector that no value
    // could be set to was not changed and is not written.
    static constexpr unsigned restore_flags = GenICam::skip_node_checks;

    // Calls `visit` while the selector holds each value it could be set to, then puts the value
    // it had back. Nothing is visited when its current value cannot be read.
    void for_each_selector_value(INode& selector, const std::function<void(const std::string&)>& visit)
    {
        switch (selector.get_node_type()) {
        case node_type::Enumeration: {
            auto& e = as<GenICam::IEnumeration>(selector);
            const auto current = e.get_int_value(0);
            if (!current) {
                return;
            }
            std::vector<std::string> names;
            for (const GenICam::IEnumEntry* entry : e.get_entries()) {
                names.push_back(name_of(*entry));
            }
            bool changed = false;
            for (const std::string& name : names) {
                if (take_selection() && !e.set_selected_entry(e.find_entry_by_name(name), 0)) {
                    changed = true;
                    visit(name);
                }
            }
            if (changed) {
                GenICam::IEnumEntry* entry = e.find_entry_by_value(*current);
                report_restore(selector, entry != nullptr ? name_of(*entry) : std::to_string(*current),
                               e.set_selected_entry(entry, restore_flags));
            }
            return;
        }
        case node_type::Integer: {
            auto& i = as<GenICam::IInteger>(selector);
            const auto current = i.get_val(0);
            if (!current) {
                return;
            }
            // A read-only selector holds its one value already: a write would be refused.
            if (!i.has_valid_value_set() && selector.get_access_mode() == Access_t::RO) {
                visit(std::to_string(*current));
                return;
            }
            bool changed = false;
            for (const int64_t value : integer_values(i)) {
                if (take_selection() && !i.set_val(value, 0)) {
                    changed = true;
                    visit(std::to_string(value));
                }
            }
            if (changed) {
                report_restore(selector, std::to_string(*current), i.set_val(*current, restore_flags));
            }
            return;
        }
        case node_type::Boolean: {
            auto& b = as<GenICam::IBoolean>(selector);
            const auto current = b.get_val(0);
            if (!current) {
                return;
            }
            bool changed = false;
            for (const bool value : {false, true}) {
                if (take_selection() && !b.set_val(value, 0)) {
                    changed = true;
                    visit(value ? "1" : "0");
                }
            }
            if (changed) {
                report_restore(selector, *current ? "1" : "0", b.set_val(*current, restore_flags));
            }
            return;
        }
        default:
            return;
        }
    }

    // The valid value set, or minimum to maximum by the increment; at most
    // persistence_limits::selector_values of them.
    std::vector<int64_t> integer_values(GenICam::IInteger& selector)
    {
        constexpr uint64_t limit = persistence_limits::selector_values;
        std::vector<int64_t> values;
        if (selector.has_valid_value_set()) {
            if (auto set = selector.get_valid_value_set(0)) {
                values = std::move(*set);
            }
        } else {
            const auto min = selector.get_min(0);
            const auto max = selector.get_max(0);
            const auto inc = selector.get_inc(0);
            if (!min || !max || !inc) {
                return values;
            }
            if (*inc < 1) {
                warn(fmt::format("Selector '{}' has the increment {}; its values are not saved", selector.get_name(),
                                 *inc));
                return values;
            }
            for (int64_t v = *min; v <= *max && values.size() <= limit; v += *inc) {
                values.push_back(v);
                // max - inc may pass the lowest int64; the distance from v up to the maximum,
                // taken unsigned, is exact.
                if (static_cast<uint64_t>(*max) - static_cast<uint64_t>(v) < static_cast<uint64_t>(*inc)) {
                    break;  // the next step would pass the maximum, or the range of int64
                }
            }
        }
        if (values.size() > limit) {
            warn(fmt::format("Selector '{}' has more than {} values; only the first {} are saved",
                             selector.get_name(), limit, limit));
            values.resize(limit);
        }
        return values;
    }

    // False once the save has set as many selector values as it may.
    bool take_selection()
    {
        if (selections_ < persistence_limits::selections_per_save) {
            ++selections_;
            return true;
        }
        if (!budget_reported_) {
            budget_reported_ = true;
            warn(fmt::format("Saving set {} selector values; features under further selector values are not saved",
                             selections_));
        }
        return false;
    }

    static void warn(const std::string& text)
    {
        log_line(internal_logger(), log_level::warn, text);
    }

    // A refused restore leaves the device changed by the save.
    static void report_restore(const INode& selector, const std::string& value, const std::error_code& result,
                               std::source_location where = std::source_location::current())
    {
        if (result) {
            log_line(internal_logger(), log_level::error,
                     fmt::format("Selector '{}' could not be set back to {}: {}", selector.get_name(), value,
                                 result.message()),
                     where);
        }
    }

    GenICam::IGenICamDoc& doc_;
    uint64_t selections_ = 0;
    bool budget_reported_ = false;
};

// The text of a saved object; a string that is not valid UTF-8 makes it fail.
expected<std::string> dump_checked(const json& value, int indent,
                                   std::source_location where = std::source_location::current())
{
    try {
        return value.dump(indent, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        return make_unexpected(error_code::invalid_data_format,
                               fmt::format("Property values cannot be saved as JSON: {}", e.what()), log_level::error,
                               where);
    }
}

// --- loading --------------------------------------------------------------------------------

// A conversion's result, or the text of "Failed to parse json value: {}".
template <class T>
using converted = std::expected<T, std::string>;

// The JSON library's own conversion, its type error as text.
template <class T>
converted<T> convert(const json& value)
{
    try {
        return value.get<T>();
    } catch (const json::exception& e) {
        return std::unexpected{std::string{e.what()}};
    }
}

// Numbers to int64: floating-point values
// truncated toward zero; values outside the range saturate instead of being undefined.
converted<int64_t> to_integer(const json& value)
{
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d)) {
            return std::unexpected{std::string{"NaN is not an integer"}};
        }
        if (d <= -0x1p63) {
            return lowest;
        }
        if (d >= 0x1p63) {
            return highest;
        }
        return static_cast<int64_t>(d);
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(highest) ? highest : static_cast<int64_t>(u);
    }
    return convert<int64_t>(value);
}

// An array of numbers, each cut to its low 8 bits.
converted<std::vector<std::byte>> to_bytes(const json& value)
{
    if (!value.is_array()) {
        auto refused = convert<std::vector<json>>(value);
        return std::unexpected{refused ? std::string{"not an array"} : std::move(refused.error())};
    }
    std::vector<std::byte> bytes;
    bytes.reserve(value.size());
    for (const json& element : value) {
        const auto number = to_integer(element);
        if (!number) {
            return std::unexpected{number.error()};
        }
        bytes.push_back(static_cast<std::byte>(static_cast<uint64_t>(*number) & 0xFF));
    }
    return bytes;
}

// The result of a write: success, or the mapped GenICam code, logged on "internal" (by its
// creation) and on "core".
InternalError build_write_error(INode& node, std::string_view value_text, const std::error_code& result,
                                std::source_location where = std::source_location::current())
{
    if (!result) {
        return InternalError::success();
    }
    std::string message = node.get_node_type() == node_type::Register
                              ? fmt::format("Failed to write data to {}", node.get_name())
                              : fmt::format("Failed to write {} to {}", value_text, node.get_name());
    log_line(core_logger(), log_level::error, message, where);
    return make_error(map_genicam_error(result), std::move(message), log_level::error, where);
}

InternalError parse_failed(const std::string& text, std::source_location where = std::source_location::current())
{
    return make_error(error_code::invalid_data_format, fmt::format("Failed to parse json value: {}", text),
                      log_level::error, where);
}

// Writes one value by the node's kind.
InternalError load_node_value(INode& node, const json& value)
{
    switch (node.get_node_type()) {
    case node_type::Boolean: {
        const auto b = convert<bool>(value);
        if (!b) {
            return parse_failed(b.error());
        }
        return build_write_error(node, *b ? "true" : "false", as<GenICam::IBoolean>(node).set_val(*b, 0));
    }
    case node_type::Integer: {
        const auto i = to_integer(value);
        if (!i) {
            return parse_failed(i.error());
        }
        return build_write_error(node, std::to_string(*i), as<GenICam::IInteger>(node).set_val(*i, 0));
    }
    case node_type::Float: {
        const auto d = convert<double>(value);
        if (!d) {
            return parse_failed(d.error());
        }
        return build_write_error(node, fmt::format("{}", *d), as<GenICam::IFloat>(node).set_val(*d, 0));
    }
    case node_type::String: {
        const auto s = convert<std::string>(value);
        if (!s) {
            return parse_failed(s.error());
        }
        return build_write_error(node, *s, as<GenICam::IString>(node).set_val(*s, 0));
    }
    case node_type::Enumeration: {
        const auto s = convert<std::string>(value);
        if (!s) {
            return parse_failed(s.error());
        }
        auto& e = as<GenICam::IEnumeration>(node);
        return build_write_error(node, *s, e.set_selected_entry(e.find_entry_by_name(*s), 0));
    }
    case node_type::Register: {
        const auto bytes = to_bytes(value);
        if (!bytes) {
            return parse_failed(bytes.error());
        }
        return build_write_error(node, {}, as<GenICam::IRegister>(node).set(bytes->data(), bytes->size(), 0));
    }
    default:
        return make_error(error_code::failure,
                          fmt::format("No load handler for property {} (type = {})", node.get_name(),
                                      static_cast<int32_t>(node.get_node_type())));
    }
}

// True when the node holds the value; false when the value is of another kind or the read fails.
bool node_value_equals(INode& node, const json& value)
{
    switch (node.get_node_type()) {
    case node_type::Boolean: {
        const auto current = as<GenICam::IBoolean>(node).get_val(0);
        return value.is_boolean() && current && *current == value.get<bool>();
    }
    case node_type::Integer: {
        const auto wanted = to_integer(value);
        if (!wanted) {
            return false;
        }
        const auto current = as<GenICam::IInteger>(node).get_val(0);
        return current && *current == *wanted;
    }
    case node_type::Float: {
        const auto wanted = convert<double>(value);
        if (!wanted) {
            return false;
        }
        const auto current = as<GenICam::IFloat>(node).get_val(0);
        return current && *current == *wanted;
    }
    case node_type::String: {
        if (!value.is_string()) {
            return false;
        }
        const auto current = as<GenICam::IString>(node).get_val(0);
        return current && *current == value.get_ref<const std::string&>();
    }
    case node_type::Enumeration: {
        if (!value.is_string()) {
            return false;
        }
        const auto entry = as<GenICam::IEnumeration>(node).get_selected_entry(0);
        return entry && *entry != nullptr && (*entry)->get_name() == value.get_ref<const std::string&>();
    }
    case node_type::Register: {
        const auto wanted = to_bytes(value);
        if (!wanted) {
            return false;
        }
        auto& reg = as<GenICam::IRegister>(node);
        const auto length = reg.get_length(0);
        if (!length || *length < 0 || static_cast<uint64_t>(*length) != wanted->size()) {
            return false;
        }
        std::vector<std::byte> current(wanted->size());
        return !reg.get(current.data(), current.size(), 0) && current == *wanted;
    }
    default:
        return false;
    }
}

// A member key read as a standard input stream reads a signed number: blanks skipped, an
// optional sign, decimal digits; values past the range saturate. Empty when no digit is read.
std::optional<int64_t> read_stream_integer(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulated as a negative number, whose range holds the lowest value.
    int64_t value = 0;
    bool digits = false;
    bool overflow = false;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits = true;
        const int digit = text[at] - '0';
        if (value < (lowest + digit) / 10) {
            overflow = true;
        } else {
            value = value * 10 - digit;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    if (overflow) {
        return negative ? lowest : std::numeric_limits<int64_t>::max();
    }
    if (!negative) {
        return value == lowest ? std::numeric_limits<int64_t>::max() : -value;
    }
    return value;
}

// Sets a selector to the value a member key names.
std::error_code select_selector_value(INode& selector, const std::string& key)
{
    switch (selector.get_node_type()) {
    case node_type::Boolean: {
        // As a stream reads a bool without boolalpha: no number is false, any number but 0 true.
        const auto number = read_stream_integer(key);
        return as<GenICam::IBoolean>(selector).set_val(number.value_or(0) != 0, 0);
    }
    case node_type::Integer:
        return as<GenICam::IInteger>(selector).set_val(read_stream_integer(key).value_or(0), 0);
    case node_type::Enumeration: {
        auto& e = as<GenICam::IEnumeration>(selector);
        return e.set_selected_entry(e.find_entry_by_name(key), 0);
    }
    default:
        return std::make_error_code(std::errc::invalid_argument);
    }
}

// True when the selector holds the value a member key names, the key written as saving writes it.
bool selector_holds(INode& selector, const std::string& key)
{
    switch (selector.get_node_type()) {
    case node_type::Boolean: {
        const auto current = as<GenICam::IBoolean>(selector).get_val(0);
        return current && key == (*current ? "1" : "0");
    }
    case node_type::Integer: {
        const auto current = as<GenICam::IInteger>(selector).get_val(0);
        return current && key == std::to_string(*current);
    }
    case node_type::Enumeration: {
        const auto entry = as<GenICam::IEnumeration>(selector).get_selected_entry(0);
        return entry && *entry != nullptr && (*entry)->get_name() == key;
    }
    default:
        return false;
    }
}

// A locked or read-only node is never written: a value it already holds counts as applied.
bool apply_value(INode& node, bool fixed, const json& value)
{
    return fixed ? node_value_equals(node, value) : load_node_value(node, value).is_success();
}

// One pass over an object: writes what it can and removes it. True when anything was applied,
// at any depth. Values other than objects hold nothing a pass could apply.
bool load_properties_pass(GenICam::IGenICamDoc& doc, json& object)
{
    if (!object.is_object()) {
        return false;
    }
    bool applied = false;
    const json members = object;
    for (const auto& [key, value] : members.items()) {
        INode* node = doc.find_node(key);
        if (node == nullptr || !node->is_implemented() || !node->is_available()) {
            continue;
        }
        const bool fixed = node->is_locked() || node->get_access_mode() == Access_t::RO;
        if (!value.is_object()) {
            if (apply_value(*node, fixed, value)) {
                object.erase(key);
                applied = true;
            }
            continue;
        }
        json& selected = object[key];
        for (const auto& [selector_value, features] : value.items()) {
            if (selector_value == value_key) {
                continue;
            }
            // A selector that cannot be set to a value it holds already (a read-only or locked one,
            // or one whose current entry is not available) still applies what was saved under it.
            if ((!fixed && !select_selector_value(*node, selector_value)) || selector_holds(*node, selector_value)) {
                applied = load_properties_pass(doc, selected[selector_value]) || applied;
            }
            if (selected[selector_value].empty()) {
                selected.erase(selector_value);
            }
        }
        // The selector's own value goes last, also when a member under it was refused: it leaves
        // the selector where it was saved. It is taken out with the selector once nothing else
        // is left, so that a refused member is still named. A locked or read-only selector is
        // where it was saved when it holds that value, or when, read-only, it was saved without one.
        const bool at_saved_value =
            selected.contains(value_key) ? apply_value(*node, fixed, selected[value_key]) : fixed;
        if (at_saved_value && selected.size() == (selected.contains(value_key) ? 1U : 0U)) {
            object.erase(key);
            applied = true;
        }
    }
    return applied;
}

// True when arrays and objects nest deeper than `limit` levels. Walked without recursion, so
// that no depth can exhaust the stack here.
bool nested_deeper_than(const json& value, size_t limit)
{
    std::vector<std::pair<const json*, size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        if (!v->is_structured()) {
            continue;
        }
        if (depth > limit) {
            return true;
        }
        for (const json& child : *v) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

// The compact text of what was left; strings that are not valid UTF-8 (only a host-built value
// can hold them) are shown with replacement characters.
std::string compact_dump(const json& value)
{
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

} // namespace

expected<json> serialize_properties(GenICam::IGenICamDoc& doc)
{
    json saved = saver(doc).save();
    if (auto text = dump_checked(saved, -1); !text) {
        return std::unexpected{std::move(text.error())};
    }
    return saved;
}

expected<std::string> serialize_properties_text(GenICam::IGenICamDoc& doc)
{
    return dump_checked(saver(doc).save(), 2);
}

InternalError deserialize_properties(GenICam::IGenICamDoc& doc, const std::span<const std::byte>& data,
                                     std::string_view what)
{
    json value;
    try {
        const auto* text = reinterpret_cast<const char*>(data.data());
        value = json::parse(text, text + data.size(), nullptr, true, false);
    } catch (const json::exception& e) {
        return make_error(error_code::invalid_data_format, fmt::format("Invalid data format ({})", e.what()));
    }
    // The JSON library ends its input at a zero byte. One inside the value fails the parse above,
    // so one found now follows the value: trailing text like any other.
    if (const auto zero = std::find(data.begin(), data.end(), std::byte{0}); zero != data.end()) {
        return make_error(error_code::invalid_data_format,
                          fmt::format("Invalid data format (a zero byte at offset {} follows the JSON value)",
                                      zero - data.begin()));
    }
    return deserialize_properties(doc, value, what);
}

InternalError deserialize_properties(GenICam::IGenICamDoc& doc, const json& value, std::string_view what)
{
    if (nested_deeper_than(value, persistence_limits::json_depth)) {
        return make_error(error_code::invalid_data_format,
                          fmt::format("Invalid data format (arrays and objects nested deeper than {} levels)",
                                      persistence_limits::json_depth));
    }
    // Every conversion above reports its own type errors; this keeps any other error of the
    // JSON library inside the call.
    try {
        json work = value;
        bool applied = true;
        while (!work.empty() && applied) {
            applied = load_properties_pass(doc, work);
        }
        if (work.empty()) {
            return InternalError::success();
        }
        return make_error(error_code::not_all_values_set,
                          fmt::format("Not all {} could be set. Properties not set: '{}'", what, compact_dump(work)));
    } catch (const json::exception& e) {
        return parse_failed(e.what());
    }
}

} // namespace zt5::impl
