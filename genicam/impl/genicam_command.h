#pragma once
// Command: executing writes the command value (CommandValue or the value of pCommandValue) into
// the command's value, held by the node itself or by a value node; the command is done once its
// value differs from the command value.

#include "impl/node_base.h"
#include "impl/node_or_value.h"

#include "impl/xml_parse_helper.h"

#include <atomic>
#include <optional>

namespace GenICam::impl {

// The polling time and the command value both Command classes share.
template <class T>
class implement_inode_command : public implement_inode<T, ICommand>
{
public:
    // Only reported: a Command is never polled.
    std::optional<uint64_t> get_polling_time() const override { return polling_time_; }

protected:
    explicit implement_inode_command(const pugi::xml_node& element) : polling_time_(get_element_PollingTime(element)) {}
    ~implement_inode_command() = default;

    // "CommandValue"/"pCommandValue"; logged when neither gives a value.
    void resolve_command_value(document_services& services, const pugi::xml_node& element);
    // Unresolved gives "not implemented".
    std::expected<int64_t, std::error_code> command_value(unsigned flags) const { return command_value_.read(flags); }

private:
    std::optional<uint64_t> polling_time_;
    node_or_const_value<int64_t> command_value_;
};

class command_Value_type final : public node_base_impl_value, public implement_inode_command<command_Value_type>
{
public:
    command_Value_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}

    std::error_code execute(unsigned flags) override;
    std::expected<bool, std::error_code> is_done(unsigned flags) override;

private:
    std::atomic<int64_t> value_{0};
};

class command_pValue_type final : public node_base_impl_dependent_cache,
                                  public implement_inode_command<command_pValue_type>
{
public:
    command_pValue_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    INode* get_access_mode_node() const override { return value_node_; }

    std::error_code execute(unsigned flags) override;
    // Reads the value node past the register cache.
    std::expected<bool, std::error_code> is_done(unsigned flags) override;

private:
    INode* value_node_ = nullptr;
};

} // namespace GenICam::impl
