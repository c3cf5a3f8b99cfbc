#pragma once
// The register space behind a generated description: entries that back address ranges with
// program variables or functions, the allocator that places them, and the finished document that
// answers reads and writes by address.
//
// Nothing here takes a lock: accesses run on the caller's thread and the caller serialises them.
// Errors are GenICam error codes; nothing is logged.

#include <genicam/error.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace genicam_gen {

using access_result = std::expected<size_t, std::error_code>;

// Backs one range of the register space. Reads and writes get the offset within the range; the
// base refuses both with "Access denied", so an entry that overrides one of them is one-way.
class document_port_registry_entry
{
public:
    virtual ~document_port_registry_entry() = default;
    virtual access_result read(uint64_t offset, void* buffer, uint64_t length);
    virtual access_result write(uint64_t offset, const void* buffer, uint64_t length);
};

template <class T>
concept register_number = std::same_as<T, int32_t> || std::same_as<T, uint32_t> || std::same_as<T, float> ||
                          std::same_as<T, double> || std::same_as<T, int64_t> || std::same_as<T, uint64_t> ||
                          std::same_as<T, bool>;

template <class T>
concept register_value = register_number<T> || std::same_as<T, std::string>;

template <class T>
concept function_value = std::same_as<T, uint32_t> || std::same_as<T, float> || std::same_as<T, std::string> ||
                         std::same_as<T, int64_t> || std::same_as<T, bool>;

template <class T>
using value_getter = std::function<std::error_code(T&)>;
template <class T>
using value_setter = std::function<std::error_code(const T&)>;
using change_callback = std::function<void()>;
using space_reader = std::function<std::error_code(uint64_t offset, std::span<std::byte> data)>;
using space_writer = std::function<std::error_code(uint64_t offset, std::span<const std::byte> data)>;
using command_function = std::function<std::error_code()>;

// A program variable, read and written in place. The variable must outlive every access.
// A bool stores 0 or 1 whatever byte is written.
template <register_value T>
class register_entry_for_value_ref final : public document_port_registry_entry
{
public:
    register_entry_for_value_ref(T* value, change_callback on_change)
        : value_(value), on_change_(std::move(on_change))
    {
    }
    access_result read(uint64_t offset, void* buffer, uint64_t length) override;
    access_result write(uint64_t offset, const void* buffer, uint64_t length) override;

private:
    T* value_;
    change_callback on_change_;
};

// A value served by a getter and a setter; a missing one makes its direction "Access denied".
template <function_value T>
class map_entry_func_rw final : public document_port_registry_entry
{
public:
    map_entry_func_rw(value_getter<T> getter, value_setter<T> setter)
        : getter_(std::move(getter)), setter_(std::move(setter))
    {
    }
    access_result read(uint64_t offset, void* buffer, uint64_t length) override;
    access_result write(uint64_t offset, const void* buffer, uint64_t length) override;

private:
    value_getter<T> getter_;
    value_setter<T> setter_;
};

// A read-only value; an empty getter throws std::bad_function_call when read.
template <std::same_as<int64_t> T>
class map_entry_func_ro final : public document_port_registry_entry
{
public:
    explicit map_entry_func_ro(value_getter<T> getter) : getter_(std::move(getter)) {}
    access_result read(uint64_t offset, void* buffer, uint64_t length) override;

private:
    value_getter<T> getter_;
};

// Hands offset and bytes to the program unchecked; reports the requested length.
class register_map_address_space final : public document_port_registry_entry
{
public:
    register_map_address_space(space_reader reader, space_writer writer)
        : reader_(std::move(reader)), writer_(std::move(writer))
    {
    }
    access_result read(uint64_t offset, void* buffer, uint64_t length) override;
    access_result write(uint64_t offset, const void* buffer, uint64_t length) override;

private:
    space_reader reader_;
    space_writer writer_;
};

// Any write runs the command and reports 1; an empty command throws std::bad_function_call.
class register_map_command final : public document_port_registry_entry
{
public:
    explicit register_map_command(command_function command) : command_(std::move(command)) {}
    access_result write(uint64_t offset, const void* buffer, uint64_t length) override;

private:
    command_function command_;
};

// Read-only characters, copied without terminator. The characters must outlive every access.
class register_map_ro_string final : public document_port_registry_entry
{
public:
    register_map_ro_string(const char* text, uint64_t size) : text_(text), size_(size) {}
    access_result read(uint64_t offset, void* buffer, uint64_t length) override;

private:
    const char* text_;
    uint64_t size_;
};

