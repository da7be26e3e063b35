/*
 * Runs pending events while sparing one window from being disabled: the one named by the innermost
 * live gSafeYieldKeeps.
 */
#include "ui/safe_yield.h"

#include <wx/utils.h>
#include <wx/window.h>

namespace
{
// User-interface thread only.
wxWindow* keptWindow = nullptr;
} // namespace

void gSafeYield()
{
    wxSafeYield(keptWindow, true);
}

gSafeYieldKeeps::gSafeYieldKeeps(wxWindow* window) : previous(keptWindow)
{
    keptWindow = window;
}

gSafeYieldKeeps::~gSafeYieldKeeps()
{
    keptWindow = previous;
}
