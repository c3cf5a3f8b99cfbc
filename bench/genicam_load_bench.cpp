// Loading device descriptions of real sizes (2,000 to 16,000 nodes) in the shapes that stress
// the link lists: long chains of value links, flat register maps behind one lock, one selector
// for many registers, hubs, and chains of invalidators. The time per node ("per_node") stays
// flat when loading grows linearly with the description.

#include <genicam/document.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

constexpr const char* port = "<Port Name='Device'/>";

std::string int_reg(std::string_view name, int64_t address, std::string_view extra = {})
{
    return fmt::format("<IntReg Name='{}'><Address>{:#x}</Address><Length>4</Length><AccessMode>RW</AccessMode>"
                       "<pPort>Device</pPort>{}</IntReg>",
                       name, address, extra);
}

// Integers C0 -> C1 -> ... each reading the next through pValue, the last reading a register.
std::string chain(int n)
{
    std::string body = port;
    for (int i = 0; i < n - 2; ++i) {
        body += fmt::format("<Integer Name='C{}'><pValue>{}</pValue></Integer>", i,
                            i + 1 < n - 2 ? fmt::format("C{}", i + 1) : std::string{"End"});
    }
    body += int_reg("End", 0x1000);
    return body;
}

// Registers, each behind an Integer, all locked by one Boolean and listed in the Root category.
std::string flat(int n)
{
    const int registers = (n - 4) / 2;
    std::string body = port;
    body += "<Boolean Name='Locked'><Value>false</Value></Boolean>";
    std::string features;
    for (int i = 0; i < registers; ++i) {
        body += fmt::format("<Integer Name='F{0}'><pIsLocked>Locked</pIsLocked><pValue>F{0}Reg</pValue></Integer>", i);
        body += int_reg(fmt::format("F{}Reg", i), 0x1000 + 4 * int64_t{i}, "<pIsLocked>Locked</pIsLocked>");
        features += fmt::format("<pFeature>F{}</pFeature>", i);
    }
    body += "<Category Name='Root'>" + features + "</Category>";
    return body;
}

// One selector that selects every register, each register indexed by it.
std::string selector(int n)
{
    const int registers = n - 2;
    std::string body = port;
    std::string selected;
    for (int i = 0; i < registers; ++i) {
        selected += fmt::format("<pSelected>S{}</pSelected>", i);
    }
    body += "<Integer Name='Selector'><Value>0</Value><Min>0</Min><Max>15</Max>" + selected + "</Integer>";
    for (int i = 0; i < registers; ++i) {
        body += fmt::format("<IntReg Name='S{}'><Address>{:#x}</Address><pIndex>Selector</pIndex><Length>4</Length>"
                            "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>",
                            i, 0x10000 + 0x40 * int64_t{i});
    }
    return body;
}

// One register whose change invalidates every other register.
std::string hub(int n)
{
    std::string body = port;
    body += int_reg("Hub", 0x100);
    for (int i = 0; i < n - 2; ++i) {
        body += int_reg(fmt::format("H{}", i), 0x1000 + 4 * int64_t{i}, "<pInvalidator>Hub</pInvalidator>");
    }
    return body;
}

// Registers that read the hub (pIndex) and invalidate it: a change of any reaches all.
std::string hub_cycle(int n)
{
    std::string invalidators;
    std::string body = port;
    for (int i = 0; i < n - 2; ++i) {
        body += fmt::format("<IntReg Name='B{}'><Address>{:#x}</Address><pIndex>Hub</pIndex><Length>4</Length>"
                            "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>",
                            i, 0x10000 + 0x40 * int64_t{i});
        invalidators += fmt::format("<pInvalidator>B{}</pInvalidator>", i);
    }
    body += int_reg("Hub", 0x100, invalidators);
    return body;
}

// Each register invalidated by the one before it: a change of the first reaches all.
std::string invalidator_chain(int n)
{
    std::string body = port;
    body += int_reg("I0", 0x100);
    for (int i = 1; i < n - 1; ++i) {
        body += int_reg(fmt::format("I{}", i), 0x1000 + 4 * int64_t{i},
                        fmt::format("<pInvalidator>I{}</pInvalidator>", i - 1));
    }
    return body;
}

using shape_function = std::string (*)(int);

void load(benchmark::State& state, shape_function shape)
{
    const int n = static_cast<int>(state.range(0));
    const std::string xml = "<RegisterDescription ModelName='bench'>" + shape(n) + "</RegisterDescription>";
    const auto bytes = std::as_bytes(std::span(xml.data(), xml.size()));
    for (auto _ : state) {
        auto doc = GenICam::create_genicam_doc(bytes, 0);
        if (!doc) {
            state.SkipWithError("the description did not load");
            return;
        }
        benchmark::DoNotOptimize(doc.get());
    }
    state.counters["nodes"] = n;
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (const int n : {2000, 4000, 8000, 16000}) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(load, chain, &chain)->Apply(sizes);
BENCHMARK_CAPTURE(load, flat, &flat)->Apply(sizes);
BENCHMARK_CAPTURE(load, selector, &selector)->Apply(sizes);
BENCHMARK_CAPTURE(load, hub, &hub)->Apply(sizes);
BENCHMARK_CAPTURE(load, hub_cycle, &hub_cycle)->Apply(sizes);
BENCHMARK_CAPTURE(load, invalidator_chain, &invalidator_chain)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
