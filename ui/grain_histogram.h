#pragma once

// The grain-dissipation graph on the main window's "Film Grain" page: the film
// filter's grain weight table (grain strength over lightness, intensity
// included) as a line and the grain-dissipation curve's nodes as dots, over a
// grey background with a lightness ramp along the bottom. Display only.
//
// The worker rebuilds the table and the curve under the pipeline's lock, so the
// graph copies what it draws out of the filter under that lock. The main window
// stores the grain intensity after every computed grain curve and refreshes
// the graph. User-interface thread only.

#include <wx/control.h>

#include <memory>

class gMonoline;
class wxImage;

class CGrainHistogram : public wxControl
{
public:
    // For creation by class name: no window.
    CGrainHistogram();
    // The name is not used: the control is always called "control".
    CGrainHistogram(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("control"));
    ~CGrainHistogram() override;

    void SetFilter(gMonoline* filmFilter)
    {
        filter = filmFilter;
    }
    gMonoline* GetFilter() const
    {
        return filter;
    }

    // The grain intensity in percent as the main window last stored it; the
    // drawing does not use it, since the weights already include it.
    void SetIntensity(int percent)
    {
        intensity = percent;
    }
    int GetIntensity() const
    {
        return intensity;
    }

    // Draws the line and the dots into an image of the client size.
    void Render(wxImage& image);

private:
    void OnPaint(wxPaintEvent& event);

    gMonoline* filter = nullptr; // not owned
    int intensity = 100;
    std::unique_ptr<wxImage> background;

    wxDECLARE_DYNAMIC_CLASS(CGrainHistogram);
    wxDECLARE_EVENT_TABLE();
};
