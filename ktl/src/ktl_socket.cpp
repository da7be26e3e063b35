/*
 * Transfers bytes, lines and formatted text over a POSIX socket and reports the outcome as a bool,
 * a byte count and a stored error. The receive and send loops issue system calls that never block
 * themselves; when nothing can move, the blocking member decides whether they return or wait in
 * poll through WaitReady. ReadLine and ReadStatusCode take single bytes from ReceiveWithin against
 * one time budget for the whole line, and ReadNumber builds on ReadLine. A TCP socket has to pass
 * through Connect first, which sets the connected flag that ReadStatusCode checks before it reads.
 */
#include "ktl/src/ktl_socket.h"

#include "ktl/src/lock.h"

#include <wx/crt.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Kept as bookkeeping of the live sockets; POSIX sockets need no start-up.
std::atomic<int> liveSockets{0};

// Larger sends are split so that one call never hands the system more.
constexpr size_t maxSendChunk = 0x100000;

// What is left of a budget of total milliseconds: with 5000 in total and 1200 elapsed it gives
// 3800. Once the budget is spent it gives 0, which makes the next wait a mere check.
int MillisecondsLeft(gTimeLimit& limit, int total)
{
    const long elapsed = limit.GetStopWatch().Time();
    return elapsed >= total ? 0 : static_cast<int>(total - elapsed);
}

// The line's text; bytes that do not form UTF-8 keep only their ASCII part.
wxString DecodeLine(const std::string& bytes)
{
    // Empty input leaves here because an empty result from FromUTF8 is taken below as a failed
    // conversion.
    if (bytes.empty())
        return wxString();
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (!text.empty())
        return text;
    std::string ascii;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x80)
            ascii += c;
    return wxString::FromAscii(ascii.c_str());
}
} // namespace

// ---------------------------------------------------------------------------
// gSocketAddress

void gSocketAddress::ToSockAddr(sockaddr_in& out) const
{
    // Only the port changes byte order; the address is already kept in network order.
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = address;
}

void gSocketAddress::FromSockAddr(const sockaddr_in& in)
{
    address = in.sin_addr.s_addr;
    port = ntohs(in.sin_port);
}

