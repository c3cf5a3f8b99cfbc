/*
 * Tests how a change to one GenICam node spreads to other nodes. The tests check which callbacks
 * fire and in what order, and what get_affected_nodes and the selector lists report. They cover
 * cycles, unresolved links, a callback that removes itself, cache drops coming before callbacks,
 * and a very long chain. Each test loads a body of Boolean nodes through the doc_fixture helpers,
 * sets one node or delivers an event, and compares the recorded callback names with an expected
 * order. The last test builds random link graphs and takes its expected orders from
 * reference_closures, a plain recursive model of the invalidation and notify closures.
 */
#include "doc_fixture.h"

#include "impl/node_base.h"
#include "impl/node_or_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

using namespace GenICam;
using zt5::test::load_body;
using zt5::test::names;
using zt5::test::typed;

// Y reads X and X reads W, so writing true to Y lands in W, and W is checked afterwards. W fires
// first and its readers follow up the chain. Affected lists point only toward readers, so Y, at
// the top, lists nothing. Alone has no links and lists nothing either.
TEST(Invalidation, ChainOfReaders)
{
    auto doc = load_body(R"(
        <Boolean Name='W'><Value>false</Value></Boolean>
        <Boolean Name='X'><pValue>W</pValue></Boolean>
        <Boolean Name='Y'><pValue>X</pValue></Boolean>
        <Boolean Name='Alone'><Value>false</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    ASSERT_FALSE(typed<IBoolean>(*doc, "Y").set_val(true, 0));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"W", "X", "Y"}));
    EXPECT_EQ(typed<IBoolean>(*doc, "W").get_val(0), true);

    EXPECT_EQ(names(zt5::test::node(*doc, "W").get_affected_nodes()), (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(zt5::test::node(*doc, "Y").get_affected_nodes().empty());
    EXPECT_TRUE(zt5::test::node(*doc, "Alone").get_affected_nodes().empty());
}

TEST(Invalidation, InvalidatorReachesWhatTheInvalidatedNodeReads)
{
    // X names W in pInvalidator: a change of W reaches X, X's value node V and V's other reader Z.
    auto doc = load_body(R"(
        <Boolean Name='W'><Value>false</Value></Boolean>
        <Boolean Name='X'><pInvalidator>W</pInvalidator><pValue>V</pValue></Boolean>
        <Boolean Name='V'><Value>false</Value></Boolean>
        <Boolean Name='Z'><pValue>V</pValue></Boolean>)");
    ASSERT_NE(doc, nullptr);
    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    ASSERT_FALSE(typed<IBoolean>(*doc, "W").set_val(true, 0));
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"W", "X", "V", "Z"}));
    // W's affected list stops at X. V and Z are reached only through what X reads, which the
    // callback order includes but get_affected_nodes does not.
    EXPECT_EQ(names(zt5::test::node(*doc, "W").get_affected_nodes()), std::vector<std::string>{"X"});
}

// A invalidates itself and B, and B invalidates A, which gives a self loop and a two-node cycle. P
// and Q read each other through pValue.
TEST(Invalidation, CyclesEndAndListEachNodeOnce)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(R"(
        <Boolean Name='A'><pInvalidator>A</pInvalidator><pInvalidator>B</pInvalidator><Value>false</Value></Boolean>
        <Boolean Name='B'><pInvalidator>A</pInvalidator><Value>false</Value><pIsAvailable>A</pIsAvailable></Boolean>
        <Boolean Name='P'><pValue>Q</pValue><pInvalidator>Nobody</pInvalidator></Boolean>
        <Boolean Name='Q'><pValue>P</pValue></Boolean>)");
    ASSERT_NE(doc, nullptr);
    // The unresolved pInvalidator is only logged and dropped; the document still loads.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Boolean ('P'). Failed to resolve xml_node 'pInvalidator' "
                                                    "contents 'Nobody' due no node with that name."});
    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    ASSERT_FALSE(typed<IBoolean>(*doc, "A").set_val(true, 0));
    // A fires once even though it names itself, because the starting node never enters the order a
    // second time.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"A", "B"}));
    callbacks.fired.clear();
    ASSERT_FALSE(typed<IBoolean>(*doc, "B").set_val(true, 0));
    // Starting from B gives the same pair in reverse order, so the order follows the start node
    // and not the order of declaration.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"B", "A"}));
    // Despite the P/Q cycle, P's list holds only Q and never P itself.
    EXPECT_EQ(names(zt5::test::node(*doc, "P").get_affected_nodes()), std::vector<std::string>{"Q"});
}

