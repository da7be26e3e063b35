#ifndef KTL_UDP_SESSION_GUI_H
#define KTL_UDP_SESSION_GUI_H

// A UDP session that posts every valid packet to a window as a gUDPEvent
// (event type gEVT_UDP_PACKET, id = that event type's number). Packets posted
// but not yet handled are bounded: beyond gUDPSessionGUI::pendingLimit the
// session drops packets (counted in GetDropped) until the window catches up.

#include "ktl/src/ktl_udp_session.h"

#include <wx/event.h>

#include <atomic>
#include <memory>

class gUDPEvent : public wxCommandEvent
{
public:
    gUDPEvent();
    gUDPEvent(const uint8_t* packetBytes, int id);
    gUDPEvent(const gUDPEvent& other);
    ~gUDPEvent() override;

    wxEvent* Clone() const override
    {
        return new gUDPEvent(*this);
    }

    const uint8_t* GetPayload() const
    {
        return payload;
    }

    // Counts this event and every copy of it while they live (the session
    // uses it to know how many posted packets the window has not handled).
    void TrackWith(const std::shared_ptr<std::atomic<int>>& counter);

private:
    uint8_t payload[gUDPPacket::size];
    std::shared_ptr<std::atomic<int>> live;

    wxDECLARE_DYNAMIC_CLASS(gUDPEvent);
};

wxDECLARE_EVENT(gEVT_UDP_PACKET, gUDPEvent);

class gUDPSessionGUI : public gUDPSessionBase
{
public:
    static constexpr int pendingLimit = 1024;

    gUDPSessionGUI() = default;
    ~gUDPSessionGUI() override = default;

    // The window that receives the packets (not owned, may be null).
    void SetTarget(wxEvtHandler* handler)
    {
        target = handler;
    }
    // Posted packets the window has not handled yet.
    int GetPendingCount() const
    {
        return *pending;
    }

protected:
    void DeliverPacket(const gUDPPacket& packet, const gSocketAddress& sender) override;

private:
    std::atomic<wxEvtHandler*> target{nullptr};
    std::shared_ptr<std::atomic<int>> pending = std::make_shared<std::atomic<int>>(0);
};

#endif
