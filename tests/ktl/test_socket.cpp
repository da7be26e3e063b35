// Sockets over loopback: a tiny scripted TCP server on 127.0.0.1 plays the
// peer (talking, silent, closing), and the client side is the class under test.

#include "ktl/src/ktl_socket.h"

#include <gtest/gtest.h>

#include <ostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Each socket starts with a limit of 30 s on its waits. A test that sets a
// shorter one checks the wait ended sooner: one that ignored the limit set
// would wait out the starting one at least, and anything shorter, however
// busy the machine, was ended by the limit set.
const long kStartingLimitMs = 30000;

uint32_t Loopback()
{
    return htonl(INADDR_LOOPBACK);
}

// Accepts one connection on 127.0.0.1 and runs a script on it in a thread.
// The script gets the connected descriptor; the server closes it afterwards.
class ScriptedServer
{
public:
    explicit ScriptedServer(std::function<void(int)> script)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Loopback();
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            ADD_FAILURE() << "test server cannot listen";
            return;
        }
        port = ntohs(address.sin_port);
        worker = std::thread([this, script] {
            // Polls in slices so that a test that failed before connecting
            // does not leave the server waiting for ever; a connection made
            // before the server was told to close is still served.
            for (;;)
            {
                const bool closingSeen = closing;
                pollfd entry{listener, POLLIN, 0};
                if (::poll(&entry, 1, closingSeen ? 0 : 50) > 0)
                    break;
                if (closingSeen)
                    return;
            }
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            script(peer);
            ::close(peer);
        });
    }

    ~ScriptedServer()
    {
        closing = true;
        if (worker.joinable())
            worker.join();
        ::close(listener);
    }

    gSocketAddress Address() const
    {
        return gSocketAddress(Loopback(), port);
    }

private:
    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> closing{false};
    std::thread worker;
};

void SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string ReceiveAll(int fd)
{
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        bytes.append(chunk, static_cast<size_t>(n));
    return bytes;
}

// Holds the connection open, sending nothing, until the client has gone.
void StaySilent(int fd)
{
    ReceiveAll(fd);
}

// A script that sends the bytes and then closes the connection.
std::function<void(int)> Sends(std::string bytes)
{
    return [bytes](int fd) { SendAll(fd, bytes); };
}

// A script that sends the bytes and stays until the client has gone.
std::function<void(int)> SendsAndStays(std::string bytes)
{
    return [bytes](int fd) {
        SendAll(fd, bytes);
        ReceiveAll(fd);
    };
}
} // namespace

TEST(SocketAddress, ResolvesDottedAddressesWithoutLookupAndRefusesBadOnes)
{
    gSocketAddress address(0, 8080);
    ASSERT_TRUE(address.Resolve("192.168.1.20"));
    in_addr expected{};
    inet_pton(AF_INET, "192.168.1.20", &expected);
    EXPECT_EQ(expected.s_addr, address.GetAddress());
    EXPECT_EQ(8080, address.GetPort());

    // An address that does not parse is an error, never 255.255.255.255.
    for (const char* bad : {"999.1.1.1", "1.2.3.4.5", "12abc"})
    {
        SCOPED_TRACE(bad);
        gSocketAddress unchanged(Loopback(), 1);
        EXPECT_FALSE(unchanged.Resolve(bad));
        EXPECT_EQ(Loopback(), unchanged.GetAddress());
    }
    EXPECT_FALSE(address.Resolve(wxString('a', 256)));
}

TEST(SocketAddress, LooksUpNamesAndConvertsSockAddr)
{
    gSocketAddress address;
    ASSERT_TRUE(address.Resolve("localhost"));
    EXPECT_EQ(Loopback(), address.GetAddress());

    address.SetPort(4242);
    sockaddr_in raw{};
    address.ToSockAddr(raw);
    EXPECT_EQ(AF_INET, raw.sin_family);
    EXPECT_EQ(htons(4242), raw.sin_port);
    gSocketAddress back;
    back.FromSockAddr(raw);
    EXPECT_EQ(4242, back.GetPort());
    EXPECT_EQ(Loopback(), back.GetAddress());
}

TEST(TCPSocket, StartsBlockingWithThirtySecondTimeout)
{
    gTCPSocket socket;
    EXPECT_TRUE(socket.IsValid());
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(kStartingLimitMs, socket.GetTimeout());
    EXPECT_EQ(0, socket.GetError());
    EXPECT_EQ(kStartingLimitMs, socket.SetTimeout(500));
    EXPECT_EQ(500, socket.GetTimeout());
}