TEST(Invalidation, SelectorsInvalidateWhatTheySelect)
{
    zt5::test::genicam_log_recorder log;
    auto doc = load_body(R"(
        <Boolean Name='S'><Value>false</Value>
          <pSelected>T</pSelected><pSelected>Nobody</pSelected><pSelected>U</pSelected><pSelected>T</pSelected>
        </Boolean>
        <Boolean Name='T'><Value>false</Value></Boolean>
        <Boolean Name='U'><Value>false</Value></Boolean>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"Boolean ('S'). Failed to resolve 'pSelected' xml node contents 'Nobody'."});
    auto& s = typed<IBoolean>(*doc, "S");
    // The selected list keeps declaration order and duplicates and skips the unresolved name. T
    // therefore reports S once for each pSelected that names it.
    EXPECT_EQ(names(s.get_selected_features()), (std::vector<std::string>{"T", "U", "T"}));
    EXPECT_EQ(names(zt5::test::node(*doc, "T").get_selecting_features()), (std::vector<std::string>{"S", "S"}));
    EXPECT_EQ(s.get_node_base_data().get_invalidated_nodes().size(), 2U) << "T once, U once";

    zt5::test::callback_recorder callbacks;
    callbacks.watch(*doc);
    ASSERT_FALSE(s.set_val(true, 0));
    // Selecting nodes count as invalidating them, so writing S fires T and U after S, each once.
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"S", "T", "U"}));
    EXPECT_EQ(names(zt5::test::node(*doc, "S").get_affected_nodes()), (std::vector<std::string>{"T", "U"}));
}

TEST(Invalidation, RemovedCallbacksStopFiring)
{
    auto doc = load_body("<Boolean Name='W'><Value>false</Value></Boolean>"
                         "<Boolean Name='X'><pValue>W</pValue></Boolean>");
    ASSERT_NE(doc, nullptr);
    auto& w = typed<IBoolean>(*doc, "W");
    int calls = 0;
    // A callback that removes itself while it runs.
    w.set_callback([&](INode& n) {
        ++calls;
        // The callback clears itself with an empty function while it is still running.
        n.set_callback({});
    });
    ASSERT_FALSE(w.set_val(true, 0));
    // If the callback had survived, this second write would have fired it again.
    ASSERT_FALSE(w.set_val(false, 0));
    EXPECT_EQ(calls, 1);
}

// A value node with a cache of its own, to see when caches drop relative to the callbacks.
class probe_node final : public impl::node_base_impl_value, public impl::implement_inode<probe_node, IBoolean>
{
public:
    // events is held by reference, so the vector must outlive the probe.
    probe_node(impl::document_services& services, const pugi::xml_node& element, std::vector<std::string>& events)
        : node_base_impl_value(services, element), events_(events)
    {
    }
    INode* get_inode() override { return this; }
    void do_resolve_references(impl::document_services& services, const pugi::xml_node& element) override
    {
        // Registers the probe as a dependent of its pValue target, the same link a pValue reader
        // gets. A missing target leaves the probe unlinked.
        if (INode* target = impl::find_element_target(services, element, "pValue")) {
            impl::add_dependent(*target, *this);
        }
    }
    // No read links, so a notify that starts at the probe reaches nothing beyond it.
    void add_own_read_links(impl::dependency_collector&) override {}
    // The only cache in the test that records its drop, so its place among the callbacks shows
    // when caches are dropped.
    void drop_own_cache() override { events_.push_back("drop probe"); }
    std::span<INode* const> get_selected_features() const override { return {}; }
    std::error_code set_val(bool, unsigned) override { return {}; }
    std::expected<bool, std::error_code> get_val(unsigned) override { return true; }

private:
    std::vector<std::string>& events_;
};

// W's change must drop the probe's cache before any callback runs, including the callbacks of W
// and X, which come earlier in the order.
TEST(Invalidation, EveryCacheDropsBeforeTheFirstCallback)
{
    auto doc = load_body("<Boolean Name='W'><Value>false</Value></Boolean>"
                         "<Boolean Name='X'><pValue>W</pValue></Boolean>");
    ASSERT_NE(doc, nullptr);
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string("<Boolean Name='Probe'><pValue>W</pValue></Boolean>"));
    std::vector<std::string> events;
    auto& services = dynamic_cast<impl::document_services&>(*doc);
    // The probe lives outside the document but is resolved against the document's services, so W
    // gains it as a dependent.
    probe_node probe(services, xml.first_child(), events);
    probe.resolve_references(services, xml.first_child());
    auto& w = typed<IBoolean>(*doc, "W");
    w.get_node_base_data().post_resolve(); // again, now that the probe reads W

    for (INode* n : {static_cast<INode*>(&w), doc->find_node("X"), static_cast<INode*>(&probe)}) {
        n->set_callback([&events](INode& changed) { events.push_back("callback " + std::string(changed.get_name())); });
    }
    ASSERT_FALSE(w.set_val(true, 0));
    // Callbacks follow W, then its readers in the order they were created.
    EXPECT_EQ(events, (std::vector<std::string>{"drop probe", "callback W", "callback X", "callback Probe"}));
}

