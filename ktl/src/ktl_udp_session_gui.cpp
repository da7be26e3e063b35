/*
 * Posts valid packets to a window as events and bounds how many are waiting. A tracked event and
 * its copies each add 1 to a shared counter while they live; DeliverPacket tests it before
 * posting.
 */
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
    // Takes the whole packet, header included, so the packet's own payload starts at offset 16.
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

void gUDPSessionGUI::DeliverPacket(const gUDPPacket& packet, const gSocketAddress&)
{
    wxEvtHandler* window = target;
    if (!window)
        return;
    // A window that does not keep up must not make the queue of posted
    // events grow without end.
    if (*pending >= pendingLimit)
    {
        ++dropped;
        return;
    }
    gUDPEvent event(packet.GetBytes(), gEVT_UDP_PACKET);
    event.TrackWith(pending);
    // Queues a clone: from 0, the counter reaches 2 and falls to 1 when the local event dies.
    wxPostEvent(window, event);
}
