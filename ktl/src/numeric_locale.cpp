#include "ktl/src/numeric_locale.h"

gNumericLocale::gNumericLocale()
{
    // A copy of the thread's current locale with only the numeric category
    // replaced keeps its character conversions as they were.
    const locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    if (base == static_cast<locale_t>(0))
        return;
    numeric = newlocale(LC_NUMERIC_MASK, "C", base);
    if (numeric == static_cast<locale_t>(0))
    {
        freelocale(base);
        return;
    }
    previous = uselocale(numeric);
}

gNumericLocale::~gNumericLocale()
{
    if (numeric == static_cast<locale_t>(0))
        return;
    uselocale(previous);
    freelocale(numeric);
}
