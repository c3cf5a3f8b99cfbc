#pragma once
// Enumeration: an integer that selects one of its entries, held by the node itself or by a value
// node it reads and writes. The entries are built and owned by the Enumeration.

#include "impl/genicam_enum_entry.h"
#include "impl/node_base.h"

#include <genicam/error.h>

#include <atomic>
#include <optional>

namespace GenICam::impl {

// The entry table and the operations both Enumeration classes share. T supplies
// current_value(flags) and store_value(value, flags).
template <class T>
class implement_inode_IEnumeration : public implement_inode<T, IEnumeration>
{
public:
    std::optional<uint64_t> get_polling_time() const override { return polling_time_; }
    std::span<INode* const> get_selected_features() const override { return selected_.nodes(); }
    std::span<IEnumEntry* const> get_entries() const override { return {entries_, count_}; }

    std::error_code set_selected_entry(IEnumEntry* entry, unsigned flags) override
    {
        if (entry == nullptr) {
            return make_error_code(error::enum_entry_not_found);
        }
        if (auto ec = this->base().check_access(true, flags)) {
            return ec;
        }
        if ((flags & skip_node_checks) == 0) {
            if (!entry->is_implemented()) {
                return make_error_code(error::node_not_implemented);
            }
            if (!entry->is_available()) {
                return make_error_code(error::node_not_available);
            }
        }
        return self().store_value(entry->get_value(), flags);
    }

    std::expected<IEnumEntry*, std::error_code> get_selected_entry(unsigned flags) override
    {
        const auto value = get_int_value(flags);
        if (!value) {
            return std::unexpected{value.error()};
        }
        if (IEnumEntry* entry = find_entry_by_value(*value)) {
            return entry;
        }
        log_missing_entry(this->base(), *value);
        return std::unexpected{make_error_code(error::enum_entry_not_found)};
    }

    std::expected<int64_t, std::error_code> get_int_value(unsigned flags) override
    {
        if (auto ec = this->base().check_access(false, flags)) {
            return std::unexpected{ec};
        }
        return self().current_value(flags);
    }

    IEnumEntry* find_entry_by_numeric_value(double value) const override;
    IEnumEntry* find_entry_by_value(int64_t value) const override
    {
        for (IEnumEntry* entry : get_entries()) {
            if (entry->get_value() == value) {
                return entry;
            }
        }
        return nullptr;
    }
    IEnumEntry* find_entry_by_name(std::string_view name) const override
    {
        for (IEnumEntry* entry : get_entries()) {
            if (entry->get_name() == name) {
                return entry;
            }
        }
        return nullptr;
    }

protected:
    // One entry per "EnumEntry" child, in document order, from the document's arena.
    implement_inode_IEnumeration(document_services& services, const pugi::xml_node& element);
    ~implement_inode_IEnumeration();

    // The entries' own links, pSelected, then this node as a dependent of every entry.
    void resolve_entries(document_services& services, const pugi::xml_node& element)
    {
        for (IEnumEntry* entry : get_entries()) {
            auto& eval = entry->get_node_base_data();
            eval.resolve_references(services, eval.element());
        }
        selected_.resolve(self(), services, element);
        for (IEnumEntry* entry : get_entries()) {
            impl::add_dependent(*entry, self());
        }
    }

    selected_nodes_container selected_;

private:
    static void log_missing_entry(const node_base_data& node, int64_t value);

    T& self() noexcept { return static_cast<T&>(*this); }

    IEnumEntry** entries_ = nullptr;
    size_t count_ = 0;
    std::optional<uint64_t> polling_time_;
};

class enumeration_Value_type final : public node_base_impl_value,
                                     public implement_inode_IEnumeration<enumeration_Value_type>
{
public:
    enumeration_Value_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector&) override {}
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }

    std::expected<int64_t, std::error_code> current_value(unsigned flags);
    // Stores and runs the invalidation when the value changes.
    std::error_code store_value(int64_t value, unsigned flags);

private:
    // Host threads may read it while another thread selects an entry.
    std::atomic<int64_t> value_{0};
};

class enumeration_pValue_type final : public node_base_impl_dependent_cache,
                                      public implement_inode_IEnumeration<enumeration_pValue_type>
{
public:
    enumeration_pValue_type(document_services& services, const pugi::xml_node& element);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& element) override;
    void add_own_read_links(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() const override { return selected_.nodes(); }
    INode* get_access_mode_node() const override { return value_node_; }

    std::expected<int64_t, std::error_code> current_value(unsigned flags);
    // Writes the value node, which runs its own checks and invalidation.
    std::error_code store_value(int64_t value, unsigned flags);

private:
    INode* value_node_ = nullptr;
};

} // namespace GenICam::impl
