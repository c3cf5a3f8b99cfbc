#include "device_port.h"
#include "doc_fixture.h"

#include "impl/genicam_port.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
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
    explicit description_generator(uint32_t seed) : rng_(seed) {}

    std::string make()
    {
        count_ = pick(2, 30);
        std::string body;
        for (int i = 0; i < count_; ++i) {
            body += node(i);
        }
        std::string xml = "<RegisterDescription ModelName='m' SchemaMinorVersion='" + name() + "'>" + body +
                          "</RegisterDescription>";
        if (pick(0, 9) == 0) {
            xml.resize(static_cast<size_t>(pick(0, static_cast<int>(xml.size()))));
        }
        return xml;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // A node name, sometimes one that no node has.
    std::string name() { return pick(0, 8) == 0 ? "Missing" : fmt::format("N{}", pick(0, count_ - 1)); }

    std::string links()
    {
        static constexpr const char* link_elements[] = {"pIsImplemented", "pIsAvailable", "pIsLocked",
                                                        "pInvalidator",   "pSelected",    "pBlockPolling",
                                                        "pAlias",         "pCastAlias"};
        std::string out;
        for (int n = pick(0, 4); n > 0; --n) {
            const char* element = link_elements[pick(0, 7)];
            out += fmt::format("<{0}>{1}</{0}>", element, name());
        }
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

    std::string node(int i)
    {
        const std::string attributes = pick(0, 10) == 0 ? "" : fmt::format(" Name='N{}'", i);
        std::string element;
        switch (pick(0, 6)) {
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
            element = fmt::format("<Integer{}><pValue>{}</pValue></Integer>", attributes, name());
            break;
        case 5:
            element = fmt::format("<Port{}>{}{}</Port>", attributes,
                                  pick(0, 1) ? fmt::format("<pChunkID>{}</pChunkID>", name()) : "<ChunkID>1F</ChunkID>",
                                  links());
            break;
        default:
            element = fmt::format("<Unknown{}/>", attributes);
            break;
        }
        for (int depth = pick(0, 3); depth > 0; --depth) {
            element = pick(0, 1) ? "<Group>" + element + "</Group>" : "<StructReg>" + element + "</StructReg>";
        }
        return element;
    }

    std::mt19937 rng_;
    int count_ = 0;
};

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
        (void)p.bind(bytes, IPort::invalidate_dependents);
        (void)p.read(0, bytes.data(), 4, flags);
        (void)p.write(4, bytes.data(), 4, flags);
        p.unbind(IPort::invalidate_dependents | IPort::clear_cache);
        break;
    }
    default:
        break;
    }
}

TEST(GenICamStress, RandomDescriptions)
{
    zt5::test::genicam_log_recorder log(0); // nothing formatted: the walk is what is tested
    description_generator generator(20240601);
    const unsigned flag_choices[] = {0, skip_node_checks, ignore_lock, cache_only};
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string xml = generator.make();
        auto doc = zt5::test::load_xml(xml);
        if (!doc) {
            continue;
        }
        ++loaded;
        int counter = 0;
        doc->for_each_node([&](INode& n) { n.set_callback([&counter](INode&) { ++counter; }); });
        const unsigned flags = flag_choices[round % 4];
        doc->for_each_node([&](INode& n) { walk(n, flags); });
        (void)doc->get_root_features();
        (void)doc->get_header_info();
        const std::byte payload[8]{};
        (void)doc->deliver_event_data(1, payload);
        (void)doc->deliver_event_data(2, payload);
        (void)doc->poll(10);
    }
    EXPECT_GT(loaded, 200);
}

TEST(GenICamStress, LockReadWhileAnotherThreadSetsIt)
{
    auto doc = zt5::test::load_body(R"(
        <Boolean Name='Lock'><Value>false</Value></Boolean>
        <Boolean Name='Setting'><pIsLocked>Lock</pIsLocked><Value>false</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    auto& lock = zt5::test::typed<IBoolean>(*doc, "Lock");
    auto& setting = zt5::test::typed<IBoolean>(*doc, "Setting");
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            (void)setting.is_locked();
            (void)lock.get_val(0);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_FALSE(lock.set_val(i % 2 == 0, 0));
    }
    stop = true;
    reader.join();
}

// Register reads through the cache while another thread binds and unbinds the port.
TEST(GenICamStress, RegisterReadsWhileTheBindingChanges)
{
    auto doc = zt5::test::load_body("<Port Name='P'/>");
    ASSERT_NE(doc, nullptr);
    auto& port = zt5::test::typed<IPort>(*doc, "P");
    auto& regs = dynamic_cast<impl::port_reg_interface&>(port);
    zt5::test::counting_device_port device;
    std::array<std::byte, 16> span{};
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread reader([&] {
        std::array<std::byte, 8> bytes{};
        uint64_t address = 0;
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
        port.unbind(i % 2 == 0 ? uint32_t{IPort::clear_cache} : 0U);
    }
    stop = true;
    reader.join();
}

} // namespace
