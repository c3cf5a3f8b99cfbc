/*
 * Turns a command line into options, loads a writer module, configures its writer through the
 * property map and records frames into an AVI file, then prints a summary. main parses the
 * arguments, installs stop handlers and moves standard output aside before calling run. run takes
 * one of three paths: listing the pattern's formats, configuring the writer and printing its
 * settings without recording, or recording. A recording opens a two-buffer pool and a frame source
 * before loading the module, applies a settings file and then the setting options, and calls
 * begin_file, add_frame for each frame and finish_file, timing only those writer calls. The signal
 * handler shares one sig_atomic_t with the frame loop, which checks it before each frame, so a
 * stop still ends in a finished file.
 */
#include "host/recorder.h"

#include "host/image_buffer.h"
#include "host/test_pattern.h"
#include "host/writer_module.h"

#include <genicam/nodes.h>
#include <img/pfnc.h>
#include <zt5/property_map.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zt5::host::recorder {
namespace {

using clock_type = std::chrono::steady_clock;

// Parses the whole of `text` as a T with std::from_chars in decimal: an empty string, a leading
// space or '+', or any character left over gives nullopt, so "12" gives 12 while "12x" and " 12"
// are refused.
template <class T>
std::optional<T> parse_number(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The values --uncompressed-format accepts; the writer's enumeration must still have an entry of
// the chosen name, which apply_writer_settings checks.
constexpr std::array<std::string_view, 5> uncompressed_formats = {"Auto", "RGB8", "RGB24", "RGB32", "Y800"};

using option_setter = std::optional<std::string> (*)(options&, std::string_view);

// One command-line option: its name after "--", a one-letter form after "-" (0 for none), whether
// it takes a value, and the function that stores the value, returning a message for the user when
// it refuses it.
struct option_spec
{
    std::string_view long_name;
    char short_name;
    bool takes_value;
    option_setter set;
};

// Searched in order by find_option; each setter either stores its value in the options or returns
// the usage error that parse_command_line passes on unchanged.
constexpr option_spec option_table[] = {
    {"pixel-format", 'f', true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         auto code = parse_pixel_format(v);
         if (!code) {
             return fmt::format("unknown pixel format '{}' (a PFNC name such as Mono8, or a code such as 0x01080001)",
                                v);
         }
         o.pixel_format = *code;
         return std::nullopt;
     }},
    {"size", 's', true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         // For "640x480", x is 3, width parses "640" and height "480"; with no 'x' the whole text
         // is the width and the height stays 0, so "640" is refused, and "x480" fails on its empty
         // width.
         const size_t x = v.find('x');
         const uint32_t width = parse_number<uint32_t>(v.substr(0, x)).value_or(0);
         const uint32_t height = x == std::string_view::npos ? 0 : parse_number<uint32_t>(v.substr(x + 1)).value_or(0);
         if (width == 0 || height == 0) {
             return fmt::format("size '{}' is not WIDTHxHEIGHT with both at least 1", v);
         }
         o.width = width;
         o.height = height;
         return std::nullopt;
     }},
    {"fps", 'r', true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         auto fps = parse_number<double>(v);
         if (!fps) {
             return fmt::format("frame rate '{}' is not a number", v);
         }
         o.fps = *fps;
         return std::nullopt;
     }},
    {"frames", 'n', true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         // 0 is accepted: the loop then writes nothing, and the file is begun and finished with no
         // frames.
         auto frames = parse_number<uint64_t>(v);
         if (!frames) {
             return fmt::format("frame count '{}' is not a whole number", v);
         }
         o.frames = *frames;
         return std::nullopt;
     }},
    {"raw", 0, true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         // The path is not checked here: frame_source::open reports a missing file or one of the
         // wrong size.
         o.raw_file = v;
         return std::nullopt;
     }},
    {"uncompressed-format", 0, true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         if (std::find(uncompressed_formats.begin(), uncompressed_formats.end(), v) == uncompressed_formats.end()) {
             return fmt::format("uncompressed format '{}' is none of {}", v, fmt::join(uncompressed_formats, ", "));
         }
         o.settings.uncompressed_format = v;
         return std::nullopt;
     }},
    {"store-bayer-as-mono", 0, false,
     [](options& o, std::string_view) -> std::optional<std::string> {
         o.settings.store_bayer_as_mono = true;
         return std::nullopt;
     }},
    {"settings", 0, true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         o.settings_file = v;
         return std::nullopt;
     }},
    {"print-settings", 0, false,
     [](options& o, std::string_view) -> std::optional<std::string> {
         o.print_settings = true;
         return std::nullopt;
     }},
    {"module", 0, true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         o.module = v;
         return std::nullopt;
     }},
    {"log", 0, true,
     [](options& o, std::string_view v) -> std::optional<std::string> {
         // Both of the module's loggers take this level; configure_writer may raise the internal
         // one only while a settings file loads.
         auto level = parse_number<int32_t>(v);
         if (!level || *level < 0 || *level > 6) {
             return fmt::format("log level '{}' is not 0 (trace) to 6 (off)", v);
         }
         o.log_level = *level;
         return std::nullopt;
     }},
    {"list-formats", 0, false,
     [](options& o, std::string_view) -> std::optional<std::string> {
         o.list_formats = true;
         return std::nullopt;
     }},
    {"help", 'h', false,
     [](options& o, std::string_view) -> std::optional<std::string> {
         o.help = true;
         return std::nullopt;
     }},
};

