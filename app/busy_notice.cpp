#include "app/busy_notice.h"

#include <wx/busyinfo.h>
#include <wx/evtloop.h>
#include <wx/time.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <functional>
#include <set>

#ifdef __WXGTK__
#include <X11/Xlib.h>

#include <dlfcn.h>
#endif

namespace
{
// Enough for a busy display server and a window manager to map the notice;
// a display that never shows it holds the work up no longer than this.
constexpr long kLongestWaitMs = 5000;

enum class Viewable
{
    Yes,
    No,
    Unknown,
};

#ifdef __WXGTK__
// GTK is loaded with the toolkit; the few of its functions needed here are
// looked up at run time, so that the build needs no GTK headers.
struct GtkCalls
{
    void* (*widgetWindow)(void*);             // gtk_widget_get_window
    void* (*windowDisplay)(void*);            // gdk_window_get_display
    unsigned long (*x11DisplayType)();        // gdk_x11_display_get_type
    int (*instanceIsA)(void*, unsigned long); // g_type_check_instance_is_a
    Display* (*x11Display)(void*);            // gdk_x11_display_get_xdisplay
    unsigned long (*x11Window)(void*);        // gdk_x11_window_get_xid
    void (*trapPush)(void*);                  // gdk_x11_display_error_trap_push
    int (*trapPop)(void*);                    // gdk_x11_display_error_trap_pop

    bool Complete() const
    {
        return widgetWindow && windowDisplay && x11DisplayType && instanceIsA && x11Display && x11Window && trapPush &&
               trapPop;
    }
};

template <class F> void LookUp(const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

const GtkCalls& Gtk()
{
    static const GtkCalls calls = [] {
        GtkCalls found{};
        LookUp("gtk_widget_get_window", found.widgetWindow);
        LookUp("gdk_window_get_display", found.windowDisplay);
        LookUp("gdk_x11_display_get_type", found.x11DisplayType);
        LookUp("g_type_check_instance_is_a", found.instanceIsA);
        LookUp("gdk_x11_display_get_xdisplay", found.x11Display);
        LookUp("gdk_x11_window_get_xid", found.x11Window);
        LookUp("gdk_x11_display_error_trap_push", found.trapPush);
        LookUp("gdk_x11_display_error_trap_pop", found.trapPop);
        return found;
    }();
    return calls;
}

// A window as the X display server knows it.
struct ServerWindow
{
    void* gdkDisplay = nullptr;
    Display* display = nullptr;
    Window window = 0;
};

// False when the window has none yet, or the toolkit does not draw on an X
// display server.
bool FindServerWindow(wxWindow* window, ServerWindow* found)
{
    const GtkCalls& gtk = Gtk();
    if (!gtk.Complete())
        return false;
    void* gdkWindow = gtk.widgetWindow(window->GetHandle());
    void* gdkDisplay = gdkWindow ? gtk.windowDisplay(gdkWindow) : nullptr;
    if (!gdkDisplay || !gtk.instanceIsA(gdkDisplay, gtk.x11DisplayType()))
        return false;
    found->gdkDisplay = gdkDisplay;
    found->display = gtk.x11Display(gdkDisplay);
    found->window = gtk.x11Window(gdkWindow);
    return true;
}

// Whether the server shows `window` now; a window gone meanwhile is not
// shown (its error is caught, not reported).
bool ShownOnServer(const ServerWindow& server, Window window)
{
    const GtkCalls& gtk = Gtk();
    gtk.trapPush(server.gdkDisplay);
    XWindowAttributes attributes;
    const bool shown = XGetWindowAttributes(server.display, window, &attributes) && attributes.map_state == IsViewable;
    return gtk.trapPop(server.gdkDisplay) == 0 && shown;
}
#endif

// Whether the display server shows the window now. The toolkit counts a
// window as shown as soon as it has asked for it; under a window manager the
// window reaches the screen only once the manager has framed and mapped it,
// and whatever is drawn before then is lost.
Viewable ViewableOnServer(wxWindow* window)
{
#ifdef __WXGTK__
    ServerWindow server;
    if (!FindServerWindow(window, &server))
        return Viewable::Unknown;
    return ShownOnServer(server, server.window) ? Viewable::Yes : Viewable::No;
#else
    (void)window;
    return Viewable::Unknown;
#endif
}

// The event loop that runs, or one of its own when none does yet (before the
// program's main loop has started).
class RunningLoop
{
public:
    RunningLoop() : loop(wxEventLoopBase::GetActive())
    {
        if (!loop)
        {
            own = std::make_unique<wxGUIEventLoop>();
            loop = own.get();
        }
        active = std::make_unique<wxEventLoopActivator>(loop);
    }
    wxEventLoopBase* operator->() const
    {
        return loop;
    }

private:
    wxEventLoopBase* loop;
    std::unique_ptr<wxEventLoopBase> own;
    std::unique_ptr<wxEventLoopActivator> active;
};

// Handles events until `done` holds, for a few seconds at most, with user
// input kept from every window but `keep`: a click or key meanwhile waits
// until the work that follows is over, as it would during that work.
void HandleEventsUntil(const std::function<bool()>& done, wxWindow* keep)
{
    wxWindowDisabler noInput(keep);
    RunningLoop loop;
    const wxLongLong end = wxGetLocalTimeMillis() + kLongestWaitMs;
    while (!done())
    {
        const long left = (end - wxGetLocalTimeMillis()).ToLong();
        if (left <= 0)
            break;
        loop->DispatchTimeout(static_cast<unsigned long>(left));
    }
}

// Raises *drawn when the notice is painted while the display server shows it.
void NoticeDrawing(wxWindow* window, wxWindow* frame, const std::shared_ptr<bool>& drawn)
{
    window->Bind(wxEVT_PAINT, [frame, drawn](wxPaintEvent& event) {
        if (ViewableOnServer(frame) != Viewable::No)
            *drawn = true;
        event.Skip();
    });
    for (wxWindow* child : window->GetChildren())
        NoticeDrawing(child, frame, drawn);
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
    NoticeDrawing(frame, frame, drawn);

    HandleEventsUntil([&drawn] { return *drawn; }, frame);

    // Whatever a dialog closed just before uncovered is drawn as well: the
    // window system has sent what needs drawing once it has taken up all
    // requests, and the windows draw it at once.
    DrawNow();
    RunningLoop()->YieldFor(wxEVT_CATEGORY_UI);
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
