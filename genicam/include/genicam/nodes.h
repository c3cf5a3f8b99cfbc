/*
 * Declares the abstract interfaces for the nodes of a loaded document. INode carries the queries
 * that every node answers. Each derived kind interface adds its value operations and fixes
 * get_node_type to its own kind, so a caller can switch on get_node_type and then convert the
 * INode pointer to the matching interface. Value operations take a flags word whose bits are the
 * node_op_flags of enums.h, and they report failure as a std::error_code, either returned alone or
 * inside std::expected. A Port node reaches its data through a bound IDevicePort or a byte span,
 * and IDevicePort is the only interface here with a public virtual destructor.
 */
#pragma once
// The node interfaces of a GenICam document. The host calls them through their vtables, so the
// order of the virtual operations is part of the interface. Nodes belong to their document and
// are never deleted through these interfaces.

#include <genicam/enums.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace GenICam {

namespace impl {
// Only declared here, because get_node_base_data hands out a reference, and a reference needs no
// complete type.
class node_base_data;
}

// Declared ahead so that node_callback below can take an INode& before the class is defined.
class INode;
// Declared ahead because IEnumeration, which comes first, hands out IEnumEntry pointers.
class IEnumEntry;

// {element name, text} of one child of a node's "Extension" element.
using extension_pair = std::pair<std::string_view, std::string_view>;
using node_callback = std::function<void(INode&)>;

// Base of every kind interface; it holds the operations that any kind of node answers, and the
// derived interfaces only add to them.
class INode
{
public:
    // Pure here; each kind interface below overrides it inline with its own constant, so an
    // implementation inherits its kind from the interface it derives from.
    virtual node_type get_node_type() const = 0;
    virtual std::string_view get_name() const = 0;
    virtual std::string_view get_display_name() const = 0;
    virtual std::string_view get_description() const = 0;
    virtual std::string_view get_tooltip() const = 0;
    virtual NameSpace_t get_name_space() const = 0;
    virtual MergePriority_t get_merge_priority() const = 0;
    virtual std::optional<bool> get_expose_static() const = 0;
    virtual std::string_view get_docu_url() const = 0;
    virtual bool is_deprecated() const = 0;
    virtual bool is_streamable() const = 0;
    virtual Access_t get_access_mode() const = 0;
    virtual Visibility_t get_visibility() const = 0;
    virtual std::optional<uint64_t> get_event_id() const = 0;
    virtual INode* get_alias() const = 0;
    virtual INode* get_cast_alias() const = 0;
    // The flagged overloads of these four state checks report a failed evaluation as an error
    // inside std::expected; the overloads without flags return a plain bool and so have no way to
    // report one.
    virtual std::expected<bool, std::error_code> is_implemented(unsigned flags) const = 0;
    virtual bool is_implemented() const = 0;
    virtual std::expected<bool, std::error_code> is_available(unsigned flags) const = 0;
    virtual bool is_available() const = 0;
    virtual std::expected<bool, std::error_code> is_locked(unsigned flags) const = 0;
    virtual bool is_locked() const = 0;
    virtual std::expected<bool, std::error_code> is_polling_blocked(unsigned flags) const = 0;
    virtual bool is_polling_blocked() const = 0;
    virtual std::span<const extension_pair> get_extensions() const = 0;
    // Replaces the change callback; an empty function removes it.
    virtual void set_callback(node_callback callback) = 0;
    // Gives mutable access to the data behind the node; only a reference to the forward-declared
    // type crosses this interface.
    virtual impl::node_base_data& get_node_base_data() = 0;
    virtual std::span<INode* const> get_selecting_features() const = 0;
    // Returns a vector by value, so the caller owns the result, while the span getters return
    // views that own nothing.
    virtual std::vector<INode*> get_affected_nodes() const = 0;
    virtual INode* get_lock_node() const = 0;

protected:
    // Protected and non-virtual, so a delete through an INode* from outside the class hierarchy
    // does not compile.
    ~INode() = default;
};

class IInteger : public INode
{
public:
    // Each kind interface answers get_node_type inline like this, so implementations need not
    // supply it.
    node_type get_node_type() const override { return node_type::Integer; }

