// The writer's settings saved and loaded through its property map, as a host does, and through
// the recorder program's --settings and --print-settings.
#include "avi_test_support.h"
#include "module_test_support.h"

#include <genicam/nodes.h>
#include <img/pfnc.h>
#include <zt5/property_map.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zt5::test {
namespace {

using json = nlohmann::json;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The exact text a fresh writer's map serializes to: members in alphabetical order, two-space
// indentation and no final newline. The recorder's --print-settings prints the same text followed
// by one newline.
const char* const idle_text = R"({
  "StoreBayerRawDataAsMonochrome": false,
  "UncompressedFormat": "Auto"
})";

// Copies the serialized bytes into a string unchanged. When serialization fails, the failure is
// recorded and an empty string is returned, so the caller's comparison fails as well instead of
// reading an empty result.
std::string saved_text(c_interface::IPropertyMap& map)
{
    const auto bytes = map.serialize_bytes();
    EXPECT_TRUE(bytes);
    return bytes ? std::string(reinterpret_cast<const char*>((*bytes)->value.data()), (*bytes)->value.size()) : "";
}

// Does the same through serialize_json, returning a null json value after a recorded failure,
// which no expected object equals.
json saved_value(c_interface::IPropertyMap& map)
{
    const auto value = map.serialize_json();
    EXPECT_TRUE(value);
    return value ? (*value)->value : json{};
}

using setting_values = std::pair<std::string, bool>;
// The values settings_of reads from a fresh writer: the Auto entry with the Bayer setting off.
const setting_values idle_settings{"Auto", false};
const setting_values rgb24_settings{"RGB24", false};

// The two settings as the host reads them.
setting_values settings_of(c_interface::IPropertyMap& map)
{
    auto* format = static_cast<GenICam::IEnumeration*>(map.find_node("UncompressedFormat"));
    auto* mono = static_cast<GenICam::IBoolean*>(map.find_node("StoreBayerRawDataAsMonochrome"));
    // With no entry selected the name read is "?", which no expected entry name equals; a failed
    // read of the boolean counts as false.
    const auto entry = format->get_selected_entry(0);
    return {entry ? std::string((*entry)->get_name()) : "?", mono->get_val(0).value_or(false)};
}

// Hands the text's bytes to the map under the source name "settings" and returns the map's result,
// whose code and message the tests compare.
impl::InternalError load_text(c_interface::IPropertyMap& map, std::string_view text)
{
    return map.deserialize_bytes(std::as_bytes(std::span(text)), "settings");
}

TEST(ModulePersistence, SavedSettingsWhileIdleAndWhileAFileIsOpen)
{
    auto writer = new_writer();
    const auto map = writer->property_map();
    // A fresh writer saves its defaults, and the byte form and the json form agree.
    EXPECT_EQ(saved_text(*map), idle_text);
    EXPECT_EQ(saved_value(*map), json::parse(idle_text));

    // Members may arrive in any order; the saved text still lists them sorted.
    ASSERT_TRUE(load_text(*map, R"({"UncompressedFormat":"Y800","StoreBayerRawDataAsMonochrome":true})").is_success());
    const std::string changed = "{\n  \"StoreBayerRawDataAsMonochrome\": true,\n  \"UncompressedFormat\": \"Y800\"\n}";
    EXPECT_EQ(saved_text(*map), changed);

    // Both settings are locked by the writer's own lock while a file is open: nothing is saved.
    scratch_dir dir;
    const ImageType mono{img::pfnc_from_name("Mono8"), 32, 16};
    ASSERT_TRUE(writer->begin_file(dir.path() / "open.avi", mono, 25).is_success());
    EXPECT_EQ(saved_text(*map), "{}");
    EXPECT_EQ(saved_value(*map), json::object());
    // Finishing the file unlocks the settings, and they come back with the values loaded before
    // the file opened, not the defaults.
    ASSERT_TRUE(writer->finish_file().is_success());
    EXPECT_EQ(saved_text(*map), changed);
}

