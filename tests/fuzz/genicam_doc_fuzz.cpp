// Loads a device description from arbitrary bytes and walks every node through a port bound to a
// small block of memory: every read, limit, set and write a host could make.

#include "impl/log.h"
#include "memory_port.h"

#include <genicam/document.h>
#include <genicam/nodes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace GenICam;

// Drops every log message; installed as the sink so that logging from the loader and the walks
// prints nothing.
void discard(const std::source_location&, int, const std::string&) {}

// Register buffers of the harness stay small; longer registers are read only for their length.
constexpr int64_t max_register_bytes = 1 << 16;

// Calls every getter INode offers and discards the results; it runs on each node and on each
// enumeration entry.
void walk_common(INode& n)
{
    static_cast<void>(n.get_name());
    static_cast<void>(n.get_display_name());
    static_cast<void>(n.get_tooltip());
    static_cast<void>(n.get_access_mode());
    static_cast<void>(n.get_visibility());
    static_cast<void>(n.get_event_id());
    static_cast<void>(n.get_alias());
    static_cast<void>(n.get_cast_alias());
    static_cast<void>(n.is_implemented());
    static_cast<void>(n.is_available());
    static_cast<void>(n.is_locked());
    static_cast<void>(n.is_polling_blocked());
    static_cast<void>(n.get_affected_nodes());
    static_cast<void>(n.get_selecting_features());
}

// IInteger and IFloat alike: read everything, write the value back, then the limits.
template <class I>
void walk_number(I& n)
{
    // All reads are taken before any write, so the value written back is what the node reported,
    // or 0 when that read failed.
    const auto value = n.get_val(0);
    const auto min = n.get_min(0);
    const auto max = n.get_max(0);
    static_cast<void>(n.get_inc(0));
    static_cast<void>(n.get_representation());
    static_cast<void>(n.get_unit());
    if (n.has_valid_value_set()) {
        static_cast<void>(n.get_valid_value_set(0));
    }
    static_cast<void>(n.set_val(value.value_or(0), 0));
    // The minimum is written with skip_value_checks and the maximum with no flags, so both the
    // checked and the unchecked write paths run; a limit that could not be read is skipped.
    if (min) {
        static_cast<void>(n.set_val(*min, skip_value_checks));
    }
    if (max) {
        static_cast<void>(n.set_val(*max, 0));
    }
}

void walk_enumeration(IEnumeration& n)
{
    static_cast<void>(n.get_int_value(0));
    static_cast<void>(n.get_selected_entry(0));
    // For each entry, the lookups by name and by numeric value run first, using 0.0 when the entry
    // has no numeric value. The entry is then selected twice: once by pointer, then by its integer
    // value with skip_node_checks.
    for (IEnumEntry* entry : n.get_entries()) {
        walk_common(*entry);
        static_cast<void>(n.find_entry_by_name(entry->get_name()));
        static_cast<void>(n.find_entry_by_numeric_value(entry->get_numeric_value().value_or(0.0)));
        static_cast<void>(entry->get_symbolic());
        static_cast<void>(n.set_selected_entry(entry, 0));
        static_cast<void>(n.set_int_value(entry->get_value(), skip_node_checks));
    }
}

void walk_register(IRegister& n)
{
    static_cast<void>(n.get_address(0));
    const auto length = n.get_length(0);
    // A length that is missing, negative or above 65536 ends the walk here, so the buffer below
    // never exceeds 64 KiB whatever the description declares.
    if (!length || *length < 0 || *length > max_register_bytes) {
        return;
    }
    std::vector<std::byte> bytes(static_cast<size_t>(*length));
    // get returns an error_code, so the bytes are written back only when the read succeeded.
    if (!n.get(bytes.data(), bytes.size(), 0)) {
        static_cast<void>(n.set(bytes.data(), bytes.size(), 0));
    }
}

