/*
 * Backs a generated GenApi document with a simulated register space. A document_port hands out
 * 4-aligned addresses and collects entries, each serving one address range: a referenced variable,
 * getter/setter callbacks, an address-space callback pair, a command or a read-only text.
 * generated_document maps its own XML as one more read-only entry, takes the port's entries and
 * sends each access to the first entry covering the address, with the offset inside it. Results
 * are byte counts or error codes.
 */
#include <genicam_gen/register_space.h>
#include <genicam_gen/xml_writer.h>

#include <algorithm>
#include <cstring>

namespace genicam_gen {
namespace {

std::unexpected<std::error_code> fail(GenICam::error e)
{
    return std::unexpected(GenICam::make_error_code(e));
}

constexpr uint64_t round_up_to_4(uint64_t x) noexcept
{
    // Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
    return x % 4 == 0 ? x : x - x % 4 + 4;
}

// Copies up to `length` characters and a terminator when there is room; an empty text writes
// nothing. Reports the characters copied.
size_t copy_string_out(const std::string& text, void* buffer, uint64_t length)
{
    // For example, "abc" into 10 bytes copies 3 characters and a terminator and reports 3. Into 3
    // bytes it copies 3 characters with no terminator.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(text.size(), length));
    if (n != 0) {
        std::memcpy(buffer, text.data(), n);
        if (n < length) {
            static_cast<char*>(buffer)[n] = '\0';
        }
    }
    return n;
}

// A bool occupies one register byte, whatever sizeof(bool) is.
template <class T>
constexpr size_t value_size = std::same_as<T, bool> ? 1 : sizeof(T);

// Register bytes never reach a bool's storage directly: any non-zero byte is true.
template <class T>
T load_value(const void* buffer) noexcept
{
    if constexpr (std::same_as<T, bool>) {
        return *static_cast<const unsigned char*>(buffer) != 0;
    } else {
        T value;
        std::memcpy(&value, buffer, sizeof(T));
        return value;
    }
}

template <class T>
void store_value(void* buffer, const T& value) noexcept
{
    if constexpr (std::same_as<T, bool>) {
        *static_cast<unsigned char*>(buffer) = value ? 1 : 0;
    } else {
        std::memcpy(buffer, &value, sizeof(T));
    }
}

} // namespace

access_result document_port_registry_entry::read(uint64_t, void*, uint64_t)
{
    return fail(GenICam::error::access_denied);
}

access_result document_port_registry_entry::write(uint64_t, const void*, uint64_t)
{
    return fail(GenICam::error::access_denied);
}

template <register_value T>
access_result register_entry_for_value_ref<T>::read(uint64_t offset, void* buffer, uint64_t length)
{
    // Only whole-value access at the start of the entry is served; any other offset gives
    // bad_alignment.
    if (offset != 0) {
        return fail(GenICam::error::bad_alignment);
    }
    if constexpr (std::same_as<T, std::string>) {
        return copy_string_out(*value_, buffer, length);
    } else {
        // A larger buffer is accepted, but only value_size bytes are stored while the full length
        // is reported: an int32_t read with length 8 fills 4 bytes and returns 8.
        if (length < value_size<T>) {
            return fail(GenICam::error::invalid_parameter);
        }
        store_value(buffer, *value_);
        return static_cast<size_t>(length);
    }
}

template <register_value T>
access_result register_entry_for_value_ref<T>::write(uint64_t offset, const void* buffer, uint64_t length)
{
    if (offset != 0) {
        return fail(GenICam::error::bad_alignment);
    }
    size_t written = static_cast<size_t>(length);
    if constexpr (std::same_as<T, std::string>) {
        const auto* bytes = static_cast<const char*>(buffer);
        // The text ends at the first NUL within length, or takes all length bytes when there is
        // none. "ab\0cd" with length 5 stores "ab" and still reports 5.
        const auto* end = length == 0 ? bytes : static_cast<const char*>(std::memchr(bytes, '\0', length));
        value_->assign(bytes, end != nullptr ? static_cast<size_t>(end - bytes) : static_cast<size_t>(length));
    } else {
        if (length < value_size<T>) {
            return fail(GenICam::error::invalid_parameter);
        }
        *value_ = load_value<T>(buffer);
        // Bytes past value_size are ignored and value_size is reported, for example 4 for an
        // int32_t written with length 8.
        written = value_size<T>;
    }
    // The callback runs after every accepted write, even one that leaves the value unchanged.
    if (on_change_) {
        on_change_();
    }
    return written;
}

template <function_value T>
access_result map_entry_func_rw<T>::read(uint64_t offset, void* buffer, uint64_t length)
{
    // A missing getter is checked before the offset, so a write-only entry refuses every read with
    // access_denied.
    if (!getter_) {
        return fail(GenICam::error::access_denied);
    }
    if (offset != 0) {
        return fail(GenICam::error::bad_alignment);
    }
    if constexpr (std::same_as<T, std::string>) {
        std::string text;
        if (auto ec = getter_(text)) {
            return std::unexpected(ec);
        }
        return copy_string_out(text, buffer, length);
    } else {
        // Unlike the referencing entry, the length must equal the value size exactly.
        if (length != value_size<T>) {
            return fail(GenICam::error::invalid_parameter);
        }
        T value{};
        if (auto ec = getter_(value)) {
            return std::unexpected(ec);
        }
        store_value(buffer, value);
        return value_size<T>;
    }
}

template <function_value T>
access_result map_entry_func_rw<T>::write(uint64_t offset, const void* buffer, uint64_t length)
{
    if (!setter_) {
        return fail(GenICam::error::access_denied);
    }
    if (offset != 0) {
        return fail(GenICam::error::bad_alignment);
    }
    if constexpr (std::same_as<T, std::string>) {
        // All length bytes go to the setter, embedded NULs included, unlike the referencing
        // entry's cut at the first NUL.
        const std::string text(static_cast<const char*>(buffer), static_cast<size_t>(length));
        if (auto ec = setter_(text)) {
            return std::unexpected(ec);
        }
        return static_cast<size_t>(length);
    } else {
        if (length != value_size<T>) {
            return fail(GenICam::error::invalid_parameter);
        }
        if (auto ec = setter_(load_value<T>(buffer))) {
            return std::unexpected(ec);
        }
        return value_size<T>;
    }
}

template <std::same_as<int64_t> T>
access_result map_entry_func_ro<T>::read(uint64_t offset, void* buffer, uint64_t length)
{
    if (offset != 0) {
        return fail(GenICam::error::bad_alignment);
    }
    if (length != sizeof(T)) {
        return fail(GenICam::error::invalid_parameter);
    }
    T value{};
    if (auto ec = getter_(value)) {
        return std::unexpected(ec);
    }
    store_value(buffer, value);
    return sizeof(T);
}

access_result register_map_address_space::read(uint64_t offset, void* buffer, uint64_t length)
{
    if (!reader_) {
        return fail(GenICam::error::access_denied);
    }
    // The offset within the mapped range and the caller's buffer go straight to the callback; on
    // success the whole length counts as transferred.
    if (auto ec = reader_(offset, {static_cast<std::byte*>(buffer), static_cast<size_t>(length)})) {
        return std::unexpected(ec);
    }
    return static_cast<size_t>(length);
}

access_result register_map_address_space::write(uint64_t offset, const void* buffer, uint64_t length)
{
    if (!writer_) {
        return fail(GenICam::error::access_denied);
    }
    if (auto ec = writer_(offset, {static_cast<const std::byte*>(buffer), static_cast<size_t>(length)})) {
        return std::unexpected(ec);
    }
    return static_cast<size_t>(length);
}

access_result register_map_command::write(uint64_t, const void*, uint64_t)
{
    // Offset, buffer and length are ignored: any write fires the command and reports one byte.
    if (auto ec = command_()) {
        return std::unexpected(ec);
    }
    return 1;
}

access_result register_map_ro_string::read(uint64_t offset, void* buffer, uint64_t length)
{
    // Reads are clipped to the text: with size 10, offset 6 and length 8, four bytes are copied.
    // An offset at or past the end reads nothing, and no terminator is added.
    const uint64_t n = offset < size_ ? std::min(size_ - offset, length) : 0;
    if (n != 0) {
        std::memcpy(buffer, text_ + offset, static_cast<size_t>(n));
    }
    return static_cast<size_t>(n);
}

template class register_entry_for_value_ref<int32_t>;
template class register_entry_for_value_ref<uint32_t>;
template class register_entry_for_value_ref<float>;
template class register_entry_for_value_ref<double>;
template class register_entry_for_value_ref<std::string>;
template class register_entry_for_value_ref<int64_t>;
template class register_entry_for_value_ref<uint64_t>;
template class register_entry_for_value_ref<bool>;
template class map_entry_func_rw<uint32_t>;
template class map_entry_func_rw<float>;
template class map_entry_func_rw<std::string>;
template class map_entry_func_rw<int64_t>;
template class map_entry_func_rw<bool>;
template class map_entry_func_ro<int64_t>;

// Allocation starts at the base rounded up to 4: base 0x1002 hands out 0x1004 first.
document_port::document_port(uint64_t base_address, std::string port_name)
    : base_address_(base_address), next_address_(round_up_to_4(base_address)), port_name_(std::move(port_name))
{
}

uint64_t document_port::allocate(uint64_t size) noexcept
{
    const uint64_t address = next_address_;
    // Each allocation is padded to 4: allocating size 6 at 0x1004 moves the next address to
    // 0x100C.
    next_address_ = round_up_to_4(address + size);
    return address;
}

std::vector<uint64_t> document_port::allocate_blocks(uint64_t count, uint64_t size)
{
    // Blocks are packed back to back in one allocation, so a size that is not a multiple of 4
    // leaves later blocks unaligned: count 3 with size 6 from 0x1004 gives 0x1004, 0x100A and
    // 0x1010.
    const uint64_t start = allocate(count * size);
    std::vector<uint64_t> addresses(static_cast<size_t>(count));
    for (size_t i = 0; i < addresses.size(); ++i) {
        addresses[i] = start + i * size;
    }
    return addresses;
}

void document_port::add_entry(uint64_t address, uint64_t length, std::unique_ptr<document_port_registry_entry> entry)
{
    // Ranges are not checked for overlap; find_entry takes the first row that covers an address.
    entries_.push_back({address, length, std::move(entry)});
}

uint64_t document_port::add_ro_string(const char* text, uint64_t size)
{
    const uint64_t address = allocate(size);
    // The entry reads straight from text, which must stay valid and unchanged while the entry is
    // in use.
    add_entry(address, size, std::make_unique<register_map_ro_string>(text, size));
    return address;
}

// The XML lives in its own heap block, so the data pointer given to the read-only entry stays put
// when the generated_document moves.
generated_document::generated_document(std::string xml, document_port& port)
    : xml_(std::make_unique<const std::string>(std::move(xml)))
{
    // The XML is mapped before the entries are taken, so it is among them.
    xml_address_ = port.add_ro_string(xml_->data(), xml_->size());
    entries_ = port.take_entries();
}

const std::string& generated_document::xml() const noexcept
{
    static const std::string empty;
    return xml_ ? *xml_ : empty;
}

const generated_document::mapped_entry* generated_document::find_entry(uint64_t address) const noexcept
{
    for (const auto& row : entries_) {
        // Subtracting before comparing avoids overflow in address plus length; a zero-length row
        // never matches.
        if (row.address <= address && address - row.address < row.length) {
            return &row;
        }
    }
    return nullptr;
}

std::optional<access_result> generated_document::read_result(uint64_t address, void* buffer, uint64_t length) const
{
    const auto* row = find_entry(address);
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->entry->read(address - row->address, buffer, length);
}

std::optional<access_result> generated_document::write_result(uint64_t address, const void* buffer,
                                                              uint64_t length) const
{
    const auto* row = find_entry(address);
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->entry->write(address - row->address, buffer, length);
}

namespace {

// Gives no value for an unmapped address, the entry's error code on failure, or an empty code on
// success. On success the byte count is stored through count when count is given.
std::optional<std::error_code> to_error(const std::optional<access_result>& result, uint64_t* count)
{
    if (!result) {
        return std::nullopt;
    }
    if (!*result) {
        return result->error();
    }
    if (count != nullptr) {
        *count = **result;
    }
    return std::error_code{};
}

} // namespace

std::optional<std::error_code> generated_document::read(uint64_t address, void* buffer, uint64_t length,
                                                        uint64_t* count) const
{
    return to_error(read_result(address, buffer, length), count);
}

std::optional<std::error_code> generated_document::write(uint64_t address, const void* buffer, uint64_t length,
                                                         uint64_t* count) const
{
    return to_error(write_result(address, buffer, length), count);
}

std::string generated_document::url(std::string_view file_name) const
{
    return make_document_url(file_name, xml_address_, xml());
}

} // namespace genicam_gen