TEST(ModulePersistence, RefusedValuesChangeNothing)
{
    // Each pair is a text to load and the part the error quotes as not set. Every member here is
    // refused, so both parts are equal: an entry the module refuses, an entry name in the wrong
    // case, values of the wrong json type, a member the map does not have, and top-level values
    // that are no object.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"UncompressedFormat":"YUY2"})", R"({"UncompressedFormat":"YUY2"})"},
        {R"({"UncompressedFormat":"rgb24"})", R"({"UncompressedFormat":"rgb24"})"},
        {R"({"UncompressedFormat":2})", R"({"UncompressedFormat":2})"},
        {R"({"StoreBayerRawDataAsMonochrome":1})", R"({"StoreBayerRawDataAsMonochrome":1})"},
        {R"({"StoreBayerRawDataAsMonochrome":"true"})", R"({"StoreBayerRawDataAsMonochrome":"true"})"},
        {R"({"FrameRate":25})", R"({"FrameRate":25})"},
        {R"(["UncompressedFormat","RGB24"])", R"(["UncompressedFormat","RGB24"])"},
        {R"("RGB24")", R"("RGB24")"},
    };
    auto writer = new_writer();
    const auto map = writer->property_map();
    for (const auto& [text, left] : refused) {
        SCOPED_TRACE(text);
        // Loading from bytes and loading from an already parsed json value must fail alike, with
        // code 34 and the same message.
        for (const auto& result : {load_text(*map, text), map->deserialize_json(json::parse(text), "settings")}) {
            EXPECT_EQ(result.code(), 34);
            EXPECT_EQ(result.message(), "Not all settings could be set. Properties not set: '" + left + "'");
        }
        // A refused load leaves every setting as it was, here the idle values.
        EXPECT_EQ(settings_of(*map), idle_settings);
    }

    // A trailing comma is not json. The bytes fail to parse with code 21 rather than the 34 of a
    // refused member, and again nothing changes.
    const auto not_json = load_text(*map, R"({"UncompressedFormat":"RGB24",})");
    EXPECT_EQ(not_json.code(), 21);
    EXPECT_THAT(not_json.message(), HasSubstr("Invalid data format ([json.exception.parse_error.101]"));
    EXPECT_EQ(settings_of(*map), idle_settings);
}

TEST(ModulePersistence, LoadingWhileAFileIsOpen)
{
    scratch_dir dir;
    auto writer = new_writer();
    const auto map = writer->property_map();
    // RGB24 is chosen before the file opens, so the open file stores Mono8 frames as RGB24.
    ASSERT_TRUE(load_text(*map, R"({"UncompressedFormat":"RGB24"})").is_success());
    const ImageType mono{img::pfnc_from_name("Mono8"), 32, 16};
    ASSERT_TRUE(writer->begin_file(dir.path() / "open.avi", mono, 25).is_success());

    // Values the locked settings hold already count as loaded; others are refused.
    EXPECT_TRUE(load_text(*map, R"({"UncompressedFormat":"RGB24","StoreBayerRawDataAsMonochrome":false})")
                    .is_success());
    // Only the member whose value differs from the locked one is quoted as not set. The
    // StoreBayerRawDataAsMonochrome member matches its locked value and is accepted.
    const auto refused = load_text(*map, R"({"UncompressedFormat":"Y800","StoreBayerRawDataAsMonochrome":false})");
    EXPECT_EQ(refused.code(), 34);
    EXPECT_EQ(refused.message(), R"(Not all settings could be set. Properties not set: '{"UncompressedFormat":"Y800"}')");
    EXPECT_EQ(settings_of(*map), rgb24_settings);

    ASSERT_TRUE(writer->add_frame_copy(*pattern_frame(mono, 0)).is_success());
    ASSERT_TRUE(writer->finish_file().is_success());
    // 24 bits a pixel shows the file kept RGB24, although the frames are Mono8.
    EXPECT_EQ(walk_avi(read_all(dir.path() / "open.avi")).headers.bit_count, 24);
    // After finish_file the settings are free again, so the same member that was refused now
    // loads.
    EXPECT_TRUE(load_text(*map, R"({"UncompressedFormat":"Y800"})").is_success());
}

