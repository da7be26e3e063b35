// mezzotone-decode: decodes image files for gImage::Load, each in a process
// of its own, so that a decoder that crashes, loops or asks for absurd amounts
// of memory on a damaged file ends only that process.
//
//   mezzotone-decode --serve
//
// runs the decoding service on the socket at descriptor 3 (the messages are in
// image/answer/decode_result.h). Starting the program costs most of a small file's
// load (its libraries are loaded and linked): the service does it once, and
// forks a fresh process for each file, with the limits of that file, in a
// process group of its own that the service ends as soon as the decode ends,
// is told to stop, or the loader is gone. Each decoding process confines
// itself (sandbox.h) before it reads its file.

#include "image/decoder/decode_result_writer.h"
#include "image/decoder/decode.h"
#include "image/decoder/bounds/limits.h"
#include "image/decoder/sandbox.h"
#include "image/decoder/service.h"
#include "image/decoder/tiff_errors.h"
#include "image/decoder/camera_read/camera_data_read.h"

#include <FreeImage.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

// The forked decoding process: never returns.
[[noreturn]] void Decode(pid_t service, const gDecodeJob& received, const gDecodingFilter& filter)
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
    // A taken-over decoder that starts threads until the machine has no
    // process number left stops every other program from starting one.
    gLimitThreads();
    // Until the picture's size is known, no more than any picture may take;
    // and never more than the largest picture may take, nor more memory than
    // is available, whatever runs.
    struct stat status;
    gLimitBeforeHeader(fstat(0, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0);
    FILE* file = fdopen(0, "rb");
    if (!file)
        _exit(1);
    gDecodeResultWriter writer(kDecodeResultDescriptor, gTiffErrors);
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

// The decoding process as the service forks it, with the filter it loads.
void DecodeConfined(pid_t service, const gDecodeJob& job, const void* filter)
{
    Decode(service, job, *static_cast<const gDecodingFilter*>(filter));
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
        gDecodeJob job;
        if (!gReceiveDecodeJob(socket, &job) || !gServeDecodeJob(socket, job, DecodeConfined, &filter))
            return 0;
    }
}
