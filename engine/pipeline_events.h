#pragma once
// The engine's notification events. Each is a plain wxCommandEvent of its type
// with id 0 and no payload, queued to the main window (or any wxEvtHandler) so
// that its handler runs later on the user-interface thread.

#include <wx/event.h>

extern const wxEventType gEVT_PREVIEW_READY;     // a pass produced a new preview image
extern const wxEventType gEVT_STATUS_TEXT;       // the pipeline stored a new status text
extern const wxEventType gEVT_PROXY_READY;       // a preview image was built from the Lab image
extern const wxEventType gEVT_WORKING;           // a long recomputation starts
extern const wxEventType gEVT_SPECTRAL_READY;    // a film's spectral curve was computed
extern const wxEventType gEVT_TONE_READY;        // the tone table was rebuilt
extern const wxEventType gEVT_GRAIN_CURVE_READY; // the grain weights were recomputed
extern const wxEventType gEVT_GRAIN_LOADED;      // a film's grain sample was read
extern const wxEventType gEVT_FILTER_APPLIED;    // a colour filter's curve replaced the pending one
extern const wxEventType gEVT_MEMORY_ERROR;      // a buffer could not be allocated

// Queues an event of `type` to `owner`. Does nothing while a progress callback
// is installed (a batch run shows its own progress) or when owner is null.
// Safe to call from any thread.
void gPostPipeLineEvent(wxEvtHandler* owner, wxEventType type);

// Queues an event of `type` to `owner` whatever callback is installed; the
// pipeline's own events (preview, status text, proxy) go this way.
void gPostPipeLineEventAlways(wxEvtHandler* owner, wxEventType type);
