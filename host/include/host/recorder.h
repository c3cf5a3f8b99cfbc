#pragma once
// zt5avi-record: records an AVI file through the writer module the way a host does, from a
// moving test pattern or from raw frames in a file.

#include "host/error.h"

#include <img/pfnc.h>
#include <zt5/video_writer.h>

#include <csignal>
#include <expected>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zt5::host::recorder {

// The writer's two settings, by the names of its property map; only those given are set.
struct writer_settings
{
    std::optional<std::string> uncompressed_format;  // "UncompressedFormat"
    std::optional<bool> store_bayer_as_mono;         // "StoreBayerRawDataAsMonochrome"

    friend bool operator==(const writer_settings&, const writer_settings&) = default;
};

struct options
{
    uint32_t pixel_format = img::pfnc::Mono8;
    uint32_t width = 640;
    uint32_t height = 480;
    double fps = 30.0;
    std::optional<uint64_t> frames;      // default: 100 test-pattern frames, or every raw frame
    writer_settings settings;             // applied after the settings file
    std::filesystem::path settings_file; // saved settings loaded into the writer's property map
    bool print_settings = false;         // prints the writer's settings as JSON before recording
    std::filesystem::path raw_file;      // empty: the test pattern
    std::filesystem::path output;        // empty: nothing is recorded (with print_settings only)
    std::filesystem::path module;        // empty: the module next to this program
    int32_t log_level = 6;               // the module's loggers, on standard error
    bool help = false;
    bool list_formats = false;
};

inline constexpr uint64_t default_pattern_frames = 100;

// Usage errors come back as a message for the user.
std::expected<options, std::string> parse_command_line(std::span<const std::string_view> args);
std::string usage_text();

// A PFNC name ("BayerRG12p") or a code ("0x820C0120"); nullopt for neither.
std::optional<uint32_t> parse_pixel_format(std::string_view text);
// The name, or the code in hexadecimal when the code has none.
std::string pixel_format_text(uint32_t pfnc);

// Sets the given settings through the writer's property map.
impl::InternalError apply_writer_settings(vidwrite::IVideoWriter& writer, const writer_settings& settings);

// Loads saved settings (JSON, as --print-settings prints them) from `file` into the writer's
// property map, the way a host restores them.
impl::InternalError load_writer_settings(vidwrite::IVideoWriter& writer, const std::filesystem::path& file);

// The writer's settings as its property map saves them: JSON text, indented by two spaces.
impl::expected<std::string> saved_writer_settings(vidwrite::IVideoWriter& writer);

// The stored format of an AVI file from its stream headers ("RGB8", "RGB24", "RGB32", "Y800",
// "YUY2"); nullopt when the file is no such AVI file.
std::optional<std::string> read_avi_format(const std::filesystem::path& file);

struct io
{
    std::FILE* out = stdout;       // settings, summary and lists; null when closed
    std::FILE* err = stderr;       // errors, and the summary when the settings are printed
    std::FILE* progress = nullptr; // a terminal for the progress line, or none
    // A signal's number: finish the file after the current frame and exit with 128 + that number.
    const volatile std::sig_atomic_t* stop = nullptr;
};

// Runs one recording; returns the exit status (0 success, 1 error, 128 + the signal's number when
// stopped). A failed write to `out` is an error; one to `err` is not.
int run(const options& opts, const io& streams);

// The program: parses, runs, and reports usage errors with status 2.
int main(int argc, char** argv);

} // namespace zt5::host::recorder
