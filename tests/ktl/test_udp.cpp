// UDP packets and sessions over loopback (127.0.0.1).

#include "ktl/src/ktl_udp_session.h"
#include "ktl/src/ktl_udp_session_gui.h"
#include "tests/support/hang_limit.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const gSocketAddress loopback(htonl(INADDR_LOOPBACK), 0);

// Polls the condition until it holds; false when it has not within the hang
// limit.
bool WaitUntil(const std::function<bool()>& condition)
{
    const Clock::time_point deadline = Clock::now() + testsupport::kHangLimit;
    while (!condition())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

gUDPPacket PacketWith(int32_t type, const char* text)
{
    const uint8_t tag[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gUDPPacket packet;
    packet.Build(type, tag, text, static_cast<int>(std::strlen(text)) + 1);
    return packet;
}

// A session running on its own thread, stopped and joined when the test ends.
template <class Session> class Running
{
public:
    Running()
    {
        opened = session.Open(0, loopback);
        started = opened && session.Create() == wxTHREAD_NO_ERROR && session.Run() == wxTHREAD_NO_ERROR;
    }
    ~Running()
    {
        session.Stop();
        if (started)
            session.Wait();
    }

    gSocketAddress Address() const
    {
        return gSocketAddress(htonl(INADDR_LOOPBACK), session.GetPort());
    }

    Session session;
    bool opened = false;
    bool started = false;
};

class CountingEvent : public gEvent
{
public:
    bool Set() override
    {
        ++sets;
        return gEvent::Set();
    }
    std::atomic<int> sets{0};
};

// A client socket on 127.0.0.1 that plays the other side.
struct Client
{
    Client()
    {
        uint16_t port = 0;
        bound = socket.Bind(port, loopback);
    }
    gUDPSocket socket;
    bool bound = false;
};
} // namespace

TEST(UDPPacket, BuildCopiesPayloadOnlyWhenItFits)
{
    std::vector<uint8_t> payload(1009, 0xAB);
    const uint8_t tag[8] = {9, 8, 7, 6, 5, 4, 3, 2};

    gUDPPacket fits;
    fits.Build(0x01020304, tag, payload.data(), 1008);
    EXPECT_TRUE(fits.IsValid());
    EXPECT_EQ(0x01020304, fits.GetType());
    EXPECT_EQ(0x04, fits.GetBytes()[0]); // little-endian on the wire
    EXPECT_EQ(0x01, fits.GetBytes()[3]);
    EXPECT_EQ(0, std::memcmp(tag, fits.GetTag(), 8));
    EXPECT_EQ(0, std::memcmp(payload.data(), fits.GetPayload(), 1008));
    EXPECT_EQ(1024, gUDPPacket::GetSize());

    gUDPPacket tooLong;
    tooLong.Build(7, nullptr, payload.data(), 1009);
    EXPECT_TRUE(tooLong.IsValid());
    const std::vector<uint8_t> zeros(1008, 0);
    EXPECT_EQ(0, std::memcmp(zeros.data(), tooLong.GetPayload(), 1008));
    EXPECT_EQ(7, tooLong.Checksum()); // only the type's byte counts
}

TEST(UDPPacket, AnyChangedByteMakesItInvalid)
{
    const gUDPPacket original = PacketWith(3, "checksum me");
    ASSERT_TRUE(original.IsValid());
    for (int at = 0; at < gUDPPacket::size; ++at)
    {
        gUDPPacket changed = original;
        changed.GetBytes()[at] ^= 0x10;
        EXPECT_FALSE(changed.IsValid()) << "byte " << at;
    }
}

TEST(UDPSession, ReportsNoPortBeforeOpen)
{
    gUDPSession session;
    EXPECT_EQ(0, session.GetPort());
    EXPECT_EQ(nullptr, session.GetServer());
    EXPECT_FALSE(session.SendReply(gInboundPacket(PacketWith(0, "").GetBytes(), loopback), nullptr));
}

TEST(UDPSession, OpensOnEveryInterfaceToo)
{
    gUDPSession session;
    ASSERT_TRUE(session.Open(0, gSocketAddress()));
    EXPECT_NE(0, session.GetPort());
}

TEST(UDPSession, TwoSessionsExchangeCheckedPackets)
{
    CountingEvent arrived; // outlives the sessions that may set it
    Running<gUDPSession> a;
    Running<gUDPSession> b;
    ASSERT_TRUE(a.started && b.started);
    EXPECT_EQ("127.0.0.1", a.session.GetAddressText());
    a.session.SetNotification(&arrived);

    const gUDPPacket question = PacketWith(11, "question");
    ASSERT_EQ(1024, b.session.GetServer()->SendPacket(a.Address(), question));
    ASSERT_TRUE(WaitUntil([&] { return a.session.GetQueuedCount() == 1; }));
    EXPECT_EQ(1, arrived.sets);
    std::unique_ptr<gInboundPacket> inbound(a.session.TakePacket());
    ASSERT_TRUE(inbound);
    EXPECT_EQ(0, std::memcmp(question.GetBytes(), inbound->packet.GetBytes(), 1024));
    EXPECT_EQ(b.session.GetPort(), inbound->sender.GetPort());
    EXPECT_EQ(nullptr, a.session.TakePacket());

    const gUDPPacket answer = PacketWith(12, "answer");
    ASSERT_TRUE(a.session.SendReply(*inbound, answer.GetBytes()));
    ASSERT_TRUE(WaitUntil([&] { return b.session.GetQueuedCount() == 1; }));
    std::unique_ptr<gInboundPacket> reply(b.session.TakePacket());
    ASSERT_TRUE(reply);
    EXPECT_EQ(12, reply->packet.GetType());
    EXPECT_STREQ("answer", reinterpret_cast<const char*>(reply->packet.GetPayload()));
    EXPECT_EQ(1, a.session.GetReceived());
    EXPECT_EQ(0, a.session.GetRejected() + a.session.GetDropped());
}

TEST(UDPSession, RejectsShortDatagramsAndBadChecksums)
{
    Running<gUDPSession> a;
    ASSERT_TRUE(a.started);
    Client client;
    ASSERT_TRUE(client.bound);

    const std::vector<uint8_t> shortDatagram(500, 1);
    ASSERT_EQ(500, client.socket.SendTo(a.Address(), shortDatagram.data(), 500));
    ASSERT_TRUE(WaitUntil([&] { return a.session.GetRejected() == 1; }));

    gUDPPacket corrupt = PacketWith(1, "corrupt");
    corrupt.GetBytes()[100] ^= 1;
    ASSERT_EQ(1024, client.socket.SendPacket(a.Address(), corrupt));
    ASSERT_TRUE(WaitUntil([&] { return a.session.GetRejected() == 2; }));
    EXPECT_EQ(1, a.session.GetReceived());
    EXPECT_EQ(0, a.session.GetQueuedCount());
}

TEST(UDPSession, QueueDropsBeyondItsLimit)
{
    Running<gUDPSession> a;
    ASSERT_TRUE(a.started);
    Client client;
    ASSERT_TRUE(client.bound);
    const gUDPPacket packet = PacketWith(5, "fill");
    // One at a time, so that no datagram is lost in the system's buffers.
    for (int sent = 1; sent <= gUDPSession::queueLimit + 2; ++sent)
    {
        ASSERT_EQ(1024, client.socket.SendPacket(a.Address(), packet));
        ASSERT_TRUE(WaitUntil([&] { return a.session.GetReceived() == sent; })) << sent;
    }
    EXPECT_EQ(gUDPSession::queueLimit + 1, a.session.GetQueuedCount());
    EXPECT_EQ(1, a.session.GetDropped());
}

// Stop shuts the session's socket down (not closes it), which wakes a receive
// waiting on it at once instead of leaving it to wait out its own 5000 ms:
// the socket then answers every receive, at once, that it was shut down.
TEST(UDPSession, StopWakesABlockedReceive)
{
    Running<gUDPSession> a;
    ASSERT_TRUE(a.started);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // most likely blocked in its receive by then
    a.session.Stop();
    a.session.Wait();
    a.started = false;
    gUDPPacket packet;
    gSocketAddress from;
    int failure = 0;
    ASSERT_NE(a.session.GetServer(), nullptr);
    EXPECT_EQ(-1, a.session.GetServer()->ReceivePacket(packet, from, 0, &failure));
    EXPECT_EQ(ESHUTDOWN, failure);
    EXPECT_EQ(0, a.session.GetRejected());
}

TEST(UDPSocket, ReceiveFromTimesOutAndSeesTheSender)
{
    Client receiver;
    Client sender;
    ASSERT_TRUE(receiver.bound && sender.bound);
    gUDPPacket packet;
    gSocketAddress from;
    EXPECT_EQ(0, receiver.socket.ReceivePacket(packet, from, 100));

    const gSocketAddress to(htonl(INADDR_LOOPBACK), receiver.socket.GetPort());
    ASSERT_EQ(1024, sender.socket.SendPacket(to, PacketWith(2, "hi")));
    EXPECT_EQ(1024, receiver.socket.ReceivePacket(packet, from, 2000));
    EXPECT_EQ(sender.socket.GetPort(), from.GetPort());
    EXPECT_EQ(htonl(INADDR_LOOPBACK), from.GetAddress());
}

namespace
{
class PacketSink : public wxEvtHandler
{
public:
    PacketSink()
    {
        Bind(gEVT_UDP_PACKET, &PacketSink::OnPacket, this);
    }

    void OnPacket(gUDPEvent& event)
    {
        ++handled;
        lastId = event.GetId();
        std::memcpy(last, event.GetPayload(), sizeof last);
    }

    // Handles queued events the way the program's event loop does, until the
    // given number has been handled in all (false if that takes over five
    // seconds). The session counts a packet as pending a moment before the
    // event reaches the queue, so the handler's own ProcessPendingEvents
    // could be called on an empty queue, which leaves the queue locked and
    // the session blocked for good; the application's call has no such edge.
    bool HandleUntil(int total)
    {
        return WaitUntil([&] {
            wxTheApp->ProcessPendingEvents();
            return handled >= total;
        });
    }

    int handled = 0;
    int lastId = 0;
    uint8_t last[gUDPPacket::size] = {};
};
} // namespace

TEST(UDPSessionGUI, PostsPacketsAndBoundsThoseNotHandled)
{
    PacketSink sink;
    {
        Running<gUDPSessionGUI> a;
        a.session.SetTarget(&sink);
        ASSERT_TRUE(a.started);
        Client client;
        ASSERT_TRUE(client.bound);

        const int extra = 3;
        for (int sent = 1; sent <= gUDPSessionGUI::pendingLimit + extra; ++sent)
        {
            ASSERT_EQ(1024, client.socket.SendPacket(a.Address(), PacketWith(sent, "posted")));
            ASSERT_TRUE(WaitUntil([&] { return a.session.GetReceived() == sent; })) << sent;
        }
        EXPECT_EQ(gUDPSessionGUI::pendingLimit, a.session.GetPendingCount());
        EXPECT_EQ(extra, a.session.GetDropped());

        ASSERT_TRUE(sink.HandleUntil(gUDPSessionGUI::pendingLimit));
        EXPECT_EQ(0, a.session.GetPendingCount());
        EXPECT_EQ(static_cast<int>(gEVT_UDP_PACKET), sink.lastId);
        gUDPPacket last;
        std::memcpy(last.GetBytes(), sink.last, sizeof sink.last);
        EXPECT_TRUE(last.IsValid());
        EXPECT_EQ(gUDPSessionGUI::pendingLimit, last.GetType());

        // Once the window caught up, packets flow again.
        ASSERT_EQ(1024, client.socket.SendPacket(a.Address(), PacketWith(99, "again")));
        ASSERT_TRUE(WaitUntil([&] { return a.session.GetPendingCount() == 1; }));
        ASSERT_TRUE(sink.HandleUntil(gUDPSessionGUI::pendingLimit + 1));
        EXPECT_EQ(99, sink.last[0]);
    }
}

TEST(UDPEvent, ClonesCarryThePayload)
{
    const gUDPPacket packet = PacketWith(4, "clone");
    gUDPEvent event(packet.GetBytes(), 77);
    EXPECT_EQ(gEVT_UDP_PACKET, event.GetEventType());
    std::unique_ptr<wxEvent> copy(event.Clone());
    auto* udp = dynamic_cast<gUDPEvent*>(copy.get());
    ASSERT_NE(nullptr, udp);
    EXPECT_EQ(77, udp->GetId());
    EXPECT_EQ(0, std::memcmp(packet.GetBytes(), udp->GetPayload(), 1024));

    gUDPEvent empty;
    EXPECT_EQ(wxEVT_NULL, empty.GetEventType());
    EXPECT_EQ(0, empty.GetPayload()[0]);
    EXPECT_EQ(wxString("gUDPEvent"), empty.GetClassInfo()->GetClassName());
}
