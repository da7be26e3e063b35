#include "ktl/src/ktl_udp_session_gui.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <cstring>

wxDEFINE_EVENT(gEVT_UDP_PACKET, gUDPEvent);
wxIMPLEMENT_DYNAMIC_CLASS(gUDPEvent, wxCommandEvent);

gUDPEvent::gUDPEvent() : wxCommandEvent(wxEVT_NULL, 0)
{
    std::memset(payload, 0, sizeof payload);
}

gUDPEvent::gUDPEvent(const uint8_t* packetBytes, int id) : wxCommandEvent(gEVT_UDP_PACKET, id)
{
    std::memcpy(payload, packetBytes, sizeof payload);
}

gUDPEvent::gUDPEvent(const gUDPEvent& other) : wxCommandEvent(other), live(other.live)
{
    std::memcpy(payload, other.payload, sizeof payload);
    if (live)
        ++*live;
}

gUDPEvent::~gUDPEvent()
{
    if (live)
        --*live;
}

void gUDPEvent::TrackWith(const std::shared_ptr<std::atomic<int>>& counter)
{
    if (live)
        --*live;
    live = counter;
    if (live)
        ++*live;
}

wxThread::ExitCode gUDPSessionGUI::Entry()
{
    while (!stopRequested)
    {
        try
        {
            gUDPPacket packet;
            gSocketAddress sender;
            bool valid = false;
            if (!ReceiveOne(packet, sender, valid))
                break;
            wxEvtHandler* window = target;
            if (!valid || !window)
                continue;
            // A window that does not keep up must not make the queue of
            // posted events grow without end.
            if (*pending >= pendingLimit)
            {
                ++dropped;
                continue;
            }
            gUDPEvent event(packet.GetBytes(), gEVT_UDP_PACKET);
            event.TrackWith(pending);
            wxPostEvent(window, event);
        }
        catch (...)
        {
            wxLogError(_("Exception within UDP server thread"));
            break;
        }
    }
    wxLogVerbose(_("Leaving UDP Server thread"));
    return 0;
}
