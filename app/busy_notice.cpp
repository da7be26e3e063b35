#include "app/busy_notice.h"

#include <wx/busyinfo.h>
#include <wx/evtloop.h>
#include <wx/time.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <set>

namespace
{
// Enough for a busy display server and a window manager to map the notice;
// a display that never shows it holds the work up no longer than this.
constexpr long kLongestWaitMs = 2000;

void NoticeDrawing(wxWindow* window, const std::shared_ptr<bool>& drawn)
{
    window->Bind(wxEVT_PAINT, [drawn](wxPaintEvent& event) {
        *drawn = true;
        event.Skip();
    });
    for (wxWindow* child : window->GetChildren())
        NoticeDrawing(child, drawn);
}

// Has every shown window draw what it has been asked to, and waits until the
// display server has taken all of it up.
void DrawNow()
{
    for (wxWindow* window : wxTopLevelWindows)
    {
        if (window->IsShown())
            window->Update();
    }
}
} // namespace

gBusyNotice::gBusyNotice(const wxString& text, wxWindow* parent)
{
    const std::set<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    notice = std::make_unique<wxBusyInfo>(text, parent);
    for (wxWindow* window : wxTopLevelWindows)
    {
        if (!before.count(window))
            frame = window;
    }
    // Hooks registered later are asked first: a dialog shown during the work
    // reaches this one before any that was there already.
    Register();
}

gBusyNotice::~gBusyNotice()
{
    Unregister();
    End();
}

void gBusyNotice::WaitUntilShown()
{
    if (!notice || !frame)
        return;
    // The window system maps the notice and asks for it to be drawn only
    // after the toolkit has created it, and with a window manager only after
    // that manager has placed it: until then nothing of it is on the screen.
    const auto drawn = std::make_shared<bool>(false);
    NoticeDrawing(frame, drawn);

    // A click or key meanwhile waits until the work is over, as it would
    // during the work itself.
    wxWindowDisabler noInput(frame);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> own;
    if (!loop)
    {
        own = std::make_unique<wxGUIEventLoop>();
        loop = own.get();
    }
    wxEventLoopActivator active(loop);

    const wxLongLong end = wxGetLocalTimeMillis() + kLongestWaitMs;
    while (!*drawn)
    {
        const long left = (end - wxGetLocalTimeMillis()).ToLong();
        if (left <= 0)
            break;
        loop->DispatchTimeout(static_cast<unsigned long>(left));
    }
    // Whatever a dialog closed just before uncovered is drawn as well: the
    // window system has sent what needs drawing once it has taken up all
    // requests, and the windows draw it at once.
    DrawNow();
    loop->YieldFor(wxEVT_CATEGORY_UI);
    DrawNow();
}

void gBusyNotice::End()
{
    notice.reset();
    frame = nullptr;
}

int gBusyNotice::Enter(wxDialog*)
{
    End();
    return wxID_NONE;
}

void gBusyNotice::Exit(wxDialog*)
{
}
