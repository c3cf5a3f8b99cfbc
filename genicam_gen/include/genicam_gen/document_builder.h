#pragma once
// Declaring a program's settings as a GenICam device: node records in document order, register
// addresses from a bump allocator, registers bound to program variables or functions, and the
// finished XML text placed read-only in the same register space.

#include <genicam_gen/node_description.h>
#include <genicam_gen/register_space.h>

#include <pugixml.hpp>

#include <memory>
#include <string_view>
#include <utility>

namespace genicam_gen {

template <class T>
concept register_record = std::derived_from<T, register_desc_base>;

class document_builder
{
public:
    // Appends a copy of the Port record first; its Name becomes the registers' default pPort.
    document_builder(uint64_t base_address, const port_desc& port);
    // No Port record: the program appends its own.
    document_builder(uint64_t base_address, std::string port_name);

    // Appends the record at the end; the pointer stays valid for the builder's life.
    template <class Record>
        requires node_record<std::remove_cvref_t<Record>>
    std::remove_cvref_t<Record>* add(Record&& record)
    {
        using record_type = std::remove_cvref_t<Record>;
        auto& stored = nodes_->emplace_back(std::in_place_type<record_type>, std::forward<Record>(record));
        return std::get_if<record_type>(&stored);
    }

    // Appends the category and remembers it as the root.
    category_desc* set_root_category(category_desc category);
    // Appends an empty Category "Root" and remembers it.
    category_desc* add_root_category();
    category_desc* root_category() const noexcept { return root_; }

    node_list& nodes() noexcept { return *nodes_; }
    const node_list& nodes() const noexcept { return *nodes_; }
    document_port& port() noexcept { return port_; }

    // Template documents: an existing description (hand-written or of another program) that
    // supplies records the program has not declared itself. Names compare byte for byte.

    // The record of that name in the list; else the element of that name in the template (inside
    // Groups too), read and appended. Null when neither has it or the element cannot be read.
    node_description* find_or_load_node(const pugi::xml_node& template_document, std::string_view name);
    // The same record as its common part, whatever its kind.
    node_desc_base* find_or_load_record(const pugi::xml_node& template_document, std::string_view name);
    // Whether the list or the template has a node of that name; nothing is appended.
    bool node_exists(const pugi::xml_node& template_document, std::string_view name) const noexcept;
    // Appends the template's "Root" Category as the root category and returns true; when the
    // template has no "Root" or its "Root" is no Category, appends an empty one and returns false.
    bool load_root_category(const pugi::xml_node& template_document);

    // Writes the XML, places it after every register and hands the register space over. The
    // builder keeps its records and its next address; its entry table is left empty.
    generated_document finish(const document_info& header);
    // The same over an existing document: each record rewrites the element of its name or is
    // appended (write_nodes_into_document); the document's header stays as it is.
    generated_document finish_from_document(pugi::xml_document& document);

private:
    std::unique_ptr<node_list> nodes_;
    document_port port_;
    category_desc* root_ = nullptr;
};

// A Length that is absent becomes the literal; a literal or a reference stays.
void set_length_if_unset(register_desc_base& record, uint64_t length);

// Allocates the Length literal when the record has no Address yet and fills an empty pPort with
// the port's name. Returns (first Address, Length literal); pAddress and pIndex are not looked at.
std::pair<uint64_t, uint64_t> assign_register_address(document_port& port, register_desc_base& record);

// Each binding assigns the register's address and maps an entry of the register's length there.
// Bound variables must outlive every access to the register space.
template <register_value T>
void bind_register_to_value(document_port& port, register_desc_base& record, T* value,
                            change_callback on_change = {})
{
    const auto [address, length] = assign_register_address(port, record);
    port.add_entry(address, length, std::make_unique<register_entry_for_value_ref<T>>(value, std::move(on_change)));
}

template <function_value T>
void bind_register_to_functions(document_port& port, register_desc_base& record, value_getter<T> getter,
                                value_setter<T> setter)
{
    const auto [address, length] = assign_register_address(port, record);
    port.add_entry(address, length, std::make_unique<map_entry_func_rw<T>>(std::move(getter), std::move(setter)));
}

// Read-only unless a setter is given.
void bind_register_to_getter(document_port& port, register_desc_base& record, value_getter<int64_t> getter,
                             value_setter<int64_t> setter = {});
void bind_register_to_command(document_port& port, register_desc_base& record, command_function command);
void bind_register_to_address_space(document_port& port, register_desc_base& record, space_reader reader,
                                    space_writer writer);

} // namespace genicam_gen
