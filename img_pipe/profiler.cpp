/*
 * Keeps one context pointer per thread and builds a fixed-size tree of named scopes inside that
 * context, so measuring never allocates; create_context is the only allocation. begin_scope finds
 * or adds a child of the current scope and makes it current; end_scope adds the elapsed
 * microseconds and one count, then makes the node's parent current. Calls must nest, since
 * end_scope restores the parent of the node it is given and not whatever scope was current. report
 * walks the finished tree into flat lists.
 */
#include "profiler.h"

#include <platform/clock.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace img_pipe::profiler {
namespace {

thread_local profiler_context* tls_context = nullptr;

// Self time is the node's total minus its children's totals, e.g. a total of 100 with children of
// 30 and 50 gives 20. Children fill slots in order, so the first null ends the list.
void append(const scope_node& node, int32_t depth, std::vector<report_entry>& out)
{
    uint64_t children_us = 0;
    for (const scope_node* child : node.children) {
        if (child == nullptr) {
            break;
        }
        children_us += child->total_us;
    }
    out.push_back({std::string(node.name, node.name_length), node.total_us, node.total_us - children_us, node.count,
                   depth});
    for (const scope_node* child : node.children) {
        if (child == nullptr) {
            break;
        }
        append(*child, depth + 1, out);
    }
}

} // namespace

profiler_context* create_context() noexcept
{
    // A default-initialised context holds indeterminate values, hence the reset; reset_context
    // ignores null, so a failed allocation just returns null.
    auto* context = new (std::nothrow) profiler_context;
    reset_context(context);
    return context;
}

void destroy_context(profiler_context* context) noexcept
{
    delete context;
}

profiler_context* install_context(profiler_context* context) noexcept
{
    return std::exchange(tls_context, context);
}

profiler_context* current_context() noexcept
{
    return tls_context;
}

bool has_context() noexcept
{
    return tls_context != nullptr;
}

void reset_context(profiler_context* context) noexcept
{
    if (context != nullptr) {
        // Zeroing gives the empty tree: no nodes, no roots and no current scope.
        std::memset(static_cast<void*>(context), 0, sizeof(*context));
    }
}

scope_node* begin_scope(const char* name, std::size_t length) noexcept
{
    profiler_context* context = tls_context;
    if (context == nullptr) {
        return nullptr;
    }
    return begin_scope(*context, name, length, static_cast<uint64_t>(platform::steady_microseconds()));
}

scope_node* begin_scope(profiler_context& context, const char* name, std::size_t length, uint64_t now_us) noexcept
{
    // With no scope open, the new scope is a top-level one.
    scope_node** slots = context.current != nullptr ? context.current->children : context.roots;
    std::size_t slot = 0;
    for (; slot < max_children && slots[slot] != nullptr; ++slot) {
        scope_node* node = slots[slot];
        // A name already seen under the same parent reuses its node, so repeated scopes add up
        // into one entry.
        if (node->name_length == length && std::memcmp(node->name, name, length) == 0) {
            node->start_us = now_us;
            context.current = node;
            return node;
        }
    }
    // When the tree is full, the current scope stays unchanged and the caller's scope measures
    // nothing.
    if (slot == max_children || context.node_count == max_nodes) {
        return nullptr;
    }
    scope_node* node = &context.nodes[context.node_count++];
    // Names longer than 127 characters are cut; the stored length is the cut one.
    const std::size_t stored = std::min(length, max_name_length);
    std::memcpy(node->name, name, stored);
    node->name[stored] = '\0';
    node->name_length = stored;
    node->parent = context.current;
    node->start_us = now_us;
    slots[slot] = node;
    context.current = node;
    return node;
}

void end_scope(scope_node* node) noexcept
{
    profiler_context* context = tls_context;
    if (context == nullptr || node == nullptr) {
        return;
    }
    node->total_us += static_cast<uint64_t>(platform::steady_microseconds()) - node->start_us;
    node->count += 1;
    // Returns to the enclosing scope, or to top level for a root.
    context->current = node->parent;
}

std::vector<std::vector<report_entry>> report(const profiler_context* context)
{
    std::vector<std::vector<report_entry>> lists;
    if (context == nullptr) {
        return lists;
    }
    for (const scope_node* root : context->roots) {
        if (root == nullptr) {
            break;
        }
        lists.emplace_back();
        append(*root, 0, lists.back());
    }
    return lists;
}

} // namespace img_pipe::profiler
