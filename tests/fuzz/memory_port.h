#pragma once
// A device port over a block of memory, for the harnesses that bind a description's ports: reads
// and writes inside the block succeed, any other address is refused.

#include <genicam/error.h>
#include <genicam/nodes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zt5::test {

template <size_t Size>
class memory_port final : public GenICam::IDevicePort
{
public:
    std::expected<uint64_t, std::error_code> read(uint64_t address, void* buffer, uint64_t length, uint32_t) override
    {
        if (!inside(address, length)) {
            return std::unexpected{GenICam::make_error_code(GenICam::error::invalid_address)};
        }
        std::memcpy(buffer, bytes.data() + address, length);
        return length;
    }

    std::error_code write(uint64_t address, const void* buffer, uint64_t length, uint32_t) override
    {
        if (!inside(address, length)) {
            return GenICam::make_error_code(GenICam::error::invalid_address);
        }
        std::memcpy(bytes.data() + address, buffer, length);
        return {};
    }

    std::array<std::byte, Size> bytes{};

private:
    static bool inside(uint64_t address, uint64_t length) { return address <= Size && length <= Size - address; }
};

} // namespace zt5::test
