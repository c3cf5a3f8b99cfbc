#pragma once
// Stand-ins for the property map tests: a document of hand-made nodes with a scripted poll, a
// backend owning either kind of document, and a map as a module class would derive it.

#include <property_map/PropertyMapImpl.h>

#include "genicam/doc_fixture.h"

#include <genicam/document.h>
#include <genicam/nodes.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zt5::test {

// Named nodes owned elsewhere; poll() answers from a script and records what it was told.
class fake_document final : public GenICam::IGenICamDoc
{
public:
    void add(std::string name, GenICam::INode& node) { nodes_[std::move(name)] = &node; }

    GenICam::INode* find_node(std::string_view name, GenICam::node_type kind) override
    {
        GenICam::INode* node = find_node(name);
        return node != nullptr && node->get_node_type() == kind ? node : nullptr;
    }
    GenICam::INode* find_node(std::string_view name) override
    {
        const auto found = nodes_.find(name);
        return found != nodes_.end() ? found->second : nullptr;
    }
    void for_each_node(std::function<void(GenICam::INode&)> f) override
    {
        for (auto& [name, node] : nodes_) {
            f(*node);
        }
    }
    GenICam::document_header get_header_info() const override { return {}; }
    std::span<GenICam::INode* const> get_streamable_nodes() const override { return {}; }
    std::string reserved_text() const override { return {}; }
    bool deliver_event_data(uint64_t, std::span<const std::byte>) override { return false; }
    std::vector<GenICam::INode*> get_root_features() override { return {}; }
    GenICam::INode* get_root() override { return nullptr; }
    bool has_polled_nodes() const override { return polled; }

    // Answers with the script's next value (its last one once it runs out).
    int64_t poll(int64_t elapsed) override
    {
        const std::lock_guard lock(mutex_);
        elapsed_.push_back(elapsed);
        const size_t i = std::min(elapsed_.size(), script.size()) - 1;
        changed_.notify_all();
        return script.at(i);
    }

    void set_poll_callback(std::function<void()> callback) override
    {
        const std::lock_guard lock(mutex_);
        callbacks_.push_back(std::move(callback));
        changed_.notify_all();
    }

    // The elapsed times of the polls so far.
    std::vector<int64_t> elapsed() const
    {
        const std::lock_guard lock(mutex_);
        return elapsed_;
    }
    // Every callback set so far, in order; the last one is the current one.
    std::vector<std::function<void()>> callbacks() const
    {
        const std::lock_guard lock(mutex_);
        return callbacks_;
    }
    // Blocks until `count` polls have happened; false when that takes more than a generous
    // bound (a broken thread fails the test instead of hanging it).
    bool wait_for_polls(size_t count) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return elapsed_.size() >= count; });
    }
    // The current poll callback, once the thread has set one.
    std::function<void()> wait_for_callback() const
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !callbacks_.empty(); });
        return callbacks_.empty() ? std::function<void()>{} : callbacks_.back();
    }

    bool polled = false;
    std::vector<int64_t> script{-1};

private:
    std::map<std::string, GenICam::INode*, std::less<>> nodes_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<int64_t> elapsed_;
    std::vector<std::function<void()>> callbacks_;
};

// Set once on one thread, awaited on another. The wait gives up after a generous bound, so that
// a broken thread fails the test instead of hanging it.
class event
{
public:
    // Notifies under the lock: the waiter may destroy the event as soon as it sees it set.
    void set()
    {
        const std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Owns a document, loaded or fake.
class document_backend final : public impl::GenICamBackend
{
public:
    explicit document_backend(std::unique_ptr<GenICam::IGenICamDoc> doc) : doc_(std::move(doc)) {}
    ~document_backend() override
    {
        doc_.reset();
        if (on_destroy) {
            on_destroy();
        }
    }
    GenICam::IGenICamDoc& document() override { return *doc_; }

    std::function<void()> on_destroy;  // runs once the document is gone

private:
    std::unique_ptr<GenICam::IGenICamDoc> doc_;
};

// A module class offering properties, as the writer derives it.
class test_map final : public impl::PropertyMapImpl, public std::enable_shared_from_this<impl::PropertyMapImpl>
{
public:
    using PropertyMapImpl::PropertyMapImpl;
    std::weak_ptr<c_interface::IPropertyMap> weak_ref() override { return weak_from_this(); }
};

inline std::shared_ptr<test_map> make_map(std::unique_ptr<GenICam::IGenICamDoc> doc)
{
    return std::make_shared<test_map>(std::make_shared<document_backend>(std::move(doc)));
}

} // namespace zt5::test
