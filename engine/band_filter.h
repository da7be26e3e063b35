#pragma once
// A filter that the full-resolution render can run band by band.
//
// The render converts a band of the photograph's rows into Lab, runs every
// enabled filter over it and converts it to the output's grey, on several
// threads at once, each with a band buffer of its own; no whole-image Lab
// copy is ever held. A filter that offers this interface must give each
// pixel exactly what its whole-image Filter gives it in full-size mode.

#include "image/image.h"

#include <wx/gdicmn.h>

class gBandFilter
{
public:
    virtual ~gBandFilter() = default;

    // Filters `band` in place: its rows are rows rect.y .. rect.y +
    // rect.height - 1 of the photograph, rect.width pixels from column
    // rect.x. Runs in full-size mode, on any thread, several bands at once;
    // reports no progress and sets no status text.
    virtual void FilterBand(gImageVirtual<gLab>* band, const wxRect& rect) = 0;
};
