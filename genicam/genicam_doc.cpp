/*
 * Holds a loaded device description and answers the queries made on it: lookup by name and kind,
 * header attributes read from the XML root, delivery of event data to the nodes registered for an
 * event id, and register polling. Nodes are built in an arena and listed in nodes_; the destructor
 * only runs their destructors, while the arena frees the memory. While loading_ is true,
 * first_link de-duplicates links through links_. Polling keeps one countdown per registered node
 * under polled_.mutex: poll subtracts the elapsed time and invalidates due nodes, and a change to
 * a registered blocking node re-checks which entries are blocked and then calls the poll callback.
 */
#include "genicam_doc.h"

#include "impl/xml_parse_helper.h"

#include <algorithm>
#include <limits>

namespace GenICam::impl {

// The low byte of options is kept as it is, and any bit in the high byte turns no_cache_by_default
// on; for example 0x0100 gives 0 and true, and 0x00FF gives 0xFF and false.
genicam_doc::genicam_doc(uint16_t options)
    : reserved_options_(static_cast<uint8_t>(options & 0xFF))
{
    no_cache_by_default = (options >> 8) != 0;
}

genicam_doc::~genicam_doc()
{
    // Nodes live in the arena: run their destructors (which free what they took from the heap);
    // the arena releases their memory when it goes.
    for (INode* node : nodes_) {
        IEval& eval = node->get_node_base_data();
        // There is no delete here, because the memory belongs to arena_, and that member is only
        // destroyed after this body has finished.
        eval.~IEval();
    }
}

INode* genicam_doc::find_by_name(std::string_view name)
{
    // An empty name gives null without a lookup, while doc_services_face::find_node hands the name
    // unchanged to find_registered.
    return name.empty() ? nullptr : find_registered(name);
}

INode* genicam_doc::find_registered(std::string_view name)
{
    const auto it = name_map_.find(name);
    return it != name_map_.end() ? it->second : nullptr;
}

INode* genicam_doc::find_node(std::string_view name, node_type kind)
{
    if (name.empty()) {
        return nullptr;
    }
    // name_map_ keeps only the first node registered under a name, so once duplicates were seen, a
    // Port that lost its name to another node can only be found by a scan of nodes_ in creation
    // order, which returns the first Port with that name.
    if (duplicate_names_ && kind == node_type::Port) {
        // A Port may share its name with an earlier node of another kind.
        const auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](INode* node) {
            return node->get_name() == name && node->get_node_type() == node_type::Port;
        });
        return it != nodes_.end() ? *it : nullptr;
    }
    INode* node = find_registered(name);
    // A kind mismatch gives null: asking for Port "X" when "X" names a Category finds nothing.
    return node != nullptr && node->get_node_type() == kind ? node : nullptr;
}

void genicam_doc::for_each_node(std::function<void(INode&)> f)
{
    for (INode* node : nodes_) {
        f(*node);
    }
}

document_header genicam_doc::get_header_info() const
{
    // The root element is the document's first child. A missing or unparsable attribute falls back
    // to StandardNameSpace None, schema version 1.1.0, device version 0.0.0 and a default
    // guid_text.
    const pugi::xml_node root = xml_.first_child();
    document_header header;
    header.ModelName = get_attribute_text(root, "ModelName");
    header.VendorName = get_attribute_text(root, "VendorName");
    header.ToolTip = get_attribute_text(root, "ToolTip");
    header.StandardNameSpace =
        parse_StandardNameSpace(get_attribute_text(root, "StandardNameSpace")).value_or(StandardNameSpace_t::None);
    const auto number = [&root](const char* attribute, uint64_t fallback) {
        return parse_uint64(get_attribute_text(root, attribute)).value_or(fallback);
    };
    header.SchemaMajorVersion = number("SchemaMajorVersion", 1);
    header.SchemaMinorVersion = number("SchemaMinorVersion", 1);
    header.SchemaSubMinorVersion = number("SchemaSubMinorVersion", 0);
    header.MajorVersion = number("MajorVersion", 0);
    header.MinorVersion = number("MinorVersion", 0);
    header.SubMinorVersion = number("SubMinorVersion", 0);
    header.ProductGuid = parse_guid(get_attribute_text(root, "ProductGuid")).value_or(guid_text{});
    header.VersionGuid = parse_guid(get_attribute_text(root, "VersionGuid")).value_or(guid_text{});
    return header;
}

bool genicam_doc::deliver_event_data(uint64_t id, std::span<const std::byte> data)
{
    const auto it = event_map_.find(id);
    // The result is false only when no node is registered for id; a port that refuses the data
    // still leaves the result true.
    if (it == event_map_.end()) {
        return false;
    }
    for (IEval* node : it->second) {
        INode* inode = node->get_inode();
        if (inode->get_node_type() == node_type::Port) {
            // A port bound to a device refuses; that does not stop the others.
            (void)static_cast<IPort*>(inode)->bind_readonly(
                data, IPort::invalidate_dependents | IPort::copy_data);
        } else {
            node->notify();
        }
    }
    return true;
}

