// Hostile texts loaded into a writer's settings: each keeps the loading rules (the rules the
// fuzzing harness checks) and gives its code.

#include "property_map/load_rules.h"

#include <videowriter_avi/AviWriter.h>
#include <videowriter_avi/AviWriterSettings.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zt5::test {
namespace {

// Builds a writer over fresh settings, locked as asked. check_load_rules is handed this function
// to make each writer it needs, and the table's code check calls it unlocked.
std::shared_ptr<c_interface::IPropertyMap> writer_map(bool locked)
{
    auto settings = std::make_shared<vidwrite::AviWriterSettings>();
    settings->set_params_locked(locked);
    return std::make_shared<vidwrite::AviWriter>(settings);
}

// `inner` inside `depth` pairs of `open` and `close`.
std::string nested(std::string_view open, std::string_view close, size_t depth, std::string_view inner = {})
{
    // For example, nested("[", "]", 2, "1") gives "[[1]]"; with no inner text, only the brackets
    // remain.
    std::string text;
    for (size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

std::string many_members(size_t count)
{
    // many_members(3) gives {"m0":0,"m1":1,"m2":2}, and a count of 0 gives {}.
    std::string text = "{";
    for (size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

TEST(SettingsText, HostileTextsKeepTheRules)
{
    // A row marked `any` is checked only against the loading rules; the table fixes no code for
    // it.
    constexpr int any = -1;  // the rules alone
    const struct
    {
        const char* what;
        std::string text;
        // The code an unlocked writer's deserialize_bytes must return for the text, or `any`.
        int code;
    } rows[] = {
        {"empty", "", 21},
        {"blanks", " \n\t ", 21},
        {"a byte-order mark before the object", "\xEF\xBB\xBF{\"UncompressedFormat\":\"Y800\"}", 0},
        {"a zero byte after the object", std::string("{}\0{,", 5), 21},
        {"a setting and a zero byte", std::string("{\"UncompressedFormat\":\"Y800\"}\0", 30), 21},
        {"a comment", "{\"UncompressedFormat\":\"Y800\"}//", 21},
        {"text that is not UTF-8", "{\"UncompressedFormat\":\"\xff\"}", 21},
        {"a lone surrogate", R"({"UncompressedFormat":"\ud800"})", 21},
        {"NaN", R"({"UncompressedFormatRegister":NaN})", 21},
        {"arrays nested past the limit", nested("[", "]", 100000), 21},
        {"objects nested past the limit", nested("{\"a\":", "}", 300, "1"), 21},
        {"selector objects nested to the limit under an enumeration",
         "{\"UncompressedFormat\":" + nested("{\"Auto\":", "}", 254, "1") + "}", 34},
        {"an enumeration's own value as a selector's", R"j({"UncompressedFormat":{"(Value)":"Y800"}})j", 0},
        {"a boolean selecting an enumeration",
         R"j({"StoreBayerRawDataAsMonochrome":{"(Value)":false,"1":{"UncompressedFormat":"RGB8"}}})j", 0},
        {"the register behind the enumeration", R"({"UncompressedFormatRegister":5})", 0},
        {"a register value past int32", R"({"UncompressedFormatRegister":18446744073709551615})", any},
        {"a register value past int64", R"({"StoreBayerAsMonoRegister":-1e30})", any},
        {"the lock first, then a setting it locks",
         R"({"EncoderParamsLocked":true,"UncompressedFormat":"RGB8"})", 34},
        {"the port and the category", R"({"Encoder":1,"Root":{}})", 34},
        {"a member the same name twice", R"({"UncompressedFormat":"Y800","UncompressedFormat":"RGB8"})", 0},
        {"an array of settings", R"([{"UncompressedFormat":"Y800"}])", 34},
        {"ten thousand unknown members", many_members(10000), 34},
        {"a long string", "{\"UncompressedFormat\":\"" + std::string(1 << 20, 'x') + "\"}", 34},
    };
    // Each row is checked twice. First it goes through check_load_rules, which makes its own
    // writers. Then, unless marked `any`, it is checked for the exact code a new unlocked writer
    // gives.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows built with an explicit length keep their embedded zero bytes in the
        // std::string, so those bytes reach the loader.
        const auto text = std::as_bytes(std::span(r.text));
        EXPECT_EQ(check_load_rules(text, &writer_map), "");
        if (r.code != any) {
            EXPECT_EQ(writer_map(false)->deserialize_bytes(text, "settings").code(), r.code);
        }
    }
}

} // namespace
} // namespace zt5::test
