/*
 * Implements the node base that every node class shares. It packs the common XML elements into one
 * flag word, resolves the condition, invalidator and polling links, checks access before reads and
 * writes, and passes changes on. Links are recorded while loading through add_dependent,
 * add_invalidated_node and link_once. A node's first notify or invalidation runs closure_walker
 * over those links into a dependency_collector, and lazy_node_list keeps the flat result for
 * reuse. Every later change drops all caches of that list before it fires any callback.
 * resolve_references looks nodes up by name, so it needs every node to exist, and the list resets
 * make the next use recompute with the final links.
 */
#include "impl/node_base.h"

#include "impl/eval_helper.h"
#include "impl/log.h"
#include "impl/node_or_value.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

#include <algorithm>
#include <unordered_set>

namespace GenICam::impl {
namespace {

// Flag word of a node.
constexpr uint32_t access_bits = 0x0F;
// Bits 4-7 hold the visibility, bit 8 the standard name space and bits 9-10 the merge priority;
// the access mode is in the low four bits.
constexpr uint32_t visibility_shift = 4;
constexpr uint32_t name_space_bit = 1U << 8;
constexpr uint32_t merge_priority_shift = 9;
constexpr uint32_t streamable_bit = 1U << 11;
constexpr uint32_t deprecated_bit = 1U << 12;
constexpr uint32_t expose_static_no_bit = 1U << 13;
constexpr uint32_t expose_static_yes_bit = 1U << 14;
// The merge priority field starts at 1 and changes only for a parsable MergePriority attribute;
// every other field starts at 0.
constexpr uint32_t default_flags = 1U << merge_priority_shift;

// The flag word keeps RW as 3 so that 0 can mean "no mode of its own".
constexpr uint32_t mode_to_bits(Access_t mode) noexcept
{
    switch (mode) {
    case Access_t::RW:
        return 3;
    case Access_t::RO:
        return 1;
    case Access_t::WO:
        return 2;
    }
    // Any other value maps to 0, which the flag word reads as no mode of its own.
    return 0;
}

constexpr std::string_view mode_text(uint32_t bits) noexcept
{
    switch (bits) {
    case 3:
        return "RW";
    case 1:
        return "RO";
    case 2:
        return "WO";
    default:
        // 0 (no mode) and any other bits print as an empty text in the log message.
        return "";
    }
}

// A polling blocker read as a bool; a failed read gives `fallback`.
bool read_condition(INode* node, bool fallback, unsigned flags)
{
    if (node == nullptr) {
        return fallback;
    }
    return get_eval_val<bool>(*node, flags).value_or(fallback);
}

// Unlike read_condition, a failed read is passed on as its error; only a missing link gives
// `absent`.
std::expected<bool, std::error_code> read_condition_checked(INode* node, bool absent, unsigned flags)
{
    if (node == nullptr) {
        return absent;
    }
    return get_eval_val<bool>(*node, flags);
}

// Both tables are indexed by the condition enum (implemented, available, locked), as are the
// arrays in resolve_references and condition_value, so all these orders must agree.
constexpr const char* condition_elements[] = {"pIsImplemented", "pIsAvailable", "pIsLocked"};
constexpr node_base_data::failed_link condition_links[] = {
    node_base_data::implemented_link, node_base_data::available_link, node_base_data::locked_link};

// Appends `item` unless the list holds it already.
template <size_t N>
void link_once(document_services& services, small_vector<IEval*, N>& list, IEval* item)
{
    // A link named twice in the description adds one entry, so the walks visit it once.
    if (services.first_link(&list, item, list.span())) {
        list.push_back(item);
    }
}

// The closures over dependents and invalidated nodes, walked with an explicit stack (a chain of
// links can be as long as the document) but in the order of the natural recursion:
//   invalidation(n): each invalidated node p newly reached (read) -> notify(p);
//                    each dependent p newly reached (dependent) -> invalidation(p).
//   notify(n):       V := everything n reads from, breadth first; invalidation(n);
//                    each q of V newly reached (read) -> invalidation(q).
// V depends on the links only, so it is taken after invalidation(n). A node whose notify has
// ended, and every node of its V, is complete: all it reads from is reached, so a later V need
// not walk past it. Without that a chain of invalidators would cost a walk of the rest of the
// chain at every link.
class closure_walker
{
public:
    explicit closure_walker(dependency_collector& collector) : collector_(collector) {}