// Finds the option an argument names and, when the argument carries its value, stores that in
// `inline_value`: "--fps=25" and "-r25" both give fps with "25". Only the second character of a
// short form is matched, so "-hv" is help with the value "v", which parse_command_line refuses.
// Null for an unknown name, including "--" alone.
const option_spec* find_option(std::string_view arg, std::optional<std::string_view>& inline_value)
{
    if (arg.starts_with("--")) {
        std::string_view name = arg.substr(2);
        // Only the first '=' splits, so "--raw=a=b" names the file "a=b", and "--fps=" gives an
        // empty value that the setter refuses.
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        for (const option_spec& spec : option_table) {
            if (spec.long_name == name) {
                return &spec;
            }
        }
        return nullptr;
    }
    if (arg.size() >= 2 && arg[0] == '-') {
        if (arg.size() > 2) {
            inline_value = arg.substr(2);
        }
        for (const option_spec& spec : option_table) {
            if (spec.short_name != 0 && spec.short_name == arg[1]) {
                return &spec;
            }
        }
    }
    return nullptr;
}

// fmt::print throws when a write fails: the recorder decides itself what a failed write means.
// 0, or the errno of the failed write; a null stream is a closed one.
int write_text(std::FILE* stream, std::string_view text)
{
    if (stream == nullptr) {
        return EBADF;
    }
    // errno is cleared first so that a value left by an earlier call is not taken for this write's
    // reason; when the stream fails without setting errno, EIO is returned.
    errno = 0;
    // Flushing after each write makes a failure show at this call rather than at a later write or
    // at exit.
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) {
        return 0;
    }
    return errno != 0 ? errno : EIO;
}

// Formats, then writes in one call; returns write_text's result, 0 or an errno value.
template <class... Args>
int print(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args)
{
    return write_text(stream, fmt::format(format, std::forward<Args>(args)...));
}

// What fails to reach standard error is lost: there is nowhere left to say so.
void report(std::FILE* err, const impl::InternalError& error)
{
    print(err, "error {}: {}\n", error.code(), error.message());
}

impl::InternalError output_failed(int error)
{
    return host_error(error_code::write_failed,
                      fmt::format("Cannot write to standard output: {}", std::strerror(error)));
}

std::filesystem::path default_module_path()
{
    std::error_code ec;
    // /proc/self/exe links to the running program, so the module is looked for in the program's
    // own directory; when the link cannot be read, the module's file name is used alone.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path{} : program.parent_path()) / ZT5_WRITER_MODULE_FILE;
}

// Lets unique_ptr close a stdio file on every return path of the function that opened it.
struct file_closer
{
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Where the frames come from: the test pattern, or whole frames read one after another.
class frame_source
{
public:
    // Checks everything before a frame is read: the pattern must support the pixel format, or the
    // raw file's size must be a whole number of frames of `frame_bytes` holding at least the
    // frames asked for. The pattern yields --frames, or 100 frames.
    static expected<frame_source> open(const options& opts, uint64_t frame_bytes)
    {
        frame_source source;
        source.frame_bytes_ = frame_bytes;
        if (opts.raw_file.empty()) {
            if (!pattern_supports(opts.pixel_format)) {
                return host_unexpected(
                    error_code::invalid_parameter,
                    fmt::format("The test pattern has no pixel format {}; record raw frames with --raw",
                                pixel_format_text(opts.pixel_format)));
            }
            source.frames_ = opts.frames.value_or(default_pattern_frames);
            return source;
        }

        const std::string name = opts.raw_file.string();
        std::error_code ec;
        const uint64_t size = std::filesystem::file_size(opts.raw_file, ec);
        if (ec) {
            return host_unexpected(error_code::read_failed,
                                   fmt::format("Cannot read raw frames from '{}': {}", name, ec.message()));
        }
        // With frames of 307200 bytes, a file of 921600 bytes holds 3 frames, and one of 921601
        // bytes is refused.
        if (size % frame_bytes != 0) {
            return host_unexpected(error_code::invalid_parameter,
                                   fmt::format("'{}' holds {} bytes, not a whole number of frames of {} bytes",
                                               name, size, frame_bytes));
        }
        const uint64_t available = size / frame_bytes;
        // With no --frames every frame is taken; --frames 5 for a 3-frame file is refused, and
        // --frames 2 reads only the first 2.
        if (opts.frames.value_or(available) > available) {
            return host_unexpected(error_code::invalid_parameter,
                                   fmt::format("'{}' holds {} frames, not {}", name, available, *opts.frames));
        }
        // Opened only once its size fits; reading then goes on from the file's start, so frame i
        // is bytes i x frame_bytes onward.
        source.raw_.reset(std::fopen(name.c_str(), "rb"));
        if (!source.raw_) {
            return host_unexpected(error_code::read_failed,
                                   fmt::format("Cannot open '{}': {}", name, std::strerror(errno)));
        }
        source.name_ = name;
        source.frames_ = opts.frames.value_or(available);
        return source;
    }

