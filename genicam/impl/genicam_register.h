#pragma once
// Register: raw access to up to its length of bytes at its address, straight through its port
// (no register cache, no byte order).

#include "impl/node_base.h"
#include "impl/register_helper.h"

namespace GenICam::impl {

// The Register interface of a node class; it adds nothing to the adaptor.
template <class T>
class implement_inode_IRegister : public implement_inode<T, IRegister>
{
protected:
    ~implement_inode_IRegister() = default;
};

class register_type final : public node_base_impl_value, public implement_inode_IRegister<register_type>
{
public:
    register_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    // Length, address terms, port, then PollingTime.
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    // A polling period ended.
    void invalidate() override { run_invalidation(false); }

    // "PollingTime", read on every call.
    std::optional<uint64_t> get_polling_time() const override;
    // The first `length` bytes of the register; more than its length is an invalid parameter.
    std::error_code get(void* buffer, uint64_t length, uint32_t flags) override;
    std::error_code set(const void* buffer, uint64_t length, uint32_t flags) override;
    std::expected<int64_t, std::error_code> get_address(uint32_t flags) override;
    std::expected<int64_t, std::error_code> get_length(uint32_t flags) override;

private:
    // (address, register length) of an access of `length` bytes at `buffer` (not null when
    // `length` is not 0).
    std::expected<std::pair<int64_t, int64_t>, std::error_code> checked_address(const void* buffer, uint64_t length,
                                                                                uint32_t flags);

    computed_register_address address_;
    IPort* port_ = nullptr;
};

} // namespace GenICam::impl
