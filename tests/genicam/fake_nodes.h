/*
 * Test doubles that stand in for GenICam nodes, so the generic readers and writers can be driven
 * without loading an XML description. fake_node<I> answers the INode queries with fixed neutral
 * values: readable, writable, implemented, no links and no extensions. The concrete fakes add only
 * the typed part. A test sets the public fields before a call to choose what a getter returns or
 * which error it fails with. Afterwards it reads the recording vectors (written, selected) to see
 * what the code under test wrote. fake_enumeration holds raw pointers to fake_entry objects, which
 * the test must keep alive for as long as the enumeration is used.
 */
#pragma once
// Stand-alone numeric nodes for the generic value readers and writers: they implement the typed
// interfaces directly, without a document.

#include <genicam/error.h>
#include <genicam/nodes.h>

#include <cstdlib>
#include <limits>
#include <vector>

namespace zt5::test {

template <class I>
class fake_node : public I
{
public:
    virtual ~fake_node() = default;
    std::string_view get_name() const override { return "fake"; }
    std::string_view get_display_name() const override { return {}; }
    std::string_view get_description() const override { return {}; }
    std::string_view get_tooltip() const override { return {}; }
    GenICam::NameSpace_t get_name_space() const override { return GenICam::NameSpace_t::Custom; }
    GenICam::MergePriority_t get_merge_priority() const override { return GenICam::MergePriority_t::Mid; }
    std::optional<bool> get_expose_static() const override { return std::nullopt; }
    std::string_view get_docu_url() const override { return {}; }
    bool is_deprecated() const override { return false; }
    bool is_streamable() const override { return false; }
    GenICam::Access_t get_access_mode() const override { return GenICam::Access_t::RW; }
    GenICam::Visibility_t get_visibility() const override { return GenICam::Visibility_t::Beginner; }
    std::optional<uint64_t> get_event_id() const override { return std::nullopt; }
    GenICam::INode* get_alias() const override { return nullptr; }
    GenICam::INode* get_cast_alias() const override { return nullptr; }
    // The flag-taking and flag-less forms of each state query agree, so code under test sees the
    // same answer whichever overload it calls.
    std::expected<bool, std::error_code> is_implemented(unsigned) const override { return true; }
    bool is_implemented() const override { return true; }
    std::expected<bool, std::error_code> is_available(unsigned) const override { return true; }
    bool is_available() const override { return true; }
    std::expected<bool, std::error_code> is_locked(unsigned) const override { return false; }
    bool is_locked() const override { return false; }
    std::expected<bool, std::error_code> is_polling_blocked(unsigned) const override { return false; }
    bool is_polling_blocked() const override { return false; }
    std::span<const GenICam::extension_pair> get_extensions() const override { return {}; }
    void set_callback(GenICam::node_callback) override {}
    // No fake carries implementation data. A call here ends the process, which makes any reach
    // into it show up at once in a test run.
    GenICam::impl::node_base_data& get_node_base_data() override { std::abort(); }
    std::span<GenICam::INode* const> get_selecting_features() const override { return {}; }
    std::vector<GenICam::INode*> get_affected_nodes() const override { return {}; }
    GenICam::INode* get_lock_node() const override { return nullptr; }
};

// Only a kind: for the kinds the generic readers refuse.
class fake_kind final : public fake_node<GenICam::INode>
{
public:
    explicit fake_kind(GenICam::node_type kind) : kind_(kind) {}
    GenICam::node_type get_node_type() const override { return kind_; }

private:
    GenICam::node_type kind_;
};

// Error returned by the getters of a fake whose optional part is absent: the valid value set, or a
// float increment.
inline std::error_code not_implemented()
{
    return GenICam::make_error_code(GenICam::error::not_implemented);
}

// Turns a field and its companion error code into a getter result. A set (non-zero) code wins over
// the value. A test picks a failure by assigning an error code, and a success by leaving the code
// default-constructed.
template <class T>
std::expected<T, std::error_code> value_or_failure(T value, std::error_code failure)
{
    if (failure) {
        return std::unexpected{failure};
    }
    return value;
}

class fake_integer final : public fake_node<GenICam::IInteger>
{
public:
    // Every write is accepted and appended to written in call order. value is not changed, so a
    // later get_val still returns what the test set.
    std::error_code set_val(int64_t v, unsigned) override
    {
        written.push_back(v);
        return {};
    }
    std::expected<int64_t, std::error_code> get_val(unsigned) override { return value_or_failure(value, failure); }
    std::expected<int64_t, std::error_code> get_min(unsigned) override { return value_or_failure(min, min_failure); }
    // Only the value and the minimum can be made to fail; max and inc always succeed.
    std::expected<int64_t, std::error_code> get_max(unsigned) override { return max; }
    std::expected<int64_t, std::error_code> get_inc(unsigned) override { return inc; }
    GenICam::IntRepresentation_t get_representation() const override { return GenICam::IntRepresentation_t::Linear; }
    std::string_view get_unit() const override { return {}; }
    std::span<GenICam::INode* const> get_selected_features() const override { return {}; }
    // An empty valid_values means no set: has_valid_value_set is false and the getter fails with
    // not_implemented.
    bool has_valid_value_set() const override { return !valid_values.empty(); }
    std::expected<std::vector<int64_t>, std::error_code> get_valid_value_set(unsigned) override
    {
        return value_or_failure(valid_values, valid_values.empty() ? not_implemented() : std::error_code{});
    }

