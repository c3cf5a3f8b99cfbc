/*
 * Builds a property map over the GenICam document a backend holds. The constructor indexes chunk
 * ports by their chunk id, keeps the TLParamsLocked node when it is an Integer or Boolean, and
 * starts a polling thread when the document has polled nodes. connect_chunks binds those ports
 * read-only to the chunk bytes of a host image buffer and keeps that buffer locked until the next
 * call or the map's end. The destructor unbinds the ports before unlocking, stops polling, then
 * cuts cached property records loose from their nodes. GenICamBackend lookups check each node's
 * kind before casting and turn GenICam failures into InternalError values.
 */
#include "property_map/PropertyMapImpl.h"

#include "common/logging.h"
#include "property_map/PropertySerialization.h"

#include <genicam/document.h>
#include <genicam/nodes.h>

#include <fmt/format.h>

#include <source_location>
#include <utility>

namespace zt5::c_interface {

// Clearing the callback stops the node from calling into a freed record; a record that outlived
// its map already has a null node, so the node is skipped.
Property::~Property()
{
    if (node != nullptr) {
        node->set_callback({});
    }
    callbacks.release_all();
}

} // namespace zt5::c_interface

namespace zt5::impl {
namespace {

// Only these three interfaces have a definition, so find_typed can be used with them alone.
template <class I>
constexpr GenICam::node_type kind_of();
template <>
constexpr GenICam::node_type kind_of<GenICam::IInteger>() { return GenICam::node_type::Integer; }
template <>
constexpr GenICam::node_type kind_of<GenICam::IEnumeration>() { return GenICam::node_type::Enumeration; }
template <>
constexpr GenICam::node_type kind_of<GenICam::ICommand>() { return GenICam::node_type::Command; }

// Each text has one slot, filled with the node name.
struct lookup_texts
{
    fmt::format_string<std::string_view> absent;      // code 101
    fmt::format_string<std::string_view> wrong_kind;  // code 103
};

// The node `name` as interface I, or the accessor's error.
template <class I>
expected<I*> find_typed(GenICam::IGenICamDoc& doc, std::string_view name, const lookup_texts& texts,
                        const std::source_location& where)
{
    GenICam::INode* node = doc.find_node(name);
    if (node == nullptr) {
        return make_unexpected(error_code::node_not_found, fmt::vformat(texts.absent, fmt::make_format_args(name)),
                               log_level::error, where);
    }
    // The kind is checked first because the static_cast below does not check the node's real type.
    if (node->get_node_type() != kind_of<I>()) {
        return make_unexpected(error_code::node_wrong_kind,
                               fmt::vformat(texts.wrong_kind, fmt::make_format_args(name)), log_level::error, where);
    }
    return static_cast<I*>(node);
}

// A failed node operation: the mapped code, with the GenICam value and text in the message.
InternalError action_failed(fmt::format_string<std::string_view, int, std::string> text, std::string_view name,
                            const std::error_code& failure, const std::source_location& where)
{
    const int value = failure.value();
    const std::string message = failure.message();
    return make_error(map_genicam_error(failure), fmt::vformat(text, fmt::make_format_args(name, value, message)),
                      log_level::error, where);
}

// A value read from a node, or the read's failure.
expected<int64_t> read_result(const std::expected<int64_t, std::error_code>& value, std::string_view name,
                              const std::source_location& where)
{
    if (!value) {
        return std::unexpected{action_failed("{} read failed ({}: {})", name, value.error(), where)};
    }
    return *value;
}

// True when the block [data, data + length) lies inside the buffer [base, base + size). Compared
// as addresses, offsets first, so that no sum can wrap.
bool block_inside(const std::byte* data, uint64_t length, const std::byte* base, uint64_t size) noexcept
{
    // For example, with base 0x1000 and size 100, a block at 0x1050 gives offset 80: a length of
    // 20 fits exactly, but 21 does not.
    const auto block = reinterpret_cast<uintptr_t>(data);
    const auto first = reinterpret_cast<uintptr_t>(base);
    if (block < first) {
        return false;
    }
    const uint64_t offset = block - first;
    // The first test keeps size - offset from wrapping below zero.
    return offset <= size && length <= size - offset;
}

} // namespace

expected<int64_t> GenICamBackend::integer(std::string_view name)
{
    const auto where = std::source_location::current();
    auto node = find_typed<GenICam::IInteger>(document(), name,
                                              {"Integer '{}' does not exist", "Node '{}' is not an integer"}, where);
    if (!node) {
        return std::unexpected{std::move(node.error())};
    }
    return read_result((*node)->get_val(0), name, where);
}

expected<int64_t> GenICamBackend::enumeration_value(std::string_view name)
{
    const auto where = std::source_location::current();
    auto node = find_typed<GenICam::IEnumeration>(
        document(), name, {"Enumeration '{}' does not exist", "Node '{}' is not an enumeration"}, where);
    if (!node) {
        return std::unexpected{std::move(node.error())};
    }
    return read_result((*node)->get_int_value(0), name, where);
}

InternalError GenICamBackend::execute_command(std::string_view name)
{
    const auto where = std::source_location::current();
    auto command = find_typed<GenICam::ICommand>(document(), name,
                                                 {"Command '{}' does not exist", "Node '{}' is not a command"}, where);
    if (!command) {
        return std::move(command.error());
    }
    // A nonzero error_code means the command was refused.
    if (const std::error_code failure = (*command)->execute(0)) {
        return action_failed("{}.Execute failed ({}: {})", name, failure, where);
    }
    return InternalError::success();
}

PropertyMapImpl::PropertyMapImpl(std::shared_ptr<GenICamBackend> backend) : backend_(std::move(backend))
{
    GenICam::IGenICamDoc& doc = backend_->document();
    // Only ports that report a chunk id are indexed; when two ports report the same id, the one
    // visited later replaces the earlier one.
    doc.for_each_node([this](GenICam::INode& node) {
        if (node.get_node_type() != GenICam::node_type::Port) {
            return;
        }
        auto& port = static_cast<GenICam::IPort&>(node);
        if (const auto id = port.get_chunk_id(0)) {
            chunk_port_map_[static_cast<uint64_t>(*id)] = &port;
        }
    });
    // Descriptions declare the lock as an Integer or as a Boolean.
    GenICam::INode* lock = doc.find_node("TLParamsLocked");
    // A node of any other kind is ignored, leaving tlparams_locked_ null, so set_tlparams_locked
    // only logs.
    if (lock != nullptr && (lock->get_node_type() == GenICam::node_type::Integer ||
                            lock->get_node_type() == GenICam::node_type::Boolean)) {
        tlparams_locked_ = lock;
    }
    if (doc.has_polled_nodes()) {
        // backend_ is handed over as the document owner and kept in the thread's lambda, so the
        // document lives as long as the thread.
        polling_thread_ = GenICamPollingThread(doc, {}, backend_);
    }
}

PropertyMapImpl::~PropertyMapImpl()
{
    // Nothing reads the locked buffer's bytes once it is unlocked: the ports let go of them first,
    // and of the values they cached from them, without running the host's callbacks.
    for (GenICam::IPort* port : bound_ports_) {
        // clear_cache also drops values the port had read from the buffer.
        port->unbind(GenICam::IPort::clear_cache);
    }
    if (locked_buffer_) {
        locked_buffer_->unlock();
    }
    // stop joins the thread, or detaches it when called from the thread itself.
    polling_thread_.stop();

    // Records the host still holds outlive the document: they give up their node now, while
    // it exists, so that their destruction later never touches it.
    decltype(property_cache_) records;
    {
        const std::lock_guard lock(cache_mutex_);
        // The cache is swapped out under the lock, and the records are then changed without
        // holding it.
        records.swap(property_cache_);
    }
    for (auto& [name, record] : records) {
        if (record->node != nullptr) {
            record->node->set_callback({});
        }
        record->node = nullptr;
        // With owner null, a record the host still holds no longer reaches this destroyed map.
        record->owner = nullptr;
    }
}

std::shared_ptr<c_interface::Property> PropertyMapImpl::find_or_create_property(const std::string& name,
                                                                                GenICam::INode* node)
{
    const std::lock_guard lock(cache_mutex_);
    // The first record made for a name is kept, and the node passed on later calls is then
    // ignored.
    if (const auto cached = property_cache_.find(name); cached != property_cache_.end()) {
        return cached->second;
    }
    auto record = std::make_shared<c_interface::Property>(node, this, name);
    // The handle is created around the record and stored in it, so every caller gets the same
    // handle for a name.
    record->handle = RefPtr<c_interface::ZT5_PROPERTY>::adopt(new c_interface::ZT5_PROPERTY(record));
    property_cache_.emplace(name, record);
    return record;
}

GenICam::INode* PropertyMapImpl::find_node(std::string_view name)
{
    return backend_->document().find_node(name);
}

InternalError PropertyMapImpl::connect_chunks(ZT5_IMAGE_BUFFER* handle, bool quiet)
{
    // With quiet set, the binds and unbinds below do not invalidate dependent nodes.
    const uint32_t flags = quiet ? 0U : uint32_t{GenICam::IPort::invalidate_dependents};
    std::set<GenICam::IPort*> now_bound;
    // Held from here on; it becomes the map's reference when the buffer is locked below.
    RefPtr<ImageBuffer> incoming = RefPtr<ImageBuffer>::share(handle != nullptr ? handle->buffer : nullptr);
    if (incoming) {
        const std::byte* base = incoming->data();
        const uint64_t size = incoming->data_size();
        std::span<const ImageBufferChunk> chunks;
        incoming->chunk_entries(chunks);
        const auto logger = internal_logger();
        for (const ImageBufferChunk& chunk : chunks) {
            // An unknown id is inserted with a null port, so it is logged only once; later chunks
            // with that id take the null-port branch and are skipped silently.
            const auto [entry, inserted] = chunk_port_map_.try_emplace(chunk.chunk_id, nullptr);
            if (inserted) {
                log_line(logger, log_level::info,
                         fmt::format("Received chunk data for port {:x}, but there is no such port in the GenICam "
                                     "document",
                                     chunk.chunk_id));
                continue;
            }
            GenICam::IPort* port = entry->second;
            if (port == nullptr) {
                continue;
            }
            // A chunk that asks to skip the check is bound even when it lies outside the buffer's
            // data.
            if (!chunk.skip_bounds_check && !block_inside(chunk.data, chunk.length, base, size)) {
                log_line(logger, log_level::error,
                         fmt::format("Chunk data for port {:x} would read outside of the passed buffer, not mapping",
                                     chunk.chunk_id));
                continue;
            }
            // The host's chunk bytes are read, never written. A refused bind still counts as bound,
            // so the next buffer that does not feed the port unbinds it.
            static_cast<void>(port->bind_readonly({chunk.data, static_cast<size_t>(chunk.length)}, flags));
            now_bound.insert(port);
        }
    }
    // Ports the previous buffer fed but this one did not are unbound.
    for (GenICam::IPort* port : bound_ports_) {
        if (!now_bound.contains(port)) {
            port->unbind(flags);
        }
    }
    bound_ports_ = std::move(now_bound);

    // The new buffer is locked before the old one is unlocked: a buffer passed again keeps its
    // lock, and its release hook does not run in between.
    if (incoming) {
        incoming->lock();
    }
    if (locked_buffer_) {
        locked_buffer_->unlock();
    }
    // The map now holds the buffer's reference until the next call or its destructor.
    locked_buffer_ = std::move(incoming);
    return InternalError::success();
}

bool PropertyMapImpl::deliver_event_data(uint64_t event_id, std::span<const std::byte> data)
{
    return backend_->document().deliver_event_data(event_id, data);
}

std::expected<std::shared_ptr<c_interface::ObjectHolder<PropertyMapImpl::json>>, InternalError>
PropertyMapImpl::serialize_json()
{
    auto saved = serialize_properties(backend_->document());
    if (!saved) {
        return std::unexpected{std::move(saved.error())};
    }
    return std::make_shared<c_interface::ObjectHolder<json>>(std::move(*saved));
}

std::expected<std::shared_ptr<c_interface::ObjectHolder<std::vector<std::byte>>>, InternalError>
PropertyMapImpl::serialize_bytes()
{
    auto text = serialize_properties_text(backend_->document());
    if (!text) {
        return std::unexpected{std::move(text.error())};
    }
    // The byte copy holds the text without a terminating zero.
    const auto bytes = std::as_bytes(std::span{*text});
    return std::make_shared<c_interface::ObjectHolder<std::vector<std::byte>>>(
        std::vector<std::byte>(bytes.begin(), bytes.end()));
}

InternalError PropertyMapImpl::deserialize_bytes(const std::span<const std::byte>& data, std::string_view what)
{
    return deserialize_properties(backend_->document(), data, what);
}

InternalError PropertyMapImpl::deserialize_json(const json& value, std::string_view what)
{
    return deserialize_properties(backend_->document(), value, what);
}

// Failures are only logged; the caller does not learn whether the lock changed.
void PropertyMapImpl::set_tlparams_locked(bool locked)
{
    const auto logger = internal_logger();
    if (tlparams_locked_ == nullptr) {
        log_line(logger, log_level::error, "Property map does not have TLParamsLocked, some properties might be "
                                           "unexcpectedly changable while streaming.");
        return;
    }
    // A Boolean lock gets the flag itself, and an Integer lock gets 1 or 0.
    const std::error_code failure =
        tlparams_locked_->get_node_type() == GenICam::node_type::Boolean
            ? static_cast<GenICam::IBoolean*>(tlparams_locked_)->set_val(locked, 0)
            : static_cast<GenICam::IInteger*>(tlparams_locked_)->set_val(locked ? 1 : 0, 0);
    if (failure) {
        log_line(logger, log_level::error, fmt::format("Failed to set TLParamsLocked: {}", failure.message()));
    }
}

} // namespace zt5::impl
