#pragma once
// Whole-file helpers over C runtime streams, reporting failures as error values.

#include "common/error.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zt5::impl {

struct file_closer
{
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

// Creates or truncates the file ("wb").
expected<unique_file> open_file_for_writing(const std::filesystem::path& path);
expected<unique_file> open_file_for_reading(const std::filesystem::path& path);

expected<std::vector<std::byte>> read_file(const std::filesystem::path& path);
expected<void> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes);

// The error of a failed open: 2 gives 203, 13 gives 202, 22 gives 7, anything else 1.
std::unexpected<InternalError> make_file_open_error(std::string_view path, int error_number,
                                                    bool for_writing = true);

} // namespace zt5::impl
