/*
 * Implements the builder. Records live in a heap-held node list, and addresses come from the
 * document_port. The finish methods turn the list into XML text, which generated_document maps
 * after every register. Template lookups search the list before parsing the template, so records
 * the program declared take precedence. Each binding function first runs assign_register_address,
 * which fixes the address, and then maps an entry there.
 */
#include <genicam_gen/document_builder.h>
#include <genicam_gen/model_queries.h>
#include <genicam_gen/xml_reader.h>
#include <genicam_gen/xml_writer.h>

namespace genicam_gen {

document_builder::document_builder(uint64_t base_address, const port_desc& port)
    : nodes_(std::make_unique<node_list>()), port_(base_address, port.Name)
{
    // Appending the Port record here makes it the first record in document order.
    add(port);
}

document_builder::document_builder(uint64_t base_address, std::string port_name)
    : nodes_(std::make_unique<node_list>()), port_(base_address, std::move(port_name))
{
}

category_desc* document_builder::set_root_category(category_desc category)
{
    // root_ points into the std::list, so later appends leave it valid.
    root_ = add(std::move(category));
    return root_;
}

category_desc* document_builder::add_root_category()
{
    return set_root_category(category_desc("Root"));
}

generated_document document_builder::finish(const document_info& header)
{
    // The port's entries move into the document, so a later finish yields a document holding only
    // its own text entry.
    return generated_document(build_xml_document(*nodes_, header), port_);
}

generated_document document_builder::finish_from_document(pugi::xml_document& document)
{
    write_nodes_into_document(*nodes_, document);
    return generated_document(serialize_to_string(document), port_);
}

node_description* document_builder::find_or_load_node(const pugi::xml_node& template_document, std::string_view name)
{
    // Records already in the list win over the template's element of the same name.
    if (auto* record = find_node(*nodes_, name)) {
        return record;
    }
    auto loaded = parse_node_by_name(template_document, name);
    if (!loaded) {
        return nullptr;
    }
    // std::list::emplace_back keeps earlier record pointers valid and returns the new record.
    return &nodes_->emplace_back(std::move(*loaded));
}

node_desc_base* document_builder::find_or_load_record(const pugi::xml_node& template_document, std::string_view name)
{
    auto* record = find_or_load_node(template_document, name);
    if (record == nullptr) {
        return nullptr;
    }
    // Every alternative derives from node_desc_base, so one generic lambda converts any kind of
    // record.
    return std::visit([](auto& r) -> node_desc_base* { return &r; }, *record);
}

bool document_builder::node_exists(const pugi::xml_node& template_document, std::string_view name) const noexcept
{
    return contains_node(*nodes_, name) || !find_node_element(template_document, name).empty();
}

bool document_builder::load_root_category(const pugi::xml_node& template_document)
{
    if (auto root = load_category_template(template_document, "Root")) {
        set_root_category(std::move(*root));
        return true;
    }
    // There is no usable template root, so an empty "Root" keeps the document's root category
    // present.
    add_root_category();
    return false;
}

void set_length_if_unset(register_desc_base& record, uint64_t length)
{
    // A Length that is a reference or an existing literal is left unchanged.
    if (record.Length.state == value_state::absent) {
        record.Length.set_value(length);
    }
}

std::pair<uint64_t, uint64_t> assign_register_address(document_port& port, register_desc_base& record)
{
    // For example, a literal Length 4 with the next address 0x1000 yields Address 0x1000, and the
    // next address moves to 0x1004. A reference Length carries a literal of 0, and allocate(0)
    // does not advance.
    const uint64_t length = record.Length.value;
    if (record.Address.empty()) {
        record.Address.push_back(static_cast<int64_t>(port.allocate(length)));
    }
    if (record.pPort.empty()) {
        record.pPort = port.port_name();
    }
    // Only the first Address is bound, even when the record listed several.
    return {static_cast<uint64_t>(record.Address.front()), length};
}

void bind_register_to_getter(document_port& port, register_desc_base& record, value_getter<int64_t> getter,
                             value_setter<int64_t> setter)
{
    const auto [address, length] = assign_register_address(port, record);
    // Without a setter the register is mapped read-only.
    if (setter) {
        port.add_entry(address, length,
                       std::make_unique<map_entry_func_rw<int64_t>>(std::move(getter), std::move(setter)));
    } else {
        port.add_entry(address, length, std::make_unique<map_entry_func_ro<int64_t>>(std::move(getter)));
    }
}

void bind_register_to_command(document_port& port, register_desc_base& record, command_function command)
{
    const auto [address, length] = assign_register_address(port, record);
    port.add_entry(address, length, std::make_unique<register_map_command>(std::move(command)));
}

void bind_register_to_address_space(document_port& port, register_desc_base& record, space_reader reader,
                                    space_writer writer)
{
    const auto [address, length] = assign_register_address(port, record);
    port.add_entry(address, length, std::make_unique<register_map_address_space>(std::move(reader), std::move(writer)));
}

} // namespace genicam_gen
