#pragma once
// String nodes: a text kept in a register of a port (StringReg), with a one-entry cache of its
// own, or a text held in memory or by another String node (String).

#include "impl/node_base.h"
#include "impl/register_helper.h"

#include <mutex>
#include <string>

namespace GenICam::impl {

// The longest register a StringReg reads or writes: a description could ask for any length, and
// every access sizes a buffer from it.
inline constexpr int64_t max_string_reg_length = 64 * 1024;

// The String interface of a node class; it adds nothing to the adaptor.
template <class T>
class implement_inode_IString : public implement_inode<T, IString>
{
protected:
    ~implement_inode_IString() = default;
};

class string_reg_type final : public node_base_impl_value, public implement_inode_IString<string_reg_type>
{
public:
    string_reg_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    // Address and length, port, then PollingTime.
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    void drop_own_cache() override;
    // A polling period ended.
    void invalidate() override { run_invalidation(false); }

    // The register's bytes up to the first zero byte (all of them with raw_string).
    std::expected<std::string, std::error_code> get_val(unsigned flags) override;
    // A text shorter than the register gets a zero byte after it (none with raw_string).
    std::error_code set_val(std::string_view value, unsigned flags) override;
    // The register length.
    std::expected<int64_t, std::error_code> get_max_length(unsigned flags) override;

private:
    // The access check, then (address, length) with a length of 0 to max_string_reg_length
    // (logged otherwise).
    register_address access_and_address(bool write, unsigned flags);
    // The register's bytes through the node's cache.
    std::expected<std::string, std::error_code> register_bytes(int64_t address, int64_t length, unsigned flags);
    std::expected<std::string, std::error_code> read_port(int64_t address, int64_t length, unsigned flags);

    computed_register_address address_;
    IPort* port_ = nullptr;
    CachingMode_t mode_;
    // The last bytes read. Guarded: polling may drop them while a host thread reads.
    std::mutex cache_mutex_;
    uint64_t cached_address_ = 0;
    std::string cached_bytes_;
    bool cache_valid_ = false;
};

class string_type final : public node_base_impl_value, public implement_inode_IString<string_type>
{
public:
    using node_base_impl_value::node_base_impl_value;

    INode* get_inode() override { return this; }
    // "pValue" when it names a String, else the text of "Value".
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    INode* get_access_mode_node() const override { return value_node_; }

    std::expected<std::string, std::error_code> get_val(unsigned flags) override;
    std::error_code set_val(std::string_view value, unsigned flags) override;
    // The value node's, else unlimited.
    std::expected<int64_t, std::error_code> get_max_length(unsigned flags) override;

private:
    IString* value_node_ = nullptr;
    // Host threads may read it while another thread writes it.
    mutable std::mutex value_mutex_;
    std::string value_;
};

} // namespace GenICam::impl