    uint64_t frames() const noexcept { return frames_; }

    // Fills the buffer for frame `index`. A raw file is read sequentially, not at the index, so
    // calls must come with 0, 1, 2 and so on in order; a short read, such as from a file shrunk
    // since open, is a read_failed error.
    impl::InternalError fill(HostImageBuffer& buffer, uint64_t index)
    {
        if (!raw_) {
            // The pattern is drawn with the index's low 32 bits as its frame number.
            draw_test_pattern(buffer, static_cast<uint32_t>(index));
            return impl::InternalError::success();
        }
        // Only the first frame_bytes bytes are filled: the pool's buffer size that open was given.
        std::span<std::byte> pixels = buffer.pixels().first(frame_bytes_);
        if (std::fread(pixels.data(), 1, pixels.size(), raw_.get()) != pixels.size()) {
            return host_error(error_code::read_failed,
                              fmt::format("Failed to read frame {} from '{}'", index, name_));
        }
        return impl::InternalError::success();
    }

private:
    uint64_t frame_bytes_ = 0;
    uint64_t frames_ = 0;
    std::unique_ptr<std::FILE, file_closer> raw_;
    std::string name_;
};

// Time spent inside the writer's calls, which is what the summary's rate measures.
class writer_clock
{
public:
    // Runs `call` and adds its time on the steady clock to the total whatever it returns, so
    // failed calls count too.
    template <class Call>
    impl::InternalError time(Call&& call)
    {
        const auto start = clock_type::now();
        impl::InternalError result = call();
        spent_ += clock_type::now() - start;
        return result;
    }

    // Seconds of all timed calls together; 0 when none ran.
    double seconds() const { return std::chrono::duration<double>(spent_).count(); }

private:
    clock_type::duration spent_{};
};

// A frame counter redrawn in place with a carriage return, and shown only when a terminal was
// given.
class progress_line
{
public:
    progress_line(std::FILE* terminal, uint64_t total) : terminal_(terminal), total_(total) {}

    void update(uint64_t done, bool last = false)
    {
        if (terminal_ == nullptr) {
            return;
        }
        const auto now = clock_type::now();
        // At most one redraw per 100 ms keeps terminal writes out of the loop's time; shown_
        // starts at the clock's epoch so the first update is drawn, and the last is always drawn,
        // ending the line.
        if (!last && now - shown_ < std::chrono::milliseconds(100)) {
            return;
        }
        shown_ = now;
        print(terminal_, "\rframe {}/{}{}", done, total_, last ? "\n" : "");
    }

private:
    std::FILE* terminal_;
    uint64_t total_;
    clock_type::time_point shown_{};
};

// Collects the whole list before one write so that a failure is reported once; returns 0 or the
// write's errno value.
int list_formats(std::FILE* out)
{
    std::string text = "Pixel formats of the test pattern (any format the module takes can be recorded with --raw):\n";
    for (uint32_t code : pattern_formats()) {
        fmt::format_to(std::back_inserter(text), "  0x{:08X}  {}\n", code, pixel_format_text(code));
    }
    return write_text(out, text);
}

// Reads the finished file's size and stored format back from disk. When the size cannot be read,
// the size line shows 0 and the rate line is left out, as it is with no measured writer time. For
// example, 30,000,000 bytes and 100 frames in 2 s of writer time give 15.0 MB/s and 50.0 frames/s.
// Returns 0 or the write's errno value.
int print_summary(std::FILE* out, const options& opts, uint64_t frames, double writer_seconds)
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(opts.output, ec);
    const auto format = read_avi_format(opts.output);
    std::string text = fmt::format("recorded    {} frames of {} {} x {} at {} fps into {}\n", frames,
                                   pixel_format_text(opts.pixel_format), opts.width, opts.height, opts.fps,
                                   opts.output.string());
    fmt::format_to(std::back_inserter(text), "file size   {} bytes ({:.1f} MB)\n", ec ? 0 : size,
                   ec ? 0.0 : size / 1e6);
    fmt::format_to(std::back_inserter(text), "AVI format  {}\n", format.value_or("unknown"));
    if (writer_seconds > 0 && !ec) {
        fmt::format_to(std::back_inserter(text), "writer      {:.1f} MB/s, {:.1f} frames/s\n",
                       size / 1e6 / writer_seconds, frames / writer_seconds);
    }
    return write_text(out, text);
}

} // namespace