INode* genicam_doc::get_root()
{
    return find_node("Root", node_type::Category);
}

std::vector<INode*> genicam_doc::get_root_features()
{
    INode* root = get_root();
    // The cast relies on find_node returning only a node of kind Category.
    return root != nullptr ? static_cast<ICategory*>(root)->get_features() : std::vector<INode*>{};
}

void genicam_doc::register_event_node(uint64_t id, IEval* node)
{
    // operator[] creates the list on the first registration of an id, and registering a node twice
    // lists it twice.
    event_map_[id].push_back(node);
}

size_t genicam_doc::link_hash::operator()(const std::pair<const void*, const IEval*>& link) const noexcept
{
    const auto a = reinterpret_cast<uintptr_t>(link.first);
    const auto b = reinterpret_cast<uintptr_t>(link.second);
    // The second pointer is multiplied by a fixed odd constant before the xor, so the pairs (a, b)
    // and (b, a) usually land in different buckets.
    return std::hash<uintptr_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

bool genicam_doc::first_link(const void* list, const IEval* item, std::span<IEval* const> current)
{
    // While the document loads, the answer is true only for the first time a (list, item) pair is
    // offered; after loading, links_ is empty and the answer is whether item is absent from
    // current.
    if (loading_) {
        return links_.emplace(list, item).second;
    }
    return std::find(current.begin(), current.end(), item) == current.end();
}

// --- polling -------------------------------------------------------------------------------

void genicam_doc::register_polled_node(IEval* node, int64_t period, INode* blocking_node)
{
    // Entries are added only while the document loads, before any other thread sees it. A period
    // of 0 would make the node due at every poll and the polling thread spin: such a node is not
    // polled.
    if (period == 0) {
        return;
    }
    const auto p = static_cast<uint64_t>(period);
    // A new entry starts with a full period and unblocked, so its first invalidation comes one
    // whole period after polling starts.
    polled_.entries.push_back({node, p, p, false});
    if (blocking_node != nullptr) {
        polling_blockers_[&blocking_node->get_node_base_data()] = true;
    }
}

// Each unblocked countdown is lowered by elapsed; one that reaches elapsed or less starts again at
// its period. Example: periods 100 and 250, poll(100) invalidates the first, leaves the second at
// 150 and returns 100; the next poll(100) leaves the second at 50 and returns 50.
int64_t genicam_doc::poll(int64_t elapsed)
{
    const auto step = static_cast<uint64_t>(elapsed);
    uint64_t next = std::numeric_limits<uint64_t>::max();
    std::vector<IEval*> due;
    {
        const std::lock_guard lock(polled_.mutex);
        for (auto& e : polled_.entries) {
            if (e.blocked) {
                continue;
            }
            if (e.remaining > step) {
                e.remaining -= step;
                next = std::min(next, e.remaining);
                continue;
            }
            e.remaining = e.period;
            // A blocked entry is skipped by every later poll until refresh_blocked_polling or
            // restart_polling clears it, and it does not count toward the returned wait.
            if (e.node->get_inode()->is_polling_blocked()) {
                e.blocked = true;
            } else {
                due.push_back(e.node);
                next = std::min(next, e.period);
            }
        }
    }
    // Outside the lock: the callbacks this fires may come back into the document.
    for (IEval* node : due) {
        node->invalidate();
    }
    if (next == std::numeric_limits<uint64_t>::max()) {
        // No unblocked entry is left to count down.
        return -1;
    }
    // A period beyond the int64 range must not read as a negative wait.
    return static_cast<int64_t>(std::min<uint64_t>(next, std::numeric_limits<int64_t>::max()));
}

void genicam_doc::restart_polling()
{
    const std::lock_guard lock(polled_.mutex);
    for (auto& e : polled_.entries) {
        e.remaining = e.period;
        e.blocked = false;
    }
}

void genicam_doc::refresh_blocked_polling()
{
    const std::lock_guard lock(polled_.mutex);
    for (auto& e : polled_.entries) {
        const bool blocked = e.node->get_inode()->is_polling_blocked();
        if (blocked == e.blocked) {
            continue;
        }
        // An entry that comes out of blocking restarts at its full period; one that becomes
        // blocked simply stops being counted down.
        if (e.blocked) {
            e.remaining = e.period;
        }
        e.blocked = blocked;
    }
}

void genicam_doc::set_poll_callback(std::function<void()> callback)
{
    {
        const std::lock_guard lock(poll_callback_mutex_);
        poll_callback_.swap(callback);
    }
    // A new callback starts every countdown afresh and clears every block.
    restart_polling();
}

void genicam_doc::notify_node_changed(node_base_data& node)
{
    // Only changes of nodes that register_polled_node recorded as blockers affect polling.
    if (!polling_blockers_.contains(&node)) {
        return;
    }
    refresh_blocked_polling();
    std::function<void()> callback;
    {
        const std::lock_guard lock(poll_callback_mutex_);
        callback = poll_callback_;
    }
    // Called outside the lock: it may set a new callback.
    if (callback) {
        callback();
    }
}

} // namespace GenICam::impl
