#pragma once
// The loaded document: the XML, the arena all nodes live in, the nodes with their lookup by name,
// the event registrations and the polling state.

#include "impl/document_services.h"
#include "impl/node_base.h"

#include <genicam/document.h>

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory_resource>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace GenICam::impl {

// The registers with a PollingTime and their countdowns.
struct polled_node_list
{
    struct entry
    {
        IEval* node;
        uint64_t period;
        uint64_t remaining;
        bool blocked;
    };

    std::mutex mutex;
    std::vector<entry> entries;
};

// The public and the internal face both have find_node(name), with different answers for an
// empty name; these adaptors give each its own implementation.
class doc_public_face : public IGenICamDoc
{
public:
    using IGenICamDoc::find_node;
    INode* find_node(std::string_view name) final { return find_by_name(name); }

protected:
    virtual INode* find_by_name(std::string_view name) = 0;
};

class doc_services_face : public document_services
{
public:
    INode* find_node(std::string_view name) final { return find_registered(name); }

protected:
    ~doc_services_face() = default;
    virtual INode* find_registered(std::string_view name) = 0;
};

class genicam_doc final : public doc_public_face, public doc_services_face
{
public:
    explicit genicam_doc(uint16_t options);
    ~genicam_doc() override;
    genicam_doc(const genicam_doc&) = delete;
    genicam_doc& operator=(const genicam_doc&) = delete;

    // IGenICamDoc
    INode* find_node(std::string_view name, node_type kind) override;
    void for_each_node(std::function<void(INode&)> f) override;
    document_header get_header_info() const override;
    std::span<INode* const> get_streamable_nodes() const override { return streamable_; }
    std::string reserved_text() const override { return {}; }
    bool deliver_event_data(uint64_t id, std::span<const std::byte> data) override;
    std::vector<INode*> get_root_features() override;
    INode* get_root() override;
    bool has_polled_nodes() const override { return !polled_.entries.empty(); }
    int64_t poll(int64_t elapsed) override;
    void set_poll_callback(std::function<void()> callback) override;

    // document_services
    void register_event_node(uint64_t id, IEval* node) override;
    std::pmr::polymorphic_allocator<std::byte>& get_memory_resource() override { return allocator_; }
    void register_polled_node(IEval* node, int64_t period, INode* blocking_node) override;
    void notify_node_changed(node_base_data& node) override;
    bool first_link(const void* list, const IEval* item, std::span<IEval* const> current) override;
    std::mutex& list_mutex() override { return list_mutex_; }

    // Loading: false only when the XML does not parse.
    bool parse(std::span<const std::byte> xml);
    void build_nodes();
    void add_child_elements(const pugi::xml_node& parent);
    bool create_node_for_element(const pugi::xml_node& element, std::string_view tag);
    template <class T>
    void add_node_object(const pugi::xml_node& element);
    void resolve_all();

private:
    INode* find_by_name(std::string_view name) override;
    INode* find_registered(std::string_view name) override;
    void restart_polling();
    void refresh_blocked_polling();

    std::pmr::monotonic_buffer_resource arena_;
    std::pmr::polymorphic_allocator<std::byte> allocator_{&arena_};
    pugi::xml_document xml_;
    std::vector<INode*> nodes_;
    std::unordered_map<std::string_view, INode*> name_map_;
    std::vector<INode*> streamable_;
    std::unordered_map<uint64_t, std::vector<IEval*>> event_map_;
    std::unordered_map<node_base_data*, bool> polling_blockers_;
    // The links added while the document loads, for their de-duplication; released afterwards.
    struct link_hash
    {
        size_t operator()(const std::pair<const void*, const IEval*>& link) const noexcept;
    };
    std::unordered_set<std::pair<const void*, const IEval*>, link_hash> links_;
    bool loading_ = false;
    std::mutex list_mutex_;
    polled_node_list polled_;
    // Set by the polling thread while host threads that change a polling blocker call it.
    std::mutex poll_callback_mutex_;
    std::function<void()> poll_callback_;
    uint8_t reserved_options_ = 0;
    bool duplicate_names_ = false;
};

} // namespace GenICam::impl
