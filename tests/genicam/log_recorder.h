/*
 * Routes the GenICam log output into a shared static list for as long as one recorder lives. The
 * constructor clears the list and installs record as the sink at the given level. The destructor
 * removes the sink and restores info level. Because the list and the sink are shared, a second
 * recorder clears the first one's messages, and its destructor ends recording for both.
 */
#pragma once
// Records what the GenICam layers log, for the duration of one test.

#include "impl/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zt5::test {

struct logged_message
{
    // Level as passed to the sink, compared against the level given to set_log_sink.
    int level;
    std::string text;
    std::string file;
};

class genicam_log_recorder
{
public:
    explicit genicam_log_recorder(int level = GenICam::impl::log_level_info)
    {
        messages().clear();
        GenICam::impl::set_log_sink(&record, level);
    }
    ~genicam_log_recorder() { GenICam::impl::set_log_sink(nullptr, GenICam::impl::log_level_info); }
    genicam_log_recorder(const genicam_log_recorder&) = delete;
    genicam_log_recorder& operator=(const genicam_log_recorder&) = delete;

    const std::vector<logged_message>& all() const { return messages(); }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages()) {
            out.push_back(m.text);
        }
        return out;
    }
    void clear() { messages().clear(); }

private:
    static std::vector<logged_message>& messages()
    {
        // Function-local static, so every recorder instance reads and clears the same list.
        static std::vector<logged_message> list;
        return list;
    }
    // Of the source location only the file name is kept; line and function are dropped.
    static void record(const std::source_location& where, int level, const std::string& message)
    {
        messages().push_back({level, message, where.file_name()});
    }
};

} // namespace zt5::test
