// A request reaches the decoding service with exactly its two descriptors:
// a message carrying another number of them is refused, and every descriptor
// it brought is closed.

#include "image/answer/request_passing.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{

// The descriptors this process holds open.
size_t OpenDescriptors()
{
    // opendir holds a descriptor of its own while the folder is read, so the count is one too
    // high. That happens in each successful call, and the tests compare only differences.
    size_t count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return 0;
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(folder);
    return count;
}

// A request's bytes with `descriptors` beside them, as any sender may write it.
bool SendWith(int socket, const std::vector<int>& descriptors)
{
    gDecodeRequest request{};
    request.sequence = 7;
    std::strcpy(request.name, "photo.jpg");
    iovec part{&request, sizeof request};
    // Room for four descriptors, one more than the test sends. The alignment lets the bytes be
    // used as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // With no descriptors the message has no control part at all, rather than an empty one.
    if (!descriptors.empty())
    {
        message.msg_control = control;
        // This length counts the padding after the data, while cmsg_len does not: for three 4-byte
        // descriptors on 64-bit Linux, 32 against 28.
        message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
        std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size() * sizeof(int));
    }
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // test process.
    return sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request);
}

TEST(RequestPassing, ARequestIsTakenWithItsTwoDescriptorsAndNoOtherNumber)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    for (size_t count : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(count);
        const size_t before = OpenDescriptors();
        // One descriptor is sent count times. The kernel gives the receiver a new number for each
        // copy, so the two taken below differ though both refer to /dev/null.
        ASSERT_TRUE(SendWith(pair[0], std::vector<int>(count, file)));
        gDecodeRequest request{};
        // Values a refusal has to overwrite, so the -1 checked below can only come from the call.
        int image = 5, result = 5;
        bool stray = true;
        const bool taken = gReceiveDecodeRequest(pair[1], &request, &image, &result, &stray);
        EXPECT_FALSE(stray);
        if (count == 2)
        {
            ASSERT_TRUE(taken);
            EXPECT_EQ(request.sequence, 7u);
            EXPECT_STREQ(request.name, "photo.jpg");
            EXPECT_GE(image, 0);
            EXPECT_GE(result, 0);
            EXPECT_NE(image, result);
            EXPECT_EQ(OpenDescriptors(), before + 2);
            close(image);
            close(result);
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_EQ(image, -1);
        EXPECT_EQ(result, -1);
        // Whatever came was closed.
        EXPECT_EQ(OpenDescriptors(), before);
    }
    close(file);
    close(pair[0]);
    close(pair[1]);
}

} // namespace
