// Property records and their handles, the typed accessors, "TLParamsLocked", the chunk ports.

#include "common/log_capture.h"
#include "property_map_fixture.h"

#include "genicam/fake_nodes.h"

#include <genicam/error.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using zt5::c_interface::Property;
using zt5::c_interface::ZT5_PROPERTY;
using zt5::impl::PropertyCallbackEntry;
using zt5::test::make_map;

// Release functions and holders append their context (a label) here.
std::vector<std::string>& calls()
{
    // A single list shared by every test in the program; each test that reads it clears it first,
    // because earlier tests leave their labels behind.
    static std::vector<std::string> list;
    return list;
}
void record_call(void* context)
{
    // Every context the tests hand over is a string literal, so the pointer is read back as text
    // and copied into the list.
    calls().emplace_back(static_cast<const char*>(context));
}

// Two Boolean nodes, both false, used as the document body by several tests below; A and B give
// two distinct names and nodes.
const char* const two_booleans = R"(
    <Boolean Name='A'><Value>false</Value></Boolean>
    <Boolean Name='B'><Value>false</Value></Boolean>)";

// find_or_create_property keys records by name. A new record takes the node passed, points back to
// the map, starts with its host fields at zero and owns a handle whose weak property pointer leads
// back to it.
TEST(PropertyRecords, OneNameGivesOneRecord)
{
    auto map = make_map(zt5::test::load_body(two_booleans));
    GenICam::INode* a = map->find_node("A");
    GenICam::INode* b = map->find_node("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(map->find_node("Missing"), nullptr);

    const auto first = map->find_or_create_property("A", a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->node, a);
    EXPECT_EQ(first->owner, map.get());
    EXPECT_EQ(first->name, "A");
    EXPECT_FALSE(first->host_function);
    // Checked as one sum: each of the three host fields is expected to start at zero.
    EXPECT_EQ(first->host_value32 + first->host_callback_value32 + first->host_value64, 0U);
    ASSERT_TRUE(first->handle);
    // The record's handle is a reference-counted pointer, and here it holds the only reference.
    EXPECT_EQ(first->handle->ref_count(), 1);
    EXPECT_EQ(first->handle->property.lock(), first);

    // A second lookup of A with node B returns the existing record and leaves its node as A, so
    // the node argument only matters when the record is made.
    EXPECT_EQ(map->find_or_create_property("A", b), first) << "a record keeps its first node";
    EXPECT_EQ(first->node, a);
    // A different name gets its own record and its own handle.
    const auto other = map->find_or_create_property("B", b);
    EXPECT_NE(other, first);
    EXPECT_NE(other->handle.get(), first->handle.get());
}

// The map keeps each record alive after the local pointer goes, so the releases wait for
// map.reset(). Each entry that has a release function is then released once, list 0 before list 1,
// and each list in insertion order.
TEST(PropertyRecords, DestroyingARecordReleasesEachCallbackOnceInListOrder)
{
    calls().clear();
    auto map = make_map(zt5::test::load_body(two_booleans));
    {
        const auto record = map->find_or_create_property("A", map->find_node("A"));
        // callbacks.lists holds two lists, bound here as first and second; each entry gets its
        // context second and its release function third.
        auto& [first, second] = record->callbacks.lists;
        first.entries.push_back({0, const_cast<char*>("first 1"), &record_call, 0});
        // An entry without a release function is skipped at destruction, so its label never
        // reaches calls().
        first.entries.push_back({0, const_cast<char*>("no release"), nullptr, 0});
        first.entries.push_back({0, const_cast<char*>("first 3"), &record_call, 0});
        second.entries.push_back({0, const_cast<char*>("second 1"), &record_call, 0});
    }
    EXPECT_TRUE(calls().empty()) << "the map keeps its records";
    map.reset();
    EXPECT_EQ(calls(), (std::vector<std::string>{"first 1", "first 3", "second 1"}));
}

// The node outlives the map here because the test shares the backend. The callback set through the
// record must stop firing once the map and its records are gone.
TEST(PropertyRecords, ARecordRemovesItsNodesCallbackWhenItGoes)
{
    auto backend = std::make_shared<zt5::test::document_backend>(zt5::test::load_body(two_booleans));
    auto map = std::make_shared<zt5::test::test_map>(backend);
    auto& node = zt5::test::typed<GenICam::IBoolean>(backend->document(), "A");
    int fired = 0;
    {
        const auto record = map->find_or_create_property("A", &node);
        record->node->set_callback([&](GenICam::INode&) { ++fired; });
    }
    // set_val returns an error code, so ASSERT_FALSE means the write succeeded; the callback fires
    // once for it.
    ASSERT_FALSE(node.set_val(true, 0));
    EXPECT_EQ(fired, 1);
    map.reset();  // the backend, and so the node, lives on
    // This write also succeeds but leaves the count at 1, so destroying the record removed its
    // callback from the node.
    ASSERT_FALSE(node.set_val(false, 0));
    EXPECT_EQ(fired, 1);
}

// A handle has six holders. On the last release, each holder with a non-null context is called
// with that context, from index 5 down to 0. Holders without a context are skipped even when they
// have a function.
TEST(PropertyHandles, HoldersRunFromTheSixthToTheFirstWhenTheyHaveAContext)
{
    calls().clear();
    // A record with no node and no owner is enough for the handle tests; a new ZT5_PROPERTY starts
    // with one reference and a weak pointer to the record.
    auto record = std::make_shared<Property>(nullptr, nullptr, "P");
    auto* handle = new ZT5_PROPERTY(record);
    EXPECT_EQ(handle->ref_count(), 1);
    EXPECT_EQ(handle->property.lock(), record);
    const char* const labels[] = {"1", "2", "3", "4", "5", "6"};
    for (const int i : {0, 2, 3, 5}) {
        handle->holders[i] = {&record_call, const_cast<char*>(labels[i])};
    }
    handle->holders[1].function = &record_call;  // no context: not called

    // add_ref followed by release brings the count back to 1 and calls nothing; only the release
    // that drops the count to zero runs the holders.
    handle->add_ref();
    handle->release();
    EXPECT_TRUE(calls().empty());
    handle->release();
    // Labels 1, 3, 4 and 6 sit at indexes 0, 2, 3 and 5, so reverse order gives 6, 4, 3, 1; index
    // 1 has no context and is absent.
    EXPECT_EQ(calls(), (std::vector<std::string>{"6", "4", "3", "1"}));
}

// RefPtr::adopt takes over the handle's initial reference without adding one. The record therefore
// holds one count, and the add_ref below adds the test's own, two in all.
TEST(PropertyHandles, AHandleOutlivesItsRecord)
{
    calls().clear();
    auto record = std::make_shared<Property>(nullptr, nullptr, "P");
    record->handle = zt5::impl::RefPtr<ZT5_PROPERTY>::adopt(new ZT5_PROPERTY(record));
    ZT5_PROPERTY* handle = record->handle.get();
    handle->add_ref();
    handle->holders[0] = {&record_call, const_cast<char*>("held")};

    // Dropping the record releases its reference, from 2 down to 1, and expires the handle's weak
    // pointer; the holders wait for the last release.
    record.reset();
    EXPECT_TRUE(handle->property.expired());
    EXPECT_EQ(handle->ref_count(), 1);
    EXPECT_TRUE(calls().empty());
    handle->release();
    EXPECT_EQ(calls(), std::vector<std::string>{"held"});
}

// The host may keep records and handles after the map and its document are gone; they must not
// reach the freed nodes (the sanitizer build checks the reads).
TEST(PropertyHandles, RecordsAndHandlesKeptAfterTheMapIsGone)
{
    // Teardown order: map.reset() clears the kept record's node and owner but runs no releases.
    // The record's callback entries are released when the record goes, and the handle's holders
    // only when the last handle reference goes.
    calls().clear();
    auto map = make_map(zt5::test::load_body(two_booleans));
    auto kept = map->find_or_create_property("A", map->find_node("A"));
    // A node callback is installed so that map teardown has one to remove while the record still
    // lives.
    kept->node->set_callback([](GenICam::INode&) {});
    kept->callbacks.lists[1].entries.push_back({0, const_cast<char*>("entry"), &record_call, 0});
    // Copying the RefPtr adds a reference, so the handle survives kept.reset() below.
    zt5::impl::RefPtr<ZT5_PROPERTY> handle = kept->handle;
    handle->holders[5] = {&record_call, const_cast<char*>("holder")};

    map.reset();
    EXPECT_EQ(kept->node, nullptr);
    EXPECT_EQ(kept->owner, nullptr);
    EXPECT_EQ(handle->property.lock(), kept);
    EXPECT_TRUE(calls().empty());

    kept.reset();
    // The entry in list 1 is released together with the record, before the handle's holder runs.
    EXPECT_EQ(calls(), std::vector<std::string>{"entry"});
    EXPECT_TRUE(handle->property.expired());
    handle.reset();
    EXPECT_EQ(calls(), (std::vector<std::string>{"entry", "holder"}));
}

// release_all runs and drops the entries present at that moment, so a is released once. Entries
// added afterwards are released by the destructor, list 0 first, so c comes before b although b
// was added earlier.
TEST(PropertyCallbacks, EntriesLeftAtDestructionAreReleased)
{
    calls().clear();
    {
        zt5::impl::PropertyCallbacks callbacks;
        callbacks.lists[0].entries.push_back({0, const_cast<char*>("a"), &record_call, 0});
        callbacks.release_all();
        callbacks.lists[1].entries.push_back({0, const_cast<char*>("b"), &record_call, 0});
        callbacks.lists[0].entries.push_back({0, const_cast<char*>("c"), &record_call, 0});
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"a", "c", "b"}));
}

