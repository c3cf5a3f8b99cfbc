#pragma once
// Puts a C locale with a decimal comma in force for the life of the object (LC_ALL), and a
// matching C++ global locale. When the system has none installed, one is compiled with
// localedef into a temporary folder.

#include <filesystem>
#include <locale>
#include <string>

namespace genicam_gen::test {

class comma_locale
{
public:
    comma_locale();
    ~comma_locale();
    comma_locale(const comma_locale&) = delete;
    comma_locale& operator=(const comma_locale&) = delete;

    bool active() const noexcept { return active_; }

private:
    bool try_set(const char* name);

    std::string previous_;
    std::locale previous_global_;
    std::filesystem::path generated_;
    bool active_ = false;
};

} // namespace genicam_gen::test
