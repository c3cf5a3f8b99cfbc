// Saving and loading the values of a description whose registers move with a selector: one
// Integer selector of N values selecting 8 IntRegs, each register's address following the
// selector (pIndex), so a save reads and a load writes 8 * N addresses through the port's
// register cache. The time per member ("per_member") stays flat when the work grows linearly
// with the addresses touched.

#include <property_map/PropertyMapImpl.h>

#include <genicam/document.h>
#include <genicam/error.h>
#include <genicam/nodes.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Each selector value owns a 32-byte block (block_bytes) holding the 8 registers of 4 bytes each.
constexpr int registers = 8;
constexpr int64_t register_bytes = 4;
constexpr int64_t block_bytes = registers * register_bytes;

// Builds a description in which R{k} sits at 4 * k plus 32 times the selector's value, through
// pIndex with Offset 32. For selector value 3, R2 reads address 96 + 8 = 104. The Root category
// lists the selector and all 8 registers.
std::string selected_registers(int values)
{
    std::string selected;
    std::string body = "<Port Name='Device'/>";
    std::string features = "<pFeature>Selector</pFeature>";
    for (int k = 0; k < registers; ++k) {
        selected += fmt::format("<pSelected>R{}</pSelected>", k);
        features += fmt::format("<pFeature>R{}</pFeature>", k);
        body += fmt::format("<IntReg Name='R{}'><Address>{:#x}</Address><pIndex Offset='{}'>Selector</pIndex>"
                            "<Length>{}</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
                            "<Endianess>LittleEndian</Endianess></IntReg>",
                            k, register_bytes * k, block_bytes, register_bytes);
    }
    // Max is values - 1, so the selector takes exactly `values` values, 0 to values - 1.
    body += fmt::format("<Integer Name='Selector'><Value>0</Value><Min>0</Min><Max>{}</Max>{}</Integer>", values - 1,
                        selected);
    return "<RegisterDescription ModelName='bench'><Category Name='Root'>" + features + "</Category>" + body +
           "</RegisterDescription>";
}

// The device's registers as plain memory.
class memory_device final : public GenICam::IDevicePort
{
public:
    // The memory starts zeroed, and its size is the only bound on the addresses.
    explicit memory_device(size_t size) : memory(size) {}

    std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length, uint32_t) override
    {
        // Written so nothing can wrap: once address <= size, size - address cannot underflow. With
        // size 64, address 60 and length 8, 8 > 4 rejects the access.
        if (address > memory.size() || length > memory.size() - address) {
            return std::unexpected{GenICam::make_error_code(GenICam::error::invalid_address)};
        }
        std::memcpy(buffer, memory.data() + address, length);
        // A read either copies the whole length or fails; there is never a short read.
        return length;
    }
    std::error_code write(uint64_t address, const void* buffer, uint64_t length, uint32_t) override
    {
        if (address > memory.size() || length > memory.size() - address) {
            return GenICam::make_error_code(GenICam::error::invalid_address);
        }
        std::memcpy(memory.data() + address, buffer, length);
        return {};
    }

    std::vector<std::byte> memory;
};

// Hands the map a document it owns for the map's whole life.
class document_backend final : public zt5::impl::GenICamBackend
{
public:
    explicit document_backend(std::unique_ptr<GenICam::IGenICamDoc> doc) : doc_(std::move(doc)) {}
    GenICam::IGenICamDoc& document() override { return *doc_; }

private:
    std::unique_ptr<GenICam::IGenICamDoc> doc_;
};

class bench_map final : public zt5::impl::PropertyMapImpl, public std::enable_shared_from_this<bench_map>
{
public:
    using PropertyMapImpl::PropertyMapImpl;
    // weak_from_this is empty unless the object is held by a shared_ptr; bound_map builds it with
    // make_shared for that reason.
    std::weak_ptr<zt5::c_interface::IPropertyMap> weak_ref() override { return weak_from_this(); }
};