// Pins the byte offsets of context and release inside PropertyCallbackEntry; any change that moves
// them fails the build.
static_assert(offsetof(PropertyCallbackEntry, context) == 8 && offsetof(PropertyCallbackEntry, release) == 16);

// --- typed accessors ----------------------------------------------------------------------

class fake_command final : public zt5::test::fake_node<GenICam::ICommand>
{
public:
    std::optional<uint64_t> get_polling_time() const override { return std::nullopt; }
    // Records each flags value it receives, then returns failure.
    std::error_code execute(unsigned flags) override
    {
        executed.push_back(flags);
        return failure;
    }
    std::expected<bool, std::error_code> is_done(unsigned) override { return true; }

    // Left default-constructed, it means success, so only a command with failure set fails.
    std::error_code failure;
    std::vector<unsigned> executed;
};

// An enumeration whose writes and value reads all return failure; its entry lookups find nothing
// and it has no entries.
class failing_enumeration final : public zt5::test::fake_node<GenICam::IEnumeration>
{
public:
    std::optional<uint64_t> get_polling_time() const override { return std::nullopt; }
    std::span<GenICam::INode* const> get_selected_features() const override { return {}; }
    std::span<GenICam::IEnumEntry* const> get_entries() const override { return {}; }
    std::error_code set_selected_entry(GenICam::IEnumEntry*, unsigned) override { return failure; }
    std::expected<GenICam::IEnumEntry*, std::error_code> get_selected_entry(unsigned) override
    {
        return std::unexpected{failure};
    }
    std::expected<int64_t, std::error_code> get_int_value(unsigned) override { return std::unexpected{failure}; }
    GenICam::IEnumEntry* find_entry_by_numeric_value(double) const override { return nullptr; }
    GenICam::IEnumEntry* find_entry_by_value(int64_t) const override { return nullptr; }
    GenICam::IEnumEntry* find_entry_by_name(std::string_view) const override { return nullptr; }