    void invalidation(IEval* start) { run(frame{start, kind::invalidation}); }
    void notify(IEval* start) { run(frame{start, kind::notify}); }

private:
    enum class kind { invalidation, notify };
    struct frame
    {
        frame(IEval* n, kind w) : node(n), what(w) {}

        IEval* node;
        kind what;
        // Where a frame resumes after its child frame returns: its stage and its index into the
        // list being walked.
        int stage = 0;
        size_t index = 0;
        std::vector<IEval*> read_nodes; // notify frames: V
    };

    void run(frame start)
    {
        // Each pending call is one frame. The top frame is advanced until it reports done, then
        // popped, which resumes its caller at the saved index.
        std::vector<frame> stack;
        stack.push_back(std::move(start));
        while (!stack.empty()) {
            if (auto next = step(stack.back())) {
                stack.push_back(std::move(*next));
            } else {
                stack.pop_back();
            }
        }
    }

    // Advances the top frame; the frame to descend into, or none when the top frame is done.
    std::optional<frame> step(frame& f)
    {
        if (f.what == kind::invalidation) {
            if (f.stage == 0) {
                // Stage 0: each invalidated node first reached in the read direction gets a notify
                // frame. The index is advanced before returning, so the walk resumes after that
                // node.
                const auto invalidated = f.node->get_invalidated_nodes();
                while (f.index < invalidated.size()) {
                    IEval* p = invalidated[f.index++];
                    if (collector_.add(p, dependency_collector::read)) {
                        return frame{p, kind::notify};
                    }
                }
                f.stage = 1;
                f.index = 0;
            }
            // Stage 1: each dependent first reached in the dependent direction gets an
            // invalidation frame. A node reached earlier only as read is still walked once for
            // this direction.
            const auto dependents = f.node->get_dependents();
            while (f.index < dependents.size()) {
                IEval* p = dependents[f.index++];
                if (collector_.add(p, dependency_collector::dependent)) {
                    return frame{p, kind::invalidation};
                }
            }
            return std::nullopt;
        }
        // Notify frame, stage 0: the node's own invalidation runs first, as a child frame.
        if (f.stage == 0) {
            f.stage = 1;
            return frame{f.node, kind::invalidation};
        }
        if (f.stage == 1) {
            // Runs once, after the invalidation child ends. V is kept in the frame so that stage 2
            // can resume its walk.
            f.read_nodes = read_closure(f.node);
            f.stage = 2;
        }
        while (f.index < f.read_nodes.size()) {
            IEval* q = f.read_nodes[f.index++];
            if (collector_.add(q, dependency_collector::read)) {
                return frame{q, kind::invalidation};
            }
        }
        // The node and all of V are marked complete, so later read closures stop at them.
        collector_.mark_complete(f.node);
        for (IEval* q : f.read_nodes) {
            collector_.mark_complete(q);
        }
        return std::nullopt;
    }

    // Everything `n` reads from, breadth first, each once; complete nodes are not walked past.
    std::vector<IEval*> read_closure(IEval* n) const
    {
        // `seen` removes duplicates across layers and `layer` within one layer. Both are local, so
        // only collector_'s complete marks are shared with the walk.
        std::vector<IEval*> visited;
        dependency_collector seen;
        dependency_collector layer;
        n->add_read_links(layer);
        std::vector<IEval*> current(layer.nodes().begin(), layer.nodes().end());
        while (true) {
            std::vector<IEval*> next;
            for (IEval* x : current) {
                if (seen.add(x, dependency_collector::read)) {
                    visited.push_back(x);
                    next.push_back(x);
                }
            }
            // The walk ends when a layer adds no new node, which also ends it on cyclic read
            // links.
            if (next.empty()) {
                return visited;
            }
            layer.clear();
            for (IEval* x : next) {
                // A complete node's reads were reached already, so it stays in V but is not
                // expanded.
                if (!collector_.is_complete(x)) {
                    x->add_read_links(layer);
                }
            }
            current.assign(layer.nodes().begin(), layer.nodes().end());
        }
    }

