#pragma once
// Test doubles of the engine tests: the film filter with its state in reach
// and a photograph size of the test's choosing, and an event handler that
// records the engine's notifications.

#include "engine/monoline.h"
#include "engine/pipeline_events.h"

#include <wx/app.h>
#include <wx/event.h>

#include <vector>

class TestFilter : public gMonoline
{
public:
    explicit TestFilter(wxEvtHandler* owner = nullptr) : gMonoline(owner)
    {
    }

    using gMonoline::current;
    using gMonoline::fullGrain;
    using gMonoline::grainSample;
    using gMonoline::grainWeights;
    using gMonoline::hueTable;
    using gMonoline::pending;
    using gMonoline::previewGrain;
    using gMonoline::previewMode;
    using gMonoline::toneTable;

    // The photograph the grain must cover.
    void GetImageSize(int* width, int* height) override
    {
        *width = imageWidth;
        *height = imageHeight;
    }
    int imageWidth = 0;
    int imageHeight = 0;

    // Hands a record to the film database; answers its index.
    int AddFilm(gFilmRecord* film)
    {
        films.Append(&film, 1);
        return films.GetCount() - 1;
    }
};

// Records the types of the engine's events as they are delivered.
class EventLog : public wxEvtHandler
{
public:
    EventLog()
    {
        for (wxEventType type : {gEVT_WORKING, gEVT_SPECTRAL_READY, gEVT_TONE_READY, gEVT_GRAIN_CURVE_READY,
                                 gEVT_GRAIN_LOADED, gEVT_FILTER_APPLIED, gEVT_MEMORY_ERROR})
            Bind(wxEventTypeTag<wxCommandEvent>(type),
                 [this](wxCommandEvent& event) { types.push_back(event.GetEventType()); });
    }

    // The events queued so far, in order; empties the log.
    std::vector<wxEventType> Take()
    {
        if (wxAppConsole* app = wxAppConsole::GetInstance())
            app->ProcessPendingEvents();
        std::vector<wxEventType> taken;
        taken.swap(types);
        return taken;
    }

private:
    std::vector<wxEventType> types;
};
