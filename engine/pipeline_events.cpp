/*
 * Allocates the ids of the engine's events and queues them, the conditional post ending in the
 * unconditional one, which does the null check for both.
 */
#include "engine/pipeline_events.h"

#include "ktl/src/callback.h"

// Defined in this order during static initialisation, as the main window's
// event table expects.
const wxEventType gEVT_PREVIEW_READY = wxNewEventType();
// Each call hands out a fresh id, so inserting or moving a definition renumbers those after it.
const wxEventType gEVT_STATUS_TEXT = wxNewEventType();
const wxEventType gEVT_PROXY_READY = wxNewEventType();
const wxEventType gEVT_WORKING = wxNewEventType();
const wxEventType gEVT_SPECTRAL_READY = wxNewEventType();
const wxEventType gEVT_TONE_READY = wxNewEventType();
const wxEventType gEVT_GRAIN_CURVE_READY = wxNewEventType();
const wxEventType gEVT_GRAIN_LOADED = wxNewEventType();
const wxEventType gEVT_FILTER_APPLIED = wxNewEventType();
const wxEventType gEVT_MEMORY_ERROR = wxNewEventType();

void gPostPipeLineEventAlways(wxEvtHandler* owner, wxEventType type)
{
    if (!owner)
        return;
    wxCommandEvent event(type, 0);
    // Queues a clone, so the local event may go out of scope at once.
    wxPostEvent(owner, event);
}

void gPostPipeLineEvent(wxEvtHandler* owner, wxEventType type)
{
    // Tested when posting, not on delivery: events already queued still arrive after a callback is
    // installed.
    if (gGetPipeLineCallBack())
        return;
    gPostPipeLineEventAlways(owner, type);
}