TEST(ModulePersistence, ChunkBindingOnTheWritersMap)
{
    // The settings' description has no chunk ports: blocks are passed over, the buffer is held
    // until the next call.
    auto writer = new_writer();
    const auto map = writer->property_map();
    const ImageType mono{img::pfnc_from_name("Mono8"), 8, 8};
    host::BufferRef buffer = pattern_frame(mono, 0);
    // One chunk with id 0x1234 over the first 4 bytes of the frame's own data.
    const std::vector<impl::ImageBufferChunk> chunks{{0x1234, buffer->data(), 4, false}};
    buffer->set_chunks(chunks);
    ZT5_IMAGE_BUFFER handle{buffer.get()};
    EXPECT_TRUE(map->connect_chunks(&handle, false).is_success());
    EXPECT_EQ(buffer->lock_count.load(), 1);
    // Binding nothing releases the buffer held since the previous call, so its lock count goes
    // back to 0.
    EXPECT_TRUE(map->connect_chunks(nullptr, false).is_success());
    EXPECT_EQ(buffer->lock_count.load(), 0);
}

// --- the recorder program --------------------------------------------------------------------

std::string recorder(const std::string& args, int& status)
{
    // Runs the recorder with standard error merged into standard output, so the returned text
    // holds both in the order written. The exit status goes to `status`.
    std::string output;
    status = run_command(fmt::format("'{}' {} 2>&1", ZT5_RECORDER_PATH, args), output);
    return output;
}

struct streams
{
    // Stays -1 until run_command sets it.
    int status = -1;
    std::string out;
    std::string err;
};