    std::error_code failure;
};

// Each row names an accessor and a node, then gives either the expected value or the error code
// and exact message. For every error, the loop also checks level 4 and the function that raised
// it.
TEST(BackendAccessors, ErrorsAndValues)
{
    using GenICam::error;
    zt5::test::fake_integer integer;
    integer.value = -42;
    zt5::test::fake_integer bad_integer;
    bad_integer.failure = error::access_denied;
    zt5::test::fake_enumeration enumeration;
    enumeration.value = 3;
    failing_enumeration bad_enumeration;
    bad_enumeration.failure = error::value_out_of_range;
    fake_command command;
    fake_command bad_command;
    bad_command.failure = error::node_locked;
    zt5::test::fake_kind boolean(GenICam::node_type::Boolean);

    auto doc = std::make_unique<zt5::test::fake_document>();
    doc->add("Int", integer);
    doc->add("IntBad", bad_integer);
    doc->add("Enum", enumeration);
    doc->add("EnumBad", bad_enumeration);
    doc->add("Cmd", command);
    doc->add("CmdBad", bad_command);
    doc->add("Bool", boolean);
    zt5::test::document_backend backend(std::move(doc));

    enum class accessor { read_integer, read_enumeration, execute };
    struct row
    {
        accessor call;
        const char* name;
        int32_t code;
        std::string message;  // or the value, for code 0
        int64_t value = 0;
    };
    // The Cmd row gives no value, so it relies on the default 0, which matches a successful
    // execute below.
    const row rows[] = {
        {accessor::read_integer, "Int", 0, "", -42},
        {accessor::read_integer, "Missing", 101, "Integer 'Missing' does not exist"},
        {accessor::read_integer, "Bool", 103, "Node 'Bool' is not an integer"},
        {accessor::read_integer, "Enum", 103, "Node 'Enum' is not an integer"},
        {accessor::read_integer, "IntBad", 106, "IntBad read failed (-2147483643: Access denied)"},
        {accessor::read_enumeration, "Enum", 0, "", 3},
        {accessor::read_enumeration, "Missing", 101, "Enumeration 'Missing' does not exist"},
        {accessor::read_enumeration, "Int", 103, "Node 'Int' is not an enumeration"},
        {accessor::read_enumeration, "EnumBad", 108,
         fmt::format("EnumBad read failed (-2147483376: {})",
                     GenICam::make_error_code(error::value_out_of_range).message())},
        {accessor::execute, "Cmd", 0, ""},
        {accessor::execute, "Missing", 101, "Command 'Missing' does not exist"},
        {accessor::execute, "Bool", 103, "Node 'Bool' is not a command"},
        {accessor::execute, "CmdBad", 106,
         "CmdBad.Execute failed (-2147483374: Writing failed because node was locked, INode::is_locked() == true)"},
    };
    // Indexed by the accessor's enum value, so its order must follow the enum: read_integer,
    // read_enumeration, execute.
    const char* const functions[] = {"integer", "enumeration_value", "execute_command"};

    for (const row& r : rows) {
        SCOPED_TRACE(std::string(functions[static_cast<int>(r.call)]) + " " + r.name);
        std::expected<int64_t, zt5::impl::InternalError> result;
        switch (r.call) {
        case accessor::read_integer:
            result = backend.integer(r.name);
            break;
        case accessor::read_enumeration:
            result = backend.enumeration_value(r.name);
            break;
        case accessor::execute:
            // execute_command returns an error object rather than an expected. A failure is moved
            // into result, while success leaves result default-constructed, holding 0.
            if (auto e = backend.execute_command(r.name); !e.is_success()) {
                result = std::unexpected{std::move(e)};
            }
            break;
        }
        if (r.code == 0) {
            // The streamed message is evaluated only when the assertion fails, that is when result
            // holds an error, so error() is never reached on a value.
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(*result, r.value);
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), r.code);
        EXPECT_EQ(result.error().message(), r.message);
        EXPECT_EQ(result.error().level(), 4);
        // The recorded function, shortened by short_function_name, must match the accessor's entry
        // in functions.
        EXPECT_EQ(zt5::impl::short_function_name(result.error().function().data()),
                  functions[static_cast<int>(r.call)]);
    }
    // Only the Cmd row reached this fake, once with flags 0. CmdBad is a separate fake, and the
    // Missing and Bool rows fail before any execute.
    EXPECT_EQ(command.executed, std::vector<unsigned>{0});
}