bool gSocketAddress::Resolve(const wxString& name)
{
    std::string host(name.utf8_str());
    if (host.size() > 255)
        return false;
    if (host.empty())
    {
        // The last byte is kept out of gethostname's reach, so the name ends in a null byte even
        // if it was cut off.
        char own[256] = {};
        if (gethostname(own, sizeof own - 1) != 0)
            return false;
        host = own;
    }

    // A leading digit means an address in dotted form; one that does not
    // parse is an error (never the all-ones broadcast address).
    if (std::isdigit(static_cast<unsigned char>(host[0])))
    {
        in_addr parsed{};
        if (inet_aton(host.c_str(), &parsed) == 0)
            return false;
        address = parsed.s_addr;
        return true;
    }

    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. The first
    // result is taken, and its address must be copied before the list is freed.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

// ---------------------------------------------------------------------------
// gSocket

gSocket::gSocket(int family, int type)
{
    // Counted even when the socket cannot be created, because the destructor counts down in either
    // case.
    ++liveSockets;
    handle = ::socket(family, type | SOCK_CLOEXEC, 0);
    valid = handle >= 0;
    if (!valid)
    {
        error = errno;
        return;
    }
    const int off = 0;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
}

gSocket::~gSocket()
{
    gSocket::Close();
    --liveSockets;
}

bool gSocket::WaitReady(bool forWriting, int milliseconds)
{
    // Only a failure is stored; on success error keeps its old value, and the transfer loops clear
    // it before their next attempt.
    const int reason = PollReady(forWriting, milliseconds);
    if (reason != 0)
        error = reason;
    return reason == 0;
}

int gSocket::PollReady(bool forWriting, int milliseconds) const
{
    pollfd entry{handle, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int ready;
    // Negative times are raised to 0, since poll would take them as a wait without end. A signal
    // that interrupts the wait starts it again.
    do
        ready = ::poll(&entry, 1, std::max(milliseconds, 0));
    while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return gSOCKET_TIMED_OUT;
    // A socket with a pending error or hang-up also counts as ready; the system call that follows
    // then reports the actual condition.
    return ready < 0 ? errno : 0;
}

bool gSocket::Peek(void* buffer, size_t size)
{
    count = 0;
    for (;;)
    {
        error = 0;
        const ssize_t n = ::recv(handle, buffer, size, MSG_PEEK | MSG_DONTWAIT);
        // On a stream, zero bytes means that the peer has closed its side. The call answers false
        // with error still 0, which tells this case from a failure.
        if (n == 0)
        {
            connected = false;
            return false;
        }
        if (n > 0)
        {
            count = static_cast<int>(n);
            return true;
        }
        if (errno == EINTR)
            continue;
        error = errno;
        if ((error != EAGAIN && error != EWOULDBLOCK) || !blocking)
            return false;
        if (!WaitReady(false, timeout))
            return false;
    }
}

bool gSocket::Receive(void* buffer, size_t size)
{
    return ReceiveWithin(buffer, size, timeout);
}

// The time applies to each wait, not to the whole transfer. If 4 of 10 bytes arrive and then
// nothing more, the result is false with count 4 and gSOCKET_TIMED_OUT as the error.
bool gSocket::ReceiveWithin(void* buffer, size_t size, int milliseconds)
{
    count = 0;
    auto* at = static_cast<char*>(buffer);
    while (size > 0)
    {
        error = 0;
        const ssize_t n = ::recv(handle, at, size, MSG_DONTWAIT);
        if (n > 0)
        {
            count += static_cast<int>(n);
            at += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
        {
            connected = false;
            return false;
        }
        if (errno == EINTR)
            continue;
        error = errno;
        if (error == ECONNRESET)
        {
            connected = false;
            return false;
        }
        if (error != EAGAIN && error != EWOULDBLOCK)
            return false;
        // Success here may mean fewer bytes than asked for, even none, and error still holds the
        // would-block code. Callers in non-blocking mode must therefore look at count.
        if (!blocking)
            return true;
        if (!WaitReady(false, milliseconds))
            return false;
    }
    return true;
}

bool gSocket::Send(const void* buffer, size_t size)
{
    count = 0;
    auto* at = static_cast<const char*>(buffer);
    while (size > 0)
    {
        error = 0;
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, handled below. With the chunk
        // limit of 1048576 bytes, a buffer of 2621440 bytes takes at least three rounds.
        const ssize_t n = ::send(handle, at, std::min(size, maxSendChunk), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            count += static_cast<int>(n);
            at += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A return of zero leaves errno without meaning, so it is treated like a full buffer.
        error = n < 0 ? errno : EAGAIN;
        if (error == ECONNRESET || error == EPIPE)
        {
            connected = false;
            return false;
        }
        // In non-blocking mode a full buffer ends the call; what went is in
        // count, but a partial send is never success.
        if ((error != EAGAIN && error != EWOULDBLOCK) || !blocking)
            return false;
        if (!WaitReady(true, timeout))
            return false;
    }
    return true;
}

bool gSocket::ReadLine(wxString& text, int limitMs)
{
    // Blocking mode is needed by the loop below: without it ReceiveWithin could answer true with
    // no byte read, and the null in c would be added to the line.
    SetBlocking(true);
    SetTimeout(limitMs);
    gTimeLimit limit(limitMs);

    // The bytes are collected and decoded together, so that characters
    // written as several UTF-8 bytes survive.
    std::string bytes;
    bool ended = false;
    for (;;)
    {
        char c = 0;
        // Reading one byte at a time leaves whatever follows the line feed in the socket for the
        // next call. Each wait gets only the rest of the budget, so 4200 ms into a limit of 5000
        // it lasts at most 800.
        if (!ReceiveWithin(&c, 1, MillisecondsLeft(limit, limitMs)))
            break;
        if (c == '\n')
        {
            ended = true;
            break;
        }
        if (c != '\r')
            bytes += c;
        // Bytes that are already there are read without waiting, so a peer that keeps sending
        // without a line feed would never run into the time-out; this check ends the loop.
        if (limit.IsExpired())
            break;
    }
    text += DecodeLine(bytes);
    return ended;
}

int gSocket::ReadNumber(wxString* text)
{
    wxString line;
    const bool read = ReadLine(line, 5000);
    if (text)
        *text += line;
    // A line that does not start with a number gives 0. Since a line may also hold -1, that result
    // alone does not prove that reading failed.
    return read ? wxAtoi(line) : -1;
}

bool gSocket::SendText(const wxString& text)
{
    // The length counts UTF-8 bytes, not characters, and the named buffer keeps them alive during
    // Send.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return Send(utf8.data(), utf8.length());
}

bool gSocket::SendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up args, so the second pass needs its own copy.
    // For "%d" with 1234 the length is 4, the buffer has 5 bytes, and the closing null byte is not
    // sent.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0)
    {
        va_end(again);
        return false;
    }
    std::vector<char> formatted(static_cast<size_t>(length) + 1);
    std::vsnprintf(formatted.data(), formatted.size(), format, again);
    va_end(again);
    return Send(formatted.data(), static_cast<size_t>(length));
}

void gSocket::Close()
{
    if (handle < 0)
        return;
    // Shutting down the sending side ends the stream for the peer even if another descriptor still
    // refers to this socket; noShutdown leaves such a shared connection usable.
    if (!noShutdown)
        ::shutdown(handle, SHUT_WR);
    ::close(handle);
    handle = -1;
    error = 0;
    valid = false;
    connected = false;
}

void gSocket::Destroy()
{
    // The object must have been created with new and must not be touched after this call.
    delete this;
}

bool gSocket::SetBlocking(bool on)
{
    // The transfer loops follow this member rather than the descriptor's flag, and it is set even
    // when fcntl then fails.
    blocking = on;
    const int flags = fcntl(handle, F_GETFL);
    if (flags < 0)
        return false;
    return fcntl(handle, F_SETFL, on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

int gSocket::SetTimeout(int milliseconds)
{
    const int previous = timeout;
    timeout = milliseconds;
    return previous;
}

bool gSocket::GetLocalAddress(wxString& text)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
    text = wxString::FromAscii(dotted);
    return true;
}

bool gSocket::SetBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    return setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

void gSocket::Interrupt()
{
    // The descriptor stays open, so its number cannot be given to another file while a thread
    // still waits on it. Closing is left to Close.
    if (handle >= 0)
        ::shutdown(handle, SHUT_RDWR);
}

// ---------------------------------------------------------------------------
// gTCPSocket and gTCPClient

gTCPSocket::gTCPSocket() : gSocket(AF_INET, SOCK_STREAM)
{
    // The base class starts in non-blocking mode, in which transfers would return at once instead
    // of waiting for the time-out.
    SetBlocking(true);
}

bool gTCPSocket::Connect(const gSocketAddress& address)
{
    error = 0;
    // Close resets error, so the reason has to be stored after it. It also gives up the handle, so
    // another attempt needs a new object.
    auto fail = [this](int reason) {
        Close();
        error = reason != 0 ? reason : gSOCKET_CONNECT_FAILED;
        return false;
    };

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return fail(errno);

    // Connecting without blocking lets the time-out bound the wait for a
    // peer that never answers.
    const int flags = fcntl(handle, F_GETFL);
    fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in remote{};
    address.ToSockAddr(remote);
    int reason = 0;
    if (::connect(handle, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
    {
        reason = errno;
        // An interrupted connect carries on in the background just like one in progress, so both
        // wait for the socket to become writable.
        if (reason == EINPROGRESS || reason == EINTR)
        {
            if (!WaitReady(true, timeout))
            {
                reason = error;
            }
            else
            {
                // Being writable only shows that the attempt has ended. SO_ERROR tells how, and
                // replaces reason with 0 when the connection stands.
                socklen_t length = sizeof reason;
                if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &reason, &length) != 0)
                    reason = errno;
            }
        }
    }
    fcntl(handle, F_SETFL, flags);
    if (reason != 0)
        return fail(reason);
    connected = true;
    return true;
}

int gTCPClient::ReadStatusCode()
{
    const int total = timeout;
    gTimeLimit limit(total);
    std::string line;
    int examined = 0;
    // A socket that never connected skips the loop and gives 0. If the peer closes or time runs
    // out in mid-line, whatever has arrived is still parsed.
    while (StillConnected() && !limit.IsExpired())
    {
        char c = 0;
        if (!ReceiveWithin(&c, 1, MillisecondsLeft(limit, total)))
            break;
        if (count == 0)
        {
            // Non-blocking mode: nothing there yet.
            if (!WaitReady(false, MillisecondsLeft(limit, total)))
                break;
            continue;
        }
        // The byte that ends the loop is consumed but not kept. After a carriage return, the line
        // feed that follows it stays unread.
        if (++examined > 1024 || c == '\n' || c == '\r')
            break;
        line += c;
    }

    const size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return 0;
    const std::string rest = line.substr(blank + 1);
    // For "HTTP/1.1 404 Not Found" the first blank is at 8, rest is "404 Not Found" and the result
    // is 404. Without a second blank the whole rest is converted.
    return std::atoi(rest.substr(0, rest.find(' ')).c_str());
}