    // The defaults give an unconstrained integer: full int64 range, step 1, value 0 and no
    // failures.
    int64_t value = 0;
    int64_t min = std::numeric_limits<int64_t>::min();
    int64_t max = std::numeric_limits<int64_t>::max();
    int64_t inc = 1;
    std::vector<int64_t> valid_values;
    std::error_code failure;
    std::error_code min_failure;
    // Values passed to set_val, oldest first, for the test to check what was written.
    std::vector<int64_t> written;
};

class fake_float final : public fake_node<GenICam::IFloat>
{
public:
    std::error_code set_val(double v, unsigned) override
    {
        written.push_back(v);
        return {};
    }
    std::expected<double, std::error_code> get_val(unsigned) override { return value_or_failure(value, failure); }
    std::expected<double, std::error_code> get_min(unsigned) override { return value_or_failure(min, min_failure); }
    std::expected<double, std::error_code> get_max(unsigned) override { return max; }
    // A float fake never has an increment, so readers that handle a failing get_inc take that
    // path.
    std::expected<double, std::error_code> get_inc(unsigned) override { return std::unexpected{not_implemented()}; }
    GenICam::FloatRepresentation_t get_representation() const override
    {
        return GenICam::FloatRepresentation_t::Linear;
    }
    std::string_view get_unit() const override { return {}; }
    GenICam::DisplayNotation_t get_display_notation() const override { return GenICam::DisplayNotation_t::Automatic; }
    int64_t get_display_precision() const override { return 6; }
    bool has_valid_value_set() const override { return !valid_values.empty(); }
    std::expected<std::vector<double>, std::error_code> get_valid_value_set(unsigned) override
    {
        return value_or_failure(valid_values, valid_values.empty() ? not_implemented() : std::error_code{});
    }

    double value = 0.0;
    // The lowest finite double. numeric_limits<double>::min would be the smallest positive value
    // instead.
    double min = -std::numeric_limits<double>::max();
    double max = std::numeric_limits<double>::max();
    std::vector<double> valid_values;
    std::error_code failure;
    std::error_code min_failure;
    std::vector<double> written;
};

// Enumeration entry with an integer value and a numeric value set in the constructor. The index
// and symbolic name are fixed placeholders.
class fake_entry final : public fake_node<GenICam::IEnumEntry>
{
public:
    fake_entry(int64_t v, double numeric) : value(v), numeric_value(numeric) {}
    int64_t get_value() const override { return value; }
    uint32_t get_index() const override { return 0; }
    std::optional<double> get_numeric_value() const override { return numeric_value; }
    bool is_self_clearing() const override { return false; }
    std::string_view get_symbolic() const override { return {}; }

    int64_t value;
    double numeric_value;
};

// Enumeration whose selection is tracked only through value. Setting an entry copies the entry's
// integer value there, and get_selected_entry looks it up again among entries.
class fake_enumeration final : public fake_node<GenICam::IEnumeration>
{
public:
    std::optional<uint64_t> get_polling_time() const override { return std::nullopt; }
    std::span<GenICam::INode* const> get_selected_features() const override { return {}; }
    std::span<GenICam::IEnumEntry* const> get_entries() const override { return entries; }
    // A null entry fails with enum_entry_not_found and records nothing. Any other pointer is
    // accepted without checking that it belongs to entries.
    std::error_code set_selected_entry(GenICam::IEnumEntry* entry, unsigned) override
    {
        if (entry == nullptr) {
            return GenICam::make_error_code(GenICam::error::enum_entry_not_found);
        }
        selected.push_back(entry);
        value = entry->get_value();
        return {};
    }
    std::expected<GenICam::IEnumEntry*, std::error_code> get_selected_entry(unsigned) override
    {
        // Succeeds with a null pointer when value matches no entry, for example after a test sets
        // value directly to a number no entry carries.
        return find_entry_by_value(value);
    }
    std::expected<int64_t, std::error_code> get_int_value(unsigned) override { return value; }
    GenICam::IEnumEntry* find_entry_by_numeric_value(double v) const override
    {
        for (auto* e : entries) {
            // Compares an optional<double> with a double, so an entry without a numeric value
            // never matches. The first entry with an exactly equal number wins, as it does for
            // duplicate integer values in find_entry_by_value.
            if (e->get_numeric_value() == v) {
                return e;
            }
        }
        return nullptr;
    }
    GenICam::IEnumEntry* find_entry_by_value(int64_t v) const override
    {
        for (auto* e : entries) {
            if (e->get_value() == v) {
                return e;
            }
        }
        return nullptr;
    }
    // Name lookup always misses, since the fake entries have no symbolic names.
    GenICam::IEnumEntry* find_entry_by_name(std::string_view) const override { return nullptr; }

    int64_t value = 0;
    std::vector<GenICam::IEnumEntry*> entries;
    // Entries passed to set_selected_entry, in call order, duplicates included.
    std::vector<GenICam::IEnumEntry*> selected;
};

} // namespace zt5::test
