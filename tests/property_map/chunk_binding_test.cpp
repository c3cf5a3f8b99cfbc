// Chunk data of host buffers bound to the document's ports: what is bound and read, the bounds of
// a block, the locks and references the map holds on buffers, and what the map's destruction
// undoes.

#include "common/log_capture.h"
#include "property_map_fixture.h"

#include <genicam/nodes.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using zt5::impl::ImageBufferChunk;
using zt5::test::typed;
using ::testing::HasSubstr;
using ::testing::Not;

// Two chunk ports, a reader of two little-endian bytes on each, and an event port.
const char* const chunk_document = R"(
    <Port Name='PortA'><ChunkID>A1</ChunkID></Port>
    <Port Name='PortB'><ChunkID>B2</ChunkID></Port>
    <IntReg Name='ValueA'><Address>0</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>PortA</pPort>
      <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
    <IntReg Name='ValueB'><Address>0</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>PortB</pPort>
      <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
    <Port Name='Events'><EventID>E7</EventID></Port>
    <IntReg Name='EventValue'><Address>0</Address><Length>1</Length><AccessMode>RO</AccessMode><pPort>Events</pPort>
      <Sign>Unsigned</Sign></IntReg>)";

// A host buffer of 16 bytes in the middle of 64 bytes of memory, so that blocks just outside it
// still point into memory. Counts the runs of its release hook.
class chunk_buffer final : public zt5::impl::ImageBuffer
{
public:
    static constexpr int64_t size = 16;

    chunk_buffer()
    {
        for (size_t i = 0; i < memory_.size(); ++i) {
            memory_[i] = static_cast<std::byte>(i);
        }
        arm_hook();
    }

    const zt5::ImageType* image_type() const override { return &type_; }
    const std::byte* data() const override { return memory_.data() + 16; }
    uint64_t data_size() const override { return size; }
    void chunk_entries(std::span<const ImageBufferChunk>& entries) const override { entries = chunks; }

    // A block `offset` bytes from the buffer's first byte.
    void add_chunk(uint64_t id, int64_t offset, uint64_t length, bool skip_bounds_check = false)
    {
        chunks.push_back({id, memory_.data() + 16 + offset, length, skip_bounds_check});
    }
    void arm_hook()
    {
        release_hook = [this](ImageBuffer&) { ++hook_runs; };
    }

    std::vector<ImageBufferChunk> chunks;
    int hook_runs = 0;

private:
    zt5::ImageType type_{0x01080001, 4, 4};
    std::vector<std::byte> memory_ = std::vector<std::byte>(64);
};

// The host's handle with the host's own reference.
struct host_buffer
{
    host_buffer() { handle.buffer = buffer; }
    ~host_buffer() { buffer->release(); }
    host_buffer(const host_buffer&) = delete;
    host_buffer& operator=(const host_buffer&) = delete;

    chunk_buffer* operator->() const { return buffer; }

    chunk_buffer* buffer = new chunk_buffer;
    ZT5_IMAGE_BUFFER handle;
};

// The document outlives the map, so that the ports can be looked at after the map is gone.
struct chunk_map
{
    std::shared_ptr<zt5::test::document_backend> backend =
        std::make_shared<zt5::test::document_backend>(zt5::test::load_body(chunk_document));
    std::shared_ptr<zt5::test::test_map> map = std::make_shared<zt5::test::test_map>(backend);

    GenICam::IGenICamDoc& doc() const { return backend->document(); }
    GenICam::IPort& port(std::string_view name) const { return typed<GenICam::IPort>(doc(), name); }
    int64_t value(std::string_view name) const { return typed<GenICam::IInteger>(doc(), name).get_val(0).value_or(-1); }
};

TEST(ChunkBinding, BlocksAreReadThroughTheirPorts)
{
    zt5::test::log_capture log;
    chunk_map m;
    host_buffer buffer;
    buffer->add_chunk(0xA1, 2, 2);
    buffer->add_chunk(0xB2, 10, 2);
    buffer->add_chunk(0xC3, 0, 4);
    EXPECT_TRUE(m.map->connect_chunks(&buffer.handle, false).is_success());
    EXPECT_EQ(m.value("ValueA"), 0x1312);  // bytes 18 and 19 of the memory
    EXPECT_EQ(m.value("ValueB"), 0x1B1A);
    EXPECT_EQ(m.map->chunk_port_map().at(0xC3), nullptr);

    // The host's chunk bytes are read only.
    uint8_t byte = 0;
    EXPECT_TRUE(m.port("PortA").write(0, &byte, 1, 0));

    EXPECT_TRUE(m.map->connect_chunks(&buffer.handle, false).is_success());
    const std::string text = log.text();
    const std::string unknown = "Received chunk data for port c3, but there is no such port in the GenICam document";
    ASSERT_THAT(text, HasSubstr(unknown));
    EXPECT_EQ(text.find(unknown), text.rfind(unknown)) << "logged the first time only";
    EXPECT_THAT(text, HasSubstr("[   info]"));
    EXPECT_TRUE(m.map->connect_chunks(nullptr, false).is_success());
}