// The same accessors on nodes loaded from XML. Format's current value 2 is its Format_Color entry.
// A Boolean fails the integer read, an Integer fails the enumeration read and an Enumeration fails
// execute, each with code 103.
TEST(BackendAccessors, OnALoadedDocument)
{
    zt5::test::document_backend backend(zt5::test::load_body(R"(
        <Integer Name='Width'><Value>640</Value></Integer>
        <Enumeration Name='Format'>
            <EnumEntry Name='Format_Mono'><Value>1</Value></EnumEntry>
            <EnumEntry Name='Format_Color'><Value>2</Value></EnumEntry>
            <Value>2</Value>
        </Enumeration>
        <Boolean Name='Flag'><Value>true</Value></Boolean>)"));
    EXPECT_EQ(backend.integer("Width").value_or(0), 640);
    EXPECT_EQ(backend.enumeration_value("Format").value_or(0), 2);

    const auto flag = backend.integer("Flag");
    ASSERT_FALSE(flag.has_value());
    EXPECT_EQ(flag.error().code(), 103);
    EXPECT_EQ(flag.error().message(), "Node 'Flag' is not an integer");
    const auto width = backend.enumeration_value("Width");
    ASSERT_FALSE(width.has_value());
    EXPECT_EQ(width.error().message(), "Node 'Width' is not an enumeration");
    EXPECT_EQ(backend.execute_command("Format").code(), 103);
}

// --- TLParamsLocked ----------------------------------------------------------------------

const std::string missing_lock_line =
    "] Property map does not have TLParamsLocked, some properties might be unexcpectedly changable while "
    "streaming.\n";

// With no TLParamsLocked node, or with one that is a Float or a String, each call to
// set_tlparams_locked logs the missing-lock line at error level, so two calls give two lines.
TEST(TLParamsLocked, WithoutAnIntegerOrBooleanNodeOnlyLogs)
{
    const char* const bodies[] = {
        two_booleans,
        "<Float Name='TLParamsLocked'><Value>0</Value></Float>",
        "<String Name='TLParamsLocked'><Value>0</Value></String>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        zt5::test::log_capture log;
        auto map = make_map(zt5::test::load_body(body));
        map->set_tlparams_locked(true);
        map->set_tlparams_locked(false);
        const std::string text = log.text();
        const auto first = text.find(missing_lock_line);
        ASSERT_NE(first, std::string::npos) << text;
        // Searching again from first + 1 finds the second line, one for each call.
        EXPECT_NE(text.find(missing_lock_line, first + 1), std::string::npos) << text;
        EXPECT_NE(text.find("[  error]"), std::string::npos) << text;
    }
}

TEST(TLParamsLocked, TheMessageNeedsTheErrorLevel)
{
    // With the capture built with 5, the same call that logs an error in the test above leaves no
    // text.
    zt5::test::log_capture log(5);
    auto map = make_map(zt5::test::load_body(two_booleans));
    map->set_tlparams_locked(true);
    EXPECT_EQ(log.text(), "");
}

// fake_integer records each written value: true writes 1 and false writes 0, in call order, and a
// successful write logs nothing.
TEST(TLParamsLocked, WritesOneOrZero)
{
    zt5::test::fake_integer lock;
    auto doc = std::make_unique<zt5::test::fake_document>();
    doc->add("TLParamsLocked", lock);
    zt5::test::log_capture log;
    auto map = make_map(std::move(doc));
    map->set_tlparams_locked(true);
    map->set_tlparams_locked(false);
    map->set_tlparams_locked(true);
    EXPECT_EQ(lock.written, (std::vector<int64_t>{1, 0, 1}));
    EXPECT_EQ(log.text(), "");
}

// Three shapes of lock: an Integer written directly, a Boolean writing 1 and 0 to its Holder, and
// a Boolean whose OnValue 7 and OffValue 3 replace those. Gain names the lock in pIsLocked, so it
// refuses writes while the lock is set.
TEST(TLParamsLocked, LocksTheNodesThatNameIt)
{
    struct row
    {
        const char* lock;
        const char* holder;  // the Integer that holds the lock's value
        int64_t locked;
        int64_t unlocked;
    };
    const row rows[] = {
        {"<Integer Name='TLParamsLocked'><Value>0</Value></Integer>", "TLParamsLocked", 1, 0},
        {"<Boolean Name='TLParamsLocked'><pValue>Holder</pValue></Boolean>"
         "<Integer Name='Holder'><Value>0</Value></Integer>",
         "Holder", 1, 0},
        {"<Boolean Name='TLParamsLocked'><pValue>Holder</pValue><OnValue>7</OnValue><OffValue>3</OffValue></Boolean>"
         "<Integer Name='Holder'><Value>3</Value></Integer>",
         "Holder", 7, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.lock);
        auto backend = std::make_shared<zt5::test::document_backend>(zt5::test::load_body(
            std::string(r.lock) +
            "<Integer Name='Gain'><Value>1</Value><pIsLocked>TLParamsLocked</pIsLocked></Integer>"));
        auto map = std::make_shared<zt5::test::test_map>(backend);
        auto& holder = zt5::test::typed<GenICam::IInteger>(backend->document(), r.holder);
        auto& gain = zt5::test::typed<GenICam::IInteger>(backend->document(), "Gain");
        zt5::test::log_capture log;
        map->set_tlparams_locked(true);
        // value_or(-1) turns a failed read into -1, which no row expects.
        EXPECT_EQ(holder.get_val(0).value_or(-1), r.locked);
        // While the lock is set, Gain's write returns node_locked; after unlocking, the same write
        // succeeds.
        EXPECT_EQ(gain.set_val(2, 0), GenICam::make_error_code(GenICam::error::node_locked));
        map->set_tlparams_locked(false);
        EXPECT_EQ(holder.get_val(0).value_or(-1), r.unlocked);
        EXPECT_FALSE(gain.set_val(2, 0));
        EXPECT_EQ(log.text(), "");
    }
}

// A refused write of the lock is logged with the node's error message. In the first two rows the
// lock itself is locked by Always; in the third, Max 0 leaves 1 out of range.
TEST(TLParamsLocked, AFailedWriteIsLogged)
{
    struct row
    {
        const char* lock;
        std::string line;
    };
    const row rows[] = {
        {"<Integer Name='TLParamsLocked'><Value>0</Value><pIsLocked>Always</pIsLocked></Integer>",
         "] Failed to set TLParamsLocked: Writing failed because node was locked, INode::is_locked() == true\n"},
        {"<Boolean Name='TLParamsLocked'><pValue>Holder</pValue><pIsLocked>Always</pIsLocked></Boolean>"
         "<Integer Name='Holder'><Value>0</Value></Integer>",
         "] Failed to set TLParamsLocked: Writing failed because node was locked, INode::is_locked() == true\n"},
        {"<Integer Name='TLParamsLocked'><Value>0</Value><Max>0</Max></Integer>",
         fmt::format("] Failed to set TLParamsLocked: {}\n",
                     GenICam::make_error_code(GenICam::error::value_out_of_range).message())},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.lock);
        zt5::test::log_capture log;
        auto map = make_map(zt5::test::load_body(std::string(r.lock) +
                                                 "<Boolean Name='Always'><Value>true</Value></Boolean>"));
        map->set_tlparams_locked(true);
        EXPECT_NE(log.text().find(r.line), std::string::npos) << log.text();
    }
}