TEST(TCPSocket, ConnectsSendsAndReceives)
{
    std::string received;
    {
        ScriptedServer server([&received](int fd) {
            received = ReceiveAll(fd);
            SendAll(fd, "pong");
        });
        gTCPSocket socket;
        ASSERT_TRUE(socket.Connect(server.Address()));
        EXPECT_TRUE(socket.IsConnected());
        wxString local;
        ASSERT_TRUE(socket.GetLocalAddress(local));
        EXPECT_EQ("127.0.0.1", local);

        ASSERT_TRUE(socket.SendFormat("%s %d", "ping", 7));
        EXPECT_EQ(6, socket.GetCount());
        ::shutdown(socket.GetHandle(), SHUT_WR); // let the server see the end

        char reply[4] = {};
        ASSERT_TRUE(socket.Receive(reply, sizeof reply));
        EXPECT_EQ(4, socket.GetCount());
        EXPECT_EQ("pong", std::string(reply, 4));
        socket.Close();
        EXPECT_FALSE(socket.IsValid());
    }
    EXPECT_EQ("ping 7", received);
}

TEST(TCPSocket, SilentPeerTimesOutInBlockingMode)
{
    ScriptedServer server(StaySilent);
    gTCPSocket socket;
    ASSERT_TRUE(socket.Connect(server.Address()));
    socket.SetTimeout(200);

    const Clock::time_point start = Clock::now();
    char byte = 0;
    EXPECT_FALSE(socket.Receive(&byte, 1));
    EXPECT_EQ(gSOCKET_TIMED_OUT, socket.GetError());
    EXPECT_TRUE(socket.HasError());
    EXPECT_FALSE(socket.Peek(&byte, 1));
    EXPECT_EQ(gSOCKET_TIMED_OUT, socket.GetError());
    EXPECT_LT(MillisecondsSince(start), kStartingLimitMs);
    EXPECT_TRUE(socket.IsConnected());
    socket.Close(); // lets the server's read end
}

TEST(TCPSocket, NonBlockingReceiveAnswersWhatArrived)
{
    ScriptedServer server(SendsAndStays("abc"));
    gTCPSocket socket;
    ASSERT_TRUE(socket.Connect(server.Address()));
    char peeked[8] = {};
    ASSERT_TRUE(socket.Peek(peeked, sizeof peeked)); // waits for the data
    EXPECT_EQ(3, socket.GetCount());
    ASSERT_TRUE(socket.SetBlocking(false));

    char buffer[8] = {};
    EXPECT_TRUE(socket.Receive(buffer, sizeof buffer));
    EXPECT_EQ(3, socket.GetCount());
    EXPECT_EQ("abc", std::string(buffer, 3));
    socket.Close();
}

TEST(TCPSocket, ClosedPeerEndsTheConnection)
{
    ScriptedServer server(Sends("xy"));
    gTCPSocket socket;
    ASSERT_TRUE(socket.Connect(server.Address()));
    char buffer[8] = {};
    EXPECT_FALSE(socket.Receive(buffer, sizeof buffer));
    EXPECT_EQ(2, socket.GetCount());
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_FALSE(socket.StillConnected());
}

TEST(TCPSocket, SendsLargeBuffersWhole)
{
    const std::string big(3 * 1024 * 1024 + 17, 'q');
    size_t receivedBytes = 0;
    {
        ScriptedServer server([&receivedBytes](int fd) { receivedBytes = ReceiveAll(fd).size(); });
        gTCPSocket socket;
        ASSERT_TRUE(socket.Connect(server.Address()));
        EXPECT_TRUE(socket.Send(big.data(), big.size()));
        EXPECT_EQ(static_cast<int>(big.size()), socket.GetCount());
        socket.Close();
    }
    EXPECT_EQ(big.size(), receivedBytes);
}