    // A write returns only an error code, empty on success; a read returns the value or the error,
    // so the caller can tell a failed read from any value.
    virtual std::error_code set_val(int64_t value, unsigned flags) = 0;
    virtual std::expected<int64_t, std::error_code> get_val(unsigned flags) = 0;
    virtual std::expected<int64_t, std::error_code> get_min(unsigned flags) = 0;
    virtual std::expected<int64_t, std::error_code> get_max(unsigned flags) = 0;
    virtual std::expected<int64_t, std::error_code> get_inc(unsigned flags) = 0;
    virtual IntRepresentation_t get_representation() const = 0;
    virtual std::string_view get_unit() const = 0;
    virtual std::span<INode* const> get_selected_features() const = 0;
    virtual bool has_valid_value_set() const = 0;
    // Callers can ask has_valid_value_set first; fetching the set itself takes flags and can fail
    // like get_val.
    virtual std::expected<std::vector<int64_t>, std::error_code> get_valid_value_set(unsigned flags) = 0;

protected:
    ~IInteger() = default;
};

class IFloat : public INode
{
public:
    node_type get_node_type() const override { return node_type::Float; }

    virtual std::error_code set_val(double value, unsigned flags) = 0;
    virtual std::expected<double, std::error_code> get_val(unsigned flags) = 0;
    virtual std::expected<double, std::error_code> get_min(unsigned flags) = 0;
    virtual std::expected<double, std::error_code> get_max(unsigned flags) = 0;
    virtual std::expected<double, std::error_code> get_inc(unsigned flags) = 0;
    virtual FloatRepresentation_t get_representation() const = 0;
    virtual std::string_view get_unit() const = 0;
    virtual DisplayNotation_t get_display_notation() const = 0;
    virtual int64_t get_display_precision() const = 0;
    virtual bool has_valid_value_set() const = 0;
    virtual std::expected<std::vector<double>, std::error_code> get_valid_value_set(unsigned flags) = 0;

protected:
    ~IFloat() = default;
};

class IEnumeration : public INode
{
public:
    node_type get_node_type() const override { return node_type::Enumeration; }

    virtual std::optional<uint64_t> get_polling_time() const = 0;
    virtual std::span<INode* const> get_selected_features() const = 0;
    // Every entry in document order, available or not.
    virtual std::span<IEnumEntry* const> get_entries() const = 0;
    // A null entry gives 0x80000117.
    virtual std::error_code set_selected_entry(IEnumEntry* entry, unsigned flags) = 0;
    virtual std::expected<IEnumEntry*, std::error_code> get_selected_entry(unsigned flags) = 0;
    virtual std::expected<int64_t, std::error_code> get_int_value(unsigned flags) = 0;
    // These lookups return an entry pointer that may be null, and set_int_value below hands that
    // pointer on without checking it.
    virtual IEnumEntry* find_entry_by_numeric_value(double value) const = 0;
    virtual IEnumEntry* find_entry_by_value(int64_t value) const = 0;
    virtual IEnumEntry* find_entry_by_name(std::string_view name) const = 0;

    // Not virtual, so it is not part of the vtable order and implementations cannot replace it. It
    // passes the entry that find_entry_by_value returns to set_selected_entry with the same flags,
    // so a value with no entry gets that call's answer for a null entry.
    std::error_code set_int_value(int64_t value, unsigned flags)
    {
        return set_selected_entry(find_entry_by_value(value), flags);
    }

protected:
    ~IEnumeration() = default;
};

class IEnumEntry : public INode
{
public:
    node_type get_node_type() const override { return node_type::EnumEntry; }

    virtual int64_t get_value() const = 0;
    virtual uint32_t get_index() const = 0;
    virtual std::optional<double> get_numeric_value() const = 0;
    virtual bool is_self_clearing() const = 0;
    virtual std::string_view get_symbolic() const = 0;

protected:
    ~IEnumEntry() = default;
};

class IBoolean : public INode
{
public:
    node_type get_node_type() const override { return node_type::Boolean; }