// A "0x" or "0X" prefix means a hexadecimal code taken whole: "0x820C0120" gives that code, while
// "0x", "0x12G" or a code wider than 32 bits gives nullopt. Any other text is looked up as a PFNC
// name, where 0 counts as no match.
std::optional<uint32_t> parse_pixel_format(std::string_view text)
{
    if (text.starts_with("0x") || text.starts_with("0X")) {
        uint32_t code = 0;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data() + 2, end, code, 16);
        if (ec != std::errc{} || ptr != end || text.size() == 2) {
            return std::nullopt;
        }
        return code;
    }
    const uint32_t code = img::pfnc_from_name(text);
    return code != 0 ? std::optional{code} : std::nullopt;
}

// A code with no name prints as "0x" and eight upper-case hexadecimal digits, such as 0x0000ABCD.
std::string pixel_format_text(uint32_t pfnc)
{
    const char* name = img::pfnc_to_name(pfnc);
    return name != nullptr ? std::string{name} : fmt::format("0x{:08X}", pfnc);
}

// Walks the arguments once, left to right: a later option overrides an earlier one of the same
// name, and the first usage error ends the parse.
std::expected<options, std::string> parse_command_line(std::span<const std::string_view> args)
{
    options opts;
    bool have_output = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Any argument not starting with '-', and "-" alone, is the output file; a second one is
        // an error.
        if (arg.size() < 2 || arg[0] != '-') {
            if (have_output) {
                return std::unexpected{fmt::format("more than one output file: '{}' and '{}'",
                                                   opts.output.string(), arg)};
            }
            opts.output = arg;
            have_output = true;
            continue;
        }
        std::optional<std::string_view> value;
        const option_spec* spec = find_option(arg, value);
        if (spec == nullptr) {
            return std::unexpected{fmt::format("unknown option '{}'", arg)};
        }
        if (!spec->takes_value && value) {
            return std::unexpected{fmt::format("option '{}' takes no value", arg)};
        }
        // A value not given inline is the next argument whatever it looks like, so "-n --help"
        // tries "--help" as a frame count.
        if (spec->takes_value && !value) {
            if (i + 1 == args.size()) {
                return std::unexpected{fmt::format("option '{}' needs a value", arg)};
            }
            value = args[++i];
        }
        // Options without a value are passed an empty string, which their setters ignore.
        if (auto problem = spec->set(opts, value.value_or(""))) {
            return std::unexpected{std::move(*problem)};
        }
    }
    // An output file is needed unless the run only prints: the help, the format list or the
    // settings.
    if (!have_output && !opts.help && !opts.list_formats && !opts.print_settings) {
        return std::unexpected{std::string{"no output file given"}};
    }
    return opts;
}

// Describes the option table and run's behaviour, so it has to change with them.
std::string usage_text()
{
    return "Usage: zt5avi-record [options] OUTPUT.avi\n"
           "       zt5avi-record [options] --print-settings\n"
           "Records frames into an AVI file through the video writer module.\n"
           "\n"
           "  -f, --pixel-format NAME     PFNC name (Mono8, BayerRG12p, YUV422_8, ...) or code\n"
           "                              (0x820C0120); default Mono8\n"
           "  -s, --size WxH              frame size in pixels; default 640x480\n"
           "  -r, --fps RATE              frames per second; default 30\n"
           "  -n, --frames N              frames to record; default 100, or every frame of --raw\n"
           "      --raw FILE              whole frames from FILE, one after another, each of the\n"
           "                              size the pixel format gives; default: a moving test pattern\n"
           "      --uncompressed-format F the writer's \"UncompressedFormat\": Auto, RGB8, RGB24,\n"
           "                              RGB32 or Y800; default Auto\n"
           "      --store-bayer-as-mono   the writer's \"StoreBayerRawDataAsMonochrome\"\n"
           "      --settings FILE         loads the writer's settings from FILE, JSON as\n"
           "                              --print-settings prints it, through the writer's property\n"
           "                              map; the two options above, when given, override it.\n"
           "                              Why the module leaves a member unset is shown on\n"
           "                              standard error, whatever --log says\n"
           "      --print-settings        prints the writer's settings as its property map saves\n"
           "                              them (JSON, alone on standard output: a recording's\n"
           "                              summary goes to standard error), after --settings and\n"
           "                              the options above; without OUTPUT.avi nothing is\n"
           "                              recorded\n"
           "      --module PATH           the writer module; default: the one next to this program\n"
           "      --log LEVEL             the module's log on standard error, 0 (trace) to 6 (off);\n"
           "                              default 6\n"
           "      --list-formats          lists the pixel formats of the test pattern\n"
           "  -h, --help                  shows this text\n"
           "\n"
           "Ctrl-C (SIGINT), SIGTERM and SIGHUP stop the recording early; the frames so far are\n"
           "kept in a finished file (exit status 128 + the signal's number: 130, 143, 129).\n"
           "A failed write to standard output gives error 201 and exit status 1; a recording\n"
           "already made stays finished.\n";
}

