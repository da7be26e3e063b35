/*
 * Checks that numbers are read and written with a decimal point while a gNumericLocale object
 * exists, and that the thread gets its former locale back afterwards. The tests first switch the
 * thread to a locale of their own with uselocale, then open the scope, and finally restore the
 * locale they found. They skip themselves where the needed locale is not available.
 */
#include "ktl/src/numeric_locale.h"

#include "tests/support/comma_locale.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

std::string Formatted(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A copy of the process's locale while its numbers use a decimal comma;
// null when no such locale can be made here.
class CommaLocale
{
public:
    CommaLocale()
    {
        // This object lasts only for the constructor, so the global locale is duplicated while the
        // comma is in force; the copy belongs to this class.
        testsupport::ProcessCommaLocale comma(scratch.Path());
        if (comma.Active())
            locale = duplocale(LC_GLOBAL_LOCALE);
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
            // A new thread starts with the global locale, so it has to select the comma itself.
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
    // Calling uselocale with a zero handle only asks for the current locale and changes nothing.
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
        // The two bytes form one UTF-8 character, so the result is 1 and not 2.
        EXPECT_EQ(std::mbstowcs(wide, "\xC3\xA9", 4), 1u);
        EXPECT_EQ(wide[0], L'\u00E9');
    }
    uselocale(outside);
    // Freed only after the thread has left it; a locale in use must not be released.
    freelocale(utf8);
}
