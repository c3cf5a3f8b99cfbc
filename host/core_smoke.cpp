// Exercises the core runtime the way the module will: logging set-up, a file written and
// read back, and an error value reported through the "internal" logger.

#include <common/error.h>
#include <common/file.h>
#include <common/logging.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "zt5-smoke.bin";
    zt5::impl::init_logging(ZT5_PLUGIN_LOG_CONFIG{2, 2, 1, 0, 0, ""});

    const char text[] = "zt5 core runtime";
    const auto bytes = std::as_bytes(std::span{text, std::strlen(text)});
    if (auto w = zt5::impl::write_file(path, bytes); !w) {
        std::fprintf(stderr, "error %d: %s\n", w.error().code(), w.error().message().c_str());
        return 1;
    }
    auto back = zt5::impl::read_file(path);
    if (!back || back->size() != bytes.size()) {
        std::fprintf(stderr, "read back failed\n");
        return 1;
    }
    std::printf("wrote and read back %zu bytes of %s\n", back->size(), path.c_str());

    // An expected failure, to show the log line the module writes for errors.
    auto missing = zt5::impl::open_file_for_writing("/nonexistent-dir/x.avi");
    std::printf("open in a missing folder gives code %d\n", missing ? 0 : missing.error().code());
    return missing ? 1 : 0;
}
