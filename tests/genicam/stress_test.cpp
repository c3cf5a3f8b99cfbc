/*
 * Stress tests for the GenICam node library. A seeded generator builds random descriptions, often
 * broken ones, and walk calls every query and setter of each node; loading and every call must
 * finish without crashing or hanging. The other tests set threads against each other: reading a
 * lock while it flips, replacing a callback while a write fires it, accessing registers while a
 * port's binding changes, several threads hitting a document's first invalidations at once, and
 * reading strings while polling and writes change them. Most results are discarded; only a few
 * counts and values are checked.
 */
#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_port.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <random>
#include <thread>

namespace {

using namespace GenICam;

// Random descriptions of the node kinds that exist, with links that dangle, cycle and point at
// nodes of the wrong kind, nested in Groups and StructRegs. Each must load (or be refused) and
// every node must answer every operation without crashing or hanging.
class description_generator
{
public:
    // A seeded mt19937 yields the same sequence of descriptions on every run, so a failure can be
    // reproduced.
    explicit description_generator(uint32_t seed) : rng_(seed) {}

    std::string make()
    {
        // count_ is set before any node is built, because name() draws indices up to count_ - 1 so
        // that links mostly point at nodes of this description.
        count_ = pick(2, 30);
        std::string body;
        for (int i = 0; i < count_; ++i) {
            body += node(i);
        }
        std::string xml = "<RegisterDescription ModelName='m' SchemaMinorVersion='" + name() + "'>" + body +
                          "</RegisterDescription>";
        // One description in ten is cut at a random length, leaving truncated XML that the loader
        // has to cope with.
        if (pick(0, 9) == 0) {
            xml.resize(static_cast<size_t>(pick(0, static_cast<int>(xml.size()))));
        }
        return xml;
    }

private:
    // uniform_int_distribution includes both ends, so pick(0, 9) has ten outcomes.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // A small number, now and then one at the edges of the 64-bit range or a double literal.
    std::string number(int lo, int hi)
    {
        // With one chance in six, one of these six literals replaces the small number: the int64
        // limits, unsigned values above int64 max, and non-integers.
        static constexpr const char* edges[] = {"-9223372036854775808", "9223372036854775807", "0xFFFFFFFFFFFFFFFF",
                                                "0x8000000000000000",   "1e300",               "-2.5"};
        return pick(0, 5) == 0 ? edges[pick(0, 5)] : std::to_string(pick(lo, hi));
    }

    // A node name, sometimes one that no node has.
    std::string name() { return pick(0, 8) == 0 ? "Missing" : fmt::format("N{}", pick(0, count_ - 1)); }

    std::string links()
    {
        // Any of these may name the node itself, a node of the wrong kind or Missing, which gives
        // the cycles and dangling links the tests aim for.
        static constexpr const char* link_elements[] = {"pIsImplemented", "pIsAvailable", "pIsLocked",
                                                        "pInvalidator",   "pSelected",    "pBlockPolling",
                                                        "pAlias",         "pCastAlias"};
        std::string out;
        // Zero to four links per node; the same element may appear twice.
        for (int n = pick(0, 4); n > 0; --n) {
            const char* element = link_elements[pick(0, 7)];
            out += fmt::format("<{0}>{1}</{0}>", element, name());
        }
        // Includes an invalid access mode "xx" and EventIDs 1 and 2, which the test later delivers
        // events for.
        static constexpr const char* extras[] = {
            "<ImposedAccessMode>RO</ImposedAccessMode>", "<ImposedAccessMode>WO</ImposedAccessMode>",
            "<ImposedAccessMode>xx</ImposedAccessMode>", "<Visibility>Guru</Visibility>",
            "<Streamable>Yes</Streamable>",              "<EventID>1</EventID>",
            "<EventID>2</EventID>",                      "<Extension><A>1</A>text</Extension>",
            "<OnValue>3</OnValue>",                      "<OffValue>3</OffValue>",
        };
        for (int n = pick(0, 2); n > 0; --n) {
            out += extras[pick(0, 9)];
        }
        return out;
    }