namespace {

// A failed node operation as the host reports it: the mapped code and the node map's text.
impl::InternalError setting_failed(std::string_view feature, std::string_view value, const std::error_code& failure)
{
    // The node map's std::error_code is mapped to the recorder's error code, and its message is
    // kept in the text.
    return host_error(impl::map_genicam_error(failure),
                      fmt::format("Setting \"{}\" to {} failed: {}", feature, value, failure.message()));
}

template <class I>
I* find_feature(c_interface::IPropertyMap& map, std::string_view name, GenICam::node_type kind)
{
    GenICam::INode* node = map.find_node(name);
    return node != nullptr && node->get_node_type() == kind ? static_cast<I*>(node) : nullptr;
}

} // namespace

impl::InternalError apply_writer_settings(vidwrite::IVideoWriter& writer, const writer_settings& settings)
{
    // With nothing to set, a writer without a property map is no error.
    if (!settings.uncompressed_format && !settings.store_bayer_as_mono) {
        return impl::InternalError::success();
    }
    const auto map = writer.property_map();
    if (!map) {
        return host_error(error_code::not_implemented,
                          "Setting \"UncompressedFormat\" or \"StoreBayerRawDataAsMonochrome\" needs the writer's "
                          "property map, which this writer does not offer");
    }
    auto* format = find_feature<GenICam::IEnumeration>(*map, "UncompressedFormat", GenICam::node_type::Enumeration);
    auto* mono =
        find_feature<GenICam::IBoolean>(*map, "StoreBayerRawDataAsMonochrome", GenICam::node_type::Boolean);
    // Both nodes must exist even when only one of the two settings is given.
    if (format == nullptr || mono == nullptr) {
        return host_error(error_code::node_not_found,
                          "The writer's property map has no \"UncompressedFormat\" enumeration or "
                          "\"StoreBayerRawDataAsMonochrome\" boolean");
    }
    if (const auto& name = settings.uncompressed_format) {
        // Looked up by name in the writer's own enumeration, which may lack a name the command
        // line accepts.
        GenICam::IEnumEntry* entry = format->find_entry_by_name(*name);
        if (entry == nullptr) {
            return host_error(error_code::invalid_parameter, fmt::format("\"UncompressedFormat\" has no entry {}", *name));
        }
        // set_selected_entry and set_val report a failure as a non-empty std::error_code.
        if (auto failed = format->set_selected_entry(entry, 0)) {
            return setting_failed("UncompressedFormat", *name, failed);
        }
    }
    if (const auto on = settings.store_bayer_as_mono) {
        if (auto failed = mono->set_val(*on, 0)) {
            return setting_failed("StoreBayerRawDataAsMonochrome", *on ? "true" : "false", failed);
        }
    }
    return impl::InternalError::success();
}

impl::InternalError load_writer_settings(vidwrite::IVideoWriter& writer, const std::filesystem::path& file)
{
    // Reads the whole file and parses it before asking for the property map, so a missing file or
    // bad JSON is reported even for a writer without a map.
    const std::string name = file.string();
    std::unique_ptr<std::FILE, file_closer> in{std::fopen(name.c_str(), "rb")};
    std::string text;
    // Read in 4096-byte chunks until fread returns 0, at end of file or on an error.
    if (in) {
        char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
            text.append(chunk, got);
        }
    }
    // ferror tells a read error from end of file; errno then holds the reason, as it does when
    // fopen failed.
    if (!in || std::ferror(in.get()) != 0) {
        return host_error(error_code::read_failed,
                          fmt::format("Cannot read settings from '{}': {}", name, std::strerror(errno)));
    }
    nlohmann::json value;
    // The JSON library throws on a parse error, which becomes an invalid_data_format error.
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return host_error(error_code::invalid_data_format,
                          fmt::format("'{}' holds no JSON settings: {}", name, e.what()));
    }
    // The JSON library ends its input at a zero byte: one after the value is trailing text.
    if (const size_t zero = text.find('\0'); zero != std::string::npos) {
        return host_error(error_code::invalid_data_format,
                          fmt::format("'{}' holds no JSON settings: a zero byte at offset {} follows the JSON value",
                                      name, zero));
    }
    const auto map = writer.property_map();
    if (!map) {
        return host_error(error_code::not_implemented,
                          "Loading settings needs the writer's property map, which this writer does not offer");
    }
    // An error from the map is returned as a clone, not as the value the map produced.
    const impl::InternalError loaded = map->deserialize_json(value, "settings");
    return loaded.is_success() ? impl::InternalError::success() : loaded.clone();
}

