#ifndef KTL_UDP_SESSION_H
#define KTL_UDP_SESSION_H

// A small datagram layer: fixed-size 1024-byte packets with a checksum, a UDP
// socket that sends and receives them, and session threads that receive
// packets on a bound address and port, either queuing them for their owner
// (gUDPSession) or posting them to a window (gUDPSessionGUI, in
// ktl_udp_session_gui.h).
//
// A session is a joinable toolkit thread: its owner opens it, runs it
// (Create, Run), stops it with Stop (which wakes a receive that is waiting),
// waits for it (Wait) and deletes it.

#include "ktl/src/ktl_socket.h"
#include "ktl/src/list.h"
#include "ktl/src/lock.h"

#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <string>

// Packet layout on the wire (multi-byte fields little-endian):
// offset 0 type (int32), 4 checksum (int32: the sum of all 1024 bytes as
// unsigned values with this field taken as 0), 8 tag (8 bytes, copied
// unchanged), 16 payload (1008 bytes).
class gUDPPacket
{
public:
    static constexpr int size = 1024;
    static constexpr int payloadOffset = 16;
    static constexpr int payloadSize = size - payloadOffset;

    gUDPPacket()
    {
        Clear();
    }

    void Clear();
    int32_t Checksum() const;
    bool IsValid() const
    {
        return Checksum() == GetStoredChecksum();
    }
    // Clears the packet, sets type and tag (when given), copies the payload
    // only when one is given and 0 < length <= 1008, and stores the checksum.
    void Build(int32_t type, const void* tag, const void* payload, int length);
    static int GetSize()
    {
        return size;
    }

    int32_t GetType() const
    {
        return ReadInt32(0);
    }
    int32_t GetStoredChecksum() const
    {
        return ReadInt32(4);
    }
    const uint8_t* GetTag() const
    {
        return bytes + 8;
    }
    const uint8_t* GetPayload() const
    {
        return bytes + payloadOffset;
    }
    uint8_t* GetBytes()
    {
        return bytes;
    }
    const uint8_t* GetBytes() const
    {
        return bytes;
    }

private:
    int32_t ReadInt32(int offset) const;
    void WriteInt32(int offset, int32_t value);

    uint8_t bytes[size];
};

// A received packet and where it came from.
struct gInboundPacket
{
    gInboundPacket(const uint8_t* packetBytes, const gSocketAddress& from);

    gUDPPacket packet;
    gSocketAddress sender;
};

// A session's thread receives on its socket while the owner sends replies on
// the same socket, so the datagram calls never touch the socket's shared
// error field: each call answers its own reason through `failure` (when
// given): an errno value or gSOCKET_TIMED_OUT, 0 when the call did not fail.
// GetError keeps only the reasons of construction and binding, which happen
// before a session's thread runs.
class gUDPSocket : public gSocket
{
public:
    // The socket stays in the system's blocking mode; every receive and send
    // still waits at most its own time limit.
    gUDPSocket();
    ~gUDPSocket() override = default;

    // Binds to the address of local (0.0.0.0 for every interface) and a port
    // the system chooses; GetPort then answers that port.
    bool BindAny(const gSocketAddress& local);
    // Binds to local's address and the given port, or a chosen one when port
    // is 0 (written back).
    bool Bind(uint16_t& port, const gSocketAddress& local);

    // Waits at most limitMs for a datagram: its byte count, 0 when none came
    // in time, -1 when the socket failed.
    int ReceiveFrom(void* buffer, int size, gSocketAddress& sender, int limitMs, int* failure = nullptr);
    // The number of bytes sent, or -1 when sending failed or found no room
    // within 5000 ms.
    int SendTo(const gSocketAddress& address, const void* buffer, int length, int* failure = nullptr);

