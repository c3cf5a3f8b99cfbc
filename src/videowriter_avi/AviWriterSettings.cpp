/*
 * Publishes the writer's settings as a generated GenICam document: a hidden lock boolean plus two
 * features, each backed by a register bound to one of the atomic fields. The constructor builds
 * the XML, parses it into `doc` and binds the document's "Encoder" port to this object, so
 * register accesses come back through `read` and `write`. Setting a feature stores through
 * `store_unless_locked`, which checks the flag that `set_params_locked` sets under the same mutex.
 * `current_values` reads both atomics for the writer when a file begins.
 */
#include "videowriter_avi/AviWriterSettings.h"

#include <genicam/error.h>
#include <genicam_gen/document_builder.h>

#include <new>
#include <span>
#include <string>
#include <type_traits>

namespace zt5::vidwrite {
namespace {

using namespace genicam_gen;

// Any fixed pair serves: they only tell descriptions apart.
constexpr const char* product_guid = "0F6C2A7E-41B3-4D95-9C18-7E2B5D03A4F1";
constexpr const char* version_guid = "B27D94E0-6A15-4C3F-8E70-19D4C6A5F2B8";

constexpr const char* locked_name = "EncoderParamsLocked";

// A 4-byte signed register over an int32_t setting, a 1-byte one over a bool setting. The
// register space holds the bits; the setting keeps its own type.
template <class Field>
using register_value_t = std::conditional_t<std::is_same_v<Field, bool>, bool, uint32_t>;

} // namespace

template <class T>
std::error_code AviWriterSettings::store_unless_locked(std::atomic<T>& field, T value)
{
    // Testing the flag and storing happen under one mutex, so once `set_params_locked(true)`
    // returns, no store can still land on a value that a file began with.
    const std::lock_guard lock(lock_mutex_);
    if (locked_) {
        return GenICam::make_error_code(GenICam::error::node_locked);
    }
    field.store(value);
    return {};
}

namespace {

template <class Field, class Store>
int_reg_desc* add_value_register(document_builder& builder, std::string name, const std::atomic<Field>* field,
                                 Store store)
{
    using value_type = register_value_t<Field>;
    auto* reg = builder.add(int_reg_desc(std::move(name)));
    // A sign the builder already set is kept; otherwise the bool register is unsigned and the
    // int32_t register signed.
    if (!reg->Sign) {
        reg->Sign = std::is_same_v<Field, bool> ? sign::Unsigned : sign::Signed;
    }
    set_length_if_unset(*reg, sizeof(Field));
    bind_register_to_functions<value_type>(
        builder.port(), *reg,
        [field](value_type& value) {
            // The int32_t setting is read out as its uint32_t bit pattern, and the bool setting as
            // itself.
            value = static_cast<value_type>(field->load());
            return std::error_code{};
        },
        [store](const value_type& value) { return store(static_cast<Field>(value)); });
    return reg;
}

} // namespace

AviWriterSettings::AviWriterSettings()
{
    document_info header;
    header.ModelName = "AVI_Writer";
    header.VendorName = "NorthfieldOptics";
    header.ProductGuid = make_guid_text(product_guid);
    header.VersionGuid = make_guid_text(version_guid);

    document_builder builder(0, port_desc("Encoder"));
    category_desc root("Root");

    // The lock node holds its own value and has no register; only `set_params_locked` changes it.
    boolean_desc locked(locked_name);
    locked.Visibility = visibility::Invisible;
    locked.Value.set_value(false);
    builder.add(std::move(locked));

    const auto* format_register =
        add_value_register(builder, "UncompressedFormatRegister", &uncompressed_format,
                           [this](int32_t value) { return store_unless_locked(uncompressed_format, value); });
    enumeration_desc format("UncompressedFormat");
    format.ToolTip = "Uncompressed Format";
    format.Description = "Specifies the format of the image data in the AVI file";
    format.DisplayName = "Uncompressed Format";
    format.Visibility = visibility::Beginner;
    // Names the lock node so that GenICam treats the feature as locked while that boolean is true.
    format.pIsLocked = locked_name;
    for (const auto* name : {"Auto", "RGB8", "RGB24", "RGB32", "Y800"}) {
        add_enum_entry(format, name, name);
    }
    // Reading or writing the feature goes through the register and the functions bound to it.
    format.Value.set_ref(format_register->Name);
    add_feature(root, builder.add(std::move(format))->Name);

    const auto* mono_register =
        add_value_register(builder, "StoreBayerAsMonoRegister", &store_bayer_as_mono,
                           [this](bool value) { return store_unless_locked(store_bayer_as_mono, value); });
    boolean_desc mono("StoreBayerRawDataAsMonochrome");
    mono.ToolTip = "If true, and the input pixel format is a bayer format, the pixel data is interpreted as "
                   "monochrome and stored as a monochrome image.";
    mono.Description = mono.ToolTip;
    mono.DisplayName = "Store Bayer Raw Data As Monochrome";
    mono.Visibility = visibility::Beginner;
    mono.pIsLocked = locked_name;
    mono.Value.set_ref(mono_register->Name);
    add_feature(root, builder.add(std::move(mono))->Name);

    builder.set_root_category(std::move(root));
    // Lays out the register space that `read` and `write` serve and generates the XML from it.
    description = builder.finish(header);

    const std::string& xml = description.xml();
    doc = GenICam::create_genicam_doc(std::as_bytes(std::span(xml.data(), xml.size())), 0);
    if (!doc) {
        throw std::bad_alloc();  // the text is fixed: only memory can be missing
    }
    // If no Encoder port is found, nothing is bound.
    if (auto* port = static_cast<GenICam::IPort*>(doc->find_node("Encoder", GenICam::node_type::Port))) {
        port->bind(this, 0);
    }
    // May stay null; `set_params_locked` checks for that before using it.
    params_locked_node = static_cast<GenICam::IBoolean*>(doc->find_node(locked_name, GenICam::node_type::Boolean));
}

// The document goes first: its Port must not outlive the register space it reads.
AviWriterSettings::~AviWriterSettings() { doc.reset(); }

GenICam::IGenICamDoc& AviWriterSettings::document() { return *doc; }

// The flags are ignored. On success the whole requested length is reported as read.
std::expected<uint64_t, std::error_code> AviWriterSettings::read(uint64_t address, void* buffer, uint64_t length,
                                                                 uint32_t)
{
    // An empty result means the address lies outside the register space; an engaged one carries
    // the access's error, or none.
    const auto result = description.read(address, buffer, length);
    if (!result) {
        return std::unexpected(GenICam::make_error_code(GenICam::error::invalid_address));
    }
    if (*result) {
        return std::unexpected(*result);
    }
    return length;
}

std::error_code AviWriterSettings::write(uint64_t address, const void* buffer, uint64_t length, uint32_t)
{
    // An empty result, meaning an address outside the space, becomes invalid_address; otherwise
    // the access's own error code, if any, is returned.
    return description.write(address, buffer, length)
        .value_or(GenICam::make_error_code(GenICam::error::invalid_address));
}

void AviWriterSettings::set_params_locked(bool locked)
{
    {
        const std::lock_guard lock(lock_mutex_);
        locked_ = locked;
    }
    // The feature shows the lock to the host; it is not what enforces it.
    if (params_locked_node != nullptr) {
        (void)params_locked_node->set_val(locked, 0);
    }
}

AviWriterSettings::values AviWriterSettings::current_values() const noexcept
{
    // The two fields are loaded separately, so they form one consistent pair only when nothing
    // stores in between, as `begin` ensures by locking first.
    return {static_cast<AviFileFormat>(uncompressed_format.load()), store_bayer_as_mono.load()};
}

} // namespace zt5::vidwrite
