/*
 * Tests for the scope profiler. With no context installed, every entry point does nothing. With a
 * context installed, re-entered scopes share one node, and report lists each root's tree with the
 * depth of each entry. The tests also fix the limits: names are cut to 127 characters, a parent
 * holds at most 32 children, a context holds at most 128 nodes, and self time is the total minus
 * the children's totals. The installed fixture gives each test a fresh context, then puts the
 * previous one back before destroying its own.
 */
#include "profiler.h"

#include <gtest/gtest.h>

#include <string>

namespace img_pipe::profiler {
namespace {

// Gives distinct names such as "c0" to "c31", so each begin_scope opens a new node instead of
// reusing one.
std::string numbered(char prefix, int i)
{
    std::string n(1, prefix);
    n += std::to_string(i);
    return n;
}

struct installed
{
    installed() : context(create_context()) { previous = install_context(context); }
    ~installed()
    {
        // Restores the previous context before destroying this one, so the installed pointer never
        // refers to a destroyed context.
        install_context(previous);
        destroy_context(context);
    }
    profiler_context* context;
    profiler_context* previous;
};

TEST(Profiler, NothingWithoutAContext)
{
    EXPECT_FALSE(has_context());
    EXPECT_EQ(begin_scope("A", 1), nullptr);
    { scope s("A"); }
    EXPECT_TRUE(report(nullptr).empty());
}

TEST(Profiler, ReenteringAScopeReusesItsNode)
{
    installed ctx;
    EXPECT_TRUE(has_context());
    EXPECT_EQ(current_context(), ctx.context);
    { scope a("A"); }
    {
        scope a("A");
        scope b("B");
    }
    // There is one entry list for the single root A. A counts both of its entries, B sits under it
    // at depth 1, and only two nodes are made.
    const auto r = report(ctx.context);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 2u);
    EXPECT_EQ(r[0][0].name, "A");
    EXPECT_EQ(r[0][0].count, 2u);
    EXPECT_EQ(r[0][0].depth, 0);
    EXPECT_EQ(r[0][1].name, "B");
    EXPECT_EQ(r[0][1].depth, 1);
    EXPECT_EQ(ctx.context->node_count, 2u);
    reset_context(ctx.context);
    EXPECT_TRUE(report(ctx.context).empty());
}

TEST(Profiler, LongNamesAreCut)
{
    installed ctx;
    const std::string name(200, 'x');
    scope_node* a = begin_scope(name.data(), name.size());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name_length, 127u);
    EXPECT_EQ(std::string(a->name), std::string(127, 'x'));
    end_scope(a);
    // The stored length differs from the given one: the same long name opens a new node.
    scope_node* b = begin_scope(name.data(), name.size());
    EXPECT_NE(b, a);
    end_scope(b);
}

TEST(Profiler, Limits)
{
    installed ctx;
    scope_node* parent = begin_scope("P", 1);
    for (int i = 0; i < 32; ++i) {
        const std::string n = numbered('c', i);
        scope_node* child = begin_scope(n.data(), n.size());
        ASSERT_NE(child, nullptr);
        end_scope(child);
    }
    // The parent already has 32 children, so this begin_scope fails and leaves current at the
    // parent, and the end_scope below still matches.
    EXPECT_EQ(begin_scope("c32", 3), nullptr);  // the 33rd child is not recorded
    EXPECT_EQ(ctx.context->current, parent);
    end_scope(parent);

    // 128 nodes in all.
    reset_context(ctx.context);
    // 32 roots with 3 children each make 32 × 4 = 128 nodes.
    for (int i = 0; i < 32; ++i) {
        const std::string n = numbered('r', i);
        scope_node* root = begin_scope(n.data(), n.size());
        for (int k = 0; k < 3; ++k) {
            const std::string c = numbered('k', k);
            end_scope(begin_scope(c.data(), c.size()));
        }
        end_scope(root);
    }
    EXPECT_EQ(ctx.context->node_count, 128u);
    // Re-entering r0 reuses its node, but a fourth child under it would need a new node in a full
    // context.
    scope_node* r0 = begin_scope("r0", 2);
    EXPECT_EQ(begin_scope("new", 3), nullptr);
    end_scope(r0);
}

TEST(Profiler, SelfTimeIsTotalMinusChildren)
{
    installed ctx;
    profiler_context& c = *ctx.context;
    // Times are set by hand through the overload that takes the context and a time of 0. Pointing
    // current back at A makes Y A's second child, so A's self time is 100 − 30 − 50 = 20.
    scope_node* a = begin_scope(c, "A", 1, 0);
    scope_node* x = begin_scope(c, "X", 1, 0);
    x->total_us = 30;
    c.current = a;
    scope_node* y = begin_scope(c, "Y", 1, 0);
    y->total_us = 50;
    c.current = nullptr;
    a->total_us = 100;
    a->count = 1;
    const auto r = report(&c);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 3u);
    EXPECT_EQ(r[0][0], (report_entry{"A", 100, 20, 1, 0}));
    EXPECT_EQ(r[0][1].self_us, 30u);
    EXPECT_EQ(r[0][2].name, "Y");
}

} // namespace
} // namespace img_pipe::profiler
