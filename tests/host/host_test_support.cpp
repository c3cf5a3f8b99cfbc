/*
 * Implements the test helpers with POSIX calls: dlopen and dlsym to load the fake writer module
 * and reach its control record, a no-load probe for loaded libraries, mkdtemp for scratch folders
 * and open_memstream for captured output. Each helper takes its resource in the constructor,
 * throws std::runtime_error when it can't, and gives it back in the destructor.
 */
#include "host_test_support.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zt5::test {

fake_module_handle::fake_module_handle() : handle_(dlopen(fake_module_path, RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr) {
        throw std::runtime_error(dlerror());
    }
    auto getter = reinterpret_cast<fake_control_getter>(dlsym(handle_, fake_control_symbol));
    if (getter == nullptr) {
        // A constructor that throws runs no destructor, so the handle is closed here.
        dlclose(handle_);
        throw std::runtime_error("the fake module has no control record");
    }
    control_ = getter();
    // A library opened again keeps its static state, so the record is cleared for every test.
    control_->reset();
}

fake_module_handle::~fake_module_handle()
{
    dlclose(handle_);
}

bool library_is_loaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    // RTLD_NOLOAD still adds a reference when it succeeds, so it is closed at once to leave the
    // load count as it was.
    dlclose(handle);
    return true;
}

scratch_dir::scratch_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zt5_host_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no scratch folder");
    }
    path_ = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

captured_stream::captured_stream() : stream_(open_memstream(&buffer_, &size_))
{
    if (stream_ == nullptr) {
        throw std::runtime_error("no memory stream");
    }
}

captured_stream::~captured_stream()
{
    std::fclose(stream_);
    std::free(buffer_);
}

std::string captured_stream::text() const
{
    // open_memstream updates buffer_ and size_ only on a flush, so flush before reading them.
    std::fflush(stream_);
    return {buffer_, size_};
}

std::vector<std::byte> read_file_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    const std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* first = reinterpret_cast<const std::byte*>(chars.data());
    return {first, first + chars.size()};
}

void write_file_bytes(const std::filesystem::path& file, const std::vector<std::byte>& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace zt5::test
