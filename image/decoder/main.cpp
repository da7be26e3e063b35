// mezzotone-decode: decodes image files for gImage::Load, each in a process
// of its own, so that a decoder that crashes, loops or asks for absurd amounts
// of memory on a damaged file ends only that process.
//
//   mezzotone-decode --serve
//
// runs the decoding service on the socket at descriptor 3 (the messages are in
// image/decode_result.h). Starting the program costs most of a small file's
// load (its libraries are loaded and linked): the service does it once, and
// forks a fresh process for each file, with the limits of that file, in a
// process group of its own that the service ends as soon as the decode ends,
// is told to stop, or the loader is gone. Each decoding process confines
// itself (sandbox.h) before it reads its file.

#include "image/decoder/decode.h"
#include "image/decoder/limits.h"
#include "image/decoder/result_writer.h"
#include "image/decoder/sandbox.h"
#include "image/decoder/tiff_errors.h"
#include "image/photo_metadata.h"

#include <FreeImage.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

// A request and its two descriptors.
struct gReceived
{
    gDecodeRequest request{};
    int image = -1;
    int result = -1;
};

// One message: true for a request with its two descriptors; `stray` tells a
// lone stop from the loader's end closing or a malformed message.
bool ReceiveOne(int socket, gReceived* received, bool* stray)
{
    iovec part{&received->request, sizeof received->request};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR)
    {
    }
    const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(2 * sizeof(int)))
    {
        int descriptors[2];
        std::memcpy(descriptors, CMSG_DATA(header), sizeof descriptors);
        received->image = descriptors[0];
        received->result = descriptors[1];
    }
    else if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
    {
        // Whatever came is closed, not kept open for ever.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i)
        {
            int descriptor;
            std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
            close(descriptor);
        }
    }
    *stray = got == 1 && !header && reinterpret_cast<const unsigned char*>(&received->request)[0] == kDecodeStop;
    const bool whole = got == static_cast<ssize_t>(sizeof received->request) && !(message.msg_flags & MSG_CTRUNC);
    if (whole && received->image >= 0 && received->result >= 0)
    {
        received->request.name[sizeof received->request.name - 1] = '\0';
        return true;
    }
    if (received->image >= 0)
        close(received->image);
    if (received->result >= 0)
        close(received->result);
    received->image = received->result = -1;
    return false;
}

// Waits for the next request. False when the loader is gone (its end of the
// socket closed) or sent something else than a request with two descriptors.
bool ReceiveRequest(int socket, gReceived* received)
{
    // A stop that crossed the reply of a decode that had just ended asks nothing.
    bool stray = false;
    while (!ReceiveOne(socket, received, &stray))
    {
        if (!stray)
            return false;
    }
    return true;
}

