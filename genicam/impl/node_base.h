#pragma once
// The layers every node class is built from: the internal evaluation face (IEval), the common
// node data and behaviour (node_base_data), the three list layers, and the adaptor that offers a
// node through its public interface.
//
// A node class derives from one list layer and from implement_inode<Class, Interface> (or a typed
// layer over it), returns its public face from get_inode(), and resolves its own links in
// do_resolve_references().

#include "impl/document_services.h"
#include "impl/small_vector.h"

#include <genicam/nodes.h>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace GenICam::impl {

class dependency_collector;

// The internal face of every node: links, invalidation and change notification.
class IEval
{
public:
    virtual ~IEval() = default;
    virtual INode* get_inode() = 0;
    virtual void resolve_references(document_services& services, const pugi::xml_node& element) = 0;
    // Drops the caches of the notify list, then fires its callbacks.
    virtual void notify() = 0;
    virtual void build_notify_list() = 0;
    virtual void drop_cache() = 0;
    // The change callback, then the document is told.
    virtual void fire_callback() = 0;
    virtual void add_invalidated_node(INode& node) = 0;
    virtual void add_dependent(INode& node) = 0;
    virtual void post_resolve() = 0;
    virtual std::span<IEval* const> get_dependents() const = 0;
    virtual void add_selecting_node(INode* node) = 0;
    virtual std::span<IEval* const> get_invalidated_nodes() const = 0;
    // Runs when a polling period ends; registers invalidate themselves.
    virtual void invalidate() = 0;
    virtual void add_read_links(dependency_collector& collector) = 0;
};

// `reader` reads `target`: a change of the target reaches the reader.
void add_dependent(INode& target, INode& reader);

// Nodes in insertion order, each reached at most once per direction.
class dependency_collector
{
public:
    enum direction : uint8_t { read = 1, dependent = 2 };

    dependency_collector() = default;
    // Holds `start` with both directions set.
    explicit dependency_collector(IEval* start);

    // True when `node` was not yet reached in `dir`.
    bool add(IEval* node, direction dir);
    std::span<IEval* const> nodes() const noexcept { return nodes_; }
    void clear() noexcept;

    // Closure bookkeeping: everything the node reads from has been reached.
    void mark_complete(IEval* node);
    bool is_complete(IEval* node) const;

private:
    static constexpr uint8_t complete = 4;
    // Most collections are a handful of nodes: they are searched; larger ones get an index.
    static constexpr size_t scan_limit = 16;

    // The node's place in nodes_, or nodes_.size() when absent.
    size_t position(IEval* node) const;

    std::vector<IEval*> nodes_;
    std::vector<uint8_t> flags_;
    std::unordered_map<IEval*, size_t> index_;
};

// A node's invalidation or notify list, computed at its first use and kept until the node goes.
// Computing every list while loading would make loading quadratic for descriptions whose lists
// together are (a hub that every register reads and invalidates puts every register in every
// register's list).
class lazy_node_list
{
public:
    lazy_node_list() = default;
    ~lazy_node_list() { reset(); }
    lazy_node_list(const lazy_node_list&) = delete;
    lazy_node_list& operator=(const lazy_node_list&) = delete;

    // The list; the first call fills it from the collector that `compute` returns, under `mutex`.
    template <class Compute>
    std::span<IEval* const> get(std::mutex& mutex, Compute&& compute)
    {
        if (IEval** items = items_.load(std::memory_order_acquire)) {
            return {items, size_.load(std::memory_order_relaxed)};
        }
        const std::lock_guard lock(mutex);
        if (IEval** items = items_.load(std::memory_order_relaxed)) {
            return {items, size_.load(std::memory_order_relaxed)};
        }
        const dependency_collector collector = compute();
        const auto nodes = collector.nodes();
        auto* items = new IEval*[std::max<size_t>(nodes.size(), 1)];
        std::copy(nodes.begin(), nodes.end(), items);
        size_.store(nodes.size(), std::memory_order_relaxed);
        items_.store(items, std::memory_order_release);
        return {items, nodes.size()};
    }
    // Forgets the list, to be computed again (only while no other thread uses the node).
    void reset() noexcept { delete[] items_.exchange(nullptr, std::memory_order_relaxed); }

private:
    std::atomic<IEval**> items_{nullptr};
    std::atomic<size_t> size_{0};
};

// The nodes named by a selector's "pSelected" children, in the document arena.
class selected_nodes_container
{
public:
    void resolve(INode& selector, document_services& services, const pugi::xml_node& element);
    std::span<INode* const> nodes() const noexcept { return {items_, count_}; }

private:
    INode** items_ = nullptr;
    size_t count_ = 0;
};