    dependency_collector& collector_;
};

} // namespace

// An invalidation walk from target then reaches reader through target's dependents.
void add_dependent(INode& target, INode& reader)
{
    target.get_node_base_data().add_dependent(reader);
}

// --- dependency_collector ------------------------------------------------------------------

dependency_collector::dependency_collector(IEval* start)
{
    // The start holds both directions, so add() never reports it as new and no walk re-enters its
    // own start.
    nodes_.push_back(start);
    flags_.push_back(read | dependent);
}

size_t dependency_collector::position(IEval* node) const
{
    // While index_ is empty, the collector is small and a linear search finds the position.
    if (index_.empty()) {
        return static_cast<size_t>(std::find(nodes_.begin(), nodes_.end(), node) - nodes_.begin());
    }
    const auto it = index_.find(node);
    return it != index_.end() ? it->second : nodes_.size();
}

bool dependency_collector::add(IEval* node, direction dir)
{
    const size_t i = position(node);
    if (i == nodes_.size()) {
        nodes_.push_back(node);
        flags_.push_back(dir);
        if (!index_.empty()) {
            index_.emplace(node, i);
        } else if (nodes_.size() > scan_limit) {
            for (size_t k = 0; k < nodes_.size(); ++k) {
                index_.emplace(nodes_[k], k);
            }
        }
        return true;
    }
    // A known node counts as new only for a direction it lacks. Added as read, then as dependent,
    // returns true both times; a second read returns false.
    if ((flags_[i] & dir) != 0) {
        return false;
    }
    flags_[i] |= dir;
    return true;
}

void dependency_collector::mark_complete(IEval* node)
{
    // Nodes that are not in the collector are left unmarked.
    if (const size_t i = position(node); i != nodes_.size()) {
        flags_[i] |= complete;
    }
}

bool dependency_collector::is_complete(IEval* node) const
{
    const size_t i = position(node);
    return i != nodes_.size() && (flags_[i] & complete) != 0;
}

void dependency_collector::clear() noexcept
{
    nodes_.clear();
    flags_.clear();
    index_.clear();
}

// --- selected_nodes_container --------------------------------------------------------------

void selected_nodes_container::resolve(INode& selector, document_services& services, const pugi::xml_node& element)
{
    const size_t n = count_child_elements(element, "pSelected");
    // Without pSelected children items_ stays null and nodes() is empty.
    if (n == 0) {
        return;
    }
    // Sized by the count of pSelected children. Unresolved names are logged and skipped, so count_
    // can end below n.
    items_ = arena_array<INode*>(services, n);
    count_ = 0;
    for (auto child = element.child("pSelected"); child; child = child.next_sibling("pSelected")) {
        const std::string_view text = get_node_text(child);
        if (INode* node = services.find_node(text)) {
            items_[count_++] = node;
        } else {
            log(log_level_error, "{}. Failed to resolve 'pSelected' xml node contents '{}'.",
                describe_xml_node(element), text);
        }
    }
    // Each selected node records its selector, and the selector invalidates each selected node, so
    // a change of the selector drops the selected nodes' caches.
    auto& selector_eval = selector.get_node_base_data();
    for (INode* selected : nodes()) {
        selected->get_node_base_data().add_selecting_node(&selector);
        selector_eval.add_invalidated_node(*selected);
    }
}

// --- node_base_data ------------------------------------------------------------------------

node_base_data::node_base_data(document_services& services, const pugi::xml_node& element)
    : name_(get_attribute_text(element, "Name")), element_(element), services_(services), flags_(default_flags)
{
    // Each optional element is parsed into flags_. Text that does not parse is logged and leaves
    // its field at the default.
    if (const auto text = get_element_text(element, "ImposedAccessMode"); !text.empty()) {
        if (const auto mode = parse_Access_t(text)) {
            flags_ |= mode_to_bits(*mode);
        } else {
            log(log_level_error, "{}. Failed to parse 'ImposedAccessMode' node contents: '{}'.", node_identity(), text);
        }
    }

    if (const auto extension = element.child("Extension")) {
        const size_t n = count_children(extension);
        // The pairs live in the document arena; each holds a child element's tag and its text.
        auto* pairs = arena_array<extension_pair>(services, n);
        size_t i = 0;
        for (const auto& child : extension.children()) {
            pairs[i++] = {child.name(), get_node_text(child)};
        }
        extensions_ = {pairs, n};
    }

    if (const auto text = get_element_text(element, "Streamable"); !text.empty()) {
        const auto yes_no = parse_YesNo_t(text);
        // Only Yes sets the bit; a parsable No leaves it clear without a log.
        if (yes_no == YesNo_t::Yes) {
            flags_ |= streamable_bit;
        } else if (!yes_no) {
            log(log_level_error, "{}. Failed to parse 'Streamable' xml node contents '{}'.", node_identity(), text);
        }
    }

    if (const auto text = get_element_text(element, "Visibility"); !text.empty()) {
        if (const auto visibility = parse_Visibility(text)) {
            flags_ |= static_cast<uint32_t>(*visibility) << visibility_shift;
        } else {
            log(log_level_error, "{}. Failed to parse 'Visibility' xml node contents '{}'.", node_identity(), text);
        }
    }

    // Any NameSpace other than Standard, or none, reads back as Custom.
    if (parse_NameSpace(get_attribute_text(element, "NameSpace")) == NameSpace_t::Standard) {
        flags_ |= name_space_bit;
    }
    if (const auto priority = parse_MergePriority(get_attribute_text(element, "MergePriority"))) {
        // The two priority bits are cleared before the parsed value is set, so it replaces the
        // default of 1.
        flags_ = (flags_ & ~(3U << merge_priority_shift)) | (static_cast<uint32_t>(*priority) << merge_priority_shift);
    }
    // Only the exact text Yes marks the node deprecated; any other text is ignored without a log.
    if (get_element_text(element, "IsDeprecated") == "Yes") {
        flags_ |= deprecated_bit;
    }
    // At most one of the two ExposeStatic bits is set; neither means the attribute is absent or
    // does not parse.
    const auto expose = parse_YesNo_t(get_attribute_text(element, "ExposeStatic"));
    if (expose == YesNo_t::Yes) {
        flags_ |= expose_static_yes_bit;
    } else if (expose == YesNo_t::No) {
        flags_ |= expose_static_no_bit;
    }
}

void node_base_data::resolve_references(document_services& services, const pugi::xml_node& element)
{
    INode& self_node = *get_inode();
    // Pointers to the three condition members, in the order of condition_elements.
    INode** conditions[] = {&is_implemented_node_, &is_available_node_, &is_locked_node_};
    for (size_t i = 0; i < 3; ++i) {
        *conditions[i] = resolve_xml_node_element_target(services, element, condition_elements[i]);
        if (*conditions[i] != nullptr) {
            // This node becomes a dependent of its condition node, so a change of the condition
            // reaches it.
            impl::add_dependent(**conditions[i], self_node);
        } else if (!get_element_text(element, condition_elements[i]).empty()) {
            // Text that names no node makes the condition unusable. condition_value then reports
            // invalid_document instead of treating the condition as absent.
            unusable_conditions_ |= 1U << i;
        }
    }
    for (auto child = element.child("pInvalidator"); child; child = child.next_sibling("pInvalidator")) {
        if (INode* target = resolve_node_contents(child)) {
            // pInvalidator points the other way: the named node invalidates this one.
            target->get_node_base_data().add_invalidated_node(self_node);
        }
    }
    if (const auto id = get_event_id()) {
        services.register_event_node(*id, this);
    }
    block_polling_node_ = resolve_optional_node("pBlockPolling");
    // The class's own links resolve last, after the common ones are in place.
    do_resolve_references(services, element);
}

void node_base_data::notify()
{
    // The list is computed under the document's list mutex on the first call and reused after
    // that.
    const auto list = notify_list_.get(services_.list_mutex(), [this] {
        dependency_collector collector(this);
        closure_walker(collector).notify(this);
        return collector;
    });
    // Every cache is dropped before the first callback runs, so a callback that reads another node
    // of the list never gets a stale cached value.
    for (IEval* node : list) {
        node->drop_cache();
    }
    for (IEval* node : list) {
        node->fire_callback();
    }
}

void node_base_data::build_notify_list()
{
    // Computed at the first notification, now that every link is known.
    notify_list_.reset();
}

void node_base_data::fire_callback()
{
    // A copy, called outside the lock: the callback may replace or remove itself while it runs.
    node_callback callback;
    {
        const std::lock_guard lock(callback_mutex_);
        if (callback_) {
            callback = callback_;
        }
    }
    if (callback) {
        callback(*get_inode());
    }
    // The document is told of the change whether or not a callback is set.
    services_.notify_node_changed(*this);
}

void node_base_data::set_callback(node_callback callback)
{
    {
        const std::lock_guard lock(callback_mutex_);
        callback_.swap(callback);
    }
    // The replaced callback is destroyed here, outside the lock.
}

void node_base_data::add_invalidated_node(INode& node)
{
    // The list stores the node's base data, its IEval face, not the INode.
    link_once(services_, invalidated_nodes_, &node.get_node_base_data());
}

void node_base_data::add_selecting_node(INode* node)
{
    // Unlike the link lists, this list does not filter out duplicates.
    selecting_nodes_.push_back(node);
}

void node_base_data::add_read_links(dependency_collector& collector)
{
    // Invalidated nodes count as read links, ahead of the class's own, so a notify closure also
    // reaches what this node invalidates.
    for (IEval* node : invalidated_nodes_) {
        collector.add(node, dependency_collector::read);
    }
    add_own_read_links(collector);
}

std::string_view node_base_data::get_display_name() const noexcept
{
    return get_element_text(element_, "DisplayName");
}

std::string_view node_base_data::get_description() const noexcept
{
    return get_element_text(element_, "Description");
}

std::string_view node_base_data::get_tooltip() const noexcept
{
    return get_element_text(element_, "ToolTip");
}

NameSpace_t node_base_data::get_name_space() const noexcept
{
    return (flags_ & name_space_bit) != 0 ? NameSpace_t::Standard : NameSpace_t::Custom;
}

MergePriority_t node_base_data::get_merge_priority() const noexcept
{
    // Two bits, matching the mask the constructor clears.
    return static_cast<MergePriority_t>((flags_ >> merge_priority_shift) & 3U);
}

std::optional<bool> node_base_data::get_expose_static() const noexcept
{
    const bool yes = (flags_ & expose_static_yes_bit) != 0;
    const bool no = (flags_ & expose_static_no_bit) != 0;
    // Both bits or neither gives nullopt; the constructor sets at most one.
    if (yes == no) {
        return std::nullopt;
    }
    return yes;
}

std::string_view node_base_data::get_docu_url() const noexcept
{
    return get_element_text(element_, "DocuURL");
}

bool node_base_data::is_deprecated() const noexcept
{
    return (flags_ & deprecated_bit) != 0;
}

bool node_base_data::is_streamable() const noexcept
{
    return (flags_ & streamable_bit) != 0;
}

Access_t node_base_data::get_access_mode() const
{
    // An imposed RO or WO stands; an imposed RW never widens the mode the node has without it,
    // its value node's. (RO and WO have nothing in common: over each other the imposed one stands.)
    switch (flags_ & access_bits) {
    case 1:
        return Access_t::RO;
    case 2:
        return Access_t::WO;
    default:
        break;
    }
    // An imposed RW (3) or no imposed mode (0) falls through to the access-mode node; without one,
    // the node is RW.
    INode* node = get_access_mode_node();
    if (node == nullptr) {
        return Access_t::RW;
    }
    // A cycle of access-mode nodes ends at the guard's limit.
    const evaluation_guard guard;
    return guard ? node->get_access_mode() : Access_t::RW;
}

Visibility_t node_base_data::get_visibility() const noexcept
{
    return static_cast<Visibility_t>((flags_ >> visibility_shift) & 0x0FU);
}

std::optional<uint64_t> node_base_data::get_event_id() const noexcept
{
    // Read from the XML on each call; text that parse_hex_uint64 rejects gives no id.
    return parse_hex_uint64(get_element_text(element_, "EventID"));
}

INode* node_base_data::get_alias() const
{
    return resolve_optional_node("pAlias");
}

INode* node_base_data::get_cast_alias() const
{
    return resolve_optional_node("pCastAlias");
}

std::expected<bool, std::error_code> node_base_data::condition_value(condition which, bool absent,
                                                                     unsigned flags) const
{
    // An unusable condition has no node, but it is an error, so it never reads as `absent`.
    if ((unusable_conditions_ & (1U << which)) != 0) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    // Indexed by the condition enum; a null entry yields `absent`.
    INode* const nodes[] = {is_implemented_node_, is_available_node_, is_locked_node_};
    return read_condition_checked(nodes[which], absent, flags);
}

void node_base_data::report_condition_failure(condition which, const std::error_code& error) const
{
    // A link to a missing or unfit node was logged while loading.
    if ((unusable_conditions_ & (1U << which)) == 0 && first_failure(condition_links[which])) {
        log(log_level_error, "{}. Failed to evaluate '{}' ({}); the node counts as {}.", node_identity(),
            std::string_view{condition_elements[which]}, error.message(),
            std::string_view{which == locked_condition ? "locked" : "not available"});
    }
}

bool node_base_data::checked_condition(condition which, bool absent, bool fallback, unsigned flags) const
{
    const auto value = condition_value(which, absent, flags);
    if (!value) {
        report_condition_failure(which, value.error());
        return fallback;
    }
    return *value;
}

std::expected<bool, std::error_code> node_base_data::is_implemented(unsigned flags) const
{
    return condition_value(implemented_condition, true, flags);
}

bool node_base_data::is_implemented() const
{
    // Not knowing is not the same as not implemented: such a node counts as not available.
    return condition_value(implemented_condition, true, 0).value_or(true);
}

std::expected<bool, std::error_code> node_base_data::is_available(unsigned flags) const
{
    return condition_value(available_condition, true, flags);
}

bool node_base_data::is_available() const
{
    // Only an error of the implemented condition is tested here; a failing available condition
    // also gives false.
    if (!condition_value(implemented_condition, true, 0)) {
        return false;
    }
    return condition_value(available_condition, true, 0).value_or(false);
}

std::expected<bool, std::error_code> node_base_data::is_locked(unsigned flags) const
{
    return condition_value(locked_condition, false, flags);
}

bool node_base_data::is_locked() const
{
    // A condition that cannot be evaluated counts as locked.
    return condition_value(locked_condition, false, 0).value_or(true);
}

std::expected<bool, std::error_code> node_base_data::is_polling_blocked(unsigned flags) const
{
    return read_condition_checked(block_polling_node_, false, flags);
}

bool node_base_data::is_polling_blocked() const
{
    // A failed read counts as not blocked, so polling goes on.
    return read_condition(block_polling_node_, false, 0);
}

std::vector<INode*> node_base_data::get_affected_nodes() const
{
    // Breadth first over both dependents and invalidated nodes. The start is seeded in `seen`, so
    // a cycle back to it stops there, and it is left out of the result.
    IEval* start = const_cast<node_base_data*>(this);
    std::vector<IEval*> visited{start};
    std::unordered_set<IEval*> seen{start};
    std::vector<IEval*> frontier{start};
    while (!frontier.empty()) {
        std::vector<IEval*> next;
        for (IEval* x : frontier) {
            for (const auto list : {x->get_dependents(), x->get_invalidated_nodes()}) {
                for (IEval* node : list) {
                    if (seen.insert(node).second) {
                        visited.push_back(node);
                        next.push_back(node);
                    }
                }
            }
        }
        frontier = std::move(next);
    }
    std::vector<INode*> result;
    // visited always holds the start, so size - 1 cannot wrap.
    result.reserve(visited.size() - 1);
    for (auto it = visited.begin() + 1; it != visited.end(); ++it) {
        result.push_back((*it)->get_inode());
    }
    return result;
}

std::error_code node_base_data::check_access(bool write, unsigned flags) const
{
    // skip_node_checks bypasses every condition and the mode check.
    if ((flags & skip_node_checks) != 0) {
        return {};
    }
    // A failed condition ends the check: a cycle of conditions costs one evaluation per level.
    const auto implemented = condition_value(implemented_condition, true, flags);
    // An implemented condition that cannot be evaluated gives node_not_available; only a real
    // false gives node_not_implemented.
    if (!implemented) {
        report_condition_failure(implemented_condition, implemented.error());
        return make_error_code(error::node_not_available);
    }
    if (!*implemented) {
        return make_error_code(error::node_not_implemented);
    }
    // A failing pIsAvailable falls back to false: not available.
    if (!checked_condition(available_condition, true, false, flags)) {
        return make_error_code(error::node_not_available);
    }
    const Access_t mode = get_access_mode();
    if (write) {
        // The lock is checked for writes only, unless ignore_lock is set, and a failing pIsLocked
        // falls back to true (locked). For example, on an unlocked RO node a write gives
        // access_denied while a read passes.
        if ((flags & ignore_lock) == 0 && checked_condition(locked_condition, false, true, flags)) {
            return make_error_code(error::node_locked);
        }
        return mode == Access_t::RO ? make_error_code(error::access_denied) : std::error_code{};
    }
    return mode == Access_t::WO ? make_error_code(error::access_denied) : std::error_code{};
}

void node_base_data::set_actual_access_mode(Access_t mode)
{
    // For example, ImposedAccessMode RW stores 3, and a class that fixes RO (1) logs and narrows
    // it to 1. An imposed RO (1) with a class asking for RW logs and stays 1. Equal values change
    // nothing.
    const uint32_t stored = flags_ & access_bits;
    const uint32_t requested = mode_to_bits(mode);
    if (stored == 0) {
        flags_ |= requested;
    } else if (stored != requested) {
        log(log_level_error, "{}. Tried to change access mode from ImposedAccessMode of '{}' to '{}'.",
            node_identity(), mode_text(stored), mode_text(requested));
        // An imposed RW does not widen what the class allows; an imposed RO or WO stands.
        if (stored == mode_to_bits(Access_t::RW)) {
            flags_ = (flags_ & ~access_bits) | requested;
        }
    }
}

INode* node_base_data::resolve_node_contents(const pugi::xml_node& child) const
{
    const std::string_view text = get_node_text(child);
    // Empty text means no link and is not logged.
    if (text.empty()) {
        return nullptr;
    }
    INode* node = services_.find_node(text);
    if (node == nullptr) {
        log(log_level_error, "{}. Failed to resolve xml_node '{}' contents '{}' due no node with that name.",
            node_identity(), std::string_view{child.name()}, text);
    }
    return node;
}

INode* node_base_data::resolve_optional_node(const char* name) const
{
    // Only the first element with that name is read.
    const std::string_view text = get_element_text(element_, name);
    if (text.empty()) {
        return nullptr;
    }
    INode* node = services_.find_node(text);
    if (node == nullptr) {
        log(log_level_error, "{}. Failed to resolve '{}' xml node contents '{}'.", node_identity(),
            std::string_view{name}, text);
    }
    return node;
}

void node_base_data::register_polling(int64_t period)
{
    if (block_polling_node_ != nullptr) {
        // The blocker gets this node as a dependent, so a change of pBlockPolling reaches the
        // polled node.
        impl::add_dependent(*block_polling_node_, *get_inode());
    }
    services_.register_polled_node(this, period, block_polling_node_);
}

std::string node_base_data::node_identity() const
{
    // For example, an element Integer with Name Gain gives Integer ('Gain').
    return fmt::format("{} ('{}')", element_.name(), name_);
}

// --- list layers ---------------------------------------------------------------------------

void node_base_impl_value::add_dependent(INode& node)
{
    link_once(services(), dependents_, &node.get_node_base_data());
}

void node_base_impl_value::post_resolve()
{
    // Computed at the first invalidation, now that every link is known.
    invalidation_list_.reset();
}

void node_base_impl_value::run_invalidation(bool keep_own_cache)
{
    // Same lazy list as notify(), built from the invalidation closure. The collector is seeded
    // with this node, so it is the first entry and its callback fires too.
    const auto list = invalidation_list_.get(services().list_mutex(), [this] {
        dependency_collector collector(this);
        closure_walker(collector).invalidation(this);
        return collector;
    });
    for (IEval* node : list) {
        // keep_own_cache spares only this node's cache; every callback still fires.
        if (!(keep_own_cache && node == this)) {
            node->drop_cache();
        }
    }
    for (IEval* node : list) {
        node->fire_callback();
    }
}

void node_base_impl_dependent_cache::add_dependent(INode& node)
{
    // Removes duplicates like the value layer; this layer has no cache of its own to drop.
    link_once(services(), dependents_, &node.get_node_base_data());
}

} // namespace GenICam::impl