// --- chunk ports and the save and load slots -------------------------------------------------

TEST(PropertyMapConstruction, ChunkIdsMapToTheLastPortCarryingThem)
{
    // ChunkID text is read as hexadecimal, so 10 becomes 0x10. Second comes after First with the
    // same id and replaces it. Ports without a ChunkID and non-port nodes are left out, which
    // leaves two entries.
    auto map = make_map(zt5::test::load_body(R"(
        <Port Name='First'><ChunkID>10</ChunkID></Port>
        <Port Name='Plain'/>
        <Port Name='Other'><ChunkID>FFFFFFFFFFFFFFFF</ChunkID></Port>
        <Boolean Name='NotAPort'><Value>true</Value></Boolean>
        <Port Name='Second'><ChunkID>10</ChunkID></Port>)"));
    const auto& ports = map->chunk_port_map();
    ASSERT_EQ(ports.size(), 2U);
    EXPECT_EQ(ports.at(0x10), map->find_node("Second"));
    EXPECT_EQ(ports.at(0xFFFFFFFFFFFFFFFF), map->find_node("Other"));
}

// The host's slots save and load the backend's document.
TEST(PropertyMapSlots, SaveAndLoadTheBackendsDocument)
{
    // The Root category lists A and B. serialize_bytes gives them as JSON with a two-space indent,
    // and serialize_json gives the same value already parsed.
    auto map = make_map(zt5::test::load_body(std::string(two_booleans) +
                                             "<Category Name='Root'><pFeature>A</pFeature><pFeature>B</pFeature>"
                                             "</Category>"));
    zt5::c_interface::IPropertyMap& host_view = *map;
    const auto text = host_view.serialize_bytes();
    ASSERT_TRUE(text);
    // The bytes are reinterpreted as characters so the saved text can be compared as a string.
    const std::string saved(reinterpret_cast<const char*>((*text)->value.data()), (*text)->value.size());
    EXPECT_EQ(saved, "{\n  \"A\": false,\n  \"B\": false\n}");
    const auto value = host_view.serialize_json();
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)->value, nlohmann::json::parse(saved));

    const std::string changed = R"({"A":true})";
    // Each deserialize sets only the names it carries, so after A from bytes and B from JSON, both
    // are true.
    EXPECT_TRUE(host_view.deserialize_bytes(std::as_bytes(std::span(changed)), "test").is_success());
    EXPECT_TRUE(host_view.deserialize_json(nlohmann::json{{"B", true}}, "test").is_success());
    EXPECT_EQ((*host_view.serialize_json())->value, nlohmann::json::parse(R"({"A":true,"B":true})"));

    // A name that has no property is refused with code 34, and the unset values are quoted back as
    // JSON.
    const auto refused = host_view.deserialize_json(nlohmann::json{{"C", true}}, "values");
    EXPECT_EQ(refused.code(), 34);
    EXPECT_EQ(refused.message(), R"(Not all values could be set. Properties not set: '{"C":true}')");
}

} // namespace