    std::string limits()
    {
        static constexpr const char* elements[] = {"Min", "Max", "Inc", "pMin", "pMax", "pInc"};
        std::string out;
        for (int n = pick(0, 2); n > 0; --n) {
            // Indices 0 to 2 are literal Min, Max and Inc and take a number; indices 3 to 5 are
            // the pointer forms and take a node name.
            const int which = pick(0, 5);
            const std::string value = which < 3 ? number(-5, 400) : name();
            out += fmt::format("<{0}>{1}</{0}>", elements[which], value);
        }
        if (pick(0, 4) == 0) {
            // The "x" entry puts a non-number into the valid value set.
            out += "<ValidValueSet>1;x;7;300</ValidValueSet>";
        }
        return out;
    }

    // The entries and the default of a pIndex table.
    std::string indexed_table()
    {
        std::string out;
        for (int n = pick(0, 3); n > 0; --n) {
            // Index attributes come from number(0, 3), so entries can share an index or carry an
            // edge literal.
            out += pick(0, 1) ? fmt::format("<pValueIndexed Index='{}'>{}</pValueIndexed>", number(0, 3), name())
                              : fmt::format("<ValueIndexed Index='{}'>{}</ValueIndexed>", number(0, 3), number(-3, 9));
        }
        // A table gets a pointer default, a literal default, or none at all, each with chance one
        // in three.
        switch (pick(0, 2)) {
        case 0:
            return out + fmt::format("<pValueDefault>{}</pValueDefault>", name());
        case 1:
            return out + fmt::format("<ValueDefault>{}</ValueDefault>", number(-3, 9));
        default:
            return out;
        }
    }

    // The port and address of a register, constant or computed from other nodes.
    std::string register_links()
    {
        // The address can be negative and pPort can name a node that is not a port.
        std::string out = fmt::format("<pPort>{}</pPort><Address>{}</Address>", name(), number(-8, 64));
        if (pick(0, 2) == 0) {
            out += fmt::format("<pAddress>{}</pAddress>", name());
        }
        if (pick(0, 2) == 0) {
            // Offset and pOffset are both given, with pOffset naming any node.
            out += fmt::format("<pIndex Offset='{}' pOffset='{}'>{}</pIndex>", number(-2, 4), name(), name());
        }
        if (pick(0, 3) == 0) {
            out += fmt::format("<pLength>{}</pLength>", name());
        }
        if (pick(0, 3) == 0) {
            // The polling blocker is a random name, possibly not a Boolean.
            out += fmt::format("<PollingTime>{}</PollingTime><pBlockPolling>{}</pBlockPolling>", number(0, 20), name());
        }
        return out + links();
    }

