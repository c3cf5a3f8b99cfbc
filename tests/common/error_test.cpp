/*
 * Checks the error record InternalError and the helpers around it. make_error and make_unexpected
 * are checked for the exact log line they write to the internal logger. wrap_error, clone and move
 * are checked for the contexts, copies and moved-from states they leave. The record's byte layout
 * as the host reads it is checked, along with the tables that map GenICam and GenTL values to
 * codes, names and default texts. short_function_name is checked on GCC and MSVC signatures. Tests
 * that look at the log create a log_capture before raising the error, because the capture sets up
 * logging to its file and the error is written at the moment it is made.
 */
#include "log_capture.h"

#include <common/error.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zt5::impl {
namespace {

// Builds the exact line: logger name and level in fixed-width brackets, the file name
// right-aligned in 28 characters and the line number left-aligned in 4, then the short function
// name and the message.
std::string expected_line(int line, std::string_view function, std::string_view message)
{
    return fmt::format("[zt5  internal][  error][{:>28}:{:<4}] {}: {}\n", "error_test.cpp", line, function, message);
}

TEST(InternalError, LogsOneExactLineOnTheInternalLogger)
{
    test::log_capture log;
    // make_error records the line of its own call, so it must stay directly below this line.
    const int line = __LINE__ + 1;
    auto e = make_error(error_code::write_failed, "Failed to write file");
    EXPECT_EQ(e.code(), 201);
    EXPECT_EQ(e.level(), log_level::error);
    EXPECT_EQ(e.message(), "Failed to write file");
    EXPECT_EQ(log.text(), expected_line(line, "TestBody", "Failed to write file"));
    // The record holds the full signature of the raising function.
    EXPECT_NE(e.function().find("TestBody()"), std::string_view::npos);
    // The log shows "TestBody" while function() keeps the full signature, which must therefore be
    // longer.
    EXPECT_GT(e.function().size(), std::strlen("TestBody"));
}

// Code 0 drops its message and gets level off. Code 9 keeps its message but is not logged, and
// wrapping it neither logs nor changes the code.
TEST(InternalError, CodesZeroAndNineAreNeverLogged)
{
    test::log_capture log;
    auto ok = make_error(0, "dropped");
    EXPECT_EQ(ok.code(), 0);
    EXPECT_EQ(ok.message(), "");
    EXPECT_EQ(ok.level(), log_level::off);
    auto nine = make_error(9, "kept");
    EXPECT_EQ(nine.code(), 9);
    EXPECT_EQ(nine.message(), "kept");
    auto wrapped = wrap_error(nine, "ctx");
    EXPECT_EQ(wrapped.code(), 9);
    EXPECT_EQ(log.text(), "");
}

// Each capture sets only the internal level: off and critical hide make_error's line, error shows
// it, so errors are logged at level error.
TEST(InternalError, LevelGateOfTheInternalLogger)
{
    {
        test::log_capture off(log_level::off);
        auto e = make_error(1, "x");
        EXPECT_EQ(off.text(), "");
    }
    {
        test::log_capture critical(log_level::critical);
        auto e = make_error(1, "x");
        EXPECT_EQ(critical.text(), "");
    }
    {
        test::log_capture error(log_level::error);
        auto e = make_error(1, "x");
        EXPECT_NE(error.text().find("TestBody: x"), std::string::npos);
    }
}

// After shutdown_logging no logger exists, yet make_error still returns its code and message.
TEST(InternalError, WithoutLoggersErrorsAreStillMade)
{
    shutdown_logging();
    auto e = make_error(7, "no logger");
    EXPECT_EQ(e.code(), 7);
    EXPECT_EQ(e.message(), "no logger");
}

TEST(InternalError, SuccessCloneAndMove)
{
    // A default record is a success: code 0 and an empty function.
    InternalError def;
    EXPECT_EQ(def.code(), 0);
    EXPECT_EQ(def.level(), 6);
    EXPECT_TRUE(def.function().empty());

    test::log_capture log;
    auto e = make_error(3, "begin_file not called");
    const auto logged = log.text();
    // clone copies the message into its own storage (the data pointers differ) and writes no log
    // line.
    auto copy = e.clone();
    EXPECT_EQ(log.text(), logged);  // cloning logs nothing
    EXPECT_EQ(copy.code(), 3);
    EXPECT_EQ(copy.function(), e.function());
    EXPECT_EQ(copy.message(), e.message());
    EXPECT_NE(copy.message().data(), e.message().data());

    // Moving leaves the source with code 0 and still usable; move assignment back restores code 3.
    InternalError moved{std::move(e)};
    EXPECT_EQ(moved.code(), 3);
    EXPECT_EQ(e.code(), 0);  // NOLINT(bugprone-use-after-move): a moved-from value stays queryable
    e = std::move(moved);
    EXPECT_EQ(e.code(), 3);
    EXPECT_EQ(moved.code(), 0);  // NOLINT(bugprone-use-after-move)
}

// The host reads the record by its layout: code, the signature as pointer and then length,
// message, level.
TEST(InternalError, RecordHoldsTheSignaturePointerBeforeItsLength)
{
    static const char signature[] = "void f()";
    // Offsets 8 and 16 assume 8-byte pointers: the 32-bit code is padded to 8 bytes, then come the
    // signature's pointer and its length.
    const InternalError::Impl record{201, {signature, sizeof signature - 1}, "m", 4};
    const auto* bytes = reinterpret_cast<const std::byte*>(&record);
    const char* pointer = nullptr;
    uint64_t length = 0;
    std::memcpy(&pointer, bytes + 8, sizeof pointer);
    std::memcpy(&length, bytes + 16, sizeof length);
    EXPECT_EQ(pointer, signature);
    EXPECT_EQ(length, sizeof signature - 1);
}

TEST(InternalError, MakeUnexpectedCarriesTheError)
{
    // make_unexpected converts to expected of any value type, void included, and takes literals as
    // well as std::string.
    std::expected<int, InternalError> r = make_unexpected(39, "The passed buffer does not match the image type of the video file");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), 39);
    std::expected<void, InternalError> s = make_unexpected(8, std::string{"Unable to decide AVI format for pixel format."});
    EXPECT_EQ(s.error().message(), "Unable to decide AVI format for pixel format.");
}