    virtual std::span<INode* const> get_selected_features() const = 0;
    virtual std::error_code set_val(bool value, unsigned flags) = 0;
    virtual std::expected<bool, std::error_code> get_val(unsigned flags) = 0;

protected:
    ~IBoolean() = default;
};

class IString : public INode
{
public:
    node_type get_node_type() const override { return node_type::String; }

    // Returns a std::string by value, unlike the views of the name getters, so the caller owns the
    // text it reads.
    virtual std::expected<std::string, std::error_code> get_val(unsigned flags) = 0;
    virtual std::error_code set_val(std::string_view value, unsigned flags) = 0;
    virtual std::expected<int64_t, std::error_code> get_max_length(unsigned flags) = 0;

protected:
    ~IString() = default;
};

class ICommand : public INode
{
public:
    node_type get_node_type() const override { return node_type::Command; }

    virtual std::optional<uint64_t> get_polling_time() const = 0;
    virtual std::error_code execute(unsigned flags) = 0;
    virtual std::expected<bool, std::error_code> is_done(unsigned flags) = 0;

protected:
    ~ICommand() = default;
};

class ICategory : public INode
{
public:
    node_type get_node_type() const override { return node_type::Category; }

    // The "pFeature" nodes as listed, subcategories included.
    virtual std::span<INode* const> get_direct_features() const = 0;
    // Every feature reachable through subcategories, each once, without the categories.
    virtual std::vector<INode*> get_features() const = 0;

protected:
    ~ICategory() = default;
};

class IRegister : public INode
{
public:
    node_type get_node_type() const override { return node_type::Register; }

    virtual std::optional<uint64_t> get_polling_time() const = 0;
    virtual std::error_code get(void* buffer, uint64_t length, uint32_t flags) = 0;
    virtual std::error_code set(const void* buffer, uint64_t length, uint32_t flags) = 0;
    // Address and length come back as int64_t inside std::expected, because fetching them takes
    // flags and can fail.
    virtual std::expected<int64_t, std::error_code> get_address(uint32_t flags) = 0;
    virtual std::expected<int64_t, std::error_code> get_length(uint32_t flags) = 0;

protected:
    ~IRegister() = default;
};

// What a Port node reads and writes through: byte ranges at 64-bit addresses.
class IDevicePort
{
public:
    // Public and virtual, unlike the destructors of the node interfaces, so an object can be
    // destroyed through an IDevicePort pointer.
    virtual ~IDevicePort() = default;
    virtual std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length,
                                                          uint32_t flags) = 0;
    virtual std::error_code write(uint64_t address, const void* buffer, uint64_t length, uint32_t flags) = 0;
};

class IPort : public INode
{
public:
    // Separate bits that combine with |: 5 (invalidate_dependents | clear_cache) asks for the
    // cache clear and for the invalidation together.
    enum bind_flags : uint32_t {
        invalidate_dependents = 1, // run the port's invalidation after binding or unbinding
        copy_data = 2,             // span bindings: keep a private copy of the bytes
        clear_cache = 4,           // clear the register cache
    };

    node_type get_node_type() const override { return node_type::Port; }

    virtual std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length,
                                                          uint32_t flags) = 0;
    virtual std::error_code write(uint64_t address, const void* buffer, uint64_t length, uint32_t flags) = 0;
    // There are three bindings: a device object by pointer, a writable byte span, or a const byte
    // span through bind_readonly; each takes the bind_flags above.
    virtual std::error_code bind(IDevicePort* device, uint32_t flags) = 0;
    virtual std::error_code bind(std::span<std::byte> data, uint32_t flags) = 0;
    virtual std::error_code bind_readonly(std::span<const std::byte> data, uint32_t flags) = 0;
    // unbind returns nothing, so it has no failure to report; is_bound tells whether a binding is
    // in place.
    virtual void unbind(uint32_t flags) = 0;
    virtual bool is_bound() const = 0;
    virtual std::expected<int64_t, std::error_code> get_chunk_id(uint32_t flags) = 0;

protected:
    ~IPort() = default;
};

} // namespace GenICam