std::string text_of(const std::filesystem::path& file)
{
    // The file's bytes as text, unchanged; used for the files given to the recorder as its
    // standard streams.
    const auto bytes = read_all(file);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The recorder's standard output and standard error apart.
streams recorder_streams(const std::string& args)
{
    // The directory holding the standard-error file is removed when this function returns, so that
    // file is read into the result first.
    scratch_dir dir;
    const auto err = dir.path() / "stderr";
    streams result;
    result.status = run_command(fmt::format("'{}' {} 2>'{}'", ZT5_RECORDER_PATH, args, err.string()), result.out);
    result.err = text_of(err);
    return result;
}

void write_text(const std::filesystem::path& file, std::string_view text)
{
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream out(file, std::ios::binary);
    out << text;
}

TEST(Recorder, PrintsAndLoadsSettingsThroughThePropertyMap)
{
    scratch_dir dir;
    int status = -1;
    // Printing alone succeeds and ends the saved text with exactly one newline.
    EXPECT_EQ(recorder("--print-settings", status), std::string(idle_text) + "\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recorder("--uncompressed-format Y800 --store-bayer-as-mono --print-settings", status),
              "{\n  \"StoreBayerRawDataAsMonochrome\": true,\n  \"UncompressedFormat\": \"Y800\"\n}\n");

    // What one run prints, another loads.
    const auto settings = dir.path() / "settings.json";
    // The output captured here includes standard error, so loading it back also shows that the run
    // printed nothing but settings.
    const std::string saved = recorder("--uncompressed-format RGB32 --print-settings", status);
    ASSERT_EQ(status, 0) << saved;
    write_text(settings, saved);
    const auto avi = dir.path() / "loaded.avi";
    const std::string loaded =
        recorder(fmt::format("--settings '{}' -f Mono8 -s 64x48 -n 2 '{}'", settings.string(), avi.string()), status);
    EXPECT_EQ(status, 0) << loaded;
    EXPECT_THAT(loaded, HasSubstr("AVI format  RGB32"));
    EXPECT_EQ(walk_avi(read_all(avi)).headers.bit_count, 32);

    // The setting options override the file.
    EXPECT_THAT(recorder(fmt::format("--settings '{}' --uncompressed-format Y800 --print-settings", settings.string()),
                         status),
                HasSubstr("\"UncompressedFormat\": \"Y800\""));

    // A file the writer refuses: nothing is recorded.
    write_text(settings, R"({"UncompressedFormat":"YUY2"})");
    const auto refused_avi = dir.path() / "refused.avi";
    // The module refuses to select YUY2, so loading fails before recording starts: error 34 as the
    // last line on standard error, empty standard output, status 1 and no AVI file.
    const streams refused = recorder_streams(fmt::format("--settings '{}' -n 1 '{}'", settings.string(),
                                                         refused_avi.string()));
    EXPECT_THAT(refused.err, EndsWith("error 34: Not all settings could be set. Properties not set: "
                                      "'{\"UncompressedFormat\":\"YUY2\"}'\n"));
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(std::filesystem::exists(refused_avi));
}

// The node map's diagnostics go to standard error: what --print-settings prints is a settings
// file.
TEST(Recorder, StandardOutputHoldsOnlyTheSettings)
{
    scratch_dir dir;
    const auto register_file = dir.path() / "register.json";
    // Writing the register directly bypasses the enumeration's entries and sets a value that no
    // entry has.
    write_text(register_file, R"({"UncompressedFormatRegister":5})");
    const streams printed = recorder_streams(fmt::format("--settings '{}' --print-settings", register_file.string()));
    ASSERT_EQ(printed.status, 0) << printed.err;
    // Standard output must parse as json even though the node map reported a problem, because that
    // report goes to standard error.
    ASSERT_TRUE(json::accept(printed.out)) << printed.out;
    // No entry has the value 5: the enumeration is not saved, and the node map says why.
    EXPECT_EQ(json::parse(printed.out), json::parse(R"({"StoreBayerRawDataAsMonochrome":false})"));
    EXPECT_THAT(printed.err, HasSubstr("Failed to find EnumEntry corresponding to current value=5."));

    const auto saved = dir.path() / "saved.json";
    write_text(saved, printed.out);
    // Loading the printed file gives the defaults, since the register value was never saved and a
    // new run starts from Auto; this time nothing is reported.
    const streams reloaded = recorder_streams(fmt::format("--settings '{}' --print-settings", saved.string()));
    EXPECT_EQ(reloaded.status, 0) << reloaded.err;
    EXPECT_EQ(reloaded.out, std::string(idle_text) + "\n");
    EXPECT_EQ(reloaded.err, "");
}

// A refused file is reported with the module's reason for each member it could not set; the
// module's log is quiet again afterwards.
TEST(Recorder, RefusedMembersAreExplainedOnStandardError)
{
    // Each case is a settings file with one member and the module's reason for refusing it, which
    // must appear before the final error line.
    const struct
    {
        std::string text;
        std::string reason;
    } cases[] = {
        {R"({"UncompressedFormat":3})",
         "Failed to parse json value: [json.exception.type_error.302] type must be string, but is number"},
        {R"({"StoreBayerRawDataAsMonochrome":"true"})",
         "Failed to parse json value: [json.exception.type_error.302] type must be boolean, but is string"},
        {R"({"UncompressedFormat":"YUY2"})", "Failed to write YUY2 to UncompressedFormat"},
    };
    scratch_dir dir;
    const auto settings = dir.path() / "settings.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(settings, c.text);
        const streams refused = recorder_streams(fmt::format("--settings '{}' --print-settings", settings.string()));
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_THAT(refused.err, HasSubstr(c.reason));
        // The final line quotes the whole refused member, so here it equals the file's text.
        EXPECT_THAT(refused.err, EndsWith("error 34: Not all settings could be set. Properties not set: '" + c.text +
                                          "'\n"));
    }

    write_text(settings, R"({"UncompressedFormat":"RGB24"})");
    const auto avi = dir.path() / "unconvertible.avi";
    // The settings load, but BGRa8 frames cannot become RGB24. The recording fails as it begins,
    // and error 8 is the only text on standard error.
    const streams failed = recorder_streams(fmt::format("--settings '{}' -f BGRa8 -n 1 '{}'", settings.string(),
                                                        avi.string()));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "error 8: Unable to convert from buffer pixel format to the selected AVI format.\n");
}