    std::string node(int i)
    {
        // One node in eleven has no Name attribute.
        const std::string attributes = pick(0, 10) == 0 ? "" : fmt::format(" Name='N{}'", i);
        std::string element;
        // The range has 21 values and no case 6, so a draw of 6 goes to default and makes an
        // Unknown element.
        switch (pick(0, 20)) {
        case 0:
            element = fmt::format("<Boolean{}><Value>{}</Value>{}</Boolean>", attributes,
                                  pick(0, 3) == 0 ? "TRUE" : (pick(0, 1) ? "true" : "false"), links());
            break;
        case 1:
        case 2:
            element = fmt::format("<Boolean{}><pValue>{}</pValue>{}</Boolean>", attributes, name(), links());
            break;
        case 3: {
            std::string features;
            for (int n = pick(0, 4); n > 0; --n) {
                features += fmt::format("<pFeature>{}</pFeature>", name());
            }
            element = fmt::format("<Category{}>{}{}</Category>", attributes, features, links());
            break;
        }
        case 4:
            element = fmt::format("<Integer{}><pValue>{}</pValue>{}{}</Integer>", attributes, name(),
                                  pick(0, 2) == 0 ? fmt::format("<pValueCopy>{}</pValueCopy>", name()) : "",
                                  limits() + links());
            break;
        case 5:
            element = fmt::format("<Port{}>{}{}</Port>", attributes,
                                  pick(0, 1) ? fmt::format("<pChunkID>{}</pChunkID>", name()) : "<ChunkID>1F</ChunkID>",
                                  links());
            break;
        case 7:
            element = fmt::format("<Integer{}><Value>{}</Value>{}{}</Integer>", attributes, number(-3, 300),
                                  pick(0, 3) == 0 ? "<ImposedAccessMode>RO</ImposedAccessMode>" : "", limits() + links());
            break;
        case 8:
        case 9:
            element = fmt::format("<IntReg{}>{}<Length>{}</Length>{}{}</IntReg>", attributes, register_links(),
                                  number(0, 10), pick(0, 1) ? "<Endianess>LittleEndian</Endianess>" : "",
                                  pick(0, 1) ? "<Sign>Signed</Sign>" : "<Cachable>WriteAround</Cachable>");
            break;
        case 10:
            element = fmt::format("<MaskedIntReg{}>{}<Length>{}</Length><LSB>{}</LSB><MSB>{}</MSB>{}</MaskedIntReg>",
                                  attributes, register_links(), number(0, 9), number(0, 70), number(0, 70),
                                  pick(0, 1) ? "<Endianess>LittleEndian</Endianess>" : "<Sign>Signed</Sign>");
            break;
        case 11: {
            std::string entries;
            for (int n = pick(0, 4); n > 0; --n) {
                // Entry names come from E0 to E9, so one Enumeration can hold duplicate entry
                // names.
                entries += fmt::format("<EnumEntry Name='E{}'><Value>{}</Value>{}</EnumEntry>", pick(0, 9), number(0, 3),
                                       links());
            }
            element = fmt::format("<Enumeration{}>{}{}{}</Enumeration>", attributes,
                                  pick(0, 1) ? fmt::format("<pValue>{}</pValue>", name()) : "<Value>1</Value>", entries,
                                  links());
            break;
        }
        case 12:
            element = fmt::format("<Float{}><Value>{}</Value>{}{}</Float>", attributes, number(-3, 300),
                                  pick(0, 3) == 0 ? "<ImposedAccessMode>RO</ImposedAccessMode>" : "", limits() + links());
            break;
        case 13:
            element = fmt::format("<Float{}><pValue>{}</pValue>{}</Float>", attributes, name(), limits() + links());
            break;
        case 14:
            element = fmt::format("<{0}{1}><pIndex>{2}</pIndex>{3}</{0}>", pick(0, 1) ? "Integer" : "Float", attributes,
                                  name(), indexed_table() + limits() + links());
            break;
        case 15:
            element = fmt::format("<FloatReg{}>{}<Length>{}</Length>{}{}</FloatReg>", attributes, register_links(),
                                  number(0, 10), pick(0, 1) ? "<Endianess>LittleEndian</Endianess>" : "",
                                  pick(0, 1) ? "<Cachable>NoCache</Cachable>" : "");
            break;
        case 16:
            element = fmt::format("<Register{}>{}<Length>{}</Length></Register>", attributes, register_links(),
                                  number(0, 16));
            break;
        case 17:
            element = fmt::format("<StringReg{}>{}{}</StringReg>", attributes, register_links(),
                                  pick(0, 4) == 0 ? "" : fmt::format("<Length>{}</Length>", number(0, 70000)));
            break;
        case 18: {
            std::string entries;
            for (int n = pick(1, 3); n > 0; --n) {
                // Only the last entry (n == 1) takes the Name; the StructReg element itself never
                // has one.
                entries += fmt::format("<StructEntry{}><LSB>{}</LSB><MSB>{}</MSB>{}{}</StructEntry>",
                                       n == 1 ? attributes : "", number(0, 70), number(0, 70),
                                       pick(0, 1) ? "<Sign>Signed</Sign>" : "<AccessMode>RO</AccessMode>", links());
            }
            element = fmt::format("<StructReg>{}<Length>{}</Length>{}{}</StructReg>", register_links(), number(0, 10),
                                  pick(0, 1) ? "<Endianess>LittleEndian</Endianess>" : "", entries);
            break;
        }
        case 19:
            element = fmt::format("<Command{}>{}{}{}</Command>", attributes,
                                  pick(0, 1) ? fmt::format("<pValue>{}</pValue>", name())
                                             : fmt::format("<Value>{}</Value>", number(0, 2)),
                                  pick(0, 1) ? fmt::format("<pCommandValue>{}</pCommandValue>", name())
                                             : fmt::format("<CommandValue>{}</CommandValue>", number(0, 2)),
                                  links());
            break;
        case 20:
            element = fmt::format("<String{}>{}{}</String>", attributes,
                                  pick(0, 1) ? fmt::format("<pValue>{}</pValue>", name()) : "<Value>text</Value>",
                                  links());
            break;
        default:
            element = fmt::format("<Unknown{}/>", attributes);
            break;
        }
        // Zero to three levels of Group or StructReg wrapping, mixed at random.
        for (int depth = pick(0, 3); depth > 0; --depth) {
            element = pick(0, 1) ? "<Group>" + element + "</Group>" : "<StructReg>" + element + "</StructReg>";
        }
        return element;
    }

