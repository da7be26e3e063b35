/*
 * Moves checksummed 1024-byte packets over UDP, with a receive thread that passes them on. Open
 * binds the socket and may itself send and receive a probe on it, so it comes before the thread
 * runs. Entry then loops over ReceiveOne, which reads, counts and checks a datagram, and gives
 * valid packets to DeliverPacket; gUDPSession's version copies them into a queue under queueMutex,
 * from which the owner draws with TakePacket. Stop sets a flag and shuts the socket down, so that
 * the loop ends without waiting out its receive time.
 */
#include "ktl/src/ktl_udp_session.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace
{
constexpr int checksumOffset = 4;
constexpr int tagOffset = 8;
constexpr int tagSize = 8;
constexpr int sendLimitMs = 5000;
constexpr int receiveLimitMs = 5000;

// The result is never negative, because poll takes a negative timeout as a wait without end. With
// a total of 5000 and 1200 ms gone, 3800 are left; from 5000 on, 0.
int MillisecondsLeft(gTimeLimit& limit, int total)
{
    const long elapsed = limit.GetStopWatch().Time();
    return elapsed >= total ? 0 : static_cast<int>(total - elapsed);
}

bool BindTo(int handle, uint32_t address, uint16_t port)
{
    sockaddr_in local{};
    gSocketAddress(address, port).ToSockAddr(local);
    return ::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}
} // namespace

// ---------------------------------------------------------------------------
// gUDPPacket

void gUDPPacket::Clear()
{
    std::memset(bytes, 0, sizeof bytes);
}

// Shifts the bytes in from the highest down, so the host's byte order does not matter: 01 02 00 00
// gives 0x0201, which is 513.
int32_t gUDPPacket::ReadInt32(int offset) const
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[offset + i];
    return static_cast<int32_t>(value);
}

