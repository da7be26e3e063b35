#ifndef KTL_SOCKET_H
#define KTL_SOCKET_H

// Thin layer over POSIX sockets: gSocket (time-out, blocking switch, byte, line
// and text transfer, last error), the TCP stream socket and client, and the
// IPv4 address record that the socket and datagram classes pass around.
//
// Contract shared by every transfer:
// - Nothing throws or shows anything: an operation answers false (or -1, or 0)
//   and leaves the reason in GetError: an errno value, or one of the negative
//   gSocketError codes below, which never collide with errno values.
// - Every wait for readiness is bounded by the socket's time-out, in blocking
//   mode too: a silent peer never holds a caller longer than that.
// - Sending never raises SIGPIPE; a send answers true only when every byte went.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

struct sockaddr_in;

// Reasons of failure that have no errno value.
enum gSocketError
{
    gSOCKET_TIMED_OUT = -1,      // a wait for readiness ran out
    gSOCKET_CONNECT_FAILED = -2, // a connection failed without a system code
};

// An IPv4 address (network byte order) with a port (host byte order).
class gSocketAddress
{
public:
    gSocketAddress() = default;
    gSocketAddress(uint32_t addressNetworkOrder, uint16_t port) : port(port), address(addressNetworkOrder)
    {
    }

    void ToSockAddr(sockaddr_in& out) const;
    void FromSockAddr(const sockaddr_in& in);

    void SetPort(uint16_t newPort)
    {
        port = newPort;
    }
    uint16_t GetPort() const
    {
        return port;
    }
    void SetAddress(uint32_t addressNetworkOrder)
    {
        address = addressNetworkOrder;
    }
    uint32_t GetAddress() const
    {
        return address;
    }

    // Sets the address from a dotted IPv4 text (no name lookup) or a host
    // name; an empty name stands for this computer's own name. False, with the
    // address unchanged, when the name is longer than 255 bytes, is not an
    // address and cannot be looked up. The port stays.
    bool Resolve(const wxString& name);

private:
    uint16_t port = 0;
    uint32_t address = 0;
};

class gSocket
{
public:
    gSocket(int family, int type);
    virtual ~gSocket();

    gSocket(const gSocket&) = delete;
    gSocket& operator=(const gSocket&) = delete;

    // Reads without removing; true when at least one byte is there (count).
    virtual bool Peek(void* buffer, size_t size);
    // Fills the buffer. In blocking mode true only when all size bytes came;
    // in non-blocking mode true also when the data ran out, count tells how
    // much arrived. A peer that closes or resets clears the connected flag.
    virtual bool Receive(void* buffer, size_t size);
    // Appends one line (up to a line feed, carriage returns dropped) to text,
    // taking at most limitMs in all; false when the line did not end in time
    // or the connection failed (what arrived is still appended). Leaves the
    // socket blocking with limitMs as its time-out.
    virtual bool ReadLine(wxString& text, int limitMs);
    // The integer value of the next line (5000 ms at most), -1 when no line
    // was read; the line is appended to text when one is given.
    virtual int ReadNumber(wxString* text);
    virtual bool SendText(const wxString& text);
    virtual bool Send(const void* buffer, size_t size);
    virtual bool SendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void Close();
    virtual void Destroy();
    virtual bool SetBlocking(bool on);
    virtual void SetNoShutdown(bool on)
    {
        noShutdown = on;
    }
    virtual int SetTimeout(int milliseconds);
    virtual bool IsConnected() const
    {
        return connected;
    }
    virtual bool IsValid() const
    {
        return valid;
    }
    virtual bool HasError() const
    {
        return error != 0;
    }
    virtual bool StillConnected() const
    {
        return connected;
    }
    virtual int GetError() const
    {
        return error;
    }
    virtual int GetCount() const
    {
        return count;
    }
    virtual uint16_t GetPort() const
    {
        return port;
    }
    virtual int GetTimeout() const
    {
        return timeout;
    }
    virtual int GetHandle() const
    {
        return handle;
    }
    virtual bool GetLocalAddress(wxString& text);

    // Lets this socket send to broadcast addresses (off unless asked for).
    bool SetBroadcast(bool on);
    // Shuts both directions down without closing, so that another thread
    // blocked in a wait on this socket wakes up at once.
    void Interrupt();

protected:
    // Waits until the socket is readable (or writable) for at most
    // milliseconds; false with error = gSOCKET_TIMED_OUT when the time ran out.
    bool WaitReady(bool forWriting, int milliseconds);
    // The same wait, answering the reason (0 when ready) instead of storing
    // it: for calls that may run beside another thread's call on this socket.
    int PollReady(bool forWriting, int milliseconds) const;
    bool ReceiveWithin(void* buffer, size_t size, int milliseconds);

    int count = 0;
    int timeout = 30000;
    int error = 0;
    bool connected = false;
    bool valid = false;
    bool noShutdown = false;
    bool blocking = false;
    uint16_t port = 0;
    int handle = -1;
};

class gTCPSocket : public gSocket
{
public:
    gTCPSocket();
    ~gTCPSocket() override = default;

    // Binds to any local address and port, then connects within the time-out.
    // On failure the socket is closed and GetError keeps the reason.
    bool Connect(const gSocketAddress& address);
};

class gTCPClient : public gTCPSocket
{
public:
    gTCPClient() = default;
    ~gTCPClient() override = default;

    // The status code of an HTTP response's first line ("HTTP/1.1 200 OK"
    // gives 200): at most 1024 bytes, within the socket's time-out in all;
    // 0 when the word after the first blank is not a number.
    int ReadStatusCode();
};

#endif