impl::expected<std::string> saved_writer_settings(vidwrite::IVideoWriter& writer)
{
    const auto map = writer.property_map();
    if (!map) {
        return host_unexpected(error_code::not_implemented,
                               "Printing settings needs the writer's property map, which this writer does not offer");
    }
    const auto saved = map->serialize_json();
    if (!saved) {
        return std::unexpected{saved.error().clone()};
    }
    // The module saves only valid UTF-8; replacing keeps a faulty module's text printable.
    return (*saved)->value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads at most the file's first 4096 bytes and takes the first strf chunk found inside the hdrl
// and strl lists; a file under 12 bytes, one that is not RIFF AVI, or one with no strf in those
// bytes gives nullopt.
std::optional<std::string> read_avi_format(const std::filesystem::path& file)
{
    // The stream headers come before the super index, within the first few kilobytes.
    std::vector<uint8_t> head(4096);
    std::unique_ptr<std::FILE, file_closer> f{std::fopen(file.c_str(), "rb")};
    if (!f) {
        return std::nullopt;
    }
    head.resize(std::fread(head.data(), 1, head.size(), f.get()));

    // Neither reader checks bounds: each use first makes sure its four bytes lie within head.
    auto fourcc_at = [&](size_t at) { return std::string_view{reinterpret_cast<const char*>(&head[at]), 4}; };
    auto u32_at = [&](size_t at) {
        // Little-endian: bytes 01 02 00 00 give 0x201, that is 513.
        return static_cast<uint32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 | head[at + 3] << 24);
    };
    if (head.size() < 12 || fourcc_at(0) != "RIFF" || fourcc_at(8) != "AVI ") {
        return std::nullopt;
    }

    // A flat walk that steps into the header lists and over everything else.
    std::optional<uint32_t> bits;
    std::optional<std::string_view> compression;
    // Each step reads a chunk's four-character id and size. A LIST of type hdrl or strl is entered
    // by skipping its 12-byte header (id, size, type); any other chunk is skipped with its data,
    // rounded up to an even size as RIFF pads chunks: a 5-byte chunk at 100 puts the next at 100 +
    // 8 + 5 + 1 = 114. The walk ends at the first strf or when the next header runs past the bytes
    // read.
    for (size_t at = 12; at + 8 <= head.size() && !bits;) {
        const std::string_view id = fourcc_at(at);
        const uint64_t size = u32_at(at + 4);
        const size_t data = at + 8;
        if (id == "LIST" && data + 4 <= head.size() &&
            (fourcc_at(data) == "hdrl" || fourcc_at(data) == "strl")) {
            at = data + 4;
            continue;
        }
        // The strf is read as a BITMAPINFOHEADER: biBitCount is the 16-bit value at offset 14 and
        // biCompression the 32-bit value at 16. One under 20 bytes is stepped over.
        if (id == "strf" && size >= 20 && data + 20 <= head.size()) {
            bits = static_cast<uint32_t>(head[data + 14] | head[data + 15] << 8);
            compression = u32_at(data + 16) == 0 ? std::string_view{} : fourcc_at(data + 16);
        }
        at = data + size + (size & 1);
    }
    if (!bits) {
        return std::nullopt;
    }
    // Compression 0 (uncompressed RGB) names the format by its bit count; compression is always
    // set together with bits.
    if (compression->empty()) {
        switch (*bits) {
        case 8: return "RGB8";
        case 24: return "RGB24";
        case 32: return "RGB32";
        default: return std::nullopt;
        }
    }
    // Any other FourCC or bit count is no format this recorder names.
    if (*compression == "Y800" || *compression == "YUY2") {
        return std::string{*compression};
    }
    return std::nullopt;
}