extern template class register_entry_for_value_ref<int32_t>;
extern template class register_entry_for_value_ref<uint32_t>;
extern template class register_entry_for_value_ref<float>;
extern template class register_entry_for_value_ref<double>;
extern template class register_entry_for_value_ref<std::string>;
extern template class register_entry_for_value_ref<int64_t>;
extern template class register_entry_for_value_ref<uint64_t>;
extern template class register_entry_for_value_ref<bool>;
extern template class map_entry_func_rw<uint32_t>;
extern template class map_entry_func_rw<float>;
extern template class map_entry_func_rw<std::string>;
extern template class map_entry_func_rw<int64_t>;
extern template class map_entry_func_rw<bool>;
extern template class map_entry_func_ro<int64_t>;

// Hands out register addresses and collects the entries placed at them.
class document_port
{
public:
    struct mapped_entry
    {
        uint64_t address = 0;
        uint64_t length = 0;
        std::unique_ptr<document_port_registry_entry> entry;
    };

    // The first address is the base raised to a multiple of 4.
    document_port(uint64_t base_address, std::string port_name);

    uint64_t base_address() const noexcept { return base_address_; }
    uint64_t next_address() const noexcept { return next_address_; }
    const std::string& port_name() const noexcept { return port_name_; }
    const std::vector<mapped_entry>& entries() const noexcept { return entries_; }

    // Returns the next address and moves it past `size` bytes, to the next multiple of 4.
    // A size of 0 returns the next address without moving it.
    uint64_t allocate(uint64_t size) noexcept;
    // One run of count blocks of `size` bytes each, exactly `size` apart.
    std::vector<uint64_t> allocate_blocks(uint64_t count, uint64_t size);

    // Entries are neither checked nor merged; overlaps are allowed, the first added wins.
    void add_entry(uint64_t address, uint64_t length, std::unique_ptr<document_port_registry_entry> entry);
    // Allocates `size` bytes and maps the characters there read-only; returns the address.
    uint64_t add_ro_string(const char* text, uint64_t size);

    template <class T>
        requires(std::same_as<T, bool> || std::same_as<T, float> || std::same_as<T, int64_t> ||
                 std::same_as<T, uint32_t>)
    void add_function_entry(uint64_t address, uint64_t length, value_getter<T> getter, value_setter<T> setter)
    {
        add_entry(address, length, std::make_unique<map_entry_func_rw<T>>(std::move(getter), std::move(setter)));
    }
    template <class T>
        requires(std::same_as<T, float> || std::same_as<T, uint32_t>)
    void add_function_entry(uint64_t address, value_getter<T> getter, value_setter<T> setter)
    {
        add_function_entry<T>(address, 4, std::move(getter), std::move(setter));
    }
    // Allocates 4 bytes and maps the functions there; returns the address.
    template <class T>
        requires(std::same_as<T, float> || std::same_as<T, uint32_t>)
    uint64_t add_function_register(value_getter<T> getter, value_setter<T> setter)
    {
        const uint64_t address = allocate(4);
        add_function_entry<T>(address, std::move(getter), std::move(setter));
        return address;
    }

    // Hands the entries over and leaves the table empty.
    std::vector<mapped_entry> take_entries() noexcept { return std::move(entries_); }

private:
    uint64_t base_address_;
    uint64_t next_address_;
    std::string port_name_;
    std::vector<mapped_entry> entries_;
};

// A finished description: its XML text, the address at which the register space serves that
// text, and the entries. The text lives in a buffer of its own, so the entry that serves it stays
// valid when the document is moved.
class generated_document
{
public:
    using mapped_entry = document_port::mapped_entry;

    generated_document() = default;
    // Takes the text, maps it read-only at the port's next address (after every register) and
    // takes the port's entries over.
    generated_document(std::string xml, document_port& port);

    const std::string& xml() const noexcept;
    uint64_t xml_address() const noexcept { return xml_address_; }
    const std::vector<mapped_entry>& entries() const noexcept { return entries_; }

    // The first entry, in insertion order, whose range holds the address; null when none does.
    const mapped_entry* find_entry(uint64_t address) const noexcept;

    // Only the entry holding the first byte takes part, with the length unchanged. Empty when no
    // entry maps the address; otherwise the entry's error, or a success code.
    std::optional<std::error_code> read(uint64_t address, void* buffer, uint64_t length,
                                        uint64_t* count = nullptr) const;
    std::optional<access_result> read_result(uint64_t address, void* buffer, uint64_t length) const;
    std::optional<std::error_code> write(uint64_t address, const void* buffer, uint64_t length,
                                         uint64_t* count = nullptr) const;
    std::optional<access_result> write_result(uint64_t address, const void* buffer, uint64_t length) const;

    // "local:<file name>_<hash>.xml;<address>;<length>?SchemaVersion=1.1.0"
    std::string url(std::string_view file_name) const;

private:
    std::unique_ptr<const std::string> xml_;
    uint64_t xml_address_ = 0;
    std::vector<mapped_entry> entries_;
};

} // namespace genicam_gen