TEST(TCPSocket, PartialSendIsNeverSuccess)
{
    // The peer reads nothing, so the buffers fill up long before 64 MB.
    const std::vector<char> huge(64 * 1024 * 1024, 'z');
    for (const bool blocking : {true, false})
    {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        std::atomic<bool> released{false};
        ScriptedServer server([&released](int) {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        // Lets the server go however this round ends.
        struct Release
        {
            std::atomic<bool>& flag;
            ~Release()
            {
                flag = true;
            }
        } release{released};
        gTCPSocket socket;
        ASSERT_TRUE(socket.Connect(server.Address()));
        socket.SetBlocking(blocking);
        socket.SetTimeout(300);
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(socket.Send(huge.data(), huge.size()));
        EXPECT_LT(MillisecondsSince(start), kStartingLimitMs);
        EXPECT_GT(socket.GetCount(), 0);
        EXPECT_LT(socket.GetCount(), static_cast<int>(huge.size()));
        EXPECT_EQ(blocking ? gSOCKET_TIMED_OUT : EAGAIN, socket.GetError());
        socket.SetNoShutdown(true);
        socket.Close();
    }
}

TEST(TCPSocket, SendingToAClosedPeerFailsWithoutSignal)
{
    ScriptedServer server([](int) {});
    gTCPSocket socket;
    ASSERT_TRUE(socket.Connect(server.Address()));
    char byte = 0;
    socket.Receive(&byte, 1); // the server has closed once this answers
    const std::string chunk(64 * 1024, 'c');
    bool sent = true;
    for (int attempt = 0; attempt < 100 && sent; ++attempt)
        sent = socket.Send(chunk.data(), chunk.size());
    EXPECT_FALSE(sent);
    EXPECT_TRUE(socket.GetError() == EPIPE || socket.GetError() == ECONNRESET) << socket.GetError();
    EXPECT_FALSE(socket.IsConnected());
}

TEST(TCPSocket, ConnectFailuresKeepTheirReason)
{
    // Nothing listens on the port of a closed listener.
    uint16_t freePort = 0;
    {
        ScriptedServer server([](int) {});
        freePort = server.Address().GetPort();
        gTCPSocket wake;
        wake.Connect(server.Address());
    }
    gTCPSocket refused;
    EXPECT_FALSE(refused.Connect(gSocketAddress(Loopback(), freePort)));
    EXPECT_EQ(ECONNREFUSED, refused.GetError());
    EXPECT_FALSE(refused.IsValid());

    // A closed socket cannot bind: the bind's error stays readable.
    gTCPSocket closed;
    closed.Close();
    EXPECT_FALSE(closed.Connect(gSocketAddress(Loopback(), freePort)));
    EXPECT_EQ(EBADF, closed.GetError());
}

TEST(TCPSocket, SendTextSendsEveryUtf8Byte)
{
    std::string received;
    {
        ScriptedServer server([&received](int fd) { received = ReceiveAll(fd); });
        gTCPSocket socket;
        ASSERT_TRUE(socket.Connect(server.Address()));
        ASSERT_TRUE(socket.SendText(wxString::FromUTF8("Größe €")));
        socket.Close();
    }
    EXPECT_EQ("Größe €", received);
}

struct LineCase
{
    const char* name;
    const char* peerSends;
    bool peerStays;
    bool expectedAnswer;
    const char* expectedText; // appended to "pre:"
};

// Cases print as their names, so that test listings stay the same between builds.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(ReadLineTest, AppendsTheLine)
{
    const LineCase& c = GetParam();
    ScriptedServer server(c.peerStays ? SendsAndStays(c.peerSends) : Sends(c.peerSends));
    gTCPSocket socket;
    ASSERT_TRUE(socket.Connect(server.Address()));
    wxString text = "pre:";
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(c.expectedAnswer, socket.ReadLine(text, 300));
    EXPECT_LT(MillisecondsSince(start), kStartingLimitMs);
    EXPECT_EQ(wxString::FromUTF8(std::string("pre:") + c.expectedText), text);
    EXPECT_EQ(300, socket.GetTimeout());
    socket.Close();
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadLineTest,
                         testing::Values(LineCase{"CarriageReturnDropped", "ab\r\ncd", true, true, "ab"},
                                         LineCase{"PeerClosesMidLine", "ab", false, false, "ab"},
                                         LineCase{"SilentPeerMidLine", "ab", true, false, "ab"},
                                         LineCase{"MultiByteCharacters", "Größe\n", true, true, "Größe"},
                                         LineCase{"EmptyLine", "\n", true, true, ""}),
                         [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(TCPSocket, ReadNumberReadsOneLine)
{
    {
        ScriptedServer server(SendsAndStays("42\r\n"));
        gTCPSocket socket;
        ASSERT_TRUE(socket.Connect(server.Address()));
        wxString line;
        EXPECT_EQ(42, socket.ReadNumber(&line));
        EXPECT_EQ("42", line);
        socket.Close();
    }
    {
        ScriptedServer server(Sends("17"));
        gTCPSocket socket;
        ASSERT_TRUE(socket.Connect(server.Address()));
        EXPECT_EQ(-1, socket.ReadNumber(nullptr));
    }
}

struct StatusCase
{
    const char* name;
    const char* response;
    int expected;
};

void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

class StatusCodeTest : public testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusCodeTest, ReadsTheFirstLine)
{
    const StatusCase& c = GetParam();
    ScriptedServer server(SendsAndStays(c.response));
    gTCPClient client;
    ASSERT_TRUE(client.Connect(server.Address()));
    client.SetTimeout(300);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(c.expected, client.ReadStatusCode());
    EXPECT_LT(MillisecondsSince(start), kStartingLimitMs);
    client.Close();
}

INSTANTIATE_TEST_SUITE_P(Responses, StatusCodeTest,
                         testing::Values(StatusCase{"Ok", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
                                         StatusCase{"NotFound", "HTTP/1.1 404 Not Found\r\n\r\n", 404},
                                         StatusCase{"NoBlanks", "Garbage\r\n", 0},
                                         StatusCase{"NotANumber", "HTTP/1.0 OK\n", 0},
                                         StatusCase{"SilentAfterStatus", "HTTP/1.1 503", 503},
                                         StatusCase{"SilentServer", "", 0}),
                         [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST(TCPClient, StatusLineLongerThan1024BytesIsCutThere)
{
    // The code's digits run across the cut: the first 1024 bytes end in 301,
    // and a reader that went on would take the 5 after it as well (3015).
    const std::string first1024 = "HTTP/1.1 " + std::string(1012, '0') + "301";
    ASSERT_EQ(first1024.size(), 1024u);
    ScriptedServer server(Sends(first1024 + "5 OK\r\n"));
    gTCPClient client;
    ASSERT_TRUE(client.Connect(server.Address()));
    EXPECT_EQ(301, client.ReadStatusCode());
}