namespace {

// The module's loggers, on standard error.
ZT5_PLUGIN_LOG_CONFIG log_config(int32_t core_level, int32_t internal_level)
{
    // Logging is on when either level is below off; configure_writer lowers only the internal one,
    // for the load of a settings file.
    const bool on = std::min(core_level, internal_level) < impl::log_level::off;
    return {core_level, internal_level, 0, static_cast<uint8_t>(on), 0, ""};
}

// A writer and the module that made it, whose logging can be changed while the writer is used.
struct module_writer
{
    // Kept so that the module's logging can be changed while the writer exists.
    std::shared_ptr<WriterModule> module;
    std::shared_ptr<vidwrite::IVideoWriter> writer;
};

// A writer of the module the options name, with the module's logging set from them.
expected<module_writer> create_writer(const options& opts)
{
    const int32_t level = opts.log_level;
    // An empty --module means the module next to the program.
    auto module = WriterModule::load(opts.module.empty() ? default_module_path() : opts.module,
                                     log_config(level, level));
    if (!module) {
        return std::unexpected{std::move(module.error())};
    }
    auto writer = (*module)->create_writer();
    if (!writer) {
        return std::unexpected{std::move(writer.error())};
    }
    return module_writer{std::move(*module), std::move(*writer)};
}

// The settings file, then the setting options; the settings printed when asked for.
impl::InternalError configure_writer(const module_writer& made, const options& opts, std::FILE* out)
{
    // The order lets the setting options override the file, and the printed settings show the
    // result of both.
    vidwrite::IVideoWriter& writer = *made.writer;
    if (!opts.settings_file.empty()) {
        // The load's result names only what was left; why, the module logs as an error on
        // "internal" (a refused write also on "core", which keeps its level so as not to show it
        // twice). So "internal" shows errors during the load whatever --log asks for.
        const int32_t level = opts.log_level;
        // std::min keeps a level more verbose than error as asked but raises 6 (off) to error for
        // the load alone; the --log levels are restored right after, whether the load succeeded or
        // not.
        made.module->configure_logging(log_config(level, std::min(level, impl::log_level::error)));
        impl::InternalError loaded = load_writer_settings(writer, opts.settings_file);
        made.module->configure_logging(log_config(level, level));
        if (!loaded.is_success()) {
            return loaded;
        }
    }
    if (auto set = apply_writer_settings(writer, opts.settings); !set.is_success()) {
        return set;
    }
    if (opts.print_settings) {
        auto text = saved_writer_settings(writer);
        if (!text) {
            return std::move(text.error());
        }
        // A failed write of the settings ends the run before any recording starts.
        if (const int failed = print(out, "{}\n", *text)) {
            return output_failed(failed);
        }
    }
    return impl::InternalError::success();
}

} // namespace

// Chooses one of three paths: the format list, the writer's settings alone when no output is
// named, or a recording. Every error is reported on `err` before the non-zero status is returned.
int run(const options& opts, const io& streams)
{
    if (opts.list_formats) {
        if (const int failed = list_formats(streams.out)) {
            report(streams.err, output_failed(failed));
            return 1;
        }
        return 0;
    }
    if (opts.output.empty()) {
        auto writer = create_writer(opts);
        // A failed load or create is reported the same way as a failed configuration.
        impl::InternalError done = writer ? configure_writer(*writer, opts, streams.out) : std::move(writer.error());
        if (!done.is_success()) {
            report(streams.err, done);
            return 1;
        }
        return 0;
    }
    const ImageType type{opts.pixel_format, opts.width, opts.height};
    // A pool of two buffers of the frame's type; its buffer size is also the size of one raw
    // frame.
    auto pool = BufferPool::create(type, 2);
    if (!pool) {
        report(streams.err, pool.error());
        return 1;
    }
    // Opened before the module is loaded, so a bad raw file or an unsupported pattern format fails
    // without loading it.
    auto source = frame_source::open(opts, pool->buffer_size());
    if (!source) {
        report(streams.err, source.error());
        return 1;
    }

    auto made = create_writer(opts);
    if (!made) {
        report(streams.err, made.error());
        return 1;
    }
    if (auto configured = configure_writer(*made, opts, streams.out); !configured.is_success()) {
        report(streams.err, configured);
        return 1;
    }
    const std::shared_ptr<vidwrite::IVideoWriter>& writer = made->writer;

    writer_clock clock;
    // begin_file's time counts toward the summary's rate, as do add_frame's and finish_file's.
    if (auto begun = clock.time([&] { return writer->begin_file(opts.output, type, opts.fps); });
        !begun.is_success()) {
        report(streams.err, begun);
        return 1;
    }
    progress_line progress{streams.progress, source->frames()};
    uint64_t written = 0;
    impl::InternalError failure = impl::InternalError::success();
    // The stop flag is checked only before each frame, so a signal lets the frame under way reach
    // the writer before the loop ends.
    while (written < source->frames() && !(streams.stop != nullptr && *streams.stop != 0)) {
        LockedBuffer frame = pool->acquire();
        // An empty LockedBuffer means no buffer of the pool was free.
        if (!frame) {
            failure = host_error(error_code::failure, "The writer kept every frame buffer locked");
            break;
        }
        if (failure = source->fill(*frame, written); !failure.is_success()) {
            break;
        }
        impl::ImageBuffer* handed = frame.hand_over();
        if (failure = clock.time([&] { return writer->add_frame(handed); }); !failure.is_success()) {
            break;
        }
        // written counts the frames the writer accepted, and is also the next frame's index for
        // fill.
        progress.update(++written);
    }
    progress.update(written, true);
    // The loop ends short with no failure only when the stop flag was set, so here stop is
    // non-null and holds a signal's number.
    const bool stopped = written < source->frames() && failure.is_success();

    // Finishing also after a failed frame keeps the frames written before it readable.
    impl::InternalError finished = clock.time([&] { return writer->finish_file(); });
    // A failed frame is reported before finish_file's own error, but only a failed finish returns
    // 1 at once, even after a stop.
    if (!failure.is_success()) {
        report(streams.err, failure);
    }
    if (!finished.is_success()) {
        report(streams.err, finished);
        return 1;
    }
    // A stop gives 128 plus the signal's number, 130 for SIGINT (2); otherwise 0, or 1 after a
    // failed frame.
    int status = stopped ? 128 + *streams.stop : failure.is_success() ? 0 : 1;
    // Standard output holds the settings alone when they were printed.
    if (opts.print_settings) {
        // A failure to write the summary to standard error changes nothing.
        print_summary(streams.err, opts, written, clock.seconds());
    } else if (const int failed = print_summary(streams.out, opts, written, clock.seconds())) {
        report(streams.err, output_failed(failed));
        // A failed summary turns success into 1 but leaves 130 or 1 as they are.
        status = status != 0 ? status : 1;
    }
    if (stopped) {
        print(streams.err, "stopped after {} of {} frames\n", written, source->frames());
    }
    return status;
}