    int ReceivePacket(gUDPPacket& packet, gSocketAddress& sender, int limitMs, int* failure = nullptr)
    {
        return ReceiveFrom(packet.GetBytes(), gUDPPacket::size, sender, limitMs, failure);
    }
    int SendPacket(const gSocketAddress& address, const gUDPPacket& packet, int* failure = nullptr)
    {
        return SendTo(address, packet.GetBytes(), gUDPPacket::size, failure);
    }
    int Reply(const gInboundPacket& to, const void* buffer, int length, int* failure = nullptr)
    {
        return SendTo(to.sender, buffer, length, failure);
    }

private:
    // The transfers themselves: const, so that they cannot write a field
    // another thread's call on this socket may be writing too.
    int ReceiveDatagram(void* buffer, int size, gSocketAddress& sender, int limitMs, int& reason) const;
    int SendDatagram(const gSocketAddress& address, const void* buffer, int length, int& reason) const;
};

class gUDPServer : public gUDPSocket
{
public:
    gUDPServer() = default;
    ~gUDPServer() override = default;
};

class gUDPSessionBase : public wxThread
{
public:
    gUDPSessionBase();
    ~gUDPSessionBase() override;

    // Creates the server socket and binds it to local's address (0.0.0.0:
    // every interface; local's port is not used) and the given port (0: one
    // the system chooses). The own address is then local's address, or, on
    // every interface, where a packet sent to this computer's own name comes
    // from (0.0.0.0 when none comes within 5000 ms).
    virtual bool Open(uint16_t port, const gSocketAddress& local);
    // Asks the receive loop to end and wakes a receive that is waiting; the
    // server socket can send and receive no more.
    virtual void Stop();
    virtual gUDPServer* GetServer()
    {
        return server;
    }
    // Sends 1024 bytes of data back to the packet's sender.
    virtual bool SendReply(const gInboundPacket& to, const void* data);
    virtual std::string GetAddressText() const;
    virtual uint16_t GetPort() const
    {
        return server ? server->GetPort() : 0;
    }

    int GetDropped() const
    {
        return dropped;
    }
    int GetRejected() const
    {
        return rejected;
    }
    int GetReceived() const
    {
        return received;
    }

protected:
    // The receive loop: hands every whole packet with a matching checksum to
    // DeliverPacket, until a stop is asked for, the socket fails or handing
    // on throws.
    ExitCode Entry() override;
    // Hands one valid packet on, on the receive thread.
    virtual void DeliverPacket(const gUDPPacket& packet, const gSocketAddress& sender) = 0;

    // Receives one datagram for the receive loop and counts it: false when
    // the loop must end (the socket failed or a stop was asked for); else
    // valid tells whether a whole packet with a matching checksum came. A
    // wait in which nothing arrived counts nothing.
    bool ReceiveOne(gUDPPacket& packet, gSocketAddress& sender, bool& valid);

    // Written by the receive thread alone; atomic so that the owner may read them.
    std::atomic<int> dropped{0};
    std::atomic<int> rejected{0};
    std::atomic<int> received{0};
    gUDPServer* server = nullptr;
    uint32_t ownAddress = 0;
    std::atomic<bool> stopRequested{false};
};

class gUDPSession : public gUDPSessionBase
{
public:
    // The queue holds at most this many packets plus one; later ones are dropped.
    static constexpr int queueLimit = 1024;

    gUDPSession() = default;
    ~gUDPSession() override;

    // The event set after each queued packet (not owned, may be null). It
    // may be changed while the receive thread runs.
    void SetNotification(gEvent* event)
    {
        gScopedLock lock(&queueMutex);
        notification = event;
    }
    // Takes the oldest queued packet out (the caller deletes it), or null.
    gInboundPacket* TakePacket();
    int GetQueuedCount();

protected:
    void DeliverPacket(const gUDPPacket& packet, const gSocketAddress& sender) override;

private:
    gObjectList<gInboundPacket*> queue;
    gReentrantMutex queueMutex;
    gEvent* notification = nullptr;
};

#endif