TEST(Invalidation, LongChainsNeedNoDeepStack)
{
    // With 20000 nodes each reading the previous one, a walk that recursed once per link would go
    // 20000 frames deep.
    constexpr int count = 20000;
    std::string body = "<Boolean Name='N0'><Value>false</Value></Boolean>";
    for (int i = 1; i < count; ++i) {
        body += fmt::format("<Boolean Name='N{}'><pValue>N{}</pValue></Boolean>", i, i - 1);
    }
    auto doc = load_body(body);
    ASSERT_NE(doc, nullptr);
    // Every node except N0 itself is affected.
    EXPECT_EQ(zt5::test::node(*doc, "N0").get_affected_nodes().size(), static_cast<size_t>(count - 1));
    int fired = 0;
    doc->for_each_node([&](INode& n) { n.set_callback([&](INode&) { ++fired; }); });
    ASSERT_FALSE(typed<IBoolean>(*doc, "N0").set_val(true, 0));
    // Each of the 20000 callbacks fires exactly once.
    EXPECT_EQ(fired, count);
}

// The invalidation and notify closures written out as plainly as they are defined, over the
// links of a description made of Booleans with pInvalidator, pSelected and pValue.
class reference_closures
{
public:
    // Links of one Boolean, given as indexes into the node vector.
    struct node_links
    {
        std::vector<int> invalidators; // pInvalidator
        std::vector<int> selected;     // pSelected
        int value = -1;                // pValue, or -1 for an own value
    };

    // Builds both link tables the way the resolve pass does, in creation order with duplicates
    // removed.
    explicit reference_closures(const std::vector<node_links>& nodes)
        : nodes_(nodes), invalidated_(nodes.size()), dependents_(nodes.size())
    {
        // Keeps the first occurrence only. This makes a repeated pSelected, such as T in the
        // selector test, count once.
        const auto push_once = [](std::vector<int>& list, int x) {
            if (std::find(list.begin(), list.end(), x) == list.end()) {
                list.push_back(x);
            }
        };
        // The resolve pass: creation order, pInvalidator first, then the class's own links.
        for (int x = 0; x < static_cast<int>(nodes.size()); ++x) {
            for (const int t : nodes[x].invalidators) {
                // Node x names t as its invalidator, so a change of t reaches x.
                push_once(invalidated_[t], x);
            }
            if (nodes[x].value >= 0) {
                // x reads its pValue target, so x becomes a dependent of that target.
                push_once(dependents_[nodes[x].value], x);
            }
            for (const int q : nodes[x].selected) {
                // A node invalidates what it selects. This is stored in the same table as
                // pInvalidator links.
                push_once(invalidated_[x], q);
            }
        }
    }

    // Names in the order they are first reached, starting with n. This is the callback order of a
    // set_val on n.
    std::vector<int> invalidation_list(int n) const
    {
        collector c(n);
        collect_invalidation(n, c);
        return c.order;
    }
    // Same as the invalidation list, but starts with the notify closure. The random test compares
    // it with the callbacks fired by delivering an event to n.
    std::vector<int> notify_list(int n) const
    {
        collector c(n);
        collect_notify(n, c);
        return c.order;
    }

private:
    struct collector
    {
        // The start node is marked in both directions, so no link can expand it again.
        explicit collector(int start) : order{start}, flags{{start, 3}} {}
        // Appends x to the order on first sight, whichever direction reached it. Returns true only
        // the first time x is reached in direction dir, which lets a node be expanded once as a
        // read and once as a dependent.
        bool add(int x, int dir)
        {
            auto [it, inserted] = flags.try_emplace(x, 0);
            if (inserted) {
                order.push_back(x);
            }
            if ((it->second & dir) != 0) {
                return false;
            }
            it->second |= dir;
            return true;
        }
        std::vector<int> order;
        std::map<int, int> flags;
    };
    // Bit values for collector::add: read marks a node reached as something read, dependent marks
    // it reached as a pValue reader.
    static constexpr int read = 1;
    static constexpr int dependent = 2;

    // What x reads: the nodes it invalidates, then its pValue target if that is not already
    // listed.
    std::vector<int> read_links(int x) const
    {
        std::vector<int> out;
        for (const int p : invalidated_[x]) {
            if (std::find(out.begin(), out.end(), p) == out.end()) {
                out.push_back(p);
            }
        }
        const int v = nodes_[x].value;
        if (v >= 0 && std::find(out.begin(), out.end(), v) == out.end()) {
            out.push_back(v);
        }
        return out;
    }