// The forked decoding process: never returns.
[[noreturn]] void Decode(pid_t service, const gReceived& received, const gDecodingFilter& filter)
{
    setpgid(0, 0);
    // Ends with the service, and so with the loader. A service that ended
    // before this was set would never send the signal: asked afterwards.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != service)
        _exit(1);
    if (dup2(received.image, 0) < 0 || dup2(received.result, kDecodeResultDescriptor) < 0)
        _exit(1);
    // The socket (descriptor 3 until the result took its place) and the received copies go.
    syscall(SYS_close_range, kDecodeResultDescriptor + 1, ~0U, 0);

    gLimitCoreAndCpu(received.request.cpuSeconds);
    // Until the picture's size is known, no more than any picture may take;
    // and never more than the largest picture may take, nor more memory than
    // is available, whatever runs.
    struct stat status;
    gLimitBeforeHeader(fstat(0, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0);
    FILE* file = fdopen(0, "rb");
    if (!file)
        _exit(1);
    gDecodeResultWriter writer(kDecodeResultDescriptor);
    // Whatever the file makes of the decoders, it finds a process that can
    // only finish the decode; one that could not be confined decodes nothing.
    std::string reason;
    if (!filter.Confine(&reason))
    {
        const bool written =
            writer.WriteFailure(gLoadFailure::Unconfined, 0, 0, "The image decoder could not be confined: " + reason);
        _exit(written ? 0 : 1);
    }
    unsigned width = 0, height = 0;
    gLoadFailure failure = gDecodeImage(file, received.request.name, &writer, &width, &height);
    // A decode that failed after the confinement refused it a call while it
    // decoded failed for that, whatever the decoder made of the refusal; a
    // refusal while the header was read, or a failure decided before the
    // decode started, is not told (see gTellRefusalsFromHere).
    std::string note;
    const std::string refused = failure != gLoadFailure::None ? gRefusedCalls() : std::string();
    if (!refused.empty())
    {
        failure = gLoadFailure::CallRefused;
        note = "The image decoder's confinement refused a system call it needed: " + refused;
    }
    if (failure != gLoadFailure::None && !writer.WriteFailure(failure, width, height, note))
        _exit(1);
    // The bitmaps and FreeImage's plug-ins go with the process.
    _exit(0);
}

uint64_t Microseconds(const timeval& time)
{
    return static_cast<uint64_t>(time.tv_sec) * 1000000u + static_cast<uint64_t>(time.tv_usec);
}

// Kills the decoding process's group and collects the process, with its
// wait status and resource use; its number (and so its group's) stays
// reserved until then, so no other group is hit.
gDecodeReply Stop(pid_t pid)
{
    kill(-pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    gDecodeReply reply{};
    reply.status = status;
    reply.userMicroseconds = Microseconds(usage.ru_utime);
    reply.systemMicroseconds = Microseconds(usage.ru_stime);
    reply.peakKilobytes = usage.ru_maxrss > 0 ? static_cast<uint64_t>(usage.ru_maxrss) : 0;
    return reply;
}

// Waits until the decoding process ends or the loader says stop, and returns
// its wait status and use; ends the service when the loader is gone.
gDecodeReply Supervise(int socket, pid_t pid)
{
    const int exitNotice = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;)
    {
        pollfd watched[2] = {{socket, POLLIN, 0}, {exitNotice, POLLIN, 0}};
        // Kernels without process descriptors: a look at the process every few milliseconds.
        const int ready = poll(watched, exitNotice >= 0 ? 2 : 1, exitNotice >= 0 ? -1 : 5);
        if (ready < 0 && errno != EINTR)
            break;
        if (watched[0].revents)
        {
            unsigned char word = 0;
            const ssize_t got = recv(socket, &word, 1, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            {
                Stop(pid);
                _exit(0);
            }
            if (got == 1 && word == kDecodeStop)
                break;
        }
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid)
            break;
    }
    // Ended, or to be ended: whatever it left in its group goes too.
    if (exitNotice >= 0)
        close(exitNotice);
    return Stop(pid);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0)
    {
        std::fprintf(stderr, "usage: mezzotone-decode --serve (started by the program, its socket on descriptor 3)\n");
        return 2;
    }
    const int socket = kDecodeServiceDescriptor;
    const pid_t service = getpid();
    // Loaded and set up once here, inherited by every decoding process: what
    // one of them sets up goes with it, and the next one repeats it.
    FreeImage_Initialise(FALSE);
    gCollectTiffErrors();
    gPreparePhotoMetadata();
    // The time zone is read now: a confined decoding process cannot open it,
    // and the libraries that ask for it would take UTC instead.
    tzset();
    // Built once: each decoding process only loads it.
    const gDecodingFilter filter;
    for (;;)
    {
        gReceived received;
        if (!ReceiveRequest(socket, &received))
            return 0;
        const pid_t pid = fork();
        if (pid == 0)
            Decode(service, received, filter);
        close(received.image);
        close(received.result);
        gDecodeReply reply{};
        if (pid < 0)
            reply.status = W_EXITCODE(1, 0);
        else
        {
            // Set here too: a stop before the child set it must still reach its group.
            setpgid(pid, pid);
            reply = Supervise(socket, pid);
        }
        if (send(socket, &reply, sizeof reply, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof reply))
            return 0;
    }
}