// A separately named function, so that wrap_error records "raise_in_f" as the raising function.
void raise_in_f(InternalError& out, const InternalError& inner)
{
    out = wrap_error(inner, "y");
}

TEST(InternalError, WrapErrorAddsContextAndKeepsTheShortName)
{
    test::log_capture log;
    InternalError out;
    // Wrapping a success gives a success and logs nothing.
    raise_in_f(out, InternalError::success());
    EXPECT_EQ(out.code(), 0);
    EXPECT_EQ(log.text(), "");

    InternalError inner{202, "sig", "x", 4};
    raise_in_f(out, inner);
    EXPECT_EQ(out.code(), 202);
    // The message becomes "function: context (inner message)", and the inner record's function
    // "sig" is replaced by the wrapper's short name.
    EXPECT_EQ(out.message(), "raise_in_f: y (x)");
    EXPECT_EQ(out.function(), "raise_in_f");
    // Logged unchanged, without a second prefix.
    EXPECT_NE(log.text().find("] raise_in_f: y (x)\n"), std::string::npos);
}

// -1011 maps to code 27 with the standard text "Timeout". A context is put in front with ": ", a
// non-empty own text replaces the standard text, and value 0 gives code 0 whatever its text.
TEST(InternalError, GentlErrors)
{
    test::log_capture log;
    auto e = make_gentl_error({-1011, ""}, "");
    EXPECT_EQ(e.code(), 27);
    EXPECT_EQ(e.message(), "Timeout");
    EXPECT_EQ(e.function(), "TestBody");
    auto c = make_gentl_error({-1011, ""}, "c");
    EXPECT_EQ(c.message(), "c: Timeout");
    auto m = make_gentl_error({-1010, "disk gone"}, "c");
    EXPECT_EQ(m.code(), 6);
    EXPECT_EQ(m.message(), "c: disk gone");
    EXPECT_EQ(make_gentl_error({0, "ignored"}, "c").code(), 0);
    EXPECT_EQ(gentl_error_text({-1016, ""}), "Buffer too small");
    EXPECT_EQ(gentl_error_text({-1016, "own"}), "own");
}

