// The result file is sealed once nothing else holds it, even when something
// held it a moment longer than the kernel waits; one held for good is not.

#include <gtest/gtest.h>

#include "image/load/result_seal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace
{

constexpr int kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
constexpr size_t kPage = 4096;

int ResultFile()
{
    const int file = memfd_create("result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const std::string page(kPage, 'r');
    if (file >= 0 && pwrite(file, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size()))
    {
        close(file);
        return -1;
    }
    return file;
}

// Something that holds a page of the file until let go.
struct gHold
{
    std::function<void()> letGo;
};

// A writable shared mapping: what the kernel refuses the seal for at once.
gHold WritableMapping(int file)
{
    void* mapping = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    EXPECT_NE(mapping, MAP_FAILED);
    return {[mapping] { munmap(mapping, kPage); }};
}

// A page referenced by a pipe, with no mapping left: what the kernel waits
// for (as for a page being moved, or read into) before it refuses the seal.
gHold ReferencedPage(int file)
{
    int pipeEnds[2] = {-1, -1};
    EXPECT_EQ(pipe(pipeEnds), 0);
    void* mapping = mmap(nullptr, kPage, PROT_READ, MAP_SHARED, file, 0);
    EXPECT_NE(mapping, MAP_FAILED);
    iovec page{mapping, kPage};
    EXPECT_EQ(vmsplice(pipeEnds[1], &page, 1, 0), static_cast<ssize_t>(kPage));
    munmap(mapping, kPage);
    return {[pipeEnds] {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
    }};
}

TEST(ResultSeal, AFileHeldAMomentIsSealedOnceLetGoAndOneHeldForGoodIsNot)
{
    const struct
    {
        const char* hold;
        gHold (*make)(int);
    } cases[] = {{"a writable shared mapping", WritableMapping}, {"a page referenced elsewhere", ReferencedPage}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.hold);
        const int file = ResultFile();
        ASSERT_GE(file, 0);
        gHold hold = item.make(file);
        // Let go in the first pause, after the first try was refused.
        int pauses = 0;
        EXPECT_TRUE(gSealResult(file, [&] {
            if (pauses++ == 0)
                hold.letGo();
        }));
        EXPECT_EQ(pauses, 1);
        EXPECT_EQ(fcntl(file, F_GET_SEALS), kAllSeals);
        EXPECT_EQ(pwrite(file, "x", 1, 0), -1);
        close(file);
    }

    // Never let go: the seal is given up, and the file left as it was.
    const int file = ResultFile();
    ASSERT_GE(file, 0);
    gHold hold = WritableMapping(file);
    int pauses = 0;
    EXPECT_FALSE(gSealResult(file, [&] { ++pauses; }));
    EXPECT_GT(pauses, 0);
    EXPECT_EQ(fcntl(file, F_GET_SEALS), 0);
    hold.letGo();
    close(file);
}

} // namespace
