/*
 * Gives the port and register tests a device that keeps its registers in a byte vector and counts
 * every read and write, plus a fixture that loads a description with a Port named Device and binds
 * that device to it. Tests set the public failure code to make accesses fail, fill or inspect
 * memory directly with set_bytes and bytes, and compare the counters before and after an operation
 * to see whether it reached the device.
 */
#pragma once
// A device port over a block of memory that counts its calls, and a document bound to one, for
// the port and register tests.

#include "doc_fixture.h"

#include <genicam/error.h>
#include <genicam/nodes.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zt5::test {

class counting_device_port final : public GenICam::IDevicePort
{
public:
    explicit counting_device_port(size_t size = 0x400) : memory(size) {}

    std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length,
                                                  uint32_t flags) override
    {
        // The counters, flags and address are updated before any check, so failed and out-of-range
        // calls are counted too.
        ++reads;
        last_flags = flags;
        last_address = address;
        // A set failure code takes precedence over the bounds check, so every access fails while
        // the code is non-zero.
        if (failure) {
            return std::unexpected{failure};
        }
        if (!inside(address, length)) {
            return std::unexpected{GenICam::make_error_code(GenICam::error::invalid_address)};
        }
        std::memcpy(buffer, memory.data() + address, length);
        return length;
    }

    std::error_code write(uint64_t address, const void* data, uint64_t length, uint32_t flags) override
    {
        ++writes;
        last_flags = flags;
        last_address = address;
        if (failure) {
            return failure;
        }
        if (!inside(address, length)) {
            return GenICam::make_error_code(GenICam::error::invalid_address);
        }
        std::memcpy(memory.data() + address, data, length);
        return {};
    }

    // The bytes at `address`, as a vector.
    std::vector<uint8_t> bytes(uint64_t address, size_t length) const
    {
        std::vector<uint8_t> out(length);
        std::memcpy(out.data(), memory.data() + address, length);
        return out;
    }
    void set_bytes(uint64_t address, std::initializer_list<uint8_t> values)
    {
        for (const uint8_t v : values) {
            memory[address++] = static_cast<std::byte>(v);
        }
    }
    int calls() const { return reads + writes; }

    std::vector<std::byte> memory;
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<uint32_t> last_flags{0};
    std::atomic<uint64_t> last_address{0};
    std::error_code failure;

private:
    bool inside(uint64_t address, uint64_t length) const
    {
        // Written as a subtraction so that address plus length cannot overflow; with 8 bytes,
        // address 6 and length 4 gives 4 <= 2, which is false.
        return address <= memory.size() && length <= memory.size() - address;
    }
};

// A document whose Port "Device" is bound to a counting device port.
struct device_document
{
    explicit device_document(const std::string& body, uint16_t options = 0)
        : doc(zt5::test::load_body("<Port Name='Device'/>" + body, options))
    {
        // Throwing stops the test here, because no member can be used without a document.
        if (doc == nullptr) {
            ADD_FAILURE() << "the description did not load";
            throw std::runtime_error("no document");
        }
        EXPECT_FALSE(typed<GenICam::IPort>(*doc, "Device").bind(&device, 0));
    }
    GenICam::IInteger& integer(std::string_view name) { return typed<GenICam::IInteger>(*doc, name); }
    template <class I>
    I& get(std::string_view name)
    {
        return typed<I>(*doc, name);
    }

    // Declared before doc, so the document is destroyed first and never outlives the port it is
    // bound to.
    counting_device_port device;
    std::unique_ptr<GenICam::IGenICamDoc> doc;
};

} // namespace zt5::test