TEST(ChunkBinding, BlocksOutsideTheBufferAreNotBound)
{
    constexpr uint64_t huge = std::numeric_limits<uint64_t>::max();
    struct row
    {
        const char* what;
        int64_t offset;
        uint64_t length;
        bool skip_bounds_check;
        bool bound;
    };
    const row rows[] = {
        {"the whole buffer", 0, 16, false, true},
        {"ending at the buffer's end", 14, 2, false, true},
        {"one byte past the end", 14, 3, false, false},
        {"starting at the end, empty", 16, 0, false, true},
        {"starting past the end", 17, 0, false, false},
        {"starting before the buffer", -1, 2, false, false},
        {"a length whose end would wrap around", 8, huge, false, false},
        {"a length of the largest offset from the start", 8, huge - 7, false, false},
        {"outside, with the check skipped", 20, 2, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        zt5::test::log_capture log;
        chunk_map m;
        host_buffer first;
        first->add_chunk(0xA1, 0, 2);
        m.map->connect_chunks(&first.handle, true);
        ASSERT_TRUE(m.port("PortA").is_bound());

        host_buffer second;
        second->add_chunk(0xA1, r.offset, r.length, r.skip_bounds_check);
        m.map->connect_chunks(&second.handle, true);
        EXPECT_EQ(m.port("PortA").is_bound(), r.bound) << "a refused block unbinds what the last buffer fed";
        const std::string refused = "Chunk data for port a1 would read outside of the passed buffer, not mapping";
        EXPECT_EQ(log.text().find(refused) != std::string::npos, !r.bound);
    }
}

TEST(ChunkBinding, TheLastBufferPassedStaysLockedOnce)
{
    chunk_map m;
    host_buffer first;
    host_buffer second;
    first->add_chunk(0xA1, 0, 2);
    first->add_chunk(0xB2, 2, 2);
    second->add_chunk(0xA1, 4, 2);

    m.map->connect_chunks(&first.handle, false);
    EXPECT_EQ(first->lock_count.load(), 1);
    EXPECT_EQ(first->ref_count.load(), 2);

    // Passed again: locked before the old lock goes, so the hook does not run in between.
    m.map->connect_chunks(&first.handle, false);
    EXPECT_EQ(first->lock_count.load(), 1);
    EXPECT_EQ(first->ref_count.load(), 2);
    EXPECT_EQ(first->hook_runs, 0);

    // Another buffer that feeds only one of the ports.
    m.map->connect_chunks(&second.handle, false);
    EXPECT_EQ(first->lock_count.load(), 0);
    EXPECT_EQ(first->hook_runs, 1);
    EXPECT_EQ(first->ref_count.load(), 1);
    EXPECT_EQ(second->lock_count.load(), 1);
    EXPECT_TRUE(m.port("PortA").is_bound());
    EXPECT_FALSE(m.port("PortB").is_bound());
    EXPECT_EQ(m.value("ValueA"), 0x1514);

    // A buffer without chunks unbinds everything and is the one locked.
    second->arm_hook();
    host_buffer empty;
    m.map->connect_chunks(&empty.handle, false);
    EXPECT_FALSE(m.port("PortA").is_bound());
    EXPECT_EQ(second->hook_runs, 1);
    EXPECT_EQ(empty->lock_count.load(), 1);

    m.map->connect_chunks(nullptr, false);
    EXPECT_EQ(empty->lock_count.load(), 0);
    EXPECT_EQ(empty->hook_runs, 1);
    EXPECT_EQ(empty->ref_count.load(), 1);
}

TEST(ChunkBinding, QuietCallsInvalidateNothing)
{
    chunk_map m;
    zt5::test::callback_recorder callbacks;
    callbacks.watch(typed<GenICam::IInteger>(m.doc(), "ValueA"));
    host_buffer buffer;
    buffer->add_chunk(0xA1, 0, 2);

    m.map->connect_chunks(&buffer.handle, true);
    m.map->connect_chunks(nullptr, true);
    EXPECT_TRUE(callbacks.fired.empty());

    m.map->connect_chunks(&buffer.handle, false);
    EXPECT_EQ(callbacks.fired, std::vector<std::string>{"ValueA"});
    m.map->connect_chunks(nullptr, false);
    EXPECT_EQ(callbacks.fired, (std::vector<std::string>{"ValueA", "ValueA"}));
}

// The document may outlive the map (the host keeps it through a record or a writer): its ports
// must not go on reading a buffer the map no longer locks.
TEST(ChunkBinding, TheMapsDestructionUnbindsAndUnlocks)
{
    chunk_map m;
    host_buffer buffer;
    buffer->add_chunk(0xA1, 0, 2);
    m.map->connect_chunks(&buffer.handle, false);
    ASSERT_EQ(m.value("ValueA"), 0x1110);

    m.map.reset();
    EXPECT_FALSE(m.port("PortA").is_bound());
    EXPECT_EQ(m.value("ValueA"), -1) << "no value cached from the buffer";
    EXPECT_EQ(buffer->lock_count.load(), 0);
    EXPECT_EQ(buffer->hook_runs, 1);
    EXPECT_EQ(buffer->ref_count.load(), 1);
}

TEST(EventData, ReachesTheNodesOfItsId)
{
    chunk_map m;
    const std::byte payload[]{std::byte{42}};
    EXPECT_FALSE(m.map->deliver_event_data(0xE8, payload));
    EXPECT_TRUE(m.map->deliver_event_data(0xE7, payload));
    EXPECT_EQ(m.value("EventValue"), 42);
}

} // namespace
