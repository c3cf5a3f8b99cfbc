/*
 * Checks that raw GenICam error codes become std::error_code values with fixed message texts and
 * portable std::errc conditions, and that the logging hook filters by level or by an installed
 * gate before it formats anything. The error tests build codes with make_error_code and compare
 * the category name, value, message and default_error_condition against a table. The log tests use
 * genicam_log_recorder to capture records and change the process-wide level, gate callback and
 * sink, so each test sets the state it needs. A later set_log_level call drops a gate installed by
 * set_log_callbacks.
 */
#include "log_recorder.h"

#include <genicam/error.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using GenICam::make_error_code;

// One expectation row: a raw 32-bit code, its exact message, and the std::errc it must equal, or
// nullopt when its default condition stays in the GenICam category.
struct error_case
{
    uint32_t code;
    const char* text;
    std::optional<std::errc> condition; // none: the code stays in its own category
};

TEST(GenICamErrorCategory, TextsAndConditions)
{
    // Codes that have texts come first, then values just outside each numbered run and the small
    // value 1, all of which fall back to "Unknown error".
    const error_case cases[] = {
        {0x80000001, "Generic Error", std::errc::io_error},
        {0x80000002, "Timeout", std::errc::timed_out},
        {0x80000003, "Device lost", std::errc::no_such_device},
        {0x80000004, "Not implemented", std::errc::not_supported},
        {0x80000005, "Access denied", std::errc::permission_denied},
        {0x80000006, "Out of memory", std::errc::not_enough_memory},
        {0x80000007, "Non-memory resource exhausted", std::errc::not_enough_memory},
        {0x80000008, "No data available", std::errc::not_connected},
        {0x80000010, "Buffer too small", std::errc::no_buffer_space},
        {0x80000011, "Invalid parameter", std::errc::invalid_argument},
        {0x80000012, "Invalid address", std::errc::address_not_available},
        {0x80000013, "Bad Alignment", std::errc::invalid_argument},
        {0x80000101, "Failed to fetch cached value in a 'NoCache' request", std::errc::operation_would_block},
        {0x80000102, "Index out of range", std::errc::invalid_argument},
        {0x80000103, "Failed to parse formula", std::errc::protocol_error},
        {0x80000104, "Operation failed due to an invalid document.", std::errc::protocol_error},
        {0x80000110, "Passed value is out of range of Min/Max", std::errc::result_out_of_range},
        {0x80000111, "Access failed because node was 'not-implemented' INode::is_implemented() == false",
         std::errc::not_supported},
        {0x80000112, "Writing failed because node was locked, INode::is_locked() == true",
         std::errc::permission_denied},
        {0x80000113, "Access failed because node was not available INode::is_available() == false",
         std::errc::permission_denied},
        {0x80000114, "Passed value not part of valid value set", std::errc::invalid_argument},
        {0x80000115, "Passed value is not dividable by the increment", std::errc::invalid_argument},
        {0x80000116, "Port is not bound to a memory span or an actual device port",
         std::errc::address_not_available},
        {0x80000117, "Failed to find enumeration entry for passed value", std::errc::invalid_argument},
        // Gaps and neighbours of the table have no text and no portable condition.
        {0x80000009, "Unknown error", std::nullopt},
        {0x80000100, "Unknown error", std::nullopt},
        {0x80000118, "Unknown error", std::nullopt},
        {1, "Unknown error", std::nullopt},
    };
    for (const auto& c : cases) {
        // The hex trace names a failing row by its code as written in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const std::error_code ec = make_error_code(c.code);
        EXPECT_STREQ(ec.category().name(), "GenICam Error");
        // value() is an int, so casting back to uint32_t checks that high-bit codes survive the
        // round trip.
        EXPECT_EQ(static_cast<uint32_t>(ec.value()), c.code);
        EXPECT_EQ(ec.message(), c.text);
        // error_text is checked directly as well as through message(), so both paths must give the
        // same text.
        EXPECT_EQ(GenICam::impl::error_text(c.code), c.text);
        const std::error_condition cond = ec.default_error_condition();
        if (c.condition) {
            EXPECT_EQ(cond, std::make_error_condition(*c.condition));
            // Comparing the code with the errc through == must agree with default_error_condition,
            // not just match it.
            EXPECT_TRUE(ec == *c.condition);
        } else {
            // Unmapped codes keep their own category and value as the default condition, so they
            // equal no generic errc.
            EXPECT_EQ(cond.category(), ec.category());
            EXPECT_EQ(cond.value(), ec.value());
        }
    }
}

