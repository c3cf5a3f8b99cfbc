#pragma once
// Shared pieces of the host's tests: the fake writer module, scratch folders, captured output.

#include "fake_module_control.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zt5::test {

inline constexpr const char* fake_module_path = ZT5_FAKE_MODULE_PATH;

// Keeps the fake module loaded and reaches its control record; resets it on construction.
class fake_module_handle
{
public:
    fake_module_handle();
    fake_module_handle(const fake_module_handle&) = delete;
    fake_module_handle& operator=(const fake_module_handle&) = delete;
    ~fake_module_handle();

    fake_control& control() const noexcept { return *control_; }

private:
    void* handle_;
    fake_control* control_;
};

// Whether the library at `path` is loaded in this process (without loading it).
bool library_is_loaded(const char* path);

// A fresh folder, removed with its contents at the end.
class scratch_dir
{
public:
    scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir();

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// A stream whose text the test reads afterwards.
class captured_stream
{
public:
    captured_stream();
    captured_stream(const captured_stream&) = delete;
    captured_stream& operator=(const captured_stream&) = delete;
    ~captured_stream();

    std::FILE* get() const noexcept { return stream_; }
    std::string text() const;

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    std::FILE* stream_;
};

std::vector<std::byte> read_file_bytes(const std::filesystem::path& file);
void write_file_bytes(const std::filesystem::path& file, const std::vector<std::byte>& bytes);

} // namespace zt5::test
