#include "tests/image/decode_within.h"

#include "image/load/decode_process.h"
#include "tests/image/fixture_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace
{

// The decoding service that this process started, or 0.
pid_t OwnDecodingService()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
    FILE* children = std::fopen(path, "r");
    int pid = 0;
    if (children)
    {
        if (std::fscanf(children, "%d", &pid) != 1)
            pid = 0;
        std::fclose(children);
    }
    return pid;
}

gLoadFailure RunDecoderOn(const std::string& path, int* result)
{
    const std::string name = path.substr(path.rfind('/') + 1); // some formats are known by it alone
    const int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (input < 0 || fstat(input, &info) != 0)
        return gLoadFailure::Unreadable;
    gAnnouncedPicture announced;
    const gLoadFailure ran = gRunDecoder(input, name.c_str(), static_cast<uint64_t>(info.st_size), result, &announced);
    close(input);
    return ran;
}

} // namespace

gLoadFailure DecodeWithin(const std::string& path, uint64_t addressSpace)
{
    const std::string warmUp = path + ".warm-up.png";
    if (!SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 8, 8), FIF_PNG, warmUp))
        return gLoadFailure::DecoderFailed;
    // A child starts a decoding service of its own with a small picture, puts
    // the service under the limit (the child itself may already use more
    // address space than that), and answers with the failure the result of
    // the real file names. The process the service forks for that file
    // inherits the limit.
    const pid_t pid = fork();
    if (pid == 0)
    {
        int result = -1;
        if (RunDecoderOn(warmUp, &result) != gLoadFailure::None)
            _exit(100);
        close(result);
        const rlimit limit{addressSpace, addressSpace};
        const pid_t service = OwnDecodingService();
        if (service <= 0 || prlimit(service, RLIMIT_AS, &limit, nullptr) != 0)
            _exit(100);
        const gLoadFailure ran = RunDecoderOn(path, &result);
        if (ran != gLoadFailure::None)
            _exit(static_cast<int>(ran));
        gDecodeResultHeader header{};
        if (pread(result, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
            header.magic != kDecodeResultMagic)
            _exit(100);
        _exit(static_cast<int>(header.failure));
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return gLoadFailure::DecoderFailed;
    return static_cast<gLoadFailure>(WEXITSTATUS(status));
}
