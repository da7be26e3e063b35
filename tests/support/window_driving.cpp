#include "tests/support/window_driving.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/slider.h>
#include <wx/stdpaths.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace
{
void SendCommand(wxControl* control, wxEventType type, int value)
{
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value);
    control->GetEventHandler()->ProcessEvent(event);
}

// Handles every event the display server has sent the toolkit so far. The
// simulated input goes on a connection of its own, which the server has
// carried out by the time the simulator returns; the events it made are then
// on their way on the toolkit's connection, and a round trip on that one
// (XSync, found in the X library the toolkit has loaded) reads them all in
// before its answer. No time is waited for.
void HandleWhatTheDisplayServerSent()
{
    using gSync = int (*)(void* display, int discard);
    static const auto sync = reinterpret_cast<gSync>(dlsym(RTLD_DEFAULT, "XSync"));
    const wxDisplayInfo display = wxGetDisplayInfo();
    if (sync && display.type == wxDisplayX11 && display.dpy)
        sync(display.dpy, 0);
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
}
} // namespace

namespace testsupport
{
bool PumpUntil(const std::function<bool()>& condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Pump(double seconds)
{
    PumpUntil([] { return false; }, seconds);
}

void Choose(wxChoice* choice, int entry)
{
    choice->SetSelection(entry);
    SendCommand(choice, wxEVT_CHOICE, entry);
}

void Slide(wxSlider* slider, int value)
{
    slider->SetValue(value);
    SendCommand(slider, wxEVT_SLIDER, value);
}

void Tick(wxCheckBox* check, bool value)
{
    check->SetValue(value);
    SendCommand(check, wxEVT_CHECKBOX, value);
}

void ClickOn(wxWindow* window)
{
    window->Raise();
    wxUIActionSimulator mouse;
    mouse.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
    mouse.MouseClick();
    HandleWhatTheDisplayServerSent();
}

bool LinkFilmPack()
{
    const wxString folder = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    const wxString link = folder + "/Data";
    if (wxFileName::DirExists(link + "/Films"))
        return true;
    const wxString target = wxString(MZ_BUILD_DIR) + "/app/Data";
    // Tests run as parallel processes: another one may have made it first.
    return symlink(target.utf8_str(), link.utf8_str()) == 0 || wxFileName::DirExists(link + "/Films");
}
} // namespace testsupport