    // The only source of randomness, advanced by every pick.
    std::mt19937 rng_;
    // Number of nodes in the description being built; name() depends on it.
    int count_ = 0;
};

// Calls every INode query, then casts by get_node_type to the matching interface and calls its
// getters and setters, discarding every result; the static_cast relies on the node type matching
// the interface.
void walk(INode& n, unsigned flags)
{
    (void)n.get_name();
    (void)n.get_display_name();
    (void)n.get_tooltip();
    (void)n.get_access_mode();
    (void)n.get_visibility();
    (void)n.get_event_id();
    (void)n.get_alias();
    (void)n.get_cast_alias();
    (void)n.is_implemented(flags);
    (void)n.is_available();
    (void)n.is_locked(flags);
    (void)n.is_polling_blocked();
    (void)n.get_extensions();
    (void)n.get_selecting_features();
    (void)n.get_affected_nodes();
    (void)n.get_lock_node();
    switch (n.get_node_type()) {
    case node_type::Boolean: {
        auto& b = static_cast<IBoolean&>(n);
        (void)b.get_selected_features();
        const auto v = b.get_val(flags);
        (void)b.set_val(!v.value_or(false), flags);
        break;
    }
    case node_type::Category:
        (void)static_cast<ICategory&>(n).get_features();
        break;
    case node_type::Port: {
        auto& p = static_cast<IPort&>(n);
        (void)p.get_chunk_id(flags);
        std::array<std::byte, 8> bytes{};
        (void)p.read(0, bytes.data(), 4, flags);
        (void)p.write(4, bytes.data(), 4, flags);
        // Unbinding here means registers walked later that use this port see it unbound.
        p.unbind(IPort::invalidate_dependents | IPort::clear_cache);
        break;
    }
    case node_type::Integer: {
        auto& i = static_cast<IInteger&>(n);
        (void)i.get_min(flags);
        (void)i.get_max(flags);
        (void)i.get_inc(flags);
        (void)i.has_valid_value_set();
        (void)i.get_valid_value_set(flags);
        (void)i.get_selected_features();
        const auto v = i.get_val(flags);
        (void)i.set_val(static_cast<int64_t>(static_cast<uint64_t>(v.value_or(0)) + 7), flags);
        (void)i.set_val(std::numeric_limits<int64_t>::min(), flags);
        break;
    }
    case node_type::Enumeration: {
        auto& e = static_cast<IEnumeration&>(n);
        (void)e.get_selected_entry(flags);
        // Selects each entry in turn, then sets the integer value 2, which may match no entry.
        for (IEnumEntry* entry : e.get_entries()) {
            (void)entry->get_numeric_value();
            (void)e.set_selected_entry(entry, flags);
        }
        (void)e.set_int_value(2, flags);
        break;
    }
    case node_type::Float: {
        auto& f = static_cast<IFloat&>(n);
        (void)f.get_min(flags);
        (void)f.get_max(flags);
        (void)f.get_inc(flags);
        (void)f.get_representation();
        (void)f.get_unit();
        (void)f.get_display_notation();
        (void)f.get_display_precision();
        (void)f.has_valid_value_set();
        (void)f.get_valid_value_set(flags);
        const auto v = f.get_val(flags);
        (void)f.set_val(v.value_or(0) + 1.5, flags);
        // A huge finite value, negative infinity and NaN, none of which has to be accepted.
        for (const double extreme : {1e300, -std::numeric_limits<double>::infinity(), std::nan("")}) {
            (void)f.set_val(extreme, flags);
        }
        break;
    }
    case node_type::String: {
        auto& s = static_cast<IString&>(n);
        (void)s.get_max_length(flags);
        (void)s.get_val(flags | raw_string);
        const auto v = s.get_val(flags);
        (void)s.set_val(v.value_or("") + "x", flags);
        (void)s.set_val(std::string(100, 'y'), flags | raw_string);
        break;
    }
    case node_type::Command: {
        auto& c = static_cast<ICommand&>(n);
        (void)c.get_polling_time();
        (void)c.is_done(flags);
        (void)c.execute(flags);
        (void)c.is_done(flags);
        break;
    }
    case node_type::Register: {
        auto& r = static_cast<IRegister&>(n);
        (void)r.get_polling_time();
        (void)r.get_address(flags);
        (void)r.get_length(flags);
        std::array<std::byte, 8> bytes{};
        (void)r.get(bytes.data(), bytes.size(), flags);
        (void)r.set(bytes.data(), 4, flags);
        break;
    }
    default:
        break;
    }
}

TEST(GenICamStress, RandomDescriptions)
{
    zt5::test::genicam_log_recorder log(0); // nothing formatted: the walk is what is tested
    // A fixed seed, so the 300 descriptions are the same on every run.
    description_generator generator(20240601);
    // The round number modulo 4 picks one of these flag sets, so each one is used on 75 rounds.
    const unsigned flag_choices[] = {0, skip_node_checks | skip_value_checks, ignore_lock, cache_only};
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string xml = generator.make();
        auto doc = zt5::test::load_xml(xml);
        // A description the loader refuses is skipped, but it still counts against the 300 rounds.
        if (!doc) {
            continue;
        }
        ++loaded;
        int counter = 0;
        // Every node gets a callback, so invalidations run user code during the walk.
        doc->for_each_node([&](INode& n) { n.set_callback([&counter](INode&) { ++counter; }); });
        // Registers reach bytes through ports bound to a span (the walk unbinds them one by one).
        std::array<std::byte, 96> span{};
        // Even rounds bind each port without flags and odd rounds with copy_data, so both kinds of
        // binding are walked.
        doc->for_each_node([&](INode& n) {
            if (n.get_node_type() == node_type::Port) {
                (void)static_cast<IPort&>(n).bind(span, round % 2 == 0 ? 0U : uint32_t{IPort::copy_data});
            }
        });
        const unsigned flags = flag_choices[round % 4];
        doc->for_each_node([&](INode& n) { walk(n, flags); });
        (void)doc->get_root_features();
        (void)doc->get_header_info();
        // Zero-filled payload for event IDs 1 and 2, the IDs that links() can assign.
        const std::byte payload[8]{};
        (void)doc->deliver_event_data(1, payload);
        (void)doc->deliver_event_data(2, payload);
        (void)doc->poll(10);
    }
    // More than 200 of the 300 descriptions must load, so most rounds really walk nodes.
    EXPECT_GT(loaded, 200);
}

