#ifndef KTL_NUMERIC_LOCALE_H
#define KTL_NUMERIC_LOCALE_H

// Reads and writes numbers the same way in every user locale: for one scope,
// the calling thread formats and parses numbers (printf, scanf, strtod and
// everything built on them) with the "C" conventions, a "." as decimal point.
// Only this thread and only the numeric category change; the process-wide
// locale is never touched, so other threads are unaffected. Scopes nest.
// The film database holds one while it reads its descriptions.

#include <locale.h>

class gNumericLocale
{
public:
    gNumericLocale();
    ~gNumericLocale();

    gNumericLocale(const gNumericLocale&) = delete;
    gNumericLocale& operator=(const gNumericLocale&) = delete;

    // False when the locale could not be created (out of memory): the thread
    // then keeps its own conventions.
    bool IsActive() const
    {
        return numeric != static_cast<locale_t>(0);
    }

private:
    locale_t numeric = static_cast<locale_t>(0);
    locale_t previous = static_cast<locale_t>(0);
};

#endif