TEST(GenICamErrorCategory, SuccessAndNamedValues)
{
    // Zero is success: it is false in a boolean test and reads "Success", and unlike unmapped
    // nonzero codes its default condition is generic value 0.
    const std::error_code ok = make_error_code(0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ok.message(), "Success");
    EXPECT_EQ(ok.default_error_condition(), std::error_condition(0, std::generic_category()));

    // The named enum value converts to an error_code equal to the raw 0x80000112 code, and its
    // category must be the single shared object, compared by address.
    const std::error_code locked = GenICam::error::node_locked;
    EXPECT_EQ(locked, make_error_code(0x80000112));
    EXPECT_EQ(&locked.category(), &GenICam::genicam_category());
}

// Counts format calls, so a test can prove that an argument never reached the formatter.
struct counted_argument
{
    static inline int formatted = 0;
};

} // namespace

// An explicit specialization of fmt::formatter must be declared in a namespace that encloses fmt,
// so the anonymous namespace is closed around it.
template <>
struct fmt::formatter<counted_argument> : fmt::formatter<std::string_view>
{
    auto format(const counted_argument&, fmt::format_context& ctx) const
    {
        // Bumps the counter and prints the fixed text "arg", so only the counter shows whether
        // formatting happened.
        ++counted_argument::formatted;
        return fmt::formatter<std::string_view>::format("arg", ctx);
    }
};

namespace {

using GenICam::impl::log;

TEST(GenICamLogHook, GateByLevel)
{
    zt5::test::genicam_log_recorder recorder; // initial state: level 2, no gate
    // Levels at or below the current level pass: with level 2, the messages at 2 and 1 are kept in
    // order and the one at 3 is dropped.
    log(2, "level {}", 2);
    log(3, "level {}", 3);
    log(1, "level {}", 1);
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"level 2", "level 1"}));
    // The recorded file must be this test file, so the hook captures the caller's location.
    EXPECT_NE(recorder.all().front().file.find("error_log_test"), std::string::npos)
        << "the location is the logging statement's own";

    recorder.clear();
    // Level 0 lets only level-0 messages through.
    GenICam::impl::set_log_level(0);
    log(1, "quiet");
    log(2, "quiet");
    EXPECT_TRUE(recorder.all().empty());
    log(0, "loud");
    EXPECT_EQ(recorder.texts(), std::vector<std::string>{"loud"});
}

TEST(GenICamLogHook, ClosedGateFormatsNothing)
{
    zt5::test::genicam_log_recorder recorder(6);
    // A gate that rejects every level must stop log before it formats the arguments, so the
    // counter stays at 0.
    GenICam::impl::set_log_callbacks(nullptr, [](int) { return false; });
    counted_argument::formatted = 0;
    log(0, "{}", counted_argument{});
    EXPECT_EQ(counted_argument::formatted, 0);

    // The gate replaces the level test; set_log_level removes it again.
    GenICam::impl::set_log_callbacks(nullptr, [](int level) { return level == 5; });
    EXPECT_TRUE(GenICam::impl::log_enabled(5));
    EXPECT_FALSE(GenICam::impl::log_enabled(1));
    // After set_log_level(2) the gate is gone, and the plain level test applies again.
    GenICam::impl::set_log_level(2);
    EXPECT_TRUE(GenICam::impl::log_enabled(1));
    EXPECT_FALSE(GenICam::impl::log_enabled(5));
}

TEST(GenICamLogHook, DefaultSinkWritesThreeLineFeeds)
{
    // A null sink selects the default stdout writer, and the info threshold admits level 2 but not
    // level 3.
    GenICam::impl::set_log_sink(nullptr, GenICam::impl::log_level_info);
    testing::internal::CaptureStdout();
    log(2, "{}", "abc");
    log(3, "hidden");
    // Flush so that buffered output reaches the capture before it is read.
    std::fflush(stdout);
    // The default sink's output for "abc" is exactly the text followed by three line feeds, and
    // the level-3 call adds nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc\n\n\n");
}

} // namespace
