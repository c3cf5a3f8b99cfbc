/*
 * Command nodes resolve a command value from CommandValue or pCommandValue at load. execute checks
 * write access, then writes that value into an atomic held by the node or, through set_eval_val,
 * into the value node. is_done compares the current value with the command value and reports done
 * when they differ. Both methods read the command value on every call, so a change behind
 * pCommandValue takes effect at once.
 */
#include "impl/genicam_command.h"

#include "impl/eval_helper.h"
#include "impl/log.h"

#include <genicam/error.h>
#include "impl/xml_parse_helper.h"

namespace GenICam::impl {

template <class T>
void implement_inode_command<T>::resolve_command_value(document_services& services, const pugi::xml_node& element)
{
    auto& self = static_cast<T&>(*this);
    // A failure is only logged, so the node still loads; execute and is_done then fail when they
    // read the command value.
    if (!resolve_node_or_const(command_value_, services, element, "CommandValue", "pCommandValue", self)) {
        log(log_level_error, "{}. Failed to parse contents of 'CommandValue'/'pCommandValue' xml node.",
            self.node_identity());
    }
}

// The member template is defined in this file, so it is instantiated here for both Command
// classes.
template class implement_inode_command<command_Value_type>;
template class implement_inode_command<command_pValue_type>;

// --- command_Value_type --------------------------------------------------------------------

command_Value_type::command_Value_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_value(services, element), implement_inode_command(element)
{
}

void command_Value_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    // When Value is missing or does not parse, value_ keeps 0.
    if (const auto value = parse_int64(get_element_text(element, "Value"))) {
        value_ = *value;
    } else {
        log(log_level_error, "{}. Failed to parse contents of 'Value' xml node.", node_identity());
    }
    resolve_command_value(services, element);
}

std::error_code command_Value_type::execute(unsigned flags)
{
    if (auto ec = check_access(true, flags)) {
        return ec;
    }
    const auto command = command_value(flags);
    if (!command) {
        return command.error();
    }
    // Invalidation runs only when the stored value actually changes, so executing twice in a row
    // invalidates once.
    if (value_.exchange(*command) != *command) {
        run_invalidation(false);
    }
    return {};
}

std::expected<bool, std::error_code> command_Value_type::is_done(unsigned flags)
{
    // A command that cannot be read counts as done.
    if (check_access(false, flags)) {
        return true;
    }
    const auto command = command_value(flags);
    if (!command) {
        return std::unexpected{command.error()};
    }
    // Right after execute, value_ equals the command value, so this gives false until value_ or
    // the command value changes. Example: command value 1 and value_ 1 give not done.
    return value_.load() != *command;
}

// --- command_pValue_type -------------------------------------------------------------------

command_pValue_type::command_pValue_type(document_services& services, const pugi::xml_node& element)
    : node_base_impl_dependent_cache(services, element), implement_inode_command(element)
{
}

void command_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& element)
{
    value_node_ = find_element_target(services, element, "pValue");
    if (value_node_ != nullptr) {
        impl::add_dependent(*value_node_, *this);
    } else {
        log(log_level_error, "{}. Failed to parse/resolve contents of 'pValue' xml node.", node_identity());
    }
    resolve_command_value(services, element);
}

void command_pValue_type::add_own_read_links(dependency_collector& collector)
{
    if (value_node_ != nullptr) {
        collector.add(&value_node_->get_node_base_data(), dependency_collector::read);
    }
}

std::error_code command_pValue_type::execute(unsigned flags)
{
    // Access is checked and the command value read before a missing value node is reported.
    if (auto ec = check_access(true, flags)) {
        return ec;
    }
    const auto command = command_value(flags);
    if (!command) {
        return command.error();
    }
    if (value_node_ == nullptr) {
        return make_error_code(error::invalid_document);
    }
    // Written through the int64_t overload, so an Enumeration value node is searched for an entry
    // with that integer value.
    return set_eval_val(*value_node_, *command, flags);
}

std::expected<bool, std::error_code> command_pValue_type::is_done(unsigned flags)
{
    if (check_access(false, flags)) {
        return true;
    }
    const auto command = command_value(flags);
    if (!command) {
        return std::unexpected{command.error()};
    }
    if (value_node_ == nullptr) {
        return std::unexpected{make_error_code(error::invalid_document)};
    }
    // Example: with command value 1, once the device clears the register to 0 this reads 0 and
    // reports done, whereas a cached 1 would not.
    const auto value = get_eval_val<int64_t>(*value_node_, flags | bypass_cache);
    if (!value) {
        return std::unexpected{value.error()};
    }
    return *value != *command;
}

} // namespace GenICam::impl
