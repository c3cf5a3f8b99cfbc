#pragma once
// A loaded GenICam device description: its nodes, found by name, and its polling.

#include <genicam/nodes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace GenICam {

// The attributes of the description's root element. The texts are views into the document's
// XML: they stay valid while the document lives, and not longer (copy them to keep them).
struct document_header
{
    std::string_view ModelName;
    std::string_view VendorName;
    std::string_view ToolTip;
    StandardNameSpace_t StandardNameSpace = StandardNameSpace_t::None;
    uint64_t SchemaMajorVersion = 1;
    uint64_t SchemaMinorVersion = 1;
    uint64_t SchemaSubMinorVersion = 0;
    uint64_t MajorVersion = 0;
    uint64_t MinorVersion = 0;
    uint64_t SubMinorVersion = 0;
    std::array<char, 36> ProductGuid{};
    std::array<char, 36> VersionGuid{};
};

class IGenICamDoc
{
public:
    // Destroys every node of the document.
    virtual ~IGenICamDoc() = default;
    // The node of that name if it is of that kind.
    virtual INode* find_node(std::string_view name, node_type kind) = 0;
    virtual INode* find_node(std::string_view name) = 0;
    // Every node in creation order.
    virtual void for_each_node(std::function<void(INode&)> f) = 0;
    // The root element's attributes, read anew on every call; the texts belong to the document.
    virtual document_header get_header_info() const = 0;
    virtual std::span<INode* const> get_streamable_nodes() const = 0;
    virtual std::string reserved_text() const = 0;
    // Hands event data to the nodes registered under `id`; false when there are none.
    virtual bool deliver_event_data(uint64_t id, std::span<const std::byte> data) = 0;
    // The flattened features of the Category "Root".
    virtual std::vector<INode*> get_root_features() = 0;
    virtual INode* get_root() = 0;
    virtual bool has_polled_nodes() const = 0;
    // Advances the polling timers; the time until the next poll, or -1 when nothing counts down.
    virtual int64_t poll(int64_t elapsed) = 0;
    virtual void set_poll_callback(std::function<void()> callback) = 0;
};

// Options: bits 8-15 non-zero make registers without "Cachable" uncached.
inline constexpr uint16_t doc_option_no_cache_by_default = 0x0100;

// Loads a description from XML text; null when the text does not parse or memory runs out.
std::unique_ptr<IGenICamDoc> create_genicam_doc(std::span<const std::byte> xml, uint16_t options);

} // namespace GenICam