// A lock and a setting it locks, as in the writer's settings.
struct lock_and_setting
{
    // Setting's pIsLocked names Lock, so every change to Lock concerns Setting.
    lock_and_setting()
        : doc(zt5::test::load_body(R"(
              <Boolean Name='Lock'><Value>false</Value></Boolean>
              <Boolean Name='Setting'><pIsLocked>Lock</pIsLocked><Value>false</Value></Boolean>)")),
          lock(zt5::test::typed<IBoolean>(*doc, "Lock")),
          setting(zt5::test::typed<IBoolean>(*doc, "Setting"))
    {
    }

    // On and off, as files begin and end.
    void toggle_lock()
    {
        // 2000 writes alternate true and false, ending with false at i = 1999, and each must
        // succeed.
        for (int i = 0; i < 2000; ++i) {
            EXPECT_FALSE(lock.set_val(i % 2 == 0, 0));
        }
    }

    // doc is declared before the references, so it is built first and the references can point at
    // its nodes.
    std::unique_ptr<IGenICamDoc> doc;
    IBoolean& lock;
    IBoolean& setting;
};

// One thread keeps reading the lock state and Lock's value while the main thread flips Lock 2000
// times; the test passes if it returns and every write succeeds.
TEST(GenICamStress, LockReadWhileAnotherThreadSetsIt)
{
    lock_and_setting nodes;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            (void)nodes.setting.is_locked();
            (void)nodes.lock.get_val(0);
        }
    });
    nodes.toggle_lock();
    stop = true;
    reader.join();
}