class node_base_data : public IEval
{
public:
    node_base_data(document_services& services, const pugi::xml_node& element);
    ~node_base_data() override = default;
    node_base_data(const node_base_data&) = delete;
    node_base_data& operator=(const node_base_data&) = delete;

    // IEval
    void resolve_references(document_services& services, const pugi::xml_node& element) override;
    void notify() override;
    void build_notify_list() override;
    void fire_callback() override;
    void add_invalidated_node(INode& node) override;
    void add_selecting_node(INode* node) override;
    std::span<IEval* const> get_invalidated_nodes() const override { return invalidated_nodes_.span(); }
    void invalidate() override {}
    void add_read_links(dependency_collector& collector) override;

    // The class's own links; runs once, after the common ones.
    virtual void do_resolve_references(document_services& services, const pugi::xml_node& element) = 0;
    // The nodes the value is read from, in the read direction.
    virtual void add_own_read_links(dependency_collector& collector) = 0;
    virtual std::span<INode* const> get_selected_nodes() const { return {}; }
    // The node whose access mode this node reports when it has no mode of its own.
    virtual INode* get_access_mode_node() const { return nullptr; }

    // The INode behaviour shared by all classes.
    std::string_view get_name() const noexcept { return name_; }
    std::string_view get_display_name() const noexcept;
    std::string_view get_description() const noexcept;
    std::string_view get_tooltip() const noexcept;
    NameSpace_t get_name_space() const noexcept;
    MergePriority_t get_merge_priority() const noexcept;
    std::optional<bool> get_expose_static() const noexcept;
    std::string_view get_docu_url() const noexcept;
    bool is_deprecated() const noexcept;
    bool is_streamable() const noexcept;
    Access_t get_access_mode() const;
    Visibility_t get_visibility() const noexcept;
    std::optional<uint64_t> get_event_id() const noexcept;
    INode* get_alias() const;
    INode* get_cast_alias() const;
    std::expected<bool, std::error_code> is_implemented(unsigned flags) const;
    bool is_implemented() const;
    std::expected<bool, std::error_code> is_available(unsigned flags) const;
    bool is_available() const;
    std::expected<bool, std::error_code> is_locked(unsigned flags) const;
    bool is_locked() const;
    std::expected<bool, std::error_code> is_polling_blocked(unsigned flags) const;
    bool is_polling_blocked() const;
    std::span<const extension_pair> get_extensions() const noexcept { return extensions_; }
    // Safe while another thread fires the callback: a host may drop its handle at any time.
    void set_callback(node_callback callback);
    std::span<INode* const> get_selecting_features() const noexcept { return selecting_nodes_; }
    std::vector<INode*> get_affected_nodes() const;
    INode* get_lock_node() const noexcept { return is_locked_node_; }

    // Runs before every typed read (write false) and write; its error is the operation's result.
    // A condition that cannot be evaluated (it names a missing or unfit node, or its node fails)
    // counts as locked, and as not available for pIsImplemented and pIsAvailable.
    std::error_code check_access(bool write, unsigned flags) const;

    // Links whose evaluation failed: each is logged once per node, not on every access.
    enum failed_link : uint8_t {
        implemented_link = 1U << 0,
        available_link = 1U << 1,
        locked_link = 1U << 2,
        address_link = 1U << 3,
        length_link = 1U << 4,
        variable_link = 1U << 5,
    };
    // True the first time `link` fails for this node.
    bool first_failure(failed_link link) const noexcept
    {
        return (reported_failures_.fetch_or(link, std::memory_order_relaxed) & link) == 0;
    }
    // The mode of a class that fixes it itself; an ImposedAccessMode from the XML wins.
    void set_actual_access_mode(Access_t mode);
    // The node named by the text of `child`; logged when it names none.
    INode* resolve_node_contents(const pugi::xml_node& child) const;
    // The node named by the first child element called `name`; logged when it names none.
    INode* resolve_optional_node(const char* name) const;
    // Registers a polled node (after its pBlockPolling link is known).
    void register_polling(int64_t period);
    // "<tag> ('<Name>')", the first placeholder of every node message.
    std::string node_identity() const;

    const pugi::xml_node& element() const noexcept { return element_; }
    document_services& services() const noexcept { return services_; }
    INode* self() const { return const_cast<node_base_data*>(this)->get_inode(); }

private:
    enum condition : uint8_t { implemented_condition, available_condition, locked_condition };
    // The condition's value; `absent` without one, an error when it cannot be evaluated.
    std::expected<bool, std::error_code> condition_value(condition which, bool absent, unsigned flags) const;
    void report_condition_failure(condition which, const std::error_code& error) const;
    // The condition's value for the access check: `fallback` (logged once) when it cannot be evaluated.
    bool checked_condition(condition which, bool absent, bool fallback, unsigned flags) const;

