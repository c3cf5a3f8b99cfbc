/*
 * Puts a decimal-comma locale in force for C (LC_ALL) and installs a matching C++ global locale.
 * The constructor first tries a few installed German and French locale names. If none works, it
 * compiles de_DE with localedef into a temporary folder and points LOCPATH at that folder. The
 * destructor restores both saved locales and removes the folder.
 */
#include "comma_locale.h"

#include <fmt/format.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace genicam_gen::test {
namespace {

// Uses a comma as the decimal point and a dot as the thousands separator, grouped by three. With
// this facet, 1234567 prints as 1.234.567.
class comma_numpunct final : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

comma_locale::comma_locale() : previous_(std::setlocale(LC_ALL, nullptr)), previous_global_()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (try_set(name)) {
            break;
        }
    }
    if (!active_) {
        // The process id keeps test processes that run at the same time from sharing one folder.
        generated_ = std::filesystem::temp_directory_path() / fmt::format("zt5_locale_{}", ::getpid());
        std::filesystem::create_directories(generated_);
        // Warnings make localedef exit non-zero although it wrote the locale: the result decides.
        const auto command =
            fmt::format("localedef -c -i de_DE -f UTF-8 '{}/de_DE.UTF-8' >/dev/null 2>&1", generated_.string());
        [[maybe_unused]] const int status = std::system(command.c_str());
        ::setenv("LOCPATH", generated_.c_str(), 1);
        try_set("de_DE.UTF-8");
    }
    if (active_) {
        // An unnamed C++ locale leaves the C locale alone.
        const std::string name = std::setlocale(LC_ALL, nullptr);
        std::locale::global(std::locale(std::locale::classic(), new comma_numpunct));
        // Sets the saved C locale name again and recomputes active_ from the result.
        try_set(name.c_str());
    }
}

bool comma_locale::try_set(const char* name)
{
    // A name counts only if setlocale accepts it and its decimal point really is a comma.
    active_ = std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    return active_;
}

comma_locale::~comma_locale()
{
    std::locale::global(previous_global_);
    std::setlocale(LC_ALL, previous_.c_str());
    if (!generated_.empty()) {
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(generated_, ignored);
    }
}

} // namespace genicam_gen::test