// A host may replace or drop a node's callback on one thread while a write on another fires it.
TEST(GenICamStress, CallbackReplacedWhileAnotherThreadFiresIt)
{
    lock_and_setting nodes;
    std::atomic<int> fired{0};
    const auto count = [&fired](INode&) { fired.fetch_add(1); };
    std::atomic<bool> stop{false};
    std::thread host([&] {
        // Alternately installs the counting callback and an empty one as fast as it can while
        // writes fire it.
        for (int i = 0; !stop.load(); ++i) {
            nodes.setting.set_callback(i % 2 == 0 ? node_callback{count} : node_callback{});
        }
    });
    nodes.toggle_lock();
    stop = true;
    host.join();

    // Once the host thread has stopped, a single counting callback is installed for a check that
    // does not depend on timing.
    nodes.setting.set_callback(count);
    const int before = fired.load();
    // toggle_lock left Lock false, so setting it true is a change, and Setting's callback must
    // fire exactly once.
    ASSERT_FALSE(nodes.lock.set_val(true, 0));
    EXPECT_EQ(fired.load(), before + 1);
}

// Register reads through the cache while another thread binds and unbinds the port.
TEST(GenICamStress, RegisterReadsWhileTheBindingChanges)
{
    auto doc = zt5::test::load_body("<Port Name='P'/>");
    ASSERT_NE(doc, nullptr);
    auto& port = zt5::test::typed<IPort>(*doc, "P");
    // The cast exposes the port's cached register access; dynamic_cast to a reference throws if
    // the port does not provide it.
    auto& regs = dynamic_cast<impl::port_reg_interface&>(port);
    zt5::test::counting_device_port device;
    std::array<std::byte, 16> span{};
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread reader([&] {
        std::array<std::byte, 8> bytes{};
        uint64_t address = 0;
        // The rounds counter lets the binding loop see how much work the reader has done.
        for (; !stop.load(); rounds.fetch_add(1)) {
            (void)regs.read_register(CachingMode_t::WriteThrough, static_cast<int64_t>(address % 16), bytes.data(), 4, 0);
            (void)regs.write_register(CachingMode_t::WriteAround, static_cast<int64_t>(address % 12), bytes.data(), 4, 0);
            (void)port.read(address % 8, bytes.data(), 8, 0);
            (void)port.is_bound();
            ++address;
        }
    });
    // Enough binding changes to overlap the reader's work, bounded either way.
    for (int i = 0; i < 100000 && (i < 500 || rounds.load() < 2000); ++i) {
        // Cycles through a device binding that clears the cache, a span binding that invalidates
        // dependents, and a span binding that copies data.
        switch (i % 3) {
        case 0:
            (void)port.bind(&device, IPort::clear_cache);
            break;
        case 1:
            (void)port.bind(span, IPort::invalidate_dependents);
            break;
        default:
            (void)port.bind(span, IPort::copy_data);
            break;
        }
        // Every other unbind also clears the cache.
        port.unbind(i % 2 == 0 ? uint32_t{IPort::clear_cache} : 0U);
    }
    stop = true;
    reader.join();
}

