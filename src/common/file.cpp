/*
 * Opens, reads and writes whole files through platform::open_file and turns its translated error
 * numbers into host errors whose messages carry the path. read_file measures the file by seeking
 * and reads it in one piece. write_file counts a failed write, flush or close alike.
 */
#include "common/file.h"

#include <platform/error_text.h>
#include <platform/file.h>

#include <fmt/format.h>

#include <cerrno>

namespace zt5::impl {
namespace {

expected<unique_file> open_file(const std::filesystem::path& path, const char* mode, bool for_writing)
{
    const auto opened = platform::open_file(path, mode);
    if (opened.file != nullptr) {
        return unique_file{opened.file};
    }
    // The error number arrives already translated, so a directory reports access denied and a path
    // through a file reports path not found.
    return make_file_open_error(path.string(), opened.error, for_writing);
}

} // namespace

std::unexpected<InternalError> make_file_open_error(std::string_view path, int error_number, bool for_writing)
{
    switch (error_number) {
    case ENOENT:
        return make_unexpected(error_code::path_not_found, fmt::format("Failed to open file '{}': Path not found", path));
    case EACCES:
        return make_unexpected(error_code::open_access_denied, fmt::format("Failed to open file '{}': Access denied.", path));
    case EINVAL:
        return make_unexpected(error_code::invalid_parameter, fmt::format("Failed to open file '{}': The path is invalid", path));
    default: {
        // The runtime's text is cut as its 64-byte message buffer would cut it.
        std::string text = platform::errno_text(error_number).substr(0, 63);
        return make_unexpected(error_code::failure, fmt::format("Failed to open file '{}' for {} ({})", path,
                                                                for_writing ? "writing" : "reading", text));
    }
    }
}

expected<unique_file> open_file_for_writing(const std::filesystem::path& path)
{
    return open_file(path, "wb", true);
}

expected<unique_file> open_file_for_reading(const std::filesystem::path& path)
{
    return open_file(path, "rb", false);
}

expected<std::vector<std::byte>> read_file(const std::filesystem::path& path)
{
    auto file = open_file_for_reading(path);
    if (!file) {
        // Passes on the open error as it was made.
        return std::unexpected{file.error().clone()};
    }
    std::FILE* f = file->get();
    // Cleared so that the message reports 0 when a failing call set no error number.
    errno = 0;
    int64_t size = -1;
    if (::fseeko(f, 0, SEEK_END) == 0) {
        size = ::ftello(f);
    }
    // A stream whose size cannot be told (a pipe) is a read failure, not a huge allocation.
    if (size < 0 || ::fseeko(f, 0, SEEK_SET) != 0) {
        return make_unexpected(error_code::read_failed,
                               fmt::format("Failed to read {} bytes from file (errno={})", size, errno));
    }
    // An empty file returns here, since fread of zero bytes returns 0 and would count as a
    // failure.
    if (size == 0) {
        return std::vector<std::byte>{};
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    // One item of the full size, so a short read fails the whole call instead of returning part of
    // the file.
    if (std::fread(bytes.data(), bytes.size(), 1, f) != 1) {
        return make_unexpected(error_code::read_failed,
                               fmt::format("Failed to read {} bytes from file (errno={})", size, errno));
    }
    return bytes;
}

expected<void> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    auto file = open_file_for_writing(path);
    if (!file) {
        return std::unexpected{file.error().clone()};
    }
    // An empty span skips fwrite, whose zero-size call returns 0 and would count as a failure.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file->get()) == 1;
    // Buffered bytes reach the disk only at flush and close: their failure (a full disk) counts.
    ok = (std::fflush(file->get()) == 0) && ok;
    // Flush and close run even after a failed write, because each call comes before the && ok;
    // fclose gets the handle taken out with release(), so its result counts.
    ok = (std::fclose(file->release()) == 0) && ok;
    if (!ok) {
        return make_unexpected(error_code::write_failed, "Failed to write file");
    }
    return {};
}

} // namespace zt5::impl