    // Handles invalidated nodes first, each with its notify closure, and then readers, each with
    // their own invalidation. Reaching nodes in this order is what fixes the callback order.
    void collect_invalidation(int n, collector& c) const
    {
        for (const int p : invalidated_[n]) {
            if (c.add(p, read)) {
                collect_notify(p, c);
            }
        }
        for (const int p : dependents_[n]) {
            if (c.add(p, dependent)) {
                collect_invalidation(p, c);
            }
        }
    }

    // Gathers everything n reads, directly or through other nodes, level by level, then adds n's
    // invalidation and each gathered node's invalidation. Example with W, X(pInvalidator W, pValue
    // V), V, Z(pValue V): starting from W, the model reaches X as read, gathers V from X, reaches
    // V as read, and then reaches V's readers X and Z as dependents. That gives W, X, V, Z.
    void collect_notify(int n, collector& c) const
    {
        std::vector<int> visited;
        std::vector<int> current = read_links(n);
        while (true) {
            std::vector<int> next;
            for (const int x : current) {
                if (std::find(visited.begin(), visited.end(), x) == visited.end()) {
                    visited.push_back(x);
                    next.push_back(x);
                }
            }
            // visited only grows, so the walk ends even when the reads form a cycle.
            if (next.empty()) {
                break;
            }
            current.clear();
            for (const int x : next) {
                for (const int y : read_links(x)) {
                    if (std::find(current.begin(), current.end(), y) == current.end()) {
                        current.push_back(y);
                    }
                }
            }
        }
        // n's own invalidation runs before any node it reads is handled.
        collect_invalidation(n, c);
        for (const int q : visited) {
            // A node already expanded as read, such as the start node, is skipped here.
            if (c.add(q, read)) {
                collect_invalidation(q, c);
            }
        }
    }

    // Copy of the input links, needed for pValue targets in read_links.
    std::vector<node_links> nodes_;
    // Per node, the nodes it invalidates: those naming it in pInvalidator and those it selects.
    std::vector<std::vector<int>> invalidated_;
    // Per node, the nodes whose pValue names it.
    std::vector<std::vector<int>> dependents_;
};

TEST(Invalidation, ListsFollowTheClosuresOnRandomLinks)
{
    // 400 fixed seeds make every generated graph repeatable.
    for (uint32_t seed = 0; seed < 400; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int count = pick(2, 14);
        std::vector<reference_closures::node_links> links(static_cast<size_t>(count));
        std::string body;
        for (int i = 0; i < count; ++i) {
            auto& l = links[static_cast<size_t>(i)];
            std::string children;
            // Invalidators may repeat and may name the node itself.
            for (int k = pick(0, 3); k > 0; --k) {
                l.invalidators.push_back(pick(0, count - 1));
                children += fmt::format("<pInvalidator>N{}</pInvalidator>", l.invalidators.back());
            }
            // A draw of -1 or 0 adds no pSelected, so half of the nodes select nothing.
            for (int k = pick(-1, 2); k > 0; --k) {
                l.selected.push_back(pick(0, count - 1));
                children += fmt::format("<pSelected>N{}</pSelected>", l.selected.back());
            }
            // One node in three reads another node, which may be itself. The rest hold their own
            // value.
            if (pick(0, 2) == 0) {
                l.value = pick(0, count - 1);
                children += fmt::format("<pValue>N{}</pValue>", l.value);
            } else {
                children += "<Value>false</Value>";
            }
            // Node Ni gets event ID i + 1, written in hex as the {:x} format gives it. Delivering
            // i + 1 targets exactly that node.
            body += fmt::format("<Boolean Name='N{}'><EventID>{:x}</EventID>{}</Boolean>", i, i + 1, children);
        }
        // Attaches the generated XML to any failure, so a failing graph can be read from the
        // output.
        SCOPED_TRACE(body);
        auto doc = load_body(body);
        ASSERT_NE(doc, nullptr);
        const reference_closures reference(links);
        const auto as_names = [](const std::vector<int>& order) {
            std::vector<std::string> out;
            for (const int i : order) {
                out.push_back(fmt::format("N{}", i));
            }
            return out;
        };
        zt5::test::callback_recorder callbacks;
        callbacks.watch(*doc);
        for (int i = 0; i < count; ++i) {
            callbacks.fired.clear();
            // Delivering the event must fire Ni's notify list.
            ASSERT_TRUE(doc->deliver_event_data(static_cast<uint64_t>(i + 1), {}));
            EXPECT_EQ(callbacks.fired, as_names(reference.notify_list(i))) << "notify list of N" << i;
            if (links[static_cast<size_t>(i)].value >= 0) {
                continue; // only own values run their invalidation list
            }
            callbacks.fired.clear();
            ASSERT_FALSE(typed<IBoolean>(*doc, fmt::format("N{}", i)).set_val(true, 0));
            EXPECT_EQ(callbacks.fired, as_names(reference.invalidation_list(i))) << "invalidation list of N" << i;
        }
    }
}

} // namespace
