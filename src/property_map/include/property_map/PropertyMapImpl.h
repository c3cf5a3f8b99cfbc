#pragma once
// The property map over a GenICam document: records and handles for the host, chunk data bound
// to the document's ports, the "TLParamsLocked" lock, the thread that drives the document's
// polling, and saving and loading the document's values as JSON.

#include "common/error.h"

#include <zt5/property_map.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace GenICam {
class IGenICamDoc;
class IInteger;
class IPort;
} // namespace GenICam

namespace zt5::impl {

// The owner of the document a property map is built over.
class GenICamBackend
{
public:
    virtual ~GenICamBackend() = default;
    // Lives as long as the backend.
    virtual GenICam::IGenICamDoc& document() = 0;

    // Typed reads and commands by node name; failures are errors 101 (no node), 103 (another
    // kind) or the mapped GenICam error.
    expected<int64_t> integer(std::string_view name);
    expected<int64_t> enumeration_value(std::string_view name);
    InternalError execute_command(std::string_view name);
};

// Drives the polling of a document: tells it how much time passed, then sleeps until it is
// due again, for at most a minute when nothing counts down. Empty when default-constructed.
class GenICamPollingThread
{
public:
    // The wait used when the document has nothing to poll.
    static constexpr int64_t idle_wait_ms = 60000;

    // Sees each wait's timeout in milliseconds before the thread waits, so a test can follow
    // the schedule without sleeping through it.
    using wait_observer = std::function<void(int64_t timeout_ms)>;

    GenICamPollingThread() noexcept = default;
    // The thread shares `document_owner` (the owner of `doc`) until it ends.
    explicit GenICamPollingThread(GenICam::IGenICamDoc& doc, wait_observer observer = {},
                                  std::shared_ptr<const void> document_owner = {});
    GenICamPollingThread(GenICamPollingThread&&) noexcept = default;
    GenICamPollingThread& operator=(GenICamPollingThread&&) noexcept = default;
    ~GenICamPollingThread() { stop(); }

    [[nodiscard]] bool running() const noexcept { return thread_.joinable(); }
    // Requests a stop and joins; also done by the destructor. Called on the thread itself (a
    // change callback let go of the map), it cannot join: the thread ends on its own when the
    // callback returns, and the document's owner it shares keeps the document alive until then.
    void stop() noexcept;

    static void thread_func(std::stop_token stop, GenICam::IGenICamDoc& doc, const wait_observer& observer = {});

private:
    std::jthread thread_;
};

class PropertyMapImpl : public c_interface::IPropertyMap
{
public:
    explicit PropertyMapImpl(std::shared_ptr<GenICamBackend> backend);
    ~PropertyMapImpl() override;

    PropertyMapImpl(const PropertyMapImpl&) = delete;
    PropertyMapImpl& operator=(const PropertyMapImpl&) = delete;

    std::shared_ptr<c_interface::Property> find_or_create_property(const std::string& name,
                                                                   GenICam::INode* node) override;
    GenICam::INode* find_node(std::string_view name) override;

    // Binds each chunk block of the buffer that lies inside it to the Port of its chunk id,
    // unbinds the Ports the previous buffer fed and this one does not, and keeps this buffer
    // locked until the next call; null unbinds and unlocks everything. Quiet binds run no
    // invalidation. Problems are logged; the result is always success.
    InternalError connect_chunks(ZT5_IMAGE_BUFFER* buffer, bool quiet) override;
    std::expected<std::shared_ptr<c_interface::ObjectHolder<json>>, InternalError> serialize_json() override;
    std::expected<std::shared_ptr<c_interface::ObjectHolder<std::vector<std::byte>>>, InternalError>
    serialize_bytes() override;
    InternalError deserialize_bytes(const std::span<const std::byte>& data, std::string_view what) override;
    InternalError deserialize_json(const json& value, std::string_view what) override;

    // Hands event data to the document's nodes registered under the id; false when there are none.
    bool deliver_event_data(uint64_t event_id, std::span<const std::byte> data);

    // Sets "TLParamsLocked" (an Integer or a Boolean) to 1 or 0; a missing node or a failed write is
    // only logged.
    void set_tlparams_locked(bool locked);

    // Chunk id -> the Port that carries it (null: met in a buffer, no Port in the document).
    [[nodiscard]] const std::map<uint64_t, GenICam::IPort*>& chunk_port_map() const noexcept
    {
        return chunk_port_map_;
    }

private:
    std::shared_ptr<GenICamBackend> backend_;
    std::map<uint64_t, GenICam::IPort*> chunk_port_map_;
    RefPtr<ImageBuffer> locked_buffer_;
    std::set<GenICam::IPort*> bound_ports_;
    std::mutex cache_mutex_;
    std::map<std::string, std::shared_ptr<c_interface::Property>, std::less<>> property_cache_;
    GenICam::INode* tlparams_locked_ = nullptr;  // an Integer or a Boolean node, or none
    GenICamPollingThread polling_thread_;
};

} // namespace zt5::impl
