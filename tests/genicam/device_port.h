#pragma once
// A device port over a block of memory that counts its calls, for the port and register tests.

#include <genicam/error.h>
#include <genicam/nodes.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace zt5::test {

class counting_device_port final : public GenICam::IDevicePort
{
public:
    explicit counting_device_port(size_t size = 0x400) : memory(size) {}

    std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length,
                                                  uint32_t flags) override
    {
        ++reads;
        last_flags = flags;
        last_address = address;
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
        return address <= memory.size() && length <= memory.size() - address;
    }
};

} // namespace zt5::test
