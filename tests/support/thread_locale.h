#pragma once

#include <locale.h>

namespace testsupport
{
// Runs a test body in the "C" locale on this thread, as under LANG=C.
class CLocale
{
public:
    CLocale() : c(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))), previous(uselocale(c))
    {
    }
    ~CLocale()
    {
        uselocale(previous);
        freelocale(c);
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t c;
    locale_t previous;
};
} // namespace testsupport