// Each case runs the recorder as its own process with the shell's redirections: a failed write
// of what it prints gives one message and status 1, diagnostics never reach standard output, and
// a recording made stays finished.
TEST(Recorder, StandardStreamsClosedFullOrShared)
{
    scratch_dir dir;
    const auto avi = dir.path() / "out.avi";
    const auto out = dir.path() / "stdout";
    const auto err = dir.path() / "stderr";
    const auto refused = dir.path() / "refused.json";
    // One settings file the module refuses, used by the cases that expect a refusal.
    write_text(refused, R"({"UncompressedFormat":"YUY2"})");

    const std::string record = fmt::format("-f Mono8 -s 64x48 -n 3 '{}'", avi.string());
    const std::string refuse = fmt::format("--settings '{}'", refused.string());
    const std::string to_out = fmt::format(" >'{}'", out.string());
    const std::string to_err = fmt::format(" 2>'{}'", err.string());
    // The two messages for a failed write. ">&-" closes the stream, so writing fails with a bad
    // file descriptor; /dev/full opens but fails every write for lack of space.
    const std::string closed = "error 201: Cannot write to standard output: Bad file descriptor\n";
    const std::string full = "error 201: Cannot write to standard output: No space left on device\n";
    // What standard error holds for a refused settings file: the module's reason somewhere, then
    // the error 34 line last.
    const auto refusal = AllOf(HasSubstr("Failed to write YUY2 to UncompressedFormat"),
                               EndsWith("error 34: Not all settings could be set. Properties not set: "
                                        "'{\"UncompressedFormat\":\"YUY2\"}'\n"));
    // A case's `redirections` follow its arguments on the shell command line, and `status` is the
    // exit status expected.
    const struct
    {
        const char* what;
        std::string args;
        std::string redirections;
        int status;
        ::testing::Matcher<std::string> out; // what the file given as standard output holds
        ::testing::Matcher<std::string> err;
        // Whether the AVI file must exist and walk as a finished recording of 3 frames; false
        // means it must not exist at all.
        bool recorded;
    } cases[] = {
        {"closed standard output while recording", record, " >&-" + to_err, 1, "", closed, true},
        {"full standard output while recording", record, " >/dev/full" + to_err, 1, "", full, true},
        {"full standard output with --print-settings", "--print-settings", " >/dev/full" + to_err, 1, "", full,
         false},
        {"--print-settings while recording", "--print-settings " + record, to_out + to_err, 0,
         std::string(idle_text) + "\n", StartsWith("recorded    3 frames of Mono8 64 x 48 at 30 fps"), true},
        {"closed standard error with a refused settings file", refuse + " --print-settings", to_out + " 2>&-", 1,
         "", "", false},
        {"closed standard output with a refused settings file", refuse + " " + record, " >&-" + to_err, 1, "",
         refusal, false},
        {"--help into a closed standard output", "--help", " >&-" + to_err, 1, "", closed, false},
        {"--list-formats into a full standard output", "--list-formats", " >/dev/full" + to_err, 1, "", full, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the previous case are removed, so each check sees only what this run
        // wrote.
        for (const auto& file : {avi, out, err}) {
            std::filesystem::remove(file);
        }
        std::string ignored;
        // The captured text is ignored: each case redirects or closes the streams itself.
        const int status = run_command(fmt::format("'{}' {}{}", ZT5_RECORDER_PATH, c.args, c.redirections), ignored);
        EXPECT_EQ(status, c.status);
        EXPECT_THAT(text_of(out), c.out);
        EXPECT_THAT(text_of(err), c.err);
        if (!c.recorded) {
            EXPECT_FALSE(std::filesystem::exists(avi));
            continue;
        }
        // A finished recording walks without problems and counts 3 frames, even when the run ended
        // with status 1.
        const avi_walk walk = walk_avi(read_all(avi));
        EXPECT_THAT(walk.problems, ::testing::IsEmpty());
        EXPECT_EQ(walk.headers.dmlh_total_frames, 3u);
    }
}

} // namespace
} // namespace zt5::test