void gUDPPacket::WriteInt32(int offset, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Skips offsets 4 to 7, so the stored sum never counts itself. The largest sum, 1020 * 255 =
// 260100, fits easily in an int32.
int32_t gUDPPacket::Checksum() const
{
    int32_t sum = 0;
    for (int i = 0; i < size; ++i)
        if (i < checksumOffset || i >= checksumOffset + 4)
            sum += bytes[i];
    return sum;
}

void gUDPPacket::Build(int32_t type, const void* tag, const void* payload, int length)
{
    Clear();
    WriteInt32(0, type);
    if (tag)
        std::memcpy(bytes + tagOffset, tag, tagSize);
    if (payload && length > 0 && length <= payloadSize)
        std::memcpy(bytes + payloadOffset, payload, static_cast<size_t>(length));
    // Comes last, since the sum covers type, tag and payload. Type 258 alone is stored as 02 01 00
    // 00 and gives checksum 3.
    WriteInt32(checksumOffset, Checksum());
}

gInboundPacket::gInboundPacket(const uint8_t* packetBytes, const gSocketAddress& from) : sender(from)
{
    std::memcpy(packet.GetBytes(), packetBytes, gUDPPacket::size);
}

// ---------------------------------------------------------------------------
// gUDPSocket

gUDPSocket::gUDPSocket() : gSocket(AF_INET, SOCK_DGRAM)
{
}

bool gUDPSocket::BindAny(const gSocketAddress& local)
{
    if (!BindTo(handle, local.GetAddress(), 0))
    {
        error = errno;
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    {
        error = errno;
        return false;
    }
    port = ntohs(bound.sin_port);
    return true;
}

bool gUDPSocket::Bind(uint16_t& wanted, const gSocketAddress& local)
{
    if (wanted == 0)
    {
        if (!BindAny(local))
            return false;
        wanted = port;
        return true;
    }
    port = wanted;
    if (!BindTo(handle, local.GetAddress(), wanted))
    {
        error = errno;
        return false;
    }
    return true;
}

int gUDPSocket::ReceiveFrom(void* buffer, int size, gSocketAddress& sender, int limitMs, int* failure)
{
    int reason = 0;
    const int received = ReceiveDatagram(buffer, size, sender, limitMs, reason);
    if (failure)
        *failure = reason;
    return received;
}

int gUDPSocket::SendTo(const gSocketAddress& address, const void* buffer, int length, int* failure)
{
    int reason = 0;
    const int sent = SendDatagram(address, buffer, length, reason);
    if (failure)
        *failure = reason;
    return sent;
}

int gUDPSocket::ReceiveDatagram(void* buffer, int size, gSocketAddress& sender, int limitMs, int& reason) const
{
    // One limit spans all retries, so signals and false wake-ups do not restart the wait.
    gTimeLimit limit(limitMs);
    for (;;)
    {
        pollfd entry{handle, POLLIN, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(limit, limitMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
        {
            reason = errno;
            return -1;
        }
        if (ready == 0)
            return 0;
        // A socket shut down by Interrupt (or closed) ends the wait for good.
        if (entry.revents & (POLLHUP | POLLNVAL))
        {
            reason = (entry.revents & POLLNVAL) ? EBADF : ESHUTDOWN;
            return -1;
        }

        sockaddr_in from{};
        socklen_t length = sizeof from;
        // The socket itself is blocking and the readiness poll saw may be gone by now, so
        // MSG_DONTWAIT keeps this call from waiting past the limit. The call also collects a
        // pending socket error, which would otherwise make the next poll return at once.
        const ssize_t n = ::recvfrom(handle, buffer, static_cast<size_t>(std::max(size, 0)), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n >= 0)
        {
            // An empty datagram leaves sender untouched and returns 0, which callers cannot tell
            // from a timeout.
            if (n > 0)
                sender.FromSockAddr(from);
            return static_cast<int>(n);
        }
        // ECONNREFUSED reports a datagram that an earlier send had refused:
        // it says nothing about this receive.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED)
        {
            reason = errno;
            return -1;
        }
        if (limit.IsExpired())
            return 0;
    }
}

int gUDPSocket::SendDatagram(const gSocketAddress& address, const void* buffer, int length, int& reason) const
{
    gTimeLimit limit(sendLimitMs);
    sockaddr_in to{};
    address.ToSockAddr(to);
    for (;;)
    {
        const ssize_t n = ::sendto(handle, buffer, static_cast<size_t>(std::max(length, 0)),
                                   MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
        {
            reason = errno;
            return -1;
        }
        // The send buffer is full: wait for room with what is left of the 5000 ms, then try again.
        // A reason other than 0 ends the attempt.
        reason = PollReady(true, MillisecondsLeft(limit, sendLimitMs));
        if (reason != 0)
            return -1;
    }
}

// ---------------------------------------------------------------------------
// gUDPSessionBase

gUDPSessionBase::gUDPSessionBase() : wxThread(wxTHREAD_JOINABLE)
{
}

// The thread must have ended by now, as it uses server without a lock. For a gUDPSession the
// pointer is already null here.
gUDPSessionBase::~gUDPSessionBase()
{
    delete server;
}

bool gUDPSessionBase::Open(uint16_t port, const gSocketAddress& local)
{
    server = new (std::nothrow) gUDPServer;
    if (!server || !server->IsValid() || !server->Bind(port, local))
    {
        delete server;
        server = nullptr;
        return false;
    }

    if (local.GetAddress() != htonl(INADDR_ANY))
    {
        ownAddress = local.GetAddress();
        return true;
    }

    // Bound to every interface: the own address is where a packet sent to
    // this computer's own name comes from.
    gUDPPacket probe;
    probe.Build(0, nullptr, nullptr, 0);
    gSocketAddress self;
    // From here on a failure only leaves the own address at 0; the socket is bound, so Open still
    // succeeds.
    if (!self.Resolve(wxString()))
        return true;
    self.SetPort(server->GetPort());
    if (server->SendPacket(self, probe) != gUDPPacket::size)
        return true;
    gUDPPacket echo;
    gSocketAddress from;
    if (server->ReceivePacket(echo, from, receiveLimitMs) > 0)
        ownAddress = from.GetAddress();
    return true;
}

void gUDPSessionBase::Stop()
{
    // Set before the socket is shut down, so that the woken thread finds it set.
    stopRequested = true;
    // Shutting down (rather than closing) wakes the receive thread without
    // letting it wait on a descriptor number that may already be reused.
    if (server)
        server->Interrupt();
}

bool gUDPSessionBase::SendReply(const gInboundPacket& to, const void* data)
{
    if (!server)
        return false;
    return server->Reply(to, data, gUDPPacket::size) == gUDPPacket::size;
}

std::string gUDPSessionBase::GetAddressText() const
{
    in_addr address{};
    address.s_addr = ownAddress;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    return dotted;
}

bool gUDPSessionBase::ReceiveOne(gUDPPacket& packet, gSocketAddress& sender, bool& valid)
{
    valid = false;
    if (!server)
        return false;
    const int n = server->ReceivePacket(packet, sender, receiveLimitMs);
    // The flag is tested again after the wait, so a packet that arrives during a stop is neither
    // counted nor delivered.
    if (n < 0 || stopRequested)
        return false;
    if (n == 0)
        return true; // nothing came in time
    if (n != gUDPPacket::size)
    {
        ++rejected;
        return true;
    }
    // Counts whole packets even when the checksum then fails. Ten whole packets, two of them
    // corrupt, and one short datagram give received 10 and rejected 3.
    ++received;
    valid = packet.IsValid();
    if (!valid)
    {
        wxLogVerbose(_("Bad UDP packet"));
        ++rejected;
    }
    return true;
}

// ---------------------------------------------------------------------------
// gUDPSession

gUDPSession::~gUDPSession()
{
    queueMutex.Lock();
    delete server;
    server = nullptr;
    queueMutex.Unlock();
}

gInboundPacket* gUDPSession::TakePacket()
{
    gScopedLock lock(&queueMutex);
    if (queue.GetCount() == 0)
        return nullptr;
    gInboundPacket* oldest = *queue.Item(0);
    *queue.Item(0) = nullptr; // handed over: the list must not delete it
    // Remove moves the remaining pointers down, which keeps the oldest packet at index 0.
    queue.Remove(0, 1);
    return oldest;
}

int gUDPSession::GetQueuedCount()
{
    gScopedLock lock(&queueMutex);
    return queue.GetCount();
}

wxThread::ExitCode gUDPSessionBase::Entry()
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
            if (valid)
                DeliverPacket(packet, sender);
        }
        catch (...)
        {
            // An exception ends the loop instead of leaving the thread function; the session then
            // receives no more.
            wxLogError(_("Exception within UDP server thread"));
            break;
        }
    }
    wxLogVerbose(_("Leaving UDP Server thread"));
    return 0;
}

// The caller's packet is gone after this turn of the loop, so the queue gets its own heap copy. A
// failed lock, a full queue, lack of memory or a failed Append each count one dropped packet.
void gUDPSession::DeliverPacket(const gUDPPacket& packet, const gSocketAddress& sender)
{
    if (queueMutex.Lock() != wxMUTEX_NO_ERROR)
    {
        ++dropped;
        return;
    }
    // The queue may grow to queueLimit + 1 packets.
    gInboundPacket* inbound = nullptr;
    if (queue.GetCount() <= queueLimit)
        inbound = new (std::nothrow) gInboundPacket(packet.GetBytes(), sender);
    // Append stores the pointer, and the queue owns the packet from then on. On -1 the list is
    // unchanged, so the packet is deleted below.
    if (inbound && queue.Append(&inbound, 1) >= 0)
    {
        // Set while the mutex is held, so SetNotification cannot swap the event in between.
        if (notification)
            notification->Set();
    }
    else
    {
        delete inbound;
        ++dropped;
    }
    queueMutex.Unlock();
}