namespace {

// Set by the signal handler to the signal's number and read by run's frame loop through io::stop;
// 0 means keep recording.
volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int signal_number)
{
    // Stores the number and nothing else: assigning a volatile sig_atomic_t is what a handler may
    // do.
    stop_requested = signal_number;
}

// Interrupted reads and writes resume: the recording goes on to the end of its frame.
void stop_on(int signal_number)
{
    // sa_mask is empty, so no other signal is blocked while the handler runs; a later signal
    // overwrites the earlier one's number.
    struct sigaction action{};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

bool is_open(int descriptor)
{
    // F_GETFD fails on a descriptor that is not open; nothing else of the descriptor is checked.
    return ::fcntl(descriptor, F_GETFD) != -1;
}

// Standard output carries only what the recorder was asked to print (the settings as JSON, the
// summary, the list of formats). The module's node map writes its diagnostics to standard
// output, through a sink that nothing the module offers a host can replace: so the recorder
// prints through a copy of standard output, above the standard descriptors, and points standard
// output itself at standard error. When the copy fails, it keeps standard output as it is.
// Returns the stream to print to; null when standard output is closed.
std::FILE* keep_standard_output()
{
    // A closed standard error becomes /dev/null, which drops the diagnostics as a closed
    // descriptor would, keeps them from standard output, and keeps the AVI file off descriptor 2.
    if (!is_open(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0 && null != STDERR_FILENO) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    std::FILE* out = nullptr;
    if (is_open(STDOUT_FILENO)) {
        // The copy gets the lowest free descriptor from 3 up and close-on-exec, so it is never one
        // of 0 to 2 and the dup2 below cannot replace it.
        const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        out = copy < 0 ? nullptr : ::fdopen(copy, "w");
        if (out == nullptr) {
            if (copy >= 0) {
                ::close(copy);
            }
            // Without a usable copy, standard output is left in place and printed to directly.
            return stdout;
        }
    }
    // From here the module's writes to standard output reach standard error.
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        if (out != nullptr) {
            std::fclose(out);
            return stdout;
        }
        // Standard output was closed and could not be redirected, so there is nowhere to print.
        return nullptr;
    }
    // Unbuffered as standard error is, so that the lines of both keep their order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // argv[0] is skipped; the views point into argv, which outlives the parse.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto opts = parse_command_line(args);
    if (!opts) {
        // Usage errors go to standard error with status 2, before any handler or redirection is
        // set up.
        print(stderr, "zt5avi-record: {}\nTry 'zt5avi-record --help'.\n", opts.error());
        return 2;
    }
    if (opts->help) {
        // Help goes to the real standard output, as keep_standard_output has not run yet.
        if (const int failed = write_text(stdout, usage_text())) {
            report(stderr, output_failed(failed));
            return 1;
        }
        return 0;
    }
    // Ctrl-C, a termination request and a closed terminal end the recording with a finished file.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        stop_on(signal_number);
    }
    std::FILE* out = keep_standard_output();
    // The progress line goes to standard error only when it is a terminal; the stop flag is the
    // one the handlers above set.
    return run(*opts, io{out, stderr, isatty(fileno(stderr)) != 0 ? stderr : nullptr, &stop_requested});
}

} // namespace zt5::host::recorder