void walk_node(INode& n)
{
    walk_common(n);
    // Each case casts by the reported node type, so it relies on that type matching the node's
    // interface.
    switch (n.get_node_type()) {
    case node_type::Integer: {
        auto& i = static_cast<IInteger&>(n);
        walk_number(i);
        static_cast<void>(i.get_selected_features());
        break;
    }
    case node_type::Float: {
        auto& f = static_cast<IFloat&>(n);
        walk_number(f);
        static_cast<void>(f.get_display_notation());
        static_cast<void>(f.get_display_precision());
        break;
    }
    case node_type::Enumeration:
        walk_enumeration(static_cast<IEnumeration&>(n));
        break;
    case node_type::Boolean: {
        auto& b = static_cast<IBoolean&>(n);
        const auto value = b.get_val(0);
        // Writes the opposite of the value read, then that value again, which leaves the node as
        // it was when both writes succeed; a failed read counts as false.
        static_cast<void>(b.set_val(!value.value_or(false), 0));
        static_cast<void>(b.set_val(value.value_or(false), 0));
        break;
    }
    case node_type::String: {
        auto& s = static_cast<IString&>(n);
        const auto value = s.get_val(0);
        static_cast<void>(s.get_max_length(0));
        // When the read failed, the fixed text zt5 is written instead; the final read passes
        // raw_string.
        static_cast<void>(s.set_val(value ? std::string_view{*value} : std::string_view{"zt5"}, 0));
        static_cast<void>(s.get_val(raw_string));
        break;
    }
    case node_type::Command: {
        auto& c = static_cast<ICommand&>(n);
        static_cast<void>(c.execute(0));
        static_cast<void>(c.is_done(0));
        break;
    }
    case node_type::Category: {
        auto& c = static_cast<ICategory&>(n);
        static_cast<void>(c.get_direct_features());
        static_cast<void>(c.get_features());
        break;
    }
    case node_type::Register:
        walk_register(static_cast<IRegister&>(n));
        break;
    case node_type::Port: {
        auto& p = static_cast<IPort&>(n);
        std::array<std::byte, 8> bytes{};
        if (p.read(0, bytes.data(), bytes.size(), 0)) {
            static_cast<void>(p.write(0, bytes.data(), bytes.size(), 0));
        }
        static_cast<void>(p.get_chunk_id(0));
        break;
    }
    default:
        break;
    }
}

} // namespace

// One run loads the description, binds every port to memory, walks every node and delivers its
// events, then polls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Messages are formatted (their arguments come from the input too), then dropped.
    GenICam::impl::set_log_sink(&discard, GenICam::impl::log_level_info);

    // A null document means the loader rejected the bytes; nothing else runs for that input.
    auto doc = create_genicam_doc(std::as_bytes(std::span(data, size)), 0);
    if (doc == nullptr) {
        return 0;
    }
    // 4 KiB of memory with a pattern, so that registers read varied values.
    zt5::test::memory_port<4096> device;
    // Each byte is i * 37 + 11 truncated to 8 bits. For example, byte 7 is 270 − 256 = 14, so
    // neighbouring registers hold different values.
    for (size_t i = 0; i < device.bytes.size(); ++i) {
        device.bytes[i] = static_cast<std::byte>(i * 37 + 11);
    }
    std::vector<INode*> nodes;
    // Nodes are collected first, so that every port is bound before any walk reads through it.
    doc->for_each_node([&](INode& n) { nodes.push_back(&n); });
    for (INode* n : nodes) {
        if (n->get_node_type() == node_type::Port) {
            // Every Port node is bound to the same block of memory, with invalidate_dependents
            // passed.
            static_cast<void>(static_cast<IPort*>(n)->bind(&device, IPort::invalidate_dependents));
        }
    }
    static_cast<void>(doc->get_header_info());
    static_cast<void>(doc->get_root_features());
    // Sixteen zero bytes, delivered for each node that reports an event id.
    const std::array<std::byte, 16> event_data{};
    for (INode* n : nodes) {
        walk_node(*n);
        if (const auto id = n->get_event_id()) {
            static_cast<void>(doc->deliver_event_data(*id, event_data));
        }
    }
    // Polling runs once, with 1000 as its argument, and only when the document reports polled
    // nodes.
    if (doc->has_polled_nodes()) {
        static_cast<void>(doc->poll(1000));
    }
    return 0;
}
