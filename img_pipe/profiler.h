#pragma once
// A per-thread tree of named scopes with call counts and accumulated microseconds. Only threads
// that install a context measure; elsewhere a scope costs one thread-local read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace img_pipe::profiler {

inline constexpr std::size_t max_name_length = 127;
inline constexpr std::size_t max_children = 32;
inline constexpr std::size_t max_nodes = 128;

struct scope_node
{
    char name[max_name_length + 1];
    uint64_t name_length;
    scope_node* parent;
    uint64_t total_us;
    uint32_t count;
    scope_node* children[max_children];
    uint64_t start_us;
};

struct profiler_context
{
    uint64_t node_count;
    scope_node nodes[max_nodes];
    scope_node* roots[max_children];
    scope_node* current;
};

struct report_entry
{
    std::string name;
    uint64_t total_us = 0;
    uint64_t self_us = 0;
    uint32_t count = 0;
    int32_t depth = 0;

    friend bool operator==(const report_entry&, const report_entry&) = default;
};

// A zeroed context, or null when its memory cannot be obtained; free it with destroy_context.
profiler_context* create_context() noexcept;
void destroy_context(profiler_context* context) noexcept;
// Installs `context` (or none) on the calling thread and returns the one it replaces.
profiler_context* install_context(profiler_context* context) noexcept;
profiler_context* current_context() noexcept;
bool has_context() noexcept;
void reset_context(profiler_context* context) noexcept;

// Null when the thread measures nothing or the tree is full (32 children, 128 nodes).
scope_node* begin_scope(const char* name, std::size_t length) noexcept;
scope_node* begin_scope(profiler_context& context, const char* name, std::size_t length, uint64_t now_us) noexcept;
void end_scope(scope_node* node) noexcept;

// One list per top-level scope, depth-first pre-order.
std::vector<std::vector<report_entry>> report(const profiler_context* context);

class scope
{
public:
    explicit scope(std::string_view name) noexcept : node_(begin_scope(name.data(), name.size())) {}
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;
    ~scope()
    {
        if (node_ != nullptr) {
            end_scope(node_);
        }
    }

private:
    scope_node* node_;
};

} // namespace img_pipe::profiler