// Values not listed, such as 1 and 0xFFFFFFFF, fall to 102; 0 stays 0.
TEST(ErrorMapping, GenicamValuesToCodes)
{
    struct row { uint32_t value; int32_t code; };
    const std::vector<row> rows{
        {0, 0},           {0x80000003, 13}, {0x80000004, 107}, {0x80000005, 106},
        {0x80000010, 50}, {0x80000102, 108}, {0x80000110, 108}, {0x80000112, 106},
        {0x80000113, 106}, {0x80000114, 108}, {0x80000116, 109}, {0x80000117, 108},
        {0x80000111, 102}, {0x80000115, 102}, {0x80000001, 102}, {1, 102}, {0xFFFFFFFF, 102},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(map_genicam_error(r.value), r.code) << std::hex << r.value;
        // The std::error_code overload must give the same code as the raw value cast to int.
        EXPECT_EQ(map_genicam_error(std::error_code(static_cast<int>(r.value), std::generic_category())), r.code);
    }
}

// Unknown IDs, whether below the range, above it or positive, get the name "Unknown Error ID: n"
// and code 6.
TEST(ErrorMapping, GentlValuesNamesAndCodes)
{
    struct row { int32_t value; const char* name; int32_t code; };
    const std::vector<row> rows{
        {0, "No Error", 0},
        {-1001, "Generic Error", 6},
        {-1002, "GCInitLib was not called", 2},
        {-1003, "Function is not implemented", 6},
        {-1004, "Resource in use", 6},
        {-1005, "Access Denied", 6},
        {-1006, "Invalid Handle", 6},
        {-1007, "Invalid ID specified", 6},
        {-1008, "No Data", 6},
        {-1009, "Invalid Parameter", 2},
        {-1010, "IO Error", 6},
        {-1011, "Timeout", 27},
        {-1012, "Operation Aborted", 6},
        {-1013, "Invalid Buffer", 6},
        {-1014, "Not Available", 6},
        {-1015, "Invalid Address", 6},
        {-1016, "Buffer too small", 2},
        {-1017, "Invalid Index", 2},
        {-1018, "Error parsing chunk data", 6},
        {-1019, "Invalid Value specified", 6},
        {-1020, "Resource Exhausted", 6},
        {-1021, "Out of memory", 4},
        {-1022, "Busy", 6},
        {-1023, "Ambiguous", 6},
        {-1000, "Unknown Error ID: -1000", 6},
        {-1024, "Unknown Error ID: -1024", 6},
        {-10000, "Unknown Error ID: -10000", 6},
        {5, "Unknown Error ID: 5", 6},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(gentl_error_name(r.value), r.name);
        EXPECT_EQ(map_gentl_error(r.value), r.code) << r.value;
    }
}

// Code 0 has an empty text; codes without a text, negative ones included, give "No message, code
// n".
TEST(ErrorMapping, DefaultMessages)
{
    struct row { int32_t code; const char* text; };
    const std::vector<row> rows{
        {0, ""},
        {1, "Unknown error"},
        {5, "Library not initialized. Call zt5_init_library() before any other function."},
        {13, "The device has become invalid (e.g. it was unplugged)"},
        {38, "The operation is not available unless the sink is connected"},
        {40, "The sink is already attached to a grabber"},
        {50, "The passed buffer was too small to receive the available data"},
        {201, "No message, code 201"},
        {-3, "No message, code -3"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(default_error_message(r.code), r.text);
    }
}

// The return type, calling convention, namespace and class qualifiers and the parameter list are
// stripped. Without parentheses the last qualified part or the last word is kept, and an empty
// signature stays empty.
TEST(ShortFunctionName, GccAndMsvcSignatures)
{
    struct row { const char* signature; const char* name; };
    const std::vector<row> rows{
        {"class std::expected<void,struct zt5::impl::InternalError> __cdecl zt5::impl::write_file(const class "
         "std::filesystem::path &,class std::span<enum std::byte const ,-1>)",
         "write_file"},
        {"struct zt5::impl::InternalError __cdecl AviFileStream::do_fwrite(const void *,unsigned __int64,unsigned "
         "__int64,struct _iobuf *)",
         "do_fwrite"},
        {"int __cdecl ns::cls::fn(int)", "fn"},
        {"int __cdecl fn(void)", "fn"},
        {"std::expected<void, zt5::impl::InternalError> zt5::impl::write_file(const std::filesystem::__cxx11::path&, "
         "std::span<const std::byte>)",
         "write_file"},
        {"virtual void Suite_Case_Test::TestBody()", "TestBody"},
        {"fn()", "fn"},
        {"ns::no_parens", "no_parens"},
        {"int value", "value"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(short_function_name(r.signature), r.name) << r.signature;
    }
}

} // namespace
} // namespace zt5::impl