// Lists are computed at their first use: threads that get the first events of a node at once, and
// one that makes its first write, must each see the whole list.
TEST(GenICamStress, FirstInvalidationsOnManyThreadsAtOnce)
{
    constexpr int readers = 20;
    // R carries EventID 7, and each of the 20 Integers reads R through pValue, so an invalidation
    // of R reaches all of them.
    std::string body = "<Port Name='Device'/><IntReg Name='R'><pPort>Device</pPort><Address>0</Address>"
                       "<Length>4</Length><EventID>7</EventID></IntReg>";
    for (int i = 0; i < readers; ++i) {
        body += fmt::format("<Integer Name='I{}'><pValue>R</pValue></Integer>", i);
    }
    // A fresh document each round, because the lists are only computed the first time.
    for (int round = 0; round < 20; ++round) {
        auto doc = zt5::test::load_body(body);
        ASSERT_NE(doc, nullptr);
        zt5::test::counting_device_port device;
        ASSERT_FALSE(zt5::test::typed<IPort>(*doc, "Device").bind(&device, 0));
        std::atomic<int> fired{0};
        doc->for_each_node([&](INode& n) { n.set_callback([&fired](INode&) { fired.fetch_add(1); }); });
        constexpr int threads = 4;
        // The latch releases the four threads only when all have arrived, so the first
        // invalidation is reached at the same time.
        std::latch start(threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                start.arrive_and_wait();
                // Thread 0 writes R and the others deliver event 7, so a write and events build
                // the lists at once.
                if (t == 0) { // the device port takes one writer
                    EXPECT_FALSE(zt5::test::typed<IInteger>(*doc, "R").set_val(t, 0));
                } else {
                    EXPECT_TRUE(doc->deliver_event_data(7, {}));
                }
            });
        }
        for (auto& thread : pool) {
            thread.join();
        }
        // Each of the 4 calls fires R and its 20 readers: 4 * 21 = 84 callbacks.
        EXPECT_EQ(fired.load(), threads * (readers + 1)) << "every call fires the register and its readers";
    }
}

// Texts are read on host threads while the polling thread drops a StringReg's cache and another
// thread writes a String.
TEST(GenICamStress, StringsReadWhileTheyChange)
{
    auto doc = zt5::test::load_body(R"(
        <Port Name='P'/>
        <StringReg Name='Reg'><Address>0</Address><Length>16</Length><pPort>P</pPort>
          <PollingTime>1</PollingTime></StringReg>
        <String Name='Own'><Value>a</Value></String>)");
    ASSERT_NE(doc, nullptr);
    std::array<std::byte, 16> span{};
    // The span holds "hello" followed by eleven zero bytes, and the test expects Reg's text to end
    // at the first zero.
    for (size_t i = 0; i < 5; ++i) {
        span[i] = static_cast<std::byte>("hello"[i]);
    }
    ASSERT_FALSE(zt5::test::typed<IPort>(*doc, "P").bind(span, 0));
    auto& reg = zt5::test::typed<IString>(*doc, "Reg");
    auto& own = zt5::test::typed<IString>(*doc, "Own");
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop.load()) {
            (void)doc->poll(1);
        }
    });
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            (void)own.set_val(i % 2 == 0 ? "bb" : "a", 0);
        }
    });
    for (int i = 0; i < 5000; ++i) {
        // Each read must still see "hello" while the poller drops the cache.
        EXPECT_EQ(reg.get_val(0).value_or(""), "hello");
        const std::string text = own.get_val(0).value_or("");
        // The text must be one of the two written values, never a mix of them.
        EXPECT_TRUE(text == "a" || text == "bb") << text;
    }
    stop = true;
    poller.join();
    writer.join();
}

} // namespace
