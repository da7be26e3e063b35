/*
 * Both directions build the same one-part message over the caller's request, with a control buffer
 * sized for two descriptors. Sending fills in the control header before sendmsg. Receiving takes
 * the descriptors out first and judges the length afterwards, so that a refused message still has
 * its descriptors closed.
 */
#include "image/answer/request_passing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

constexpr size_t kDescriptors = 2;

// One message of a request's size with room for its descriptors; `message`
// points into the object, which therefore stays where it was made.
struct gRequestMessage
{
    explicit gRequestMessage(gDecodeRequest* request) : part{request, sizeof *request}
    {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    gRequestMessage(const gRequestMessage&) = delete;
    gRequestMessage& operator=(const gRequestMessage&) = delete;

    iovec part;
    alignas(cmsghdr) char control[CMSG_SPACE(kDescriptors * sizeof(int))] = {};
    msghdr message{};
};

bool CarriesBoth(const cmsghdr* header)
{
    return header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
           header->cmsg_len == CMSG_LEN(kDescriptors * sizeof(int));
}

// Closes the descriptors of a message that carried another number of them
// than a request's, so that none stays open for ever.
void CloseAll(const cmsghdr* header)
{
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
        return;
    // The length counts the header too: with a 16-byte header and 4-byte ints, 20 means one
    // descriptor.
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i)
    {
        int descriptor;
        std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
        close(descriptor);
    }
}

} // namespace

bool gSendDecodeRequest(int socket, const gDecodeRequest& request, int image, int result)
{
    gRequestMessage sent(const_cast<gDecodeRequest*>(&request));
    cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(kDescriptors * sizeof(int));
    const int descriptors[kDescriptors] = {image, result};
    std::memcpy(CMSG_DATA(header), descriptors, sizeof descriptors);
    ssize_t bytes;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    while ((bytes = sendmsg(socket, &sent.message, MSG_NOSIGNAL)) < 0 && errno == EINTR)
    {
    }
    return bytes == static_cast<ssize_t>(sizeof request);
}

bool gReceiveDecodeRequest(int socket, gDecodeRequest* request, int* image, int* result, bool* stray)
{
    *image = *result = -1;
    gRequestMessage received(request);
    ssize_t got;
    while ((got = recvmsg(socket, &received.message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR)
    {
    }
    // After a failed call the control length may still be the whole buffer's, and CMSG_FIRSTHDR
    // would then name a header that no message filled.
    const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&received.message) : nullptr;
    if (CarriesBoth(header))
    {
        int descriptors[kDescriptors];
        std::memcpy(descriptors, CMSG_DATA(header), sizeof descriptors);
        *image = descriptors[0];
        *result = descriptors[1];
    }
    else
        CloseAll(header);
    *stray = got == 1 && !header && reinterpret_cast<const unsigned char*>(request)[0] == kDecodeStop;
    // MSG_CTRUNC means that control data was cut to fit the buffer, which refuses even a request
    // of full length.
    const bool whole = got == static_cast<ssize_t>(sizeof *request) && !(received.message.msg_flags & MSG_CTRUNC);
    if (whole && *image >= 0 && *result >= 0)
    {
        // The name arrives as raw bytes; ending it here keeps string reads inside the array.
        request->name[sizeof request->name - 1] = '\0';
        return true;
    }
    // A pair that came with a short request was stored above, not closed by CloseAll, so it is
    // closed here.
    if (*image >= 0)
        close(*image);
    if (*result >= 0)
        close(*result);
    *image = *result = -1;
    return false;
}
