/*
 * Hands each message to the installed sink, else to the log when no graphical application runs,
 * else to a box.
 */
#include "engine/engine_messages.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <atomic>

namespace
{
std::atomic<gEngineMessageSink> g_sink{nullptr};
}

gEngineMessageSink gSetEngineMessageSink(gEngineMessageSink sink)
{
    return g_sink.exchange(sink);
}

void gEngineMessageBox(const wxString& text, const wxString& title, wxWindow* parent, bool errorIcon)
{
    // Loaded once, so the pointer tested is the one called even if another thread swaps the sink
    // meanwhile.
    if (gEngineMessageSink sink = g_sink.load())
    {
        sink(text, title);
        return;
    }
    if (!wxTheApp || !wxTheApp->IsGUI())
    {
        wxLogMessage("%s: %s", title, text);
        return;
    }
    wxMessageBox(text, title, wxOK | wxCENTRE | (errorIcon ? wxICON_ERROR : 0), parent);
}
