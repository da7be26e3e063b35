#include "ktl/src/numeric_locale.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

std::string Formatted(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A locale with a decimal comma, compiled for the test from a small source
// (no such locale needs to be installed). Null when localedef is missing.
class CommaLocale
{
public:
    CommaLocale()
    {
        const std::string folder = scratch.Path();
        const std::string source = folder + "/comma";
        std::ofstream(source) << "LC_NUMERIC\n"
                                 "decimal_point \"<U002C>\"\n"
                                 "thousands_sep \"<U002E>\"\n"
                                 "grouping 3;3\n"
                                 "END LC_NUMERIC\n";
        const std::string output = folder + "/xx_XX";
        const char* argv[] = {"localedef", "-c", "-i", source.c_str(), output.c_str(), nullptr};
        pid_t child;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its warnings
        if (posix_spawnp(&child, "localedef", &actions, nullptr, const_cast<char**>(argv), environ) == 0)
        {
            int status;
            waitpid(child, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);

        // Loaded through the process-wide locale (newlocale would leak the
        // search path inside the C library), copied, and put back at once.
        const char* oldPath = std::getenv("LOCPATH");
        const std::string savedPath = oldPath ? oldPath : "";
        const std::string savedNumeric = setlocale(LC_NUMERIC, nullptr);
        setenv("LOCPATH", folder.c_str(), 1);
        if (setlocale(LC_NUMERIC, "xx_XX"))
            locale = duplocale(LC_GLOBAL_LOCALE);
        setlocale(LC_NUMERIC, savedNumeric.c_str());
        if (oldPath)
            setenv("LOCPATH", savedPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    ~CommaLocale()
    {
        if (locale)
            freelocale(locale);
    }

    testsupport::TempFolder scratch{"mz-locale"};
    locale_t locale = static_cast<locale_t>(0);
};

} // namespace

TEST(NumericLocale, ReadsAndWritesWithAPointInAnyUserLocale)
{
    CommaLocale comma;
    if (!comma.locale)
        GTEST_SKIP() << "cannot build a locale with a decimal comma here";
    const locale_t outside = uselocale(comma.locale);
    ASSERT_EQ(Formatted(1.5), "1,50") << "the user's locale writes a comma";

    {
        gNumericLocale scope;
        ASSERT_TRUE(scope.IsActive());
        EXPECT_EQ(Formatted(1.5), "1.50");
        EXPECT_EQ(std::strtod("0.125", nullptr), 0.125);
        double read = 0;
        EXPECT_EQ(std::sscanf("2.75", "%lf", &read), 1);
        EXPECT_EQ(read, 2.75);

        // Other threads keep their own conventions.
        std::string elsewhere;
        std::thread other([&] {
            uselocale(comma.locale);
            elsewhere = Formatted(1.5);
        });
        other.join();
        EXPECT_EQ(elsewhere, "1,50");

        {
            gNumericLocale nested;
            EXPECT_EQ(Formatted(0.5), "0.50");
        }
        EXPECT_EQ(Formatted(0.5), "0.50") << "the outer scope still holds";
    }
    EXPECT_EQ(Formatted(1.5), "1,50");
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), comma.locale) << "the thread's locale is restored";
    uselocale(outside);
}

TEST(NumericLocale, KeepsTheThreadsCharacterConversions)
{
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8)
        GTEST_SKIP() << "no C.UTF-8 locale";
    const locale_t outside = uselocale(utf8);
    {
        gNumericLocale scope;
        EXPECT_GT(MB_CUR_MAX, 1u) << "multibyte conversions stay UTF-8";
        wchar_t wide[4] = {};
        EXPECT_EQ(std::mbstowcs(wide, "\xC3\xA9", 4), 1u);
        EXPECT_EQ(wide[0], L'\u00E9');
    }
    uselocale(outside);
    freelocale(utf8);
}