    std::string_view name_;
    pugi::xml_node element_;
    document_services& services_;
    INode* is_implemented_node_ = nullptr;
    INode* is_available_node_ = nullptr;
    INode* is_locked_node_ = nullptr;
    std::span<const extension_pair> extensions_;
    node_callback callback_;
    mutable std::mutex callback_mutex_;
    small_vector<IEval*, 1> invalidated_nodes_;
    lazy_node_list notify_list_;
    std::vector<INode*> selecting_nodes_;
    INode* block_polling_node_ = nullptr;
    uint32_t flags_ = 0;
    // Bit per condition: named in the description, but no node of a usable kind has that name.
    uint8_t unusable_conditions_ = 0;
    mutable std::atomic<uint8_t> reported_failures_{0};
};

// Nodes that hold or fetch their own value: they keep the readers that depend on them and, after
// loading, the flat list of everything a change of their value invalidates.
class node_base_impl_value : public node_base_data
{
public:
    using node_base_data::node_base_data;

    void drop_cache() override { drop_own_cache(); }
    void add_dependent(INode& node) override;
    void post_resolve() override;
    std::span<IEval* const> get_dependents() const override { return dependents_.span(); }

    virtual void drop_own_cache() {}

    // Drops every cache of the invalidation list (this node's own unless kept), then fires every
    // callback of the list, this node's included.
    void run_invalidation(bool keep_own_cache);

private:
    small_vector<IEval*, 8> dependents_;
    lazy_node_list invalidation_list_;
};

// Nodes whose value comes from other nodes: they only pass changes on to their readers.
class node_base_impl_dependent_cache : public node_base_data
{
public:
    using node_base_data::node_base_data;

    void drop_cache() override {}
    void add_dependent(INode& node) override;
    void post_resolve() override {}
    std::span<IEval* const> get_dependents() const override { return dependents_.span(); }

private:
    small_vector<IEval*, 8> dependents_;
};

// Nodes nothing can depend on (categories).
class node_base_impl_readonly : public node_base_data
{
public:
    using node_base_data::node_base_data;

    void drop_cache() override {}
    void add_dependent(INode&) override {}
    void post_resolve() override {}
    std::span<IEval* const> get_dependents() const override { return {}; }
};

// Offers node class T through its public interface I by forwarding to T's node base.
template <class T, class I>
class implement_inode : public I
{
public:
    std::string_view get_name() const override { return base().get_name(); }
    std::string_view get_display_name() const override { return base().get_display_name(); }
    std::string_view get_description() const override { return base().get_description(); }
    std::string_view get_tooltip() const override { return base().get_tooltip(); }
    NameSpace_t get_name_space() const override { return base().get_name_space(); }
    MergePriority_t get_merge_priority() const override { return base().get_merge_priority(); }
    std::optional<bool> get_expose_static() const override { return base().get_expose_static(); }
    std::string_view get_docu_url() const override { return base().get_docu_url(); }
    bool is_deprecated() const override { return base().is_deprecated(); }
    bool is_streamable() const override { return base().is_streamable(); }
    Access_t get_access_mode() const override { return base().get_access_mode(); }
    Visibility_t get_visibility() const override { return base().get_visibility(); }
    std::optional<uint64_t> get_event_id() const override { return base().get_event_id(); }
    INode* get_alias() const override { return base().get_alias(); }
    INode* get_cast_alias() const override { return base().get_cast_alias(); }
    std::expected<bool, std::error_code> is_implemented(unsigned flags) const override
    {
        return base().is_implemented(flags);
    }
    bool is_implemented() const override { return base().is_implemented(); }
    std::expected<bool, std::error_code> is_available(unsigned flags) const override
    {
        return base().is_available(flags);
    }
    bool is_available() const override { return base().is_available(); }
    std::expected<bool, std::error_code> is_locked(unsigned flags) const override
    {
        return base().is_locked(flags);
    }
    bool is_locked() const override { return base().is_locked(); }
    std::expected<bool, std::error_code> is_polling_blocked(unsigned flags) const override
    {
        return base().is_polling_blocked(flags);
    }
    bool is_polling_blocked() const override { return base().is_polling_blocked(); }
    std::span<const extension_pair> get_extensions() const override { return base().get_extensions(); }
    void set_callback(node_callback callback) override { base().set_callback(std::move(callback)); }
    node_base_data& get_node_base_data() override { return base(); }
    std::span<INode* const> get_selecting_features() const override { return base().get_selecting_features(); }
    std::vector<INode*> get_affected_nodes() const override { return base().get_affected_nodes(); }
    INode* get_lock_node() const override { return base().get_lock_node(); }

protected:
    ~implement_inode() = default;
    node_base_data& base() noexcept { return static_cast<T&>(*this); }
    const node_base_data& base() const noexcept { return static_cast<const T&>(*this); }
};

} // namespace GenICam::impl