// A fresh document over its own device, so that every save or load starts with an empty cache.
struct bound_map
{
    // The device has 32 bytes per selector value, which is exactly enough: R7 at value values - 1
    // ends at 32 * (values - 1) + 28 + 4 = 32 * values.
    bound_map(const std::string& xml, int values) : device(static_cast<size_t>(block_bytes * values))
    {
        auto doc = GenICam::create_genicam_doc(std::as_bytes(std::span(xml.data(), xml.size())), 0);
        // On any failure `map` stays null, and callers take a null map as "did not load".
        if (!doc) {
            return;
        }
        auto* device_port = doc->find_node("Device", GenICam::node_type::Port);
        // A true result from bind counts as a failure.
        if (device_port == nullptr || static_cast<GenICam::IPort*>(device_port)->bind(&device, 0)) {
            return;
        }
        // `device` is declared before `map`, so it is destroyed after it, and the port's device
        // outlives the document.
        map = std::make_shared<bench_map>(std::make_shared<document_backend>(std::move(doc)));
    }

    memory_device device;
    std::shared_ptr<bench_map> map;
};

enum class direction { save, load };

// Builds the reference bytes and checks them once, then times only the save or the load itself.
void persist(benchmark::State& state, direction what)
{
    const int values = static_cast<int>(state.range(0));
    const std::string xml = selected_registers(values);

    // What a load applies: distinct values saved from a filled device.
    bound_map source(xml, values);
    if (!source.map) {
        state.SkipWithError("the description did not load");
        return;
    }
    // Gives each 4-byte register its own index as its value (the bytes at 36 hold 9), so every
    // saved member differs and a misplaced write would show.
    for (size_t i = 0; i < source.device.memory.size(); i += register_bytes) {
        const auto v = static_cast<uint32_t>(i / register_bytes);
        std::memcpy(source.device.memory.data() + i, &v, sizeof v);
    }
    const auto saved = source.map->serialize_bytes();
    if (!saved) {
        state.SkipWithError("the save failed");
        return;
    }
    {
        // A round trip into a second, zeroed device must give back the source memory byte for byte
        // before anything is timed.
        bound_map check(xml, values);
        if (!check.map->deserialize_bytes((*saved)->value, "bench").is_success() ||
            check.device.memory != source.device.memory) {
            state.SkipWithError("the load did not bring back what was saved");
            return;
        }
    }

    for (auto _ : state) {
        state.PauseTiming();
        // Building the document is kept out of the timing. A fresh bound_map for each iteration
        // means each save or load starts on an empty cache.
        auto target = std::make_unique<bound_map>(xml, values);
        state.ResumeTiming();
        if (what == direction::save) {
            auto text = target->map->serialize_bytes();
            benchmark::DoNotOptimize(text);
        } else if (const auto error = target->map->deserialize_bytes((*saved)->value, "bench");
                   !error.is_success()) {
            state.SkipWithError("the load failed");
            return;
        }
        state.PauseTiming();
        // Tearing the document down is also kept out of the timing.
        target.reset();
        state.ResumeTiming();
    }
    // Every register under every selector value, and the selector's own value.
    const int64_t members = int64_t{registers} * values + 1;
    state.counters["members"] = static_cast<double>(members);
    // Rate and Invert together report seconds per member: with 2048 values there are 16385
    // members, and the iteration time is divided by that.
    state.counters["per_member"] =
        benchmark::Counter(static_cast<double>(members), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void persist_sizes(benchmark::internal::Benchmark* b)
{
    // The sizes differ eightfold, with devices of 64 KiB and 512 KiB, so a flat per_member shows
    // linear work.
    for (const int n : {2048, 16384}) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(persist, save, direction::save)->Apply(persist_sizes);
BENCHMARK_CAPTURE(persist, load, direction::load)->Apply(persist_sizes);

} // namespace
